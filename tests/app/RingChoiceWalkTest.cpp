#include "RingChoiceBench.h"

#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using apptest::RingChoiceBench;
using support::Bytes;

// ---- Roads walked in order ----

// One road of a user who changes their mind, and what the meter holds at its end. Every answer of the
// meter that comes after the user moved on must act for nothing but the request that asked for it.
struct Road
{
    const char* what;
    std::function<void(RingChoiceBench&)> walk;
    Bytes ring;             // the meter's ring at the end
    float slope;            // its slope
    bool reconnect = false; // the meter is lost and opened again at the end
    // "Unfinished Chainring Change" came for a ring whose write was cancelled and landed.
    bool offered = false;
};

// Opens `page` from the Sensor page, cancels the busy box it shows at once and goes back.
void visitAndBack(RingChoiceBench& b, const char* button)
{
    b.press(button);
    b.cancelBusy();
    b.run(2 * RingChoiceBench::kTick);
    b.back();
}

const Road kRoads[] = {
    {"Slope, cancel its reading and Back, no ring chosen",
     [](RingChoiceBench& b) { visitAndBack(b, "slopeButton"); },
     {'A', 3, 38},
     12.5f},
    {"Other after a cancelled choice",
     [](RingChoiceBench& b) {
         b.choose("Z-Mesh 34T");
         b.answer("Notice", "OK");
         b.cancelBusy();
         b.choose("Other");
         b.answer("Notice", "OK");
     },
     {0, 0, 0},
     12.5f},
    {"Other after a cancelled choice and a visit to the Slope page",
     [](RingChoiceBench& b) {
         b.choose("Z-Mesh 34T");
         b.answer("Notice", "OK");
         b.cancelBusy();
         visitAndBack(b, "slopeButton");
         b.cancelBusy();
         b.choose("Other");
         b.answer("Notice", "OK");
     },
     {0, 0, 0},
     12.5f},
    {"a ring of factor inf refused after a cancelled choice",
     [](RingChoiceBench& b) {
         b.choose("Z-Mesh 34T");
         b.answer("Notice", "OK");
         b.cancelBusy();
         b.choose("Z-Mesh 46T");
         b.answer("Notice", "OK");
     },
     {'A', 3, 38},
     12.5f},
    {"a ring of factor 0 refused after a cancelled choice",
     [](RingChoiceBench& b) {
         b.choose("Z-Mesh 34T");
         b.answer("Notice", "OK");
         b.cancelBusy();
         b.choose("Z-Mesh 30T");
         b.answer("Notice", "OK");
     },
     {'A', 3, 38},
     12.5f},
    // The verification's ring answer comes while the question is open.
    {"Other asked while the page verifies after Settings",
     [](RingChoiceBench& b) {
         visitAndBack(b, "settingsButton");
         b.cancelBusy();
         b.choose("Other");
         b.wait(3000);
         b.answer("Notice", "OK");
     },
     {0, 0, 0},
     12.5f},
    {"the 53T asked while the page verifies after Slope",
     [](RingChoiceBench& b) {
         visitAndBack(b, "slopeButton");
         b.cancelBusy();
         b.choose("Z-Mesh 53T");
         b.wait(3000);
         b.answer("Notice", "OK");
     },
     {'B', 7, 53},
     25.0f},
    // The verification's chainring reads are given up with its box; the change's box is cancelled:
    // nothing is written.
    {"the 53T confirmed after a verification cancelled, its box cancelled",
     [](RingChoiceBench& b) {
         visitAndBack(b, "settingsButton");
         b.cancelBusy();
         b.choose("Z-Mesh 53T");
         b.answer("Notice", "OK");
         b.cancelBusy();
     },
     {'A', 3, 38},
     12.5f},
    // The 53T's write is cancelled while it may still land: the list shows "--" until it has ended,
    // and choices meanwhile read the ring first. It lands: its slope is offered at once.
    {"Other and the 34T chosen while a cancelled 53T's write is held up",
     [](RingChoiceBench& b) {
         b.choose("Z-Mesh 53T");
         b.answer("Notice", "OK");
         ASSERT_TRUE(b.runUntil([&] {
             return RingChoiceBench::busyBox() != nullptr &&
                    RingChoiceBench::busyBox()->labelText() == "Setting chainring";
         }));
         b.radio->chip().failTransfers(4);
         b.cancelBusy();
         b.choose("Other");
         b.answer("Notice", "OK");
         b.cancelBusy();
         b.choose("Z-Mesh 34T");
         b.answer("Notice", "Cancel");
     },
     {'B', 7, 53},
     25.0f,
     false,
     true},
    {"the 34T asked and cancelled while an Other write ends",
     [](RingChoiceBench& b) {
         b.choose("Other");
         b.answer("Notice", "OK");
         b.cancelBusy();
         b.choose("Z-Mesh 34T");
         b.wait(3000);
         b.answer("Notice", "Cancel");
     },
     {0, 0, 0},
     12.5f},
    {"Other confirmed while a cancelled 34T is answered, then connected again",
     [](RingChoiceBench& b) {
         b.choose("Z-Mesh 34T");
         b.answer("Notice", "OK");
         b.cancelBusy();
         b.choose("Other");
         b.wait(1500);
         b.cancelBusy();
         b.answer("Notice", "OK");
     },
     {0, 0, 0},
     12.5f,
     true},
    {"Other confirmed after a cancelled 53T, then connected again",
     [](RingChoiceBench& b) {
         b.choose("Z-Mesh 53T");
         b.answer("Notice", "OK");
         b.cancelBusy();
         b.choose("Other");
         b.answer("Notice", "OK");
     },
     {0, 0, 0},
     12.5f,
     true},
};

