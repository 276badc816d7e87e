#include "calibration/Calibrate.h"

#include "ant/babel/SportData.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/Pelotune.h"
#include "calibration/Results.h"
#include "calibration/view/RezezazWidget.h"
#include "core/Log.h"
#include "core/String.h"
#include "scene/Engine.h"
#include "ui_calibrate.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::SportDevice;
using vant::device::VelonixPowerMeterDevice;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr int kFrameMs = 33;
// Sideways pixels of drag per radian of turn.
constexpr float kDragPixels = 50.0f;
// Readings beyond this (N·m) are no torque a hanging weight makes.
constexpr float kLargestReading = 500.0f;
// The unloaded readings may differ by this much (N·m) before the user is asked to retest.
constexpr float kAllowedDrift = 0.5f;
constexpr double kPoundsToKg = 0.45359237;

const char* const kWarningText =
    "<p>Slope Calibration is not a normal maintenance procedure.</p> \t\t\t\t\t\t\t\t\t\t\t\t   "
    "<p>It is only useful when changing to different chainrings.</p> \t\t\t\t\t\t\t\t\t\t\t\t   "
    "<p>It is less accurate than factory calibration.</p> \t\t\t\t\t\t\t\t\t\t\t\t   "
    "<p>The slope does not change with time or usage.</p>";

// A reading the user may take is one whose recent values do not swing by more than this (N·m) up and
// down: about 3 % of the torque of 20 kg on a 175 mm arm.
constexpr float kSteadyReading = 1.0f;
// How many of the latest readings (the meter sends about four a second) show whether it swings.
constexpr std::size_t kReadingsLooked = 6;
// A typed crank-arm length (mm) and weight (kg) outside these are no real ones.
constexpr double kShortestArm = 50.0;
constexpr double kLongestArm = 300.0;
constexpr float kHeaviestWeight = 200.0f;

using Slot = CalibrationSteps::Slot;

} // namespace

Calibrate::Calibrate(VelonixPowerMeterDevice* device, Pelotune* mainWindow, float currentSlope)
    : MeterPage(device, mainWindow), ui(std::make_unique<Ui_calibrate>()),
      steps(CalibrationSteps::forReadings(device->getPowerMeterModel().calibrationReadings))
{
    ui->setupUi(this);
    ui->rezezaz->create(true, false);
    connect(ui->rezezaz, &RezezazWidget::needsFrame, this, [this] {
        if (view) {
            view->changed();
        }
    });

    frameTimer = new QTimer(this);
    frameTimer->setInterval(kFrameMs);
    connect(frameTimer, &QTimer::timeout, this, &Calibrate::update);
    frameTimer->start();

    connect(ui->button, &QPushButton::clicked, this, &Calibrate::continueClicked);
    ui->button->setObjectName("continueButton");
    this->currentSlope = currentSlope;

    QSettings settings("drivana", "pelotune");
    ui->crankArmLengthValue->setText(QString::number(settings.value("length", 0).toFloat()));
    ui->weightUsedValue->setText(QString::number(settings.value("weight", 0).toFloat()));
    if (settings.value("weightUnits", 0).toInt() == 0) {
        ui->weightUsedKg->setChecked(true);
    } else {
        ui->weightUsedLbs->setChecked(true);
    }

    view = std::make_unique<CalibrationScene>(
        CalibrationScene::createEngine(ui->rezezaz->getRenderDevice(), ui->rezezaz->getAudioDevice()).get());

    ui->button->setText("Continue");
    lowWeightWarned = false;
    setProperty(Pelotune::kLostWorkProperty, "calibration");
    QTimer::singleShot(0, this, &Calibrate::showWarning);
}

Calibrate::~Calibrate()
{
    Log::alert("Calibrate::~Calibrate");
    QSettings settings("drivana", "pelotune");
    settings.setValue("length", ui->crankArmLengthValue->text().toFloat());
    settings.setValue("weight", ui->weightUsedValue->text().toFloat());
    settings.setValue("weightUnits", ui->weightUsedKg->isChecked() ? 0 : 1);
    settings.sync();

    view.reset();
    device->removePowerMeterDeviceListener(this);
    delete frameTimer;
    frameTimer = nullptr;
    delete dialog.data();
}

// ---- The 3D view ----

void Calibrate::update()
{
    drew = view != nullptr && view->frame(kFrameMs);
}

