#include "app/MeterPage.h"

#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/ConnectionWatchdog.h"
#include "app/Pelotune.h"

#include <QMessageBox>
#include <QShowEvent>
#include <QStringList>
#include <QTextDocument>
#include <QVariant>

#include <vector>

using vant::device::PowerMeterRequest;
using vant::device::SportDevice;
using vant::device::VelonixPowerMeterDevice;

MeterPage::MeterPage(VelonixPowerMeterDevice* device, Pelotune* mainWindow)
    : QWidget(mainWindow), mainWindow(mainWindow), device(device), requests(new RequestBox(this, device)),
      watch(mainWindow->meterWatch())
{
    if (watch) {
        connect(watch, &ConnectionWatchdog::lost, this, [this] {
            // The window goes back to the menu a second after "Disconnected": until then nothing of
            // the page may start anything on a meter declared lost.
            setEnabled(false);
            // The meter cannot be asked any more; the home page says it was lost.
            releaseClose();
            meterLost();
        });
    }
    connect(requests, &RequestBox::cancelled, this,
            [this](int kind, const std::optional<PowerMeterRequest>& waited, bool gone) {
                // While the close waits, the box's button keeps the window open: the page goes on as
                // after its Cancel, and says what the meter holds at the end.
                releaseClose();
                requestCancelled(kind, waited, gone);
            });
    // Once the page has heard the end and said it.
    connect(requests, &RequestBox::ended, this, &MeterPage::checkHeldClose, Qt::QueuedConnection);
}

bool MeterPage::holdClose()
{
    if (!procedureHoldsClose()) {
        return false;
    }
    waitingClose = true;
    boxesBeforeHold.clear();
    for (QMessageBox* box : findChildren<QMessageBox*>()) {
        boxesBeforeHold.append(box);
    }
    // A procedure that ended meanwhile ends the hold.
    QMetaObject::invokeMethod(this, &MeterPage::checkHeldClose, Qt::QueuedConnection);
    return true;
}

void MeterPage::checkHeldClose()
{
    if (!waitingClose || procedureUnderWay()) {
        return;
    }
    waitingClose = false;
    // What the page said at the end (a change not confirmed, a Reset All stopped) is said once, in the
    // window's box that asks.
    QString title;
    QStringList texts;
    for (QMessageBox* box : findChildren<QMessageBox*>()) {
        if (!box->isVisible() || boxesBeforeHold.contains(box)) {
            continue;
        }
        const QVariant unnoted = box->property("textWithoutNote");
        QString text = unnoted.isValid() ? unnoted.toString() : box->text();
        if (box->textFormat() == Qt::RichText || (box->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
            QTextDocument document;
            document.setHtml(text);
            text = document.toPlainText();
        }
        title = title.isEmpty() ? box->windowTitle() : title;
        texts << text;
        // Gone without an answer: the window's box says it instead.
        box->disconnect();
        box->hide();
        box->deleteLater();
    }
    boxesBeforeHold.clear();
    if (texts.isEmpty()) {
        mainWindow->closeHeldEnded(this, true);
        return;
    }
    mainWindow->closeHeldEnded(this, false, title, texts.join("\n\n"), procedureCanFinish());
}

void MeterPage::releaseClose()
{
    if (waitingClose) {
        waitingClose = false;
        boxesBeforeHold.clear();
        mainWindow->closeNotHeld(this);
    }
}

MeterPage::~MeterPage()
{
    device->removePowerMeterDeviceListener(this);
    // The busy box goes before the page it belongs to is taken apart.
    delete requests;
    requests = nullptr;
}

void MeterPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return;
    }
    // A show without a hide before it must not make the page hear everything twice.
    device->removePowerMeterDeviceListener(this);
    device->addPowerMeterDeviceListener(this);
    pageShown();
}

void MeterPage::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous()) {
        releaseClose();
        pageHidden();
        // Nothing of a page shows once it is left, and nothing it asked moves it any more.
        giveUpAll();
        RequestBox::closeMessageBoxes(this);
        device->removePowerMeterDeviceListener(this);
    }
    QWidget::hideEvent(event);
}

void MeterPage::ask(int kind, const QString& text, std::optional<PowerMeterRequest> waited)
{
    requests->open(kind, text, waited);
}

ConnectionWatchdog* MeterPage::meterWatch() const
{
    return watch.data();
}

void MeterPage::giveUpAll()
{
    std::vector<PowerMeterRequest> mayLand;
    std::optional<PowerMeterRequest> open;
    if (!requests->giveUp(&open) && open && !open->read) {
        mayLand.push_back(*open);
    }
    requests->giveUpExpected(&mayLand);
    // Not the window: the page may be hidden while the window itself is taken apart.
    if (watch) {
        for (const PowerMeterRequest& write : mayLand) {
            watch->leftOnItsWay(write);
        }
    }
}

void MeterPage::commandFailed(VelonixPowerMeterDevice*, const PowerMeterRequest& request)
{
    // A read (or calibration request) asked both behind the box and without one is one request of
    // the meter's: its failure ends both, and is said once.
    const bool joined = request.read || request.command == vant::device::PowerMeterCommand::Calibration;
    if (joined && requests->waits(request)) {
        requests->settle(request);
        const int kind = requests->kind();
        requests->close();
        requestFailed(kind, request);
        return;
    }
    // Writes end in the order they were asked: one expected since its box was cancelled ends before
    // the same write asked again since.
    if (requests->settle(request)) {
        expectedFailed(request);
    } else if (requests->waits(request)) {
        const int kind = requests->kind();
        requests->close();
        requestFailed(kind, request);
    }
}

void MeterPage::requestFailed(int, const PowerMeterRequest& request)
{
    RequestBox::tellFailed(this, request);
}

void MeterPage::expectedFailed(const PowerMeterRequest& request)
{
    RequestBox::tellFailed(this, request);
}

QMessageBox* MeterPage::openMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons, bool modal, bool plain)
{
    return RequestBox::openBox(this, icon, title, text, buttons, modal, plain);
}

void MeterPage::closed(SportDevice*)
{
    mainWindow->allBack();
}
