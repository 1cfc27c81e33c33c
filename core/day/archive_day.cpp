#include "core/day/archive_day.h"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>

#include "core/decode/decoders.h"
#include "core/record/archive.h"

namespace rdc::day {

namespace fs = std::filesystem;

bool day_of_archive_file(const std::string& path, int32_t* dayStart) {
    const fs::path p = fs::u8path(path);
    return p.extension() == ".rdr" && day_start_of_name(p.stem().u8string(), dayStart);
}

ArchiveDayReport read_archive_day(const std::string& rawDir, DayData& day,
                                  const std::function<void(const std::string&)>& note) {
    ArchiveDayReport report;
    const int32_t starts[] = {day.day_start(), day.day_start() - kSecondsPerDay, day.day_start() + kSecondsPerDay};
    for (const int32_t start : starts) {
        const fs::path path = fs::u8path(rawDir) / (day_name(start) + ".rdr");
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            if (start == day.day_start()) {
                report.error = fmt::format("cannot read {}", path.u8string());
                return report;
            }
            continue;
        }
        rec::ArchiveReader reader(in);
        rec::ArchiveEntry e;
        while (reader.next(e)) {
            if (e.kind == rec::ArchiveEntry::Damaged) {
                ++report.damaged;
                if (note)
                    note(fmt::format(
                        "{}: {} bytes at offset {} skipped: {}", path.u8string(), e.length, e.offset, e.why));
                continue;
            }
            ++report.records;
            if (!rec::carries_values(e.record)) continue;
            DecodeContext ctx;
            ctx.textWanted = false;
            day.add(decode_model(e.record.code, e.record.bytes.data(), int32_t(e.record.bytes.size()), ctx));
        }
    }
    report.ok = true;
    return report;
}

}  // namespace rdc::day
