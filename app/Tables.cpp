#include "app/Tables.h"

#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/KeptRingChange.h"
#include "app/Parse.h"
#include "app/Pelotune.h"
#include "app/Reread.h"
#include "app/RingChangeProcedure.h"
#include "app/Slope.h"
#include "app/UnfinishedRingChange.h"
#include "core/Log.h"
#include "core/String.h"
#include "ui_tables.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>

#include <cmath>
#include <limits>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::VelonixPowerMeterDevice;

namespace {

constexpr int kUserChainring = 0x60;
constexpr int kFactoryChainring = 0x42;
constexpr int kRingBytes = 6;

const char* const kKV7 = "KV7";

// The log carries Latin-1 text.
String text(const QString& value)
{
    return String(value);
}

QString slopeText(float slope, float change)
{
    // A change no factor gives (the current ring's factor unusable) is shown as unknown, never as a
    // number that is none.
    if (!std::isfinite(change)) {
        return QString::asprintf("%.2f (--)", static_cast<double>(slope));
    }
    return QString::asprintf("%.2f (%.1f%%)", static_cast<double>(slope), static_cast<double>(change));
}

} // namespace

Tables::Tables(VelonixPowerMeterDevice* device, Pelotune* mainWindow, float userSlope, float factorySlope)
    : MeterPage(device, mainWindow), ui(std::make_unique<Ui_tables>()), userSlope(userSlope),
      factorySlope(factorySlope), newSlope(userSlope)
{
    ui->setupUi(this);
    // Qt 6 reports a selection by index only; the model is chosen by its entry's text.
    modelConnection = connect(ui->powerMeterCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        powermeterTypeClicked(ui->powerMeterCombo->itemText(index));
    });
    currentRingConnection =
        connect(ui->currentChainringsCombo, &QComboBox::currentIndexChanged, this, &Tables::chainringClicked);
    connect(ui->newChainringsCombo, &QComboBox::currentIndexChanged, this, &Tables::chainringClicked);
    connect(ui->acceptButton, &QPushButton::clicked, this, &Tables::acceptClicked);
    connect(ui->cancelButton, &QPushButton::clicked, this, &Tables::cancelClicked);
    ui->acceptButton->setEnabled(false);
    ui->currentSlopeValue->setText(QString::asprintf("%.2f", static_cast<double>(userSlope)));
    meterModel = device->getPowerMeterModel();
    reread = new Reread(this, [this] { return requests->isOpen(); }, [this] { return readUnknown(); });
    // Says that the rings are coming while they are read again.
    auto* status = new QLabel(this);
    status->setObjectName("rereadStatus");
    status->setTextFormat(Qt::PlainText);
    ui->infoBoxLayout->insertWidget(2, status);
    reread->showOn(status, "Reading the chainrings from the power meter again...");
    keptChanges = mainWindow->ringChanges();
    ringChange = new RingChangeProcedure(this, requests, Writing, device, *keptChanges);
}

Tables::~Tables() = default;

void Tables::pageShown()
{
    parseChainringData();
}

void Tables::pageHidden()
{
    reread->stop();
}

void Tables::helpClicked()
{
    mainWindow->showHelp("calibrationTable");
}

void Tables::cancelClicked()
{
    mainWindow->backClicked();
}

// ---- The data file ----

