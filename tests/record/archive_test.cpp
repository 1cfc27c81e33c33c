// The archive's records: written and read back, and what a reader makes of a
// file torn by a power cut or damaged in the middle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/record/archive.h"
#include "support/temp_dir.h"

namespace rdc::rec {
namespace {

ArchiveRecord make(int64_t ms, uint8_t code, bool whole, std::vector<uint8_t> bytes) {
    ArchiveRecord r;
    r.receivedMs = ms;
    r.code = code;
    r.whole = whole;
    r.bytes = std::move(bytes);
    return r;
}

std::vector<uint8_t> filled(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i * 7);
    v[0] = first;
    return v;
}

// Records and damaged stretches of a file's bytes, in order.
std::vector<ArchiveEntry> read_all(const std::string& bytes) {
    std::istringstream in(bytes);
    ArchiveReader reader(in);
    std::vector<ArchiveEntry> out;
    ArchiveEntry e;
    while (reader.next(e)) out.push_back(e);
    return out;
}

std::string encoded(const ArchiveRecord& r) {
    const std::vector<uint8_t> b = encode_record(r);
    return std::string(b.begin(), b.end());
}

void expect_same(const ArchiveRecord& got, const ArchiveRecord& want, const std::string& where) {
    EXPECT_EQ(got.receivedMs, want.receivedMs) << where;
    EXPECT_EQ(got.code, want.code) << where;
    EXPECT_EQ(got.whole, want.whole) << where;
    EXPECT_EQ(got.bytes, want.bytes) << where;
}

// Three records as a file holds them; the middle one's bytes hold the magic
// (a reply may), which must not mislead a resync.
class ThreeRecords : public ::testing::Test {
protected:
    void SetUp() override {
        records = {make(1'797'000'000'123, 0xAC, true, filled(60, 0xAC)),
                   make(1'797'000'060'456, 0xAA, false, {}),
                   make(1'797'000'120'789, 0xFF, true, {255})};
        records[1].bytes = {0xAA, 'R', 'D', 'R', 'C', 1, 0, 28, 0, 'R', 'D', 'R', 'C', 9, 9, 9, 9};
        for (const ArchiveRecord& r : records) {
            starts.push_back(file.size());
            file += encoded(r);
        }
    }
    std::vector<ArchiveRecord> records;
    std::vector<size_t> starts;
    std::string file;
};

TEST(Archive, RecordsOfEveryShapeReadBack) {
    const std::vector<ArchiveRecord> records = {
        make(0, 0xAA, true, {}),                                    // no bytes at all
        make(1'797'000'000'123, 0xAB, true, {255}),                 // a refusal
        make(1'797'000'000'999, 0xAC, false, filled(37, 0xAC)),     // cut short
        make(-1, 0xB3, true, {0xB3, 251}),                          // before 1970
        make(4'102'444'800'000, 0xAA, true, filled(100000, 0xAA)),  // the largest reply
    };
    std::string file;
    for (const ArchiveRecord& r : records) file += encoded(r);
    const std::vector<ArchiveEntry> got = read_all(file);
    ASSERT_EQ(got.size(), records.size());
    uint64_t offset = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, ArchiveEntry::Record) << i << got[i].why;
        EXPECT_EQ(got[i].offset, offset) << i;
        expect_same(got[i].record, records[i], "record " + std::to_string(i));
        offset += kArchiveHeaderLength + records[i].bytes.size();
    }
}

TEST(Archive, HeaderLayoutIsLittleEndianWithCrcOverHeaderAndBytes) {
    const std::vector<uint8_t> b = encode_record(make(0x0102030405060708, 0xAE, true, {0xAE, 0x42}));
    const std::vector<uint8_t> head(b.begin(), b.begin() + 24);
    EXPECT_EQ(head, (std::vector<uint8_t>{'R', 'D', 'R', 'C', 1,    0, 28, 0, 8, 7, 6, 5,
                                          4,   3,   2,   1,   0xAE, 1, 0,  0, 2, 0, 0, 0}));
    std::vector<uint8_t> covered(b.begin(), b.begin() + 24);
    covered.insert(covered.end(), b.begin() + 28, b.end());
    const uint32_t crc = crc32(covered.data(), covered.size());
    EXPECT_EQ(b[24] | b[25] << 8 | b[26] << 16 | uint32_t(b[27]) << 24, crc);
    // The check value of CRC-32/ISO-HDLC.
    const char* check = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
}

