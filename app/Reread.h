#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QLabel;
class QTimer;

// Reads again, one at a time and without a box, the values a page shows "--" (a read the meter did
// not answer or the user cancelled, a write that ended without its read-back): as soon as no request
// of the page is under way, the next at once after each read the meter answered, and again a second
// after each it did not. The page names what is left to read and when it is busy; a status line of
// the page, if it has one, says meanwhile that those values are coming. A child of its page.
class Reread : public QObject
{
    Q_OBJECT

public:
    // Between two reads the meter did not answer.
    static constexpr int kRetryMs = 1000;
    // While a request of the page is under way: how soon it is looked at again whether it ended.
    static constexpr int kWaitMs = 200;
    // What a status line says by default.
    static const char* const kStatusText;

    // `busy`: a request of the page is under way, whose end the reads wait for. `readNext`: asks the
    // meter for the next value shown "--", unless a read of one is already on its way; false when no
    // value is left to read.
    Reread(QObject* page, std::function<bool()> busy, std::function<bool()> readNext);
    ~Reread() override;

    Reread(const Reread&) = delete;
    Reread& operator=(const Reread&) = delete;

    // A value shows "--": it is read `delayMs` from now (0: at once) or once the page's request ended.
    void later(int delayMs = kRetryMs);
    // The meter answered a read: the next value shown "--" is read at once.
    void answered();
    // Nothing more is read: the page is left, or the meter lost.
    void stop();
    // Values shown "--" are being read again.
    bool active() const { return pending; }
    // `status` (hidden while nothing is read again) says `text`: the values shown "--" are coming.
    void showOn(QLabel* status, const QString& text = kStatusText);

private:
    void readNow();
    void setPending(bool on);

    std::function<bool()> busy;
    std::function<bool()> readNext;
    QTimer* timer = nullptr; // child
    QPointer<QLabel> status;
    bool pending = false;
};
