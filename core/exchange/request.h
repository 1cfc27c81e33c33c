#pragma once
// Request frames: the command code, the password code and the command's
// fields, little-endian, built from the window's field values at sending time.
#include <cstdint>
#include <string>

namespace rdc {

// Field values as the operator left them (texts UTF-8, as typed).
struct RequestFields {
    std::string mdfPath = "Ravud_Home_V87.MDF";
    std::string retrievalFile;
    std::string elevation = "90.0";
    std::string azimuth = "320.0";
    bool waitUntilFinished = false;
    bool irCoupling = false;
    bool cal1P = true;
    bool cal2P = false;
    bool calSKD = false;
};

// Leading number of a text as the C library's atof reads it ("." decimal
// point whatever the locale; 0 without a leading number), rounded to float.
float text_to_f32(const std::string& text);

// Writes the frame of `code` into buf (capacity bytes) and returns its
// length. A text field that would not fit is cut so that the frame fits.
// *irrFlag receives the flags byte of a DS_SET_FLAGS frame.
int32_t Build_Request_Frame(uint8_t code, int32_t passwordCode, const RequestFields& fields, uint8_t* buf,
                            int32_t capacity, uint8_t* irrFlag);

}  // namespace rdc
