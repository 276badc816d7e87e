#include "app/TitleBarClose.h"

#include "core/Log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using rezezaz::core::Log;

namespace {

std::uint32_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const std::uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

TitleBarClose::TitleBarClose(QWidget* window, std::uint32_t protocols, std::uint32_t deleteWindow)
    : window(window), protocols(protocols), deleteWindow(deleteWindow)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TitleBarClose::~TitleBarClose()
{
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

TitleBarClose* TitleBarClose::forDisplay(QWidget* window)
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        return nullptr;
    }
    const std::uint32_t protocols = internAtom(x11->connection(), "WM_PROTOCOLS");
    const std::uint32_t deleteWindow = internAtom(x11->connection(), "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE) {
        return nullptr;
    }
    return new TitleBarClose(window, protocols, deleteWindow);
}

bool TitleBarClose::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || window.isNull() || message == nullptr) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
        return false;
    }
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != protocols || client->data.data32[0] != deleteWindow ||
        client->window != static_cast<xcb_window_t>(window->winId())) {
        return false;
    }
    if (qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()) == nullptr) {
        // Not under a busy box: the toolkit gives the window its close, or a box that asks the user
        // is answered first.
        return false;
    }
    Log::alert("TitleBarClose the window's close pressed under a busy box");
    // After the window system's event: the close may show boxes of its own.
    QTimer::singleShot(0, window.data(), [target = window] {
        if (target) {
            target->close();
        }
    });
    return true;
}
