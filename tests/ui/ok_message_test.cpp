// The OK message dialog: splitting of the message, sizing and placing of the
// window and its controls, and the reuse of the one instance.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "ui/ok_message.h"

using namespace rdc;

namespace {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform warns about every window feature it lacks.
void QuietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    if (msg.startsWith(QLatin1String("This plugin does not support"))) return;
    if (previousHandler)
        previousHandler(type, context, msg);
    else
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

class QtApp : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "std_okmessage_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        previousHandler = qInstallMessageHandler(QuietPlatform);
    }
    void TearDown() override { delete app_; }

private:
    QApplication* app_ = nullptr;
};
const auto* const qtApp = testing::AddGlobalTestEnvironment(new QtApp);

// Width a self-sizing label takes for `text` in the dialog's font.
int TextWidth(const TOKMess& dlg, const QString& text) {
    return QFontMetrics(dlg.font()).size(Qt::TextSingleLine, text).width();
}

// Shows the main window with its client area at `clientRect`.
void PlaceMain(QWidget& main, const QRect& clientRect) {
    main.setGeometry(clientRect);
    main.show();
}

}  // namespace

// ---- Splitting ------------------------------------------------------------

TEST(SplitOKMessage, WellFormedAndMalformed) {
    struct Case {
        const char* message;
        bool ok;
        const char *first, *second, *title;
    };
    const Case cases[] = {
        {"Command does not exist!| |Failed", true, "Command does not exist!", " ", "Failed"},
        {"User password is not correct!| |Failed", true, "User password is not correct!", " ", "Failed"},
        {"a|b|c", true, "a", "b", "c"},
        // Further separators belong to the title.
        {"one|two|three|four", true, "one", "two", "three|four"},
        {"a|b||", true, "a", "b", "|"},
        {"a|b| ", true, "a", "b", " "},
        {"", false, "", "", ""},
        {"|", false, "", "", ""},
        {"||", false, "", "", ""},
        {"|||", false, "", "", ""},
        {"abc", false, "", "", ""},
        {"a|b", false, "", "", ""},  // single separator: no title
        {"a|", false, "", "", ""},
        {"a||c", false, "", "", ""},  // empty second line
        {"|b|c", false, "", "", ""},  // empty first line
        {"a|b|", false, "", "", ""},  // empty title
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto parts = Split_OK_Message(QString::fromUtf8(c.message));
        ASSERT_EQ(parts.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(parts->first, QString::fromUtf8(c.first));
        EXPECT_EQ(parts->second, QString::fromUtf8(c.second));
        EXPECT_EQ(parts->title, QString::fromUtf8(c.title));
    }
}

TEST(SplitOKMessage, KeepsCharactersOutsideLatin1) {
    const auto parts = Split_OK_Message(QStringLiteral(u"Température 25 °C|Δ 3 €|État"));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, QStringLiteral(u"Température 25 °C"));
    EXPECT_EQ(parts->second, QStringLiteral(u"Δ 3 €"));
    EXPECT_EQ(parts->title, QStringLiteral(u"État"));
}

// ---- Arithmetic -------------------------------------------------------------

