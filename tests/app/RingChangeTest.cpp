// A change of chainring on the Sensor page of a KV7 meter, given up by the user at the edge of range,
// worked out before the factory ring was read, or overtaken by a slope the user set since.
#include "app/MeterListener.h"
#include "app/UnfinishedRingChange.h"

#include "RealPace.h"
#include "RingChoiceBench.h"
#include "Screenshot.h"

#include <QComboBox>
#include <QMessageBox>
#include <QProgressDialog>

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

using apptest::MeterBench;
using apptest::RingChoiceBench;
using support::Bytes;

constexpr float kStep = 2.0f / 65536;
const QString kUnfinished = "Unfinished Chainring Change";

bool holds(const RingChoiceBench& b, const Bytes& ring, float slope)
{
    return b.meterRing() == ring && std::fabs(b.meterSlope() - slope) <= kStep;
}

// Runs until the busy box says `text`; false when it never did.
bool busyWith(RingChoiceBench& b, const QString& text, int limitMs = 30000)
{
    return b.runUntil([&] { return RingChoiceBench::busyBox() && RingChoiceBench::busyBox()->labelText() == text; },
                      limitMs);
}

// The KV7 bench of a ring change, whose user answers "No Answer" and "Not Confirmed", the boxes of the
// air's faults, with OK, and the boxes `alsoAnswered` names with the button named beside each.
struct RingChangeBench : RingChoiceBench
{
    explicit RingChangeBench(std::initializer_list<std::pair<QString, QString>> alsoAnswered = {})
    {
        for (const auto& [title, button] : alsoAnswered) {
            answerer.press(title, button);
        }
        answerer.press("No Answer", "OK");
        answerer.press("Not Confirmed", "OK");
    }

    // Slope, Calibration Tables, `ring` in its list of new rings, and Accept.
    void acceptOnTables(const QString& ring)
    {
        press("slopeButton");
        ASSERT_TRUE(runUntil([&] { return !busy(); }));
        press("calibrationTablesButton");
        ASSERT_TRUE(runUntil([&] { return !busy(); }));
        auto* next = currentPage()->findChild<QComboBox*>("newChainringsCombo");
        next->setCurrentIndex(next->findText(ring));
        flush();
        press("acceptButton");
    }

    // The 53T's ring lands, its slope does not: the air fails while the slope is written, the user
    // cancels, and the change is kept as unfinished.
    void cut53TAtItsSlope()
    {
        choose("Z-Mesh 53T");
        ASSERT_TRUE(answer("Notice", "OK"));
        ASSERT_TRUE(busyWith(*this, "Z-Mesh 53T saved. \nUpdating slope..."));
        startOutage();
        run(1000);
        cancelBusy();
        run(15000);
        healAir();
        ASSERT_TRUE(settleQuietly(60000, 6000));
        ASSERT_TRUE(holds(*this, {'B', 7, 53}, 12.5f)) << apptest::RingJudge::describe(meterRing(), meterSlope());
        ASSERT_TRUE(changeKept()) << "the ring landed without its slope";
    }

    // On the KV7 of 38T and 12.50 (the settings file `readOnlyFolder`: a folder, that nothing can be
    // kept in), the 53T chosen and confirmed: runs until its busy box says `busyText`.
    void to53TUntil(const QString& busyText, bool readOnlyFolder = false)
    {
        connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (readOnlyFolder) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dataFolder.file("settings.ini"))));
        }
        choose("Z-Mesh 53T");
        ASSERT_TRUE(answer("Notice", "OK"));
        ASSERT_TRUE(busyWith(*this, busyText));
    }

    // Every message to the meter fails from now on: runs until the step under way has failed, its
    // failure is said and answered, and no box is up.
    void cutUntilSaid()
    {
        startOutage();
        ASSERT_TRUE(
            runUntil([&] { return !MeterBench::busy() && RingChoiceBench::modal() == nullptr; }, 60000));
    }

    // The meter falls silent and the user goes back to the list; once the window is there the meter
    // answers again and is opened again, its page not yet shown.
    void lostAndOpenedAgain()
    {
        meter.setSilent(true);
        run(1000);
        window->allBack();
        flush();
        ASSERT_TRUE(runUntil([&] { return !backToMenuPending(); }, 5000));
        meter.setSilent(false);
        device->destroy();
        device = nullptr;
        openChannel();
    }
};

// The user chooses the 34T and cancels a busy box of the change while every message to the meter
// fails. Nothing is written after the Cancel but what was already on the air: the meter ends with its
// old ring and slope, or with the new ring and its slope: a write that was on the air landed, or the
// ring landed without its slope and "Unfinished Chainring Change" came at once, whose OK finishes the
// change. The list shows the meter's ring whenever no box is up.
TEST(RingChangeTest, CancelAtTheEdgeOfRangeGivesTheChangeUp)
{
    const char* const boxes[] = {"Working out the slope for Z-Mesh 34T...", "Setting chainring",
                                 "Z-Mesh 34T saved. \nUpdating slope..."};
    for (const char* box : boxes) {
        SCOPED_TRACE(box);
        RingChangeBench b({{kUnfinished, "OK"}, {"Changed", "OK"}});
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        b.listShowsTheMetersRing = true;
        b.choose("Z-Mesh 34T");
        ASSERT_TRUE(b.answer("Notice", "OK"));
        ASSERT_TRUE(busyWith(b, box));
        b.startOutage();
        b.run(2000);
        ASSERT_TRUE(b.cancelBusy());
        apptest::Screenshot::screen(b.window.get(), QString("ring-change-cancelled-at-") +
                                                        QString(box).section(' ', 0, 1).replace(' ', '-'));
        b.run(1000);
        b.healAir();
        b.answerer.beforeAnswer = [&](QWidget* shown) {
            if (shown->windowTitle() == kUnfinished) {
                apptest::Screenshot::screen(b.window.get(), "unfinished-ring-change-offered-at-once");
            }
        };
        b.run(30000);
        b.answerer.beforeAnswer = nullptr;

        const bool landed = b.meterRing() == Bytes{'A', 3, 34};
        EXPECT_TRUE(holds(b, {'A', 3, 38}, 12.5f) || holds(b, {'A', 3, 34}, 19.0f))
            << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
        // Offered only for a ring that landed, whose slope did not land with it.
        EXPECT_LE(b.answerer.boxes(kUnfinished).size(), landed ? 1u : 0u);
        EXPECT_EQ(b.judge.fault, "");
        EXPECT_FALSE(MeterBench::busy());
        EXPECT_EQ(b.combo()->currentText(), b.heldRingName());
        if (box == boxes[0]) {
            EXPECT_FALSE(landed) << "a change cancelled before anything was written";
        }
    }
}

