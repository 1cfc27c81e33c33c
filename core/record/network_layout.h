#pragma once
// The layout the European radiometer networks take: one file per UTC day
// and product, MWR_<product>_<station>_<letter><YYYYMMDD>.nc, products
// 1C01 (brightness temperatures with housekeeping and surface sensors),
// 2I01 (LWP), 2I02 (IWV), 2P01..2P04 (temperature from the zenith and the
// boundary-layer profile, absolute and relative humidity). Their table,
// unit conversions, quality bits, global attributes and the options that
// give the station's metadata; the writer walks the table.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/decode/model.h"
#include "core/record/cf_writer.h"
#include "core/record/layout_table.h"

namespace rdc::rec::network {

// Units of the decoders into those of the network files.
namespace units {
extern const layout::Conversion kGramToKilogramPerSquareMetre;       // g m-2 -> kg m-2
extern const layout::Conversion kGramToKilogramPerCubicMetre;        // g m-3 -> kg m-3
extern const layout::Conversion kPercentToOne;                       // % -> 1
extern const layout::Conversion kHectopascalToPascal;                // hPa -> Pa
extern const layout::Conversion kKilometrePerHourToMetrePerSecond;   // km h-1 -> m s-1
extern const layout::Conversion kMillimetrePerHourToMetrePerSecond;  // mm h-1 -> m s-1
extern const layout::Conversion kCelsiusToKelvin;                    // degC -> K
}  // namespace units

// The quality bits and the receivers, as the table's derived values use them.
using layout::kChecksNotRun;
using layout::kMissingTb;
using layout::kRainDetected;
using layout::kTbAboveThreshold;
using layout::kTbBelowThreshold;
using layout::kTbHighest;
using layout::kTbLowest;
using layout::receiver_of;
using layout::tb_quality;

// The table of every network product.
const layout::Table& table();

// The products, in file-name form.
const std::vector<std::string>& product_ids();

enum class Layout { Native, Network, Both };

struct Station {
    std::string wigosId;  // 0-20000-0-06610
    std::string instrumentLetter = "A";
    std::string site;  // site_location
    std::string pi;    // principal_investigator
    std::string license;
    std::string references;
    std::optional<double> latitude, longitude, altitude;  // degree_north, degree_east, m above mean sea level
    std::vector<double> irWavelengths;                    // m, one per infrared channel; empty: irt is not written
};

struct Options {
    Layout layout = Layout::Native;
    Station station;
};

// Whether FLAG (as "--wigos-id") is one of the network layout's options.
bool is_option(const std::string& flag);
// Takes FLAG's VALUE into `o`; the usage error when the value is bad, else empty.
std::string set_option(const std::string& flag, const std::string& value, Options& o);
// With --layout network or both: the usage error naming every option that
// is missing; empty when nothing is (and always with the native layout).
std::string missing_options(const Options& o, const CfAttributes& common);
// The lines of --help for these options.
extern const char* const kHelp;

// "MWR_1C01_0-20000-0-06610_A20261213.nc": day as YYYYMMDD.
std::string file_name(const std::string& product, const Station& s, const std::string& day);

// A new random (version 4) UUID, as 8-4-4-4-12 lower-case hex digits.
std::string new_uuid();

// The global attributes of a new file of that product and day (YYYYMMDD):
// none is empty.
std::vector<std::pair<std::string, std::string>> global_attributes(const std::string& product, const Station& s,
                                                                   const CfAttributes& common, const std::string& day,
                                                                   const std::string& uuid,
                                                                   const std::string& createdUtc);

// The station's position for a row: the options where given, else the
// housekeeping GPS fields when they are valid (finite, in range, not 0/0);
// NaN where neither has it.
struct Position {
    double latitude, longitude, altitude;
};
Position station_position(const Station& s, const DecodedBlock* housekeeping);

}  // namespace rdc::rec::network
