// Request side: frames from arbitrary field texts, password codes and
// address texts from arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/protocol/commands.h"
#include "core/protocol/password.h"
#include "core/exchange/request.h"
#include "core/net/address.h"
#include "core/base/cp1252.h"

namespace {

// Splits the input at 0xFF bytes into texts.
std::vector<std::string> pieces(const uint8_t* data, size_t size) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF)
            out.emplace_back();
        else
            out.back() += char(data[i]);
    }
    while (out.size() < 8) out.emplace_back();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t code = uint8_t(rdc::kCommands[data[0] % 15].code);
    const int32_t capacity = 10 + data[1] % 64;  // room for the longest fixed frame
    const auto p = pieces(data + 2, size - 2);
    rdc::RequestFields f;
    f.mdfPath = p[0];
    f.retrievalFile = p[1];
    f.elevation = p[2];
    f.azimuth = p[3];
    f.waitUntilFinished = data[1] & 1;
    f.irCoupling = data[1] & 2;
    f.cal1P = data[1] & 4;
    f.cal2P = data[1] & 8;
    f.calSKD = data[1] & 16;
    std::vector<uint8_t> buf(size_t(capacity) + 1, 0xA5);
    uint8_t flag = 0;
    const int32_t n = rdc::Build_Request_Frame(code, rdc::Calc_Password_Code(p[4]), f, buf.data(), capacity, &flag);
    if (n < 5 || n > capacity || buf[size_t(capacity)] != 0xA5 || buf[0] != code) std::abort();
    // A text field's length agrees with its bytes when the frame holds it whole.
    if ((code == rdc::DS_START_MEAS || code == rdc::DS_SEL_RET) && n >= 9) {
        const uint32_t len = buf[5] | (buf[6] << 8) | (buf[7] << 16) | (uint32_t(buf[8]) << 24);
        if (int64_t(len) + 9 != n || buf[size_t(n - 1)] != 0) std::abort();
    }
    // One Windows-1252 byte per character, valid UTF-8 or not.
    const std::string bytes = rdc::utf8_to_cp1252(p[5]);
    if (bytes.size() > p[5].size()) std::abort();
    const uint32_t ip = rdc::String_To_IP(p[6]);
    if (rdc::String_To_IP(rdc::IP_To_String(ip)) != ip) std::abort();
    (void)rdc::server_ip_from_octets(p[0], p[1], p[2], p[3]);
    (void)rdc::server_port_from_text(p[7]);
    return 0;
}
