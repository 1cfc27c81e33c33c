#pragma once
// Commands whose connection failed, waiting for the repeat timer. The worker
// adds a command when its connect fails and drops it when a later exchange
// of the same command gets through; the GUI thread takes them all when the
// timer fires. Each failed command is repeated once, whatever else the
// operator sends meanwhile.
#include <cstdint>
#include <mutex>
#include <vector>

namespace rdc {

class RepeatList {
public:
    void add(uint8_t code);
    void drop(uint8_t code);
    // The codes in the order they failed; the list is empty afterwards.
    std::vector<uint8_t> take();

private:
    std::mutex m_;
    std::vector<uint8_t> codes_;
};

}  // namespace rdc
