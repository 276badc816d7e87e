#include "support/FickleMeterFirmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The fickle meter's habits, with the host played by hand slot by slot: the device tests judge the
// device by this meter, so each habit must do what it says and no more.
namespace support {
namespace {

const Bytes kLock = {0xF0, 0x52, 0, 0, 0, 0, 0, 0};

Bytes unlock(const SimulatedMeterFirmware& firmware)
{
    Bytes message = {0xF0, 0x52, 0, 0, 0, 0, 0, 0};
    std::copy(firmware.unlockCode.begin(), firmware.unlockCode.end(), message.begin() + 2);
    return message;
}

Bytes write(int location, const Bytes& data)
{
    Bytes message = {0xF0, 0x05, 0x00, static_cast<unsigned char>(location),
                     static_cast<unsigned char>(data.size()), 0, 0, 0};
    for (std::size_t i = 0; i < data.size() && i < 3; ++i) {
        message[5 + i] = data[i];
    }
    return message;
}

Bytes read(int location, int length)
{
    return {0xF0, 0x04, 0x00, static_cast<unsigned char>(location), static_cast<unsigned char>(length), 0, 0, 0};
}

// A meter with the fickle firmware, its slots run by hand: each slot()'s time is one period on.
struct Fickle
{
    Fickle() : firmware(meter, 7) { firmware.onHabit = [this](const std::string& what) { told.push_back(what); }; }

    // The meter's next slot: what it sends, nothing when silent.
    std::optional<SimulatedPowerMeter::Transmission> slot()
    {
        nowMs += firmware.periodMs();
        meter.beginSlot(nowMs);
        if (meter.silent()) {
            return std::nullopt;
        }
        return meter.nextTransmission(nowMs);
    }
    // Slots until the meter sends a burst (at most `slots`); its data, or nothing.
    std::optional<Bytes> nextBurst(int slots, int* waited = nullptr)
    {
        for (int i = 1; i <= slots; ++i) {
            const auto sent = slot();
            if (sent && sent->kind == SimulatedPowerMeter::Kind::Burst) {
                if (waited) {
                    *waited = i;
                }
                return sent->data;
            }
        }
        return std::nullopt;
    }
    void take(const Bytes& message) { meter.receiveAcknowledged(message); }
    void runFor(int ms)
    {
        const std::int64_t until = nowMs + ms;
        while (nowMs < until) {
            slot();
        }
    }
    int reg(int location) const { return firmware.registers(location, 1).at(0); }
    int userOffset() const
    {
        const Bytes bytes = firmware.registers(0x32, 2);
        return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
    }

