#pragma once

#include "app/CheckMode.h"
#include "app/MeterPage.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>

class QCloseEvent;
class QMessageBox;

class Ui_diagnostics;

// Checks the strain-gauge side of a connected meter while the user slowly turns the crank: the live
// reed switches, the switches that never toggled and a strain reading out of range. It reads the
// meter's directions, slopes and mode for the report it mails to the maker's support. Once it has
// read the mode the meter runs in the cadence mode the check needs (its CheckMode); Back puts the
// mode read back before the page goes, and a put-back not confirmed is said and offered again. The
// Sensor page creates it; the window's page stack owns it.
class Diagnostics : public MeterPage
{
    Q_OBJECT

public:
    Diagnostics(vant::device::VelonixPowerMeterDevice* device, Pelotune* mainWindow);
    // A check's setting that may be on the meter and was not put back when the page was hidden is
    // put back (cadence 0 with the mode read); nothing is written when the mode was never read.
    ~Diagnostics() override;

    void dataReceived(vant::device::SportDevice* device, int fields) override;
    void directionReceived(vant::device::VelonixPowerMeterDevice* device, bool direction) override;
    void torqueDirectionReceived(vant::device::VelonixPowerMeterDevice* device, bool direction) override;
    void cadenceDirectionReceived(vant::device::VelonixPowerMeterDevice* device, bool direction) override;
    void slopeReceived(vant::device::VelonixPowerMeterDevice* device, float slope, bool factory) override;
    void modeReceived(vant::device::VelonixPowerMeterDevice* device, int mode) override;
    void cadenceModeChanged(vant::device::VelonixPowerMeterDevice* device) override;
    // The check's own writes end by their tickets; everything else as on every page.
    void commandFailed(vant::device::VelonixPowerMeterDevice* device,
                       const vant::device::PowerMeterRequest& request) override;

    // The mail body of the report: one labelled line per item, each ended by "\n"; a value the page
    // has not read is "unknown".
    QString report();

    // The window closes: a meter that may hold the check's setting gets the mode read back first (after
    // the check's setting on its way has ended); the window closes once the meter confirmed, and says so
    // where it did not.
    bool holdClose() override;
    QString closeHeldText() const override
    {
        return "Pelotune closes once the power meter has its mode back.";
    }

    const CheckMode& checkMode() const { return check; }

    static const char* const kRestoringText;
    static const char* const kNotRestoredTitle;
    static const char* const kNotRestoredText;
    static const char* const kCloseNotRestoredText;
    static const char* const kNotStartedTitle;
    static const char* const kNotStartedText;
    static const char* const kNotStartedNote;

public slots:
    // Asks first, then drafts the report as a mail to the support address.
    void sendDiagnostics();
    void helpClicked() override;

    // Puts the mode read back behind a box; the page goes once the meter confirmed it.
    void restoreMode();

protected:
    // Starts the chain of reads: direction(s), slopes, mode, then the check's cadence mode.
    void pageShown() override;
    // Leaving while the check's setting may be on the meter (the window unwinding): the mode read
    // goes back without a box, left with the connection.
    void pageHidden() override;
    // Back waits for the mode read to be put back first.
    void closeEvent(QCloseEvent* event) override;
    void requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited,
                          bool gone) override;
    void requestFailed(int kind, const vant::device::PowerMeterRequest& request) override;
    // The window's close no longer waits for a meter that cannot be asked.
    void meterLost() override;

private:
    // The requests of the page.
    enum Ask
    {
        Reading,
        Restoring
    };
    void queryDirection();
    void querySlope();
    void queryMode();
    // The bits 0 to g - 1 of `bits` as "0" and "1" joined by ",".
    QString gaugeText(std::uint32_t bits) const;
    // A write of the check mode ended, confirmed or not.
    void checkWriteEnded(bool confirmed);
    void writeRestore();
    // The chain stopped before the meter confirmed the check's setting: the page says so.
    void checkNotStarted();
    // The check's setting may be left on the meter: said, with the put-back offered again.
    void tellNotRestored();
    // Shows what the check's step allows: Send once the check ran.
    void showCheckState();
    void leaveLater();

    std::unique_ptr<Ui_diagnostics> ui;
    std::optional<bool> direction;
    std::optional<bool> cadenceDirection;
    std::optional<float> factorySlope;
    std::optional<float> userSlope;
    CheckMode check;
    // Back was pressed: the page goes once the mode read is back on the meter.
    bool leaving = false;
    // The window's close waits for the put-back.
    bool closing = false;
    QPointer<QMessageBox> notRestoredBox;
    int gaugeCount;
    std::uint32_t gaugeMask;
    std::uint32_t stuckMask;
    std::uint32_t seenMask = 0;
    std::int32_t sampleCount = 0;
};