TEST(OKMessArithmetic, LeftsHalveTowardZero) {
    struct Case {
        int w1, w2;
        OKMessLayout want;
    };
    const Case cases[] = {
        {142, 4, {158, 8, 77, 59}},   // first line sets W
        {40, 101, {117, 38, 8, 38}},  // second line sets W; odd difference
        {60, 60, {76, 8, 8, 18}},
        {40, 40, {56, 8, 8, 8}},
        {39, 10, {55, 8, 22, 8}},  // -1/2 is 0, not -1
        {7, 4, {23, 8, 9, -8}},    // -33/2 is -16
        {0, 0, {16, 8, 8, -12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w1 << "/" << c.w2);
        const OKMessLayout got = Layout_OK_Message(c.w1, c.w2);
        EXPECT_EQ(got.clientWidth, c.want.clientWidth);
        EXPECT_EQ(got.label1Left, c.want.label1Left);
        EXPECT_EQ(got.label2Left, c.want.label2Left);
        EXPECT_EQ(got.buttonLeft, c.want.buttonLeft);
    }
}

TEST(OKMessArithmetic, CentreHalvesTowardZero) {
    struct Case {
        QRect over;
        QSize outer;
        QPoint want;
    };
    const Case cases[] = {
        {QRect(100, 50, 600, 400), QSize(162, 86), QPoint(319, 207)},
        {QRect(0, 0, 601, 401), QSize(100, 100), QPoint(250, 150)},
        // Dialog larger than the main window: negative offsets, -101/2 is -50.
        {QRect(10, 20, 100, 50), QSize(201, 151), QPoint(-40, -30)},
        // Main window partly off screen.
        {QRect(-500, -300, 600, 400), QSize(100, 80), QPoint(-250, -140)},
        {QRect(3000, 2000, 800, 600), QSize(200, 100), QPoint(3300, 2250)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.over.x() << "," << c.over.y());
        EXPECT_EQ(Centre_Over(c.over, c.outer), c.want);
    }
}

// ---- The window -------------------------------------------------------------

TEST(OKMessDialog, DesignTimeWindow) {
    TOKMess dlg;
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.windowTitle(), "OKMess");
    EXPECT_EQ(dlg.Label1->text(), "Label1");
    EXPECT_EQ(dlg.Label2->text(), "Label2");
    EXPECT_EQ(dlg.Label1->pos(), QPoint(8, 8));
    EXPECT_EQ(dlg.Label2->pos(), QPoint(8, 27));
    EXPECT_EQ(dlg.Button1->text(), "&OK");
    EXPECT_EQ(dlg.Button1->geometry(), QRect(201, 56, 40, 19));
    EXPECT_EQ(dlg.size(), QSize(442, 82));
    EXPECT_EQ(dlg.font().family(), "Tahoma");
    EXPECT_EQ(dlg.font().pointSize(), 8);
    EXPECT_EQ(dlg.Label1->font(), dlg.font());
    EXPECT_EQ(dlg.Button1->font(), dlg.font());
}

TEST(OKMessDialog, StaysOnTopWithoutTitleBarButtons) {
    QWidget main;
    PlaceMain(main, QRect(100, 100, 600, 400));
    TOKMess dlg(&main);
    dlg.ShowOKMess("a|b|c");
    const Qt::WindowFlags flags = dlg.windowFlags();
    EXPECT_TRUE(dlg.isWindow());
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    // Without the customise hint the platform adds its default buttons.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dlg.isModal());
    EXPECT_TRUE(QApplication::modalWindow() == nullptr);
}

TEST(OKMessDialog, SizesAndPlacesControls) {
    struct Case {
        const char* name;
        QString first, second;
    };
    const Case cases[] = {
        {"refusal", "Command does not exist!", " "},
        {"second wider", "Failed", "The second line is the wider of the two lines"},
        {"below button width", "ab", "c"},
        {"single blanks", " ", " "},
        {"markup shown as text", "<b>bold</b> &amp;", "x"},
    };
    QWidget main;
    PlaceMain(main, QRect(100, 100, 900, 500));
    TOKMess dlg(&main);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg.ShowOKMess(c.first + "|" + c.second + "|Title");
        ASSERT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.Label1->text(), c.first);
        EXPECT_EQ(dlg.Label2->text(), c.second);
        EXPECT_EQ(dlg.windowTitle(), "Title");

        const int w1 = TextWidth(dlg, c.first), w2 = TextWidth(dlg, c.second);
        const int w = std::max(w1, w2);
        EXPECT_EQ(dlg.Label1->width(), w1);
        EXPECT_EQ(dlg.Label2->width(), w2);
        EXPECT_EQ(dlg.size(), QSize(w + 16, 82));
        EXPECT_EQ(dlg.minimumSize(), dlg.size());
        EXPECT_EQ(dlg.maximumSize(), dlg.size());

        EXPECT_EQ(dlg.Label1->pos(), QPoint((w - w1) / 2 + 8, 8));
        EXPECT_EQ(dlg.Label2->pos(), QPoint((w - w2) / 2 + 8, 27));
        EXPECT_EQ(dlg.Button1->geometry(), QRect((w - 40) / 2 + 8, 56, 40, 19));
        if (w < 40) {
            EXPECT_LT(dlg.Button1->x(), 8);
        }
    }
}

TEST(OKMessDialog, VeryShortLinesPushTheButtonPastTheLeftEdge) {
    TOKMess dlg;
    dlg.ShowOKMess(" | |x");
    const int w = TextWidth(dlg, " ");
    ASSERT_LT(w, 24);  // a blank is far narrower than the button
    EXPECT_LT(dlg.Button1->x(), 0);
    EXPECT_EQ(dlg.Button1->x(), (w - 40) / 2 + 8);
    EXPECT_EQ(dlg.Button1->width(), 40);
}

