// Soak run: thousands of commands from random button presses against
// simulators with every fault mode, in the real windows (offscreen). Reports
// progress, descriptors and memory; fails on a stuck queue or on growth.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/protocol/commands.h"
#include "ui/main_window.h"
#include "core/net/address.h"
#include "ui/ok_message.h"
#include "support/proc_stats.h"
#include "support/process.h"
#include "ui/received_data_window.h"

using rdc::test::open_descriptors;
using rdc::test::resident_kb;

int main(int argc, char** argv) {
    int total = 10000;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--commands") total = std::atoi(argv[i + 1]);
        if (a == "--seed") seed = unsigned(std::atoi(argv[i + 1]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    const char* faults[] = {
        "", "close", "bad-password", "unknown", "split", "truncate", "slow=100", "silent", "oversize", "refuse"};
    std::vector<std::unique_ptr<rdc::test::Server>> sims;
    std::vector<int> ports;
    for (size_t i = 0; i < std::size(faults); ++i) {
        const int port = 7301 + int(i);
        std::vector<std::string> args = {RDC_SIM_PATH, "--listen", "127.0.0.1:" + std::to_string(port)};
        if (*faults[i]) args.insert(args.end(), {"--fault", faults[i]});
        sims.push_back(std::make_unique<rdc::test::Server>(args));
        ports.push_back(port);
    }

    rdc::Timeouts t;
    t.connectMs = 300;
    t.ioMs = 1000;
    t.preSendMs = 5;
    t.repeatMs = 200;
    t.rediscoveryPauseMs = 50;
    rdc::TVaskel w(t);
    rdc::TMatrixFile matrix;
    rdc::TOKMess ok(&w);
    rdc::WindowServices s;
    s.replyView = &matrix.sink();
    s.showOkMessage = [&ok](const QString& m) { ok.ShowOKMess(m); };
    s.closeOkMessage = [&ok] { ok.close(); };
    w.set_services(s);
    w.show();
    w.findChild<QLineEdit*>("ServIP1")->setText("127");
    w.findChild<QLineEdit*>("ServIP2")->setText("0");
    w.findChild<QLineEdit*>("ServIP3")->setText("0");
    w.findChild<QLineEdit*>("ServIP4")->setText("1");
    w.Update_Server_IP();

    std::mt19937 rng(seed);
    int fdsWarm = -1;
    long rssWarm = 0;
    int32_t lastRead = 0;
    qint64 lastProgress = 0;
    QElapsedTimer since;
    since.start();
    int status = 0;
    int presses = 0;

    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const int32_t done = w.shared.queue.read_index();
        if (done != lastRead) {
            lastRead = done;
            lastProgress = since.elapsed();
        }
        if (fdsWarm < 0 && done >= 200) {
            fdsWarm = open_descriptors();
            rssWarm = resident_kb();
        }
        if (done % 1000 == 0 && done > 0 && done == lastRead && since.elapsed() == lastProgress) {
            std::printf("%d commands, %lld s, fds %d, rss %ld kB\n",
                        done,
                        since.elapsed() / 1000,
                        open_descriptors(),
                        resident_kb());
            std::fflush(stdout);
        }
        if (done >= total) {
            tick.stop();
            app.quit();
            return;
        }
        if (since.elapsed() - lastProgress > 15000 && !w.shared.queue.empty()) {
            std::printf("STUCK: queue %d..%d, no progress for 15 s\n",
                        w.shared.queue.read_index(),
                        w.shared.queue.write_index());
            status = 1;
            tick.stop();
            app.quit();
            return;
        }
        if (since.elapsed() > 3600 * 1000) {
            std::printf("time limit reached after %d commands\n", done);
            status = 1;
            tick.stop();
            app.quit();
            return;
        }
        // Mostly presses; now and then another server (fault) or field.
        const int r = int(rng() % 100);
        if (r < 30) {
            w.findChild<QPushButton*>(QString("Button%1").arg(rng() % 15 + 1))->click();
            ++presses;
        } else if (r < 32) {
            w.findChild<QLineEdit*>("ServerPortNo")->setText(QString::number(ports[rng() % ports.size()]));
            w.Update_Server_Port();
        } else if (r < 33) {
            w.findChild<QCheckBox*>("cbWait")->setChecked(rng() % 2);
            w.findChild<QCheckBox*>("cbIRRCoup")->setChecked(rng() % 2);
            w.findChild<QLineEdit*>("edElev")->setText(QString::number(int(rng() % 100)));
        }
    });
    tick.start();
    app.exec();

    const int fdsEnd = open_descriptors();
    const long rssEnd = resident_kb();
    std::printf("commands carried out: %d (presses %d) in %.1f s\n",
                w.shared.queue.read_index(),
                presses,
                double(since.elapsed()) / 1000.0);
    std::printf("descriptors after warm-up %d, at the end %d\n", fdsWarm, fdsEnd);
    std::printf("resident memory after warm-up %ld kB, at the end %ld kB\n", rssWarm, rssEnd);
    if (fdsEnd > fdsWarm + 2) {
        std::printf("FAIL: descriptors grew\n");
        status = 1;
    }
    if (rssEnd > rssWarm + 20 * 1024) {
        std::printf("FAIL: memory grew by more than 20 MB\n");
        status = 1;
    }
    w.close();
    return status;
}
