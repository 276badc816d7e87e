#include "app/Adjust.h"
#include "app/Slope.h"
#include "calibration/Calibrate.h"
#include "calibration/Results.h"

#include "MeterBench.h"
#include "PageWalk.h"
#include "RequestChecks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using apptest::MeterBench;
using apptest::slopeBytes;
using apptest::slopeOf;
using apptest::Walker;

// The first number of a label ("21.42 (+2%)" is 21.42).
float shownSlope(const QString& text)
{
    return text.section(' ', 0, 0).toFloat();
}

// The torque the meter reads for the placement of each step of a four-reading meter: its readings
// make a slope within the limits and unloaded readings that do not drift apart.
const std::map<int, double> kTorques = {{0, 0.5}, {1, 0.5}, {2, 1.0}, {5, 28.5}, {6, 28.25}, {7, 1.25}};

// The meter's cadence register out of its calibration setting, as the simulated meter starts.
constexpr int kNormalCadence = 1;

// A user on the Slope page of a four-reading meter who adjusts the slope, calibrates it with the
// wizard (pressing on, going back, cancelling its boxes, trying its exit again) and accepts or
// declines the results, now at once and now after the meter has answered, going back under a box, on
// an air that loses messages and acknowledgements, delays and repeats answers, drops out for 1 to 5 s
// and puts the meter at the edge of range for 10 to 30 s. What must hold, besides the RequestChecks:
// - the user slope register takes only a slope the user accepted (as Adjust or the results page
//   showed it);
// - Adjust and the wizard start from the slope the meter holds, and the results page's old slope is
//   the meter's;
// - the meter is in its calibration setting (0x3D = 60) whenever the wizard shows a placement, and
//   back at the setting it held before when the wizard has gone;
// - once the meter has answered and the boxes are left alone, no busy box is left, and the labels
//   show the slopes the meter holds: none is left "--", even after the user cancelled its read.
class SlopeWalk : public MeterBench
{
public:
    SlopeWalk(std::uint32_t seed, bool fickle) : MeterBench(fickle), walker(seed), seed(seed)
    {
        reopenClosedChannel = true;
        meter.product.model = 5;
        firmware.setRegisters(0x09, slopeBytes(walker.chance(0.5) ? 12.5f : 20.0f));
        firmware.setRegisters(0x21, slopeBytes(20.0f));
        accepted.push_back(slopeOf(firmware.registers(0x09, 3)));
        for (const char* title : {"Error", "Warning", "Invalid values", "Invalid weight", "Low weight", "Unsteady reading"}) {
            answerer.press(title, "OK");
        }
        answerer.press("Send Data", "No");
        answerer.press("No Answer", "OK");
        answerer.press("Changed", "OK");
    }

    ~SlopeWalk() override { Slope::startSetSlope = 0.0f; }

    void walk(int actions)
    {
        openMeter();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        sensorPage = push(new QWidget); // stands for the Sensor page
        checks = std::make_unique<apptest::RequestChecks>(*this);
        slope = push(new Slope(device.get(), window.get()));
        ASSERT_TRUE(runUntil([&] { return text(slope, "currentSlopeValue") != "--" && !busy(); }));
        withOutages();
        startAirFaults(seed);
        for (int i = 0; i < actions && !::testing::Test::HasFailure(); ++i) {
            act();
        }
        if (!::testing::Test::HasFailure()) {
            healAir();
            settle();
        }
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "the walk:" << trailText() << "\nthe log's end:" << logTail(120);
        }
    }