// The user chooses the 34T (slope 19.00 with it) on a meter of 38T and 12.50, and the change is cut
// between its ring and its slope: the air fails for 10-15 s, the user cancels or leaves. The user
// stays connected; once the air has healed the meter's ring and slope belong together again, the
// offer to finish the change having come (and been accepted) where the ring landed without its slope.
// The words of the cut say that the ring was saved and its slope not.
TEST(RingChangeTest, ARingSavedWithoutItsSlopeIsFinishedInTheSameSession)
{
    struct Case
    {
        const char* what;
        bool readOnlyFolder;
        std::function<void(RingChangeBench&)> cut;
    };
    auto ringConfirmed = [](RingChangeBench& b) {
        b.choose("Z-Mesh 34T");
        ASSERT_TRUE(b.answer("Notice", "OK"));
    };
    auto outageOnSlope = [&](RingChangeBench& b, bool cancel) {
        ringConfirmed(b);
        ASSERT_TRUE(busyWith(b, "Z-Mesh 34T saved. \nUpdating slope..."));
        b.startOutage();
        b.run(2000);
        if (cancel) {
            ASSERT_TRUE(b.cancelBusy());
        }
        b.run(10000);
    };
    const Case cases[] = {
        {"the air fails while the slope is written", false, [&](RingChangeBench& b) { outageOnSlope(b, false); }},
        {"the air fails while the slope is written, Cancel", false,
         [&](RingChangeBench& b) { outageOnSlope(b, true); }},
        {"Cancel once the ring reached the meter, its closing message lost", false,
         [&](RingChangeBench& b) {
             ringConfirmed(b);
             ASSERT_TRUE(busyWith(b, "Setting chainring"));
             ASSERT_TRUE(b.runUntil([&] { return b.meterRing() == Bytes{'A', 3, 34}; }));
             b.startOutage();
             ASSERT_TRUE(b.cancelBusy());
             b.run(12000);
         }},
        {"Cancel on the ring's write, Info and Back", false,
         [&](RingChangeBench& b) {
             ringConfirmed(b);
             ASSERT_TRUE(busyWith(b, "Setting chainring"));
             ASSERT_TRUE(b.cancelBusy());
             b.press("infoButton");
             b.run(3000);
             b.back();
         }},
        {"Tables' Accept, the air fails while the Slope page writes the slope", false,
         [&](RingChangeBench& b) {
             ASSERT_NO_FATAL_FAILURE(b.acceptOnTables("Z-Mesh 34T"));
             ASSERT_TRUE(busyWith(b, "Setting Slope..."));
             b.startOutage();
             b.run(12000);
             b.healAir();
             b.run(30000);
             b.back();
         }},
        {"a data folder that cannot be written, the air fails while the slope is written", true,
         [&](RingChangeBench& b) { outageOnSlope(b, false); }},
    };
    int road = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++road;
        RingChangeBench b({{kUnfinished, "OK"}, {"Changed", "OK"}});
        int shown = 0;
        b.answerer.beforeAnswer = [&](QWidget* box) {
            apptest::Screenshot::screen(b.window.get(), QString("ring-road-%1-box-%2-%3")
                                                            .arg(road)
                                                            .arg(++shown)
                                                            .arg(box->windowTitle().replace(' ', '-')));
        };
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (c.readOnlyFolder) {
            // The settings file is a folder: nothing can be kept in it.
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(b.dataFolder.file("settings.ini"))));
        }
        c.cut(b);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        b.healAir();
        b.run(30000);
        ASSERT_TRUE(b.runUntil([&] { return RingChoiceBench::modal() == nullptr; }, 30000));
        b.answerer.beforeAnswer = nullptr;
        apptest::Screenshot::screen(b.window.get(), QString("ring-road-%1-end").arg(road));

        EXPECT_TRUE(holds(b, {'A', 3, 38}, 12.5f) || holds(b, {'A', 3, 34}, 19.0f))
            << apptest::RingJudge::describe(b.meterRing(), b.meterSlope()) << b.logTail(60);
        EXPECT_EQ(b.judge.fault, "");
        EXPECT_TRUE(b.onSensor());
        if (b.meterRing() == Bytes{'A', 3, 34}) {
            // Said, whether the offer or the failure came first.
            bool said = false;
            for (const auto& box : b.answerer.boxes()) {
                said = said || (box.text.contains("Z-Mesh 34T") && box.text.contains("saved") &&
                                box.text.contains("slope"));
            }
            EXPECT_TRUE(said) << "nothing said that the ring was saved without its slope";
            EXPECT_EQ(b.combo()->currentText(), "Z-Mesh 34T");
        }
    }
}

