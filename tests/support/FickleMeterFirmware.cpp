/*
 * Simulates a power meter's firmware that misbehaves on purpose, on top of SimulatedMeterFirmware
 * and the SimulatedPowerMeter it drives. Habits holds the chance and range of each misbehaviour:
 * late, repeated or dropped read replies, lost acknowledgements, restarts, slow flash writes,
 * repeated calibration pages and drifting offsets. The one-shot setters (restartAfterTaking,
 * answerNextReadLate and the like) arm a forced case that the next matching event uses up before
 * any chance is drawn. Delayed effects wait in two time-ordered queues, mFlashWrites and
 * mLaterReplies, which only slotStarted drains. Each habit is narrated through onHabit.
 */
#include "support/FickleMeterFirmware.h"

#include <algorithm>
#include <sstream>

namespace support {

namespace {

// Message periods of the meter are in 1/32768 s.
constexpr int kTicksPerSecond = 32768;

// Register locations read through registers(): the user offset is two bytes, and rezero only acts
// while one of the two low bits of the byte at kSettings is set.
constexpr int kUserOffset = 0x32;
constexpr int kSettings = 0x39;
constexpr unsigned char kAutozeroBits = 0x03;

// A signed 16-bit value as the offsets hold it, low byte first.
Bytes offsetBytes(int value)
{
    // Masking gives the two's complement bytes: -5 becomes 0xFB, 0xFF.
    return {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>((value >> 8) & 0xFF)};
}

std::string hexByte(int value)
{
    std::ostringstream out;
    // Lowercase and unpadded: 7 prints as 0x7.
    out << "0x" << std::hex << value;
    return out.str();
}

} // namespace

// Fields not set here keep the defaults that Habits declares.
FickleMeterFirmware::Habits FickleMeterFirmware::Habits::byChance()
{
    Habits habits;
    habits.restartChance = 0.04;
    habits.slowFlashChance = 0.2;
    habits.lateChance = 0.6;
    habits.againChance = 0.3;
    habits.lostAcknowledgementChance = 0.03;
    habits.repeatCalibrationChance = 0.5;
    return habits;
}

// Every habit at its default except slow flash writes, which stay as likely as in byChance.
FickleMeterFirmware::Habits FickleMeterFirmware::Habits::healed()
{
    Habits habits;
    habits.slowFlashChance = byChance().slowFlashChance;
    return habits;
}

// Each read is answered again once or twice, each copy 1 to 12 periods later (250 ms gives 250 to
// 3000 ms), and the copies re-read their registers when sent.
FickleMeterFirmware::Habits FickleMeterFirmware::Habits::repeating(int periodMs)
{
    Habits habits;
    habits.againChance = 1;
    habits.againMinMs = periodMs;
    habits.againMaxMs = 12 * periodMs;
    habits.repliesFromRegister = true;
    habits.againMaxTimes = 2;
    habits.veryLateChance = 0.05;
    habits.sameCalibrationChance = 0.5;
    return habits;
}

// Copied field by field so that byChance's other chances, such as lateChance, survive.
FickleMeterFirmware::Habits FickleMeterFirmware::Habits::everyHabit(int periodMs)
{
    Habits habits = byChance();
    const Habits more = repeating(periodMs);
    habits.againChance = more.againChance;
    habits.againMinMs = more.againMinMs;
    habits.againMaxMs = more.againMaxMs;
    habits.repliesFromRegister = more.repliesFromRegister;
    habits.againMaxTimes = more.againMaxTimes;
    habits.veryLateChance = more.veryLateChance;
    habits.sameCalibrationChance = more.sameCalibrationChance;
    return habits;
}

// The seed alone fixes the random draws, so a seed replays the same habits if the calls come in
// the same order.
FickleMeterFirmware::FickleMeterFirmware(SimulatedPowerMeter& meter, std::uint32_t seed)
    : SimulatedMeterFirmware(meter), mMeter(meter), mRandom(seed)
{
}

void FickleMeterFirmware::holdSameBytes(SimulatedMeterFirmware& firmware, unsigned char byte)
{
    // Writes the byte into five single-byte registers, then copies the six bytes at 0x42 to 0x60.
    for (int location : {0x7F, 0x3E, 0x1E, 0x3D, 0x39}) {
        firmware.setRegisters(location, {byte});
    }
    firmware.setRegisters(0x60, firmware.registers(0x42, 6));
}

int FickleMeterFirmware::periodMs() const
{
    // Integer division: a period of 8192 ticks gives 8192 * 1000 / 32768 = 250 ms.
    return mMeter.period * 1000 / kTicksPerSecond;
}

bool FickleMeterFirmware::chance(double p)
{
    // No draw for a habit that is off or always on: switching one leaves the others' draws alone.
    if (p <= 0) {
        return false;
    }
    if (p >= 1) {
        return true;
    }
    return std::bernoulli_distribution(p)(mRandom);
}

int FickleMeterFirmware::between(int low, int high)
{
    // Both ends are included; an empty or inverted range gives low without a draw.
    return high <= low ? low : std::uniform_int_distribution<int>(low, high)(mRandom);
}

void FickleMeterFirmware::tell(const std::string& what)
{
    if (onHabit) {
        onHabit(what);
    }
}

void FickleMeterFirmware::restart(int silentMs)
{
    // When running() is false, the restart is skipped and mRestarts does not count it.
    if (!running()) {
        return;
    }
    ++mRestarts;
    mBackAtMs = mMeter.nowMs() + silentMs;
    mRestartAfter = 0;
    lock();
    mMeter.forgetReplies();
    mMeter.setSilent(true);
    // Pending flash writes are dropped without reaching the registers, and pending later replies
    // never go out; mRestartAfter is cleared so the countdown cannot fire again.
    const std::size_t lost = mFlashWrites.size();
    mFlashWrites.clear();
    mLaterReplies.clear();
    tell("the meter restarts, silent " + std::to_string(silentMs) + " ms" +
         (lost ? ", losing " + std::to_string(lost) + " write(s) to flash" : std::string()));
}

void FickleMeterFirmware::restartAfterTaking(int count, int silentMs)
{
    // Counts acknowledged messages received while running, taken or not; while it is armed, random
    // restarts are not drawn.
    mRestartAfter = count;
    mRestartSilentMs = silentMs;
}

void FickleMeterFirmware::answerNextReadLate(int periods)
{
    // Used by the next answerRead that mUnanswered does not swallow.
    mNextLatePeriods = periods;
}

void FickleMeterFirmware::answerNextReadAgain(int afterMs)
{
    // The gap is counted from the reply, including any lateness.
    mNextAgainMs = afterMs;
}

void FickleMeterFirmware::repeatNextCalibration(int times, int gapMs)
{
    // The count includes the page the base firmware already sends: 3 adds two copies, at gapMs and
    // 2 * gapMs.
    mRepeatTimes = times;
    mRepeatGapMs = gapMs;
}

int FickleMeterFirmware::calibrationValue(int fresh)
{
    // The first call always keeps the fresh value; later calls may, by chance, repeat the one
    // before.
    int value = fresh;
    if (mCalibrated && chance(habits.sameCalibrationChance)) {
        value = mLastCalibrationValue;
        tell("the meter's next calibration run gives the value of the one before");
    }
    mCalibrated = true;
    mLastCalibrationValue = value;
    calibration.value = value;
    return value;
}

void FickleMeterFirmware::repeatCalibration(const Bytes& request)
{
    // Only a request that starts 0x01, 0xAA is a calibration request here.
    if (request.size() < 2 || request[0] != 0x01 || request[1] != 0xAA) {
        return;
    }
    const int value = calibration.value;
    // The value goes low byte first in the last two bytes: 300 gives 0x2C, 0x01.
    const Bytes page{0x01, static_cast<unsigned char>(calibration.passes ? 0xAC : 0xAF), 0xFF, 0xFF, 0xFF, 0xFF,
                     static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>((value >> 8) & 0xFF)};
    if (mRepeatTimes > 0) {
        // Starts at 1 because one page has already gone out.
        for (int i = 1; i < mRepeatTimes; ++i) {
            sendLater(mMeter.nowMs() + i * mRepeatGapMs, page, "the meter sends its calibration page again", true);
        }
        tell("the meter will send its calibration page " + std::to_string(mRepeatTimes) + " times");
        mRepeatTimes = 0;
        return;
    }
    if (!chance(habits.repeatCalibrationChance)) {
        return;
    }
    // Random copies land anywhere in the next repeatOverMs ms; sendLater keeps them in due order.
    const int times = between(habits.repeatMinTimes, habits.repeatMaxTimes);
    for (int i = 1; i < times; ++i) {
        sendLater(mMeter.nowMs() + between(1, habits.repeatOverMs), page, "the meter sends its calibration page again",
                  true);
    }
    tell("the meter will send its calibration page " + std::to_string(times) + " times");
}

bool FickleMeterFirmware::acknowledgedReceived(SimulatedPowerMeter& meter, const Bytes& data)
{
    // Set before the base call, because the base reaches answerRead while handling the request and
    // answerRead needs the location; reset afterwards so no other reply picks it up.
    const bool read = data.size() >= 5 && data[0] == 0xF0 && data[1] == 0x04;
    mReadLocation = read ? data[3] : -1;
    mReadLength = read ? data[4] : 0;
    const bool taken = SimulatedMeterFirmware::acknowledgedReceived(meter, data);
    mReadLocation = -1;
    // If the firmware is not running after the base handles the message, no further habit applies.
    if (!running()) {
        return taken;
    }
    if (taken) {
        storeCalibration(data);
        repeatCalibration(data);
    }
    // Forced losses are used up before any chance is drawn.
    if (mLostAcknowledgements > 0) {
        --mLostAcknowledgements;
        meter.loseAcknowledgement();
        tell("the meter's acknowledgement is lost");
    } else if (chance(habits.lostAcknowledgementChance)) {
        meter.loseAcknowledgement();
        tell("the meter's acknowledgement is lost");
    }
    if (mRestartAfter > 0) {
        if (--mRestartAfter == 0) {
            restart(mRestartSilentMs);
        }
    } else if (chance(habits.restartChance)) {
        restart(between(habits.restartMinMs, habits.restartMaxMs));
    }
    return taken;
}

void FickleMeterFirmware::slotStarted(SimulatedPowerMeter& meter, std::int64_t nowMs)
{
    // The base slot runs first; during a restart the meter is made silent again on every slot.
    SimulatedMeterFirmware::slotStarted(meter, nowMs);
    if (mBackAtMs >= 0) {
        if (nowMs < mBackAtMs) {
            // Silent until it is back, whatever else let it speak meanwhile.
            meter.setSilent(true);
            return;
        }
        mBackAtMs = -1;
        meter.setSilent(false);
        tell("the meter is back, locked");
    }
    // Applied once per firmware object.
    if (habits.sameBytes && !mHoldsSameBytes) {
        mHoldsSameBytes = true;
        holdSameBytes(*this, habits.sameByte);
        tell("the meter's settings hold " + hexByte(habits.sameByte) + ", its user chainrings the factory's");
    }
    rezero(nowMs);
    // Writes finish in queue order, and registers change only then, so a read before that sees the
    // old bytes.
    while (!mFlashWrites.empty() && mFlashWrites.front().doneMs <= nowMs) {
        setRegisters(mFlashWrites.front().location, mFlashWrites.front().bytes);
        tell("the flash write of " + hexByte(mFlashWrites.front().location) + " is done");
        mFlashWrites.pop_front();
    }
    while (!mLaterReplies.empty() && mLaterReplies.front().dueMs <= nowMs) {
        // Copied before pop_front, which would leave a reference to the front dangling.
        const LaterReply reply = mLaterReplies.front();
        mLaterReplies.pop_front();
        tell(reply.what);
        if (reply.page) {
            meter.queuePage(reply.bytes);
        } else if (reply.location >= 0) {
            // Register-backed replies read the registers at send time, so flash writes finished
            // meanwhile show up.
            SimulatedMeterFirmware::answerRead(meter, registers(reply.location, reply.length));
        } else {
            SimulatedMeterFirmware::answerRead(meter, reply.bytes);
        }
    }
}

void FickleMeterFirmware::rezero(std::int64_t nowMs)
{
    // Clearing mRezeroAtMs makes a later re-enable schedule afresh instead of firing at once.
    if (!habits.liveOffset || !running() || (registers(kSettings, 1)[0] & kAutozeroBits) == 0) {
        mRezeroAtMs = -1;
        return;
    }
    // The first slot after enabling only schedules the next rezero.
    if (mRezeroAtMs < 0) {
        mRezeroAtMs = nowMs + between(habits.rezeroMinMs, habits.rezeroMaxMs);
        return;
    }
    if (nowMs < mRezeroAtMs) {
        return;
    }
    const Bytes held = registers(kUserOffset, 2);
    // Random size and sign; the cast sign-extends, so 0xFB, 0xFF (-5) plus a step of 3 gives -2.
    const int step = between(habits.rezeroMinStep, habits.rezeroMaxStep) * (between(0, 1) ? 1 : -1);
    const int offset = static_cast<std::int16_t>(held[0] | held[1] << 8) + step;
    setRegisters(kUserOffset, offsetBytes(offset));
    tell("the meter zeroes itself again: user offset " + std::to_string(offset));
    mRezeroAtMs = nowMs + between(habits.rezeroMinMs, habits.rezeroMaxMs);
}

void FickleMeterFirmware::storeCalibration(const Bytes& request)
{
    // Only a passing calibration request stores its value as the user offset.
    if (!habits.liveOffset || !calibration.passes || request.size() < 2 || request[0] != 0x01 ||
        request[1] != 0xAA) {
        return;
    }
    setRegisters(kUserOffset, offsetBytes(calibration.value));
    tell("the meter's calibration run stores its user offset " + std::to_string(calibration.value));
}

void FickleMeterFirmware::sendLater(std::int64_t dueMs, const Bytes& bytes, const char* what, bool page, int location,
                                    int length)
{
    // Inserts before the first later reply, so equal due times keep their order and the front is
    // always the earliest.
    auto at = std::find_if(mLaterReplies.begin(), mLaterReplies.end(),
                           [dueMs](const LaterReply& reply) { return reply.dueMs > dueMs; });
    mLaterReplies.insert(at, {dueMs, bytes, what, page, location, length});
}

void FickleMeterFirmware::answerRead(SimulatedPowerMeter& meter, const Bytes& bytes)
{
    // Overrides the base's reply path; a pending mUnanswered count swallows the reply completely.
    if (mUnanswered > 0) {
        --mUnanswered;
        tell("the meter leaves a read unanswered");
        return;
    }
    int periods = 0;
    int lateMs = 0;
    // Forced periods come first, then very late in ms, then late in periods.
    if (mNextLatePeriods > 0) {
        periods = mNextLatePeriods;
        mNextLatePeriods = 0;
    } else if (chance(habits.veryLateChance)) {
        lateMs = between(habits.veryLateMinMs, habits.veryLateMaxMs);
    } else if (chance(habits.lateChance)) {
        periods = between(habits.lateMinPeriods, habits.lateMaxPeriods);
    }
    if (periods > 0) {
        lateMs = periods * periodMs();
        tell("the meter answers a read " + std::to_string(periods) + " periods late");
    } else if (lateMs > 0) {
        tell("the meter answers a read " + std::to_string(lateMs) + " ms late");
    }
    // -1 sends the recorded bytes instead of re-reading registers.
    const int location = habits.repliesFromRegister ? mReadLocation : -1;
    if (lateMs > 0) {
        sendLater(meter.nowMs() + lateMs, bytes, "the meter sends its late reply", false, location, mReadLength);
    } else {
        SimulatedMeterFirmware::answerRead(meter, bytes);
    }
    int times = 0;
    int againMs = 0;
    if (mNextAgainMs > 0) {
        times = 1;
        againMs = mNextAgainMs;
        mNextAgainMs = 0;
    } else if (chance(habits.againChance)) {
        times = between(1, std::max(1, habits.againMaxTimes));
    }
    // Copies are timed after any lateness: a 500 ms late reply with a 250 ms gap sends its copy at
    // now + 750.
    for (int copy = 0; copy < times; ++copy) {
        const int ms = againMs > 0 ? againMs : between(habits.againMinMs, habits.againMaxMs);
        sendLater(meter.nowMs() + lateMs + ms, bytes, "the meter sends a reply again", false, location, mReadLength);
        tell("the meter will send its reply again " + std::to_string(ms) + " ms after it");
    }
}

void FickleMeterFirmware::storeWrite(int location, const Bytes& bytes)
{
    // A fast write still queues when earlier writes are pending, so it cannot overtake them.
    const int ms = chance(habits.slowFlashChance) ? between(habits.flashMinMs, habits.flashMaxMs) : 0;
    if (ms <= 0 && mFlashWrites.empty()) {
        setRegisters(location, bytes);
        return;
    }
    // One flash write after another: this one starts when the one before it is done.
    const std::int64_t start = mFlashWrites.empty() ? mMeter.nowMs() : mFlashWrites.back().doneMs;
    // If the previous write was due earlier but is not yet drained, this one starts from now.
    mFlashWrites.push_back({std::max(start, mMeter.nowMs()) + ms, location, bytes});
    tell("the meter writes " + hexByte(location) + " to flash for " + std::to_string(ms) + " ms");
}

} // namespace support
