#pragma once

#include "app/MeterPage.h"

#include <array>
#include <memory>
#include <optional>

class KeptRingChange;
class Reread;
class RingChangeProcedure;

class Ui_slope;

// The page of the meter's slope, its calibration factor: shows the user and the factory slope,
// writes a new user slope, lets the user type one in, puts the factory slope back, and opens the
// pages that work out a new slope (Adjust, the chainring tables, the calibration wizard). Those pages
// leave an accepted slope in startSetSlope and go back; this page writes it when it is shown again.
// The Sensor page creates it; the window's page stack owns it.
class Slope : public MeterPage
{
    Q_OBJECT

public:
    // A slope that the next Slope page shown writes as the user slope, then clears; 0 when none.
    static float startSetSlope;

    // Limits `slope` to the range a user slope may have (3 to 25); true when it changed it. `device`
    // is not used. A slope that is not a number stays one: callers refuse it themselves.
    static bool clampSlope(vant::device::VelonixPowerMeterDevice* device, float& slope);
    // True when `slope` lies in the range a user slope may have (3 to 25); false for NaN.
    static bool inRange(float slope);
    // True when a slope worked out from ring factors may be limited to the range: it lies no more than
    // 10 % of the range's limits outside it (2.7 to 27.5). Further out the factors are senseless.
    static bool withinMargin(float slope);

    Slope(vant::device::VelonixPowerMeterDevice* device, Pelotune* mainWindow);
    ~Slope() override;

    // Writes the user slope (`factory` false) or the factory slope behind a busy box.
    void setSlope(float slope, bool factory);
    // Reads one of the slopes behind a busy box.
    void querySlope(bool factory);

    void slopeChanged(vant::device::VelonixPowerMeterDevice* device, bool factory) override;
    void slopeReceived(vant::device::VelonixPowerMeterDevice* device, float slope, bool factory) override;
    void registerReceived(vant::device::VelonixPowerMeterDevice* device, int location, int length,
                          unsigned char* data) override;

public slots:
    void adjustSlope();
    void enterSlope();
    void calibrateSlope();
    void calibrationTables();
    void resetSlope();
    void helpClicked() override;

    QString closeHeldText() const override;

protected:
    // A slope write that may land or has been sent and not confirmed: the window's close waits for
    // its end. One of which nothing went out is given up.
    bool procedureHoldsClose() override;
    bool procedureUnderWay() const override;
    // Writes a slope handed over by another page, or reads both slopes.
    void pageShown() override;
    void pageHidden() override;
    void meterLost() override;
    // A read cancelled stops the chain; a write cancelled that may still land is read back at its end.
    void requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited,
                          bool gone) override;
    // Said; a read's slope shows "--", a write's is read back.
    void requestFailed(int kind, const vant::device::PowerMeterRequest& request) override;
    void expectedFailed(const vant::device::PowerMeterRequest& request) override;

private:
    // Between two reads of a slope the meter did not answer.
    static constexpr int kHealInterval = 1000;
    // The requests of the page.
    enum Ask
    {
        Reading,
        Writing,
        // After a write the meter did not confirm: what it holds is read behind the write's box.
        Checking
    };
    // A slope write the user asked for, until its end has been said.
    struct Change
    {
        float slope = 0.0f;
        QString old; // the slope shown before it, "--" when not known
        bool cancelled = false;
        // The ring of the chainring change whose last step the write is (the slope kept with it);
        // empty when it is none.
        QString ring;
        // The meter confirmed it: the read after it only shows the slope it holds.
        bool confirmed = false;
    };
    static QString what(bool factory);
    // The user slope write `change` ended without the meter holding its slope, or not known to hold
    // it. The write of a chainring change's slope offers to finish that change, while it is kept as
    // half done ("Unfinished Chainring Change"); true when it did.
    bool offerToFinish(const Change& change);
    // The user slope write `change` ended without the meter answering what it holds: the write of a
    // chainring change's slope says so, and offers to finish that change once the meter answers and
    // its ring has been read; true when it did.
    bool tellUnanswered(const Change& change);
    // Reads the slopes shown "--", one at a time without a box, whenever no request of the page is
    // under way: `delayMs` from now, then again a second after each read the meter did not answer;
    // the value is shown once it does.
    void healLater(int delayMs = kHealInterval);
    // Reads the next slope shown "--"; false when none is left to read.
    bool readUnknown();
    // The slope shown is no longer known to be the meter's: "--" until read.
    void slopeUnknown(bool factory);
    // Reads the slope without a box: its answer shows it and moves nothing.
    void readBack(bool factory);
    // A read or write of the slope ended without the meter's answer: a read's slope shows "--", a
    // write's is read back.
    void endUnanswered(const vant::device::PowerMeterRequest& request);
    // True when both slopes shown are the meter's: read, with no read or write of them on its way.
    // Otherwise reads them (logged with `action`), or shows the box of what is on its way again: the
    // user goes on once it has been answered.
    bool slopesRead(const char* action);
    // A chainring change kept as half done is looked at once the user slope is read and nothing of
    // the page is under way: the meter's ring is read, and the change offered here when it is half
    // done.
    void lookAtRingChange();

private:
    std::unique_ptr<Ui_slope> ui;
    float currentSlope = 0.0f;
    float factorySlope = 0.0f;
    // Whether each slope has been read from the meter since the page was made.
    bool currentSlopeRead = false;
    bool factorySlopeRead = false;
    // The slope write under way (its box may have been cancelled while it may still land), until it
    // ended; an answer to a read of that slope meanwhile may be of the slope it replaces.
    enum class Write
    {
        None,
        Factory,
        User
    };
    Write writeUnderWay = Write::None;
    // The last write of each slope (user, factory) the user asked for, until its end was said.
    std::array<std::optional<Change>, 2> changes;
    // Slopes shown "--" are read again until the meter answers.
    Reread* reread = nullptr; // child
    // The chainring change whose slope this page writes; a child. Its record is the program's.
    std::shared_ptr<KeptRingChange> keptChanges;
    RingChangeProcedure* ringChange = nullptr;
    // A change kept as half done waits to be looked at; its ring read is on its way.
    bool ringLook = false;
    bool ringAsked = false;
};
