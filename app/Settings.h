#pragma once

#include "ant/device/PowerMeterModel.h"
#include "app/MeterPage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QTimer;
class Reread;
class Ui_settings;

// The page on which the user reads and toggles the meter's switchable settings: autozero, torque (or
// the one combined) direction, cadence direction, power balance and the SRM PowerControl mode, and
// puts them all back to their defaults. Reads follow each other 1000 ms apart; each toggle is read
// back once the meter confirms it. The Sensor page creates it; the window's page stack owns it.
class Settings : public MeterPage
{
    Q_OBJECT

public:
    // Sends nothing: the first read goes out 1000 ms after the page is shown.
    Settings(vant::device::VelonixPowerMeterDevice* device, Pelotune* mainWindow);
    ~Settings() override;

    void autozeroReceived(vant::device::VelonixPowerMeterDevice* device, int flags) override;
    void directionReceived(vant::device::VelonixPowerMeterDevice* device, bool forward) override;
    void torqueDirectionReceived(vant::device::VelonixPowerMeterDevice* device, bool forward) override;
    void cadenceDirectionReceived(vant::device::VelonixPowerMeterDevice* device, bool forward) override;
    void pedalBalanceReceived(vant::device::VelonixPowerMeterDevice* device, bool enabled) override;
    void modeReceived(vant::device::VelonixPowerMeterDevice* device, int mode) override;
    void autozeroChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void directionChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void torqueDirectionChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void cadenceDirectionChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void pedalBalanceChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void modeChanged(vant::device::VelonixPowerMeterDevice* device) override;

    // "Pelotune closes once Reset All has ended.", or once the change of the setting written has.
    QString closeHeldText() const override;

public slots:
    void queryAutozero();
    // The combined direction, or the torque direction where the meter has both directions.
    void queryDirection();
    void queryCadenceDirection();
    void queryTorqueDirection();
    void queryPedalBalance();
    void queryMode();
    void toggleAutozero();
    void toggleCoastzero();
    // The torque direction, or the combined direction where the meter has only that one.
    void toggleTorqueDir();
    void toggleCadenceDir();
    void togglePedalBalance();
    void toggleGAM();
    void helpClicked() override;
    // Puts every setting at its default, one step per pass behind one busy box: a setting not read
    // yet is read, a write on its way is waited for and read back, a setting away from its default
    // is written. "Complete" once the meter holds every default; Cancel ends it.
    void resetDefaults();

protected:
    // A Reset All that has written the meter, a toggle whose write may land or has landed and is not
    // read back: the window's close waits for its end. A toggle's write of which nothing went out is
    // given up. A Reset All the window said stopped starts again at its "Try Again".
    bool procedureHoldsClose() override;
    bool procedureUnderWay() const override;
    bool procedureCanFinish() const override { return resetCut; }
    void pageShown() override;
    void pageHidden() override;
    // Cancel ends the first pass or the reset; a write that may still land is read back at its end.
    void requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited,
                          bool gone) override;
    // Said; the setting shows "--" and, after a write, is read back.
    void requestFailed(int kind, const vant::device::PowerMeterRequest& request) override;
    void expectedFailed(const vant::device::PowerMeterRequest& request) override;

