// GoogleTest entry for widget tests: one QApplication for the whole run.
#include <QApplication>
#include <gtest/gtest.h>

#include "support/netns_guard.h"

int main(int argc, char** argv) {
#ifdef RDC_NEEDS_NETNS
    rdc::test::require_private_network_namespace();
#endif
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
