#include "core/day/nc_day.h"

#include "core/record/native_reader.h"

namespace rdc::day {

NcDayReport read_nc_day(const std::string& ncDir, DayData& day) {
    NcDayReport report;
    const rec::native::DayReadReport r =
        rec::native::read_day(ncDir, day.day_start(), [&](const DecodedReply& reply) { day.add(reply); });
    report.ok = r.ok;
    report.error = r.error;
    report.rows = r.rows;
    return report;
}

}  // namespace rdc::day
