#include "ui/headless_qt.h"

#include <QString>
#include <clocale>

#include "platform/file.h"

namespace rdc {

std::unique_ptr<QApplication> start_headless_qt(const char* program) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QPA_FONTDIR")) {
        const std::string fonts = plat::system_font_directory();
        // Read back through the ANSI code page on Windows.
        if (!fonts.empty()) qputenv("QT_QPA_FONTDIR", QString::fromStdString(fonts).toLocal8Bit());
    }
    // QApplication keeps a reference to argc for its life.
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(program), nullptr};
    auto app = std::make_unique<QApplication>(argc, argv);
    // QApplication takes the system's locale; numbers read and written by
    // the C library (configuration, NetCDF) stay in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    return app;
}

}  // namespace rdc
