#pragma once

#include "ant/device/PowerMeterModel.h"
#include "app/ConnectionSteps.h"
#include "app/MeterListener.h"
#include "app/KeptRingChange.h"
#include "app/RequestBox.h"
#include "app/Reread.h"
#include "app/RingChangeProcedure.h"
#include "app/UnfinishedRingChange.h"
#include "core/IntrusivePointer.h"

#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ConnectionWatchdog;
class Pelotune;
class QProgressDialog;
class QTimer;
class Ui_sensor;

namespace vant::device {
class SportDevice;
class VelonixPowerMeterDevice;
} // namespace vant::device

// The home page of a connected power meter: its device number, software revision and live power,
// cadence, torque and revolutions, and the buttons to every other page of the meter. The first time
// it is shown it brings the meter into shape (power balance on, BLE on for the model that has it, the
// cadence mode the program needs); every later show verifies the cadence mode again, and for the KV7
// model the chainring registers, whose ring it lets the user change with the slope rescaled to match
// (the change's steps, words and offer are its RingChangeProcedure's).
// It writes back only the cadence mode it read: a check the meter leaves unanswered is said and asked
// again once the meter answers, and a meter whose data arrives stays connected; the connection's
// watchdog declares the meter lost when it falls silent, under any of its pages. The main window
// creates it once a
// meter is opened and owns it on its page stack; the page holds its own reference to the meter.
class Sensor : public QWidget, public MeterListener, private RingChangeProcedure::Page
{
    Q_OBJECT

public:
    // Milliseconds of a steady clock; the stale-data rule measures with it.
    using Clock = std::function<std::int64_t()>;

    // `clock` empty takes the system's millisecond clock.
    Sensor(vant::device::VelonixPowerMeterDevice* device, Pelotune* mainWindow, Clock clock = {});
    ~Sensor() override;

    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    // vant::device::SportDeviceListener
    // The meter's channel closed: back to the menu without a message.
    void closed(vant::device::SportDevice* device) override;
    void dataReceived(vant::device::SportDevice* device, int fields) override;
    void calibrateReceived(vant::device::SportDevice* device, bool passed, int value) override;

