// The title bar's close at every step of the procedures that write the meter, under their busy boxes
// and under the message and input boxes that ask the user, on good air and with the air lost just
// after the close. One rule: where nothing is half done the window closes at once; where a procedure
// has changed the meter, or a write of it may still land, the close waits for its end, the box that
// stands says so, and what is left half done is said in one box before the window goes. Where the
// display is X11 the close goes through the display as the window manager sends it, at the window's
// pace; elsewhere straight to the filter, as fast as the machine goes.
#include "app/Settings.h"
#include "app/Slope.h"
#include "app/TitleBarClose.h"

#include "RealPace.h"
#include "RingChoiceBench.h"
#include "Screenshot.h"
#include "TitleBarPress.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

using apptest::MeterBench;
using apptest::RingChoiceBench;
using support::Bytes;

using Bench = apptest::RealPace<MeterBench>;

bool onX11()
{
    return QGuiApplication::platformName() == "xcb";
}

// The window's filter of the title bar's close where the display is not X11 (the window makes its own
// on X11), in the atoms the press below sends.
std::unique_ptr<TitleBarClose> titleBarFilter(QWidget* window)
{
    return onX11() ? nullptr : std::make_unique<TitleBarClose>(window, apptest::kProtocols, apptest::kDeleteWindow);
}

// The modal boxes standing over the window (busy boxes and boxes that ask), by their titles or texts.
QStringList boxesStanding()
{
    QStringList up;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* busy = qobject_cast<QProgressDialog*>(widget);
        if ((busy != nullptr || qobject_cast<QMessageBox*>(widget) != nullptr) && widget->isVisible() &&
            widget->isModal()) {
            up << (busy != nullptr ? busy->labelText() : widget->windowTitle());
        }
    }
    return up;
}

// Notes the first moment more than one box stood.
void lookForTwoBoxes(QStringList& seen)
{
    const QStringList up = boxesStanding();
    if (seen.isEmpty() && up.size() > 1) {
        seen = up;
    }
}

// The button of the busy box that stands.
QString busyButton()
{
    auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    auto* button = box != nullptr ? box->findChild<QPushButton*>() : nullptr;
    return button != nullptr ? button->text() : QString();
}

// A meter of hardware 44 (both directions, power balance, PowerControl), its cadence direction
// reversed and SRM PowerControl on; its slope 12.50. A procedure brings its busy box up.
struct Road
{
    const char* name;
    std::function<void(Bench&)> start;
    // The air is lost just after the close: every message to the meter fails until the end.
    bool airLost;
    // The line the busy box says under its text while the close waits; none: closes at once.
    const char* held;
    // The title of the window's box at the end of a procedure the meter did not finish; none: the
    // window closes without a word. Its buttons, and a line its text ends with.
    const char* saidTitle;
    QStringList saidButtons;
    const char* saidEnd;
    // What the meter holds once the window has closed (with the air healed and "Try Again" pressed
    // where it is offered): its settings and mode, and its slope. A write cut by the air may have
    // landed or not: `either` takes the value before it as well.
    Bytes settings, mode;
    float slope;
    bool either = false;
};

void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.name;
}

const Bytes kStarted{0x09};

// Opens such a meter, and pushes the page the user came from.
void openMeter44(Bench& b)
{
    b.meter.product.hardwareRevision = 44;
    b.meter.product.softwareRevision = 30;
    b.meter.product.model = 2;
    b.firmware.setRegisters(0x39, kStarted);
    b.firmware.setRegisters(0x1E, {0x00});
    b.firmware.setRegisters(0x3E, {48});
    b.openMeter();
    b.push(new QWidget);
}

Settings* showSettings(Bench& b)
{
    auto* page = b.push(new Settings(b.device.get(), b.window.get()));
    EXPECT_TRUE(b.runUntil([&] { return b.logged("Settings::modeReceived mode:48") == 1 && !MeterBench::busy(); },
                           60000));
    return page;
}

// Reset All, run until the meter has taken its cadence direction (its first write): the reset has
// changed the meter, and its PowerControl is still on.
void resetAllPastItsFirstWrite(Bench& b)
{
    auto* page = showSettings(b);
    MeterBench::button(page, "resetButton")->click();
    ASSERT_TRUE(b.runUntil([&] { return b.logged("Settings::cadenceDirectionChanged") == 1; }));
    ASSERT_EQ(b.firmware.registers(0x39, 1), Bytes{0x89});
    ASSERT_EQ(b.firmware.registers(0x3E, 1), Bytes{48});
}

