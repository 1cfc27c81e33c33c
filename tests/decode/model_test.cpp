// The values a walk reports, for every reply kind, and their CSV and JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/decode/export.h"
#include "core/decode/model.h"
#include "core/protocol/commands.h"
#include "support/level_fixtures.h"
#include "support/record_fixtures.h"

namespace rdc::test {
namespace {

using Floats = std::vector<float>;

// The first byte is the reply code and every byte given counts as received, so reply must not be
// empty.
DecodedReply model_of(const std::vector<uint8_t>& reply, const DecodeContext& ctx = {}) {
    return decode_model(reply[0], reply.data(), int32_t(reply.size()), ctx);
}

// Block kinds in the order the walk reported them.
std::vector<std::string> kinds(const DecodedReply& m) {
    std::vector<std::string> out;
    for (const DecodedBlock& b : m.blocks) out.push_back(b.kind);
    return out;
}

const DecodedBlock& block(const DecodedReply& m, const std::string& kind) {
    for (const DecodedBlock& b : m.blocks)
        if (b.kind == kind) return b;
    // A missing kind records a non-fatal failure and returns a shared empty block, so the caller's
    // checks keep running and fail on the absent fields.
    static const DecodedBlock none;
    ADD_FAILURE() << "no block " << kind;
    return none;
}

Floats list(const DecodedBlock& b, const char* name) {
    const DecodedField* f = b.find(name);
    return f ? f->values : Floats{};
}

double number(const DecodedBlock& b, const char* name) {
    const DecodedField* f = b.find(name);
    // A missing field gives NaN, which never compares equal, so EXPECT_EQ fails on it.
    return f ? f->number : std::nan("");
}

std::string text(const DecodedBlock& b, const char* name) {
    const DecodedField* f = b.find(name);
    // A missing text gives a marker that no decoded field is expected to hold.
    return f ? f->text : "(missing)";
}

TEST(DecodedModel, Level1BlocksHoldTheReplysValues) {
    const Lev1Reply f = Lev1Reply::full();
    const DecodedReply m = model_of(lev1_reply(f));
    EXPECT_TRUE(m.whole);
    EXPECT_EQ(m.code, SEND_LEV1_DATA);
    EXPECT_EQ(m.title, "LEVEL 1 Data");
    ASSERT_EQ(kinds(m), std::vector<std::string>({"BRT", "SPC", "BLB", "IRT"}));

    // BRT and SPC share the spectrum layout, so one loop checks both against their fixtures.
    for (const auto& [kind, fixture] : {std::pair{"BRT", *f.brt}, std::pair{"SPC", *f.spc}}) {
        const DecodedBlock& b = block(m, kind);
        EXPECT_EQ(b.sampleTime, fixture.head.sampleTime) << kind;
        EXPECT_EQ(number(b, "elevation"), fixture.elevation) << kind;
        EXPECT_EQ(number(b, "azimuth"), fixture.azimuth) << kind;
        EXPECT_EQ(list(b, "frequency"), fixture.frequencies) << kind;
        EXPECT_EQ(list(b, "brightness_temperature"), fixture.tbs) << kind;
    }

    const DecodedBlock& blb = block(m, "BLB");
    EXPECT_EQ(number(blb, "azimuth"), f.blb->azimuth);
    EXPECT_EQ(list(blb, "frequency"), f.blb->frequencies);
    EXPECT_EQ(list(blb, "elevation_angle"), f.blb->angles);
    // The BLB matrix comes back as one field per frequency. With M = 3, row 0 holds TBs 0–2 and
    // row 1 holds TBs 3–5, and each row records its index.
    const auto rows = blb.rows("brightness_temperature");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->values, Floats(f.blb->tbs.begin(), f.blb->tbs.begin() + 3));
    EXPECT_EQ(rows[1]->values, Floats(f.blb->tbs.begin() + 3, f.blb->tbs.end()));
    EXPECT_EQ(rows[1]->row, 1);

