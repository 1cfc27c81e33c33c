#include "core/exchange/repeat.h"

#include <algorithm>
#include <utility>

namespace rdc {

void RepeatList::add(uint8_t code) {
    std::lock_guard<std::mutex> lock(m_);
    if (std::find(codes_.begin(), codes_.end(), code) == codes_.end()) codes_.push_back(code);
}

void RepeatList::drop(uint8_t code) {
    std::lock_guard<std::mutex> lock(m_);
    codes_.erase(std::remove(codes_.begin(), codes_.end(), code), codes_.end());
}

std::vector<uint8_t> RepeatList::take() {
    std::lock_guard<std::mutex> lock(m_);
    return std::exchange(codes_, {});
}

}  // namespace rdc