void Calibrate::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    lastX = static_cast<std::int32_t>(event->position().x());
    lastY = static_cast<std::int32_t>(event->position().y());
    dragging = true;
}

void Calibrate::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!dragging) {
        return;
    }
    const auto x = static_cast<std::int32_t>(event->position().x());
    dragAngle += static_cast<float>(x - lastX) / kDragPixels;
    if (dragAngle > kTwoPi) {
        dragAngle -= kTwoPi;
    } else if (dragAngle < 0.0f) {
        dragAngle += kTwoPi;
    }
    view->setModelTurn(dragAngle);
    lastX = x;
    lastY = static_cast<std::int32_t>(event->position().y());
}

void Calibrate::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    dragging = false;
}

// ---- Readings and the step machine ----

void Calibrate::pageShown()
{
    // White, as every text on the window's dark background: black would not stand out from it.
    ui->instructions->setStyleSheet("QLabel { color:white; }");
}

void Calibrate::meterLost()
{
    if (closing) {
        // The meter cannot be asked any more; the home page says it was lost.
        closing = false;
        mainWindow->closeNotHeld(this);
    }
    closeDialog();
    MeterPage::meterLost();
}

void Calibrate::dataReceived(SportDevice*, int)
{
    float torque = 0.0f;
    if (!device->sportData || !device->sportData->getField(&torque, vbabel::data::Field::Torque)) {
        return;
    }
    if (!(std::fabs(torque) <= kLargestReading)) {
        return;
    }
    currentReading = torque;
    stepReadings.push_back(torque);
    while (stepReadings.size() > kReadingsLooked) {
        stepReadings.pop_front();
    }
    const CalibrationSteps::Step* row = steps.at(step);
    if (row != nullptr && row->slot != Slot::None && setting == ModeChange::Setting::Calibration) {
        ui->button->setText(QString::asprintf("Take reading (%.4f)", static_cast<double>(torque)));
    }
}

void Calibrate::beginStep()
{
    stepReadings.clear();
    const CalibrationSteps::Step* row = steps.at(step);
    ui->button->setText(row != nullptr && row->slot != Slot::None && setting == ModeChange::Setting::Calibration
                            ? "Waiting for a reading..."
                            : "Continue");
}

bool Calibrate::readingSwings(float& lowest, float& highest) const
{
    // A weight settling moves the reading one way; one that sways takes it up and down again: some
    // reading stands clear above (or below) readings both before and after it.
    const std::vector<float> values(stepReadings.begin(), stepReadings.end());
    lowest = highest = values.empty() ? 0.0f : values.front();
    for (float value : values) {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    for (std::size_t middle = 1; middle + 1 < values.size(); ++middle) {
        const auto beforeRange = std::minmax_element(values.begin(), values.begin() + middle);
        const auto afterRange = std::minmax_element(values.begin() + middle + 1, values.end());
        const float value = values[middle];
        const bool peak = value - *beforeRange.first > kSteadyReading && value - *afterRange.first > kSteadyReading;
        const bool trough =
            *beforeRange.second - value > kSteadyReading && *afterRange.second - value > kSteadyReading;
        if (peak || trough) {
            return true;
        }
    }
    return false;
}

double Calibrate::typedLength() const
{
    return static_cast<double>(ui->crankArmLengthValue->text().toFloat()) * 0.001;
}

float Calibrate::typedWeight() const
{
    const float typed = ui->weightUsedValue->text().toFloat();
    if (ui->weightUsedKg->isChecked()) {
        return typed;
    }
    return static_cast<float>(static_cast<double>(typed) * kPoundsToKg);
}

QMessageBox* Calibrate::warningBox(const QString& title, const QString& text)
{
    return openMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, true);
}