// Reset All, a tenth of a second into its first write.
void resetAllIntoItsFirstWrite(Bench& b)
{
    auto* page = showSettings(b);
    MeterBench::button(page, "resetButton")->click();
    ASSERT_TRUE(b.runUntil([&] {
        return MeterBench::busyTexts() == QStringList{"Resetting all settings\nSetting Cadence Direction to Forward..."};
    }));
    b.run(100);
}

// Enter Slope 13.0, OK: a tenth of a second into "Setting Slope...".
void slopeWrite(Bench& b)
{
    auto* page = b.push(new Slope(b.device.get(), b.window.get()));
    ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }));
    page->setSlope(13.0f, false);
    ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Setting Slope..."});
    b.run(100);
}

// Toggle SRM PowerControl (on to off): a tenth of a second into its write.
void powerControlToggle(Bench& b)
{
    auto* page = showSettings(b);
    MeterBench::button(page, "gamButton")->click();
    ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Toggling SRM PowerControl..."});
    b.run(100);
}

const QStringList kAsks{"Close", "Keep Window Open", "Try Again"};
const QStringList kTells{"Close", "Keep Window Open"};
const Bytes kReset{0x89};

class WindowCloseTest : public ::testing::TestWithParam<Road>
{
};

TEST_P(WindowCloseTest, TheCloseWaitsForAProcedureThatChangedTheMeterAndSaysWhatItLeft)
{
    const Road& c = GetParam();
    Bench b;
    b.unpaced();
    b.shotPrefix = std::string("window-close-") + c.name;
    b.answerer.press("No Answer", "OK");
    openMeter44(b);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto filter = titleBarFilter(b.window.get());
    c.start(b);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(MeterBench::busyTexts().size(), 1);
    const QString busy = MeterBench::busyTexts().front();

    if (onX11()) {
        b.paceFromNow();
    }
    apptest::closeAsTheUser(b.window.get());
    if (c.airLost) {
        b.startOutage();
    }
    if (c.held == nullptr) {
        EXPECT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }, 3000)) << "nothing half done: closes at once";
        return;
    }
    ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts().size() == 1 && MeterBench::busyTexts().front().endsWith(QString("\n\n") + c.held); }, 3000))
        << "the busy box does not say that the close waits: " << MeterBench::busyTexts().join(", ").toStdString() << b.logTail(30);
    EXPECT_TRUE(b.window->isVisible());
    EXPECT_EQ(busyButton(), "Keep Window Open");
    apptest::Screenshot::screen(b.window.get(), QString("window-close-%1-held").arg(c.name));
    // Pressed again, it changes nothing.
    apptest::closeAsTheUser(b.window.get());
    b.run(200);
    EXPECT_TRUE(b.window->isVisible());

    QStringList twoBoxes;
    QMessageBox* said = nullptr;
    ASSERT_TRUE(b.runUntil(
        [&] {
            lookForTwoBoxes(twoBoxes);
            said = b.closeNotPutBackBox();
            return said != nullptr || !b.window->isVisible();
        },
        60000))
        << b.logTail(30);
    EXPECT_TRUE(twoBoxes.isEmpty()) << "two boxes stood at once: " << twoBoxes.join(" | ").toStdString();
    if (c.saidTitle == nullptr) {
        EXPECT_EQ(said, nullptr) << said->text().toStdString();
        EXPECT_FALSE(b.window->isVisible());
    } else {
        ASSERT_NE(said, nullptr) << "closed without saying what was left";
        apptest::Screenshot::screen(b.window.get(), QString("window-close-%1-said").arg(c.name));
        EXPECT_EQ(said->windowTitle(), c.saidTitle);
        EXPECT_TRUE(said->text().endsWith(c.saidEnd)) << said->text().toStdString();
        EXPECT_EQ(MeterBench::buttonTexts(said), c.saidButtons);
        EXPECT_FALSE(MeterBench::busy());
        EXPECT_EQ(boxesStanding().join(" | "), QString(c.saidTitle)) << "the page said it too";
        b.healAir();
        ASSERT_TRUE(support::clickButton(said, c.saidButtons.contains("Try Again") ? "Try Again" : "Close"));
        ASSERT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }, 60000)) << b.logTail(30);
    }
    const Bytes mode = b.firmware.registers(0x3E, 1);
    const float slope = apptest::slopeOf(b.firmware.registers(0x09, 3));
    EXPECT_EQ(b.firmware.registers(0x39, 1), c.settings);
    EXPECT_TRUE(mode == c.mode || (c.either && mode == Bytes{48})) << static_cast<int>(mode[0]);
    EXPECT_TRUE(slope == c.slope || (c.either && slope == 12.5f)) << slope << " after " << busy.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Roads, WindowCloseTest,
    ::testing::Values(
        Road{"reset-all-past-its-first-write", resetAllPastItsFirstWrite, false,
             "Pelotune closes once Reset All has ended.", nullptr, {}, nullptr, kReset, {0}, 12.5f},
        Road{"reset-all-past-its-first-write-air-lost", resetAllPastItsFirstWrite, true,
             "Pelotune closes once Reset All has ended.", "Reset All Stopped", kAsks,
             "then press Try Again to finish Reset All.", kReset, {0}, 12.5f},
        Road{"reset-all-into-its-first-write", resetAllIntoItsFirstWrite, false,
             "Pelotune closes once Reset All has ended.", nullptr, {}, nullptr, kReset, {0}, 12.5f},
        Road{"slope-write", slopeWrite, false, "Pelotune closes once the slope has been written.", nullptr, {},
             nullptr, kStarted, {48}, 13.0f},
        Road{"slope-write-air-lost", slopeWrite, true, "Pelotune closes once the slope has been written.",
             "Not Confirmed", kTells, "", kStarted, {48}, 13.0f, true},
        Road{"toggle", powerControlToggle, false, "Pelotune closes once the change of SRM PowerControl Mode has ended.",
             nullptr, {}, nullptr, kStarted, {0}, 12.5f},
        Road{"toggle-air-lost", powerControlToggle, true,
             "Pelotune closes once the change of SRM PowerControl Mode has ended.", "Not Confirmed", kTells, "",
             kStarted, {0}, 12.5f, true}),
    [](const ::testing::TestParamInfo<Road>& info) { return apptest::closeCaseName(info.param.name); });

