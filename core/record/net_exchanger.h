#pragma once
// The recorder's exchanges over TCP: run_exchange with a host that shows
// nothing and keeps the reply bytes.
#include <memory>

#include "core/exchange/request.h"
#include "core/record/recorder.h"

namespace rdc::rec {

class NetExchanger : public Exchanger {
public:
    NetExchanger(const Endpoints& ends, const Timeouts& timeouts, int32_t passwordCode, const plat::Canceller& cancel);
    ExchangeReport exchange(uint8_t code) override;

private:
    Endpoints ends_;
    Timeouts timeouts_;
    int32_t passwordCode_;
    const plat::Canceller& cancel_;
    std::unique_ptr<uint8_t[]> send_, receive_;
};

}  // namespace rdc::rec