// The 34T's ring reaches the meter, and the air fails before its confirmation comes back; the user
// cancels "Setting chainring" at a moment of the outage (and, in some rows, chooses the 53T meanwhile,
// whose change fails in the outage too). Once the air heals the list may show the 34T the meter
// holds, but never as a change done: the meter has the old slope, and "Unfinished Chainring Change"
// is up within the time of one read of the slope after the list shows the ring.
TEST(RingChangeTest, ARingThatLandedAfterCancelIsOfferedAsSoonAsTheListShowsIt)
{
    struct Moment
    {
        int cancelAfterMs; // from the ring reaching the meter
        int healAfterMs;   // the outage's length
        bool chooseAnother;
    };
    const Moment moments[] = {
        {0, 6000, false},   {300, 12000, false}, {1500, 12000, false}, {4000, 15000, false},
        {300, 6000, true},  {1500, 8000, true},
    };
    constexpr int kSlopeReadMs = 3000;
    for (const Moment& m : moments) {
        SCOPED_TRACE("Cancel " + std::to_string(m.cancelAfterMs) + " ms in, the air back after " +
                     std::to_string(m.healAfterMs) + " ms" + (m.chooseAnother ? ", the 53T chosen meanwhile" : ""));
        RingChangeBench b;
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        b.choose("Z-Mesh 34T");
        ASSERT_TRUE(b.answer("Notice", "OK"));
        ASSERT_TRUE(busyWith(b, "Setting chainring"));
        ASSERT_TRUE(b.runUntil([&] { return b.meterRing() == Bytes{'A', 3, 34}; }));
        b.startOutage();
        b.run(m.cancelAfterMs);
        b.cancelBusy();
        const std::int64_t heal = b.meter.nowMs() + m.healAfterMs;
        if (m.chooseAnother) {
            // The ring the meter holds is read first: the question comes once it is known.
            b.choose("Z-Mesh 53T");
            b.runUntil([&] { return RingChoiceBench::openBox("Notice") != nullptr || b.meter.nowMs() >= heal; });
            b.answer("Notice", "OK");
        }
        ASSERT_TRUE(b.runUntil([&] { return b.meter.nowMs() >= heal; }, m.healAfterMs + 5000));
        b.healAir();
        // From here on: the list shows the 34T with no box up while the meter has the old slope for
        // no longer than a read of the slope takes.
        std::int64_t shownSince = -1;
        std::int64_t longest = 0;
        ASSERT_TRUE(b.runUntil(
            [&] {
                const bool looksDone = b.onSensor() && RingChoiceBench::modal() == nullptr &&
                                       b.combo()->currentText() == "Z-Mesh 34T" && b.combo()->currentIndex() >= 0 &&
                                       holds(b, {'A', 3, 34}, 12.5f);
                if (!looksDone) {
                    shownSince = -1;
                } else if (shownSince < 0) {
                    shownSince = b.meter.nowMs();
                } else {
                    longest = std::max<std::int64_t>(longest, b.meter.nowMs() - shownSince);
                }
                return RingChoiceBench::openBox(kUnfinished) != nullptr || holds(b, {'A', 3, 38}, 12.5f);
            },
            40000))
            << apptest::RingJudge::describe(b.meterRing(), b.meterSlope()) << " on " << b.pageName().toStdString()
            << ", the box up: "
            << (RingChoiceBench::modal() != nullptr ? RingChoiceBench::modal()->windowTitle().toStdString() : "none")
            << ", the list: " << (b.onSensor() ? b.combo()->currentText().toStdString() : "gone") << b.logTail(60);
        EXPECT_LE(longest, kSlopeReadMs) << "the list showed the new ring as done for " << longest << " ms" << b.logTail(120);
        if (b.meterRing() == Bytes{'A', 3, 34}) {
            ASSERT_TRUE(b.answer(kUnfinished, "OK"));
            b.run(10000);
            EXPECT_TRUE(holds(b, {'A', 3, 34}, 19.0f)) << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
        }
        EXPECT_EQ(b.judge.fault, "");
    }
}

// Slope, Calibration Tables, the 34T, Accept: the ring write is confirmed, and the air fails while
// the Slope page writes the slope that goes with it (the user waits, or cancels). The Slope page says
// that the ring was saved without its slope, never that nothing was changed, and offers to finish
// the change there; its OK, once the air is back, gives the meter the slope of its ring.
TEST(RingChangeTest, ARingChangeFromTablesCutAtItsSlopeIsOfferedOnTheSlopePage)
{
    const bool cancels[] = {false, true};
    for (bool cancel : cancels) {
        SCOPED_TRACE(cancel ? "Cancel on \"Setting Slope...\"" : "the user waits");
        RingChangeBench b;
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(b.acceptOnTables("Z-Mesh 34T"));
        ASSERT_TRUE(busyWith(b, "Setting Slope..."));
        ASSERT_EQ(b.meterRing(), (Bytes{'A', 3, 34}));
        b.startOutage();
        if (cancel) {
            b.run(500);
            ASSERT_TRUE(b.cancelBusy());
        }
        b.run(12000);
        b.healAir();
        ASSERT_TRUE(b.runUntil([&] { return RingChoiceBench::openBox(kUnfinished) != nullptr; }, 30000))
            << "no offer to finish on the " << b.pageName().toStdString() << " page; the boxes:"
            << [&] {
                   std::string all;
                   for (const auto& box : b.answerer.boxes()) {
                       all += "\n  " + box.title.toStdString() + ": " + box.text.toStdString();
                   }
                   return all;
               }();
        EXPECT_EQ(b.pageName(), "Slope");
        const QString offer = RingChoiceBench::openBox(kUnfinished)->text();
        EXPECT_TRUE(offer.contains("Z-Mesh 34T was saved") && offer.contains("19.00")) << offer.toStdString();
        apptest::Screenshot::screen(b.window.get(), QString("tables-ring-change-cut-at-its-slope-") +
                                                        (cancel ? "cancelled" : "waited"));
        ASSERT_TRUE(b.answer(kUnfinished, "OK"));
        ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy() && RingChoiceBench::modal() == nullptr; }, 30000));
        EXPECT_TRUE(holds(b, {'A', 3, 34}, 19.0f)) << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
        EXPECT_FALSE(b.changeKept());
        for (const auto& box : b.answerer.boxes()) {
            EXPECT_FALSE(box.text.contains("nothing was changed")) << box.text.toStdString();
        }
        EXPECT_EQ(b.judge.fault, "");
    }
}

// The settings file is a folder: the data folder cannot take the record of a change. A ring change
// of the Sensor page is cut by a lost meter, at each of its steps; the meter is found again in the
// same program. Its new ring does not stay without its slope unsaid: the change is offered to finish,
// and its OK gives the meter the slope of its ring.
TEST(RingChangeTest, AChangeTheFileCannotTakeOutlivesTheConnection)
{
    struct Cut
    {
        const char* what;
        std::function<bool(RingChoiceBench&)> reached;
    };
    const Cut cuts[] = {
        {"lost once the ring reached the meter",
         [](RingChoiceBench& b) { return b.meterRing() == Bytes{'A', 3, 34}; }},
        {"lost while the slope is written",
         [](RingChoiceBench&) {
             return RingChoiceBench::busyBox() != nullptr &&
                    RingChoiceBench::busyBox()->labelText() == "Z-Mesh 34T saved. \nUpdating slope...";
         }},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        RingChangeBench b;
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(b.dataFolder.file("settings.ini"))));
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        b.choose("Z-Mesh 34T");
        ASSERT_TRUE(b.answer("Notice", "OK"));
        ASSERT_TRUE(b.runUntil([&] { return cut.reached(b); }));
        b.reconnect();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(b.onSensor());
        if (holds(b, {'A', 3, 34}, 12.5f)) {
            ASSERT_TRUE(b.runUntil([&] { return RingChoiceBench::openBox(kUnfinished) != nullptr; }, 30000))
                << "the new ring without its slope, and no offer to finish; the log's end:" << b.logTail(60);
            ASSERT_TRUE(b.answer(kUnfinished, "OK"));
        }
        ASSERT_TRUE(b.settleQuietly(60000, 6000));
        EXPECT_TRUE(holds(b, {'A', 3, 34}, 19.0f) || holds(b, {'A', 3, 38}, 12.5f))
            << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
        EXPECT_EQ(b.judge.fault, "");
    }
}