private:
    float userSlope() const { return slopeOf(firmware.registers(0x09, 3)); }
    int cadenceRegister() const { return firmware.registers(0x3D, 1)[0]; }

    void tick() override
    {
        MeterBench::tick();
        check();
        if (checks) {
            checks->check();
            for (const std::string& fault : checks->faults) {
                ADD_FAILURE() << fault << "; the log's end:" << logTail(60);
            }
            checks->faults.clear();
        }
        // Whenever no box is up, a slope shown is the meter's (or "--"), given the time the meter
        // takes to confirm a write.
        bool wrong = false;
        if (!apptest::modalBoxUp() && !slope.isNull() && currentPage() == slope.data()) {
            const QString current = text(slope, "currentSlopeValue");
            const QString factory = text(slope, "factorySlopeValue");
            wrong = (current != "--" && current != QString::asprintf("%.2f", static_cast<double>(userSlope()))) ||
                    (factory != "--" &&
                     factory != QString::asprintf("%.2f", static_cast<double>(slopeOf(firmware.registers(0x21, 3)))));
        }
        wrongFor = wrong ? wrongFor + kTick : 0;
        if (wrongFor > 3000) {
            ADD_FAILURE() << "the Slope page shows " << text(slope, "currentSlopeValue").toStdString() << " and "
                          << text(slope, "factorySlopeValue").toStdString()
                          << " while no box is up and the meter holds another slope; the log's end:" << logTail(60);
            wrongFor = 0;
        }
    }

    void check()
    {
        bool known = false;
        for (float slopeAccepted : accepted) {
            known = known || std::fabs(slopeAccepted - userSlope()) <= 0.006f;
        }
        EXPECT_TRUE(known) << "user slope " << userSlope() << " that no page showed the user";

        auto* shown = qobject_cast<Calibrate*>(currentPage());
        if (shown != nullptr && shown != wizard.data()) {
            wizard = shown;
            EXPECT_NEAR(wizard->getCurrentSlope(), userSlope(), 2.0f / 65536)
                << "the wizard starts from another slope than the meter's";
            wizard->findChild<QLineEdit*>("crankArmLengthValue")->setText("175");
            wizard->findChild<QLineEdit*>("weightUsedValue")->setText("20");
            wizard->findChild<QRadioButton*>("weightUsedKg")->setChecked(true);
            wizardOpen = true;
        }
        if (wizardOpen && wizard.isNull()) {
            wizardOpen = false;
            EXPECT_EQ(cadenceRegister(), kNormalCadence) << "the wizard went with the meter in another setting";
        }
        // A placement: the instruction of a step, with no box over it.
        if (!wizard.isNull() && currentPage() == wizard.data() && wizard->getStep() >= 1 && !apptest::modalBoxUp() &&
            !text(wizard, "instructions").contains("has not confirmed")) {
            EXPECT_EQ(cadenceRegister(), 60) << "a placement shown with the meter out of its calibration setting";
        }
        auto* results = qobject_cast<Results*>(currentPage());
        if (results != nullptr && results != resultsSeen.data()) {
            resultsSeen = results;
            EXPECT_EQ(text(results, "oldSlopeValue"), QString::asprintf("%.2f", static_cast<double>(userSlope())))
                << "the results' old slope is not the meter's";
        }
        auto* adjust = qobject_cast<Adjust*>(currentPage());
        if (adjust != nullptr && adjust != adjustSeen.data()) {
            adjustSeen = adjust;
            EXPECT_EQ(text(adjust, "currentSlopeValue"), QString::asprintf("%.2f", static_cast<double>(userSlope())))
                << "Adjust starts from another slope than the meter's";
        }
    }

    void act()
    {
        // The boxes the bench answers by itself are answered before the user looks, whenever its
        // timer had its turn: the walk of a seed is the same on a busy machine.
        answerer.poll();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* said = qobject_cast<QMessageBox*>(top);
            if (said != nullptr && said->isVisible() && said->windowTitle() == "Not Confirmed") {
                // The wizard's exit not confirmed asks to try again; the other boxes are only read.
                bool tryAgain = false;
                for (QAbstractButton* button : said->buttons()) {
                    tryAgain = tryAgain || button->text() == "Try Again";
                }
                const char* pressed = !tryAgain ? "OK" : walker.chance(0.6) ? "Try Again" : "Cancel";
                note(std::string(pressed) + " on Not Confirmed");
                support::clickButton(said, pressed);
                flush();
                return;
            }
        }
        if (apptest::modalBoxUp() && walker.chance(0.1)) {
            // Back under the box.
            note("Back under " + busyTexts().join(", ").toStdString());
            window->backClicked();
            flush();
            check();
            return;
        }
        if (apptest::modalBoxUp()) {
            if (walker.chance(0.4)) {
                note("cancel " + busyTexts().join(", ").toStdString());
                apptest::cancelBusyBoxes();
                flush();
                check();
            } else {
                run(walker.below(2000));
            }
            return;
        }
        QWidget* page = currentPage();
        switch (walker.below(4)) {
        case 0:
            run(walker.below(2000));
            return;
        case 1:
            run(walker.below(300));
            return;
        default:
            break;
        }
        if (page == slope.data()) {
            onSlope();
        } else if (auto* adjust = qobject_cast<Adjust*>(page)) {
            onAdjust(adjust);
        } else if (auto* calibrate = qobject_cast<Calibrate*>(page)) {
            onWizard(calibrate);
        } else if (auto* results = qobject_cast<Results*>(page)) {
            onResults(results);
        } else if (slope.isNull() && page == sensorPage.data()) {
            // Back from the Slope page under a box: the user opens it again.
            note("to Slope");
            slope = push(new Slope(device.get(), window.get()));
        } else {
            ADD_FAILURE() << "walked off to " << page->metaObject()->className();
        }
        flush();
        check();
    }

    void onSlope()
    {
        const char* which = walker.chance(0.5) ? "adjustSlopeButton" : "calibrateSlopeButton";
        note(std::string("press ") + which);
        button(slope, which)->click();
    }

    void onAdjust(QWidget* adjust)
    {
        const int steps = walker.below(4);
        const char* which = walker.chance(0.5) ? "increaseSlopeButton" : "decreaseSlopeButton";
        for (int i = 0; i < steps; ++i) {
            button(adjust, which)->click();
        }
        if (walker.chance(0.7)) {
            accepted.push_back(shownSlope(text(adjust, "newSlopeValue")));
            note("Accept " + text(adjust, "newSlopeValue").toStdString() + " on Adjust");
            button(adjust, "acceptButton")->click();
        } else {
            note("Cancel on Adjust");
            button(adjust, "cancelButton")->click();
        }
    }

    void onWizard(Calibrate* calibrate)
    {
        if (walker.chance(0.25)) {
            note("Back on the wizard");
            window->backClicked();
            return;
        }
        const auto torque = kTorques.find(calibrate->getStep());
        if (torque != kTorques.end() && meter.readings.torque != torque->second) {
            meter.readings.torque = torque->second;
        }
        if (torque != kTorques.end()) {
            // The user goes on once the wizard shows the weight's reading (not while the meter is
            // out of reach).
            const QPointer<Calibrate> page(calibrate);
            const bool shown = runUntil(
                [&] { return page.isNull() || page->getCurrentReading() == static_cast<float>(torque->second); },
                3000);
            check();
            if (!shown || page.isNull()) {
                return;
            }
        }
        if (!wizard.isNull() && currentPage() == wizard.data() && !apptest::modalBoxUp()) {
            note("Continue on the wizard's step " + std::to_string(wizard->getStep()));
            button(wizard.data(), "continueButton")->click();
        }
    }

    void onResults(QWidget* results)
    {
        if (walker.chance(0.7) && button(results, "acceptButton")->isVisible()) {
            accepted.push_back(shownSlope(text(results, "slopeValue")));
            note("Accept " + text(results, "slopeValue").toStdString() + " on Results");
            button(results, "acceptButton")->click();
        } else {
            note("Decline on Results");
            button(results, "declineButton")->click();
        }
    }

    // The meter answers and the user leaves the boxes alone.
    void settle()
    {
        if (!settleQuietly(90000, 10000)) {
            ADD_FAILURE() << "busy boxes left: " << busyTexts().join(", ").toStdString();
            return;
        }
        if (currentPage() == slope.data()) {
            // A slope left "--" is read again once the device lets a read go after the replies it may
            // still hear (up to half a minute on a meter that repeats itself): nothing else is asked,
            // so no slope is left "--" for good, whatever the user cancelled.
            for (int waited = 0; waited < 60000 && (text(slope, "currentSlopeValue") == "--" ||
                                                    text(slope, "factorySlopeValue") == "--");
                 waited += kTick) {
                tick();
            }
            EXPECT_EQ(text(slope, "currentSlopeValue"), QString::asprintf("%.2f", static_cast<double>(userSlope())));
            EXPECT_EQ(text(slope, "factorySlopeValue"),
                      QString::asprintf("%.2f", static_cast<double>(slopeOf(firmware.registers(0x21, 3)))));
        }
    }

    Walker walker;
    std::uint32_t seed;
    QPointer<QWidget> sensorPage;
    QPointer<Slope> slope;
    QPointer<Calibrate> wizard;
    QPointer<QWidget> adjustSeen;
    QPointer<QWidget> resultsSeen;
    bool wizardOpen = false;
    std::vector<float> accepted;
    int wrongFor = 0;
    std::unique_ptr<apptest::RequestChecks> checks;
};

