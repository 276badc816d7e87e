#pragma once

#include "app/FactoryZeroProcedure.h"
#include "app/MeterPage.h"

#include <QPointer>

#include <memory>

class Reread;
class Ui_factoryzero;

// The service page that shows the meter's user and factory zero offsets and offers the ANT+ zero
// calibration and the factory zero: calibrate, fold the user offset into the factory offset,
// calibrate again (its FactoryZeroProcedure). A factory zero that stops after the factory offset was
// replaced is said as half done and offered to finish. An offset shown "--" is read again without a
// box whenever nothing else of the page is asked. The Info page opens it once its hidden button is
// revealed; the window's page stack owns it.
class FactoryZero : public MeterPage
{
    Q_OBJECT

public:
    FactoryZero(vant::device::VelonixPowerMeterDevice* device, Pelotune* mainWindow);
    ~FactoryZero() override;

    void calibrateReceived(vant::device::SportDevice* device, bool passed, int value) override;
    void offsetReceived(vant::device::VelonixPowerMeterDevice* device, int offset, bool factory) override;
    void offsetChanged(vant::device::VelonixPowerMeterDevice* device, bool factory) override;

    // The window closes: a factory zero past its Step 1 goes on to its end first, and one left half
    // done is finished (its Step 3); a Step 2 whose outcome is not known is read first. The window
    // closes once the factory zero ended whole, and says so where it did not.
    bool holdClose() override;
    QString closeHeldText() const override { return "Pelotune closes once the factory zero has ended."; }

    const FactoryZeroProcedure& procedure() const { return zero; }

    static const char* const kHalfDoneTitle;
    static const char* const kHalfDoneText;
    static const char* const kCloseHalfDoneText;
    static const char* const kCloseNotCheckedText;
    // A factory zero that ended whole, whose read of the user offset afterwards went unanswered.
    static const char* const kDoneTitle;
    static const char* const kDoneNotReadText;

public slots:
    void setZero();
    void factoryZero();
    // Step 3 of a factory zero left half done, and its end.
    void finishFactoryZero();
    void helpClicked() override;

protected:
    // Reads the user offset (and, the first time, the factory offset after it).
    void pageShown() override;
    void pageHidden() override;
    // Cancel ends the zero or the factory zero; what may still reach the meter is read back at its end.
    void requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited,
                          bool gone) override;
    // Said; the factory zero ends, an offset not read shows "--", one written is read back.
    void requestFailed(int kind, const vant::device::PowerMeterRequest& request) override;
    void expectedFailed(const vant::device::PowerMeterRequest& request) override;
    // The window's close no longer waits for a meter that cannot be asked.
    void meterLost() override;

private:
    // The requests of the page.
    enum Ask
    {
        Reading,
        Zeroing,
        FactoryZeroing,
        // Step 2's write was not confirmed: the factory offset is read behind the same box.
        Checking
    };
    // Reads the factory offset behind Step 2's box after a write of it that was not confirmed.
    void checkFactoryOffset();
    // The window's close that waited ends: the meter as the factory zero left it is whole (`whole`), or
    // the window says what is not with `text` and asks.
    void endClosing(bool whole, const QString& text = QString());
    // The first calibration of the factory zero has been answered: writes the sum of the offsets.
    void writeFactoryOffset();
    // The offset shown is no longer known to be the meter's: "--" until read, and read again once
    // nothing else of the page is asked.
    void offsetUnknown(bool factory);
    // Reads the next offset shown "--" without a box; false when none is left to read.
    bool readUnknown();
    // The user's Cancel of request `kind`, before an offset it left "--" is read again.
    void cancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone);
    // Reads an offset without a box: its answer shows it and moves nothing.
    void readBack(bool factory);
    // True while a write of the factory offset may still land.
    bool factoryWriteOnItsWay() const;
    // The factory zero stopped after the factory offset was replaced: said, with Finish.
    void tellHalfDone();
    // The one box at the end of a Step 2 whose write was not confirmed, from the factory offset
    // read back (none: not answered).
    void tellFactoryOffsetChecked(std::optional<int> held);
    // The factory zero ended, and the read of the user offset it left went unanswered: said, as the
    // offset is read again once the meter answers.
    void tellDoneNotRead();
    // Step 3 ended: the user offset it left is read behind the box.
    void endFactoryZero(bool passed, int value);

    std::unique_ptr<Ui_factoryzero> ui;
    FactoryZeroProcedure zero;
    bool readFactoryPending = true;
    QPointer<QMessageBox> halfDoneBox;
    // Offsets shown "--" are read again until the meter answers.
    Reread* reread = nullptr; // child
    // A factory offset write whose box was cancelled may still land.
    bool factoryWriteLanding = false;
    // The window's close waits for the factory zero.
    bool closing = false;
};
