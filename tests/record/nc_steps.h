#pragma once
// How many time steps the NetCDF files of a directory hold, per product, as
// netCDF-C reads them: a file that does not open counts as a failure.
#include <netcdf.h>

#include <filesystem>
#include <map>
#include <string>

namespace rdc::test {

struct NcSteps {
    std::map<std::string, size_t> perProduct;  // "hkd" -> steps over all its parts
    std::string failures;                      // files that did not open, or lack a time dimension
};

// Published files YYYYMMDD_PRODUCT[_partN].nc of one day.
inline NcSteps nc_steps(const std::string& dir, const std::string& day) {
    NcSteps s;
    if (!std::filesystem::exists(dir)) return s;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        const std::string name = f.path().filename().string();
        if (name.rfind(day + "_", 0) != 0 || name.size() < 3 || name.substr(name.size() - 3) != ".nc") continue;
        std::string product = name.substr(day.size() + 1, name.size() - day.size() - 4);
        if (const size_t part = product.find("_part"); part != std::string::npos) product.erase(part);
        int id = 0, dim = 0;
        size_t steps = 0;
        if (nc_open(f.path().string().c_str(), NC_NOWRITE, &id) != NC_NOERR) {
            s.failures += " " + name + " (does not open)";
            continue;
        }
        if (nc_inq_dimid(id, "time", &dim) != NC_NOERR || nc_inq_dimlen(id, dim, &steps) != NC_NOERR)
            s.failures += " " + name + " (no time)";
        nc_close(id);
        s.perProduct[product] += steps;
    }
    return s;
}

}  // namespace rdc::test
