#pragma once
// Where decoded reply text goes: the received-data window, a terminal, a test.
#include <string>
#include <vector>

namespace rdc {

class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void clear() = 0;
    // One line, UTF-8, never containing a line break.
    virtual void add_line(const std::string& utf8) = 0;
    virtual void show() = 0;
};

// Collects lines; used by tools and tests.
class VectorSink : public LineSink {
public:
    std::vector<std::string> lines;
    int shows = 0;
    int clears = 0;
    void clear() override {
        lines.clear();
        ++clears;
    }
    void add_line(const std::string& s) override { lines.push_back(s); }
    void show() override { ++shows; }
};

}  // namespace rdc
