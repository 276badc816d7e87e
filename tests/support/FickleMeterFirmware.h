#pragma once

#include "support/SimulatedMeterFirmware.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>

namespace support {

// The simulated meter's firmware with the habits of real crank meters, which the project's own
// firmware does not have: its register file, commands, lock and calibration answers are those of
// SimulatedMeterFirmware; on top of them, each habit switched on by a chance (drawn from its own
// seeded generator) or asked for once, now:
// - it restarts (a battery bounce) right after taking a message, or when told: silent for
//   0.5-4 s, then back locked. What it had queued to send, its late replies and those it was to send
//   again, and its pending flash writes are lost in the restart.
// - a write it takes goes to flash for 0.2-1.5 s, one after another: until it is done the register
//   file, and every read of it, holds the old value.
// - it answers a read 1-20 message periods late, as one slow to work it out: what it sends
//   meanwhile (its pages, other replies) does not wait for it.
// - it sends a read's reply again 1-3 s after the first, as one that believed its burst lost; up to
//   twice, and built from the register as it is when the copy goes (after a write in between, the
//   copy carries the new bytes) rather than the bytes of the first.
// - it answers a read 10-20 s late, as one that queued the reply behind a long silence.
// - the acknowledgement of a message it took is lost on the way back: the stick reports the
//   transfer failed.
// - it takes a read and never answers it (asked for only, never by chance).
// - it sends its answer to a calibration request (the calibration page) 2-8 times over 10 s, as
//   sensors commonly repeat a response page.
// - its calibration run gives the same value as the run before (a steady crank zeroed twice).
// - its registers hold the same bytes, as a meter with every setting off: the flags (0x7F), mode
//   (0x3E), direction (0x1E), cadence (0x3D) and settings (0x39) one byte, and its user chainrings
//   (0x60) those of the factory (0x42), a ring never changed.
// - its user offset (0x32) lives: while its auto-zero is on (0x39 bits 0-1 not 0) it zeroes itself
//   again every few seconds, moving the offset by a few counts, and a calibration run's value lands
//   in it. The register changes with no write.
// The test owns it beside its meter, as it owns a SimulatedMeterFirmware.
class FickleMeterFirmware : public SimulatedMeterFirmware
{
public:
    struct Habits
    {
        // Per message taken: restarts right after it, silent for restartMinMs to restartMaxMs.
        double restartChance = 0;
        int restartMinMs = 500;
        int restartMaxMs = 4000;
        // Per write taken: its flash write takes flashMinMs to flashMaxMs (else it is done at once).
        double slowFlashChance = 0;
        int flashMinMs = 200;
        int flashMaxMs = 1500;
        // Per read answered: the reply goes lateMinPeriods to lateMaxPeriods message periods late.
        double lateChance = 0;
        int lateMinPeriods = 1;
        int lateMaxPeriods = 20;
        // Per read answered: the reply goes again againMinMs to againMaxMs after the first.
        double againChance = 0;
        int againMinMs = 1000;
        int againMaxMs = 3000;
        // A reply sent again goes 1 to againMaxTimes times, each after its own delay. A reply that goes
        // late or again is built from the register as it then is when repliesFromRegister (else it
        // carries the bytes the register held when the read arrived).
        int againMaxTimes = 1;
        bool repliesFromRegister = false;
        // Per read answered: the reply goes veryLateMinMs to veryLateMaxMs late instead.
        double veryLateChance = 0;
        int veryLateMinMs = 10000;
        int veryLateMaxMs = 20000;
        // Per message taken: its acknowledgement is lost.
        double lostAcknowledgementChance = 0;
        // Per calibration request answered: the calibration page goes repeatMinTimes to
        // repeatMaxTimes times in all, the others within repeatOverMs of the first.
        double repeatCalibrationChance = 0;
        int repeatMinTimes = 2;
        int repeatMaxTimes = 8;
        int repeatOverMs = 10000;
        // Per calibration run (calibrationValue): it gives the value of the run before.
        double sameCalibrationChance = 0;
        // From the next slot on, the settings hold `sameByte` and the user chainrings the factory's
        // (holdSameBytes), once.
        bool sameBytes = false;
        unsigned char sameByte = 0;
        // While the auto-zero is on: a new zero every rezeroMinMs to rezeroMaxMs, the user offset
        // moved by rezeroMinStep to rezeroMaxStep up or down; and a passed calibration run's value
        // stored as the user offset.
        bool liveOffset = false;
        int rezeroMinMs = 2000;
        int rezeroMaxMs = 10000;
        int rezeroMinStep = 1;
        int rezeroMaxStep = 6;

