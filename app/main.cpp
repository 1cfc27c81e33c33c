// Program entry: the main window, the received-data window and the message
// dialog, in that order, then the message loop.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "client/vaskel.h"
#include "std/std_okmessage.h"
#include "view/matrixload.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setOrganizationName("Radiometer Data Client");
    app.setApplicationName("Radiometer Data Client");
    // The received-data window may still be open: closing the main window
    // ends the program all the same.
    app.setQuitOnLastWindowClosed(false);

    rdc::TVaskel vaskel;
    rdc::TMatrixFile matrix;
    rdc::TOKMess okMess(&vaskel);

    rdc::WindowServices services;
    services.replyView = &matrix.sink();
    services.replyDecoded = [&matrix](const rdc::DecodedReply& reply, const std::vector<uint8_t>& raw) {
        matrix.show_decoded(reply, raw);
    };
    services.showOkMessage = [&okMess](const QString& m) { okMess.ShowOKMess(m); };
    services.closeOkMessage = [&okMess] { okMess.close(); };
    vaskel.set_services(services);
    QObject::connect(&vaskel, &rdc::TVaskel::closed, &app, &QApplication::quit);

    vaskel.show();
    try {
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Radiometer Data Client", QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, "Radiometer Data Client", QString());
    }
    return 0;
}
