#include "core/record/archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <istream>

#include <fmt/format.h>

#include "core/protocol/commands.h"

namespace rdc::rec {

namespace {

const std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}();

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int64_t(yoe) + era * 400 + (m <= 2);
}
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::vector<uint8_t> encode_record(const ArchiveRecord& r) {
    std::vector<uint8_t> out(kArchiveHeaderLength + r.bytes.size());
    uint8_t* h = out.data();
    std::memcpy(h, kArchiveMagic, 4);
    put16(h + 4, kArchiveVersion);
    put16(h + 6, uint16_t(kArchiveHeaderLength));
    put64(h + 8, uint64_t(r.receivedMs));
    h[16] = r.code;
    h[17] = r.whole ? kRecordWhole : 0;
    put32(h + 20, uint32_t(r.bytes.size()));
    std::copy(r.bytes.begin(), r.bytes.end(), out.begin() + kArchiveHeaderLength);
    uint32_t crc = crc32(h, 24);
    crc = crc32(r.bytes.data(), r.bytes.size(), crc);
    put32(h + 24, crc);
    return out;
}

std::string utc_day(int64_t ms) {
    int64_t y;
    unsigned m, d;
    civil_from_days(floor_div(ms, kMsPerDay), y, m, d);
    return fmt::format("{:04d}{:02d}{:02d}", y, m, d);
}

std::string utc_iso_ms(int64_t ms) {
    const int64_t days = floor_div(ms, kMsPerDay);
    const int64_t inDay = ms - days * kMsPerDay;
    int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z",
                       y,
                       m,
                       d,
                       inDay / 3600000,
                       inDay / 60000 % 60,
                       inDay / 1000 % 60,
                       inDay % 1000);
}

bool utc_day_start(const std::string& day, int64_t* ms) {
    if (day.size() != 8 || !std::all_of(day.begin(), day.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int64_t y = std::stoll(day.substr(0, 4));
    const unsigned m = unsigned(std::stoi(day.substr(4, 2))), d = unsigned(std::stoi(day.substr(6, 2)));
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    const int64_t days = days_from_civil(y, m, d);
    // 31 February and the like come back as another date.
    if (utc_day(days * kMsPerDay) != day) return false;
    *ms = days * kMsPerDay;
    return true;
}

ArchiveWriter::ArchiveWriter(std::string rawDir) : dir_(std::move(rawDir)) {}

std::string ArchiveWriter::path_of(const std::string& day) const { return dir_ + "/" + day + ".rdr"; }

bool ArchiveWriter::append(const ArchiveRecord& record, std::string* error) {
    const std::string day = utc_day(record.receivedMs);
    if (day != day_ || !file_.is_open()) {
        file_.close();
        day_.clear();
        if (!plat::make_directories(dir_, error) || !file_.open(path_of(day), error)) return false;
        day_ = day;
    }
    const std::vector<uint8_t> bytes = encode_record(record);
    return file_.append(bytes.data(), bytes.size(), error);
}

ArchiveReader::ArchiveReader(std::istream& in) : in_(in) {
    in_.clear();
    in_.seekg(0, std::ios::end);
    const auto end = in_.tellg();
    size_ = end < 0 ? 0 : uint64_t(end);
}

bool ArchiveReader::record_at(uint64_t at, ArchiveRecord& record, uint64_t& length, std::string& why) {
    uint8_t h[kArchiveHeaderLength];
    if (size_ - at < kArchiveHeaderLength) {
        why = "cut short at the end of the file";
        // Only a piece that starts like a record is called torn.
        in_.clear();
        in_.seekg(std::streamoff(at));
        in_.read(reinterpret_cast<char*>(h), std::streamsize(size_ - at));
        if (std::memcmp(h, kArchiveMagic, std::min<size_t>(4, size_t(size_ - at))) != 0) why = "no record header";
        return false;
    }
    in_.clear();
    in_.seekg(std::streamoff(at));
    if (!in_.read(reinterpret_cast<char*>(h), kArchiveHeaderLength)) {
        why = "read error";
        return false;
    }
    if (std::memcmp(h, kArchiveMagic, 4) != 0) {
        why = "no record header";
        return false;
    }
    if (get16(h + 4) != kArchiveVersion || get16(h + 6) != kArchiveHeaderLength) {
        why = "unknown record version";
        return false;
    }
    const uint32_t count = get32(h + 20);
    if (count > kMaxArchivedReply) {
        why = "byte count out of range";
        return false;
    }
    if (size_ - at - kArchiveHeaderLength < count) {
        why = "cut short at the end of the file";
        return false;
    }
    record.bytes.resize(count);
    if (count > 0 && !in_.read(reinterpret_cast<char*>(record.bytes.data()), count)) {
        why = "read error";
        return false;
    }
    uint32_t crc = crc32(h, 24);
    crc = crc32(record.bytes.data(), count, crc);
    if (crc != get32(h + 24)) {
        why = "checksum mismatch";
        return false;
    }
    record.receivedMs = int64_t(get64(h + 8));
    record.code = h[16];
    record.whole = (h[17] & kRecordWhole) != 0;
    length = kArchiveHeaderLength + count;
    return true;
}

uint64_t ArchiveReader::next_magic(uint64_t from) {
    char buf[65536];
    uint64_t at = from;
    while (at < size_) {
        in_.clear();
        in_.seekg(std::streamoff(at));
        const size_t want = size_t(std::min<uint64_t>(sizeof buf, size_ - at));
        in_.read(buf, std::streamsize(want));
        const size_t got = size_t(in_.gcount());
        if (got == 0) break;
        const char* hit = std::search(buf, buf + got, kArchiveMagic, kArchiveMagic + 4);
        if (hit != buf + got) return at + uint64_t(hit - buf);
        // A magic may straddle two reads.
        if (got < 4) break;
        at += got - 3;
        if (at + 3 >= size_) break;
    }
    return size_;
}

bool ArchiveReader::next(ArchiveEntry& entry) {
    if (pos_ >= size_) return false;
    entry = ArchiveEntry{};
    entry.offset = pos_;
    uint64_t length = 0;
    if (record_at(pos_, entry.record, length, entry.why)) {
        entry.kind = ArchiveEntry::Record;
        entry.length = length;
        pos_ += length;
        return true;
    }
    // The damaged stretch ends where a good record starts; a magic inside
    // the damaged bytes (or in a reply) that starts none is passed over.
    entry.kind = ArchiveEntry::Damaged;
    uint64_t at = pos_;
    for (;;) {
        at = next_magic(at + 1);
        if (at >= size_) break;
        ArchiveRecord probe;
        std::string ignored;
        uint64_t probeLength = 0;
        if (record_at(at, probe, probeLength, ignored)) break;
    }
    entry.length = at - pos_;
    pos_ = at;
    return true;
}

bool carries_values(const ArchiveRecord& r) {
    return !r.bytes.empty() && !is_control_command(r.code) && command_by_code(r.code) &&
           reply_verdict(r.code, r.bytes[0]) == ReplyVerdict::Accepted;
}

}  // namespace rdc::rec
