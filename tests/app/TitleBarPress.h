#pragma once

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>

// The title bar's close as the window system gives it: the window manager's message to the window.
// Where the display is X11 it goes through the display; elsewhere straight to the event filters, as
// the filter a test installs (with the atoms below) takes it.
namespace apptest {

// A test name of a case of the close from its dashed name: "slope-write-air-lost" is
// "SlopeWriteAirLost".
inline std::string closeCaseName(const char* dashed)
{
    std::string name;
    bool upper = true;
    for (const char* at = dashed; *at != '\0'; ++at) {
        if (*at == '-') {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*at))) : *at;
        upper = false;
    }
    return name;
}

// Any two atoms: the filter is given those of its display.
constexpr std::uint32_t kProtocols = 301;
constexpr std::uint32_t kDeleteWindow = 302;

// The window manager's message of a press on `window`'s close button, in the atoms given.
inline xcb_client_message_event_t closeMessage(QWidget* window, std::uint32_t protocols,
                                               std::uint32_t deleteWindow)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    return event;
}

// Straight to the event filters, in the atoms above.
inline void pressTitleBarClose(QWidget* window)
{
    xcb_client_message_event_t event = closeMessage(window, kProtocols, kDeleteWindow);
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
}

// The atom of `name` on the X11 display.
inline xcb_atom_t displayAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

// Through the X11 display where there is one, else straight to the filters.
inline void closeAsTheUser(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != "xcb" || x11 == nullptr) {
        pressTitleBarClose(window);
        return;
    }
    xcb_connection_t* connection = x11->connection();
    xcb_client_message_event_t event = closeMessage(window, displayAtom(connection, "WM_PROTOCOLS"),
                                                    displayAtom(connection, "WM_DELETE_WINDOW"));
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

} // namespace apptest