// Hears the reads of the factory chainring that the device gives up.
struct FactoryRingGivenUp final : MeterListener
{
    explicit FactoryRingGivenUp(vant::device::VelonixPowerMeterDevice* device) : device(device)
    {
        device->addPowerMeterDeviceListener(this);
    }
    ~FactoryRingGivenUp() { device->removePowerMeterDeviceListener(this); }
    void commandFailed(vant::device::VelonixPowerMeterDevice*, const vant::device::PowerMeterRequest& request) override
    {
        given = given || (request.read && request.location == 0x42);
    }
    rezezaz::core::IntrusivePointer<vant::device::VelonixPowerMeterDevice> device;
    bool given = false;
};

// The meter is opened again, and its verification ends without the factory ring: the read of it is
// not answered (the messages to the meter fail for a while), and the check goes on. A ring chosen then
// reads the factory ring before it works out its slope: the slope written belongs to the new ring.
TEST(RingChangeTest, ARingChangeWaitsForTheFactoryRingBeforeItWorksOutItsSlope)
{
    struct Case
    {
        const char* ring;
        Bytes bytes;
        float slope;
    };
    const Case cases[] = {{"Z-Mesh 53T", {'B', 7, 53}, 25.0f}, {"Z-Mesh 34T", {'A', 3, 34}, 19.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ring);
        RingChangeBench b({{"Changed", "OK"}});
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // Lost and opened again: the new page's first verification reads the rings afresh.
        b.lostAndOpenedAgain();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        FactoryRingGivenUp factoryRing(b.device.get());
        const int verified = b.logged("Sensor::cadenceModeChanged");
        const int factoryAsked = b.logged("VelonixPowerMeterDevice::queryRegister location:66 length:3");
        const int factoryRead = b.logged("Sensor::registerReceived location:66 length:3");
        b.showSensor();
        ASSERT_TRUE(b.runUntil(
            [&] { return b.logged("VelonixPowerMeterDevice::queryRegister location:66 length:3") > factoryAsked; },
            30000));
        // The factory ring's read goes unanswered until it is given up, or until just before the
        // verification's watchdog writes the cadence mode.
        b.startOutage();
        const std::int64_t since = b.meter.nowMs();
        ASSERT_TRUE(b.runUntil([&] { return factoryRing.given || b.meter.nowMs() - since > 18500; }, 30000));
        b.endOutage();
        ASSERT_TRUE(b.runUntil([&] { return b.logged("Sensor::cadenceModeChanged") > verified; }, 30000));
        ASSERT_EQ(b.logged("Sensor::registerReceived location:66 length:3"), factoryRead)
            << "the factory ring was read during the verification";

        b.choose(c.ring);
        ASSERT_TRUE(b.answer("Notice", "OK"));
        b.run(40000);
        EXPECT_TRUE(holds(b, c.bytes, c.slope)) << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
        EXPECT_EQ(b.judge.fault, "");
        EXPECT_FALSE(MeterBench::busy());
    }
}

// The 53T's ring lands without its slope, and the user declines to finish it. The meter is opened
// again at the edge of range: its first steps wait for the meter, and once it answers they read its
// rings and the page offers to finish the change.
TEST(RingChangeTest, AHalfDoneChangeIsOfferedOnceAConnectionAtTheEdgeIsAnswered)
{
    RingChangeBench b({{kUnfinished, "Cancel"}, {"Changed", "OK"}});
    b.connectKv7();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(b.cut53TAtItsSlope());

    // Lost, and opened again while every message to the meter fails.
    b.lostAndOpenedAgain();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const int verified = b.logged("Sensor::cadenceModeChanged");
    const std::size_t offered = b.answerer.boxes(kUnfinished).size();
    b.showSensor();
    b.startOutage();
    ASSERT_TRUE(b.runUntil(
        [&] {
            return b.logged("Sensor::firstStepUnanswered the power meter did not answer a first step, asking "
                            "again once it answers") > 0;
        },
        60000));
    b.endOutage();
    ASSERT_TRUE(b.runUntil([&] { return b.logged("Sensor::cadenceModeChanged") > verified; }, 30000));
    ASSERT_TRUE(b.runUntil([&] { return b.answerer.boxes(kUnfinished).size() > offered; }, 30000)) << b.logTail(60);
    EXPECT_EQ(b.judge.fault, "");
}

// The user cancels the 53T's slope write at the edge of range and chooses the 38T meanwhile. The
// cancelled write fails while the 38T's change works out its slope: that change goes on, and the
// meter ends with the ring the user chose last and its slope.
TEST(RingChangeTest, ARingChosenAfterACancelOutlivesTheCancelledStepsFailure)
{
    RingChangeBench b({{kUnfinished, "OK"}, {"Changed", "OK"}});
    b.connectKv7();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.listShowsTheMetersRing = true;
    b.choose("Z-Mesh 53T");
    ASSERT_TRUE(b.answer("Notice", "OK"));
    ASSERT_TRUE(busyWith(b, "Z-Mesh 53T saved. \nUpdating slope..."));
    b.startOutage();
    const std::string slopeFailed =
        "VelonixPowerMeterDevice: command 4 failed: its message could not be delivered";
    const int failed = b.logged(slopeFailed);
    b.run(500);
    ASSERT_TRUE(b.cancelBusy());
    b.choose("Z-Mesh 38T");
    ASSERT_TRUE(b.answer("Notice", "OK"));
    ASSERT_TRUE(b.runUntil([&] { return b.logged(slopeFailed) > failed; }, 30000));
    b.healAir();
    EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Working out the slope for Z-Mesh 38T..."});
    b.run(30000);
    ASSERT_TRUE(b.settleQuietly(60000, 6000));
    // The 38T's slope, worked out from the factory slope of 20.00, went with it.
    EXPECT_TRUE(holds(b, {'A', 3, 38}, 20.0f)) << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
    EXPECT_EQ(b.judge.fault, "");
    EXPECT_EQ(b.combo()->currentText(), "Z-Mesh 38T");
}

