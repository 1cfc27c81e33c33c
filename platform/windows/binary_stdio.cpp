// Linked into the command-line tools on Windows: standard input and output
// carry bytes unchanged, as on Linux. In the C runtime's default text mode a
// reply piped in would end at its first 0x1A byte and lose the CR of every
// CR LF, and every LF written would gain a CR.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace {

const bool kBinaryStdio = [] {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    return true;
}();

}  // namespace