    SimulatedPowerMeter meter{1234};
    FickleMeterFirmware firmware;
    std::int64_t nowMs = 0;
    std::vector<std::string> told;
};

TEST(FickleMeterFirmwareTest, AWriteReachesTheRegistersOnlyOnceItsFlashWriteIsDoneAndWritesQueueUp)
{
    Fickle f;
    f.firmware.habits.slowFlashChance = 1;
    f.firmware.habits.flashMinMs = f.firmware.habits.flashMaxMs = 1000;
    f.take(unlock(f.firmware));
    f.take(write(0x3D, {7}));
    f.take(write(0x3D, {9}));
    EXPECT_EQ(f.firmware.writesInFlash(), 2u);
    // A read meanwhile answers the old value.
    f.take(read(0x3D, 1));
    const auto during = f.nextBurst(2);
    ASSERT_TRUE(during);
    EXPECT_EQ(during->at(0), 1);
    f.runFor(1000 - 2 * f.firmware.periodMs() - 1);
    EXPECT_EQ(f.reg(0x3D), 1);
    f.runFor(f.firmware.periodMs() + 1);
    EXPECT_EQ(f.reg(0x3D), 7) << "the first write is done after its second, the second not yet";
    f.runFor(1000);
    EXPECT_EQ(f.reg(0x3D), 9);
    EXPECT_EQ(f.firmware.writesInFlash(), 0u);
    EXPECT_EQ(f.firmware.lockedWrites(), 0);
}

TEST(FickleMeterFirmwareTest, ARestartSilencesTheMeterAndLosesItsUnlockItsQueuedRepliesAndItsFlashWrites)
{
    Fickle f;
    f.firmware.habits.slowFlashChance = 1;
    f.firmware.habits.flashMinMs = f.firmware.habits.flashMaxMs = 1500;
    f.firmware.restartAfterTaking(3, 2000);
    f.take(unlock(f.firmware));
    f.take(write(0x3E, {5}));
    EXPECT_FALSE(f.firmware.restarting());
    f.take(read(0x09, 3)); // the third message: its answer is lost with the restart
    EXPECT_TRUE(f.firmware.restarting());
    EXPECT_TRUE(f.firmware.locked());
    EXPECT_EQ(f.meter.queuedReplies(), 0u);
    int silentSlots = 0;
    while (!f.slot()) {
        ++silentSlots;
    }
    EXPECT_NEAR(silentSlots * f.firmware.periodMs(), 2000, f.firmware.periodMs());
    EXPECT_FALSE(f.firmware.restarting());
    EXPECT_EQ(f.firmware.restarts(), 1);
    f.runFor(2000);
    EXPECT_EQ(f.reg(0x3E), 2) << "the write still in flash is lost";
    // Back locked: a write without a new unlock is refused.
    f.take(write(0x3E, {6}));
    EXPECT_EQ(f.firmware.lockedWrites(), 1);
    EXPECT_FALSE(f.nextBurst(8)) << "no reply of before the restart";
}

TEST(FickleMeterFirmwareTest, ARestartLastsWhateverElseLetsTheMeterSpeakMeanwhile)
{
    Fickle f;
    f.firmware.restart(1500);
    f.slot();
    f.meter.setSilent(false); // a test's dropout ending
    EXPECT_FALSE(f.slot());
    f.runFor(1500);
    EXPECT_TRUE(f.slot());
}

TEST(FickleMeterFirmwareTest, ALateReplyComesPeriodsLaterWithoutHoldingOthersBackAndARepeatedOneAgainWithTheSameBytes)
{
    Fickle f;
    f.firmware.answerNextReadLate(6);
    f.take(read(0x09, 3));
    int waited = 0;
    const auto late = f.nextBurst(20, &waited);
    ASSERT_TRUE(late);
    EXPECT_EQ(waited, 6) << "the slots before carry the regular pages";
    EXPECT_EQ(Bytes(late->begin(), late->begin() + 3), (Bytes{0x0C, 0x80, 0x00}));

    // A late reply holds back no other: the mode asked after it is answered first.
    f.firmware.answerNextReadLate(4);
    f.take(read(0x09, 3));
    f.take(read(0x3E, 1));
    const auto prompt = f.nextBurst(1);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->at(0), 2);
    const auto behind = f.nextBurst(4);
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->at(0), 0x0C);

    f.firmware.answerNextReadAgain(2000);
    f.take(read(0x21, 3));
    const auto first = f.nextBurst(1);
    ASSERT_TRUE(first);
    // The register changes meanwhile: the copy still carries what was read.
    f.take(unlock(f.firmware));
    f.take(write(0x21, {0x0D, 0, 0}));
    const auto again = f.nextBurst(20, &waited);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_NEAR((waited + 1) * f.firmware.periodMs(), 2000, f.firmware.periodMs());
    EXPECT_FALSE(f.nextBurst(20)) << "sent again once";
}

// Replies sent again built from the register as it is when they go, up to twice; replies 10-20 s late;
// a calibration run giving the value of the run before.
TEST(FickleMeterFirmwareTest, RepliesSentAgainCarryTheRegisterAsItThenIsAndSomeComeVeryLate)
{
    Fickle f;
    f.firmware.habits.againChance = 1;
    f.firmware.habits.againMaxTimes = 2;
    f.firmware.habits.againMinMs = f.firmware.habits.againMaxMs = 4 * f.firmware.periodMs();
    f.firmware.habits.repliesFromRegister = true;
    f.take(read(0x21, 3));
    const auto first = f.nextBurst(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(Bytes(first->begin(), first->begin() + 3), (Bytes{0x0C, 0x00, 0x00}));
    f.take(unlock(f.firmware));
    f.take(write(0x21, {0x0D, 0x40, 0x00}));
    int copies = 0;
    while (const auto again = f.nextBurst(20)) {
        ++copies;
        EXPECT_EQ(Bytes(again->begin(), again->begin() + 3), (Bytes{0x0D, 0x40, 0x00})) << "the register as it then is";
    }
    EXPECT_GE(copies, 1);
    EXPECT_LE(copies, 2);

    Fickle late;
    late.firmware.habits.veryLateChance = 1;
    late.take(read(0x3E, 1));
    int waited = 0;
    const auto reply = late.nextBurst(200, &waited);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at(0), 2);
    EXPECT_GE((waited + 1) * late.firmware.periodMs(), 10000);
    EXPECT_LE(waited * late.firmware.periodMs(), 20000);

    Fickle same;
    same.firmware.habits.sameCalibrationChance = 1;
    EXPECT_EQ(same.firmware.calibrationValue(42), 42) << "the first run has no run before";
    EXPECT_EQ(same.firmware.calibrationValue(-7), 42);
    EXPECT_EQ(same.firmware.calibration.value, 42);
    same.firmware.habits.sameCalibrationChance = 0;
    EXPECT_EQ(same.firmware.calibrationValue(-7), -7);
}