void Calibrate::continueClicked()
{
    if (!replaying && !requests->isOpen() && modeRequest == 2) {
        // The meter is asked to leave its calibration setting: no placement is asked of the user now.
        Log::alert("Calibrate::continueClicked the exit is asked");
        exitCalibration();
        return;
    }
    if (!replaying && !requests->isOpen() && setting != ModeChange::Setting::Calibration) {
        // No placement without the meter's confirmation of its calibration setting: its readings would
        // be of the normal one.
        if (finishFailed()) {
            // Every reading is taken: the finish is asked again.
            Log::alert("Calibrate::continueClicked the finish is asked again");
            finishCalibration();
            return;
        }
        Log::alert("Calibrate::continueClicked the meter has not confirmed its calibration setting");
        askChange(step == 0 ? ModeChange::Kind::Start : ModeChange::Kind::Return);
        return;
    }
    if (dragAngle != 0.0f) {
        const float target = dragAngle > kPi ? kTwoPi : 0.0f;
        if (replaying) {
            view->setModelTurn(target);
        } else {
            view->turnModelBack(dragAngle, target);
        }
        dragAngle = 0.0f;
    }

    // Lengths and weights that are no numbers, or none a crank arm and a hanging weight could have,
    // would give a slope of nothing measured.
    const double length = typedLength();
    const float weight = typedWeight();
    const bool lengthValid = length * 1000.0 >= kShortestArm && length * 1000.0 <= kLongestArm;
    const bool weightValid = weight > 0.0f && weight <= kHeaviestWeight;
    if (!lengthValid || !weightValid) {
        if (!lengthValid) {
            ui->crankArmLengthValue->clear();
        }
        if (!weightValid) {
            ui->weightUsedValue->clear();
        }
        warningBox("Invalid values", "Please enter a valid length and weight and try again.");
        return;
    }
    if (weight <= 9.0f) {
        warningBox("Invalid weight",
                   "The weight is too low to properly calibrate a power meter. Velonix recommands at least 20kg.");
        return;
    }
    if (weight < 20.0f && !lowWeightWarned) {
        lowWeightWarned = true;
        warningBox("Low weight", "Velonix recommends a minimum of 20kg to calibrate your power meter. You may "
                                 "continue, but your results may be inaccurate.");
    }

    const CalibrationSteps::Step* row = steps.at(step);
    if (row == nullptr) {
        Log::error("Calibrate::continueClicked no placement at step:" + String() + step);
        return;
    }
    if (!replaying && row->slot != Slot::None) {
        // Only a reading of this placement will do: none from before the step began (a meter that
        // fell silent, a second click).
        if (stepReadings.empty()) {
            Log::alert("Calibrate::continueClicked no reading yet at step:" + String() + step);
            ui->button->setText("Waiting for a reading...");
            return;
        }
        float lowest = 0.0f;
        float highest = 0.0f;
        if (readingSwings(lowest, highest)) {
            Log::alert("Calibrate::continueClicked reading swings at step:" + String() + step);
            warningBox("Unsteady reading",
                       QString::asprintf("The reading swings between %.2f and %.2f Nm. Let the weight hang still, "
                                         "then press the button again.",
                                         static_cast<double>(lowest), static_cast<double>(highest)));
            return;
        }
    }
    press(*row);
}

float& Calibrate::slot(Slot slot)
{
    const int index = CalibrationSteps::readingIndex(slot);
    if (index >= 0) {
        return readings[index];
    }
    return slot == Slot::FirstReference ? firstReference : finalReference;
}

void Calibrate::press(const CalibrationSteps::Step& row)
{
    Log::alert("Calibrate::continueClicked step:" + String() + step + " reading:" + currentReading +
               " replaying:" + replaying);
    // A press replayed by Back only shows its instruction again: the reading it took stays.
    const bool replay = replaying;
    replaying = false;
    if (!replay && row.slot != Slot::None) {
        slot(row.slot) = currentReading;
    }
    if (row.instruction == nullptr) {
        // The final unloaded reading: a press after a retest or "Redo Step 6" takes a new one.
        beginStep();
        checkDrift();
        return;
    }
    placement = row.instruction;
    ui->instructions->setText(row.instruction);
    if (!replay) {
        if (row.step == 0) {
            ui->crankArmLengthValue->setEnabled(false);
            ui->weightUsedValue->setEnabled(false);
            ui->weightUsedKg->setEnabled(false);
            ui->weightUsedLbs->setEnabled(false);
        }
        view->moveTo(row.parts, row.crankAngle);
    }
    step = row.next;
    beginStep();
    showSetting();
}