void Tables::parseChainringData()
{
    Log::alert("Tables::parseChainringData");
    ringNames.clear();
    ringCodes.clear();
    ringFactors.clear();
    chainringNames.clear();

    const QList<QVariant> tables = Parse::loadChainringData(mainWindow->dataFolder());
    for (const QVariant& table : tables) {
        const QMap<QString, QVariant> element = table.toMap();
        const QString kind = element.value("data").toString();
        if (kind == "calibrations") {
            for (const QVariant& entry : element.value("values").toList()) {
                const QMap<QString, QVariant> values = entry.toMap();
                const QString model = values.value("marlet").toString();
                if (model == kKV7 && !meterModel.chainringRegisters) {
                    continue;
                }
                const QList<QVariant> rings = values.value("calibrations").toList();
                QList<QString> names;
                QList<QString> codes;
                QList<float> factors;
                // Whole triples only: a ring without its code and factor can't be used.
                for (qsizetype i = 0; i + 2 < rings.size(); i += 3) {
                    names.append(rings[i].toString());
                    codes.append(rings[i + 1].toString());
                    factors.append(Parse::ringFactor(rings[i + 2]));
                }
                if (rings.size() % 3 != 0) {
                    Log::warning("Tables::parseChainringData incomplete chainring entry ignored");
                }
                {
                    const QSignalBlocker blocker(ui->powerMeterCombo);
                    ui->powerMeterCombo->addItem(model);
                }
                ringNames[model] = names;
                ringCodes[model] = codes;
                ringFactors[model] = factors;
            }
        } else if (kind == "chainrings") {
            chainringNames = element.value("values").toMap();
        } else {
            Log::alert("Sensor::parseChainringData unknown data type found");
        }
    }

    if (meterModel.chainringRegisters) {
        const int entry = ui->powerMeterCombo->findText(kKV7, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (entry >= 0) {
            // The meter's own table, and its current ring from its register: the user chooses only
            // the new ring.
            disconnect(modelConnection);
            disconnect(currentRingConnection);
            ui->powerMeterCombo->setEnabled(false);
            ui->currentChainringsCombo->setEnabled(false);
            ui->powerMeterCombo->setCurrentIndex(entry);
            powermeterTypeClicked(kKV7);
        }
    }

    userRead = false;
    factoryRead = false;
    ask(Reading, "Querying powermeter...", RequestBox::read(RequestBox::Command::Register, false, kUserChainring));
    device->queryRegister(kUserChainring, kRingBytes);
    requests->asked();
}

void Tables::powermeterTypeClicked(QString model)
{
    if (!ringNames.contains(model)) {
        return;
    }
    {
        const QSignalBlocker currentBlocker(ui->currentChainringsCombo);
        const QSignalBlocker newBlocker(ui->newChainringsCombo);
        ui->currentChainringsCombo->clear();
        ui->newChainringsCombo->clear();
        ui->currentChainringsCombo->addItem("Select Current Chainrings");
        ui->newChainringsCombo->addItem("Select New Chainrings");
        for (const QString& name : ringNames.value(model)) {
            ui->currentChainringsCombo->addItem(name);
            ui->newChainringsCombo->addItem(name);
        }
        currentModel = model;
        ui->currentChainringsCombo->setCurrentIndex(0);
        ui->newChainringsCombo->setCurrentIndex(0);
    }
    ui->acceptButton->setEnabled(false);
}

// ---- The meter's ring registers ----

QString Tables::chainringCode(int make, int model)
{
    QString maker("0");
    if (make >= 1 && make <= 26) {
        maker = QChar('A' + make - 1);
    } else if (make >= 'A' && make <= 'Z') {
        maker = QChar(make);
    }
    return maker + QString::number(model);
}

QString Tables::chainringName(int make, int model) const
{
    return chainringNames.value(chainringCode(make, model)).toString();
}

int Tables::teethEntry(QComboBox* combo, int teeth)
{
    return combo->findText(QString::asprintf("Z-Mesh %dT", teeth), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void Tables::registerReceived(VelonixPowerMeterDevice*, int location, int length, unsigned char* data)
{
    Log::alert("Tables::registerReceived location:" + String() + location + " length:" + length);
    if (data == nullptr || length != kRingBytes ||
        (location != kUserChainring && location != kFactoryChainring)) {
        return;
    }
    const auto read = RequestBox::read(RequestBox::Command::Register, false, location);
    const bool asked = answers(read);
    const bool expected = requests->settle(read);
    std::array<std::int32_t, 6>& rings = location == kUserChainring ? userRings : factoryRings;
    for (int i = 0; i < kRingBytes; ++i) {
        rings[i] = data[i];
    }
    // The meter answers: the next register not read is read at once.
    reread->answered();
    const QString outerCode = chainringCode(rings[0], rings[1]);
    const QString innerCode = chainringCode(rings[3], rings[4]);

    if (location == kUserChainring) {
        userRead = true;
        Log::alert("Tables::registerReceived user outer chainring make:" + String() + rings[0] +
                   " model:" + rings[1] + " teeth:" + rings[2]);
        Log::alert("Tables::registerReceived user outer chainring code=" + text(outerCode) +
                   " translates to=" + text(chainringName(rings[0], rings[1])));
        Log::alert("Tables::registerReceived user inner chainring code=" + text(innerCode) +
                   " translates to=" + text(chainringName(rings[3], rings[4])));
        showCurrentRing();
        if (asked && requests->kind() == Checking) {
            // The read after a ring write not confirmed: one box says what the meter holds.
            requests->close();
            ringChecked(true);
            return;
        }
        if (expected && ringCheck) {
            ringChecked();
        }
        if (asked) {
            requests->next(RequestBox::read(RequestBox::Command::Register, false, kFactoryChainring));
            device->queryRegister(kFactoryChainring, kRingBytes);
            requests->asked();
        }
        return;
    }

    const bool firstFactory = !factoryRead;
    factoryRead = true;
    Log::alert("Tables:registerReceived factory outer chainring info: " + String() + rings[0] + "," +
               rings[1] + "," + rings[2]);
    Log::alert("Tables::registerReceived factory outer chainring code=" + text(outerCode) +
               " translates to=" + text(chainringName(rings[0], rings[1])));
    Log::alert("Tables::registerReceived factory inner chainring code=" + text(innerCode) +
               " translates to=" + text(chainringName(rings[3], rings[4])));

    showCurrentRing();
    if (asked) {
        requests->close();
        if (meterModel.chainringRegisters && userRead) {
            // A change cut short under another page is looked at here too: the meter's ring is read,
            // its slope the Slope page read.
            const unsigned char ring[3] = {static_cast<unsigned char>(userRings[0]),
                                           static_cast<unsigned char>(userRings[1]),
                                           static_cast<unsigned char>(userRings[2])};
            ringChange->lookAt(ring, userSlope, [this](float slope) {
                // The Slope page writes it, as after a change that went through.
                Slope::startSetSlope = slope;
                mainWindow->backClicked();
            });
        }
    }
    if (firstFactory && meterModel.chainringRegisters) {
        // A new ring chosen before the factory ring was known: its slope can be worked out now.
        chainringClicked(0);
    }
}

void Tables::showCurrentRing()
{
    if (!meterModel.chainringRegisters || !userRead) {
        return;
    }
    QComboBox* current = ui->currentChainringsCombo;
    const QSignalBlocker blocker(current);
    current->setCurrentIndex(current->count() - 1);
    const int entry = teethEntry(current, userRings[2]);
    if (entry >= 0) {
        Log::alert("Tables::registerReceived changing combo to:" + String() + entry +
                   " equals:" + text(current->itemText(entry)));
        current->setCurrentIndex(entry);
    }
}

// ---- The new slope ----

float Tables::factor(int entry) const
{
    const QList<float> factors = ringFactors.value(currentModel);
    return entry >= 1 && entry <= factors.size() ? factors[entry - 1] : 0.0f;
}

void Tables::chainringClicked(int)
{
    if (!ringFactors.contains(currentModel)) {
        return;
    }
    const int current = ui->currentChainringsCombo->currentIndex();
    const int next = ui->newChainringsCombo->currentIndex();
    if (current <= 0 || next <= 0) {
        ui->acceptButton->setEnabled(false);
        return;
    }

    const bool kv7 = meterModel.chainringRegisters;
    if (kv7 && !factoryRead) {
        // The new slope is scaled from the factory ring, which is still being read.
        ui->newSlopeValue->setText("--");
        ui->acceptButton->setEnabled(false);
        return;
    }
    // A ring without a usable factor gives no slope at all: nothing to accept.
    const bool lastCurrent = current == ui->currentChainringsCombo->count() - 1;
    const bool lastNext = next == ui->newChainringsCombo->count() - 1;
    const int refused = !lastNext && !(factor(next) > 0.0f)
                            ? next
                            : (!kv7 && !lastCurrent && !(factor(current) > 0.0f) ? current : -1);
    if (refused >= 0) {
        refuseSlope("The chainring data file holds no usable factor for the chainring " +
                    (refused == next ? ui->newChainringsCombo->itemText(next)
                                     : ui->currentChainringsCombo->itemText(current)) +
                    ": no slope can be worked out for it.");
        return;
    }
    // The meter's factory slope belongs to its factory ring: on the KV7 the new slope is scaled from
    // there, which needs the factory ring's factor.
    const int reference = kv7 ? teethEntry(ui->newChainringsCombo, factoryRings[2]) : -1;
    const float referenceFactor = reference >= 0 ? factor(reference) : 0.0f;
    const bool unknownReference = kv7 && !(referenceFactor > 0.0f);
    if (unknownReference) {
        Log::error("Tables::chainringClicked factory chainring teeth:" + String() + factoryRings[2] +
                   " not in the table, the slope will not be changed");
    }
    if (next == ui->newChainringsCombo->count() - 1 ||
        (current == ui->currentChainringsCombo->count() - 1 && !kv7) || unknownReference) {
        percent = 0.0f;
        newSlope = userSlope;
        ui->newSlopeValue->setText(slopeText(newSlope, percent));
        const QString text = kv7 ? "<p>You are switching to an unknown chainring.</p> <p>Your slope will not "
                                   "be changed.</p> <p>You "
                                   "will need to use the \"Calibrate Slope\" option to perform a manual "
                                   "calibration of your power "
                                   "meter with this new ring.</p>"
                                 : "<p>You are switching to or from an unknown chainring.</p> <p>Your slope "
                                   "will not be changed.</p> "
                                   "<p>You will need to use the \"Calibrate Slope\" option to perform a "
                                   "manual calibration of your "
                                   "power meter with this new ring.</p>";
        openMessageBox(QMessageBox::Warning, "Notice", text, QMessageBox::Ok, true);
        ui->acceptButton->setEnabled(true);
        return;
    }

    const float currentFactor = factor(current);
    const float newFactor = factor(next);
    float shown = 0.0f;
    if (!kv7) {
        percent = currentFactor != 0.0f ? (newFactor - currentFactor) * 100.0f / currentFactor : 0.0f;
        newSlope = percent * userSlope * 0.01f + userSlope;
        shown = percent;
    } else {
        percent = (newFactor - referenceFactor) * 100.0f / referenceFactor;
        newSlope = percent * factorySlope * 0.01f + factorySlope;
        // The change shown is from the ring now mounted, whose factor may be unusable: then it is
        // unknown, while the slope, from the factory ring, stands.
        shown = std::isfinite(currentFactor) && currentFactor > 0.0f
                    ? (newFactor - currentFactor) * 100.0f / currentFactor
                    : std::numeric_limits<float>::quiet_NaN();
    }
    if (!std::isfinite(newSlope) || !Slope::withinMargin(newSlope)) {
        refuseSlope(QString::asprintf("The factors of the chainring data file give a slope of %.2f, far "
                                      "outside the range of 3.00 to 25.00.",
                                      static_cast<double>(newSlope)));
        return;
    }
    const float worked = newSlope;
    if (Slope::clampSlope(device.get(), newSlope)) {
        // The page shows the slope Accept hands over, which the meter takes only within its range, and
        // the change that slope makes.
        shown = ((1.0f + shown * 0.01f) * newSlope / worked - 1.0f) * 100.0f;
        Log::warning("Tables::chainringClicked slope " + String() + worked + " out of range, limited to:" +
                     newSlope);
        ui->newSlopeValue->setText(slopeText(newSlope, shown));
        openMessageBox(QMessageBox::Warning, "Notice",
                       QString::asprintf("The chainrings chosen give a slope of %.2f, outside the range of 3.00 "
                                         "to 25.00 that the power meter takes.\n\nAccept sets the slope to "
                                         "%.2f, the nearest within the range. Calibrate the slope with \"Calibrate "
                                         "Slope\" once the new chainring is mounted.",
                                         static_cast<double>(worked), static_cast<double>(newSlope)),
                       QMessageBox::Ok, true, true);
        ui->acceptButton->setEnabled(true);
        return;
    }
    ui->newSlopeValue->setText(slopeText(newSlope, shown));
    ui->acceptButton->setEnabled(true);
}

void Tables::refuseSlope(const QString& why)
{
    Log::error("Tables::chainringClicked the chainring factors give no slope, nothing to accept");
    newSlope = userSlope;
    percent = 0.0f;
    ui->newSlopeValue->setText("--");
    ui->acceptButton->setEnabled(false);
    openMessageBox(QMessageBox::Warning, "Notice",
                   why + "\n\nCorrect the chainring data file, or choose other rings.", QMessageBox::Ok, true,
                   true);
}

void Tables::acceptClicked()
{
    if (!std::isfinite(newSlope) || !(newSlope > 0.0f)) {
        return;
    }
    if (!meterModel.chainringRegisters) {
        Slope::startSetSlope = newSlope;
        mainWindow->backClicked();
        return;
    }

    const int next = ui->newChainringsCombo->currentIndex();
    const QList<QString> codes = ringCodes.value(currentModel);
    const QString code = next >= 1 && next <= codes.size() ? codes[next - 1] : QString();
    const QString ring = ui->newChainringsCombo->currentText();
    const Parse::RingRegister chosen = Parse::ringRegister(code, ring);
    const int make = chosen.make;
    const int model = chosen.model;
    const int teeth = chosen.teeth;
    const QString refused = RingChangeProcedure::unstorable(ring, code, chosen);
    if (!refused.isEmpty()) {
        Log::error("Tables::acceptClicked chainring " + text(ring) + " (" + text(code) +
                   ") can't be stored, nothing changed");
        openMessageBox(QMessageBox::Warning, "Failed", refused, QMessageBox::Ok, true, true);
        return;
    }

    // Kept before the ring goes out: the meter may take the ring and be lost before anything confirms
    // it, and until its slope lands the change is half done. The slope as the Slope page writes it.
    UnfinishedRingChange::Change change;
    change.ring = ring;
    change.make = make;
    change.model = model;
    change.teeth = teeth;
    change.oldMake = userRings[0];
    change.oldModel = userRings[1];
    change.oldTeeth = userRings[2];
    if (std::isfinite(newSlope) && newSlope > 0.0f) {
        change.slope = newSlope;
        Slope::clampSlope(device.get(), change.slope);
    }
    // A settings file that cannot take it leaves the change with the program until it closes; a
    // box of it cut short says so.
    ringChange->keep(change);
    // The slope is handed over once the meter has the ring: a ring it never took needs no new slope.
    ringSlope = newSlope;
    Log::alert("Tables::acceptClicked forcing user chainrings to make:" + String() + make +
               " model:" + model + " teeth:" + teeth);
    ringCheck = false;
    ringBytes = {static_cast<unsigned char>(make), static_cast<unsigned char>(model),
                 static_cast<unsigned char>(teeth)};
    ringName = ring;
    oldRingName = ui->currentChainringsCombo->currentText();
    ask(Writing, "Setting chainring:" + ring, RequestBox::write(RequestBox::Command::Register, false, kUserChainring));
    unsigned char bytes[3] = {static_cast<unsigned char>(make), static_cast<unsigned char>(model),
                              static_cast<unsigned char>(teeth)};
    device->setRegister(kUserChainring, 3, bytes);
}

void Tables::registerChanged(VelonixPowerMeterDevice*, int location, int length)
{
    Log::alert("Tables::registerChanged location:" + String() + location + " length:" + length);
    if (location == kUserChainring && length == 3) {
        const auto write = RequestBox::write(RequestBox::Command::Register, false, kUserChainring);
        const bool expected = requests->settle(write);
        if (!answers(write)) {
            if (expected) {
                // The write whose box was cancelled landed: the meter has the new ring.
                checkRing();
                return;
            }
            // Another page's write: this page asked for none, and goes nowhere on it.
            Log::alert("Tables::registerChanged no chainring write of this page, nothing to do");
            return;
        }
        requests->close();
        if (ringSlope > 0.0f) {
            Slope::startSetSlope = ringSlope;
        }
        mainWindow->backClicked();
    }
}

void Tables::requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone)
{
    if (kind == Checking) {
        // The read after a ring write not confirmed: the ring is read again once the meter answers.
        ringCheck = false;
        userRead = false;
        healLater();
        return;
    }
    if (kind == Reading) {
        // The registers not read are read again at once, without a box.
        healLater(0);
        return;
    }
    if (kind != Writing || !waited) {
        return;
    }
    if (gone) {
        // The ring never went out: the meter's ring and slope still belong together.
        Log::alert("Tables::requestCancelled the chainring write never went out, forgetting the change");
        keptChanges->forget(ringChange->meterSerial());
        return;
    }
    // The ring may land without its slope: the meter's ring tells, once the write has ended.
    Log::alert("Tables::requestCancelled the chainring write may still land");
    requests->expect(*waited);
}

void Tables::requestFailed(int kind, const vant::device::PowerMeterRequest& request)
{
    if (kind == Reading && request.read) {
        // The rings are read again once the meter answers; the current ring shows then.
        RequestBox::tellNoAnswer(this, "its chainrings");
        healLater();
        return;
    }
    if (kind == Writing && !request.read) {
        // The meter may hold the old ring or the new one: what it holds is read behind the same box,
        // and one box at the end says both.
        ringCheck = true;
        ask(Checking, "Setting chainring:" + ringName,
            RequestBox::read(RequestBox::Command::Register, false, kUserChainring));
        device->queryRegister(kUserChainring, kRingBytes);
        requests->asked();
        return;
    }
    if (kind == Checking) {
        // The ring the meter holds is not known: the change stays kept for the next connection, and
        // the ring is read again once the meter answers.
        ringCheck = false;
        userRead = false;
        {
            const QSignalBlocker blocker(ui->currentChainringsCombo);
            ui->currentChainringsCombo->setCurrentIndex(0);
        }
        QMessageBox* box =
            RequestBox::tellNotConfirmed(this, "the chainring", ringName, RequestBox::Held::Unknown, oldRingName);
        box->setText(box->text() + ringChange->keptOnlyText());
        healLater();
        return;
    }
    MeterPage::requestFailed(kind, request);
}

void Tables::expectedFailed(const vant::device::PowerMeterRequest& request)
{
    if (!request.read) {
        // A ring write the user cancelled, given up by the device too: the meter's ring tells.
        checkRing();
        return;
    }
    if (!ringCheck) {
        // A ring register read again for the meter's silence: read again until it answers.
        healLater();
        return;
    }
    MeterPage::expectedFailed(request);
    // The ring the meter holds is not known: the change stays kept for the next connection.
    ringCheck = false;
}

void Tables::healLater(int delayMs)
{
    if (isVisible()) {
        reread->later(delayMs);
    }
}

bool Tables::readUnknown()
{
    for (int location : {kUserChainring, kFactoryChainring}) {
        if (location == kUserChainring ? userRead : factoryRead) {
            continue;
        }
        const auto read = RequestBox::read(RequestBox::Command::Register, false, location);
        if (!requests->expects(read)) {
            Log::alert("Tables::heal reading again the chainring register not answered:" + String() + location);
            requests->expect(read);
            device->queryRegister(location, kRingBytes);
            requests->asked();
        }
        return true;
    }
    return false;
}

void Tables::checkRing()
{
    ringCheck = true;
    requests->expect(RequestBox::read(RequestBox::Command::Register, false, kUserChainring));
    device->queryRegister(kUserChainring, kRingBytes);
}

void Tables::ringChecked(bool notConfirmed)
{
    ringCheck = false;
    const bool landed = userRings[0] == ringBytes[0] && userRings[1] == ringBytes[1] && userRings[2] == ringBytes[2];
    const auto checked = ringChange->ringChecked(ringName, landed, [this](float slope) {
        // The Slope page writes it, as after a change that went through.
        Slope::startSetSlope = slope;
        mainWindow->backClicked();
    });
    if (checked == RingChangeProcedure::Checked::Offered || !notConfirmed) {
        return;
    }
    RequestBox::tellNotConfirmed(this, "the chainring", ringName, landed ? RequestBox::Held::New : RequestBox::Held::Old,
                                 oldRingName);
}