private:
    enum Timer
    {
        ResetTimer,
        AutozeroTimer,
        DirectionTimer,
        CadenceDirectionTimer,
        TorqueDirectionTimer,
        PedalBalanceTimer,
        ModeTimer,
        TimerCount
    };

    enum Setting
    {
        AutozeroSetting,
        DirectionSetting,
        CadenceDirectionSetting,
        PowerBalanceSetting,
        ModeSetting,
        SettingCount
    };
    // The requests of the page.
    enum Ask
    {
        Reading,
        Toggling,
        Resetting,
        // After a write the meter did not confirm: what it holds is read behind the write's box.
        Checking
    };
    // A write the user asked for (a toggle, or a step of Reset All), until its end has been said.
    struct Change
    {
        int value = 0;
        QString old; // the value shown before it, "--" when not known
        bool cancelled = false;
        // A toggle: the value the page showed when the user pressed it (the last one shown where the
        // setting showed "--"), empty when it had shown none.
        bool toggle = false;
        QString shownAtPress;
        // The meter confirmed it: said first where its read-back is not answered.
        bool confirmed = false;
    };
    // Where a setting's write stands: none on its way; sent behind its box; cancelled while it may
    // still land (read back at its end); confirmed by the meter, its read-back not answered yet.
    enum class Write
    {
        Done,
        Sent,
        Landing,
        Confirmed
    };

    // The setting's name and a value of it, as the boxes say them.
    QString settingName(Setting setting) const;
    QString valueText(Setting setting, int value) const;
    // The value the page holds of the setting, as written (the flags, 1 or 0, the mode).
    int heldValue(Setting setting) const;
    QLabel* valueLabel(Setting setting) const;
    // Shows the value the page holds of the setting, and keeps it as the last value the user saw.
    void showValue(Setting setting);
    // A toggle was pressed: what the user saw of its setting then is kept for the toggle's write.
    void pressed(Setting setting);
    // The toggle made from a value the page did not show at the press (a change before it landed
    // meanwhile): one box says what the meter held and what it holds now, once it has been read back.
    void tellToggledFromHeld(Setting setting, const Change& change);
    // The words added to a box at the end of such a toggle; empty for a toggle of what was shown.
    QString heldAtToggle(Setting setting, const Change& change) const;
    QString resetReadText(Setting setting) const;
    QString resetWriteText(Setting setting, int value) const;
    // The toggle of the setting from the value read, behind the open toggle's box or a new one.
    void toggleNow(Setting setting);
    // Reset All stopped at `setting`: one box says where, what is at its default and what is not.
    // `change`: the write the meter did not confirm (none: a read it did not answer).
    void tellResetStopped(Setting setting, const std::optional<Change>& change, RequestBox::Held held);
    // Reads the settings shown "--", one at a time without a box, whenever no request of the page is
    // under way: `delayMs` from now, then again a second after each read the meter did not answer;
    // each is shown once it does.
    void healLater(int delayMs = 1000);
    // Reads the next setting shown "--"; false when none is left to read.
    bool readUnknown();
    // The user's Cancel of request `kind`, before a setting it left "--" is read again.
    void cancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone);
    // The end of a write the user cancelled once it had gone out, now that the meter's value of the
    // setting is known (or its read-back was not answered): one box says what the meter holds.
    void tellCancelledChange(Setting setting, const Change& change);
    // Whether the page shows the setting and reads it.
    bool shown(Setting setting) const;
    // A timer of the first pass or of the reset ran out: its read or pass, once no other request
    // of the page is open.
    void timerFired(Timer timer);
    // The meter's requests of a setting: its read and its write.
    vant::device::PowerMeterRequest readRequest(Setting setting) const;
    vant::device::PowerMeterRequest writeRequest(Setting setting) const;
    // The setting a request of the meter is about; SettingCount for none of the page's.
    Setting settingOf(const vant::device::PowerMeterRequest& request) const;
    const char* readText(Setting setting) const;
    const char* writeText(Setting setting) const;
    // Asks the meter for the setting.
    void sendRead(Setting setting);
    // Reads the setting behind its box.
    void querySetting(Setting setting);
    // Reads the setting without a box: its answer shows it and moves nothing.
    void readBack(Setting setting);
    // A read or write of the setting ended without the meter's answer: after a read the setting
    // shows "--", after a write it is read back.
    void endUnanswered(Setting setting, bool read);
    // Writes `value` (the flags for autozero, on or forward for the others, the mode) behind the
    // box of the open request `kind`.
    void writeSetting(Ask kind, Setting setting, int value);
    // The meter confirmed a write of the setting.
    void changed(Setting setting);
    // The meter's answer to a read of the setting: true when it is taken as the meter's value (no
    // write of it is on its way, whose landing it may come before).
    bool received(Setting setting);
    // After the answer to a read: the open request that waited for it goes on or ends.
    void readAnswered(Setting setting, bool asked, Timer next);
    // The value shown is no longer known to be the meter's: "--" until read.
    void unknown(Setting setting);
    // True when a write of the setting may still land: the page's own, or one of a page before.
    bool writeOnItsWay(Setting setting) const;
    // Whether the setting is one the page shows and a reset puts at its default.
    bool resetApplies(Setting setting);
    bool atDefault(Setting setting) const;
    // Writes the default of `setting`.
    void writeDefault(Setting setting);
    // True once the autozero flags have been read; until then asks the meter for them.
    bool autozeroFlagsKnown();
    // True when the setting can be toggled now; otherwise reads it (its timer stopped) or waits for
    // a write of it on its way, behind a box, and false: a toggle of a setting not known would write
    // the assumed value back.
    bool toggleable(Setting setting, Timer timer);
    // Ends a reset under way.
    void stopReset();
    // PowerControl is offered from this family and software revision on.
    void decidePowerControl();

    std::unique_ptr<Ui_settings> ui;
    std::array<QTimer*, TimerCount> timers{};
    bool firstPass = true;
    bool modeSeen = false;
    // What the meter holds, at the defaults until read; each counts only once it is known.
    std::int32_t autozeroFlags = 0;
    bool direction = true;
    bool cadenceDirection = true;
    bool powerBalance = true;
    std::int32_t powerControlMode = 0;
    std::array<bool, SettingCount> known{};
    std::int32_t directionCapability = 0;
    std::array<Write, SettingCount> writes{};
    vant::device::PowerMeterModel meterModel;
    std::array<std::optional<Change>, SettingCount> changes;
    // A toggle the user pressed while its setting was not known (being read, or a write of it on its
    // way): done once the meter has answered. The autozero bit it flips.
    std::optional<Setting> pendingToggle;
    int pendingBit = 1;
    // The value last shown of each setting (kept while it shows "--"), empty before the first; and
    // the one the setting of the last toggle pressed showed then.
    std::array<QString, SettingCount> lastShown;
    std::optional<Setting> pressedSetting;
    QString pressedShown;
    // The read behind the box is of a write of Reset All the meter did not confirm.
    bool resetStopping = false;
    // The first pass's read of the pending toggle's setting was stopped for it: the pass goes on
    // from there once the toggle has ended.
    bool resumeChain = false;
    // The Reset All under way has sent a write; one stopped before its end, not started again.
    bool resetWrote = false;
    bool resetCut = false;
    // Settings shown "--" are read again until the meter answers.
    Reread* reread = nullptr; // child
};
