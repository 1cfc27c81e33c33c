/*
 * Checks the listing decoded from a surface sensor reply built by met_reply from a MetRecord. When
 * the record is present, its value count alone decides which optional values are read. The first
 * five lines always appear, wind speed and direction come together from count 4, and rain rate
 * comes from count 6. Per-field cases cover sign, rounding and the present byte. A hand-written
 * reply pins the byte offsets the builder must reproduce.
 */
#include <gtest/gtest.h>

#include "support/decode.h"
#include "support/hex.h"
#include "support/record_fixtures.h"

namespace rdc::test {
namespace {

// Lines for any value count. They come from the fixture defaults for time, rain flag, temperature
// and humidity, plus the pressure set in met().
const Lines kAlways = {"Sample Date / Time: 29.02.2004 / 12:34:56",
                       "Rain Flag: 0",
                       "Pressure: 1013.3 hPa",
                       "Env. Temp.: 288.15 K",
                       "Rel. Humid.: 46%"};
const Lines kWind = {"Wind Speed: 12.5 km/h", "Wind Direction: 270°"};
const Lines kRain = {"Rain Rate: 1.5 mm/h"};

// Concatenates the parts in the order given.
Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The declared length 34 is echoed in the header whatever the count.
MetRecord met(int32_t count) {
    MetRecord m;
    m.totalLength = 34;
    m.valueCount = count;
    m.pressure = 1013.3f;
    m.extraValues = 3;  // all six values sent: the count alone decides what is read
    return m;
}

TEST(SurfaceSensorReply, ValueCount) {
    struct Case {
        int32_t count;
        Lines body;
    };
    // Any count below 4, down to INT32_MIN, gives the fixed lines only. 5 still shows the whole
    // wind pair, and every count from 6 up adds the rain rate.
    const Case cases[] = {
        {INT32_MIN, kAlways},
        {-1, kAlways},
        {0, kAlways},
        {3, kAlways},
        {4, join({kAlways, kWind})},
        {5, join({kAlways, kWind})},
        {6, join({kAlways, kWind, kRain})},
        {1000, join({kAlways, kWind, kRain})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const VectorSink out = decode(met_reply(met(c.count)));
        EXPECT_EQ(out.lines, with_header("Surface Sensor Data", 34, c.body));
        EXPECT_EQ(out.clears, 1);
        EXPECT_EQ(out.shows, 1);
    }
}

TEST(SurfaceSensorReply, RecordFields) {
    struct Case {
        const char* name;
        void (*edit)(MetRecord&);
        Lines body;
    };
    const Case cases[] = {
        {"no record", [](MetRecord& m) { m.present = 0; }, {}},
        {"rain flag 0xFF, negative values",
         [](MetRecord& m) {
             // Rain byte 0xFF reads as -1 and the temperature keeps two decimals with its sign.
             // Humidity 99.6 rounds to 100% and wind direction 359.4 to 359°.
             m.rainFlag = -1;
             m.temperature = -5.5f;
             m.humidity = 99.6f;
             m.windDirection = 359.4f;
         },
         {"Sample Date / Time: 29.02.2004 / 12:34:56",
          "Rain Flag: -1",
          "Pressure: 1013.3 hPa",
          "Env. Temp.: -5.50 K",
          "Rel. Humid.: 100%",
          "Wind Speed: 12.5 km/h",
          "Wind Direction: 359°",
          "Rain Rate: 1.5 mm/h"}},
        {"any non-zero record-present byte",
         [](MetRecord& m) { m.present = 0xFF; },
         {"Sample Date / Time: 29.02.2004 / 12:34:56",
          "Rain Flag: 0",
          "Pressure: 1013.3 hPa",
          "Env. Temp.: 288.15 K",
          "Rel. Humid.: 46%",
          "Wind Speed: 12.5 km/h",
          "Wind Direction: 270°",
          "Rain Rate: 1.5 mm/h"}},
        {"humidity below one half",
         [](MetRecord& m) {
             // Count 3 drops wind and rain, and humidity 0.4 rounds down to 0%.
             m.rainFlag = 1;
             m.humidity = 0.4f;
             m.valueCount = 3;
         },
         {"Sample Date / Time: 29.02.2004 / 12:34:56",
          "Rain Flag: 1",
          "Pressure: 1013.3 hPa",
          "Env. Temp.: 288.15 K",
          "Rel. Humid.: 0%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each edit starts from a record with all six values counted.
        MetRecord m = met(6);
        c.edit(m);
        EXPECT_EQ(decode(met_reply(m)).lines, with_header("Surface Sensor Data", 34, c.body));
    }
}

// Written out by hand so the offsets do not rest on the fixture builder.
TEST(SurfaceSensorReply, RainRateAtOffset35) {
    ByteWriter w;
    // Code, length 34, present, sample time, rain flag and count 6 take 1 + 4 + 1 + 4 + 1 + 4 = 15
    // bytes; five floats bring this to 35, where the rain rate starts. The sample time 31449600 is
    // 364 days of 86400 seconds.
    w.u8(SEND_MET_DATA).i32(34).u8(1).i32(31449600).i8(0).i32(6);
    w.f32(990.0f).f32(273.15f).f32(45.6f).f32(3.0f).f32(90.0f);
    ASSERT_EQ(w.size(), 35u);
    w.f32(12.3f);
    ASSERT_EQ(w.size(), 39u);
    EXPECT_EQ(decode(w.bytes).lines,
              with_header("Surface Sensor Data",
                          34,
                          {"Sample Date / Time: 31.12.2001 / 00:00:00",
                           "Rain Flag: 0",
                           "Pressure: 990.0 hPa",
                           "Env. Temp.: 273.15 K",
                           "Rel. Humid.: 46%",
                           "Wind Speed: 3.0 km/h",
                           "Wind Direction: 90°",
                           "Rain Rate: 12.3 mm/h"}));

    // The unset fields must default to present 1, rain flag 0, count 6 and humidity 45.6 for the
    // builder's bytes to match.
    MetRecord m;
    m.totalLength = 34;
    m.sampleTime = 31449600;
    m.pressure = 990.0f;
    m.temperature = 273.15f;
    m.windSpeed = 3.0f;
    m.windDirection = 90.0f;
    m.rainRate = 12.3f;
    EXPECT_EQ(hex(met_reply(m)), hex(w.bytes));
}

}  // namespace
}  // namespace rdc::test