    EXPECT_EQ(list(block(m, "IRT"), "infrared_temperature"), f.irt->temperatures);
}

TEST(DecodedModel, Level2BlocksHoldTheReplysValues) {
    const Lev2Reply f = Lev2Reply::full();
    const DecodedReply m = model_of(lev2_reply(f));
    EXPECT_TRUE(m.whole);
    EXPECT_EQ(kinds(m),
              std::vector<std::string>(
                  {"LWP", "IWV", "CBH", "BLH", "TPB", "TPC", "HPC", "RHP", "LPR", "ATN", "ATS", "HOV", "M2D", "TRK"}));
    EXPECT_EQ(number(block(m, "LWP"), "lwp"), f.lwp->value);
    EXPECT_EQ(number(block(m, "IWV"), "iwv"), f.iwv->value);
    EXPECT_EQ(number(block(m, "CBH"), "cloud_base_height"), f.cbh->height);
    EXPECT_EQ(number(block(m, "BLH"), "boundary_layer_height"), f.blh->height);
    const std::pair<const char*, const char*> profiles[] = {{"TPB", "temperature"},
                                                            {"TPC", "temperature"},
                                                            {"HPC", "absolute_humidity"},
                                                            {"RHP", "relative_humidity"},
                                                            {"LPR", "liquid_water_content"}};
    // Same order as profiles, so index i pairs a kind with its fixture.
    const std::optional<ProfileBlock>* fixtures[] = {&f.tpb, &f.tpc, &f.hpc, &f.rhp, &f.lpr};
    for (size_t i = 0; i < std::size(profiles); ++i) {
        const DecodedBlock& b = block(m, profiles[i].first);
        EXPECT_EQ(list(b, "altitude"), (*fixtures[i])->altitudes) << profiles[i].first;
        EXPECT_EQ(list(b, profiles[i].second), (*fixtures[i])->values) << profiles[i].first;
    }
    EXPECT_EQ(list(block(m, "ATN"), "attenuation"), f.atn->attenuations);
    EXPECT_EQ(list(block(m, "ATS"), "frequency"), f.ats->frequencies);
    const DecodedBlock& hov = block(m, "HOV");
    EXPECT_EQ(list(hov, "iwv"), f.hov->iwv);
    EXPECT_EQ(list(hov, "lwp"), f.hov->lwp);
    EXPECT_EQ(list(hov, "infrared_temperature"), f.hov->irt);
    EXPECT_EQ(list(block(m, "M2D"), "iwv"), f.m2d->iwv);
    EXPECT_EQ(number(block(m, "TRK"), "satellite_number"), f.trk->satelliteNumber);
    // The satellite-type byte comes back as text, not as a number.
    EXPECT_EQ(text(block(m, "TRK"), "satellite_type"), "G");
}

TEST(DecodedModel, RecordsAndControlReplies) {
    const HkdRecord h;
    const DecodedBlock hkd = model_of(hkd_reply(h)).blocks.at(0);
    EXPECT_EQ(hkd.kind, "HKD");
    EXPECT_EQ(hkd.sampleTime, h.sampleTime);
    EXPECT_EQ(number(hkd, "gps_latitude"), h.latitude);
    EXPECT_EQ(number(hkd, "receiver_2_stability"), h.stability2);
    EXPECT_EQ(number(hkd, "free_disk_space"), h.freeDiskMB);
    // Compared as double: with bit 31 set, a signed reading would turn the flags negative.
    EXPECT_EQ(number(hkd, "digital_flags"), double(h.digitalFlags)) << "unsigned, bit 31 set";

    const MetRecord w;
    const DecodedBlock met = model_of(met_reply(w)).blocks.at(0);
    EXPECT_EQ(met.kind, "MET");
    EXPECT_EQ(number(met, "air_pressure"), w.pressure);
    EXPECT_EQ(number(met, "rain_rate"), w.rainRate);

    const StatusRecord s;
    const DecodedBlock status = model_of(status_reply(s)).blocks.at(0);
    EXPECT_EQ(status.kind, "STATUS");
    EXPECT_EQ(status.sampleTime, s.clock);
    EXPECT_EQ(text(status, "status"), "MEASUREMENT RUNNING");
    EXPECT_EQ(text(status, "current_mdf"), s.mdfName);
    EXPECT_EQ(status.find("measurement_start_time")->time, s.startTime);

    DecodeContext waiting;
    // With waitUntilFinished false, a done result for the move command reads as "Axis Moving...",
    // while result_code keeps kResultDone.
    waiting.waitUntilFinished = false;
    const DecodedReply control = model_of(control_reply(DS_MOV_EL_AZ, kResultDone), waiting);
    EXPECT_EQ(control.title, "Move El / Az Axis");
    EXPECT_EQ(text(control.blocks.at(0), "result"), "Axis Moving...");
    EXPECT_EQ(number(control.blocks.at(0), "result_code"), kResultDone);
}

TEST(DecodedModel, IncompleteReplyKeepsWhatArrivedAndNoPartOfACutList) {
    const Lev1Reply f = Lev1Reply::full();
    const auto whole = lev1_reply(f);
    // Without the IRT block (header 9, count and angles 12, two values 8)
    // and the last two values of the BLB matrix: its second row is short.
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - (9 + 12 + 8) - 8);
    const DecodedReply m = model_of(cut);
    EXPECT_FALSE(m.whole);
    // received is the byte count given, not the declared total.
    EXPECT_EQ(m.received, int32_t(cut.size()));
    ASSERT_EQ(kinds(m), std::vector<std::string>({"BRT", "SPC", "BLB"}));
    const DecodedBlock& blb = block(m, "BLB");
    EXPECT_EQ(list(blb, "frequency"), f.blb->frequencies);
    for (const DecodedField* row : blb.rows("brightness_temperature"))
        EXPECT_EQ(row->values.size(), f.blb->angles.size()) << "a row is whole or absent";
}

