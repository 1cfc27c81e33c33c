#include "core/decode/model.h"

#include <cstring>
#include <fmt/format.h>

#include "core/base/sample_time.h"

namespace rdc {

namespace {

// The walk's lines when nobody wants them.
class NoLines : public LineSink {
public:
    void clear() override {}
    void add_line(const std::string&) override {}
    void show() override {}
};

}  // namespace

const DecodedField* DecodedBlock::find(const char* name) const {
    for (const DecodedField& f : fields)
        if (std::strcmp(f.q.name, name) == 0) return &f;
    return nullptr;
}

std::vector<const DecodedField*> DecodedBlock::rows(const char* name) const {
    std::vector<const DecodedField*> out;
    for (const DecodedField& f : fields)
        if (f.kind == DecodedField::Values && f.row >= 0 && std::strcmp(f.q.name, name) == 0) out.push_back(&f);
    return out;
}

void ModelBuilder::reply(uint8_t code, const char* title) {
    reply_.code = code;
    reply_.title = title;
}

void ModelBuilder::block(const char* kind, int32_t sampleTime) {
    DecodedBlock b;
    b.kind = kind;
    b.sampleTime = sampleTime;
    reply_.blocks.push_back(std::move(b));
}

void ModelBuilder::block_end() {
    if (!reply_.blocks.empty()) reply_.blocks.back().whole = true;
}

DecodedField& ModelBuilder::add(const Quantity& q, DecodedField::Kind kind) {
    // A field before any block belongs to the reply as a whole.
    if (reply_.blocks.empty()) reply_.blocks.emplace_back();
    DecodedField& f = reply_.blocks.back().fields.emplace_back();
    f.q = q;
    f.kind = kind;
    return f;
}

void ModelBuilder::number(const Quantity& q, double value) { add(q, DecodedField::Number).number = value; }
void ModelBuilder::text(const Quantity& q, const std::string& utf8) { add(q, DecodedField::Text).text = utf8; }
void ModelBuilder::time(const Quantity& q, int32_t sampleTime) { add(q, DecodedField::Time).time = sampleTime; }

void ModelBuilder::values(const Quantity& q, F32View values, int32_t row) {
    DecodedField& f = add(q, DecodedField::Values);
    f.row = row;
    f.values.resize(size_t(values.size()));
    for (int32_t i = 0; i < values.size(); ++i) f.values[size_t(i)] = values[i];
}

DecodedReply decode_model(uint8_t code, const uint8_t* reply, int32_t count, const DecodeContext& ctx,
                          LineSink* lines) {
    ModelBuilder model;
    model.reply_.code = code;
    model.reply_.received = count;
    DecodeContext withFields = ctx;
    withFields.fields = &model;
    withFields.textWanted = lines != nullptr;
    NoLines none;
    model.reply_.whole = decode_reply(code, reply, count, withFields, lines ? *lines : none) == ReplyWalk::Whole;
    // The replies of one record report no block ends: whole with the reply.
    if (model.reply_.whole)
        for (DecodedBlock& b : model.reply_.blocks) b.whole = true;
    return std::move(model.reply_);
}

std::string iso_time(int32_t sampleTime) {
    const CalendarTime c = SampleTimeToDate(sampleTime);
    return fmt::format(
        "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

}  // namespace rdc
