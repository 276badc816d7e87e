#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <cstdint>

// The close button of the window's title bar pressed while a modal box is up. The toolkit drops the
// window system's close of a window that a modal box blocks, and the pages' busy boxes are modal: a
// close pressed under one would do nothing. Under X11 this filter takes the window manager's
// WM_DELETE_WINDOW of the window while a busy box blocks it and closes the window as its own close
// would, so that the window holds the close for a procedure or closes at once. Made and installed by
// the main window, which owns it; `protocols` and `deleteWindow` are the display's WM_PROTOCOLS and
// WM_DELETE_WINDOW atoms.
class TitleBarClose : public QAbstractNativeEventFilter
{
public:
    TitleBarClose(QWidget* window, std::uint32_t protocols, std::uint32_t deleteWindow);
    ~TitleBarClose() override;

    TitleBarClose(const TitleBarClose&) = delete;
    TitleBarClose& operator=(const TitleBarClose&) = delete;

    // The filter for the X11 display the program runs on; null on another window system.
    static TitleBarClose* forDisplay(QWidget* window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window;
    std::uint32_t protocols;
    std::uint32_t deleteWindow;
};
