#pragma once
// A recorded day read back from the recorder's native NetCDF files (for a
// site whose archive is elsewhere): the same day the archive gives, as far
// as the files hold it.
#include <string>

#include "core/day/day_data.h"

namespace rdc::day {

struct NcDayReport {
    bool ok = false;
    std::string error;
    int64_t rows = 0;
};

// Adds to `day` the values of its day from the native files in ncDir
// (YYYYMMDD_<product>[_partN].nc).
NcDayReport read_nc_day(const std::string& ncDir, DayData& day);

// The day of a native file named like DIR/YYYYMMDD_lev2.nc; false for
// other names.
bool day_of_nc_file(const std::string& path, int32_t* dayStart);

}  // namespace rdc::day
