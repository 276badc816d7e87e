// The title bar's close pressed while a busy box is up: the toolkit drops the window system's close of
// a window a modal box blocks, so the window takes it from the X11 event itself. It holds the close for
// a procedure that changed the meter, and the busy box says so; with nothing half done it closes at once.
#include "app/TitleBarClose.h"
#include "app/Diagnostics.h"
#include "app/FactoryZero.h"
#include "app/Settings.h"

#include "RealPace.h"
#include "RingChoiceBench.h"
#include "Screenshot.h"
#include "TitleBarPress.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QProgressDialog>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

using apptest::MeterBench;
using apptest::RingChoiceBench;
using support::Bytes;

using apptest::closeAsTheUser;
using apptest::closeMessage;
using apptest::kDeleteWindow;
using apptest::kProtocols;
using apptest::pressTitleBarClose;

// The FactoryZero page shown, its values read, Perform Factory Zero pressed: runs until the busy box
// says Step 2, where the meter's factory offset is being written.
template <class Bench> void factoryZeroAtStep2(Bench& b)
{
    auto* page = b.push(new FactoryZero(b.device.get(), b.window.get()));
    ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }));
    MeterBench::button(page, "factoryZeroButton")->click();
    ASSERT_TRUE(b.runUntil([&] {
        return MeterBench::busyTexts() == QStringList{"Performing factory zero\nStep 2: Updating Offset"};
    }));
}

TEST(TitleBarCloseTest, ACloseUnderABusyBoxIsHeldForAProcedureOrClosesAtOnce)
{
    struct Case
    {
        const char* what;
        // Brings the busy box up.
        std::function<void(RingChoiceBench&)> start;
        const char* busy;
        // The line the busy box says under its text while the close waits; none: closes at once.
        const char* held;
    };
    const Case cases[] = {
        {"a page's reads",
         [](RingChoiceBench& b) {
             b.startOutage();
             b.push(new FactoryZero(b.device.get(), b.window.get()));
         },
         "Reading Offset", nullptr},
        {"a toggle",
         [](RingChoiceBench& b) {
             auto* page = b.push(new Settings(b.device.get(), b.window.get()));
             ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }, 60000));
             b.startOutage();
             MeterBench::button(page, "autozeroButton")->click();
         },
         "Toggling Autozero...", nullptr},
        {"a factory zero", [](RingChoiceBench& b) { factoryZeroAtStep2(b); },
         "Performing factory zero\nStep 2: Updating Offset",
         "Pelotune closes once the factory zero has ended."},
        {"a ring change",
         [](RingChoiceBench& b) {
             b.choose("Z-Mesh 53T");
             ASSERT_TRUE(b.answer("Notice", "OK"));
             ASSERT_TRUE(b.runUntil([&] {
                 return MeterBench::busyTexts() == QStringList{"Z-Mesh 53T saved. \nUpdating slope..."};
             }));
         },
         "Z-Mesh 53T saved. \nUpdating slope...", "Pelotune closes once the chainring change has ended."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RingChoiceBench b;
        b.answerer.press("No Answer", "OK");
        b.answerer.press("Not Confirmed", "OK");
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        TitleBarClose titleBar(b.window.get(), kProtocols, kDeleteWindow);
        c.start(b);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(MeterBench::busyTexts(), QStringList{c.busy});
        const QPoint centre = RingChoiceBench::busyBox()->frameGeometry().center();

        pressTitleBarClose(b.window.get());
        MeterBench::flush();
        if (c.held == nullptr) {
            EXPECT_FALSE(b.window->isVisible()) << "nothing half done: closes at once";
            continue;
        }
        EXPECT_TRUE(b.window->isVisible());
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{QString(c.busy) + "\n\n" + c.held});
        // Grown by the line of the close, the box stays centred where it stood.
        ASSERT_NE(RingChoiceBench::busyBox(), nullptr);
        EXPECT_LE((RingChoiceBench::busyBox()->frameGeometry().center() - centre).manhattanLength(), 2)
            << "the box moved its centre";
        apptest::Screenshot::screen(b.window.get(),
                                    QString("title-bar-close-during-") + QString(c.what).replace(' ', '-'));
        // Pressed again, it changes nothing.
        pressTitleBarClose(b.window.get());
        MeterBench::flush();
        EXPECT_TRUE(b.window->isVisible());
        ASSERT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }, 60000))
            << "the procedure's end closes it";
        EXPECT_EQ(b.closeNotPutBackBox(), nullptr);
    }
}

// A close the window system gives the window while no busy box is up is the toolkit's own: the filter
// leaves it alone.
TEST(TitleBarCloseTest, ACloseWithoutABusyBoxIsLeftToTheToolkit)
{
    RingChoiceBench b;
    b.connectKv7();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    TitleBarClose titleBar(b.window.get(), kProtocols, kDeleteWindow);
    xcb_client_message_event_t event = closeMessage(b.window.get(), kProtocols, kDeleteWindow);
    qintptr result = 0;
    EXPECT_FALSE(titleBar.nativeEventFilter("xcb_generic_event_t", &event, &result));
    MeterBench::flush();
    EXPECT_TRUE(b.window->isVisible());
}

