/*
 * Turns a DecodedReply into CSV tables and JSON lines, one table or object per block, built from
 * the decoded fields rather than the listing. to_csv joins the per-block tables with an empty
 * line, and to_json_lines writes one object per line. The helpers they share print numbers as the
 * shortest text that reads back, sample times as ISO text (an empty cell, or null in JSON, when
 * there is none) and escape strings by each format's rules.
 */
#include "core/decode/export.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/protocol/commands.h"

namespace rdc {

namespace {

// An unknown code gives an empty caption, so the command cell is empty, not missing.
const char* command_name(uint8_t code) {
    const CommandInfo* c = command_by_code(code);
    return c ? c->caption : "";
}

// Shortest text that reads back as the same value. The reply's reals are
// 32-bit floats: printed as such, 11.2781 does not turn into
// 11.278107643127441.
std::string float_text(float v) { return fmt::format("{}", v); }
// A value that survives the round trip through float prints as that float, so 11.2781f widened to
// double stays "11.2781". A count of 16777217, which float would round to 16777216, fails the test
// and prints as a double.
std::string number_text(double v) {
    const float f = float(v);
    return double(f) == v ? float_text(f) : fmt::format("{}", v);
}

// A sample time of zero or less means none and gives the empty text.
std::string time_text(int32_t sampleTime) { return sampleTime > 0 ? iso_time(sampleTime) : std::string(); }

// ---- CSV

std::string csv_cell(const std::string& s) {
    // Only cells holding a comma, quote, CR or LF are quoted, with inner quotes doubled: a"b
    // becomes "a""b".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string column_name(const Quantity& q) {
    // The unit pointer must not be null; an empty unit gives the bare name, otherwise e.g. "name
    // [K]".
    return *q.unit ? fmt::format("{} [{}]", q.name, q.unit) : std::string(q.name);
}

std::string scalar_text(const DecodedField& f) {
    switch (f.kind) {
    case DecodedField::Number: return number_text(f.number);
    case DecodedField::Text: return f.text;
    case DecodedField::Time: return time_text(f.time);
    case DecodedField::Values: break;
    }
    // A Values field has no single text; lists and matrix rows get columns of their own.
    return std::string();
}

void csv_row(std::string& out, const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i) out += ',';
        out += csv_cell(cells[i]);
    }
    out += "\r\n";
}

void csv_block(std::string& out, const DecodedReply& reply, const DecodedBlock& b) {
    // Columns come in this order: scalars, plain lists (row < 0), then a single column for all
    // matrix rows, named after the first row's quantity.
    std::vector<const DecodedField*> scalars, lists, matrix;
    for (const DecodedField& f : b.fields) {
        if (f.kind != DecodedField::Values)
            scalars.push_back(&f);
        else if (f.row < 0)
            lists.push_back(&f);
        else
            matrix.push_back(&f);
    }
    std::vector<std::string> cells = {"command", "block", "sample_time"};
    for (const DecodedField* f : scalars) cells.push_back(column_name(f->q));
    for (const DecodedField* f : lists) cells.push_back(column_name(f->q));
    if (!matrix.empty()) cells.push_back(column_name(matrix.front()->q));
    csv_row(out, cells);

    // These leading cells are repeated on every row of the table.
    std::vector<std::string> lead = {command_name(reply.code), b.kind, time_text(b.sampleTime)};
    for (const DecodedField* f : scalars) lead.push_back(scalar_text(*f));
    // A list shorter than the longest one gives empty cells past its end.
    auto element = [](const DecodedField* f, size_t i) {
        return i < f->values.size() ? float_text(f->values[i]) : std::string();
    };

    // With a matrix and at least two lists, each matrix element gets a row. Its row index picks
    // from the first list and its column index from the second, so 200 frequency rows of 123
    // angles give 24,600 rows. Lists after the second get empty cells so the value falls in the
    // matrix column.
    if (!matrix.empty() && lists.size() >= 2) {
        // Row axis, column axis, value.
        for (const DecodedField* row : matrix) {
            for (size_t j = 0; j < row->values.size(); ++j) {
                cells = lead;
                cells.push_back(element(lists[0], size_t(row->row)));
                cells.push_back(element(lists[1], j));
                for (size_t k = 2; k < lists.size(); ++k) cells.push_back(std::string());
                cells.push_back(float_text(row->values[j]));
                csv_row(out, cells);
            }
        }
        return;
    }
    // Starting at one gives a block without lists a single row of its scalars. Here the matrix
    // column, if any, stays empty.
    size_t n = 1;
    for (const DecodedField* f : lists) n = std::max(n, f->values.size());
    for (size_t i = 0; i < n; ++i) {
        cells = lead;
        for (const DecodedField* f : lists) cells.push_back(element(f, i));
        if (!matrix.empty()) cells.push_back(std::string());
        csv_row(out, cells);
    }
}

