#include "app/Diagnostics.h"
#include "app/FactoryZero.h"

#include "MeterBench.h"
#include "PageWalk.h"
#include "RequestChecks.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using apptest::MeterBench;
using apptest::offsetBytes;
using apptest::offsetOf;
using apptest::Walker;
using support::Bytes;

constexpr int kCadence = 0x3D;
constexpr int kFactoryOffset = 0x30;

// A technician who goes between the Diagnostics and the FactoryZero page of a meter (hardware 44, SRM
// PowerControl on or off), zeroes, runs factory zeros, and presses Cancel and Back at random moments
// of every request, now at once and now after the meter has answered, on an air that loses messages
// and acknowledgements, delays and repeats answers, drops out for 1 to 5 s and puts the meter at the
// edge of range for 10 to 30 s. What must hold, besides the RequestChecks:
// - no register changes that the user did not ask: the cadence and mode take only the values read
//   and the check's 60/16 (the latter only once Diagnostics has been opened), the factory offset only
//   the sums of the offsets a factory zero the user asked for folds, every other register never;
// - once the air heals and the user has left the pages (finishing what a box offers to finish), the
//   meter holds the cadence and mode it held before.
class ServicePagesWalk : public MeterBench
{
public:
    ServicePagesWalk(std::uint32_t seed, bool fickle) : MeterBench(fickle), walker(seed), seed(seed)
    {
        reopenClosedChannel = true;
        meter.product.hardwareRevision = 44;
        meter.product.softwareRevision = 30;
        meter.product.model = 2;
        mode = walker.chance(0.5) ? 48 : 0;
        firmware.setRegisters(kCadence, {0, static_cast<unsigned char>(mode)});
        firmware.setRegisters(0x32, offsetBytes(walker.below(80) - 40));
        firmware.setRegisters(kFactoryOffset, offsetBytes(walker.below(80) - 40));
        factoryOffsets.insert(offsetOf(firmware.registers(kFactoryOffset, 2)));
        before = firmware.registers(0, support::SimulatedMeterFirmware::REGISTER_COUNT);
        answerer.press("Passed", "OK");
        answerer.press("Failed", "OK");
        answerer.press("Not Confirmed", "OK");
        answerer.press("Changed", "OK");
        answerer.press("No Answer", "OK");
        answerer.press(Diagnostics::kNotStartedTitle, "OK");
    }

    void walk(int actions)
    {
        openMeter();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        checks = std::make_unique<apptest::RequestChecks>(*this);
        push(new QWidget); // the page the user came from
        withOutages();
        startAirFaults(seed);
        for (int i = 0; i < actions && !::testing::Test::HasFailure(); ++i) {
            act();
        }
        finish();
        if (::testing::Test::HasFailure()) {
            // PELOTUNE_WALK_LOG set: the whole log rather than its end.
            ADD_FAILURE() << "the walk:" << trailText() << "\nthe log's end:"
                          << logTail(std::getenv("PELOTUNE_WALK_LOG") != nullptr ? 1000000 : 120);
        }
    }

private:
    // One step of the stick's time, with what must hold at every moment.
    void tick() override
    {
        MeterBench::tick();
        if (edgeLeftMs > 0) {
            edgeLeftMs -= kTick;
            if (edgeLeftMs <= 0) {
                endOutage();
            }
        }
        const Bytes now = firmware.registers(0, support::SimulatedMeterFirmware::REGISTER_COUNT);
        const Bytes cadence(now.begin() + kCadence, now.begin() + kCadence + 2);
        const bool read = cadence == Bytes{0, static_cast<unsigned char>(mode)};
        if (!read && !(diagnosticsOpened && cadence == Bytes{60, 16}) && cadence != cadenceSaid) {
            cadenceSaid = cadence;
            ADD_FAILURE() << "cadence and mode " << int(cadence[0]) << ", " << int(cadence[1])
                          << " nobody asked for, walk step " << steps << " at " << meter.nowMs() << " ms";
        }
        const int offset = offsetOf(Bytes(now.begin() + kFactoryOffset, now.begin() + kFactoryOffset + 2));
        if (factoryOffsets.count(offset) == 0) {
            ADD_FAILURE() << "factory offset " << offset << " nobody asked for";
            factoryOffsets.insert(offset);
        }
        for (int location = 0; location < support::SimulatedMeterFirmware::REGISTER_COUNT; ++location) {
            const bool asked = location == kCadence || location == kCadence + 1 || location == kFactoryOffset ||
                               location == kFactoryOffset + 1;
            if (!asked && now[location] != before[location]) {
                ADD_FAILURE() << "register " << location << " changed from " << int(before[location]) << " to "
                              << int(now[location]) << " at " << meter.nowMs() << " ms";
                before[location] = now[location];
            }
        }
        if (checks) {
            checks->check();
            for (const std::string& fault : checks->faults) {
                ADD_FAILURE() << fault << "; the log's end:" << logTail(60);
            }
            checks->faults.clear();
        }
    }

