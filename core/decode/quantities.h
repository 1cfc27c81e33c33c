#pragma once
// The quantities the replies carry, named once for every decoder and view.
#include "core/decode/fields.h"

namespace rdc::q {

// Shared by many blocks.
inline constexpr Quantity kRainFlag{"rain_flag", "Rain flag", ""};
inline constexpr Quantity kElevation{"elevation", "Elevation", "degree"};
inline constexpr Quantity kAzimuth{"azimuth", "Azimuth", "degree"};
inline constexpr Quantity kFrequency{"frequency", "Frequency", "GHz"};

// Level 1.
inline constexpr Quantity kBrightnessTemperature{"brightness_temperature", "Brightness temperature", "K"};
inline constexpr Quantity kScanAngle{"elevation_angle", "Elevation angle", "degree"};
inline constexpr Quantity kInfraredTemperature{"infrared_temperature", "Infrared brightness temperature", "degC"};

// Level 2.
inline constexpr Quantity kLwp{"lwp", "Liquid water path", "g m-2"};
inline constexpr Quantity kIwv{"iwv", "Integrated water vapour", "kg m-2"};
inline constexpr Quantity kCloudBase{"cloud_base_height", "Cloud base height", "m"};
inline constexpr Quantity kBoundaryLayer{"boundary_layer_height", "Boundary layer height", "m"};
inline constexpr Quantity kAltitude{"altitude", "Altitude", "m"};
inline constexpr Quantity kTemperature{"temperature", "Temperature", "K"};
inline constexpr Quantity kAbsoluteHumidity{"absolute_humidity", "Absolute humidity", "g m-3"};
inline constexpr Quantity kRelativeHumidity{"relative_humidity", "Relative humidity", "%"};
inline constexpr Quantity kLiquidWater{"liquid_water_content", "Liquid water content", "g m-3"};
inline constexpr Quantity kAttenuation{"attenuation", "Attenuation", "dB"};
inline constexpr Quantity kScanIwv{"iwv", "Integrated water vapour", "kg m-2"};
inline constexpr Quantity kScanLwp{"lwp", "Liquid water path", "g m-2"};
inline constexpr Quantity kScanIrt{"infrared_temperature", "Infrared brightness temperature", "degC"};
inline constexpr Quantity kStartElevation{"start_elevation", "Start elevation", "degree"};
inline constexpr Quantity kStopElevation{"stop_elevation", "Stop elevation", "degree"};
inline constexpr Quantity kElevationIncrement{"elevation_increment", "Elevation increment", "degree"};
inline constexpr Quantity kStartAzimuth{"start_azimuth", "Start azimuth", "degree"};
inline constexpr Quantity kStopAzimuth{"stop_azimuth", "Stop azimuth", "degree"};
inline constexpr Quantity kAzimuthIncrement{"azimuth_increment", "Azimuth increment", "degree"};
inline constexpr Quantity kSatelliteType{"satellite_type", "Satellite type", ""};
inline constexpr Quantity kSatelliteNumber{"satellite_number", "Satellite number", ""};
inline constexpr Quantity kWetDelay{"wet_delay", "Wet delay", "mm"};

// Housekeeping.
inline constexpr Quantity kAlarmFlag{"alarm_flag", "Alarm flag", ""};
inline constexpr Quantity kGpsLongitude{"gps_longitude", "GPS longitude", "degree_east"};
inline constexpr Quantity kGpsLatitude{"gps_latitude", "GPS latitude", "degree_north"};
inline constexpr Quantity kAmbient1{"ambient_1_temperature", "Ambient 1 temperature", "K"};
inline constexpr Quantity kAmbient2{"ambient_2_temperature", "Ambient 2 temperature", "K"};
inline constexpr Quantity kReceiver1{"receiver_1_temperature", "Receiver 1 temperature", "K"};
inline constexpr Quantity kReceiver2{"receiver_2_temperature", "Receiver 2 temperature", "K"};
inline constexpr Quantity kStability1{"receiver_1_stability", "Receiver 1 stability", "K"};
inline constexpr Quantity kStability2{"receiver_2_stability", "Receiver 2 stability", "K"};
inline constexpr Quantity kFreeDisk{"free_disk_space", "Free disk space", "MB"};
inline constexpr Quantity kQualityFlags{"quality_flags", "Quality flags", ""};
inline constexpr Quantity kDigitalFlags{"digital_flags", "Digital flags", ""};

// Surface sensors.
inline constexpr Quantity kPressure{"air_pressure", "Air pressure", "hPa"};
inline constexpr Quantity kAirTemperature{"air_temperature", "Air temperature", "K"};
inline constexpr Quantity kSurfaceHumidity{"relative_humidity", "Relative humidity", "%"};
inline constexpr Quantity kWindSpeed{"wind_speed", "Wind speed", "km h-1"};
inline constexpr Quantity kWindDirection{"wind_direction", "Wind direction", "degree"};
inline constexpr Quantity kRainRate{"rain_rate", "Rain rate", "mm h-1"};

// Status.
inline constexpr Quantity kStatus{"status", "Status", ""};
inline constexpr Quantity kStatusCode{"status_code", "Status code", ""};
inline constexpr Quantity kModeFlags{"mode_flags", "Mode flags", ""};
inline constexpr Quantity kAxisFlags{"axis_flags", "Axis flags", ""};
inline constexpr Quantity kIntElevation{"internal_elevation", "Internal elevation", "degree"};
inline constexpr Quantity kExtElevation{"external_elevation", "External elevation", "degree"};
inline constexpr Quantity kIrrElevation{"irr_elevation", "IRR elevation", "degree"};
inline constexpr Quantity kBatchFile{"batch_filename", "Batch filename", ""};
inline constexpr Quantity kMdf{"current_mdf", "Current MDF", ""};
inline constexpr Quantity kMeasurementFile{"measurement_filename", "Measurement filename", ""};
inline constexpr Quantity kBatchRepetition{"batch_repetition", "Batch repetition", ""};
inline constexpr Quantity kCurrentRepetition{"current_repetition", "Current repetition", ""};
inline constexpr Quantity kFileBackup{"file_backup", "File backup", ""};
inline constexpr Quantity kMeasurementStart{"measurement_start_time", "Measurement start time", ""};
inline constexpr Quantity kMeasurementStop{"measurement_stop_time", "Measurement stop time", ""};

// Control replies.
inline constexpr Quantity kResultCode{"result_code", "Result code", ""};
inline constexpr Quantity kResult{"result", "Result", ""};

}  // namespace rdc::q