// A ring change whose slope never landed is kept as unfinished; a slope the user then sets for the
// ring on the Slope page ends it, also when the user goes back before the meter confirms it: the next
// connection offers nothing, and the meter keeps the slope the user set.
TEST(RingChangeTest, ASlopeTheUserSetsLaterEndsAKeptChange)
{
    struct Case
    {
        const char* what;
        std::function<void(RingChangeBench&)> setSlope; // on the Slope page, both slopes read
    };
    const Case cases[] = {
        {"Adjust, Accept",
         [](RingChangeBench& b) {
             b.press("adjustSlopeButton");
             b.press("acceptButton");
         }},
        {"Enter Slope, OK", [](RingChangeBench& b) { b.press("enterSlopeButton"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RingChangeBench b({{kUnfinished, "Cancel"}, {"Enter Slope", "OK"}, {"Changed", "OK"}});
        b.connectKv7();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(b.cut53TAtItsSlope());
        // The user sets the slope for the ring mounted, and goes back before the meter confirms it.
        b.press("slopeButton");
        ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }));
        c.setSlope(b);
        ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Setting Slope..."});
        b.cancelBusy();
        b.back();
        b.run(20000);
        const std::size_t offered = b.answerer.boxes(kUnfinished).size();
        b.reconnect();
        b.run(20000);
        EXPECT_EQ(b.answerer.boxes(kUnfinished).size(), offered);
        EXPECT_FALSE(b.changeKept()) << "the slope the user set ended the change";
        EXPECT_TRUE(holds(b, {'B', 7, 53}, 12.5f)) << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
    }
}

// The 34T's slope write is cut by the edge of range and cancelled on the Sensor page; the user goes to
// the Slope page before the Sensor page could look again, and stays there once the air heals. The page
// the user is on offers to finish the change, once; its OK writes the slope, and the Sensor page,
// shown again, offers nothing more.
TEST(RingChangeTest, AChangeCutShortIsOfferedOnThePageTheUserIsOn)
{
    RingChangeBench b({{"Changed", "OK"}, {kUnfinished, "OK"}});
    QStringList offeredOn;
    b.answerer.beforeAnswer = [&](QWidget* box) {
        if (box->windowTitle() == kUnfinished) {
            offeredOn << b.pageName();
        }
    };
    b.connectKv7();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.choose("Z-Mesh 34T");
    ASSERT_TRUE(b.answer("Notice", "OK"));
    ASSERT_TRUE(busyWith(b, "Z-Mesh 34T saved. \nUpdating slope..."));
    b.startOutage();
    b.run(500);
    ASSERT_TRUE(b.cancelBusy());
    b.run(10000);
    ASSERT_EQ(b.meterRing(), (Bytes{'A', 3, 34}));
    b.press("slopeButton");
    b.run(2000);
    b.healAir();
    ASSERT_TRUE(b.runUntil([&] { return !offeredOn.isEmpty(); }, 30000)) << b.logTail(60);
    ASSERT_TRUE(b.runUntil([&] { return holds(b, {'A', 3, 34}, 19.0f); }, 30000)) << b.logTail(60);
    b.run(3000);
    b.back();
    b.run(15000);

    EXPECT_EQ(offeredOn, QStringList{"Slope"});
    EXPECT_TRUE(holds(b, {'A', 3, 34}, 19.0f)) << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
    EXPECT_EQ(b.judge.fault, "");
    EXPECT_TRUE(b.onSensor());
    EXPECT_FALSE(b.changeKept());
}

