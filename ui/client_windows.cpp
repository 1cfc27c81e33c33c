#include "ui/client_windows.h"

#include <QApplication>

namespace rdc {

ClientWindows::ClientWindows() {
    WindowServices services;
    services.replyView = &matrix.sink();
    services.replyDecoded = [this](const DecodedReply& reply, const std::vector<uint8_t>& raw) {
        matrix.show_decoded(reply, raw);
    };
    services.showOkMessage = [this](const QString& m) { okMess.ShowOKMess(m); };
    services.closeOkMessage = [this] { okMess.close(); };
    vaskel.set_services(services);
    // The received-data window may still be open: closing the main window
    // ends the program all the same.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&vaskel, &TVaskel::closed, qApp, &QApplication::quit);
}

}  // namespace rdc
