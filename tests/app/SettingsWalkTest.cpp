#include "app/FactoryZero.h"
#include "app/Settings.h"

#include "MeterBench.h"
#include "PageWalk.h"
#include "RequestChecks.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using apptest::MeterBench;
using apptest::Walker;
using apptest::offsetOf;
using support::Bytes;

// The switchable settings as the meter holds them (register bits) and as the page shows them.
struct Field
{
    const char* name; // as the boxes say it
    const char* label;
    const char* button;
    const char* on;  // the label's text when the bit says on
    const char* off; // and when it says off
    int location;
    int bit;
    bool onIsDefault;
};

const std::array<Field, 5> kFields = {{
    {"Autozero", "autozeroValue", "autozeroButton", "Enabled", "Disabled", 0x39, 0x01, true},
    {"Torque Direction", "torqueDirValue", "torqueDirButton", "Reverse", "Forward", 0x1E, 0x40, false},
    {"Cadence Direction", "cadenceDirValue", "cadenceDirButton", "Forward", "Reverse", 0x39, 0x80, true},
    {"Power Balance", "pedalBalValue", "pedalBalButton", "Enabled", "Disabled", 0x39, 0x08, true},
    {"SRM PowerControl Mode", "gamValue", "gamButton", "Enabled", "Disabled", 0x3E, 0xFF, false},
}};

// A user who goes between the Settings and the FactoryZero page of a meter (hardware 44, both
// directions, PowerControl offered), toggles, resets, zeroes, cancels boxes, goes to the other page
// under a box and waits, now at once and now after the meter has answered, on an air that loses
// messages and acknowledgements, delays and repeats answers, drops out for 1 to 5 s and puts the
// meter at the edge of range for 10 to 30 s. What must hold, besides the RequestChecks:
// - a setting's register takes only values the user asked for (a toggle: the other value than the
//   one shown; Reset All: the defaults), and the factory offset changes only by a factory zero the
//   user asked for, to the sum of the offsets the meter held;
// - "Complete" comes only while the meter holds every default;
// - "Toggled" (a toggle made from another value than the one last shown) comes only for a toggle
//   pressed while its setting showed "--", and names the value the meter holds;
// - once the air heals, the meter answers again and the boxes are left alone, no busy box is left
//   (but a zero calibration's, whose lost answer the user must cancel), and every label that shows
//   a value shows what the meter holds.
class SettingsWalk : public MeterBench
{
public:
    SettingsWalk(std::uint32_t seed, bool fickle) : MeterBench(fickle), walker(seed), seed(seed)
    {
        reopenClosedChannel = true;
        meter.product.hardwareRevision = 44;
        meter.product.softwareRevision = 30;
        meter.product.model = 2;
        firmware.setRegisters(0x39, {static_cast<unsigned char>(walker.below(4) | (walker.chance(0.5) ? 0x08 : 0) |
                                                                (walker.chance(0.5) ? 0x80 : 0))});
        firmware.setRegisters(0x1E, {static_cast<unsigned char>(walker.chance(0.5) ? 0x40 : 0)});
        firmware.setRegisters(0x3E, {static_cast<unsigned char>(walker.chance(0.5) ? 48 : 0)});
        firmware.setRegisters(0x32, {static_cast<unsigned char>(walker.below(40)), 0});
        firmware.setRegisters(0x30, {static_cast<unsigned char>(walker.below(40)), 0});
        for (const Field& field : kFields) {
            allowed.push_back({bit(field)});
        }
        factoryOffsets.insert(offsetOf(firmware.registers(0x30, 2)));
        answerer.press("Complete", "OK");
        answerer.press("Passed", "OK");
        answerer.press("Failed", "OK");
        answerer.press("Notice", "OK");
        answerer.press("Not Confirmed", "OK");
        answerer.press("Changed", "OK");
        answerer.press("No Answer", "OK");
        answerer.press("Reset All Stopped", "OK");
        answerer.press("Toggled", "OK");
    }

    void walk(int actions)
    {
        openMeter();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        checks = std::make_unique<apptest::RequestChecks>(*this);
        push(new QWidget); // the page the user came from
        showSettings();
        withOutages();
        startAirFaults(seed);
        for (int i = 0; i < actions && !::testing::Test::HasFailure(); ++i) {
            act();
        }
        settle();
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "the walk:" << trailText() << "\nthe log's end:" << logTail(120);
        }
    }

