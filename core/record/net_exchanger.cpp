#include "core/record/net_exchanger.h"

namespace rdc::rec {

namespace {

class QuietHost : public ExchangeHost {
public:
    QuietHost(int32_t passwordCode, std::vector<uint8_t>& reply) : passwordCode_(passwordCode), reply_(reply) {}
    int32_t build_request(uint8_t code, uint8_t* buf, int32_t capacity) override {
        uint8_t irr = 0;
        // Control commands, when listed, go with the main window's defaults.
        return Build_Request_Frame(code, passwordCode_, RequestFields{}, buf, capacity, &irr);
    }
    bool dispatch(uint8_t, const uint8_t* data, int32_t count) override {
        reply_.assign(data, data + count);
        return true;
    }

private:
    int32_t passwordCode_;
    std::vector<uint8_t>& reply_;
};

}  // namespace

NetExchanger::NetExchanger(const Endpoints& ends, const Timeouts& timeouts, int32_t passwordCode,
                           const plat::Canceller& cancel)
    : ends_(ends),
      timeouts_(timeouts),
      passwordCode_(passwordCode),
      cancel_(cancel),
      send_(new uint8_t[kBufferSize]()),
      receive_(new uint8_t[kBufferSize]()) {}

ExchangeReport NetExchanger::exchange(uint8_t code) {
    ExchangeReport report;
    QuietHost host(passwordCode_, report.reply);
    const ExchangeBuffers bufs{send_.get(), receive_.get(), kBufferSize};
    const ExchangeResult r = run_exchange(code, ends_, timeouts_, bufs, host, cancel_);
    report.outcome = r.outcome;
    report.error = r.error;
    // A stop mid-reply: the bytes so far are kept as any incomplete reply.
    if (r.outcome == ExchangeOutcome::Closing && r.received > 0)
        report.reply.assign(receive_.get(), receive_.get() + r.received);
    return report;
}

}  // namespace rdc::rec
