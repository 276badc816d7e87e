#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <cstdint>

// The close button of the window's title bar pressed while a modal box is up. The toolkit drops the
// window system's close of a window that a modal box blocks, and the pages' boxes are modal: a close
// pressed under one would do nothing, and be forgotten. Under X11 this filter takes the window
// manager's WM_DELETE_WINDOW of the window while a box blocks it: a box that asks the user (a message
// or input box) is answered as its cautious button (Cancel, No, or its one OK), then the window
// closes as its own close would, so that it holds the close for a procedure or closes at once. The
// window's own box about its close stands as it is: the close is what it asks about. Made and installed by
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

    // Answers the message and input boxes up over the window, from the top down to a busy box, each
    // as its cautious button.
    static void answerCautiously();

private:
    // The window's own box that asks whether to close (a procedure not put back, an upload).
    static bool isCloseQuestion(const QWidget* box);
    // Boxes answered at one press at most: a box whose answer opens another is not followed forever.
    static constexpr int kMostBoxes = 8;

    QPointer<QWidget> window;
    std::uint32_t protocols;
    std::uint32_t deleteWindow;
};