    // vant::device::VelonixPowerMeterDeviceListener
    void cadenceModeChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void cadenceModeReceived(vant::device::VelonixPowerMeterDevice* device, int cadence, int mode) override;
    void slopeChanged(vant::device::VelonixPowerMeterDevice* device, bool factory) override;
    void slopeReceived(vant::device::VelonixPowerMeterDevice* device, float slope, bool factory) override;
    void pedalBalanceChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void pedalBalanceReceived(vant::device::VelonixPowerMeterDevice* device, bool on) override;
    void registerChanged(vant::device::VelonixPowerMeterDevice* device, int location, int length) override;
    void commandFailed(vant::device::VelonixPowerMeterDevice* device,
                       const vant::device::PowerMeterRequest& request) override;
    void registerReceived(vant::device::VelonixPowerMeterDevice* device, int location, int length,
                          unsigned char* data) override;
    void bootloadReceived(vant::device::VelonixPowerMeterDevice* device, int version) override;
    // The meter went to sleep (after the BLE fix): the connection ends with a message.
    void sleepStarted(vant::device::VelonixPowerMeterDevice* device) override;

signals:
    // Declared for pages that want to hear of a lost meter; nothing emits it.
    void disconnect();

public slots:
    // The meter is taken as lost: the page's buttons go off, the user is told, and the window returns
    // to the menu.
    void disconnected();
    // Asks the meter for its ANT+ zero calibration.
    void setZero();
    // The pages of the meter's information, settings, slope and diagnostics.
    void info();
    void settings();
    void slope();
    void diagnostics();
    // The firmware page, for a meter that runs its firmware.
    void firmware();
    // The watchdog of the verification ran out. It writes nothing: a request of the verification is
    // still on its way, and the device ends it with the meter's answer or gives it up, which the page
    // says. A meter heard in its bootloader (an upload that failed) takes no command: it is taken as
    // lost. While the connection is held (a firmware upload or its report under way) it judges
    // nothing and verifies once the hold ends.
    void forceCadenceMode();
    // The chainring combo's selection: asks the user to confirm a change of ring. An earlier change
    // still under way is given up: no answer to it acts any more.
    void velcoriaChainringSelected(QString text);
    // The help topic of the page: "sensorKV7" for the KV7 model, else "sensor".
    void helpClicked();
    // Chainring data download; the download is switched off, so it goes on with updateFinished().
    void updateChainringData();
    // Goes on with the verification: chainring registers for the KV7 model, else the cadence mode.
    void updateFinished();

protected:
    // Listens to the meter and starts the verification (and the watchdog) on every show.
    void showEvent(QShowEvent* event) override;
    // Stops listening and stops the watchdog; what the page waits for is given up and its boxes close.
    void hideEvent(QHideEvent* event) override;

private:
    // The requests of the page behind its busy box.
    enum Ask
    {
        Verifying,
        Zeroing,
        ChangingRing
    };
    // Where the verification stands: the first connection's chain before the chainrings, the user
    // and the factory chainring reads, the cadence-mode check.
    enum class VerifyStep
    {
        None,
        Gathering,
        UserRing,
        FactoryRing,
        CadenceMode
    };
    // The user pressed Cancel on the page's box.
    void requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone);
    // The busy box of the verification, the meter asked for its cadence mode and the watchdog on it;
    // while the connection is held, only noted for the end of the hold.
    void verify();
    // The verification asks the user chainring register, then the factory one.
    void readUserRing();
    // The verification goes on to the cadence-mode check (without a box of its own to cancel).
    void checkCadenceMode();
    // The verification ended with the meter's cadence mode accepted or written.
    void verified();
    // The page's own cadence-mode write (the check's, or the watchdog's).
    void writeCadenceMode(int cadence, int mode);
    // The check's write of the mode it read, put off until the ring the list waits for was read.
    void putBackCadenceMode();
    // The first connection's notice that the meter is a KV7, whose ring the list must show.
    void tellKv7Detected();
    // Reads the user chainring without a box, to look at the ring the meter holds.
    void readRingWithoutBox();
    // Gives up what the page waits for (left, or the meter lost); a chainring write that may still
    // land leaves the ring unknown.
    void giveUpAll();
    // A step of the verification was answered: the wait for the cadence mode starts again.
    void verificationAnswered();
    // The meter did not answer the cadence-mode check (`request`, its read or the write that puts
    // back the mode read): said once, and checked again once the meter answers.
    void cadenceModeUnchecked(const vant::device::PowerMeterRequest& request);
    // The first connection's step that `firstSteps` stands at is asked of the meter.
    void askFirstStep();
    // The first connection's `step` was answered: on to the next one.
    void firstStepAnswered(ConnectionSteps::Step step);
    // The meter did not answer the first connection's current step: said once, with what it
    // confirmed before it, and asked again once the meter answers.
    void firstStepUnanswered();
    // The connection's hold ended: a verification put off meanwhile runs now.
    void holdReleased();
    // Stops the watchdog (if any) and schedules its deletion.
    void stopWatchdog();
    // Starts a new single-shot watchdog of `interval` ms that calls `slot` when it runs out.
    void startWatchdog(int interval, void (Sensor::*slot)());
    // Runs every second while the page is shown and the meter's data comes: the stale rule without
    // new data.
    void checkSilence();
    // Runs every few seconds while the page is shown: the meter's ring is read again when it is not
    // known, and a half-done change whose look was cut short is looked at, once nothing else is asked.
    void lookAgain();
    // The box that says `request` of the meter went unanswered or unconfirmed, in `text`.
    void tellFailed(const vant::device::PowerMeterRequest& request, const QString& text);
    // The connection's watchdog heard nothing for `silenceMs`, on whatever page is shown.
    void meterSilent(qint64 silenceMs);
    // True when unchanged values count as stale at `now` (a change was seen, and the deadline passed).
    bool stale(std::int64_t now) const;
    void showValues(float power, float cadence, float torque, int revolutions);
    // Opens a modal, non-blocking box that deletes itself when closed. A message that carries text
    // of a file, the meter or a server is `plain`: shown as it stands, never as markup.
    QMessageBox* openMessageBox(QMessageBox::Icon icon, const QString& title, const QString& message,
                                QMessageBox::StandardButtons buttons, bool plain = false);
    // The chainring choices of the KV7 model from the chainring data file, then the user chainring read.
    void fillChainrings();
    // RingChangeProcedure::Page: the ring list and the ring the meter holds.
    QString ringName(int entry) const override;
    int ringCount() const override;
    QString ringCode(int entry) const override;
    float ringFactor(int entry) const override;
    int shownEntry() const override { return chainringIndex; }
    int factoryEntry() const override;
    bool factoryRingKnown() const override { return factoryRingRead; }
    bool userRing(int& make, int& model, int& teeth) const override;
    bool ringShown() const override { return ringKnown; }
    // Selects a combo entry without reporting the selection as the user's.
    void selectChainring(int index) override;
    // Selects the ring the meter is known to hold, or "--" when it is not known.
    void showKnownRing() override;
    // The ring the meter holds is not known (a write of it may have landed, or it was never read):
    // the list shows "--".
    void ringUnknown() override;
    void ringUnsure() override { ringKnown = false; }
    // The meter holds `bytes` as its user chainring: the list shows that ring, unless a question
    // about another one is open (its Cancel puts this one back).
    void showUserChainring(const unsigned char* bytes) override;
    // The index of the combo entry named after `teeth` ("Z-Mesh 34T"), or -1.
    int chainringEntryForTeeth(int teeth) const;
    // The production-flags register byte: BLE on, or on to the next step.
    void productionFlagsReceived(int flags);
    // The user (0x60) or factory (0x42) chainring register.
    void chainringReceived(int location, const unsigned char* data);

    Pelotune* mainWindow; // not owned
    rezezaz::core::IntrusivePointer<vant::device::VelonixPowerMeterDevice> device;
    std::unique_ptr<Ui_sensor> ui;
    RequestBox* requests = nullptr; // child
    QTimer* watchdog = nullptr;
    QTimer* silenceCheck = nullptr;                // owned; runs from the first data after a show to a hide
    ConnectionWatchdog* connectionWatch = nullptr; // owned; runs for the page's whole life
    std::int32_t lastCadenceMode = 0;
    bool versionPending = true;
    bool manufacturerPending = true;
    bool firstConnection = true;
    // Settled by the first manufacturer data, with the button texts.
    vant::device::PowerMeterModel meterModel;
    bool bleFixPending = false;
    float lastPower = 0.0f;
    float lastTorque = 0.0f;
    float lastCadence = 0.0f;
    std::int32_t lastRevolutions = 0;
    std::int32_t bootloaderVersion = 0;
    std::int64_t staleDeadline = 0;
    std::int64_t lastChangeTime = 0;
    QList<QString> chainringCodes;
    QList<float> chainringFactors;
    std::int32_t chainringIndex = 0;
    std::int32_t userMake = 0;
    std::int32_t userModel = 0;
    std::int32_t userTeeth = 0;
    std::int32_t factoryMake = 0;
    std::int32_t factoryModel = 0;
    std::int32_t factoryTeeth = 0;
    QMap<QString, QVariant> chainringNames;
    bool userRingRead = false;    // the user chainring register has been read since the page was made
    bool factoryRingRead = false; // and the factory one
    bool ringKnown = false;       // the list shows the ring the meter holds (else "--")
    VerifyStep verifyStep = VerifyStep::None;
    bool ownCadenceWrite = false; // the page wrote the cadence mode and waits for its confirmation
    bool ownBalanceWrite = false; // the page turned power balance on and waits for its confirmation
    // The first connection's steps, from the first manufacturer data to the first verification.
    ConnectionSteps firstSteps;
    bool firstStepSaid = false;      // a first step the meter did not answer was said
    bool cadenceModeToCheck = false; // the cadence-mode check went unanswered: asked again
    bool uncheckedSaid = false;      // that was said, since the last check the meter answered
    // The first connection's check, made again after a loss, found a wrong cadence mode while the list
    // waited for the meter's ring: the mode is put back once the chainrings are read.
    bool modeToPutBack = false;
    bool kv7Said = false;         // the first connection's "KV7 Detected" was shown
    bool verifyAfterHold = false; // a verification waits for the end of the connection's hold
    QTimer* lookAgainTimer = nullptr; // child; runs while the page is shown
    bool looking = false;          // the page reads the meter's ring to look at it again
    Reread* ringReread = nullptr;  // child; reads the ring the list shows "--" while nothing is asked
    // The half-done changes, kept by the program (the main window's): a change outlives the page.
    std::shared_ptr<KeptRingChange> keptChanges;
    KeptRingChange& kept;
    // The ring change and its steps; a child.
    RingChangeProcedure* ring = nullptr;
    Clock clock;
};
