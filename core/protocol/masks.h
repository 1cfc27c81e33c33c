#pragma once
// Bits of the masks and flag bytes in the data replies: which blocks or
// groups a reply carries, and what a status record's flags say. The server
// sets them, the decoders test them.
#include <cstdint>

namespace rdc {

// Level 1 reply: one byte, the blocks that follow in this order.
enum Lev1Block : uint8_t {
    kLev1Brt = 0x01,  // brightness temperatures
    kLev1Spc = 0x02,  // spectrum
    kLev1Blb = 0x04,  // boundary layer scan
    kLev1Irt = 0x08,  // infrared
};

// Level 2 reply: two bytes, the blocks that follow in this order.
enum Lev2Block : uint16_t {
    kLev2Lwp = 0x0001,  // liquid water path
    kLev2Iwv = 0x0002,  // integrated water vapour
    kLev2Cbh = 0x0004,  // cloud base height
    kLev2Blh = 0x0008,  // boundary layer height
    kLev2Tpb = 0x0010,  // boundary layer temperature profile
    kLev2Tpc = 0x0020,  // temperature profile
    kLev2Hpc = 0x0040,  // absolute humidity profile
    kLev2Rhp = 0x0080,  // relative humidity profile
    kLev2Lpr = 0x0100,  // liquid water profile
    kLev2Atn = 0x0200,  // attenuation
    kLev2Ats = 0x0400,  // attenuation spectrum
    kLev2Hov = 0x0800,  // azimuth scan
    kLev2M2d = 0x1000,  // two-dimensional scan
    kLev2Trk = 0x2000,  // satellite tracking
};

// Products along a Level 2 scan (HOV, M2D): one byte.
enum ScanProduct : uint8_t {
    kScanIwv = 0x01,
    kScanLwp = 0x02,
    kScanIrt = 0x04,
};

// Housekeeping reply: one byte, the groups that follow in this order.
enum HkdGroup : uint8_t {
    kHkdGps = 0x01,
    kHkdTemperatures = 0x02,
    kHkdStabilities = 0x04,
    kHkdFreeDisk = 0x08,
    kHkdQualityFlags = 0x10,
    kHkdDigitalFlags = 0x20,
};

// Status record: the instrument's state.
enum RadStatus : uint8_t {
    kStatusStandby = 0,
    kStatusMeasuring = 1,
    kStatusCalibrating = 2,
    kStatusHalted = 3,
    kStatusAbsoluteCal = 4,
    kStatusAstroTracking = 14,
    kStatusWaitForTrigger = 15,
    kStatusBreak = 100,
};

// Status record: mode flags.
enum ModeFlag : uint8_t {
    kModeBLScan = 0x01,
    kMode1PCal = 0x02,
    kMode2PCal = 0x04,
    kModeSkyTip = 0x08,
};

// Status record: axes moving.
enum AxisFlag : uint8_t {
    kAxisIntEl = 0x01,
    kAxisIRREl = 0x02,
    kAxisLocalAz = 0x04,
    kAxisHostAz = 0x08,
    kAxisExtEl = 0x10,
};

}  // namespace rdc