// A first connection at the edge of range: every message to the meter is lost from the read of its
// ring on, and the ring and the check of the cadence mode are said unanswered. Within 3 s of the air
// healing the list is back on the meter's ring, before the factory ring is read and, on a meter holding
// a wrong cadence mode, before that mode is put back. The user chooses the 34T at once or not at all:
// the change reads the factory ring before it works out its slope, and the verification ends with the
// mode put back and the first connection's "KV7 Detected"; nothing is said again.
TEST(RingChangeTest, TheListIsBackBeforeTheRestOfAFirstConnectionCutByALoss)
{
    struct Case
    {
        Bytes mode;
        const char* chosen; // null: none
        Bytes ring;
        float slope;
    };
    const Case cases[] = {{{1, 2}, nullptr, {'A', 3, 38}, 12.5f},
                          {{1, 2}, "Z-Mesh 34T", {'A', 3, 34}, 19.0f},
                          {{0, 0}, "Z-Mesh 34T", {'A', 3, 34}, 19.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("cadence mode " + std::to_string(c.mode[0]) + ", " + std::to_string(c.mode[1]) + ", " +
                     (c.chosen != nullptr ? c.chosen : "no ring") + " chosen");
        RingChangeBench b;
        b.connectKv7(false);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        b.firmware.setRegisters(0x3D, c.mode);
        ASSERT_TRUE(b.runUntil(
            [&] { return b.logged("VelonixPowerMeterDevice::queryRegister location:96 length:3") > 0; },
            30000));
        b.startOutage();
        ASSERT_TRUE(b.runUntil(
            [&] { return b.answerer.boxes("No Answer").size() == 2 && !MeterBench::busy(); }, 60000));
        b.healAir();
        const std::int64_t healed = b.meter.nowMs();
        QWidget* list = b.sensor->findChild<QWidget*>("velcoriaBox");
        ASSERT_TRUE(b.runUntil([&] { return list->isVisible(); }, 30000)) << b.logTail(40);
        EXPECT_LE(b.meter.nowMs() - healed, 3000);
        EXPECT_EQ(b.combo()->currentText(), "Z-Mesh 38T");
        EXPECT_EQ(b.logged("Sensor::registerReceived location:66 length:3"), 0)
            << "the list waited for the factory ring";
        if (c.mode != Bytes{0, 0}) {
            EXPECT_EQ(b.logged("Sensor::cadenceModeChanged"), 0)
                << "the list waited for the cadence mode put back";
        }
        if (c.chosen != nullptr) {
            b.choose(c.chosen);
            ASSERT_TRUE(b.answer("Notice", "OK"));
            EXPECT_EQ(b.logged("Sensor::velcoriaChainringChange querying the factory chainring first"), 1);
        }
        ASSERT_TRUE(b.settleQuietly(60000, 6000));
        EXPECT_TRUE(holds(b, c.ring, c.slope)) << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
        EXPECT_EQ(b.firmware.registers(0x3D, 2), (Bytes{0, 0}));
        EXPECT_EQ(b.logged("Sensor::cadenceModeChanged"), 1);
        EXPECT_EQ(b.combo()->currentText(), b.heldRingName());
        EXPECT_EQ(b.answerer.boxes("No Answer").size(), 2u);
        EXPECT_EQ(b.answerer.boxes("KV7 Detected").size(), 1u);
        EXPECT_FALSE(MeterBench::busy());
        EXPECT_EQ(RingChoiceBench::modal(), nullptr) << RingChoiceBench::modal()->windowTitle().toStdString();
        EXPECT_EQ(b.judge.fault, "");
    }
}

// At the window's pace: Slope, Calibration Tables, the 34T, Accept; the ring write is confirmed and
// the air is lost for 15 s while "Setting Slope..." runs. The user cancels the busy box and goes Back
// to the home page, whose check cannot read the ring in the loss. Once the air heals the home page
// offers to finish the change, once (the ring it read before the change is no longer the meter's);
// its OK gives the meter the slope of its ring.
TEST(RingChangeTest, AtTheWindowsPaceARingChangeFromTablesCutAtItsSlopeIsOfferedAtHome)
{
    const QString shots = "tables-ring-cut-back-home";
    apptest::RealPace<RingChangeBench> b;
    b.shotPrefix = shots.toStdString();
    b.connectKv7();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(b.acceptOnTables("Z-Mesh 34T"));
    ASSERT_TRUE(busyWith(b, "Setting Slope..."));
    ASSERT_EQ(b.meterRing(), (Bytes{'A', 3, 34}));
    const qint64 lossStarted = b.wallMs();
    b.startOutage();
    apptest::Screenshot::screen(b.window.get(), shots + "-setting-slope");
    b.run(2000);
    ASSERT_TRUE(b.cancelBusy());
    ASSERT_TRUE(b.runUntil([&] { return RingChoiceBench::modal() == nullptr; }, 5000));
    while (!b.onSensor() && b.stack()->count() > 2) {
        b.back();
    }
    ASSERT_TRUE(b.onSensor());
    ASSERT_TRUE(b.runUntil([&] { return b.wallMs() - lossStarted >= 15000; }, 16000));
    b.healAir();
    ASSERT_TRUE(b.runUntil([&] { return RingChoiceBench::openBox(kUnfinished) != nullptr; }, 30000))
        << "no offer to finish on the " << b.pageName().toStdString() << " page" << b.logTail(60);
    EXPECT_EQ(b.pageName(), "Sensor");
    const QString offer = RingChoiceBench::openBox(kUnfinished)->text();
    EXPECT_TRUE(offer.contains("Z-Mesh 34T") && offer.contains("saved") && offer.contains("slope"))
        << offer.toStdString();
    apptest::Screenshot::screen(b.window.get(), shots + "-offer");
    ASSERT_TRUE(b.answer(kUnfinished, "OK"));
    ASSERT_TRUE(b.runUntil([&] { return holds(b, {'A', 3, 34}, 19.0f); }, 30000))
        << apptest::RingJudge::describe(b.meterRing(), b.meterSlope()) << b.logTail(60);
    ASSERT_TRUE(b.settleQuietly(20000, 3000));
    apptest::Screenshot::screen(b.window.get(), shots + "-end");

    EXPECT_EQ(b.answerer.boxes(kUnfinished).size(), 1u);
    EXPECT_EQ(b.pageName(), "Sensor");
    EXPECT_TRUE(holds(b, {'A', 3, 34}, 19.0f)) << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
    EXPECT_FALSE(b.changeKept());
    for (const auto& box : b.answerer.boxes()) {
        EXPECT_FALSE(box.text.contains("nothing was changed")) << box.text.toStdString();
    }
    EXPECT_EQ(b.judge.fault, "");
}

} // namespace

