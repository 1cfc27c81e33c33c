#include "core/protocol/password.h"

#include "core/base/cp1252.h"

namespace rdc {

int32_t Calc_Password_Code(const std::string& utf8Password) {
    std::string text = utf8_to_cp1252(utf8Password);
    if (text.size() > kPasswordMaxChars) text.resize(kPasswordMaxChars);
    for (char& c : text) c = char(cp1252_upper(uint8_t(c)));
    if (text == kMasterPhrase) return kMasterCode;
    uint32_t sum = 0;
    for (uint32_t i = 1; i <= text.size(); ++i) sum += i * i * uint8_t(text[i - 1]);
    return int32_t(sum);
}

}  // namespace rdc