private:
    bool bit(const Field& field) const
    {
        const int value = firmware.registers(field.location, 1)[0];
        return field.bit == 0xFF ? value == 48 : (value & field.bit) != 0;
    }
    bool atDefaults() const
    {
        for (const Field& field : kFields) {
            if (bit(field) != field.onIsDefault && !(field.bit == 0x01 && (firmware.registers(0x39, 1)[0] & 0x03) != 0)) {
                return false;
            }
        }
        return true;
    }

    void showSettings()
    {
        settings = push(new Settings(device.get(), window.get()));
        zero = nullptr;
        // The first pass reads every setting (or stops at one the meter does not answer); the user
        // acts on what it shows. On the worst air a meter that repeats itself makes each read wait
        // out the answers its lost asks may still get: minutes, not forever.
        auto ended = [this] {
            return logged("Settings::modeReceived mode:0") + logged("Settings::modeReceived mode:48") +
                   static_cast<int>(answerer.boxes("No Answer").size());
        };
        const int before = ended();
        ASSERT_TRUE(runUntil([&] { return ended() > before && !MeterBench::busy(); }, 300000));
    }

    void showZero()
    {
        zero = push(new FactoryZero(device.get(), window.get()));
        settings = nullptr;
    }

    // One step of the stick's time, with what must hold at every moment.
    void tick() override
    {
        MeterBench::tick();
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            EXPECT_EQ(allowed[i].count(bit(kFields[i])), 1u)
                << kFields[i].label << " took a value the user did not ask for, walk step " << steps << " at "
                << meter.nowMs() << " ms; the log's end:" << logTail(60);
        }
        const int offset = offsetOf(firmware.registers(0x30, 2));
        EXPECT_EQ(factoryOffsets.count(offset), 1u) << "factory offset " << offset << " nobody asked for";
        checkToggled();
        const std::size_t completes = answerer.boxes("Complete").size();
        if (completes > completeSeen) {
            completeSeen = completes;
            EXPECT_TRUE(atDefaults()) << "\"Complete\" while the meter holds a setting away from its default; the log's end:"
                                      << logTail(80);
        }
        if (checks) {
            checks->check();
            for (const std::string& fault : checks->faults) {
                ADD_FAILURE() << fault << "; the log's end:" << logTail(60);
            }
            checks->faults.clear();
        }
        checkShown();
    }

    // A toggle's words against what the meter holds.
    void checkToggled()
    {
        const std::vector<support::ModalBoxAnswerer::Box> said = answerer.boxes("Toggled");
        for (; toggledSeen < said.size(); ++toggledSeen) {
            const QString& text = said[toggledSeen].text;
            const Field* field = nullptr;
            for (const Field& f : kFields) {
                field = text.startsWith(QString("When ") + f.name + " was toggled") ? &f : field;
            }
            ASSERT_NE(field, nullptr) << text.toStdString();
            EXPECT_TRUE(text.contains(QString("so it now holds ") + (bit(*field) ? field->on : field->off) + "."))
                << "\"" << text.toStdString() << "\" while the meter holds the other value; the log's end:"
                << logTail(60);
            EXPECT_EQ(lastToggle, field - kFields.data()) << "\"" << text.toStdString() << "\" after another toggle";
            EXPECT_TRUE(lastToggleUnknown) << "\"" << text.toStdString()
                                           << "\" after a toggle of a value shown";
        }
    }

    // Whenever no box is up, a value shown is the meter's (or "--"); a value that went stale is
    // given the time the meter takes to confirm a write (3 s) before it counts as wrong.
    void checkShown()
    {
        bool wrong = false;
        std::string what;
        if (!apptest::modalBoxUp() && settings && currentPage() == settings.data()) {
            for (const Field& field : kFields) {
                const QString shown = MeterBench::text(settings, field.label);
                if (shown != "--" && shown != (bit(field) ? field.on : field.off)) {
                    wrong = true;
                    what = std::string(field.label) + " shows " + shown.toStdString();
                }
            }
        } else if (!apptest::modalBoxUp() && zero && currentPage() == zero.data()) {
            const QString user = MeterBench::text(zero, "userOffsetValue");
            const QString factory = MeterBench::text(zero, "factoryOffsetValue");
            if ((user != "--" && user != QString::number(offsetOf(firmware.registers(0x32, 2)))) ||
                (factory != "--" && factory != QString::number(offsetOf(firmware.registers(0x30, 2))))) {
                wrong = true;
                what = "the offsets show " + user.toStdString() + " and " + factory.toStdString();
            }
        }
        wrongFor = wrong ? wrongFor + kTick : 0;
        if (wrongFor > 3000) {
            ADD_FAILURE() << what << " while no box is up, and the meter holds another value; the log's end:"
                          << logTail(60);
            wrongFor = 0;
        }
    }

    void act()
    {
        // The boxes the bench answers by itself are answered before the user looks, whenever its
        // timer had its turn: the walk of a seed is the same on a busy machine.
        answerer.poll();
        ++steps;
        if (apptest::modalBoxUp()) {
            // The box is cancelled, left to the meter, or the user goes to the other page under it.
            const int what = walker.below(10);
            if (what < 4) {
                note("cancel " + busyTexts().join(", ").toStdString());
                apptest::cancelBusyBoxes();
                flush();
            } else if (what < 5) {
                note("Back under " + busyTexts().join(", ").toStdString());
                toOtherPage();
            } else {
                run(walker.below(3000));
            }
            return;
        }
        switch (walker.below(settings ? 7 : 5)) {
        case 0:
            run(walker.below(3000));
            break;
        case 1:
            // A moment's pause: the user acts while answers are on their way.
            run(walker.below(300));
            break;
        case 2:
            // To the other page, once the meter has settled.
            settle();
            toOtherPage();
            break;
        case 3:
            if (settings) {
                note("Reset All");
                MeterBench::button(settings, "resetButton")->click();
                for (const Field& field : kFields) {
                    allowed[&field - kFields.data()].insert(field.onIsDefault);
                }
            } else {
                note("Set Zero");
                MeterBench::button(zero, "setZeroButton")->click();
            }
            break;
        case 4:
            if (settings) {
                toggle(walker.below(static_cast<int>(kFields.size())));
            } else {
                // The factory offset takes the user offset in.
                const int user = offsetOf(firmware.registers(0x32, 2));
                std::set<int> next = factoryOffsets;
                for (int offset : factoryOffsets) {
                    next.insert(offset + user);
                }
                factoryOffsets = next;
                note("Perform Factory Zero");
                MeterBench::button(zero, "factoryZeroButton")->click();
            }
            break;
        default:
            toggle(walker.below(static_cast<int>(kFields.size())));
            break;
        }
        flush();
    }

    // Back, and on to Settings or FactoryZero.
    void toOtherPage()
    {
        window->backClicked();
        flush();
        if (settings != nullptr || zero != nullptr) {
            return;
        }
        if (walker.chance(0.5)) {
            note("to FactoryZero");
            showZero();
        } else {
            note("to Settings");
            showSettings();
        }
    }

    void toggle(int index)
    {
        const Field& field = kFields[index];
        QPushButton* button = MeterBench::button(settings, field.button);
        if (!button->isEnabled()) {
            return;
        }
        const QString shown = MeterBench::text(settings, field.label);
        if (shown == field.on) {
            allowed[index].insert(false);
        } else if (shown == field.off) {
            allowed[index].insert(true);
        } else {
            // Not known: the page reads what the meter holds (once a write of it on its way has
            // ended, whose value is allowed already) and writes the other value.
            allowed[index].insert(!bit(field));
        }
        note(std::string("toggle ") + field.label + " (shows " + shown.toStdString() + ")");
        lastToggle = index;
        lastToggleUnknown = shown == "--";
        button->click();
    }

    // The air heals, the meter answers and the user leaves the boxes alone: whatever was asked is
    // answered. The air's faults go on afterwards.
    void settle()
    {
        const bool faulty = airFaults();
        healAir();
        settleHealed();
        if (faulty) {
            resumeAirFaults();
        }
    }
    void settleHealed()
    {
        // A reset whose box was cancelled goes on and shows its next box, and a cancelled box's
        // read is still answered: quiet means no box and no message to the meter for a while.
        bool settled = settleQuietly(120000, 10000);
        if (!settled && keptUntilCancel(busyTexts())) {
            // A zero calibration whose answer the air lost: nothing asks for it again, and its box
            // waits for the user's Cancel by design.
            note("cancel " + busyTexts().join(", ").toStdString() + " (its answer was lost)");
            apptest::cancelBusyBoxes();
            flush();
            settled = settleQuietly(120000, 10000);
        }
        if (!settled) {
            ADD_FAILURE() << "busy boxes left: " << busyTexts().join(", ").toStdString();
            return;
        }
        // The meter answers: no value is left "--" while nothing is asked, whatever was cancelled
        // (given the device's quiet after asks that went unanswered: on the worst air, until they
        // are no longer waited for, about a minute).
        EXPECT_TRUE(runUntil([&] { return unknownShown().empty(); }, 90000))
            << "still \"--\" once the meter answers: " << unknownShown() << "; the log's end:" << logTail(60);
        if (settings) {
            for (const Field& field : kFields) {
                const QString shown = MeterBench::text(settings, field.label);
                if (shown != "--") {
                    EXPECT_EQ(shown, bit(field) ? field.on : field.off) << field.label;
                }
            }
        } else if (zero) {
            // "--": a read that was cancelled shows no value.
            const QString user = MeterBench::text(zero, "userOffsetValue");
            if (user != "--") {
                EXPECT_EQ(user, QString::number(offsetOf(firmware.registers(0x32, 2))));
            }
            const QString factory = MeterBench::text(zero, "factoryOffsetValue");
            if (factory != "--") {
                EXPECT_EQ(factory, QString::number(offsetOf(firmware.registers(0x30, 2))));
            }
        }
    }

    // The labels of the page shown that show "--".
    std::string unknownShown() const
    {
        std::string unknown;
        if (settings) {
            for (const Field& field : kFields) {
                if (MeterBench::text(settings, field.label) == "--") {
                    unknown += std::string(field.label) + " ";
                }
            }
        } else if (zero) {
            for (const char* label : {"userOffsetValue", "factoryOffsetValue"}) {
                if (MeterBench::text(zero, label) == "--") {
                    unknown += std::string(label) + " ";
                }
            }
        }
        return unknown;
    }

    // The boxes of a zero calibration: the meter's answer is awaited until the user cancels.
    static bool keptUntilCancel(const QStringList& texts)
    {
        for (const QString& text : texts) {
            if (text != "Zeroing" && text != "Performing factory zero\nStep 1: Calibrating" &&
                text != "Performing factory zero\nStep 3: Recalibrating") {
                return false;
            }
        }
        return !texts.isEmpty();
    }

    Walker walker;
    std::uint32_t seed;
    QPointer<Settings> settings;
    QPointer<FactoryZero> zero;
    std::vector<std::set<bool>> allowed;
    std::set<int> factoryOffsets;
    std::size_t completeSeen = 0;
    std::size_t toggledSeen = 0;
    std::ptrdiff_t lastToggle = -1;
    bool lastToggleUnknown = false;
    int steps = 0;
    int wrongFor = 0;
    std::unique_ptr<apptest::RequestChecks> checks;
};

class SettingsWalkTest : public ::testing::TestWithParam<apptest::WalkEntry>
{
};

// Whatever the air does, Settings and FactoryZero change only what the user asked and show what the
// meter holds; the fickle meter restarts, writes its flash slowly, answers late or twice. Each seed
// is an entry of its own, as some take most of a minute on a sanitizer build; the seeds
// PELOTUNE_WALKS adds run beside the others.
TEST_P(SettingsWalkTest, SettingsAndFactoryZeroChangeOnlyWhatTheUserAskedAndShowWhatTheMeterHolds)
{
    apptest::walkEntry(GetParam(), apptest::AddedWalks::BesideTheOthers, [&](std::uint32_t seed) {
        SettingsWalk walk(seed, GetParam().fickle);
        walk.walk(60);
    });
}

INSTANTIATE_TEST_SUITE_P(Seeds, SettingsWalkTest, ::testing::ValuesIn(apptest::walkEntries(1, 16)),
                         [](const ::testing::TestParamInfo<apptest::WalkEntry>& info) {
                             return apptest::walkEntryName(info.param, "Meter");
                         });

} // namespace