// The window's close after a change to the 53T (slope 25.00 with it) on a meter of 38T and 12.50 was
// cut short at one of its steps, the air failing still or healed, the settings file writable or not.
// Cut before anything was written, the window closes at once. Cut where the ring may be in without its
// slope, the close waits and the busy boxes say so: healed, it finishes the change and closes with the
// 53T and its slope (or the 38T as it was, a ring that never landed); the air failing, one box names
// the ring, the slope and what measuring with the meter means (the slope it holds by its figure where
// a read-back of the cut write told it), with Try Again / Close / Cancel, and its Close says whether
// the change is offered at the next start or lost with the program.
TEST(RingChangeTest, TheWindowsCloseFinishesAChangeCutShort)
{
    enum class Cut
    {
        FactorySlope,
        Ring,
        Slope
    };
    struct Case
    {
        const char* what;
        Cut cut;
        bool readOnlyFolder;
        bool healed;
        // The slope's write fails, its read-back is answered (the meter holds 12.50) and the offer to
        // finish declined; then the air fails again.
        bool readBack = false;
    };
    const Case cases[] = {
        {"cut at the factory slope's read", Cut::FactorySlope, false, false},
        {"cut at the ring's write, the air failing", Cut::Ring, false, false},
        {"cut at the ring's write, the air failing, the file read-only", Cut::Ring, true, false},
        {"cut at the ring's write, the air healed", Cut::Ring, true, true},
        {"cut at the slope's write, the air failing", Cut::Slope, false, false},
        {"cut at the slope's write, the air failing, the file read-only", Cut::Slope, true, false},
        {"cut at the slope's write, the air healed", Cut::Slope, false, true},
        {"cut at the slope's write, the air healed, the file read-only", Cut::Slope, true, true},
        {"cut at the slope's write, its read-back answered, the air failing", Cut::Slope, false, false, true},
        {"cut at the slope's write, its read-back answered, the air failing, the file read-only", Cut::Slope,
         true, false, true},
    };
    const char* const busyTexts[] = {"Working out the slope for Z-Mesh 53T...", "Setting chainring",
                                     "Z-Mesh 53T saved. \nUpdating slope..."};
    int road = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++road;
        RingChangeBench b;
        ASSERT_NO_FATAL_FAILURE(b.to53TUntil(busyTexts[static_cast<int>(c.cut)], c.readOnlyFolder));
        if (c.cut == Cut::Ring) {
            // The ring lands; its confirmation is lost.
            ASSERT_TRUE(b.runUntil([&] { return b.meterRing() == Bytes{'B', 7, 53}; }));
        }
        if (c.readBack) {
            // The air heals once the write is said unconfirmed: the meter answers its slope, 12.50.
            b.startOutage();
            ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Not Confirmed").empty(); }, 60000));
            b.healAir();
            QMessageBox* offer = nullptr;
            ASSERT_TRUE(
                b.runUntil([&] { return (offer = RingChoiceBench::openBox(kUnfinished)) != nullptr; }));
            EXPECT_TRUE(offer->text().startsWith(
                "The change to the chainring Z-Mesh 53T was cut short: the ring was saved in the power "
                "meter, but "
                "not its slope, so the power meter measures wrongly, with slope 12.50, until it has it."))
                << offer->text().toStdString();
            ASSERT_TRUE(b.answer(kUnfinished, "Cancel"));
        }
        // The step fails (or, read back, fails anew on a next ask), is said ("No Answer", "Not
        // Confirmed": OK), and its read-back goes unanswered.
        ASSERT_NO_FATAL_FAILURE(b.cutUntilSaid());
        b.run(15000);
        ASSERT_TRUE(
            b.runUntil([&] { return !MeterBench::busy() && RingChoiceBench::modal() == nullptr; }, 60000));
        const Bytes ringBefore = b.meterRing();
        if (c.healed) {
            b.healAir();
        }

        if (c.cut == Cut::FactorySlope) {
            EXPECT_TRUE(b.window->close());
            MeterBench::flush();
            EXPECT_FALSE(b.window->isVisible());
            EXPECT_TRUE(holds(b, {'A', 3, 38}, 12.5f))
                << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
            continue;
        }
        EXPECT_FALSE(b.window->close()) << "closed with the ring maybe in without its slope";
        MeterBench::flush();
        EXPECT_TRUE(b.window->isVisible());
        ASSERT_EQ(MeterBench::busyTexts().size(), 1);
        EXPECT_EQ(
            MeterBench::busyTexts()[0],
            "Finishing the change to Z-Mesh 53T...\n\nPelotune closes once the chainring change has ended.");
        apptest::Screenshot::screen(b.window.get(), QString("close-ring-change-%1-finishing").arg(road));
        if (c.healed) {
            ASSERT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }));
            EXPECT_EQ(b.closeNotPutBackBox(), nullptr);
            EXPECT_TRUE(holds(b, {'B', 7, 53}, 25.0f) ||
                        (ringBefore == Bytes{'A', 3, 38} && holds(b, {'A', 3, 38}, 12.5f)))
                << apptest::RingJudge::describe(b.meterRing(), b.meterSlope()) << b.logTail(40);
            EXPECT_FALSE(b.changeKept());
            continue;
        }
        QMessageBox* said = nullptr;
        ASSERT_TRUE(b.runUntil([&] { return (said = b.closeNotPutBackBox()) != nullptr; }, 60000));
        EXPECT_FALSE(MeterBench::busy());
        EXPECT_EQ(said->windowTitle(), kUnfinished);
        const QString what =
            c.readBack
                ? "The chainring Z-Mesh 53T was saved in the power meter, but it did not confirm the slope "
                  "25.00 "
                  "that goes with that ring: it still holds the slope 12.50, and with it it measures power "
                  "wrongly until it has 25.00."
            : c.cut == Cut::Slope
                ? "The chainring Z-Mesh 53T was saved in the power meter, but it did not confirm the slope "
                  "25.00 "
                  "that goes with that ring: it may still hold the slope of the ring before, and with it it "
                  "measures power wrongly until it has 25.00."
                : "The power meter did not confirm the chainring Z-Mesh 53T and did not answer when asked "
                  "which "
                  "ring it holds. If it holds that ring, it still has the slope of the ring before, and with "
                  "it "
                  "it measures power wrongly until it has the slope 25.00.";
        const QString closing =
            c.readOnlyFolder
                ? "The settings file " +
                      QDir::toNativeSeparators(QString::fromStdString(b.dataFolder.file("settings.ini"))) +
                      " cannot be written: if Pelotune is closed now, this change is lost, and nothing "
                      "offers to "
                      "finish it later."
                : QString("If Pelotune is closed now, the power meter stays so until the change is finished "
                          "at its "
                          "next connection.");
        EXPECT_EQ(said->text(),
                  what + "\n\n" + closing +
                      "\n\nBring the ANT stick closer to the power meter and turn the crank to wake "
                      "it, then press Try Again.");
        EXPECT_EQ(MeterBench::buttonTexts(said), (QStringList{"Close", "Keep Window Open", "Try Again"}));
        apptest::Screenshot::screen(b.window.get(), QString("close-ring-change-%1-not-finished").arg(road));
        ASSERT_TRUE(support::clickButton(said, "Close"));
        ASSERT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }));
        EXPECT_TRUE(holds(b, {'B', 7, 53}, 12.5f))
            << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
        // Kept for the next start where the file takes it.
        EXPECT_EQ(b.changeKept(), !c.readOnlyFolder);
    }
}

// Try Again in the box of a close whose finish the meter did not answer finishes the change once the
// meter answers; Keep Window Open keeps the window, whose next close finishes it.
TEST(RingChangeTest, TryAgainAndKeepWindowOpenOfTheCloseOfAChangeCutShort)
{
    for (const char* answer : {"Try Again", "Keep Window Open"}) {
        SCOPED_TRACE(answer);
        RingChangeBench b;
        ASSERT_NO_FATAL_FAILURE(b.to53TUntil("Z-Mesh 53T saved. \nUpdating slope..."));
        ASSERT_NO_FATAL_FAILURE(b.cutUntilSaid());
        EXPECT_FALSE(b.window->close());
        QMessageBox* said = nullptr;
        ASSERT_TRUE(b.runUntil([&] { return (said = b.closeNotPutBackBox()) != nullptr; }, 60000));
        b.healAir();
        ASSERT_TRUE(support::clickButton(said, answer));
        MeterBench::flush();
        if (std::string(answer) == "Keep Window Open") {
            b.run(3000);
            EXPECT_TRUE(b.window->isVisible());
            EXPECT_FALSE(MeterBench::busy());
            EXPECT_FALSE(b.window->close());
            // The page's offer of the change that came meanwhile is answered first: the window's
            // finish never covers it, and its words join it.
            ASSERT_TRUE(b.runUntil([&] { return RingChoiceBench::openBox(kUnfinished) != nullptr; }));
            EXPECT_FALSE(MeterBench::busy());
            EXPECT_TRUE(RingChoiceBench::openBox(kUnfinished)->text().endsWith(
                "\n\nPelotune closes once the chainring change has ended."))
                << RingChoiceBench::openBox(kUnfinished)->text().toStdString();
            ASSERT_TRUE(b.answer(kUnfinished, "Cancel"));
        }
        ASSERT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }));
        EXPECT_TRUE(holds(b, {'B', 7, 53}, 25.0f))
            << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
        EXPECT_FALSE(b.changeKept());
    }
}

