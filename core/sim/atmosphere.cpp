#include "core/sim/atmosphere.h"

#include <algorithm>
#include <cmath>

namespace rdc::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCosmic = 2.73;

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Smooth noise in [-1, 1] over time t (s) with features about `period` long.
double smooth(uint64_t seed, uint64_t stream, double t, double period) {
    const double x = t / period;
    const double k = std::floor(x);
    const double f = x - k;
    const double w = (1.0 - std::cos(f * kPi)) / 2.0;
    const double a = hash_unit(seed, stream, int64_t(k));
    const double b = hash_unit(seed, stream, int64_t(k) + 1);
    return a + (b - a) * w;
}

double airmass(double elevationDeg) {
    // Below about 3 degrees the plane-parallel air mass explodes; the beam
    // then sees the ground-level air anyway.
    const double s = std::fabs(std::sin(elevationDeg * kPi / 180.0));
    return 1.0 / std::max(s, std::sin(3.0 * kPi / 180.0));
}

}  // namespace

double hash_unit(uint64_t seed, uint64_t stream, int64_t k) {
    const uint64_t h = mix(mix(seed ^ mix(stream)) ^ uint64_t(k));
    return double(h >> 11) / double(1ull << 52) - 1.0;
}

Atmosphere atmosphere_at(uint64_t seed, int32_t sampleTime) {
    const double t = sampleTime;
    const double hour = std::fmod(std::fmod(t, 86400.0) + 86400.0, 86400.0) / 3600.0;
    const double daily = std::sin(2.0 * kPi * (hour - 8.0) / 24.0);  // peaks at 14 h
    // Coldest around 20 January, warmest in July.
    const double dayOfYear = std::fmod(t / 86400.0, 365.25);
    const double season = -std::cos(2.0 * kPi * (dayOfYear - 20.0) / 365.25);
    Atmosphere a;
    a.tSurf =
        283.15 + 8.0 * season + 7.0 * daily + 3.0 * smooth(seed, 1, t, 6 * 3600.0) + 0.1 * smooth(seed, 2, t, 60.0);
    a.pSurf = 1013.0 + 8.0 * smooth(seed, 3, t, 2 * 86400.0) + 0.05 * hash_unit(seed, 4, sampleTime);
    a.iwv = std::max(2.0, 14.0 + 5.0 * season + 5.0 * smooth(seed, 5, t, 8 * 3600.0) + 0.2 * smooth(seed, 6, t, 120.0));
    const double cloudiness = smooth(seed, 7, t, 2400.0);
    a.lwp = cloudiness > 0.2 ? (cloudiness - 0.2) * 400.0 : 0.0;
    a.rain = a.lwp > 250.0;
    a.rainRate = a.rain ? (a.lwp - 250.0) / 20.0 : 0.0;
    a.cbh = 1200.0 + 600.0 * smooth(seed, 8, t, 3 * 3600.0);
    a.cloudThick = 300.0 + 2.0 * a.lwp;
    // Convective and deep by day, a shallow stable layer (negative) by night.
    if (hour >= 8.0 && hour < 19.0)
        a.blh = 400.0 + 1400.0 * std::sin(kPi * (hour - 8.0) / 11.0) + 50.0 * smooth(seed, 10, t, 900.0);
    else
        a.blh = -(250.0 + 100.0 * smooth(seed, 11, t, 1800.0));
    a.windSpeed = std::max(0.0, 12.0 + 8.0 * smooth(seed, 12, t, 3600.0) + 2.0 * smooth(seed, 13, t, 30.0));
    a.windDir = std::fmod(240.0 + 60.0 * smooth(seed, 14, t, 4 * 3600.0) + 360.0, 360.0);
    // The surface sensor agrees with the lowest level of the profile.
    a.rhSurf = rel_humidity_at(0.0, a);
    return a;
}