// The seeds of one CTest entry: a range of the CI run's seeds on one meter, or the seeds that once
// found a fault.
struct Seeds
{
    bool fickle;
    std::vector<std::uint32_t> seeds;
};

// Names the entry in gtest's output rather than its bytes.
void PrintTo(const Seeds& seeds, std::ostream* out)
{
    *out << (seeds.fickle ? "the fickle meter, " : "the project's meter, ") << seeds.seeds.size() << " seeds from "
         << seeds.seeds.front();
}

// A placement shown while the meter had left its calibration setting (an exit cancelled before it went
// out, a finish and its return cancelled on a late meter); the wizard's exit putting back as the
// cadence the late answer of a given-up factory slope read (3898932483).
const std::vector<std::uint32_t> kFoundFaults = {71, 106, 140888202, 3898932483};

std::vector<Seeds> entries()
{
    std::vector<Seeds> all;
    for (bool fickle : {false, true}) {
        for (std::uint32_t first = 1; first <= 16; first += 4) {
            all.push_back({fickle, apptest::seedRange(first, first + 3)});
        }
        all.push_back({fickle, kFoundFaults});
    }
    return all;
}

class SlopeWalkTest : public ::testing::TestWithParam<Seeds>
{
};

// Adjust, the wizard and the results on the project's meter, and on a meter that restarts, writes
// its flash slowly, answers late or twice.
TEST_P(SlopeWalkTest, TheSlopeAndTheWizardWriteOnlyAcceptedSlopesAndStartFromTheMetersSlope)
{
    apptest::walkEach(apptest::walkSeeds(GetParam().seeds), [&](std::uint32_t seed) {
        SlopeWalk walk(seed, GetParam().fickle);
        walk.walk(80);
    });
}

std::string entryName(const ::testing::TestParamInfo<Seeds>& info)
{
    const Seeds& s = info.param;
    const std::string meter = s.fickle ? "FickleMeter" : "Meter";
    if (s.seeds == kFoundFaults) {
        return meter + "_FoundFaults";
    }
    return meter + "_Seeds" + std::to_string(s.seeds.front()) + "to" + std::to_string(s.seeds.back());
}

INSTANTIATE_TEST_SUITE_P(, SlopeWalkTest, ::testing::ValuesIn(entries()), entryName);

} // namespace
