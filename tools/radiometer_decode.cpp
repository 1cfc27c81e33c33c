// radiometer-decode: prints the text the "Received Server Data" window would
// show for one captured reply (byte 0 the reply code), one line per line, or
// its values as CSV tables or JSON records for scripts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/commands.h"
#include "decode/decoders.h"
#include "decode/export.h"
#include "decode/model.h"

namespace {

const char* const kUsage =
    "usage: radiometer-decode [--csv | --json] [--wait] [--irr FLAGS] FILE|-\n"
    "  FILE     one raw reply as received, byte 0 the reply code ('-': standard input)\n"
    "  --csv    the values as CSV, one table per block (the README names the columns)\n"
    "  --json   the values as JSON, one object per line and block\n"
    "  --wait   decode as with \"Wait until finished\" checked\n"
    "  --irr    flags byte of the last DS_SET_FLAGS request (0-255, default 0)\n";

// Writes lines as they come; the decoders' clear and show have no meaning on
// a terminal (every decoder clears before its first line).
class StdoutSink : public rdc::LineSink {
public:
    void clear() override {}
    void add_line(const std::string& s) override {
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fputc('\n', stdout);
    }
    void show() override {}
};

bool read_all(std::FILE* f, std::vector<uint8_t>& out) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    return !std::ferror(f);
}

} // namespace

int main(int argc, char** argv) {
    rdc::DecodeContext ctx;
    const char* path = nullptr;
    enum class Output { Text, Csv, Json } output = Output::Text;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--csv" || a == "--json") {
            output = a == "--csv" ? Output::Csv : Output::Json;
        } else if (a == "--wait") {
            ctx.waitUntilFinished = true;
        } else if (a == "--irr") {
            char* end = nullptr;
            const long v = i + 1 < argc ? std::strtol(argv[i + 1], &end, 0) : -1;
            if (i + 1 >= argc || *end != '\0' || v < 0 || v > 255) {
                std::fprintf(stderr, "radiometer-decode: --irr needs a value from 0 to 255\n%s", kUsage);
                return 1;
            }
            ctx.irrCouplingFlag = uint8_t(v);
            ++i;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!path && (a == "-" || a.empty() || a[0] != '-')) {
            path = argv[i];
        } else {
            std::fprintf(stderr, "radiometer-decode: unexpected argument '%s'\n%s", argv[i], kUsage);
            return 1;
        }
    }
    if (!path) {
        std::fputs(kUsage, stderr);
        return 1;
    }

    std::vector<uint8_t> reply;
    const bool fromStdin = std::strcmp(path, "-") == 0;
    std::FILE* f = fromStdin ? stdin : std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "radiometer-decode: cannot open '%s': %s\n", path, std::strerror(errno));
        return 1;
    }
    const bool ok = read_all(f, reply);
    const int err = errno;
    if (!fromStdin) std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "radiometer-decode: cannot read '%s': %s\n", path, std::strerror(err));
        return 1;
    }
    if (reply.empty()) {
        std::fprintf(stderr, "radiometer-decode: '%s' is empty; a reply has at least its reply code\n", path);
        return 1;
    }
    // The client receives at most one buffer; what lies beyond never reaches a decoder.
    if (reply.size() > size_t(rdc::kBufferSize)) {
        std::fprintf(stderr, "radiometer-decode: %zu bytes; decoding the first %d, as the client would receive them\n",
                     reply.size(), int(rdc::kBufferSize));
        reply.resize(size_t(rdc::kBufferSize));
    }

    const uint8_t code = reply[0];
    if (!rdc::decoder_for(code)) {
        if (code == 255)
            std::fprintf(stderr, "radiometer-decode: reply code 255: the server refused the user password\n");
        else
            std::fprintf(stderr, "radiometer-decode: byte 0 is %u (0x%02X), which is no command code (170-184)\n",
                         unsigned(code), unsigned(code));
        return 2;
    }
    if (output == Output::Text) {
        StdoutSink out;
        rdc::decode_reply(code, reply.data(), int32_t(reply.size()), ctx, out);
    } else {
        const rdc::DecodedReply model = rdc::decode_model(code, reply.data(), int32_t(reply.size()), ctx);
        const std::string text = output == Output::Csv ? rdc::to_csv(model) : rdc::to_json_lines(model);
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (!model.whole)
            std::fprintf(stderr, "radiometer-decode: reply incomplete: %d bytes received\n", model.received);
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "radiometer-decode: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