TEST_F(ThreeRecords, ATornLastRecordLeavesEveryEarlierOne) {
    for (size_t cut = starts[2]; cut < file.size(); ++cut) {
        const std::vector<ArchiveEntry> got = read_all(file.substr(0, cut));
        const std::string at = "cut at " + std::to_string(cut);
        ASSERT_GE(got.size(), 2u) << at;
        expect_same(got[0].record, records[0], at);
        expect_same(got[1].record, records[1], at);
        if (cut == starts[2]) {
            EXPECT_EQ(got.size(), 2u) << at;
        } else {
            ASSERT_EQ(got.size(), 3u) << at;
            EXPECT_EQ(got[2].kind, ArchiveEntry::Damaged) << at;
            EXPECT_EQ(got[2].offset, starts[2]) << at;
            EXPECT_EQ(got[2].length, cut - starts[2]) << at;
        }
    }
}

TEST_F(ThreeRecords, ADamagedByteSpoilsOnlyItsOwnRecord) {
    for (size_t at = starts[1]; at < starts[2]; ++at) {
        std::string damaged = file;
        damaged[at] = char(damaged[at] ^ 0x5A);
        const std::vector<ArchiveEntry> got = read_all(damaged);
        const std::string where = "byte " + std::to_string(at);
        ASSERT_EQ(got.size(), 3u) << where;
        EXPECT_EQ(got[0].kind, ArchiveEntry::Record) << where;
        expect_same(got[0].record, records[0], where);
        EXPECT_EQ(got[1].kind, ArchiveEntry::Damaged) << where;
        EXPECT_EQ(got[1].offset, starts[1]) << where;
        EXPECT_EQ(got[1].length, starts[2] - starts[1]) << where;
        EXPECT_EQ(got[2].kind, ArchiveEntry::Record) << where;
        expect_same(got[2].record, records[2], where);
    }
}

TEST_F(ThreeRecords, AppendingAfterATornTailReadsBack) {
    test::TempDir dir;
    ArchiveWriter writer(dir.path() + "raw");
    const ArchiveRecord next = make(records[2].receivedMs + 60000, 0xAE, true, filled(25, 0xAE));
    const std::string path = writer.path_of(utc_day(next.receivedMs));
    // Every cut of the last record, the new record appended by a fresh writer
    // as after a restart.
    for (size_t cut = starts[2] + 1; cut < file.size(); cut += 3) {
        std::filesystem::create_directories(dir.path() + "raw");
        test::write_bytes(path, file.substr(0, cut));
        ArchiveWriter restarted(dir.path() + "raw");
        std::string why;
        ASSERT_TRUE(restarted.append(next, &why)) << why;
        const std::vector<ArchiveEntry> got = read_all(test::read_bytes(path));
        const std::string at = "cut at " + std::to_string(cut);
        ASSERT_EQ(got.size(), 4u) << at;
        expect_same(got[1].record, records[1], at);
        EXPECT_EQ(got[2].kind, ArchiveEntry::Damaged) << at;
        EXPECT_EQ(got[2].offset, starts[2]) << at;
        EXPECT_EQ(got[2].length, cut - starts[2]) << at;
        EXPECT_EQ(got[3].kind, ArchiveEntry::Record) << at;
        expect_same(got[3].record, next, at);
    }
}

TEST(Archive, WriterKeepsOneFilePerUtcDayOfReceipt) {
    test::TempDir dir;
    ArchiveWriter writer(dir.path() + "raw");
    int64_t midnight = 0;
    ASSERT_TRUE(utc_day_start("20270101", &midnight));
    std::string why;
    for (const int64_t ms : {midnight - 1, midnight, midnight + 1})
        ASSERT_TRUE(writer.append(make(ms, 0xAC, true, {0xAC}), &why)) << why;
    EXPECT_EQ(read_all(test::read_bytes(dir.path() + "raw/20261231.rdr")).size(), 1u);
    EXPECT_EQ(read_all(test::read_bytes(dir.path() + "raw/20270101.rdr")).size(), 2u);
}

TEST(Archive, UtcTexts) {
    struct Case {
        int64_t ms;
        const char* day;
        const char* iso;
    } cases[] = {
        {0, "19700101", "1970-01-01T00:00:00.000Z"},
        {-1, "19691231", "1969-12-31T23:59:59.999Z"},
        {951782400000 + 86399999, "20000229", "2000-02-29T23:59:59.999Z"},
        {1797000000123, "20261211", "2026-12-11T14:40:00.123Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utc_day(c.ms), c.day);
        EXPECT_EQ(utc_iso_ms(c.ms), c.iso);
        int64_t start = 0;
        ASSERT_TRUE(utc_day_start(c.day, &start)) << c.day;
        EXPECT_LE(start, c.ms);
        EXPECT_GT(start + 86400000, c.ms);
    }
    int64_t ignored;
    for (const char* bad : {"20260231", "2026123", "20261301", "2026-12-1", "abcdefgh", "20261200"})
        EXPECT_FALSE(utc_day_start(bad, &ignored)) << bad;
}

}  // namespace
}  // namespace rdc::rec