TEST(OKMessDialog, CentresOverTheMainWindowWhereverItStands) {
    const QRect places[] = {
        QRect(100, 100, 600, 400),
        QRect(37, 11, 301, 203),      // odd sizes
        QRect(-400, -250, 600, 400),  // partly off the top-left of the screen
        QRect(5000, 3000, 640, 480),  // off screen altogether
        QRect(200, 200, 60, 40),      // smaller than the dialog
    };
    QWidget main;
    TOKMess dlg(&main);
    for (const QRect& place : places) {
        SCOPED_TRACE(testing::Message() << place.x() << "," << place.y());
        PlaceMain(main, place);
        dlg.ShowOKMess("Command does not exist!| |Failed");
        const QRect over = main.frameGeometry();
        const QRect outer = dlg.frameGeometry();
        EXPECT_EQ(outer.topLeft(),
                  QPoint(over.left() + (over.width() - outer.width()) / 2,
                         over.top() + (over.height() - outer.height()) / 2));
    }
}

TEST(OKMessDialog, CentresOnTheScreenWithoutAMainWindow) {
    TOKMess dlg;
    dlg.ShowOKMess("a|b|c");
    ASSERT_NE(dlg.screen(), nullptr);
    EXPECT_EQ(dlg.frameGeometry().topLeft(),
              Centre_Over(dlg.screen()->availableGeometry(), dlg.frameGeometry().size()));
}

TEST(OKMessDialog, MalformedMessageKeepsTextsAndSizeButIsShownCentred) {
    QWidget main;
    PlaceMain(main, QRect(100, 100, 600, 400));
    TOKMess dlg(&main);

    // Before any well-formed message the design-time texts and size stay.
    dlg.ShowOKMess("no separator");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Label1->text(), "Label1");
    EXPECT_EQ(dlg.windowTitle(), "OKMess");
    EXPECT_EQ(dlg.size(), QSize(442, 82));

    dlg.ShowOKMess("First line|Second|Kept");
    const QSize size = dlg.size();
    dlg.Button1->click();

    const QString malformed[] = {"", "a||c", "|b|c", "a|b|", "a|b"};
    for (const QString& message : malformed) {
        SCOPED_TRACE(message.toStdString());
        PlaceMain(main, QRect(-200 + message.size() * 100, 300, 500, 300));
        dlg.ShowOKMess(message);
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.Label1->text(), "First line");
        EXPECT_EQ(dlg.Label2->text(), "Second");
        EXPECT_EQ(dlg.windowTitle(), "Kept");
        EXPECT_EQ(dlg.size(), size);
        EXPECT_EQ(dlg.frameGeometry().topLeft(), Centre_Over(main.frameGeometry(), dlg.frameGeometry().size()));
    }
}

TEST(OKMessDialog, NewMessageReplacesAVisibleOne) {
    QWidget main;
    PlaceMain(main, QRect(100, 100, 600, 400));
    TOKMess dlg(&main);
    dlg.ShowOKMess("A rather long first line for the dialog| |First");
    const int wideWidth = dlg.width();
    dlg.ShowOKMess("Short| |Second");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Label1->text(), "Short");
    EXPECT_EQ(dlg.windowTitle(), "Second");
    EXPECT_LT(dlg.width(), wideWidth);
    EXPECT_EQ(dlg.width(), TextWidth(dlg, "Short") + 16);
    EXPECT_EQ(dlg.frameGeometry().topLeft(), Centre_Over(main.frameGeometry(), dlg.frameGeometry().size()));
}

TEST(OKMessDialog, OKHidesAndTheInstanceIsReused) {
    TOKMess dlg;
    QPointer<TOKMess> alive(&dlg);
    dlg.ShowOKMess("User password is not correct!| |Failed");
    ASSERT_TRUE(dlg.isVisible());
    dlg.Button1->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(alive);

    dlg.ShowOKMess("Command does not exist!| |Failed");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.Label1->text(), "Command does not exist!");

    // Closing from elsewhere (the main window before a repeat) also only hides.
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(alive);
}

TEST(OKMessDialog, ReturnOnTheFocusedButtonCloses) {
    TOKMess dlg;
    dlg.ShowOKMess("a|b|c");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.Button1->setFocus();
    QTest::keyClick(dlg.Button1, Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(OKMessDialog, TellsScreenReadersTitleAndLines) {
    TOKMess dlg;
    dlg.ShowOKMess("Host not available|for communication|No IP");
    EXPECT_EQ(dlg.accessibleName(), "No IP");
    EXPECT_EQ(dlg.accessibleDescription(), "Host not available\nfor communication");
    // A blank line says nothing.
    dlg.ShowOKMess("Command does not exist!| |Failed");
    EXPECT_EQ(dlg.accessibleName(), "Failed");
    EXPECT_EQ(dlg.accessibleDescription(), "Command does not exist!");
}
