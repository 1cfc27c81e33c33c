#pragma once
// What the NetCDF writer's tests share: replies at a chosen sample time,
// and a file read back through the netCDF-C API.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/model.h"
#include "record/cf_writer.h"
#include "support/level_fixtures.h"
#include "support/record_fixtures.h"

namespace rdc::test {

constexpr int64_t kUnix2001 = 978307200;  // 2001-01-01 in seconds since 1970
constexpr int32_t kFixtureTime = 99750896;  // 2004-02-29 12:34:56, the fixtures' default

inline DecodedReply model_of(const std::vector<uint8_t>& reply) {
    return decode_model(reply[0], reply.data(), int32_t(reply.size()), DecodeContext{});
}

// The test writers never fsync: the files live in a scratch directory.
inline rec::CfOptions live_options() {
    rec::CfOptions o;
    o.syncToDisk = false;
    return o;
}

inline rec::CfOptions kept_options() {
    rec::CfOptions o = live_options();
    o.keepOpen = true;
    return o;
}

inline rec::CfAttributes test_attributes() {
    rec::CfAttributes a;
    a.title = "Test radiometer";
    a.institution = "Test institute";
    a.source = "Simulated microwave radiometer";
    a.program = "record_cf_tests";
    return a;
}

// Level 1 with every block at time t; the first temperature of each list
// is `mark`, so that rows can be told apart.
inline Lev1Reply lev1_at(int32_t t, float mark = 120.5f) {
    Lev1Reply r = Lev1Reply::full();
    r.brt->head.sampleTime = r.spc->head.sampleTime = r.blb->head.sampleTime = r.irt->head.sampleTime = t;
    r.brt->tbs[0] = mark;
    r.spc->tbs[0] = mark - 2.0f;
    r.blb->tbs[0] = mark + 1.0f;
    r.irt->temperatures[0] = mark - 200.0f;
    return r;
}

inline Lev2Reply lev2_at(int32_t t, float mark = 123.4f) {
    Lev2Reply r = Lev2Reply::full();
    for (BlockHead* h : {&r.lwp->head, &r.iwv->head, &r.cbh->head, &r.blh->head, &r.tpb->head, &r.tpc->head,
                         &r.hpc->head, &r.rhp->head, &r.lpr->head, &r.atn->head, &r.ats->head, &r.hov->head,
                         &r.m2d->head, &r.trk->head})
        h->sampleTime = t;
    r.lwp->value = mark;
    return r;
}

// Sorted names of the entries of a directory.
inline std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A NetCDF file opened read-only; values as doubles, fill values as NaN.
class NcRead {
public:
    explicit NcRead(const std::string& path) : path_(path) {
        status_ = nc_open(path.c_str(), NC_NOWRITE, &id_);
        EXPECT_EQ(status_, NC_NOERR) << path << ": " << nc_strerror(status_);
    }
    ~NcRead() {
        if (status_ == NC_NOERR) nc_close(id_);
    }
    NcRead(const NcRead&) = delete;
    NcRead& operator=(const NcRead&) = delete;

    bool ok() const { return status_ == NC_NOERR; }
    int id() const { return id_; }

    bool has(const std::string& var) const {
        int v;
        return ok() && nc_inq_varid(id_, var.c_str(), &v) == NC_NOERR;
    }

    std::vector<std::string> variables() const {
        std::vector<std::string> out;
        int n = 0;
        if (!ok() || nc_inq_nvars(id_, &n) != NC_NOERR) return out;
        for (int v = 0; v < n; ++v) {
            char name[NC_MAX_NAME + 1];
            nc_inq_varname(id_, v, name);
            out.push_back(name);
        }
        return out;
    }

    // Lengths of the variable's dimensions, and their names.
    std::vector<size_t> shape(const std::string& var, std::vector<std::string>* names = nullptr) const {
        std::vector<size_t> out;
        int v, nd = 0, dims[NC_MAX_VAR_DIMS];
        if (!ok() || nc_inq_varid(id_, var.c_str(), &v) != NC_NOERR) return out;
        nc_inq_varndims(id_, v, &nd);
        nc_inq_vardimid(id_, v, dims);
        for (int i = 0; i < nd; ++i) {
            size_t len = 0;
            char name[NC_MAX_NAME + 1];
            nc_inq_dim(id_, dims[i], name, &len);
            out.push_back(len);
            if (names) names->push_back(name);
        }
        return out;
    }

    size_t rows() const { return shape("time").empty() ? 0 : shape("time")[0]; }

    // Every value, or those of one time row, flattened; fill values as NaN.
    std::vector<double> values(const std::string& var, long row = -1) const {
        std::vector<double> out;
        int v;
        if (!ok() || nc_inq_varid(id_, var.c_str(), &v) != NC_NOERR) {
            ADD_FAILURE() << path_ << ": no variable " << var;
            return out;
        }
        std::vector<std::string> names;
        std::vector<size_t> count = shape(var, &names);
        std::vector<size_t> start(count.size(), 0);
        if (row >= 0 && !names.empty() && names[0] == "time") {
            start[0] = size_t(row);
            count[0] = 1;
        }
        size_t n = 1;
        for (size_t c : count) n *= c;
        out.resize(n);
        if (n) {
            EXPECT_EQ(nc_get_vara_double(id_, v, start.data(), count.data(), out.data()), NC_NOERR) << var;
        }
        double fill;
        if (nc_get_att_double(id_, v, "_FillValue", &fill) == NC_NOERR)
            for (double& x : out)
                if (x == fill) x = std::nan("");
        return out;
    }

    std::string text(const std::string& var, size_t row) const {
        int v;
        if (!ok() || nc_inq_varid(id_, var.c_str(), &v) != NC_NOERR) return "(no variable)";
        char* p = nullptr;
        size_t start = row, count = 1;
        if (nc_get_vara_string(id_, v, &start, &count, &p) != NC_NOERR) return "(unreadable)";
        std::string s = p ? p : "";
        nc_free_string(1, &p);
        return s;
    }

    // A text attribute of a variable, or a global one for var "".
    std::string attribute(const std::string& var, const char* name) const {
        int v = NC_GLOBAL;
        if (!ok() || (!var.empty() && nc_inq_varid(id_, var.c_str(), &v) != NC_NOERR)) return "(no variable)";
        size_t len = 0;
        nc_type type;
        if (nc_inq_att(id_, v, name, &type, &len) != NC_NOERR) return "(none)";
        if (type != NC_CHAR) return "(not text)";
        std::string s(len, '\0');
        nc_get_att_text(id_, v, name, s.data());
        return s;
    }

private:
    std::string path_;
    int id_ = -1;
    int status_ = NC_NOERR;
};

// Exact comparison of read values with what was decoded (floats widened).
inline std::vector<double> widened(const std::vector<float>& v) { return std::vector<double>(v.begin(), v.end()); }

} // namespace rdc::test