// Cut at every byte: a block is whole exactly when the bytes up to the end
// its declared length gives have come, whichever block and wherever the cut.
TEST(DecodedModel, ABlockIsWholeOnceItsDeclaredLengthHasCome) {
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        size_t header;  // code, total length, mask
    } cases[] = {{"Level 1", lev1_reply(Lev1Reply::full()), 6}, {"Level 2", lev2_reply(Lev2Reply::full()), 7}};
    for (const Case& c : cases) {
        std::vector<size_t> ends;
        for (size_t at = c.header; at < c.reply.size();) {
            // Each block opens with a little-endian int32 length counted from the block's first
            // byte, so adding it reaches the next block. A Level 1 spectrum block's 37 moves past
            // exactly 37 bytes.
            at += size_t(int32_t(c.reply[at] | c.reply[at + 1] << 8 | c.reply[at + 2] << 16 | c.reply[at + 3] << 24));
            ends.push_back(at);
        }
        // The declared lengths must tile the reply exactly, or the expected ends would be wrong.
        ASSERT_EQ(ends.back(), c.reply.size()) << c.what;
        // Every prefix, from one byte to the whole reply, is decoded separately.
        for (size_t n = 1; n <= c.reply.size(); ++n) {
            const DecodedReply m = model_of(std::vector<uint8_t>(c.reply.begin(), c.reply.begin() + long(n)));
            // A prefix must not report more blocks than the whole reply holds.
            ASSERT_LE(m.blocks.size(), ends.size());
            for (size_t i = 0; i < m.blocks.size(); ++i)
                EXPECT_EQ(m.blocks[i].whole, ends[i] <= n) << c.what << " cut at " << n << ": " << m.blocks[i].kind;
        }
    }
}