void Calibrate::checkDrift()
{
    const float initial = slot(steps.initialReference());
    if (std::fabs(initial - finalReference) <= kAllowedDrift) {
        finishCalibration();
        return;
    }
    closeDialog();
    auto* box = new QMessageBox(QMessageBox::Warning, "Warning",
                                "The initial and final reference measurements differ by more than 0.5 Nm.  "
                                "Pelotune suggests retesting the measurements.",
                                QMessageBox::NoButton, this);
    QPushButton* retest = box->addButton("Retest", QMessageBox::NoRole);
    box->addButton("Redo Step 6", QMessageBox::YesRole);
    QPushButton* ignore = box->addButton("Ignore", QMessageBox::ApplyRole);
    dialog = box;
    // The box runs its own event loop, in which the page may be taken down (the meter lost).
    QPointer<Calibrate> self(this);
    box->exec();
    if (self.isNull()) {
        return;
    }
    QAbstractButton* pressed = box->clickedButton();
    if (dialog == box) {
        dialog = nullptr;
    }
    box->deleteLater();
    if (pressed == ignore) {
        finishCalibration();
    } else if (pressed == retest) {
        step = 0;
        continueClicked();
    }
    // "Redo Step 6" or the box closed: the next press takes the final unloaded reading again.
}

// ---- Mode changes ----

void Calibrate::closeDialog()
{
    if (dialog) {
        // A busy box that is closed says it was cancelled: that is no longer the user's doing.
        dialog->disconnect(this);
        dialog->close();
        dialog->deleteLater();
        dialog = nullptr;
    }
}

void Calibrate::showWarning()
{
    closeDialog();
    if (!viewReported && ui->rezezaz->getRenderDevice() == nullptr) {
        // Told once the page stands on the window, never while it is being made: the meter may go
        // while the box is up.
        viewReported = true;
        auto* box = new QMessageBox(QMessageBox::Critical, "Error", RezezazWidget::unavailableText(),
                                    QMessageBox::Ok, this);
        box->setModal(true);
        connect(box, &QMessageBox::finished, this, &Calibrate::showWarning);
        dialog = box;
        box->show();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, "Warning", kWarningText, QMessageBox::Ok, this);
    box->setModal(true);
    connect(box, &QMessageBox::buttonClicked, this, &Calibrate::warningClicked);
    dialog = box;
    box->show();
}

void Calibrate::askChange(ModeChange::Kind kind)
{
    closeDialog();
    change.emplace(kind);
    modeRequest = change->modeRequest();
    if (kind == ModeChange::Kind::Start && normalCadence < 0 && !earlier) {
        // What the finish and the exit put back is what the meter held before.
        change->step = ModeChange::Step::ReadingCadence;
        ask(static_cast<int>(kind), change->busyText(), RequestBox::read(RequestBox::Command::Cadence));
        device->doQueryCadence();
        requests->asked();
        return;
    }
    if (earlier) {
        // One write of the setting at a time: the meter's confirmation then names the one that landed.
        // The box waits for the end of the one before (expected since its box was cancelled).
        change->step = ModeChange::Step::AfterEarlierWrite;
        ask(static_cast<int>(kind), change->busyText(), std::nullopt);
        return;
    }
    if (kind == ModeChange::Kind::Exit && setting == ModeChange::Setting::Normal) {
        // The meter never left its normal setting (or is confirmed back in it): nothing to put back.
        change->step = ModeChange::Step::Confirmed;
        leave();
        return;
    }
    writeChange();
}

void Calibrate::writeChange()
{
    const auto write = RequestBox::write(RequestBox::Command::Cadence);
    change->step = ModeChange::Step::Writing;
    change->written = change->cadence(normalCadence);
    if (requests->isOpen()) {
        requests->next(write);
    } else {
        ask(static_cast<int>(change->kind), change->busyText(), write);
    }
    Log::alert("Calibrate::writeChange cadence:" + String() + change->written);
    device->setCadence(change->written);
    requests->asked();
}

void Calibrate::warningClicked()
{
    askChange(ModeChange::Kind::Start);
}

void Calibrate::finishCalibration()
{
    askChange(ModeChange::Kind::Finish);
}

void Calibrate::exitCalibration()
{
    if (earlier && earlier->kind == ModeChange::Kind::Exit && !requests->isOpen()) {
        // The exit is on its way (its box cancelled): its box comes back until it has ended.
        const auto write = RequestBox::write(RequestBox::Command::Cadence);
        closeDialog();
        change = earlier;
        earlier.reset();
        change->step = ModeChange::Step::Writing;
        modeRequest = change->modeRequest();
        requests->reopen(static_cast<int>(change->kind), change->busyText(), write);
        return;
    }
    askChange(ModeChange::Kind::Exit);
}

void Calibrate::cancel()
{
    closeDialog();
    mainWindow->backClicked();
}

