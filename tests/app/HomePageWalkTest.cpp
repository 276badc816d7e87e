#include "HomePageBench.h"
#include "MeterBench.h"
#include "PageWalk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using apptest::HomePageBench;
using apptest::MeterBench;
using apptest::Walker;
using support::Bytes;

// A user who goes from the home page of a meter in SRM PowerControl (cadence mode (0, 48)) to Info,
// Slope, Settings or Diagnostics and Back, now at once and now after a while, cancelling busy boxes
// (the page's and the home page's "Verifying Power Meter") at random moments, on an air that loses
// messages and acknowledgements, delays and repeats answers, drops out for 1 to 5 s and puts the stick
// at the edge of range for 1 to 20 s. No setting is changed by the user. What must hold:
// - no register changes that the user did not ask: the cadence mode takes only (0, 48) and, once
//   Diagnostics has been opened, its check's (60, 16); every other register never changes;
// - once the air heals and the user is back on the home page, its check ends answered and the meter
//   holds (0, 48).
class HomePageWalk : public HomePageBench
{
public:
    HomePageWalk(std::uint32_t seed, bool fickle) : HomePageBench(fickle), walker(seed), seed(seed) {}

    void walk(int actions)
    {
        connect();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        before = firmware.registers(0, support::SimulatedMeterFirmware::REGISTER_COUNT);
        startAirFaults(seed);
        for (int i = 0; i < actions && !::testing::Test::HasFailure() && device; ++i) {
            act();
        }
        finish();
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "the walk:" << trailText() << "\nthe log's end:"
                          << logTail(std::getenv("PELOTUNE_WALK_LOG") != nullptr ? 1000000 : 120);
        }
    }

private:
    void tick() override
    {
        HomePageBench::tick();
        if (before.empty()) {
            return; // still connecting
        }
        const Bytes now = firmware.registers(0, support::SimulatedMeterFirmware::REGISTER_COUNT);
        for (int location = 0; location < support::SimulatedMeterFirmware::REGISTER_COUNT; ++location) {
            const bool cadence = location == kCadence || location == kCadence + 1;
            if (!cadence && now[location] != before[location]) {
                ADD_FAILURE() << "register " << location << " changed from " << int(before[location]) << " to "
                              << int(now[location]) << " at " << meter.nowMs() << " ms";
                before[location] = now[location];
            }
        }
    }

    void act()
    {
        answerer.poll();
        if (apptest::modalBoxUp()) {
            const int what = walker.below(10);
            if (what < 3) {
                note("cancel " + busyTexts().join(", ").toStdString());
                apptest::cancelBusyBoxes();
                flush();
            } else if (what < 5 && !homeShown()) {
                note("Back under " + busyTexts().join(", ").toStdString());
                back();
            } else {
                run(walker.below(4000));
            }
            return;
        }
        switch (walker.below(6)) {
        case 0:
            run(walker.below(3000));
            break;
        case 1:
            run(walker.below(300));
            break;
        case 2: {
            const int ms = 1000 + walker.below(19000);
            note("at the edge of range for " + std::to_string(ms) + " ms");
            edge(ms);
            break;
        }
        default:
            if (homeShown()) {
                static const std::vector<std::string> pages = {"infoButton", "slopeButton", "settingsButton",
                                                               "diagnosticsButton"};
                open(walker.pick(pages));
                run(walker.below(walker.chance(0.7) ? 2500 : 10000));
            } else {
                back();
            }
            break;
        }
    }

    // The air heals and the user goes back to the home page: its check ends answered.
    void finish()
    {
        edgeLeftMs = 0;
        healAir();
        if (!device) {
            EXPECT_GT(silenceLogged(), 0) << "taken as lost while its data arrived";
            return;
        }
        for (int round = 0; round < 10 && device && !homeShown(); ++round) {
            if (!settleQuietly(120000, 10000)) {
                apptest::cancelBusyBoxes();
                flush();
            }
            if (!homeShown()) {
                back();
            }
        }
        if (!device) {
            return;
        }
        const int verified = verifications();
        ASSERT_TRUE(settleQuietly(120000, 12000)) << "busy boxes left: " << busyTexts().join(", ").toStdString();
        if (!device || said("Disconnected") > 0) {
            // Only a meter whose data stopped is taken as lost (a dropout as long as the limit).
            EXPECT_GT(silenceLogged(), 0) << "taken as lost while its data arrived";
            return;
        }
        ASSERT_TRUE(homeShown());
        if (verifications() == verified) {
            // The check may have ended before the air healed; look at it again as the user does.
            open("infoButton");
            ASSERT_TRUE(settleQuietly(120000, 10000));
            back();
            ASSERT_TRUE(runUntil([&] { return verifications() > verified; }, 60000))
                << "the home page's check never ended";
            ASSERT_TRUE(settleQuietly(120000, 10000));
        }
        EXPECT_EQ(firmware.registers(kCadence, 2), (Bytes{0, 48}));
    }

    // The home page's log lines that say the meter fell silent.
    int silenceLogged() const
    {
        int count = 0;
        for (const std::string& line : log.listener.texts()) {
            count += line.rfind("Sensor::checkSilence no data from the power meter for", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    Walker walker;
    std::uint32_t seed;
    Bytes before;
};

// The walks' seeds in ranges of three, each range a CTest entry of its own so that none runs long; on
// the project's meter and on a fickle one.
class HomePageWalkTest : public ::testing::TestWithParam<apptest::WalkRange>
{
};

constexpr std::uint32_t kSeedsPerRange = 3;
constexpr std::uint32_t kRanges = 3;

TEST_P(HomePageWalkTest, ChangeNothingOnTheMeterTheUserDidNotAsk)
{
    const apptest::WalkEntry entry = apptest::entryOf(GetParam(), kSeedsPerRange);
    apptest::walkEntry(entry, apptest::AddedWalks::Alone, [&](std::uint32_t seed) {
        HomePageWalk walk(seed, entry.fickle);
        walk.walk(50);
    });
}

INSTANTIATE_TEST_SUITE_P(Seeds, HomePageWalkTest, apptest::walkRanges(kRanges),
                         apptest::walkRangeNames(kSeedsPerRange, "ProjectMeter"));

} // namespace