double opacity(double f, const Atmosphere& a) {
    // Oxygen: a dry continuum plus the wing of the 60 GHz complex.
    const double oxygen = (0.012 * (f / 22.0) * (f / 22.0) + std::exp(-27.75 + 0.537 * f)) * a.pSurf / 1013.25;
    // Water vapour: the 22.235 GHz line on a continuum.
    const double dv = (f - 22.235) / 3.0;
    const double vapour = a.iwv * (0.0040 / (1.0 + dv * dv) + 0.0012 * (f / 30.0) * (f / 30.0));
    const double liquid = a.lwp / 1000.0 * 0.6 * std::pow(f / 30.0, 1.95);
    return oxygen + vapour + liquid;
}

double brightness_temperature(double f, double elevationDeg, const Atmosphere& a) {
    const double tau = opacity(f, a) * airmass(elevationDeg);
    // Opaque channels see the air next to the instrument; transparent ones
    // the colder water vapour layer aloft.
    const double tMean = a.tSurf - 1.0 - 14.0 * std::exp(-tau / 1.5);
    const double e = std::exp(-tau);
    return tMean * (1.0 - e) + kCosmic * e;
}

double infrared_temperature(int channel, double elevationDeg, const Atmosphere& a) {
    const double clear = a.tSurf - 273.15 - 60.0 + 0.8 * a.iwv + (channel == 1 ? 1.5 : 0.0) +
                         std::min(20.0, 5.0 * (airmass(elevationDeg) - 1.0));
    const double cloud = temperature_at(a.cbh, a) - 273.15;
    const double emissivity = 1.0 - std::exp(-a.lwp / 20.0);
    return emissivity * cloud + (1.0 - emissivity) * clear;
}

double temperature_at(double z, const Atmosphere& a) {
    double t = a.tSurf - 6.5 * std::min(z, 11000.0) / 1000.0;
    if (a.blh < 0.0) {
        // Night-time inversion: the ground-level air is colder than above it.
        const double depth = -a.blh;
        t += 3.0 * std::min(z, depth) / depth - 3.0;
    }
    return t;
}

double abs_humidity_at(double z, const Atmosphere& a) {
    constexpr double scaleHeight = 2000.0;
    const double rho0 = a.iwv * 1000.0 / scaleHeight;
    return rho0 * std::exp(-z / scaleHeight);
}

double rel_humidity_at(double z, const Atmosphere& a) {
    if (liquid_water_at(z, a) > 0.0) return 100.0;
    const double t = temperature_at(z, a);
    const double e = abs_humidity_at(z, a) / 1000.0 * 461.5 * t;             // Pa
    const double es = 611.2 * std::exp(17.62 * (t - 273.15) / (t - 30.03));  // Pa
    return std::clamp(100.0 * e / es, 1.0, 100.0);
}

double liquid_water_at(double z, const Atmosphere& a) {
    if (a.lwp <= 0.0 || z < a.cbh || z > a.cbh + a.cloudThick) return 0.0;
    return a.lwp / a.cloudThick;
}

const std::vector<double>& k_band_ghz() {
    static const std::vector<double> v{22.24, 23.04, 23.84, 25.44, 26.24, 27.84, 31.40};
    return v;
}
const std::vector<double>& v_band_ghz() {
    static const std::vector<double> v{51.26, 52.28, 53.86, 54.94, 56.66, 57.30, 58.00};
    return v;
}
std::vector<double> all_channels_ghz() {
    std::vector<double> v = k_band_ghz();
    v.insert(v.end(), v_band_ghz().begin(), v_band_ghz().end());
    return v;
}
const std::vector<double>& profile_altitudes_m() {
    static const std::vector<double> v{0,    10,   30,   50,   75,   100,  125,  150,  200,  250,  325,  400,  475,
                                       550,  625,  700,  800,  900,  1000, 1150, 1300, 1450, 1600, 1800, 2000, 2200,
                                       2500, 2800, 3100, 3500, 3900, 4400, 5000, 5600, 6200, 7000, 8000, 9000, 10000};
    return v;
}

}  // namespace rdc::sim
