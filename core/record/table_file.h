#pragma once
// One NetCDF file of a table's product: NETCDF4_CLASSIC, every array
// deflated with shuffle and chunked for appending along time. Dimensions
// a block gives (frequencies, heights) are defined with the first row
// that has them, and the variables on them then. Rows at or past the
// file's end are kept in memory and written in one go per variable on
// flush() or close(); a block filling in a row already in the file is
// written at once. Not for use from several threads at once (HDF5 is
// built without thread safety on Windows).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/record/layout_table.h"

namespace rdc::rec::layout {

// What a published file holds, for routing: its rows by sample time, the
// block kinds each row has, and its dimensions' values.
struct FileIndex {
    std::unordered_map<int32_t, size_t> rowOf;
    std::vector<std::vector<std::string>> kindsAt;                  // by row
    std::vector<std::pair<std::string, std::vector<double>>> dims;  // those defined, with their values
    int32_t lastTime = 0;

    size_t rows() const { return kindsAt.size(); }
    const std::vector<double>* dim(const std::string& name) const;
    // Whether a block row may go to this file: its dimensions are those of
    // the file (or new to it) and it is not older than the last row unless
    // that time is already a row (time stays strictly increasing).
    bool fits(const BlockRow& row) const;
    // Records the row (its time, kind, dimensions) as placed; its index.
    size_t place(const BlockRow& row, const std::string& kind);
    bool holds(int32_t sampleTime, const std::string& kind) const;
};

// Reads a file's index; throws std::runtime_error when it does not open or read.
FileIndex read_index(const std::string& path, const ProductDef& p);

// The block kind whose presence in a row a variable marks: the first
// variable along time read from that kind's block.
const VarDef* marker_of(const ProductDef& p, const std::string& kind);

class TableFile {
public:
    // Creates PATH (replacing it) with the global attributes, or opens it
    // for writing when `globals` is null.
    TableFile(std::string path, const ProductDef& p, const std::vector<std::pair<std::string, std::string>>* globals);
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    // The block row's values into row `row`.
    void put(size_t row, const BlockRow& values);
    void flush();
    // Flushes and closes; throws when that fails.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rdc::rec::layout
