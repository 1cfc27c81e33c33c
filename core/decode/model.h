#pragma once
// One reply as values: the blocks it carries and the fields of each, in the
// order the walk met them. Plots, tables and files work from this; it comes
// from the same walk as the listing.
#include <cstdint>
#include <string>
#include <vector>

#include "core/decode/decoders.h"
#include "core/decode/fields.h"

namespace rdc {

struct DecodedField {
    enum Kind { Number, Text, Time, Values };
    Quantity q;
    Kind kind = Number;
    double number = 0.0;
    std::string text;
    int32_t time = 0;           // Time: sample time, <= 0 when unknown
    std::vector<float> values;  // Values
    int32_t row = -1;           // Values: row of a matrix, -1 for a plain list
};

struct DecodedBlock {
    std::string kind;        // "BRT", "TPC", "HKD", ...
    int32_t sampleTime = 0;  // seconds since 2001-01-01 00:00:00 UTC; 0: none
    std::vector<DecodedField> fields;
    bool whole = false;  // the walk read all of it (a reply cut short: not the block it stopped in)

    // The first field of that name; nullptr when the block has none.
    const DecodedField* find(const char* name) const;
    // The rows of a matrix of that name, in order.
    std::vector<const DecodedField*> rows(const char* name) const;
};

struct DecodedReply {
    uint8_t code = 0;
    std::string title;
    std::vector<DecodedBlock> blocks;
    bool whole = true;     // false: the bytes ran out before the reply's form
    int32_t received = 0;  // bytes the reply had
};

// Collects what a walk reports.
class ModelBuilder : public FieldVisitor {
public:
    DecodedReply reply_;

    void reply(uint8_t code, const char* title) override;
    void block(const char* kind, int32_t sampleTime) override;
    void block_end() override;
    void number(const Quantity& q, double value) override;
    void text(const Quantity& q, const std::string& utf8) override;
    void time(const Quantity& q, int32_t sampleTime) override;
    void values(const Quantity& q, F32View values, int32_t row) override;

private:
    DecodedField& add(const Quantity& q, DecodedField::Kind kind);
};

// Decodes a reply into values; its listing goes to `lines` as well when
// given, so one walk gives both.
DecodedReply decode_model(uint8_t code, const uint8_t* reply, int32_t count, const DecodeContext& ctx,
                          LineSink* lines = nullptr);

// "2004-02-29T12:34:56Z" for a sample time.
std::string iso_time(int32_t sampleTime);

}  // namespace rdc