// Presses the title bar's close once the box `boxUp` looks for stands, from inside its own event loop
// where it blocks. A box still up ten seconds after the press was left by the close: it is rejected
// then, so that the test ends, and `dropped` says so.
void closeUnder(QWidget* window, const std::function<bool()>& boxUp, std::shared_ptr<bool> pressed,
                std::shared_ptr<bool> dropped)
{
    auto* watch = new QTimer(window);
    auto since = std::make_shared<QElapsedTimer>();
    QObject::connect(watch, &QTimer::timeout, window, [window, boxUp, pressed, dropped, watch, since] {
        if (!*pressed && boxUp()) {
            *pressed = true;
            since->start();
            apptest::closeAsTheUser(window);
        } else if (*pressed && (!boxUp() || since->elapsed() > 10000)) {
            watch->deleteLater();
            if (boxUp()) {
                *dropped = true;
                qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject();
            }
        }
    });
    watch->start(5);
}

// A close pressed while a box asks the user is taken: the box is answered as its cautious button (the
// question's Cancel, the input box's Cancel, the one OK of a box that tells), then the close goes by
// the rule. Nothing of what the box asked is done.
TEST(WindowCloseUnderABoxTest, TheBoxIsAnsweredCautiouslyAndTheWindowCloses)
{
    struct Case
    {
        const char* what;
        const char* title;
        // Brings the box up; the close is pressed while it stands.
        std::function<void(RingChoiceBench&, const std::shared_ptr<bool>&, const std::shared_ptr<bool>&)> open;
    };
    const Case cases[] = {
        {"the ring change's question", "Notice",
         [](RingChoiceBench& b, const std::shared_ptr<bool>&, const std::shared_ptr<bool>&) {
             b.choose("Z-Mesh 53T");
         }},
        {"Enter Slope's input box", "Enter Slope",
         [](RingChoiceBench& b, const std::shared_ptr<bool>& pressed, const std::shared_ptr<bool>& dropped) {
             b.press("slopeButton");
             ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }));
             auto* page = qobject_cast<Slope*>(b.currentPage());
             closeUnder(
                 b.window.get(),
                 [] {
                     auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
                     return box != nullptr && box->windowTitle() == "Enter Slope";
                 },
                 pressed, dropped);
             page->enterSlope();
         }},
        {"Reset Slope's question", "Reset Slope",
         [](RingChoiceBench& b, const std::shared_ptr<bool>& pressed, const std::shared_ptr<bool>& dropped) {
             b.press("slopeButton");
             ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }));
             auto* page = qobject_cast<Slope*>(b.currentPage());
             closeUnder(
                 b.window.get(), [] { return RingChoiceBench::openBox("Reset Slope") != nullptr; }, pressed,
                 dropped);
             page->resetSlope();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RingChoiceBench b;
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const auto filter = titleBarFilter(b.window.get());
        auto pressed = std::make_shared<bool>(false);
        auto dropped = std::make_shared<bool>(false);
        c.open(b, pressed, dropped);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (!*pressed) {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            ASSERT_EQ(box->windowTitle(), c.title);
            apptest::Screenshot::screen(b.window.get(), QString("window-close-under-%1").arg(c.title).replace(' ', '-'));
            apptest::closeAsTheUser(b.window.get());
        }
        EXPECT_FALSE(*dropped) << "the box was left up";
        EXPECT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }, 3000)) << "the close was dropped";
        // Nothing of what the box asked was done.
        EXPECT_EQ(b.meterRing(), (Bytes{'A', 3, 38}));
        EXPECT_FLOAT_EQ(b.meterSlope(), 12.5f);
        for (const std::string& line : b.log.listener.texts()) {
            EXPECT_NE(line.rfind("Slope::setSlope", 0), 0u) << line;
            EXPECT_NE(line.rfind("Sensor::velcoriaChainringChange", 0), 0u) << line;
        }
    }
}

