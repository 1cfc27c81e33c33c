#pragma once
// The lossless archive: every reply as received, one file per UTC day of
// receipt (DIR/raw/YYYYMMDD.rdr), each record checksummed on its own.
//
// A record, integers little-endian:
//   offset size
//        0    4  magic "RDRC"
//        4    2  format version (1)
//        6    2  header length (28)
//        8    8  receive time, ms since 1970-01-01T00:00:00Z (signed)
//       16    1  code of the command sent
//       17    1  flags: bit 0 set when the reply is whole by its form
//       18    2  reserved, 0
//       20    4  reply byte count N
//       24    4  CRC-32 (IEEE, as zlib's) over bytes 0-23 and the N bytes
//       28    N  the reply bytes, byte 0 the reply code
//
// Records are only ever appended and each is synced before the next. A
// record cut short by a power cut fails its length or checksum; a reader
// skips it and picks up again at the next magic that starts a good record,
// and the writer simply appends after it.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/durable_file.h"

namespace rdc::rec {

constexpr char kArchiveMagic[4] = {'R', 'D', 'R', 'C'};
constexpr uint16_t kArchiveVersion = 1;
constexpr size_t kArchiveHeaderLength = 28;
constexpr uint8_t kRecordWhole = 0x01;
// Larger counts are taken for damage: no reply comes near it.
constexpr uint32_t kMaxArchivedReply = 16u << 20;

struct ArchiveRecord {
    int64_t receivedMs = 0;  // UTC
    uint8_t code = 0;        // the command sent
    bool whole = false;      // whole by its form (reply_complete)
    std::vector<uint8_t> bytes;
};

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

// Header and bytes, ready to append.
std::vector<uint8_t> encode_record(const ArchiveRecord& record);

// "YYYYMMDD" and "YYYY-MM-DDTHH:MM:SS.mmmZ" of a UTC time in ms.
std::string utc_day(int64_t ms);
std::string utc_iso_ms(int64_t ms);
// Midnight UTC of a "YYYYMMDD" day in ms; false when the text is no date.
bool utc_day_start(const std::string& day, int64_t* ms);

// Appends records to the file of their receipt day in one directory.
class ArchiveWriter {
public:
    explicit ArchiveWriter(std::string rawDir);
    // False with *error when the record could not be made durable; the file
    // then holds nothing of it, and the next append tries again.
    bool append(const ArchiveRecord& record, std::string* error);
    // The file of a day.
    std::string path_of(const std::string& day) const;

private:
    std::string dir_;
    std::string day_;  // of the open file
    plat::AppendFile file_;
};

// One step of a reading: a good record, or a stretch of bytes that holds
// none (a torn or damaged record).
struct ArchiveEntry {
    enum Kind { Record, Damaged };
    Kind kind = Record;
    uint64_t offset = 0;   // in the file
    uint64_t length = 0;   // bytes taken
    ArchiveRecord record;  // Record
    std::string why;       // Damaged
};

// Whether an archived reply carries values (to the NetCDF files, to the
// quicklooks): an accepted reply to a data command. Whoever reads the
// archive for values asks this.
bool carries_values(const ArchiveRecord& record);

// Reads an archive from a seekable binary stream, in file order.
class ArchiveReader {
public:
    explicit ArchiveReader(std::istream& in);
    // False at the end of the file.
    bool next(ArchiveEntry& entry);

private:
    // A good record at `at` (false with the reason when there is none).
    bool record_at(uint64_t at, ArchiveRecord& record, uint64_t& length, std::string& why);
    // The offset of the next magic after `from`; size_ when none.
    uint64_t next_magic(uint64_t from);

    std::istream& in_;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
};

}  // namespace rdc::rec