TEST(RingChoiceTest, AnAnswerActsOnlyForTheRequestThatAskedForIt)
{
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.what);
        RingChoiceBench b;
        b.answerer.press("Unfinished Chainring Change", "OK");
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        road.walk(b);
        b.run(20000);
        if (road.reconnect) {
            b.reconnect();
            b.run(20000);
        }
        EXPECT_EQ(b.judge.fault, "");
        EXPECT_EQ(b.meterRing(), road.ring);
        EXPECT_NEAR(b.meterSlope(), road.slope, 2.0f / 65536);
        EXPECT_EQ(b.answerer.boxes("Unfinished Chainring Change").size(), road.offered ? 1u : 0u);
        ASSERT_TRUE(b.onSensor());
        EXPECT_EQ(b.combo()->currentText(), RingChoiceBench::ring("Other")->bytes == road.ring
                                                ? QString("Other")
                                                : QString("Z-Mesh %1T").arg(static_cast<int>(road.ring[2])));
    }
}

// ---- The random walk ----

// A user who changes their mind: random choices in the ring list and on the Tables page, answers to
// the boxes, cancelled busy boxes, Back and other pages under a busy box, visits to other pages,
// slopes proposed on the Adjust page, time, a meter that pauses and one that is lost and opened again
// (its factory ring now and then late), on an air that loses messages and acknowledgements, delays
// and repeats answers, drops out for 1 to 5 s and puts the meter at the edge of range for 10 to 30 s,
// and the user at the edge of range for 10 to 20 s while they go on. The judge and the RequestChecks
// watch every step, the ring list shows the meter's ring (or "--") whenever no box is up, and the
// meter's ring and slope belong together whenever the Sensor page is up with no box and the meter
// answers, or "Unfinished Chainring Change" is up; at the end, once the air has healed and the boxes
// are answered, no busy box is left and the ring list shows the ring the meter holds or "--".
struct Walker
{
    RingChoiceBench& b;
    std::mt19937 random;
    bool pauses = false;
    std::int64_t outageEndsMs = -1; // the user's own edge of range ends then

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
    bool chance(int percent) { return pick(100) < percent; }

