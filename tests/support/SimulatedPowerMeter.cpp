/*
 * Simulates a crank power meter for tests, deciding one 8-byte message or burst per slot. The
 * stick calls beginSlot at each slot, then nextTransmission when the meter speaks, and
 * receiveAcknowledged or receiveBurst when host data arrives. Host data is offered to the
 * registered handlers in order, and they answer through queuePage, sendAcknowledged or sendBurst
 * into a reply queue. A reply that is due goes first; otherwise a handler's own page goes,
 * otherwise the rotating regular page. The delay and repeat settings apply to the next queued
 * reply only, and the slot time set by beginSlot is the base of any delay.
 */
#include "support/SimulatedPowerMeter.h"

#include <algorithm>
#include <cmath>

namespace support {

namespace {

constexpr double kPi = 3.14159265358979;
// A common page every eighth slot, the others power and torque by turns.
constexpr int kCommonPageEvery = 8;
// Taken in order at each eighth page: n = 7 gives 0x50, 15 gives 0x51, 23 gives 0x52, 31 gives
// 0xF0, and 39 starts over.
const unsigned char kCommonPages[] = {0x50, 0x51, 0x52, 0xF0};

// lo and hi split a 16-bit value into little-endian bytes: 0x1234 gives 0x34 and 0x12.
unsigned char lo(unsigned value)
{
    return static_cast<unsigned char>(value & 0xFF);
}

unsigned char hi(unsigned value)
{
    return static_cast<unsigned char>((value >> 8) & 0xFF);
}

} // namespace

const Bytes SimulatedPowerMeter::ANT_PLUS_KEY = {0xB9, 0xA5, 0x21, 0xFB, 0xBD, 0x72, 0xC3, 0x45};

// The defaults take nothing, so the meter moves on to the next handler or its regular page.
bool MeterCommandHandler::acknowledgedReceived(SimulatedPowerMeter&, const Bytes&)
{
    return false;
}

bool MeterCommandHandler::burstReceived(SimulatedPowerMeter&, const Bytes&)
{
    return false;
}

bool MeterCommandHandler::pageToBroadcast(SimulatedPowerMeter&, Bytes&)
{
    return false;
}

void MeterCommandHandler::slotStarted(SimulatedPowerMeter&, std::int64_t) {}

SimulatedPowerMeter::SimulatedPowerMeter(int number) : deviceNumber(number) {}

void SimulatedPowerMeter::queuePage(const Bytes& page)
{
    Bytes data = page;
    // resize also cuts a longer page down to 8 bytes.
    data.resize(8, 0);
    queueReply(Kind::Broadcast, data);
}

void SimulatedPowerMeter::sendAcknowledged(const Bytes& page)
{
    Bytes data = page;
    data.resize(8, 0);
    queueReply(Kind::Acknowledged, data);
}

void SimulatedPowerMeter::sendBurst(const Bytes& data)
{
    Bytes padded = data;
    // Rounds up to whole packets, with at least one: 10 bytes become 16, and 0 bytes become 8.
    padded.resize(std::max<std::size_t>(8, (data.size() + 7) / 8 * 8), 0);
    queueReply(Kind::Burst, padded);
}

void SimulatedPowerMeter::silenceAfterAcknowledged(int count)
{
    mSilenceAfter = count < 0 ? -1 : count;
    // Falling silent also drops the queued replies, and resetting to -1 stops the countdown in
    // receiveAcknowledged.
    if (mSilenceAfter == 0) {
        mSilenceAfter = -1;
        mSilent = true;
        mReplies.clear();
    }
}

void SimulatedPowerMeter::addHandler(MeterCommandHandler* handler)
{
    mHandlers.push_back(handler);
}

void SimulatedPowerMeter::beginSlot(std::int64_t slotMs)
{
    mNowMs = slotMs;
    for (MeterCommandHandler* handler : mHandlers) {
        handler->slotStarted(*this, slotMs);
    }
}

void SimulatedPowerMeter::queueReply(Kind kind, const Bytes& data)
{
    // A delay counts from the latest beginSlot time; 0 means the reply may go at once.
    const std::int64_t notBefore = mNextReplyDelayMs > 0 ? mNowMs + mNextReplyDelayMs : 0;
    mReplies.push_back({kind, data, notBefore});
    if (mRepeatNextReply) {
        // The copy has the same notBeforeMs, so both copies wait together and then go in
        // consecutive slots.
        mReplies.push_back({kind, data, notBefore});
    }
    mNextReplyDelayMs = 0;
    mRepeatNextReply = false;
}

SimulatedPowerMeter::Transmission SimulatedPowerMeter::nextTransmission(std::int64_t nowMs)
{
    // Only the front is checked, so while it is not due the slot gets a handler page or a regular
    // page instead.
    if (!mReplies.empty() && mReplies.front().notBeforeMs <= nowMs) {
        Transmission next = mReplies.front();
        mReplies.pop_front();
        return next;
    }
    for (MeterCommandHandler* handler : mHandlers) {
        Bytes page;
        if (handler->pageToBroadcast(*this, page)) {
            // The page is padded or cut to 8 bytes.
            page.resize(8, 0);
            return {Kind::Broadcast, page};
        }
    }
    return {Kind::Broadcast, regularPage(nowMs)};
}

void SimulatedPowerMeter::receiveAcknowledged(const Bytes& data)
{
    mAcknowledged.push_back(data);
    // Cleared before the handlers run, so a handler's loseAcknowledgement applies to this message
    // only.
    mAcknowledgementLost = false;
    // This is a prefix match. The delay is set before the handlers run so that the reply they
    // queue picks it up.
    if (mDelayedAskMs > 0 && data.size() >= mDelayedAsk.size() &&
        std::equal(mDelayedAsk.begin(), mDelayedAsk.end(), data.begin())) {
        delayNextReply(mDelayedAskMs);
        mDelayedAskMs = 0;
    }
    for (MeterCommandHandler* handler : mHandlers) {
        if (handler->acknowledgedReceived(*this, data)) {
            break;
        }
    }
    // The countdown follows the handlers so that the last message is still taken. A count of 1
    // calls silenceAfterAcknowledged(0), which drops the replies just queued.
    if (mSilenceAfter > 0) {
        silenceAfterAcknowledged(mSilenceAfter - 1);
    }
}

void SimulatedPowerMeter::receiveBurst(const Bytes& data)
{
    mBursts.push_back(data);
    for (MeterCommandHandler* handler : mHandlers) {
        if (handler->burstReceived(*this, data)) {
            return;
        }
    }
}

Bytes SimulatedPowerMeter::regularPage(std::int64_t nowMs)
{
    // Counts every regular page, common pages included.
    const int n = mPageCount++;
    if (n % kCommonPageEvery == kCommonPageEvery - 1) {
        switch (kCommonPages[(n / kCommonPageEvery) % 4]) {
        case 0x50:
            return manufacturerPage();
        case 0x51:
            return productPage();
        case 0x52:
            return batteryPage(nowMs);
        default:
            return strainPage();
        }
    }
    // The slots between common pages alternate: even n gives power, odd n gives torque.
    return n % 2 == 0 ? powerPage() : torquePage();
}

Bytes SimulatedPowerMeter::powerPage()
{
    // The event count wraps at 256 and the accumulated power at 65536. Cadence is capped at 254.
    const unsigned power = static_cast<unsigned>(std::clamp(readings.power, 0, 0xFFFF));
    mPowerEvents = (mPowerEvents + 1) & 0xFF;
    mAccumulatedPower = (mAccumulatedPower + power) & 0xFFFF;
    const unsigned cadence = static_cast<unsigned>(std::clamp(readings.cadence, 0, 0xFE));
    return {0x10,      lo(mPowerEvents), 0xFF, lo(cadence), lo(mAccumulatedPower), hi(mAccumulatedPower),
            lo(power), hi(power)};
}

Bytes SimulatedPowerMeter::torquePage()
{
    if (readings.torque) {
        // One event a page, one second long whatever the cadence, so that the torque reads exactly.
        mTorqueEvents = (mTorqueEvents + 1) & 0xFF;
        mCrankTicks = (mCrankTicks + 1) & 0xFF;
        mCrankPeriod = std::fmod(mCrankPeriod + 2048.0, 65536.0);
        // Adding 65536 keeps fmod's argument non-negative for any torque of at least -2048 N·m.
        mTorque = std::fmod(mTorque + 65536.0 + *readings.torque * 32.0, 65536.0);
    } else if (readings.cadence > 0) {
        // One crank revolution per page while pedalling; a coasting crank repeats the counters.
        const double torque = std::max(readings.power, 0) * 30.0 / (kPi * readings.cadence); // N·m
        mTorqueEvents = (mTorqueEvents + 1) & 0xFF;
        mCrankTicks = (mCrankTicks + 1) & 0xFF;
        // 122880 is 60·2048, one revolution in units of 1/2048 s, so 90 rpm adds about 1365.33.
        mCrankPeriod = std::fmod(mCrankPeriod + 122880.0 / readings.cadence, 65536.0);
        mTorque = std::fmod(mTorque + torque * 32.0, 65536.0);
    }
    const unsigned period = static_cast<unsigned>(std::lround(mCrankPeriod)) & 0xFFFF;
    const unsigned torque = static_cast<unsigned>(std::lround(mTorque)) & 0xFFFF;
    const unsigned cadence = static_cast<unsigned>(std::clamp(readings.cadence, 0, 0xFE));
    return {0x12,       lo(mTorqueEvents), lo(mCrankTicks), lo(cadence),
            lo(period), hi(period),        lo(torque),      hi(torque)};
}

Bytes SimulatedPowerMeter::manufacturerPage() const
{
    const unsigned id = static_cast<unsigned>(product.manufacturerId);
    const unsigned model = static_cast<unsigned>(product.model);
    return {0x50,   0xFF,   0xFF,      lo(static_cast<unsigned>(product.hardwareRevision)),
            lo(id), hi(id), lo(model), hi(model)};
}

Bytes SimulatedPowerMeter::productPage() const
{
    const std::uint32_t serial = product.serialNumber;
    return {0x51,
            0xFF,
            0xFF,
            lo(static_cast<unsigned>(product.softwareRevision)),
            static_cast<unsigned char>(serial & 0xFF),
            static_cast<unsigned char>((serial >> 8) & 0xFF),
            static_cast<unsigned char>((serial >> 16) & 0xFF),
            static_cast<unsigned char>((serial >> 24) & 0xFF)};
}

Bytes SimulatedPowerMeter::batteryPage(std::int64_t nowMs) const
{
    // Operating time in units of 2 s (bit 7 of byte 7), battery status "good" (2).
    const unsigned seconds2 = static_cast<unsigned>((nowMs / 2000) & 0xFFFFFF);
    // At 3.5 V, coarse is 3 and fraction is 128, so byte 7 is 0x80 | 0x20 | 3 = 0xA3.
    const float volts = std::clamp(readings.battery, 0.0f, 15.99f);
    const unsigned coarse = static_cast<unsigned>(volts);
    const unsigned fraction = static_cast<unsigned>((volts - static_cast<float>(coarse)) * 256.0f);
    return {0x52,         0xFF,
            0xFF,         lo(seconds2),
            hi(seconds2), static_cast<unsigned char>((seconds2 >> 16) & 0xFF),
            lo(fraction), static_cast<unsigned char>(0x80 | (2 << 4) | (coarse & 0x0F))};
}

Bytes SimulatedPowerMeter::strainPage() const
{
    // Reed bits 0-2 travel in bits 5-7 of byte 1, bits 3-4 in place.
    const unsigned reed = static_cast<unsigned>(readings.reedBits) & 0x1F;
    // For example, reedBits 0x1F gives (7 << 5) | 0x18 = 0xF8.
    const unsigned reedByte = ((reed & 0x07) << 5) | (reed & 0x18);
    // A negative strain keeps its two's-complement low 24 bits, so -1 is sent as 0xFFFFFF.
    const unsigned strain = static_cast<unsigned>(readings.strain) & 0xFFFFFF;
    return {0xF0, lo(reedByte), lo(strain), hi(strain), static_cast<unsigned char>((strain >> 16) & 0xFF),
            0x00, 0x00,         0x00};
}

} // namespace support