void Calibrate::leave()
{
    if (closing) {
        closing = false;
        mainWindow->closeHeldEnded(this, true);
    }
    exitConfirmed = true;
    mainWindow->backClicked();
}

void Calibrate::cadenceReceived(VelonixPowerMeterDevice*, int cadence)
{
    const auto read = RequestBox::read(RequestBox::Command::Cadence);
    if (!answers(read) || !change || change->step != ModeChange::Step::ReadingCadence) {
        return;
    }
    Log::alert("Calibrate::cadenceReceived cadence:" + String() + cadence);
    normalCadence = cadence;
    writeChange();
}

void Calibrate::cadenceChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Calibrate::cadenceChanged modeRequest:" + String() + modeRequest);
    const auto write = RequestBox::write(RequestBox::Command::Cadence);
    if (earlier && requests->settle(write)) {
        earlierEnded(true);
        return;
    }
    if (!answers(write)) {
        Log::alert("Calibrate::cadenceChanged no mode change of the wizard waits for it");
        return;
    }
    changeConfirmed();
}

void Calibrate::changeConfirmed()
{
    requests->close();
    change->step = ModeChange::Step::Confirmed;
    setting = change->target();
    if (closing && change->enters()) {
        // The window waits: the meter is asked out of its calibration setting at once.
        exitCalibration();
        return;
    }
    switch (change->kind) {
    case ModeChange::Kind::Exit:
        leave();
        return;
    case ModeChange::Kind::Finish: {
        if (closing) {
            // The meter is back at its setting; the results are not shown, the window goes.
            closing = false;
            mainWindow->closeHeldEnded(this, true);
        }
        const float length = static_cast<float>(typedLength());
        const float weight = typedWeight();
        const float zero = (slot(steps.initialReference()) + finalReference) * 0.5f;
        deleteLater();
        mainWindow->addStackedWidget(new Results(device.get(), mainWindow, currentSlope, length, weight, readings[0],
                                                 readings[1], readings[2], readings[3], zero, 0.0f));
        return;
    }
    case ModeChange::Kind::Start:
        view->turnCrankOnce();
        break;
    case ModeChange::Kind::Return:
        break;
    }
    showSetting();
}

void Calibrate::earlierEnded(bool landed)
{
    const ModeChange was = *earlier;
    earlier.reset();
    setting = landed ? was.target() : ModeChange::Setting::Unknown;
    Log::alert("Calibrate::earlierEnded cadence:" + String() + was.written + (landed ? " landed" : " given up"));
    if (change && change->step == ModeChange::Step::AfterEarlierWrite && requests->isOpen()) {
        if (change->kind == ModeChange::Kind::Exit && setting == ModeChange::Setting::Normal) {
            // The earlier write put the meter back: the exit has nothing left to write.
            requests->close();
            change->step = ModeChange::Step::Confirmed;
            leave();
            return;
        }
        writeChange();
        return;
    }
    if (requests->isOpen()) {
        return;
    }
    // Nothing was asked after it: the earlier write decides.
    if (was.kind == ModeChange::Kind::Exit) {
        if (landed) {
            leave();
        } else {
            exitNotConfirmed();
        }
        return;
    }
    if (!landed) {
        MeterPage::expectedFailed(RequestBox::write(RequestBox::Command::Cadence));
    }
    showSetting();
}

