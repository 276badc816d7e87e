/*
 * Fills the information labels of a connected meter from each data callback, and asks for the
 * power balance once per page after the model number first arrives. pageShown opens the Reading
 * box on the first show. dataReceived then turns that box to wait for the balance read, or expects
 * the answer without a box when none is open, and pedalBalanceReceived closes and settles it.
 * Cancelling the box clears firstShow, so the balance is never asked. Clicks on four labels count
 * toward an eight-click code that shows the hidden menu box.
 */
#include "app/Info.h"

#include "ant/babel/SportData.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/FactoryZero.h"
#include "app/Pelotune.h"
#include "core/Log.h"
#include "core/String.h"
#include "ui_info.h"

#include <cstdint>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::SportDevice;
using vant::device::VelonixPowerMeterDevice;
using vbabel::data::Field;

namespace {

// The number of clicks in the access code. mFactoryZeroCount runs from 0 up to this value and is
// reset when it reaches it.
constexpr int kSequenceLength = 8;

} // namespace

Info::Info(VelonixPowerMeterDevice* device, Pelotune* mainWindow)
    : MeterPage(device, mainWindow), ui(std::make_unique<Ui_info>())
{
    ui->setupUi(this);
    // Stays hidden until touched() counts the whole click sequence.
    ui->menuBox->hide();
    connect(ui->factoryZeroButton, &QPushButton::clicked, this, &Info::factoryZero);
    connect(ui->autozeroText, &TouchableLabel::mousePressed, this, &Info::autozeroClicked);
    connect(ui->zeroOffsetText, &TouchableLabel::mousePressed, this, &Info::zeroOffsetLeftClicked);
    connect(ui->zeroOffsetValue, &TouchableLabel::mousePressed, this, &Info::zeroOffsetRightClicked);
    connect(ui->pedalBalanceText, &TouchableLabel::mousePressed, this, &Info::pedalBalanceClicked);
}

Info::~Info() = default;

void Info::pageShown()
{
    if (firstShow) {
        // The power balance is asked once the meter's model number has come.
        ask(Reading, "Reading Power Balance...", std::nullopt);
    }
    // The calibration pass is requested on every show, not only the first.
    device->requestCalibratePass();
}

void Info::requestCancelled(int, const std::optional<vant::device::PowerMeterRequest>&, bool)
{
    // The user no longer waits: the power balance is not asked on this page (it shows "--").
    firstShow = false;
}

void Info::helpClicked()
{
    mainWindow->showHelp("diagnostics");
}

void Info::factoryZero()
{
    mainWindow->addStackedWidget(new FactoryZero(device.get(), mainWindow));
}

void Info::dataReceived(SportDevice*, int)
{
    vbabel::data::SportData* data = device->sportData.get();
    if (data == nullptr) {
        return;
    }
    float battery = 0.0f;
    if (data->getField(&battery, Field::BatteryVoltage)) {
        // Four significant digits: a reading of 3.14159 shows as 3.142.
        ui->batteryLevelValue->setText(QString::number(static_cast<double>(battery), 'g', 4));
    }
    int value = 0;
    if (data->getField(&value, Field::HardwareRevision)) {
        ui->hardwareRevValue->setText(QString::number(value));
    }
    if (data->getField(&value, Field::ManufacturerId)) {
        ui->manufactValue->setText(QString::number(value));
    }
    // Kept in its own variable because the balance query below depends on the model number having
    // come.
    const bool modelReceived = data->getField(&value, Field::ModelNumber);
    if (modelReceived) {
        ui->modelNumValue->setText(QString::number(value));
    }
    if (data->getField(&value, Field::SoftwareRevision)) {
        ui->softwareRevValue->setText(QString::number(value));
    }
    if (data->getField(&value, Field::SerialNumber)) {
        // The low 16 bits give the meter ID and the high 16 bits the spider serial: 0x00030005
        // shows 5 and 3.
        const auto serial = static_cast<std::uint32_t>(value);
        ui->meterIdValue->setText(QString::number(serial & 0xFFFFu));
        ui->spiderSerialValue->setText(QString::number(serial >> 16));
    }
    if (data->getField(&value, Field::AutoZeroStatus)) {
        ui->autozeroValue->setText(value != 0 ? "On" : "Off");
    }
    if (data->getField(&value, Field::ZeroOffset)) {
        ui->zeroOffsetValue->setText(QString::number(value));
    }
    if (modelReceived && firstShow) {
        firstShow = false;
        const auto read = RequestBox::read(RequestBox::Command::PedalBalance);
        // The Reading box opened by the first show is moved on to wait for this read. Without an
        // open Reading box the answer is only expected, and its failure comes through
        // expectedFailed.
        if (requests->isOpen() && requests->kind() == Reading) {
            requests->next(read);
        } else {
            requests->expect(read);
        }
        device->doQueryPedalBalance();
        requests->asked();
    }
}

void Info::pedalBalanceReceived(VelonixPowerMeterDevice*, bool on)
{
    Log::alert("Info::pedalBalanceReceived pedal:" + String() + on);
    const auto read = RequestBox::read(RequestBox::Command::PedalBalance);
    if (answers(read)) {
        requests->close();
    }
    // Settling also clears an answer that was expected without a box, whichever way it was asked.
    requests->settle(read);
    ui->pedalBalanceValue->setText(on ? "On" : "Off");
    device->requestCalibratePass();
}

// ---- The hidden Factory Zero button ----

void Info::autozeroClicked(QPoint)
{
    touched(AutozeroTouch);
}

void Info::zeroOffsetLeftClicked(QPoint)
{
    touched(ZeroOffsetLeftTouch);
}

void Info::zeroOffsetRightClicked(QPoint)
{
    touched(ZeroOffsetRightTouch);
}

void Info::pedalBalanceClicked(QPoint)
{
    touched(PedalBalanceTouch);
}

void Info::touched(Touch touch)
{
    // The access code. A click on a label that is not the next one is ignored; it does not start over.
    static constexpr Touch kSequence[kSequenceLength] = {
        AutozeroTouch,        PedalBalanceTouch, ZeroOffsetLeftTouch, ZeroOffsetRightTouch,
        ZeroOffsetRightTouch, AutozeroTouch,     PedalBalanceTouch,   ZeroOffsetLeftTouch};
    // The index stays below kSequenceLength because the count resets when it gets there. A wrong
    // label, such as Autozero clicked twice, leaves the count where it was.
    if (kSequence[mFactoryZeroCount] != touch) {
        return;
    }
    ++mFactoryZeroCount;
    Log::alert("Info::mFactoryZeroCount:" + String() + mFactoryZeroCount);
    if (mFactoryZeroCount == kSequenceLength) {
        Log::alert("Info::factoryZero unlocked");
        ui->menuBox->show();
        // Starting from zero again lets the code be entered once more.
        mFactoryZeroCount = 0;
    }
}