// ---- JSON

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20)
                out += fmt::format("\\u{:04x}", c);
            else
                out += char(c);
        }
    }
    out += '"';
    return out;
}

// NaN and infinities are not JSON numbers, so they are written as null.
std::string json_number(double v) { return std::isfinite(v) ? number_text(v) : "null"; }

std::string json_values(const std::vector<float>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += std::isfinite(values[i]) ? float_text(values[i]) : "null";
    }
    out += ']';
    return out;
}

void json_block(std::string& out, const DecodedReply& reply, const DecodedBlock& b) {
    // Doubled braces are literal braces to fmt. "complete" is taken from the whole reply, so every
    // block of a reply cut short says false.
    out += fmt::format("{{\"command\":{},\"block\":{},\"sample_time\":{},\"complete\":{},\"fields\":{{",
                       json_string(command_name(reply.code)),
                       json_string(b.kind),
                       b.sampleTime > 0 ? json_string(iso_time(b.sampleTime)) : "null",
                       reply.whole ? "true" : "false");
    bool first = true;
    std::vector<std::string> done;  // matrix names already written
    for (const DecodedField& f : b.fields) {
        // A matrix is written once, at its first row, as all rows of that name collected by
        // b.rows. Its later rows are skipped.
        if (f.kind == DecodedField::Values && f.row >= 0) {
            if (std::find(done.begin(), done.end(), f.q.name) != done.end()) continue;
            done.push_back(f.q.name);
        }
        if (!first) out += ',';
        first = false;
        out += json_string(f.q.name) + ":{";
        if (*f.q.unit) out += "\"unit\":" + json_string(f.q.unit) + ",";
        switch (f.kind) {
        case DecodedField::Number: out += "\"value\":" + json_number(f.number); break;
        case DecodedField::Text: out += "\"value\":" + json_string(f.text); break;
        case DecodedField::Time:
            out += "\"time\":" + (f.time > 0 ? json_string(iso_time(f.time)) : std::string("null"));
            break;
        case DecodedField::Values:
            if (f.row < 0) {
                out += "\"values\":" + json_values(f.values);
            } else {
                out += "\"rows\":[";
                const auto rows = b.rows(f.q.name);
                for (size_t i = 0; i < rows.size(); ++i) {
                    if (i) out += ',';
                    out += json_values(rows[i]->values);
                }
                out += ']';
            }
            break;
        }
        out += '}';
    }
    // Closes the fields object and the block object; the newline ends the record.
    out += "}}\n";
}

}  // namespace

std::string to_csv(const DecodedReply& reply) {
    std::string out;
    for (size_t i = 0; i < reply.blocks.size(); ++i) {
        // Rows end in CR LF, so this extra CR LF leaves an empty line between tables.
        if (i) out += "\r\n";
        csv_block(out, reply, reply.blocks[i]);
    }
    return out;
}

std::string to_json_lines(const DecodedReply& reply) {
    std::string out;
    for (const DecodedBlock& b : reply.blocks) json_block(out, reply, b);
    return out;
}

}  // namespace rdc