// One walk gives both: the listing must not change when values are wanted.
TEST(DecodedModel, ListingIsTheSameWithTheModel) {
    const std::vector<std::vector<uint8_t>> replies = {lev1_reply(Lev1Reply::full()),
                                                       lev2_reply(Lev2Reply::full()),
                                                       hkd_reply({}),
                                                       met_reply({}),
                                                       status_reply({}),
                                                       control_reply(DS_SET_FLAGS, kResultDone),
                                                       big_blb_reply(200)};
    for (const auto& reply : replies) {
        // Whole, half and a single byte, so cut walks are compared too.
        for (size_t n : {reply.size(), reply.size() / 2, size_t(1)}) {
            VectorSink plain, both;
            decode_reply(reply[0], reply.data(), int32_t(n), {}, plain);
            // Passing a sink makes the model walk also write the listing.
            decode_model(reply[0], reply.data(), int32_t(n), {}, &both);
            EXPECT_EQ(plain.lines, both.lines) << int(reply[0]) << " cut at " << n;
        }
    }
}

// A path that cannot be opened gives an empty string, so expect_file fails and prints the path.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Set RDC_WRITE_EXPECTED=1 to write the files anew after a deliberate
// change; review the difference before committing it.
void expect_file(const std::string& name, const std::string& actual) {
    const std::string path = std::string(RDC_EXPECTED_DIR) + "/" + name;
    // In writing mode the read-back matches what was just written, so the comparison passes.
    if (std::getenv("RDC_WRITE_EXPECTED")) std::ofstream(path, std::ios::binary) << actual;
    EXPECT_EQ(actual, read_file(path)) << path;
}

TEST(Export, FixturesGiveTheExpectedCsvAndJson) {
    // Each name maps to two expected files under RDC_EXPECTED_DIR, with the suffixes .csv and
    // .jsonl.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"lev1", lev1_reply(Lev1Reply::full())},
        {"lev2", lev2_reply(Lev2Reply::full())},
        {"hkd", hkd_reply({})},
        {"met", met_reply({})},
        {"status", status_reply({})},
        {"control", control_reply(DS_START_MEAS, kResultRefused)},
        {"lev1_incomplete",
         [] {
             auto r = lev1_reply(Lev1Reply::full());
             // Dropping 30 bytes removes the whole 29-byte IRT block and the last byte of the BLB
             // matrix, so the export covers both a missing block and a cut one.
             r.resize(r.size() - 30);
             return r;
         }()},
    };
    for (const auto& [name, reply] : cases) {
        const DecodedReply m = model_of(reply);
        expect_file(std::string(name) + ".csv", to_csv(m));
        expect_file(std::string(name) + ".jsonl", to_json_lines(m));
    }
}

TEST(Export, TextsAreQuotedAndOddNumbersKeptApart) {
    StatusRecord s;
    // A comma, a quote and a line feed in one text: CSV must quote the field, double the inner
    // quotes, and show the line feed as U+240A.
    s.batchName = "A,\"B\"\n";
    s.intElevation = std::nanf("");
    s.extElevation = INFINITY;
    const DecodedReply m = model_of(status_reply(s));
    const std::string csv = to_csv(m);
    EXPECT_NE(csv.find(",\"A,\"\"B\"\"\xE2\x90\x8A\","), std::string::npos) << csv;  // line feed as its picture
    // In CSV the non-finite numbers appear as the bare words nan and inf.
    EXPECT_NE(csv.find(",nan,inf,"), std::string::npos) << csv;
    const std::string json = to_json_lines(m);
    EXPECT_NE(json.find("\"batch_filename\":{\"value\":\"A,\\\"B\\\"\xE2\x90\x8A\"}"), std::string::npos) << json;
    // JSON has no NaN, so the value becomes null while the unit is kept.
    EXPECT_NE(json.find("\"internal_elevation\":{\"unit\":\"degree\",\"value\":null}"), std::string::npos) << json;
    // A status reply makes a single block, hence exactly one newline.
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << "one line per block";
}

}  // namespace
}  // namespace rdc::test
