/*
 * Runs the page's rereads on one single-shot timer. later() arms it with a delay, and answered()
 * fires it at once. readNow() then waits while the page is busy, asks for the next value, or
 * clears the pending flag once readNext finds none left. The status label's visibility follows
 * that flag.
 */
#include "app/Reread.h"

#include <QLabel>
#include <QTimer>

#include <utility>

const char* const Reread::kStatusText = "Reading the values shown \"--\" from the power meter again...";

Reread::Reread(QObject* page, std::function<bool()> busy, std::function<bool()> readNext)
    : QObject(page), busy(std::move(busy)), readNext(std::move(readNext)), timer(new QTimer(this))
{
    timer->setObjectName("rereadTimer");
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &Reread::readNow);
}

Reread::~Reread() = default;

void Reread::later(int delayMs)
{
    setPending(true);
    timer->start(delayMs);
}

void Reread::answered()
{
    // An answer after stop() starts nothing, because nothing is pending then.
    if (pending) {
        timer->start(0);
    }
}

void Reread::stop()
{
    timer->stop();
    setPending(false);
}

void Reread::showOn(QLabel* label, const QString& text)
{
    status = label;
    status->setText(text);
    status->setVisible(pending);
}

void Reread::readNow()
{
    if (!pending) {
        return;
    }
    if (busy()) {
        // The user's request goes first; the values are read as soon as it has ended.
        timer->start(kWaitMs);
        return;
    }
    if (!readNext()) {
        setPending(false);
    }
}

void Reread::setPending(bool on)
{
    pending = on;
    if (status) {
        status->setVisible(on);
    }
}
