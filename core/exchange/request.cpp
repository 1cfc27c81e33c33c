#include "core/exchange/request.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/protocol/commands.h"
#include "core/base/cp1252.h"

namespace rdc {

namespace {

locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

class FrameWriter {
public:
    FrameWriter(uint8_t* buf, int32_t capacity) : buf_(buf), cap_(capacity) {}
    void u8(uint8_t v) {
        if (len_ < cap_) buf_[len_] = v;
        ++len_;
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(uint8_t(v >> (8 * i)));
    }
    void f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        u32(u);
    }
    void text(const std::string& utf8) {
        std::string bytes = utf8_to_cp1252(utf8);
        const int64_t room = int64_t(cap_) - len_ - 4 - 1;
        if (room < 0)
            bytes.clear();
        else if (int64_t(bytes.size()) > room)
            bytes.resize(size_t(room));
        u32(uint32_t(bytes.size() + 1));
        for (char c : bytes) u8(uint8_t(c));
        u8(0);
    }
    int32_t length() const { return len_ < cap_ ? len_ : cap_; }

private:
    uint8_t* buf_;
    int32_t cap_;
    int32_t len_ = 0;
};

}  // namespace

float text_to_f32(const std::string& text) { return float(strtod_l(text.c_str(), nullptr, c_locale())); }

int32_t Build_Request_Frame(uint8_t code, int32_t passwordCode, const RequestFields& f, uint8_t* buf, int32_t capacity,
                            uint8_t* irrFlag) {
    FrameWriter w(buf, capacity);
    w.u8(code);
    w.u32(uint32_t(passwordCode));
    switch (code) {
    case DS_START_MEAS: w.text(f.mdfPath); break;
    case DS_SEL_RET: w.text(f.retrievalFile); break;
    case DS_MOV_EL_AZ:
        w.f32(text_to_f32(f.elevation));
        w.f32(text_to_f32(f.azimuth));
        w.u8(f.waitUntilFinished ? 1 : 0);
        break;
    case DS_SET_FLAGS: {
        const uint8_t flags = f.irCoupling ? 1 : 0;
        if (irrFlag) *irrFlag = flags;
        w.u8(flags);
        break;
    }
    case DS_RUN_CAL: {
        uint8_t kind = kCalNone;
        if (f.cal1P) kind = kCal1P;
        if (f.cal2P) kind = kCal2P;
        if (f.calSKD) kind = kCalSkyTip;
        w.u8(kind);
        if (kind == kCal1P || kind == kCal2P) w.u32(10);
        if (kind == kCal2P) w.u8(1);
        if (kind == kCalSkyTip) {
            for (float v : {0.1f, 0.1f, 0.9995f, 0.9995f, 0.0f}) w.f32(v);
        }
        break;
    }
    default: break;
    }
    return w.length();
}

}  // namespace rdc