    // The boxes that offer to finish a procedure left half done.
    static QMessageBox* offerUp()
    {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible() &&
                (box->windowTitle() == Diagnostics::kNotRestoredTitle ||
                 box->windowTitle() == FactoryZero::kHalfDoneTitle)) {
                return box;
            }
        }
        return nullptr;
    }

    // Finishes what a box offers to finish (true), or leaves it as it stands.
    void answerOffer(QMessageBox* box, bool finishIt)
    {
        const QString title = box->windowTitle();
        const QString button = !finishIt ? "Cancel" : title == FactoryZero::kHalfDoneTitle ? "Finish" : "Try Again";
        note(title.toStdString() + ": " + button.toStdString());
        support::clickButton(box, button);
        flush();
    }

    void act()
    {
        answerer.poll();
        ++steps;
        if (diagnostics && diagnostics->checkMode().checking() && !checkNoted) {
            checkNoted = true;
            note("the check runs");
        }
        if (QMessageBox* offer = offerUp()) {
            answerOffer(offer, walker.chance(0.6));
            return;
        }
        if (!apptest::modalBoxUp() && diagnostics == nullptr && zero == nullptr) {
            // A page left by itself (Diagnostics once its mode is back): the user opens one.
            openPage();
            return;
        }
        if (apptest::modalBoxUp()) {
            // Diagnostics reads five values before its check: the user lets it get there more often.
            const int what = walker.below(diagnostics ? 40 : 20);
            if (what < 3) {
                note("cancel " + busyTexts().join(", ").toStdString());
                apptest::cancelBusyBoxes();
                flush();
            } else if (what < 5) {
                note("Back under " + busyTexts().join(", ").toStdString());
                toOtherPage();
            } else {
                run(walker.below(6000));
            }
            return;
        }
        switch (walker.below(zero ? 7 : 5)) {
        case 0:
            run(walker.below(3000));
            break;
        case 6:
            // The stick at the edge of range: every message to the meter fails for 1 to 20 s.
            edgeLeftMs = 1000 + walker.below(19000);
            note("at the edge of range for " + std::to_string(edgeLeftMs) + " ms");
            startOutage();
            break;
        case 1:
            // A moment's pause: the user acts while answers are on their way.
            run(walker.below(300));
            break;
        case 2:
        case 3:
            note("Back");
            toOtherPage();
            break;
        case 4:
            if (!zero) {
                edgeLeftMs = 1000 + walker.below(19000);
                note("at the edge of range for " + std::to_string(edgeLeftMs) + " ms");
                startOutage();
                break;
            }
            note("Set Zero");
            MeterBench::button(zero, "setZeroButton")->click();
            break;
        default: {
            // The factory offset takes the user offset in.
            const int user = offsetOf(firmware.registers(0x32, 2));
            std::set<int> next = factoryOffsets;
            for (int offset : factoryOffsets) {
                next.insert(offset + user);
            }
            factoryOffsets = next;
            note("Perform Factory Zero");
            MeterBench::button(zero, "factoryZeroButton")->click();
            break;
        }
        }
        flush();
    }

    // Back; once the page has gone (Diagnostics may first put its mode back), on to one of the two.
    void toOtherPage()
    {
        if (diagnostics != nullptr || zero != nullptr) {
            window->backClicked();
            flush();
        }
        if (diagnostics == nullptr && zero == nullptr) {
            openPage();
        }
    }

    void openPage()
    {
        if (!device) {
            return;
        }
        if (walker.chance(0.5)) {
            note("to Diagnostics");
            diagnosticsOpened = true;
            diagnostics = push(new Diagnostics(device.get(), window.get()));
            checkNoted = false;
        } else {
            note("to FactoryZero");
            zero = push(new FactoryZero(device.get(), window.get()));
        }
        // The user looks at the page for a moment, now and then until its reads are done.
        run(walker.below(walker.chance(0.5) ? 20000 : 3000));
    }

    // The air heals and the user leaves the pages, finishing what is offered: the meter holds the
    // cadence and mode it held before.
    void finish()
    {
        edgeLeftMs = 0;
        healAir();
        for (int round = 0; round < 20 && (diagnostics != nullptr || zero != nullptr || offerUp()); ++round) {
            if (!settleQuietly(120000, 10000)) {
                // A zero calibration whose answer the air lost waits for the user's Cancel by design.
                note("cancel " + busyTexts().join(", ").toStdString() + " (nothing came)");
                apptest::cancelBusyBoxes();
                flush();
                continue;
            }
            if (QMessageBox* offer = offerUp()) {
                answerOffer(offer, true);
                continue;
            }
            if (zero) {
                // The meter answers: no offset is left "--" while nothing is asked, whatever was
                // cancelled (given the device's quiet after asks that went unanswered).
                auto unknown = [&] {
                    return MeterBench::text(zero, "userOffsetValue") == "--" ||
                           MeterBench::text(zero, "factoryOffsetValue") == "--";
                };
                EXPECT_TRUE(runUntil([&] { return !unknown() || apptest::modalBoxUp(); }, 30000))
                    << "an offset still \"--\" once the meter answers; the log's end:" << logTail(60);
            }
            note("Back to leave");
            window->backClicked();
            flush();
        }
        ASSERT_TRUE(settleQuietly(120000, 10000)) << "busy boxes left: " << busyTexts().join(", ").toStdString();
        EXPECT_EQ(diagnostics, nullptr) << "Diagnostics did not go";
        EXPECT_EQ(zero, nullptr) << "FactoryZero did not go";
        EXPECT_EQ(firmware.registers(kCadence, 2), (Bytes{0, static_cast<unsigned char>(mode)}))
            << "the meter is left in a cadence mode of the check";
    }

    Walker walker;
    std::uint32_t seed;
    int mode = 0;
    Bytes before;
    std::set<int> factoryOffsets;
    bool diagnosticsOpened = false;
    Bytes cadenceSaid;
    int edgeLeftMs = 0;
    bool checkNoted = false;
    QPointer<Diagnostics> diagnostics;
    QPointer<FactoryZero> zero;
    int steps = 0;
    std::unique_ptr<apptest::RequestChecks> checks;
};

