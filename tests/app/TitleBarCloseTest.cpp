// The title bar's close pressed while a busy box is up: the toolkit drops the window system's close of
// a window a modal box blocks, so the window takes it from the X11 event itself. It holds the close for
// a procedure that changed the meter, and the busy box says so; with nothing half done it closes at once.
#include "app/TitleBarClose.h"
#include "app/FactoryZero.h"
#include "app/Settings.h"

#include "RealPace.h"
#include "RingChoiceBench.h"
#include "Screenshot.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QProgressDialog>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

using apptest::MeterBench;
using apptest::RingChoiceBench;
using support::Bytes;

// Any two atoms: the filter is given those of its display.
constexpr std::uint32_t kProtocols = 301;
constexpr std::uint32_t kDeleteWindow = 302;

// The window manager's message of a press on the window's close button.
void pressTitleBarClose(QWidget* window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = kProtocols;
    event.data.data32[0] = kDeleteWindow;
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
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
        {"a factory zero",
         [](RingChoiceBench& b) {
             auto* page = b.push(new FactoryZero(b.device.get(), b.window.get()));
             ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }));
             MeterBench::button(page, "factoryZeroButton")->click();
             ASSERT_TRUE(b.runUntil([&] {
                 return MeterBench::busyTexts() ==
                        QStringList{"Performing factory zero\nStep 2: Updating Offset"};
             }));
         },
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

        pressTitleBarClose(b.window.get());
        MeterBench::flush();
        if (c.held == nullptr) {
            EXPECT_FALSE(b.window->isVisible()) << "nothing half done: closes at once";
            continue;
        }
        EXPECT_TRUE(b.window->isVisible());
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{QString(c.busy) + "\n\n" + c.held});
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
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(b.window->winId());
    event.type = kProtocols;
    event.data.data32[0] = kDeleteWindow;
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
    xcb_connection_t* connection = x11->connection();
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    };
    for (const bool factoryZero : {true, false}) {
        SCOPED_TRACE(factoryZero ? "a factory zero" : "a page's reads");
        apptest::RealPace<RingChoiceBench> b;
        b.answerer.press("No Answer", "OK");
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        b.window->show();
        if (factoryZero) {
            auto* page = b.push(new FactoryZero(b.device.get(), b.window.get()));
            ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }));
            MeterBench::button(page, "factoryZeroButton")->click();
            ASSERT_TRUE(b.runUntil([&] {
                return MeterBench::busyTexts() ==
                       QStringList{"Performing factory zero\nStep 2: Updating Offset"};
            }));
        } else {
            b.startOutage();
            b.push(new FactoryZero(b.device.get(), b.window.get()));
            ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Reading Offset"});
        }
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = static_cast<xcb_window_t>(b.window->winId());
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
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

} // namespace
