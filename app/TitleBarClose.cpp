#include "app/TitleBarClose.h"

#include "core/Log.h"
#include "core/String.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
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
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == window) {
        // Nothing blocks the window: the toolkit gives it its close.
        return false;
    }
    if (isCloseQuestion(modal)) {
        // The window already asks about its close: that box stands, and is answered by the user.
        Log::alert("TitleBarClose the window's close pressed under the window's own box about closing");
        return true;
    }
    const bool busy = qobject_cast<QProgressDialog*>(modal) != nullptr;
    Log::alert(busy ? "TitleBarClose the window's close pressed under a busy box"
                    : "TitleBarClose the window's close pressed under a box: answered as its cautious button");
    // After the window system's event: answering a box runs the page's answer, and the close may show
    // boxes of its own.
    QTimer::singleShot(0, window.data(), [target = window] {
        answerCautiously();
        if (target) {
            target->close();
        }
    });
    return true;
}

bool TitleBarClose::isCloseQuestion(const QWidget* box)
{
    return box->objectName() == "closeNotPutBackBox" || box->objectName() == "closeDuringUploadBox";
}

void TitleBarClose::answerCautiously()
{
    // A box may stand over another: each is answered, from the top, down to a busy box or none.
    for (int boxes = 0; boxes < kMostBoxes; ++boxes) {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr || qobject_cast<QProgressDialog*>(dialog) != nullptr || isCloseQuestion(dialog)) {
            return;
        }
        Log::alert("TitleBarClose answering \"" + rezezaz::core::String(dialog->windowTitle()) +
                   "\" as its cautious button");
        if (auto* message = qobject_cast<QMessageBox*>(dialog)) {
            // A close of a message box is its escape button (Cancel, No, the one OK); one without such a
            // button refuses it and is rejected.
            message->close();
        }
        if (dialog->isVisible()) {
            dialog->reject();
        }
    }
}