// The walks' seeds in ranges of four, each range a CTest entry of its own so that none runs long; on
// the project's meter and on a fickle one.
class ServicePagesWalkTest : public ::testing::TestWithParam<apptest::WalkRange>
{
};

constexpr std::uint32_t kSeedsPerRange = 4;
constexpr std::uint32_t kRanges = 4;

TEST_P(ServicePagesWalkTest, ChangeNothingOnTheMeterTheUserDidNotAsk)
{
    const apptest::WalkEntry entry = apptest::entryOf(GetParam(), kSeedsPerRange);
    apptest::walkEntry(entry, apptest::AddedWalks::Alone, [&](std::uint32_t seed) {
        ServicePagesWalk walk(seed, entry.fickle);
        walk.walk(60);
    });
}

INSTANTIATE_TEST_SUITE_P(Seeds, ServicePagesWalkTest, apptest::walkRanges(kRanges),
                         apptest::walkRangeNames(kSeedsPerRange, "ProjectMeter"));

// Walks that once found a fault, walked at every run.
// The factory offset's read began while many replies like its answers could be sent again; once they
// could no longer come, its answers still had to outnumber them all: FactoryZero showed "--" for
// over 30 s on healed air.
TEST(ServicePagesWalkTest, FickleWalkThatOnceFoundAFault)
{
    ServicePagesWalk walk(3106581544u, true);
    walk.walk(60);
}
// A calibration page asked the user offset again while its first read waited behind a calibration:
// the second read was asked of its own, 11 times against the replies of the first, and the factory
// offset after them against all of those replies: "--" for over 30 s on healed air.
TEST(ServicePagesWalkTest, FickleWalkThatOnceAskedTheUserOffsetTwice)
{
    ServicePagesWalk walk(3316647355u, true);
    walk.walk(60);
}

} // namespace