    void step()
    {
        if (outageEndsMs >= 0 && b.meter.nowMs() >= outageEndsMs) {
            outageEndsMs = -1;
            b.endOutage();
        }
        // The boxes the bench answers by itself are answered before the user looks, whenever its
        // timer had its turn: the walk of a seed is the same on a busy machine.
        b.answerer.poll();
        if (QMessageBox* box = qobject_cast<QMessageBox*>(RingChoiceBench::modal())) {
            const QString title = box->windowTitle();
            if (chance(30)) {
                b.wait(33 * (1 + pick(50)));
            } else if (box->button(QMessageBox::Cancel) != nullptr && chance(40)) {
                b.answer(title, "Cancel");
            } else {
                b.answer(title, "OK");
            }
            return;
        }
        if (RingChoiceBench::busyBox() != nullptr) {
            const int what = pick(100);
            if (what < 55) {
                b.cancelBusy();
            } else if (what < 62 && !b.sensor.isNull()) {
                // Back, or another page of the meter, under the box (a ring change under way too).
                if (b.onSensor()) {
                    const char* const pages[] = {"slopeButton", "settingsButton", "infoButton"};
                    b.press(pages[pick(3)]);
                } else {
                    b.back();
                }
            } else if (what < 66 && outageEndsMs < 0 && !b.inOutage()) {
                startOutage();
            } else {
                b.wait(33 * (1 + pick(60)));
            }
            return;
        }
        const QString page = b.pageName();
        const int what = pick(100);
        if (what < 18) {
            b.wait(33 * (1 + pick(pick(2) == 0 ? 10 : 120)));
        } else if (what < 20 && outageEndsMs < 0 && !b.inOutage()) {
            startOutage();
        } else if (what < 22 && pauses) {
            // The meter pauses (out of reach for a moment): its answers come later, some of them after
            // the device has asked again, and so twice.
            b.judge.note("the meter pauses");
            b.meter.setSilent(true);
            b.run(33 * (10 + pick(80)));
            b.meter.setSilent(false);
        } else if ((what < 28 && !b.sensor.isNull()) || b.sensor.isNull()) {
            // Lost and opened again; or, once the page said "Disconnected", opened again. Now and then
            // the new page's factory ring comes late.
            b.lateFactoryRingMs = chance(30) ? 1000 * (3 + pick(12)) : 0;
            b.reconnect();
        } else if (page == "Sensor") {
            if (what < 80) {
                const auto& rings = RingChoiceBench::rings();
                b.choose(rings[pick(static_cast<int>(rings.size()))].name);
            } else if (what < 90) {
                b.press("slopeButton");
            } else {
                b.press("settingsButton");
            }
        } else if (page == "Slope") {
            if (what < 55) {
                b.back();
            } else if (what < 80) {
                b.press("calibrationTablesButton");
            } else {
                b.press("adjustSlopeButton");
            }
        } else if (page == "Tables") {
            auto* next = b.currentPage()->findChild<QComboBox*>("newChainringsCombo");
            QPushButton* accept = RingChoiceBench::button(b.currentPage(), "acceptButton");
            if (what < 60 && next->count() > 1) {
                const int entry = 1 + pick(next->count() - 1);
                b.judge.note("choose " + next->itemText(entry).toStdString() + " on Tables");
                next->setCurrentIndex(entry);
                RingChoiceBench::flush();
            } else if (what < 80 && accept->isEnabled()) {
                b.press("acceptButton");
            } else {
                b.back();
            }
        } else if (page == "Adjust") {
            if (what < 50) {
                b.press(pick(2) == 0 ? "increaseSlopeButton" : "decreaseSlopeButton");
            } else if (what < 75) {
                b.press("acceptButton");
            } else {
                b.back();
            }
        } else if (!page.isEmpty() && page != "Sensor" && !b.sensor.isNull()) {
            b.back();
        } else {
            b.wait(33 * (1 + pick(30)));
        }
    }

    // The user is at the edge of range for 10 to 20 s: every message to the meter fails, its
    // broadcasts still come, and the user goes on meanwhile.
    void startOutage()
    {
        const int ms = 10000 + pick(10001);
        b.judge.note("the edge of range for " + std::to_string(ms) + " ms");
        b.startOutage();
        outageEndsMs = b.meter.nowMs() + ms;
    }
};

int environmentNumber(const char* name, int otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : otherwise;
}

// The walks' seeds, split over CTest entries of a few seeds each so that none runs long on a slow
// build: `runs` walks from seed `first` on, each entry a range of them. PELOTUNE_RING_WALK_TIMES
// multiplies every range (the ranges stay apart); PELOTUNE_RING_WALK_SEED walks from that seed alone,
// PELOTUNE_RING_WALK_RUNS times (default 1), in the first entry of each meter; PELOTUNE_RING_WALK_STEPS
// sets the actions of a walk (default 60).
struct SeedRange
{
    bool fickle;
    unsigned first;
    int runs;
    bool firstOfMeter;
    // A seed that once found a fault, walked at every run whatever the variables say.
    bool once = false;
};

void PrintTo(const SeedRange& range, std::ostream* out)
{
    *out << (range.fickle ? "fickle" : "steady") << " meter, " << range.runs << " seeds from " << range.first;
}

constexpr unsigned kFirstSeed = 6087;
constexpr int kSeedsPerEntry = 5;

std::vector<SeedRange> seedRanges(bool fickle, int walks)
{
    std::vector<SeedRange> ranges;
    for (int start = 0; start < walks; start += kSeedsPerEntry) {
        ranges.push_back({fickle, kFirstSeed + static_cast<unsigned>(start), std::min(kSeedsPerEntry, walks - start),
                          start == 0});
    }
    return ranges;
}

std::vector<SeedRange> allSeedRanges()
{
    std::vector<SeedRange> ranges = seedRanges(false, 80);
    const std::vector<SeedRange> fickle = seedRanges(true, 40);
    ranges.insert(ranges.end(), fickle.begin(), fickle.end());
    // The fickle meter's answer to a copy overdue came, the meter then sent a reply again: the next
    // register waited half a minute, and a ring left without its slope was not offered to finish in
    // time.
    ranges.push_back({true, 6346, 1, false, true});
    return ranges;
}