// The "Not Confirmed" of a toggle the air cut once its write had gone out: the close pressed under it
// answers it and closes; the toggle has ended, nothing is left to wait for.
TEST(WindowCloseUnderABoxTest, UnderAToggleNotConfirmedTheWindowCloses)
{
    Bench b;
    b.unpaced();
    openMeter44(b);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto filter = titleBarFilter(b.window.get());
    auto* page = showSettings(b);
    MeterBench::button(page, "gamButton")->click();
    b.run(100);
    b.startOutage();
    ASSERT_TRUE(b.runUntil([&] { return RingChoiceBench::openBox("Not Confirmed") != nullptr; }, 60000))
        << b.logTail(20);
    b.healAir();
    apptest::Screenshot::screen(b.window.get(), "window-close-under-a-toggles-not-confirmed");
    apptest::closeAsTheUser(b.window.get());
    EXPECT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }, 3000)) << "the close was dropped";
}

// A chainring change whose slope the air loses, the close pressed 0.3 s later: the page's box that
// says the slope was not confirmed stands alone, says that the window closes once the change has
// ended, and is answered; the window's own finish of the change comes only after it.
TEST(WindowCloseUnderABoxTest, AChainringChangeCutUnderTheCloseShowsOneBoxAtATime)
{
    apptest::RealPace<RingChoiceBench> b;
    b.unpaced();
    b.shotPrefix = "window-close-ring-change-air-lost";
    b.connectKv7();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto filter = titleBarFilter(b.window.get());
    b.choose("Z-Mesh 53T");
    ASSERT_TRUE(b.answer("Notice", "OK"));
    ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{"Z-Mesh 53T saved. \nUpdating slope..."}; }));
    if (onX11()) {
        b.paceFromNow();
    }
    b.startOutage();
    b.run(300);
    apptest::closeAsTheUser(b.window.get());

    QStringList twoBoxes;
    QMessageBox* page = nullptr;
    ASSERT_TRUE(b.runUntil(
        [&] {
            lookForTwoBoxes(twoBoxes);
            page = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return page != nullptr || !b.window->isVisible();
        },
        60000))
        << b.logTail(30);
    EXPECT_TRUE(twoBoxes.isEmpty()) << "two boxes stood at once: " << twoBoxes.join(" | ").toStdString();
    ASSERT_NE(page, nullptr) << "closed without a word";
    apptest::Screenshot::screen(b.window.get(), "window-close-ring-change-air-lost-page-box");
    EXPECT_TRUE(page->text().endsWith("Pelotune closes once the chainring change has ended.")) << page->text().toStdString();
    // The box stays the one to answer while the close waits.
    b.run(2000);
    EXPECT_EQ(QApplication::activeModalWidget(), page);
    EXPECT_EQ(boxesStanding().size(), 1);
    b.healAir();
    ASSERT_TRUE(support::clickButton(page, page->defaultButton() != nullptr ? page->defaultButton()->text() : "OK"));
    ASSERT_TRUE(b.runUntil(
        [&] {
            lookForTwoBoxes(twoBoxes);
            return !b.window->isVisible();
        },
        60000))
        << b.logTail(30);
    EXPECT_TRUE(twoBoxes.isEmpty()) << "two boxes stood at once: " << twoBoxes.join(" | ").toStdString();
    EXPECT_EQ(b.meterRing(), (Bytes{'B', 7, 53}));
    EXPECT_FLOAT_EQ(b.meterSlope(), 25.0f);
    EXPECT_FALSE(b.changeKept());
}

} // namespace