void Calibrate::requestCancelled(int, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone)
{
    if (closing) {
        // The user stops what the window's close waited for: the window stays.
        closing = false;
        mainWindow->closeNotHeld(this);
    }
    if (!change) {
        return;
    }
    const ModeChange::Step was = change->step;
    change->step = ModeChange::Step::GivenUp;
    if (was == ModeChange::Step::AfterEarlierWrite || was == ModeChange::Step::ReadingCadence) {
        // Nothing of this change reached the meter; an earlier write that may still land decides.
        modeRequest = earlier ? earlier->modeRequest() : ModeChange(ModeChange::Kind::Start).modeRequest();
        if (change->kind == ModeChange::Kind::Start && setting == ModeChange::Setting::Normal && !earlier) {
            // The user leaves before anything was written.
            Log::alert("Calibrate::requestCancelled the start wrote nothing, leaving");
            leave();
            return;
        }
        showSetting();
        return;
    }
    if (!waited) {
        return;
    }
    if (!gone) {
        // The write may still land: its end is expected, and the meter's setting is unknown until then.
        earlier = *change;
        setting = ModeChange::Setting::Unknown;
        requests->expect(*waited);
    }
    switch (change->kind) {
    case ModeChange::Kind::Start:
        if (setting == ModeChange::Setting::Normal) {
            Log::alert("Calibrate::requestCancelled the start never went out, leaving");
            leave();
            return;
        }
        // The meter may enter its calibration setting: it is asked out of it once that has ended.
        askChange(ModeChange::Kind::Exit);
        return;
    case ModeChange::Kind::Finish:
        if (gone) {
            // The meter is still in its calibration setting: the last reading can be taken again.
            modeRequest = 0;
            showSetting();
            return;
        }
        askChange(ModeChange::Kind::Return);
        return;
    case ModeChange::Kind::Return:
        // The wizard stays at its placement, which shows once the meter confirmed its setting.
        modeRequest = 0;
        showSetting();
        return;
    case ModeChange::Kind::Exit:
        if (gone) {
            // The meter holds what it held: the wizard stays.
            Log::alert("Calibrate::requestCancelled the exit never went out, the wizard stays");
            modeRequest = 0;
        }
        // Otherwise it may still land: the wizard leaves at its end, and says so when it fails.
        showSetting();
        return;
    }
}

void Calibrate::requestFailed(int, const vant::device::PowerMeterRequest& request)
{
    if (!change) {
        return;
    }
    change->step = ModeChange::Step::Failed;
    if (request.read) {
        // The start's read: nothing was written.
        startNotConfirmed(change->kind, true);
        return;
    }
    setting = ModeChange::Setting::Unknown;
    if (closing && change->kind != ModeChange::Kind::Exit) {
        // The window waits: the meter, which may have taken the change, is asked out of it.
        exitCalibration();
        return;
    }
    switch (change->kind) {
    case ModeChange::Kind::Exit:
        exitNotConfirmed();
        break;
    case ModeChange::Kind::Finish:
        finishNotConfirmed();
        break;
    default:
        startNotConfirmed(change->kind, false);
        break;
    }
    showSetting();
}

void Calibrate::expectedFailed(const vant::device::PowerMeterRequest& request)
{
    if (earlier && request == RequestBox::write(RequestBox::Command::Cadence)) {
        earlierEnded(false);
        return;
    }
    MeterPage::expectedFailed(request);
}

void Calibrate::showSetting()
{
    if (step == 0 || placement.isEmpty()) {
        return;
    }
    if (setting == ModeChange::Setting::Calibration) {
        if (ui->instructions->text() != placement) {
            ui->instructions->setText(placement);
            beginStep();
        }
        return;
    }
    if (modeRequest == 2) {
        ui->instructions->setText("The power meter has not confirmed the end of calibration. Press Continue or "
                                  "Back to ask it again.");
    } else if (finishFailed()) {
        ui->instructions->setText("Every reading is taken, but the power meter has not confirmed the end of "
                                  "calibration. Press Continue to finish again.");
    } else {
        ui->instructions->setText("The power meter has not confirmed that it is in its calibration setting, so no "
                                  "reading can be taken. Press Continue to switch it into it again.");
    }
    ui->button->setText("Continue");
}

bool Calibrate::finishFailed() const
{
    return step == CalibrationSteps::kFinalStep && change && change->kind == ModeChange::Kind::Finish &&
           change->step == ModeChange::Step::Failed;
}

