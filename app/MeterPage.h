#pragma once

#include "app/MeterListener.h"
#include "app/RequestBox.h"
#include "core/IntrusivePointer.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class ConnectionWatchdog;
class Pelotune;

namespace vant::device {
class SportDevice;
class VelonixPowerMeterDevice;
} // namespace vant::device

// What every page of a connected power meter shares, below the home page: the main window whose
// stack owns it, its own reference to the meter for its whole life, listening to the meter only
// while it is shown, going back to the menu when the meter's channel closes, and the one busy box of
// a request the page waits for. The callbacks of the meter do nothing unless a page overrides them.
class MeterPage : public QWidget, public MeterListener
{
    Q_OBJECT

public:
    MeterPage(vant::device::VelonixPowerMeterDevice* device, Pelotune* mainWindow);
    // Stops listening, deletes a busy box that is still there, lets go of the meter.
    ~MeterPage() override;

    MeterPage(const MeterPage&) = delete;
    MeterPage& operator=(const MeterPage&) = delete;

    // vant::device::SportDeviceListener
    // The meter's channel closed: back to the menu.
    void closed(vant::device::SportDevice* device) override;
    // vant::device::VelonixPowerMeterDeviceListener
    // A request of the page that the device gave up ends: requestFailed, or expectedFailed for an
    // answer the page expected without a box. One of no request of the page changes nothing.
    void commandFailed(vant::device::VelonixPowerMeterDevice* device,
                       const vant::device::PowerMeterRequest& request) override;

    // The window is asked to close. A page whose procedure changed the meter and has not put it back
    // starts putting it back and returns true: the window's close waits for the end it tells
    // (Pelotune::closeHeldEnded, or closeNotHeld when the user cancels it). False: nothing to put back.
    // By default a procedure that holds the close (procedureHoldsClose) goes on to its end, which
    // ends the hold: the window closes, or says in its one box what the page would have said.
    virtual bool holdClose();
    // What the busy boxes say while the window's close waits for the page ("Pelotune closes once
    // ... has ended").
    virtual QString closeHeldText() const { return QString(); }

public slots:
    // Wired by the main window's Help button while the page is on top: the page's help topic.
    virtual void helpClicked() = 0;

protected:
    // The page listens to the meter from its show to its hide. Shows and hides that the window
    // system makes (minimising the window, another desktop) change nothing.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Asked when the window is to close: true when a procedure of the page has changed the meter, or
    // a write of it may still land, and goes on to its end behind its busy box. A write of which
    // nothing has gone out may be given up here: the window then closes at once. Asked again at the
    // window's "Try Again": a procedure left half done starts again.
    virtual bool procedureHoldsClose() { return false; }
    // True until the procedure that held the close has ended.
    virtual bool procedureUnderWay() const { return false; }
    // Whether the window's box at the end of a procedure left half done offers "Try Again".
    virtual bool procedureCanFinish() const { return false; }
    // True while the window's close waits for the page's procedure: its end is said by the window.
    bool closeWaits() const { return waitingClose; }

    // The page's own work when it is shown (after it listens) and hidden (before it stops).
    virtual void pageShown() {}
    virtual void pageHidden() {}
    // The connection's watchdog took the meter as lost (its home page tells the user): the page's
    // buttons are off from then on; what the page waits for is given up and its box closes; a page
    // whose write was cut short says so in the log.
    virtual void meterLost() { giveUpAll(); }

    // The user cancelled the box of request `kind`, which waited for `waited` (already given up);
    // `gone` is false when some of it may still reach the meter or the page.
    virtual void requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone)
    {
        (void)kind;
        (void)waited;
        (void)gone;
    }
    // The device gave up `request`, which the open request `kind` waited for (its box is closed):
    // by default the box that says so.
    virtual void requestFailed(int kind, const vant::device::PowerMeterRequest& request);
    // The device gave up an answer the page expected without a box: by default the box that says so.
    virtual void expectedFailed(const vant::device::PowerMeterRequest& request);

    // Opens request `kind` behind a busy box with `text`, waiting for `waited` of the meter.
    void ask(int kind, const QString& text, std::optional<vant::device::PowerMeterRequest> waited);
    // True while the open request waits for `request`: its answer moves the page on.
    bool answers(const vant::device::PowerMeterRequest& request) const { return requests->waits(request); }
    // Gives up the open request and every expected answer (the page is left, the meter lost): the
    // box closes, and writes that may still land are left with the connection for the next page.
    void giveUpAll();
    // A box with the page as parent that deletes itself when closed, shown without blocking. A text
    // that carries text of a file, the meter or a server is `plain`: shown as it stands, never as
    // markup.
    QMessageBox* openMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, bool modal, bool plain = false);

    // The connection's watchdog, which keeps the writes of pages left while they may still land;
    // null when the page was made without one.
    ConnectionWatchdog* meterWatch() const;

    Pelotune* mainWindow; // not owned
    rezezaz::core::IntrusivePointer<vant::device::VelonixPowerMeterDevice> device;
    RequestBox* requests = nullptr; // child

private:
    // After each end of a request: the procedure that held the close ended, the window is told.
    void checkHeldClose();
    // The close no longer waits for the page (the user keeps the window open, the meter is lost).
    void releaseClose();

    QPointer<ConnectionWatchdog> watch;
    bool waitingClose = false;
    // The page's message boxes shown when the close was held: not the procedure's end.
    QList<QPointer<QMessageBox>> boxesBeforeHold;
};