// On an X11 display at the window's pace: the window manager's close, sent through the display to the
// window while a busy box is up, reaches the window as the filter the window installs takes it. A
// factory zero's Step 2 holds it until the factory zero has ended; a page's reads close at once.
TEST(TitleBarCloseTest, AtTheWindowsPaceTheDisplaysCloseUnderABusyBoxReachesTheWindow)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != "xcb" || x11 == nullptr) {
        GTEST_SKIP() << "needs an X11 display (QT_QPA_PLATFORM=xcb)";
    }
    for (const bool factoryZero : {true, false}) {
        SCOPED_TRACE(factoryZero ? "a factory zero" : "a page's reads");
        apptest::RealPace<RingChoiceBench> b;
        b.answerer.press("No Answer", "OK");
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        b.window->show();
        if (factoryZero) {
            ASSERT_NO_FATAL_FAILURE(factoryZeroAtStep2(b));
        } else {
            b.startOutage();
            b.push(new FactoryZero(b.device.get(), b.window.get()));
            ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Reading Offset"});
        }
        closeAsTheUser(b.window.get());
        if (!factoryZero) {
            EXPECT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }, 3000))
                << "nothing half done: closes at once";
            continue;
        }
        ASSERT_TRUE(b.runUntil(
            [&] {
                return MeterBench::busyTexts() ==
                       QStringList{"Performing factory zero\nStep 2: Updating Offset\n\n"
                                   "Pelotune closes once the factory zero has ended."};
            },
            3000))
            << MeterBench::busyTexts().join(", ").toStdString();
        apptest::Screenshot::screen(b.window.get(), "x11-close-during-a-factory-zero");
        EXPECT_TRUE(b.window->isVisible());
        EXPECT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }, 60000))
            << "the factory zero's end closes it";
    }
}

// The window's pace, on a meter with both directions (hardware 44): the user presses the title bar's
// close while a page's busy box is up. Where the display is X11 the press goes through the display as
// the window manager sends it; elsewhere straight to the filter the window installs. A procedure that
// changed the meter holds the close and its busy box says so until it has ended; with nothing half
// done the window closes at once. Each case is an entry of its own: a factory zero takes half a minute.
struct PaceCase
{
    const char* name;
    // Brings the busy box up.
    std::function<void(apptest::RealPace<MeterBench>&)> start;
    const char* busy;
    const char* held; // none: closes at once
};

class TitleBarCloseAtPace : public ::testing::TestWithParam<PaceCase>
{
};

TEST_P(TitleBarCloseAtPace, ACloseUnderEachBusyBoxIsHeldOrClosesAtOnce)
{
    const PaceCase& c = GetParam();
    apptest::RealPace<MeterBench> b;
    b.shotPrefix = std::string("pace-close-") + c.name;
    b.answerer.press("No Answer", "OK");
    b.answerer.press("Not Confirmed", "OK");
    b.meter.product.hardwareRevision = 44;
    b.meter.product.softwareRevision = 30;
    b.meter.product.model = 2;
    b.firmware.setRegisters(0x3D, {0, 48});
    b.openMeter();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.push(new QWidget); // the page the user came from
    const bool x11 = QGuiApplication::platformName() == "xcb";
    std::unique_ptr<TitleBarClose> filter;
    if (!x11) {
        filter = std::make_unique<TitleBarClose>(b.window.get(), kProtocols, kDeleteWindow);
    }
    c.start(b);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(MeterBench::busyTexts(), QStringList{c.busy});
    apptest::Screenshot::screen(b.window.get(), QString("pace-close-%1-1-before").arg(c.name));

    closeAsTheUser(b.window.get());
    if (c.held == nullptr) {
        EXPECT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }, 3000))
            << "nothing half done: closes at once";
        return;
    }
    ASSERT_TRUE(b.runUntil(
        [&] { return MeterBench::busyTexts() == QStringList{QString(c.busy) + "\n\n" + c.held}; }, 3000))
        << MeterBench::busyTexts().join(", ").toStdString();
    apptest::Screenshot::screen(b.window.get(), QString("pace-close-%1-2-held").arg(c.name));
    EXPECT_TRUE(b.window->isVisible());
    b.meter.setSilent(false);
    EXPECT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }, 50000)) << "the procedure's end closes it";
    EXPECT_EQ(b.closeNotPutBackBox(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, TitleBarCloseAtPace,
    ::testing::Values(
        PaceCase{"reads",
                 [](apptest::RealPace<MeterBench>& b) {
                     b.startOutage();
                     b.push(new FactoryZero(b.device.get(), b.window.get()));
                 },
                 "Reading Offset", nullptr},
        PaceCase{"torque-direction-toggle",
                 [](apptest::RealPace<MeterBench>& b) {
                     auto* page = b.push(new Settings(b.device.get(), b.window.get()));
                     ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }, 60000));
                     b.startOutage();
                     MeterBench::button(page, "torqueDirButton")->click();
                 },
                 "Toggling Torque Direction...", nullptr},
        PaceCase{"factory-zero", [](apptest::RealPace<MeterBench>& b) { factoryZeroAtStep2(b); },
                 "Performing factory zero\nStep 2: Updating Offset",
                 "Pelotune closes once the factory zero has ended."},
        PaceCase{"diagnostics",
                 [](apptest::RealPace<MeterBench>& b) {
                     b.push(new Diagnostics(b.device.get(), b.window.get()));
                     ASSERT_TRUE(b.runUntil([&] {
                         return b.logged("Diagnostics::cadenceModeChanged") == 1 && !MeterBench::busy();
                     }));
                     // Back puts the mode back behind its box; the meter's confirmation is slow to come.
                     b.meter.setSilent(true);
                     b.window->backClicked();
                     MeterBench::flush();
                     b.run(300);
                 },
                 "Restoring Mode...", "Pelotune closes once the power meter has its mode back."}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return apptest::closeCaseName(info.param.name); });

} // namespace