void Calibrate::finishNotConfirmed()
{
    closeDialog();
    auto* box = new QMessageBox(QMessageBox::Warning, RequestBox::kNotConfirmedTitle,
                                "Every reading is taken, but the power meter did not confirm the end of calibration "
                                "and may still be in its calibration setting. Bring the ANT stick closer to the power "
                                "meter and turn the crank, then press Continue to finish again.",
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setModal(true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    dialog = box;
    box->show();
}

void Calibrate::startNotConfirmed(ModeChange::Kind kind, bool read)
{
    closeDialog();
    QString text;
    if (read) {
        text = "The power meter did not answer when its setting was read, so nothing was changed and the "
               "calibration has not started.";
    } else if (kind == ModeChange::Kind::Start) {
        text = "The power meter's setting was read, but the power meter did not confirm the switch into its "
               "calibration setting, so it may still be in its normal setting. The calibration has not started.";
    } else {
        text = "The power meter did not confirm the switch back into its calibration setting, so it may still "
               "be in its normal setting. The readings taken are kept.";
    }
    text += " Bring the ANT stick closer to the power meter and turn the crank, then press Continue to try again, "
            "or Back to leave.";
    auto* box = new QMessageBox(QMessageBox::Warning, read ? RequestBox::kNoAnswerTitle : RequestBox::kNotConfirmedTitle,
                                text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setModal(true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    dialog = box;
    box->show();
}

void Calibrate::exitNotConfirmed()
{
    closeDialog();
    if (closing) {
        closing = false;
        showSetting();
        mainWindow->closeHeldEnded(this, false, "Exiting Calibration",
                                   "The power meter did not confirm the end of calibration and may still be in its "
                                   "calibration setting. If Pelotune is closed now, the power meter may stay in it.\n\n"
                                   "Bring the ANT stick closer to the power meter and turn the crank, then press Try "
                                   "Again.");
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, RequestBox::kNotConfirmedTitle,
                                "The power meter did not confirm the end of calibration and may still be in its "
                                "calibration setting. Bring the ANT stick closer to the power meter and turn the "
                                "crank, then press Try Again.",
                                QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    QPushButton* again = box->addButton("Try Again", QMessageBox::AcceptRole);
    box->addButton("Cancel", QMessageBox::RejectRole);
    box->setModal(true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, again](QAbstractButton* pressed) {
        if (pressed == again) {
            exitCalibration();
        }
        // Cancel: the wizard stays, with the meter maybe in its calibration setting; Back asks again.
    });
    dialog = box;
    box->show();
}

// ---- Back ----

void Calibrate::closeEvent(QCloseEvent* event)
{
    if (exitConfirmed) {
        event->accept();
        return;
    }
    if (mainWindow->unwinding() && modeRequest == 2 && (requests->isOpen() || (dialog && dialog->isVisible()))) {
        // The window goes back to its menu (the meter or the stick lost), which does not wait; the
        // wizard has asked the meter out of its calibration setting.
        Log::warning("Calibrate::closeEvent leaving before the meter confirmed the end of calibration");
        event->accept();
        return;
    }
    if (!mainWindow->unwinding() && requests->isOpen()) {
        // A mode change is on its way behind its box: Back waits for its end (or its Cancel).
        Log::alert("Calibrate::closeEvent a mode change is on its way, Back waits for it");
        event->ignore();
        return;
    }
    const bool leaving = modeRequest == 2 || steps.backTo(step) == nullptr;
    if (leaving && setting == ModeChange::Setting::Normal && !earlier) {
        // The meter never left its normal setting, or is confirmed back in it: nothing to put back.
        Log::alert("Calibrate::closeEvent the meter is in its normal setting, leaving");
        closeDialog();
        exitConfirmed = true;
        event->accept();
        return;
    }
    if (modeRequest == 2) {
        // The exit was cancelled or not confirmed: the wizard still waits for the meter, and asks it
        // again.
        event->ignore();
        exitCalibration();
        return;
    }
    event->ignore();
    // What was moving stops where it was going: the parts at their placement, the crank at its
    // angle, the model at its whole turn when it was turning back from a drag.
    view->stopAtPose();
    if (dragAngle == 0.0f) {
        view->setModelTurn(0.0f);
    }
    const CalibrationSteps::Step* again = steps.backTo(step);
    if (again == nullptr) {
        exitCalibration();
        return;
    }
    if (setting != ModeChange::Setting::Calibration) {
        // The meter may be out of its calibration setting (a finish landed or was not confirmed): it
        // goes back into it for the readings still to come.
        askChange(ModeChange::Kind::Return);
    }
    // The pose that goes with the instruction before the one shown; its press runs again.
    view->poseAtOnce(again->parts, again->crankAngle);
    replaying = true;
    step = again->step;
    continueClicked();
}

bool Calibrate::holdClose()
{
    const bool written = setting != ModeChange::Setting::Normal || earlier ||
                         (change && change->step == ModeChange::Step::Writing);
    if (exitConfirmed || !written) {
        return false;
    }
    Log::alert("Calibrate::holdClose the window closes once the power meter is out of its calibration setting");
    closing = true;
    if (!requests->isOpen()) {
        exitCalibration();
    }
    // Otherwise the mode change on its way ends first: an exit's end is the window's, another's asks
    // the exit.
    return true;
}

void Calibrate::helpClicked()
{
    mainWindow->showHelp("calibrateSlope");
}
