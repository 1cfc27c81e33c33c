#pragma once
// A small, deterministic model of the sky above the instrument: surface
// weather, water vapour, cloud and boundary layer vary smoothly with the time
// of day and from hour to hour; brightness temperatures, infrared
// temperatures and profiles follow from them. Plausible rather than exact:
// values stay within what a real ground-based radiometer reports.
#include <cstdint>
#include <vector>

namespace rdc::sim {

struct Atmosphere {
    double tSurf = 288.15;      // surface air temperature, K
    double pSurf = 1013.25;     // surface pressure, hPa
    double rhSurf = 60.0;       // surface relative humidity, %
    double iwv = 15.0;          // integrated water vapour, kg/m^2
    double lwp = 0.0;           // liquid water path, g/m^2
    double cbh = 1500.0;        // cloud base height, m
    double cloudThick = 300.0;  // cloud thickness, m
    double blh = 800.0;         // boundary layer height, m; negative when stable
    double windSpeed = 10.0;    // km/h
    double windDir = 240.0;     // degrees
    double rainRate = 0.0;      // mm/h
    bool rain = false;
};

// The same seed and time always give the same sky.
Atmosphere atmosphere_at(uint64_t seed, int32_t sampleTime);

// Uniform in [-1, 1], fixed for (seed, stream, k).
double hash_unit(uint64_t seed, uint64_t stream, int64_t k);

// Zenith opacity, nepers.
double opacity(double fGHz, const Atmosphere& a);
// Brightness temperature seen at an elevation (degrees), K.
double brightness_temperature(double fGHz, double elevationDeg, const Atmosphere& a);
// Infrared sky temperature of channel 0 or 1, degrees Celsius.
double infrared_temperature(int channel, double elevationDeg, const Atmosphere& a);

double temperature_at(double altitudeM, const Atmosphere& a);   // K
double abs_humidity_at(double altitudeM, const Atmosphere& a);  // g/m^3
double rel_humidity_at(double altitudeM, const Atmosphere& a);  // %
double liquid_water_at(double altitudeM, const Atmosphere& a);  // g/m^3

// Channel sets: K band water vapour channels, V band oxygen channels, and
// the altitudes of the retrieved profiles (metres above the instrument).
const std::vector<double>& k_band_ghz();
const std::vector<double>& v_band_ghz();
std::vector<double> all_channels_ghz();
const std::vector<double>& profile_altitudes_m();

}  // namespace rdc::sim