void ringWalks(const SeedRange& range)
{
    const int times = std::max(1, environmentNumber("PELOTUNE_RING_WALK_TIMES", 1));
    unsigned first = kFirstSeed + (range.first - kFirstSeed) * static_cast<unsigned>(times);
    int runs = range.runs * times;
    if (range.once) {
        if (std::getenv("PELOTUNE_RING_WALK_SEED") != nullptr) {
            GTEST_SKIP() << "PELOTUNE_RING_WALK_SEED walks in the first entry of each meter";
        }
        first = range.first;
        runs = range.runs;
    } else if (std::getenv("PELOTUNE_RING_WALK_SEED") != nullptr) {
        if (!range.firstOfMeter) {
            GTEST_SKIP() << "PELOTUNE_RING_WALK_SEED walks in the first entry of each meter";
        }
        first = static_cast<unsigned>(environmentNumber("PELOTUNE_RING_WALK_SEED", 0));
        runs = environmentNumber("PELOTUNE_RING_WALK_RUNS", 1);
    }
    const int steps = environmentNumber("PELOTUNE_RING_WALK_STEPS", 60);
    const bool fickle = range.fickle;
    for (int run = 0; run < runs; ++run) {
        const unsigned seed = first + static_cast<unsigned>(run);
        SCOPED_TRACE("seed " + std::to_string(seed) + " (PELOTUNE_RING_WALK_SEED=" + std::to_string(seed) +
                     " walks it again)");
        RingChoiceBench b(fickle);
        // Every third walk on a data folder that cannot take a record: the program carries a change
        // cut short alone, across the meter's reconnections.
        if (seed % 3 == 0) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(b.dataFolder.file("settings.ini"))));
            b.judge.note("settings.ini is a folder");
        }
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        b.listShowsTheMetersRing = true;
        b.halfDoneOffered = true;
        b.checks = std::make_unique<apptest::RequestChecks>(b);
        b.withOutages();
        b.startAirFaults(seed);
        Walker walker{b, std::mt19937(seed), environmentNumber("PELOTUNE_RING_WALK_PAUSES", 1) != 0};
        for (int i = 0; i < steps; ++i) {
            walker.step();
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        // The air heals, the meter answers what is still asked (a busy box ends with its request);
        // the questions are answered.
        b.healAir();
        for (int i = 0; i < 40 && b.judge.fault.empty() && RingChoiceBench::modal() != nullptr; ++i) {
            if (RingChoiceBench::busyBox() == nullptr) {
                b.answer(RingChoiceBench::modal()->windowTitle(), "OK");
            }
            b.run(3000);
        }
        // A page may still be reading what it shows, a read at a time (a page shown last may start
        // only now; one whose copies outnumber its answers holds the next register back a while).
        b.settleQuietly(120000, 10000);
        // The user stays: a ring left without its slope is offered to finish meanwhile.
        b.run(RingChoiceBench::kAnswersAgainMs + RingChoiceBench::kOfferWithinMs + 5000);
        // Nothing is left on its way, and the ring list shows the ring the meter holds.
        if (b.judge.fault.empty() && RingChoiceBench::busyBox() != nullptr) {
            b.judge.fail("a busy box left once the meter answered and the boxes were answered: " +
                         RingChoiceBench::busyBox()->labelText().toStdString());
        }
        if (b.judge.fault.empty() && b.onSensor()) {
            const QString name = b.heldRingName();
            if (b.combo()->currentIndex() >= 0 && b.combo()->currentText() != name) {
                b.judge.fail("the ring list shows " + b.combo()->currentText().toStdString() +
                             " while the meter holds " + name.toStdString());
            }
        }
        std::string all;
        for (const std::string& kind : b.judge.kinds) {
            all += "\n  " + kind;
        }
        ASSERT_EQ(b.judge.fault, "") << "seed " << seed << "; every fault of the walk:" << all
                                     << "\nthe log's end:" << b.logTail(150);
    }
}

// The meter holds only rings and slopes the user confirmed; on the fickle meter too, which restarts,
// writes its flash slowly, answers late or twice.
class RingChoiceWalk : public ::testing::TestWithParam<SeedRange>
{
};

TEST_P(RingChoiceWalk, TheMeterHoldsOnlyRingsAndSlopesTheUserConfirmed)
{
    ringWalks(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RingChoiceWalk, ::testing::ValuesIn(allSeedRanges()),
                         [](const ::testing::TestParamInfo<SeedRange>& info) {
                             const SeedRange& range = info.param;
                             const std::string meter = range.fickle ? "Fickle" : "Steady";
                             if (range.once) {
                                 return meter + "Seed" + std::to_string(range.first);
                             }
                             return meter + std::to_string(range.first) + "to" +
                                    std::to_string(range.first + static_cast<unsigned>(range.runs) - 1);
                         });

} // namespace