// The window's close after a change to the 53T was cut at its slope, the meter at the edge of range
// still connected, or declared lost ("Disconnected") and the window on its way back to the menu or
// there. A change only the program keeps (the settings file not writable) ends with it: the window
// says so in one box naming the ring and the slope, whose Cancel keeps the window and whose Close
// closes it; with no meter left to ask it offers no Try Again. Where the file keeps the change, the
// window of a meter lost closes at once: the change is offered at the next start.
TEST(RingChangeTest, TheWindowsCloseSaysThatAChangeOnlyTheProgramKeepsIsLost)
{
    enum class Meter
    {
        Connected,
        Disconnected,
        AtTheMenu
    };
    struct Case
    {
        const char* what;
        Meter meter;
        bool readOnlyFolder;
    };
    const Case cases[] = {
        {"connected, the file read-only", Meter::Connected, true},
        {"connected, the file writable", Meter::Connected, false},
        {"said disconnected, the file read-only", Meter::Disconnected, true},
        {"said disconnected, the file writable", Meter::Disconnected, false},
        {"at the menu, the file read-only", Meter::AtTheMenu, true},
        {"at the menu, the file writable", Meter::AtTheMenu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RingChangeBench b({{"Disconnected", "OK"}});
        const QString settings = QString::fromStdString(b.dataFolder.file("settings.ini"));
        ASSERT_NO_FATAL_FAILURE(b.to53TUntil("Z-Mesh 53T saved. \nUpdating slope...", c.readOnlyFolder));
        ASSERT_NO_FATAL_FAILURE(b.cutUntilSaid());
        ASSERT_TRUE(holds(b, {'B', 7, 53}, 12.5f))
            << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
        if (c.readOnlyFolder) {
            bool said = false;
            for (const auto& box : b.answerer.boxes()) {
                said = said || box.text.contains("Pelotune keeps this change only until it closes.");
            }
            EXPECT_TRUE(said) << "the first box said nothing of the file";
        }
        if (c.meter != Meter::Connected) {
            b.meter.setSilent(true);
            ASSERT_TRUE(b.runUntil(
                [&] {
                    return !b.answerer.boxes("Disconnected").empty() && RingChoiceBench::modal() == nullptr;
                },
                60000));
            if (c.meter == Meter::AtTheMenu) {
                ASSERT_TRUE(
                    b.runUntil([&] { return !b.backToMenuPending() && b.stack()->count() == 2; }, 5000));
            } else {
                ASSERT_TRUE(b.backToMenuPending());
            }
        }

        if (c.meter != Meter::Connected && !c.readOnlyFolder) {
            EXPECT_TRUE(b.window->close());
            MeterBench::flush();
            EXPECT_FALSE(b.window->isVisible());
            EXPECT_TRUE(b.changeKept()) << "not kept for the next start";
            continue;
        }
        EXPECT_FALSE(b.window->close()) << "closed without a word of the change";
        QMessageBox* said = nullptr;
        ASSERT_TRUE(b.runUntil([&] { return (said = b.closeNotPutBackBox()) != nullptr; }, 60000));
        EXPECT_EQ(said->windowTitle(), kUnfinished);
        EXPECT_TRUE(said->text().startsWith("The chainring Z-Mesh 53T was saved in the power meter, but it "
                                            "did not confirm the slope 25.00 that "
                                            "goes with that ring: it may still hold the slope of the ring "
                                            "before, and with it it measures power "
                                            "wrongly until it has 25.00.\n\n"))
            << said->text().toStdString();
        if (c.readOnlyFolder) {
            EXPECT_TRUE(said->text().contains(
                "The settings file " + QDir::toNativeSeparators(settings) +
                " cannot be written: if Pelotune is closed now, this change is lost, and nothing offers to "
                "finish it later."))
                << said->text().toStdString();
        }
        if (c.meter == Meter::Connected) {
            EXPECT_EQ(MeterBench::buttonTexts(said), (QStringList{"Close", "Keep Window Open", "Try Again"}));
            EXPECT_TRUE(said->text().endsWith("then press Try Again.")) << said->text().toStdString();
        } else {
            EXPECT_EQ(MeterBench::buttonTexts(said), (QStringList{"Close", "Keep Window Open"}));
            EXPECT_TRUE(
                said->text().endsWith("\n\nTo finish it, press Keep Window Open and connect to the power meter again."))
                << said->text().toStdString();
            apptest::Screenshot::screen(b.window.get(),
                                        QString("close-lost-meter-change-lost-%1")
                                            .arg(c.meter == Meter::AtTheMenu ? "menu" : "disconnected"));
            // Keep Window Open keeps the window; the next close says it again.
            ASSERT_TRUE(support::clickButton(said, "Keep Window Open"));
            b.run(3000);
            EXPECT_TRUE(b.window->isVisible());
            EXPECT_EQ(b.closeNotPutBackBox(), nullptr);
            EXPECT_FALSE(b.window->close());
            ASSERT_TRUE(b.runUntil([&] { return (said = b.closeNotPutBackBox()) != nullptr; }, 5000));
        }
        ASSERT_TRUE(support::clickButton(said, "Close"));
        ASSERT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }));
        EXPECT_TRUE(holds(b, {'B', 7, 53}, 12.5f))
            << apptest::RingJudge::describe(b.meterRing(), b.meterSlope());
        EXPECT_EQ(b.changeKept(), !c.readOnlyFolder);
    }
}
