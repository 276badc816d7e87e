#include "app/MeterPage.h"

#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/ConnectionWatchdog.h"
#include "app/Pelotune.h"

#include <QMessageBox>
#include <QShowEvent>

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
            meterLost();
        });
    }
    connect(requests, &RequestBox::cancelled, this,
            [this](int kind, const std::optional<PowerMeterRequest>& waited, bool gone) {
                requestCancelled(kind, waited, gone);
            });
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