// The live user offset moves only while the auto-zero is on, by a few counts every few seconds, and
// takes a calibration run's value whatever the auto-zero; off, it holds still.
TEST(FickleMeterFirmwareTest, TheLiveUserOffsetMovesOnlyWhileTheAutozeroIsOnAndTakesACalibrationsValue)
{
    Fickle f;
    f.runFor(30000);
    EXPECT_EQ(f.userOffset(), 16) << "the habit off";

    f.firmware.habits.liveOffset = true;
    std::vector<std::int64_t> movedAt;
    int before = f.userOffset();
    while (f.nowMs < 120000) {
        f.slot();
        const int now = f.userOffset();
        if (now != before) {
            EXPECT_GE(std::abs(now - before), 1);
            EXPECT_LE(std::abs(now - before), 6);
            movedAt.push_back(f.nowMs);
            before = now;
        }
    }
    ASSERT_GE(movedAt.size(), 9u);
    for (std::size_t i = 1; i < movedAt.size(); ++i) {
        EXPECT_GE(movedAt[i] - movedAt[i - 1], 2000 - f.firmware.periodMs());
        EXPECT_LE(movedAt[i] - movedAt[i - 1], 10000 + f.firmware.periodMs());
    }

    f.take(unlock(f.firmware));
    f.take(write(0x39, {0x80}));
    const int held = f.userOffset();
    f.runFor(30000);
    EXPECT_EQ(f.userOffset(), held) << "the auto-zero off";

    const Bytes zero = {0x01, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    f.firmware.calibration = {false, 77};
    f.take(zero);
    EXPECT_EQ(f.userOffset(), held) << "a failed run";
    f.firmware.calibration = {true, -40};
    f.take(zero);
    EXPECT_EQ(f.userOffset(), -40);
}

TEST(FickleMeterFirmwareTest, AcknowledgementsLostAndReadsLeftUnansweredAreOnlyThoseAskedFor)
{
    Fickle f;
    f.firmware.loseAcknowledgements(1);
    f.firmware.leaveReadsUnanswered(1);
    f.take(read(0x3E, 1));
    EXPECT_TRUE(f.meter.acknowledgementLost());
    EXPECT_FALSE(f.nextBurst(24));
    f.take(read(0x3E, 1));
    EXPECT_FALSE(f.meter.acknowledgementLost());
    const auto answer = f.nextBurst(1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->at(0), 2);
    f.take(kLock);
    EXPECT_FALSE(f.meter.acknowledgementLost());
}

TEST(FickleMeterFirmwareTest, HabitsByChanceFollowTheSeed)
{
    auto play = [](std::uint32_t seed) {
        Fickle f;
        f.firmware.seed(seed);
        f.firmware.habits.restartChance = 0.2;
        f.firmware.habits.lateChance = 0.5;
        f.firmware.habits.againChance = 0.3;
        f.firmware.habits.lostAcknowledgementChance = 0.3;
        for (int i = 0; i < 40; ++i) {
            f.runFor(5000);
            f.take(read(0x39, 1));
        }
        return f.told;
    };
    const auto first = play(11);
    EXPECT_EQ(play(11), first);
    EXPECT_NE(play(12), first);
    int restarts = 0;
    for (const std::string& what : first) {
        restarts += what.rfind("the meter restarts", 0) == 0;
    }
    EXPECT_GT(restarts, 0);
    EXPECT_LT(restarts, 40);
}

} // namespace
} // namespace support
