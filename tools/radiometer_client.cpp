// Program entry: the main window, the received-data window and the message
// dialog, in that order, then the message loop.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstring>
#include <exception>

#include "ui/main_window.h"
#include "platform/file.h"
#include "ui/ok_message.h"
#include "ui/received_data_window.h"

namespace {

// --user-folder, which the Start-menu entry of the Windows installer passes:
// work in the user's own folder (made if missing), so LOG\ and saved files
// land there and not beside the program. A shortcut of an installation for
// every user cannot name that folder itself.
void enter_user_folder(int argc, char** argv) {
    bool wanted = false;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], "--user-folder") == 0;
    const std::string local = wanted ? rdc::plat::local_app_data_directory() : std::string();
    if (local.empty()) return;
    const std::string dir = local + "Radiometer Data Client";
    rdc::plat::make_directory(dir);
    QDir::setCurrent(QString::fromStdString(dir));
}

} // namespace

int main(int argc, char** argv) {
    enter_user_folder(argc, argv);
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