        // The habits the randomized tests give the meter while the air makes its faults: restarts
        // right after a message now and then, some writes slow to flash, more than half of the reads
        // answered late, some replies sent again, some acknowledgements lost.
        static Habits byChance();
        // What stays of them once the air heals: the slow flash.
        static Habits healed();
        // The habits beyond those: every reply sent again 1-12 message periods later, built from the
        // register as it then is; up to two copies of 20 % of the replies; 5 % of the replies 10-20 s
        // late; half of the calibration runs giving the value of the run before. `periodMs` is the
        // meter's message period.
        static Habits repeating(int periodMs);
        // Each on top of the other: byChance() with repeating().
        static Habits everyHabit(int periodMs);
    };

    explicit FickleMeterFirmware(SimulatedPowerMeter& meter, std::uint32_t seed = 1);

    Habits habits;
    // Told of each habit as it shows, in words, for a test's trail of events.
    std::function<void(const std::string&)> onHabit;

    void seed(std::uint32_t seed) { mRandom.seed(seed); }

    // The registers of `firmware` as those of a meter with every setting off: 0x7F, 0x3E, 0x1E, 0x3D
    // and 0x39 hold `byte`, the user chainrings (0x60) those of the factory (0x42). For the project's
    // meter too.
    static void holdSameBytes(SimulatedMeterFirmware& firmware, unsigned char byte);

    // Habits now, whatever their chances: a restart at once; a restart right after the `count`th
    // message taken from now; the next read answered `periods` late; the next read's reply sent again
    // `afterMs` after it; the next `count` reads taken and left unanswered; the acknowledgements of
    // the next `count` messages taken lost.
    void restart(int silentMs);
    void restartAfterTaking(int count, int silentMs);
    void answerNextReadLate(int periods);
    void answerNextReadAgain(int afterMs);
    void leaveReadsUnanswered(int count) { mUnanswered = count; }
    void loseAcknowledgements(int count) { mLostAcknowledgements = count; }
    // The answer to the next calibration request goes `times` times in all, each after `gapMs`.
    void repeatNextCalibration(int times, int gapMs);
    // The value the meter's next calibration run gives: `fresh`, or with sameCalibrationChance the
    // value of the run before. Sets calibration.value.
    int calibrationValue(int fresh);

    bool restarting() const { return mBackAtMs >= 0; }
    int restarts() const { return mRestarts; }
    // Writes taken and not yet in the register file.
    std::size_t writesInFlash() const { return mFlashWrites.size(); }
    // A message period of the meter, in ms.
    int periodMs() const;

    bool acknowledgedReceived(SimulatedPowerMeter& meter, const Bytes& data) override;
    void slotStarted(SimulatedPowerMeter& meter, std::int64_t nowMs) override;

protected:
    void answerRead(SimulatedPowerMeter& meter, const Bytes& bytes) override;
    void storeWrite(int location, const Bytes& bytes) override;

private:
    struct FlashWrite
    {
        std::int64_t doneMs;
        int location;
        Bytes bytes;
    };
    // A reply the meter sends later: a late one, or one sent again.
    struct LaterReply
    {
        std::int64_t dueMs;
        Bytes bytes;
        const char* what; // told when it goes
        bool page = false; // a data page rather than a read's reply
        // Built from the register file when it goes: from `location`, `length` bytes.
        int location = -1;
        int length = 0;
    };
    void sendLater(std::int64_t dueMs, const Bytes& bytes, const char* what, bool page = false, int location = -1,
                   int length = 0);
    // Sends the calibration page just answered again, as the habit says.
    void repeatCalibration(const Bytes& request);
    // The live offset: a new zero when one is due; a calibration run's value taken.
    void rezero(std::int64_t nowMs);
    void storeCalibration(const Bytes& request);

    bool chance(double p);
    int between(int low, int high);
    void tell(const std::string& what);

    SimulatedPowerMeter& mMeter;
    std::mt19937 mRandom;
    std::int64_t mBackAtMs = -1; // the end of a restart's silence; -1 when not restarting
    int mRestarts = 0;
    int mRestartAfter = 0; // messages to take before the restart asked for; 0 for none
    int mRestartSilentMs = 0;
    int mNextLatePeriods = 0;
    int mNextAgainMs = 0;
    int mUnanswered = 0;
    int mLostAcknowledgements = 0;
    int mRepeatTimes = 0;
    int mRepeatGapMs = 0;
    int mLastCalibrationValue = 0;
    bool mCalibrated = false;
    bool mHoldsSameBytes = false;
    std::int64_t mRezeroAtMs = -1; // the next new zero; -1 while none is due
    // The register the read being answered asks (-1 for the bootloader's version).
    int mReadLocation = -1;
    int mReadLength = 0;
    std::deque<FlashWrite> mFlashWrites; // in the order they finish
    std::deque<LaterReply> mLaterReplies; // in the order they are due
};

} // namespace support
