#include "core/record/layout_table.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/decode/quantities.h"
#include "core/record/day_parts.h"

namespace rdc::rec::layout {

const VarDef* ProductDef::find(const std::string& var) const {
    for (const VarDef& v : vars)
        if (v.name == var) return &v;
    return nullptr;
}

const DimDef* ProductDef::dim(const std::string& name) const {
    for (const DimDef& d : dims)
        if (d.name == name) return &d;
    return nullptr;
}

bool ProductDef::takes(const std::string& blockKind) const {
    for (const char* b : blocks)
        if (blockKind == b) return true;
    return false;
}

const ProductDef* Table::find(const std::string& product) const {
    for (const ProductDef& p : products)
        if (product == p.id) return &p;
    return nullptr;
}

const DecodedField* field_in(const DecodedBlock& b, const Quantity& q) {
    for (const DecodedField& f : b.fields)
        if (f.q.name == q.name) return &f;
    return b.find(q.name);
}

std::vector<double> source_values(const Source& s, const DecodedBlock& b) {
    std::vector<double> out;
    if (!s.block || b.kind != s.block) return out;
    const auto convert = [&](double v) { return s.conversion ? s.conversion->apply(v) : v; };
    if (s.kind == Source::Field && s.quantities.size() == 1) {
        const DecodedField* f = field_in(b, *s.quantities[0]);
        if (!f) return out;
        if (f->kind == DecodedField::Number) {
            out.push_back(convert(f->number));
        } else if (f->kind == DecodedField::Values && f->row < 0) {
            out.reserve(f->values.size());
            // float to double first: the conversion works on the value as sent.
            for (float v : f->values) out.push_back(convert(double(v)));
        }
        return out;
    }
    if (s.kind == Source::Fields) {
        bool any = false;
        for (const Quantity* q : s.quantities) {
            const DecodedField* f = field_in(b, *q);
            const bool number = f && f->kind == DecodedField::Number;
            any = any || number;
            out.push_back(number ? convert(f->number) : std::nan(""));
        }
        if (!any) out.clear();
    }
    return out;
}

int tb_quality(double tb, bool rain) {
    int bits = rain ? kRainDetected : 0;
    if (std::isnan(tb)) return bits | kMissingTb;
    if (tb < kTbLowest) bits |= kTbBelowThreshold;
    if (tb > kTbHighest) bits |= kTbAboveThreshold;
    return bits;
}

int receiver_of(double frequencyGHz) { return frequencyGHz < 40.0 ? 1 : 2; }

double unix_time(int32_t sampleTime) { return double(int64_t(sampleTime) + kEpoch2001); }

const std::vector<double>* BlockRow::of(const std::string& var) const {
    for (const auto& [v, values] : this->values)
        if (v->name == var) return &values;
    return nullptr;
}

const std::vector<double>* BlockRow::dim(const std::string& name) const {
    for (const auto& [d, values] : dims)
        if (d->name == name) return &values;
    return nullptr;
}

namespace {

bool along_time(const VarDef& v) { return !v.dims.empty() && v.dims[0] == "time"; }

std::vector<double> numbered(size_t n) {
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = double(i + 1);
    return out;
}

// The coordinate variable of a dimension: the variable of the same name.
const VarDef* coordinate_of(const ProductDef& p, const DimDef& d) {
    const VarDef* v = p.find(d.name);
    return v && v->dims.size() == 1 && v->dims[0] == d.name ? v : nullptr;
}

// A dimension's values as the block gives them; empty when it gives none.
std::vector<double> dim_values(const ProductDef& p, const DimDef& d, const DecodedBlock& b, const RowContext& ctx) {
    switch (d.length) {
    case DimDef::Unlimited: return {};
    case DimDef::Fixed: return numbered(d.fixed);
    case DimDef::OfOption: return ctx.irWavelengths;
    case DimDef::OfField: {
        if (!d.block || b.kind != d.block) return {};
        const VarDef* c = coordinate_of(p, d);
        if (c && c->source.kind == Source::Height) {
            std::vector<double> out = source_values(Source{Source::Field, d.block, {d.quantity}, nullptr}, b);
            for (double& h : out) h += ctx.altitude;
            return out;
        }
        return source_values(Source{Source::Field, d.block, {d.quantity}, c ? c->source.conversion : nullptr}, b);
    }
    }
    return {};
}

bool rain_of(const DecodedBlock& b) {
    const DecodedField* f = field_in(b, q::kRainFlag);
    return f && f->kind == DecodedField::Number && f->number > 0;
}

}  // namespace

BlockRow block_row(const ProductDef& p, const DecodedBlock& b, const RowContext& ctx) {
    BlockRow row;
    row.sampleTime = b.sampleTime;
    if (!p.takes(b.kind)) return row;
    for (const DimDef& d : p.dims) {
        std::vector<double> values = dim_values(p, d, b, ctx);
        if (!values.empty()) row.dims.push_back({&d, std::move(values)});
    }
    const double t = unix_time(b.sampleTime);
    for (const VarDef& v : p.vars) {
        if (!along_time(v)) continue;
        // How many values a row of the variable has: the product of its
        // other dimensions as this block gives them.
        size_t n = 1;
        bool known = true;
        for (size_t i = 1; i < v.dims.size(); ++i) {
            const std::vector<double>* len = row.dim(v.dims[i]);
            if (!len)
                known = false;
            else
                n *= len->size();
        }
        const Source& s = v.source;
        std::vector<double> values;
        switch (s.kind) {
        case Source::Field:
        case Source::Fields: values = source_values(s, b); break;
        case Source::SampleTime: values = {t}; break;
        case Source::TimeBounds: values = {t, t}; break;
        case Source::StationLatitude: values = {ctx.latitude}; break;
        case Source::StationLongitude: values = {ctx.longitude}; break;
        case Source::StationAltitude: values = {ctx.altitude}; break;
        case Source::Pointing:
            if (b.kind == s.block) values = {0.0};  // the one pointing kind a block of its own gives
            break;
        case Source::RainQuality:
            if (b.kind == s.block) values = {rain_of(b) ? double(kRainDetected) : 0.0};
            break;
        case Source::TbQuality:
        case Source::QualityStatus:
            if (b.kind == s.block && known) {
                const std::vector<double> tb =
                    source_values(Source{Source::Field, s.block, {&q::kBrightnessTemperature}}, b);
                const bool rain = rain_of(b);
                values.resize(n);
                for (size_t i = 0; i < n; ++i)
                    values[i] = s.kind == Source::QualityStatus ? double(kChecksNotRun)
                                                                : double(tb_quality(i < tb.size() ? tb[i] : NAN, rain));
            }
            break;
        case Source::Receiver:
        case Source::Index:
        case Source::Height:
        case Source::IrWavelength: break;  // not along time
        }
        if (values.empty()) continue;
        if (!known) {
            row.notes.push_back(
                fmt::format("{} {}: the {} block gives no {}, not written", p.id, v.name, b.kind, v.dims.back()));
            continue;
        }
        if (values.size() != n) {
            row.notes.push_back(fmt::format("{} {}: the {} block gives {} values for {} {}, not written",
                                            p.id,
                                            v.name,
                                            b.kind,
                                            values.size(),
                                            n,
                                            v.dims.back()));
            continue;
        }
        row.values.push_back({&v, std::move(values)});
    }
    return row;
}

std::vector<double> fixed_values(const VarDef& v, const BlockRow& row) {
    if (v.dims.size() != 1) return {};
    const std::vector<double>* d = row.dim(v.dims[0]);
    if (!d) return {};
    std::vector<double> out = *d;
    if (v.source.kind == Source::Receiver)
        for (double& f : out) f = receiver_of(f);
    return out;
}

}  // namespace rdc::rec::layout
