#include "app/ConnectionWatchdog.h"
#include "app/Settings.h"

#include "MeterBench.h"
#include "Screenshot.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using apptest::FixedFields;
using apptest::MeterBench;
using support::Bytes;

// The page's log lines of one kind ("Received" replies, "Changed" confirmations), in order.
std::vector<std::string> logged(const MeterBench& b, const std::string& kind)
{
    std::vector<std::string> found;
    for (const std::string& line : b.log.listener.texts()) {
        if (line.rfind("Settings::", 0) == 0 && line.find(kind) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// A meter of hardware 44, software 30 and model 2 unless a row says otherwise, whose settings start as
// given: 0x39 (autozero, coasting zero, power balance, cadence direction), 0x1E (the direction) and
// 0x3E (the mode).
struct MeterStart
{
    Bytes settings, direction, mode;
    int hardware = 44;
    int software = 30;
    int model = 2;
};

// The bench with such a meter, and its Settings page.
class SettingsBench : public MeterBench
{
public:
    explicit SettingsBench(const MeterStart& start)
    {
        meter.product.hardwareRevision = start.hardware;
        meter.product.softwareRevision = start.software;
        meter.product.model = start.model;
        firmware.setRegisters(0x39, start.settings);
        firmware.setRegisters(0x1E, start.direction);
        firmware.setRegisters(0x3E, start.mode);
    }

    // Opens the meter and shows its Settings page.
    Settings* showPage()
    {
        openMeter();
        return push(new Settings(device.get(), window.get()));
    }

    // Runs until the page has read the mode once, `mode` its value (the last read of a pass); false
    // when that did not come within a minute.
    bool modeRead(int mode) { return modeReadThen(mode, [] { return true; }); }
    // The same, and no busy box is left up.
    bool modeReadAndIdle(int mode) { return modeReadThen(mode, [] { return !busy(); }); }

private:
    bool modeReadThen(int mode, const std::function<bool()>& also)
    {
        const std::string read = "Settings::modeReceived mode:" + std::to_string(mode);
        return runUntil([&] { return logged(read) == 1 && also(); }, 60000);
    }
};

std::vector<QMessageBox*> boxesTitled(QWidget* page, const QString& title)
{
    std::vector<QMessageBox*> found;
    for (QMessageBox* box : page->findChildren<QMessageBox*>()) {
        if (box->windowTitle() == title) {
            found.push_back(box);
        }
    }
    return found;
}

TEST(SettingsTest, FirstPassReadsTheSettingsTheMetersDirectionsAllow)
{
    struct Case
    {
        const char* what;
        int hardware, software;
        std::vector<std::string> replies;
        bool cadenceButton;
        const char* torque;
        const char* cadence;
        const char* balance;
        const char* powerControl;
        bool powerControlButton;
    };
    const Case cases[] = {
        {"separate torque and cadence directions",
         44,
         30,
         {"Settings::autozeroReceived:1", "Settings::torqueDirectionReceived forward:1",
          "Settings::cadenceDirectionReceived forward:0", "Settings::pedalBalanceReceived pedal:1",
          "Settings::modeReceived mode:48"},
         true,
         "Forward",
         "Reverse",
         "Enabled",
         "Enabled",
         true},
        {"one combined direction",
         8,
         25,
         {"Settings::autozeroReceived:1", "Settings::directionReceived forware:0",
          "Settings::modeReceived mode:48"},
         false,
         "Reverse",
         "--",
         "--",
         "--",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsBench b({{0x09}, {0x00}, {48}, c.hardware, c.software});
        auto* page = b.showPage();
        EXPECT_EQ(MeterBench::button(page, "cadenceDirButton")->isEnabled(), c.cadenceButton);
        EXPECT_FALSE(MeterBench::button(page, "gamButton")->isEnabled());

        // Nothing is sent before a second has passed.
        const std::size_t before = b.meter.acknowledgedReceived().size();
        b.run(900);
        EXPECT_EQ(b.meter.acknowledgedReceived().size(), before);

        ASSERT_TRUE(b.modeRead(48));
        b.run(3000);
        EXPECT_EQ(logged(b, "Received"), c.replies);
        EXPECT_EQ(MeterBench::text(page, "autozeroValue"), "Enabled");
        EXPECT_EQ(MeterBench::text(page, "torqueDirValue"), c.torque);
        EXPECT_EQ(MeterBench::text(page, "cadenceDirValue"), c.cadence);
        EXPECT_EQ(MeterBench::text(page, "pedalBalValue"), c.balance);
        EXPECT_EQ(MeterBench::text(page, "gamValue"), c.powerControl);
        EXPECT_EQ(MeterBench::button(page, "gamButton")->isEnabled(), c.powerControlButton);
        EXPECT_FALSE(MeterBench::busy());
    }
}

TEST(SettingsTest, EveryToggleChangesItsRegisterAndIsReadBack)
{
    struct Case
    {
        const char* button;
        const char* box;
        const char* changed;
        int location;
        int mask;
        int after;
        const char* label;
        const char* shown;
        const char* reread;
        int hardware = 44;
        int software = 30;
    };
    // From 0x39 = 0x01 (autozero on, cadence direction reverse, balance off), 0x1E = 0 (forward on
    // this hardware, whose bit reads the other way round) and PowerControl off. The early hardware
    // with its one combined direction reads 0x1E = 0 as reverse.
    const Case cases[] = {
        {"autozeroButton", "Toggling Autozero...", "Settings::autozeroChanged", 0x39, 0x03, 0x00,
         "autozeroValue", "Disabled", "Settings::autozeroReceived:0"},
        {"torqueDirButton", "Toggling Torque Direction...", "Settings::torqueDirectionChanged", 0x1E, 0x40,
         0x40, "torqueDirValue", "Reverse", "Settings::torqueDirectionReceived forward:0"},
        {"torqueDirButton", "Toggling Direction...", "Settings::directionChanged", 0x1E, 0x40, 0x40,
         "torqueDirValue", "Forward", "Settings::directionReceived forware:1", 8, 25},
        {"cadenceDirButton", "Toggling Cadence Direction...", "Settings::cadenceDirectionChanged", 0x39, 0x80,
         0x80, "cadenceDirValue", "Forward", "Settings::cadenceDirectionReceived forward:1"},
        {"pedalBalButton", "Toggling Power Balance...", "Settings::pedalBalanceChanged", 0x39, 0x08, 0x08,
         "pedalBalValue", "Enabled", "Settings::pedalBalanceReceived pedal:1"},
        {"gamButton", "Toggling SRM PowerControl...", "Settings::modeChanged", 0x3E, 0xFF, 48, "gamValue",
         "Enabled", "Settings::modeReceived mode:48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        SettingsBench b({{0x01}, {0x00}, {0}, c.hardware, c.software});
        auto* page = b.showPage();
        ASSERT_TRUE(b.modeRead(0));
        b.run(2000);
        const int untouched = b.firmware.registers(c.location, 1)[0] & ~c.mask;

        MeterBench::button(page, c.button)->click();
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{c.box});
        ASSERT_TRUE(b.runUntil([&] { return b.logged(c.reread) == 1; }, 30000));
        EXPECT_EQ(b.logged(c.changed), 1);
        EXPECT_EQ(b.firmware.registers(c.location, 1)[0], untouched | c.after);
        EXPECT_EQ(MeterBench::text(page, c.label), c.shown);
        EXPECT_FALSE(MeterBench::busy());
        EXPECT_EQ(b.firmware.lockedWrites(), 0);
    }
}

// A toggle pressed before its own setting was read reads it first and writes nothing: the value the
// page assumed would otherwise be written back (for autozero, losing coasting zero). Once read, the
// same toggle changes it.
TEST(SettingsTest, TogglingASettingBeforeItIsReadReadsItThenToggles)
{
    struct Case
    {
        const char* button;
        const char* toggling;
        Bytes settings, direction; // 0x39 and 0x1E as the meter starts
        const char* received;
        const char* changed;
        int location;
        const char* label;
        Bytes after;
        const char* reread;
        const char* shownAfter;
    };
    const Case cases[] = {
        // Autozero and coasting zero on: the toggle turns autozero off and leaves coasting zero on.
        {"autozeroButton",
         "Toggling Autozero...",
         {0x03},
         {0x00},
         "Settings::autozeroReceived:3",
         "Settings::autozeroChanged",
         0x39,
         "autozeroValue",
         {0x02},
         "Settings::autozeroReceived:2",
         "Disabled"},
        // 0x39 = 0x08: power balance on, cadence direction reverse; 0x1E = 0x40: torque reverse.
        {"torqueDirButton",
         "Toggling Torque Direction...",
         {0x08},
         {0x40},
         "Settings::torqueDirectionReceived forward:0",
         "Settings::torqueDirectionChanged",
         0x1E,
         "torqueDirValue",
         {0x00},
         "Settings::torqueDirectionReceived forward:1",
         "Forward"},
        {"cadenceDirButton",
         "Toggling Cadence Direction...",
         {0x08},
         {0x40},
         "Settings::cadenceDirectionReceived forward:0",
         "Settings::cadenceDirectionChanged",
         0x39,
         "cadenceDirValue",
         {0x88},
         "Settings::cadenceDirectionReceived forward:1",
         "Forward"},
        {"pedalBalButton",
         "Toggling Power Balance...",
         {0x08},
         {0x40},
         "Settings::pedalBalanceReceived pedal:1",
         "Settings::pedalBalanceChanged",
         0x39,
         "pedalBalValue",
         {0x00},
         "Settings::pedalBalanceReceived pedal:0",
         "Disabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        SettingsBench b({c.settings, c.direction, {0}});
        auto* page = b.showPage();
        // One press: the setting is read, then toggled from what the meter holds, behind one box; the
        // first pass goes on after it.
        MeterBench::button(page, c.button)->click();
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{c.toggling});
        ASSERT_TRUE(b.modeReadAndIdle(0));
        b.run(2000);
        EXPECT_GE(b.logged(c.received), 1);
        EXPECT_EQ(b.logged(c.changed), 1);
        EXPECT_GE(b.logged(c.reread), 1);
        EXPECT_EQ(b.firmware.registers(c.location, 1), c.after);
        EXPECT_EQ(MeterBench::text(page, c.label), c.shownAfter);
        for (const auto& box : b.answerer.boxes()) {
            EXPECT_TRUE(box.title.isEmpty()) << "a box said " << box.text.toStdString();
        }
        EXPECT_FALSE(MeterBench::busy());
    }
}

TEST(SettingsTest, ResetAllChangesOneSettingPerPassUntilComplete)
{
    struct Case
    {
        const char* what;
        int model;
        Bytes settings, direction, mode;
        std::vector<std::string> changes;
        Bytes settingsAfter, directionAfter, modeAfter;
    };
    const Case cases[] = {
        {"everything away from its default",
         2,
         {0x00},
         {0x40},
         {48},
         {"Settings::autozeroChanged", "Settings::torqueDirectionChanged",
          "Settings::cadenceDirectionChanged", "Settings::pedalBalanceChanged", "Settings::modeChanged"},
         {0x89},
         {0x00},
         {0}},
        {"coasting zero only counts as a default", 2, {0x8A}, {0x00}, {0}, {}, {0x8A}, {0x00}, {0}},
        {"a meter without power balance keeps it off", 1, {0x81}, {0x00}, {0}, {}, {0x81}, {0x00}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsBench b({c.settings, c.direction, c.mode, 44, 30, c.model});
        auto* page = b.showPage();
        ASSERT_TRUE(b.modeRead(c.mode[0]));
        b.run(2000);
        const std::size_t sent = b.meter.acknowledgedReceived().size();

        b.answerer.press("Complete", "OK");
        MeterBench::button(page, "resetButton")->click();
        ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Complete").empty(); }, 120000));
        EXPECT_EQ(b.answerer.boxes("Complete")[0].text, "All values are now set to default.");
        EXPECT_EQ(logged(b, "Changed"), c.changes);
        if (c.changes.empty()) {
            EXPECT_EQ(b.meter.acknowledgedReceived().size(), sent);
        }
        EXPECT_EQ(b.firmware.registers(0x39, 1), c.settingsAfter);
        EXPECT_EQ(b.firmware.registers(0x1E, 1), c.directionAfter);
        EXPECT_EQ(b.firmware.registers(0x3E, 1), c.modeAfter);
        if (c.model == 1) {
            EXPECT_EQ(MeterBench::text(page, "pedalBalValue"), "--");
            EXPECT_FALSE(MeterBench::button(page, "pedalBalButton")->isEnabled());
        }
        b.run(3000);
        EXPECT_EQ(b.answerer.boxes("Complete").size(), 1u);
        EXPECT_FALSE(MeterBench::busy());
    }
}

// A write's box is cancelled and Reset All pressed while that write is on its way: "Complete" comes
// only once the meter holds every default, and nothing the user had asked before changes it after.
TEST(SettingsTest, ResetAllSaysCompleteOnlyOnceTheMeterHoldsEveryDefault)
{
    struct Case
    {
        const char* what;
        int hardware, software;
        Bytes settings;
        Bytes forward; // the direction register at forward: the combined direction has its own bit
        // Pressed in turn, each box cancelled at once, before Reset All.
        std::vector<std::pair<const char*, const char*>> first;
    };
    const Case cases[] = {
        {"Reset All cancelled, then again", 8, 25, {0x88}, {0x40},
         {{"resetButton", "Resetting all settings\nSetting Autozero to Enabled..."}}},
        {"a direction toggle cancelled, then Reset All", 44, 30, {0x89}, {0x00},
         {{"torqueDirButton", "Toggling Torque Direction..."}}},
        // The meter drives one bit setting at a time: the direction's write takes the place of the
        // cadence direction's, which is read again.
        {"two toggles cancelled, then Reset All", 44, 30, {0x89}, {0x00},
         {{"cadenceDirButton", "Toggling Cadence Direction..."}, {"torqueDirButton", "Toggling Torque Direction..."}}},
        // The cadence direction's write waits behind the power balance's and lands after its setting
        // was read again: its confirmation is read back before the reset counts it at its default.
        {"a cadence direction toggle waiting behind a power balance toggle, then Reset All", 44, 30, {0x81}, {0x00},
         {{"pedalBalButton", "Toggling Power Balance..."},
          {"cadenceDirButton", "Toggling Cadence Direction..."},
          {"pedalBalButton", "Toggling Power Balance..."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsBench b({c.settings, c.forward, {0}, c.hardware, c.software});
        auto* page = b.showPage();
        ASSERT_TRUE(b.modeRead(0));
        b.run(2000);

        for (const auto& [name, box] : c.first) {
            MeterBench::button(page, name)->click();
            MeterBench::flush();
            ASSERT_EQ(MeterBench::busyTexts(), QStringList{box});
            ASSERT_TRUE(support::clickButton(page->findChild<QProgressDialog*>(), "Cancel"));
        }
        b.answerer.press("Complete", "OK");
        b.answerer.beforeAnswer = [&](QWidget*) { apptest::Screenshot::screen(b.window.get(), "reset-all-complete"); };
        MeterBench::button(page, "resetButton")->click();
        MeterBench::flush();
        apptest::Screenshot::screen(b.window.get(), "reset-all-waits-for-the-meter");
        ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Complete").empty(); }, 60000));
        b.answerer.beforeAnswer = nullptr;
        EXPECT_EQ(b.firmware.registers(0x39, 1), Bytes{0x89});
        EXPECT_EQ(b.firmware.registers(0x1E, 1), c.forward);

        b.run(5000);
        EXPECT_EQ(b.firmware.registers(0x39, 1), Bytes{0x89});
        EXPECT_EQ(b.firmware.registers(0x1E, 1), c.forward);
        EXPECT_EQ(MeterBench::text(page, "autozeroValue"), "Enabled");
        EXPECT_EQ(MeterBench::text(page, "torqueDirValue"), "Forward");
        if (c.hardware == 44) {
            EXPECT_EQ(MeterBench::text(page, "cadenceDirValue"), "Forward");
        }
        EXPECT_EQ(b.answerer.boxes("Complete").size(), 1u);
        EXPECT_FALSE(MeterBench::busy());
    }
}

TEST(SettingsTest, CadenceDirectionAnEarlyMeterCannotWriteIsNeitherToggledNorWaitedFor)
{
    // Hardware 8 below software 28 reads its cadence direction but refuses to write it. Everything
    // starts away from its default, cadence direction reverse.
    struct Case
    {
        const char* button;
        std::vector<std::string> changes;
        Bytes settingsAfter, directionAfter, modeAfter;
        bool complete;
    };
    const Case cases[] = {
        {"cadenceDirButton", {}, {0x00}, {0x00}, {48}, false},
        {"resetButton",
         {"Settings::autozeroChanged", "Settings::torqueDirectionChanged", "Settings::pedalBalanceChanged",
          "Settings::modeChanged"},
         {0x09},
         {0x40},
         {0},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        SettingsBench b({{0x00}, {0x00}, {48}, 8, 19});
        auto* page = b.showPage();
        ASSERT_TRUE(b.modeRead(48));
        b.run(2000);
        ASSERT_EQ(b.logged("Settings::cadenceDirectionReceived forward:0"), 1);
        const std::size_t sent = b.meter.acknowledgedReceived().size();

        b.answerer.press("Complete", "OK");
        MeterBench::button(page, c.button)->click();
        if (c.complete) {
            ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Complete").empty(); }, 120000));
        } else {
            EXPECT_FALSE(MeterBench::busy());
            b.run(5000);
            EXPECT_EQ(b.meter.acknowledgedReceived().size(), sent);
        }
        EXPECT_EQ(logged(b, "Changed"), c.changes);
        EXPECT_EQ(b.firmware.registers(0x39, 1), c.settingsAfter);
        EXPECT_EQ(b.firmware.registers(0x1E, 1), c.directionAfter);
        EXPECT_EQ(b.firmware.registers(0x3E, 1), c.modeAfter);
        EXPECT_EQ(MeterBench::text(page, "cadenceDirValue"), "Reverse");
        b.run(3000);
        EXPECT_FALSE(MeterBench::busy());
        EXPECT_EQ(b.firmware.lockedWrites(), 0);
    }
}

// Reset All works from what the meter holds, never from what the page has not read or from a value a
// write still on its way may replace: pressed at once on a page that has read nothing, or on a page
// shown while a write of the page before is still on its way. "Complete" comes only while the meter
// holds every default, and stays true.
TEST(SettingsTest, ResetAllWorksFromWhatTheMeterHolds)
{
    struct Case
    {
        const char* what;
        Bytes settings, direction, mode; // as the meter starts (hardware 44: 0x1E bit 6 clear is forward)
        bool writeOfThePageBefore;       // a torque direction toggle cancelled on a page left before
    };
    const Case cases[] = {
        {"nothing read yet, every setting away from its default", {0x00}, {0x40}, {48}, false},
        {"nothing read yet, every setting at its default", {0x89}, {0x00}, {0}, false},
        {"a write of the page before still on its way", {0x89}, {0x00}, {0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsBench b({c.settings, c.direction, c.mode});
        b.openMeter();
        // What the connection keeps beyond its pages.
        ConnectionWatchdog watch(b.device.get(), [] { return std::int64_t(0); }, 1 << 30);
        b.window->setMeterWatch(&watch);
        b.push(new QWidget);
        if (c.writeOfThePageBefore) {
            auto* before = b.push(new Settings(b.device.get(), b.window.get()));
            ASSERT_TRUE(b.modeReadAndIdle(0));
            // Held up on the air: the toggle's box is cancelled, and the user goes back and comes again.
            b.radio->chip().failTransfers(3);
            MeterBench::button(before, "torqueDirButton")->click();
            ASSERT_TRUE(support::clickButton(before->findChild<QProgressDialog*>(), "Cancel"));
            b.window->backClicked();
            b.flush();
        }
        auto* page = b.push(new Settings(b.device.get(), b.window.get()));
        bool atDefaults = false;
        std::string held;
        b.answerer.press("Complete", "OK");
        b.answerer.beforeAnswer = [&](QWidget*) {
            atDefaults = b.firmware.registers(0x39, 1) == Bytes{0x89} && b.firmware.registers(0x1E, 1) == Bytes{0x00} &&
                         b.firmware.registers(0x3E, 1) == Bytes{0};
            held = std::to_string(b.firmware.registers(0x39, 1)[0]) + "," + std::to_string(b.firmware.registers(0x1E, 1)[0]) +
                   "," + std::to_string(b.firmware.registers(0x3E, 1)[0]);
        };
        MeterBench::button(page, "resetButton")->click();
        ASSERT_TRUE(b.runUntil([&] { return !held.empty(); }, 120000));
        EXPECT_TRUE(atDefaults) << "\"Complete\" while the meter holds a setting away from its default: " << held;
        EXPECT_TRUE(b.settleQuietly(60000, 3000));
        EXPECT_EQ(b.firmware.registers(0x39, 1), Bytes{0x89});
        EXPECT_EQ(b.firmware.registers(0x1E, 1), Bytes{0x00});
        EXPECT_EQ(b.firmware.registers(0x3E, 1), Bytes{0});
        EXPECT_EQ(MeterBench::text(page, "torqueDirValue"), "Forward");
        EXPECT_FALSE(MeterBench::busy());
        b.answerer.beforeAnswer = nullptr;
        b.window->backClicked();
        b.flush();
    }
}

// Reset All is cancelled at the edge of range, while its write is on the air: the reset ends there.
// The user then sets PowerControl on and sees it confirmed; nothing of the reset writes over it.
TEST(SettingsTest, ACancelledResetAllWritesNothingMore)
{
    SettingsBench b({{0x89}, {0x00}, {48}});
    b.answerer.press("Not Confirmed", "OK");
    b.answerer.press("Changed", "OK");
    b.answerer.press("No Answer", "OK");
    b.answerer.press("Complete", "OK");
    auto* page = b.showPage();
    ASSERT_TRUE(b.modeReadAndIdle(48));

    MeterBench::button(page, "resetButton")->click();
    ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Resetting all settings\nSetting SRM PowerControl Mode to Disabled..."});
    b.startOutage();
    b.run(1000);
    ASSERT_TRUE(MeterBench::cancel(page->findChild<QProgressDialog*>()));
    b.run(1000);
    b.healAir();
    ASSERT_TRUE(b.settleQuietly(60000, 6000));

    // PowerControl on, as the page shows it once the meter has confirmed it and it was read back.
    for (int presses = 0; presses < 3 && MeterBench::text(page, "gamValue") != "Enabled"; ++presses) {
        MeterBench::button(page, "gamButton")->click();
        ASSERT_TRUE(b.settleQuietly(60000, 6000));
    }
    ASSERT_EQ(MeterBench::text(page, "gamValue"), "Enabled");
    ASSERT_EQ(b.firmware.registers(0x3E, 1), Bytes{48});
    const std::size_t sent = b.meter.acknowledgedReceived().size();
    b.run(20000);
    EXPECT_EQ(b.firmware.registers(0x3E, 1), Bytes{48});
    EXPECT_EQ(b.meter.acknowledgedReceived().size(), sent) << "the reset went on after its Cancel";
    EXPECT_TRUE(b.answerer.boxes("Complete").empty());
    EXPECT_FALSE(MeterBench::busy());
}

// Reset All's write of a setting the page showed away from its default is cancelled at a moment of
// its way, and the user toggles that setting at once or once the page has settled. The toggle changes
// what the meter holds when it is made, behind one box; where that is not the opposite of what the
// page showed at the press ("--" after the Cancel: the value it showed before), a box says what the
// meter held and names what it holds now. Otherwise nothing is said.
TEST(SettingsTest, AToggleAfterACancelledResetAllSaysWhenTheMeterHeldAnotherValueThanShown)
{
    // Logged as a write's unlock goes to the stick: from then on the write runs to its end.
    const std::string kUnlockHandedOn = "VelonixPowerMeterDevice::powerMeterLock";
    enum class Cancel
    {
        AtOnce,        // before the write went out
        HalfASecondIn, // on its way, or landed, as the meter's answers have gone by then
        OnceLanded,    // the meter holds it, the device has not confirmed it
        WhileReadBack  // confirmed, the page reads it back
    };
    struct Setting
    {
        const char* button;
        const char* label;
        int location;
        Bytes before, reset;
        const char* resetting;
        const char* reading;
        const char* toggling;
        const char* shownBefore; // and the other value: what the reset writes
        const char* shownReset;
    };
    const Setting autozero = {"autozeroButton", "autozeroValue", 0x39, {0x88}, {0x89},
                              "Resetting all settings\nSetting Autozero to Enabled...",
                              "Resetting all settings\nReading Autozero...", "Toggling Autozero...", "Disabled",
                              "Enabled"};
    const Setting torque = {"torqueDirButton", "torqueDirValue", 0x1E, {0x40}, {0x00},
                            "Resetting all settings\nSetting Torque Direction to Forward...",
                            "Resetting all settings\nReading Torque Direction...", "Toggling Torque Direction...",
                            "Reverse", "Forward"};
    struct Case
    {
        const char* what;
        const Setting& setting;
        Cancel cancel;
        bool toggleAtOnce;
        Bytes after;
    };
    const Case cases[] = {
        {"autozero, Cancel at once, toggle at once", autozero, Cancel::AtOnce, true, {0x89}},
        {"autozero, Cancel at once, toggle later", autozero, Cancel::AtOnce, false, {0x89}},
        {"autozero, Cancel 0.5 s in, toggle at once", autozero, Cancel::HalfASecondIn, true, {0x88}},
        {"autozero, Cancel 0.5 s in, toggle later", autozero, Cancel::HalfASecondIn, false, {0x88}},
        {"autozero, Cancel once landed, toggle at once", autozero, Cancel::OnceLanded, true, {0x88}},
        {"autozero, Cancel once landed, toggle later", autozero, Cancel::OnceLanded, false, {0x88}},
        {"autozero, Cancel while read back, toggle at once", autozero, Cancel::WhileReadBack, true, {0x88}},
        {"autozero, Cancel while read back, toggle later", autozero, Cancel::WhileReadBack, false, {0x88}},
        {"torque direction, Cancel once landed, toggle at once", torque, Cancel::OnceLanded, true, {0x40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Setting& s = c.setting;
        SettingsBench b(
            {s.location == 0x39 ? s.before : Bytes{0x89}, s.location == 0x1E ? s.before : Bytes{0x00}, {0}});
        b.answerer.press("Complete", "OK");
        b.answerer.press("Toggled", "OK");
        b.answerer.beforeAnswer = [&](QWidget*) {
            apptest::Screenshot::screen(b.window.get(), QString("toggled-from-what-the-meter-held-") + s.button);
        };
        auto* page = b.showPage();
        ASSERT_TRUE(b.modeReadAndIdle(0));
        ASSERT_EQ(MeterBench::text(page, s.label), s.shownBefore);

        const int unlocksBefore = b.logged(kUnlockHandedOn);
        MeterBench::button(page, "resetButton")->click();
        ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{s.resetting}; }));
        switch (c.cancel) {
        case Cancel::AtOnce:
            break;
        case Cancel::HalfASecondIn:
            b.run(500);
            break;
        case Cancel::OnceLanded:
            ASSERT_TRUE(b.runUntil([&] { return b.firmware.registers(s.location, 1) == s.reset; }));
            ASSERT_EQ(MeterBench::busyTexts(), QStringList{s.resetting});
            break;
        case Cancel::WhileReadBack:
            ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{s.reading}; }));
            break;
        }
        apptest::Screenshot::screen(b.window.get(), QString("reset-all-busy-") + s.button);
        // Half a second in, the reset's write may have landed, be on its way, or not yet have gone
        // out: one whose unlock was handed to the stick runs to its end and lands; one taken back
        // leaves the value as it was, and the toggle is the opposite of it.
        const bool wentOut = b.logged(kUnlockHandedOn) > unlocksBefore;
        const Bytes after = c.cancel == Cancel::HalfASecondIn && !wentOut ? s.reset : c.after;
        ASSERT_TRUE(MeterBench::cancel(page->findChild<QProgressDialog*>()));
        MeterBench::flush();
        if (!c.toggleAtOnce) {
            ASSERT_TRUE(b.settleQuietly(60000, 6000));
        }
        // What the user sees at the press: "--" stands for the value shown before it.
        QString seen = MeterBench::text(page, s.label);
        seen = seen == "--" ? QString(s.shownBefore) : seen;
        MeterBench::button(page, s.button)->click();
        MeterBench::flush();
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{s.toggling});
        apptest::Screenshot::screen(b.window.get(), QString("toggle-after-reset-all-") + s.button);

        ASSERT_TRUE(b.settleQuietly(60000, 6000));
        EXPECT_EQ(b.firmware.registers(s.location, 1), after);
        const QString held = after == s.before ? s.shownBefore : s.shownReset;
        EXPECT_EQ(MeterBench::text(page, s.label), held);
        // The boxes that said something (the busy boxes have no title).
        std::vector<QString> said;
        for (const auto& box : b.answerer.boxes()) {
            if (!box.title.isEmpty()) {
                said.push_back(box.title + ": " + box.text);
            }
        }
        // A reset's write cancelled once it had gone out, whose end came before the toggle, is said
        // at its end: the meter took it.
        const bool landedBefore = !c.toggleAtOnce && ((c.cancel == Cancel::HalfASecondIn && wentOut) ||
                                                      c.cancel == Cancel::OnceLanded);
        if (landedBefore) {
            ASSERT_FALSE(said.empty());
            EXPECT_EQ(said.front(), "Changed: The power meter now holds " + QString(s.shownReset) + " as " +
                                        (s.location == 0x39 ? "Autozero" : "Torque Direction") +
                                        ": the change was made, though you cancelled it after it had gone out to "
                                        "the power meter.");
            said.erase(said.begin());
        }
        if (held != seen) {
            // The opposite of what the user saw: nothing to say.
            EXPECT_EQ(said, std::vector<QString>{});
        } else {
            const QString name = s.location == 0x39 ? "Autozero" : "Torque Direction";
            const QString other = held == s.shownBefore ? s.shownReset : s.shownBefore;
            EXPECT_EQ(said,
                      std::vector<QString>{"Toggled: When " + name + " was toggled, the power meter held " + other +
                                           ", not " + seen +
                                           " as last shown: a change made before had reached it. The toggle "
                                           "changed what the power meter held, so it now holds " +
                                           held + ".\n\nToggle it again to have it " + other + "."});
        }
        b.answerer.beforeAnswer = nullptr;
    }
}

// A toggle cancelled once its write had gone out, on good air: the meter takes it, and one box says
// so at its end, with the value read back; a toggle cancelled before it went out changes nothing and
// says nothing.
TEST(SettingsTest, AToggleCancelledAfterItWentOutIsSaidOnceItLands)
{
    struct Case
    {
        const char* what;
        const char* button;
        const char* label;
        int location;
        bool landed; // Cancel once the meter holds the write; else at once, before it went out
        const char* shown;
        std::vector<QString> said;
    };
    const Case cases[] = {
        {"autozero, once landed", "autozeroButton", "autozeroValue", 0x39, true, "Disabled",
         {"Changed: The power meter now holds Disabled as Autozero: the change was made, though you cancelled it "
          "after it had gone out to the power meter."}},
        {"torque direction, once landed", "torqueDirButton", "torqueDirValue", 0x1E, true, "Reverse",
         {"Changed: The power meter now holds Reverse as Torque Direction: the change was made, though you "
          "cancelled it after it had gone out to the power meter."}},
        {"autozero, at once", "autozeroButton", "autozeroValue", 0x39, false, "Enabled", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsBench b({{0x89}, {0x00}, {0}});
        b.answerer.press("Changed", "OK");
        b.answerer.press("Not Confirmed", "OK");
        b.answerer.beforeAnswer = [&](QWidget*) {
            apptest::Screenshot::screen(b.window.get(), QString("settings-cancelled-toggle-landed-") + c.button);
        };
        auto* page = b.showPage();
        ASSERT_TRUE(b.modeReadAndIdle(0));
        const Bytes before = b.firmware.registers(c.location, 1);
        MeterBench::button(page, c.button)->click();
        ASSERT_TRUE(MeterBench::busy());
        if (c.landed) {
            ASSERT_TRUE(b.runUntil([&] { return b.firmware.registers(c.location, 1) != before; }));
        }
        ASSERT_TRUE(MeterBench::cancel(page->findChild<QProgressDialog*>()));
        MeterBench::flush();
        ASSERT_TRUE(b.settleQuietly(60000, 6000));
        EXPECT_EQ(MeterBench::text(page, c.label), c.shown);
        std::vector<QString> said;
        for (const auto& box : b.answerer.boxes()) {
            if (!box.title.isEmpty()) {
                said.push_back(box.title + ": " + box.text);
            }
        }
        EXPECT_EQ(said, c.said);
        b.answerer.beforeAnswer = nullptr;
    }
}

// Reset All pressed while the write of a toggle cancelled at the edge of range may still land waits
// for that write's end behind its box, whether the meter takes it once it is back in reach or the
// write is given up: the reset goes on from what the meter holds, and no box is left waiting.
TEST(SettingsTest, ResetAllWaitsForACancelledToggleStillOnItsWayUntilItEnds)
{
    for (const bool lands : {true, false}) {
        SCOPED_TRACE(lands ? "the write lands" : "the write is given up");
        SettingsBench b({{0x89}, {0x00}, {0}});
        for (const char* title : {"Changed", "Not Confirmed", "No Answer", "Reset All Stopped", "Complete"}) {
            b.answerer.press(title, "OK");
        }
        auto* page = b.showPage();
        ASSERT_TRUE(b.modeReadAndIdle(0));
        b.startOutage();
        MeterBench::button(page, "gamButton")->click();
        b.run(100);
        ASSERT_TRUE(MeterBench::cancel(page->findChild<QProgressDialog*>()));
        MeterBench::flush();
        MeterBench::button(page, "resetButton")->click();
        MeterBench::flush();
        ASSERT_EQ(MeterBench::busyTexts(),
                  QStringList{"Resetting all settings\nWaiting for the change of SRM PowerControl Mode..."});
        if (lands) {
            b.endOutage();
        } else {
            ASSERT_TRUE(b.runUntil([&] { return b.logged("VelonixPowerMeterDevice: command 2 failed: its message "
                                                         "could not be delivered") > 0; }));
            b.endOutage();
        }
        ASSERT_TRUE(b.settleQuietly(60000, 6000)) << "left up: " << MeterBench::busyTexts().join(", ").toStdString();
        EXPECT_EQ(b.firmware.registers(0x3E, 1), Bytes{0});
        EXPECT_EQ(MeterBench::text(page, "gamValue"), "Disabled");
    }
}

// A toggle pressed while its setting shows "--" and the meter is out of reach says why nothing was
// toggled, once; the setting is shown once the meter answers again.
TEST(SettingsTest, AToggleOfASettingNotKnownAtTheEdgeOfRangeSaysItWasNotToggled)
{
    SettingsBench b({{0x89}, {0x00}, {0}});
    b.answerer.press("No Answer", "OK");
    b.answerer.beforeAnswer = [&](QWidget*) { apptest::Screenshot::screen(b.window.get(), "toggle-not-known-no-answer"); };
    auto* page = b.showPage();
    ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{"Reading Autozero..."}; }));
    // Out of reach from the Cancel on: the settings it left "--" are read again in vain, without a box.
    b.startOutage();
    ASSERT_TRUE(MeterBench::cancel(page->findChild<QProgressDialog*>()));
    b.run(3000);
    ASSERT_FALSE(MeterBench::busy());
    ASSERT_EQ(MeterBench::text(page, "autozeroValue"), "--");

    MeterBench::button(page, "autozeroButton")->click();
    EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Toggling Autozero..."});
    ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("No Answer").empty() && !MeterBench::busy(); }, 60000));
    b.run(20000);
    ASSERT_EQ(b.answerer.boxes("No Answer").size(), 1u);
    EXPECT_EQ(b.answerer.boxes("No Answer")[0].text,
              "The power meter did not answer when asked for its Autozero, so it was not toggled: nothing was "
              "changed.\n\nBring the ANT stick closer to the power meter and turn the crank to wake it, then try "
              "again.");
    EXPECT_EQ(b.firmware.registers(0x39, 1), Bytes{0x89});

    b.healAir();
    EXPECT_TRUE(b.runUntil([&] { return MeterBench::text(page, "autozeroValue") == "Enabled"; }, 60000));
    ASSERT_TRUE(b.settleQuietly(60000, 6000));
    EXPECT_EQ(b.firmware.registers(0x39, 1), Bytes{0x89});
    EXPECT_EQ(b.answerer.boxes("No Answer").size(), 1u);
    b.answerer.beforeAnswer = nullptr;
}

TEST(SettingsTest, PowerControlIsOfferedByFamilyAndRevisionWithOneNotice)
{
    struct Case
    {
        int hardware, software;
        bool offered;
        bool notice;
    };
    const Case cases[] = {
        {8, 28, false, false},  {8, 29, true, false},  {44, 12, false, true},  {44, 15, true, false},
        {44, 16, false, false}, {44, 19, true, false}, {60, 40, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hardware) + "/" + std::to_string(c.software));
        MeterBench b;
        b.device =
            new vant::device::VelonixPowerMeterDevice(MeterBench::kMeterNumber, b.manager.get(), 0, false);
        auto* fields = new FixedFields;
        fields->ints = {{2, c.hardware}, {4, 2}, {5, c.software}};
        b.device->sportData.reset(fields);
        auto* page = new Settings(b.device.get(), b.window.get());

        page->modeReceived(b.device.get(), 48);
        EXPECT_EQ(MeterBench::button(page, "gamButton")->isEnabled(), c.offered);
        EXPECT_EQ(MeterBench::text(page, "gamValue"), c.offered ? "Enabled" : "--");
        // A later reply only shows the mode.
        page->modeReceived(b.device.get(), 0);
        EXPECT_EQ(MeterBench::button(page, "gamButton")->isEnabled(), c.offered);
        EXPECT_EQ(MeterBench::text(page, "gamValue"), "Disabled");
        EXPECT_EQ(boxesTitled(page, "Notice").size(), c.notice ? 1u : 0u);
        if (c.notice) {
            EXPECT_EQ(boxesTitled(page, "Notice")[0]->text(),
                      "Please update your firmware to enable SRM PowerControl");
        }
        delete page;
    }
}

TEST(SettingsTest, HidingStopsTheChainAndTheResetAndShowingReadsAgain)
{
    SettingsBench b({{0x00}, {0x00}, {48}});
    auto* page = b.showPage();
    ASSERT_TRUE(b.runUntil([&] { return b.logged("Settings::autozeroReceived:0") == 1; }, 30000));

    // Another page on top: the first pass stops after the read under way.
    b.push(new QWidget);
    b.run(8000);
    EXPECT_EQ(b.logged("Settings::modeReceived mode:48"), 0);
    const std::size_t sent = b.meter.acknowledgedReceived().size();
    b.run(3000);
    EXPECT_EQ(b.meter.acknowledgedReceived().size(), sent);

    // Back: autozero is read again a second later and the pass goes on to its end.
    b.window->backClicked();
    b.flush();
    ASSERT_EQ(b.currentPage(), page);
    ASSERT_TRUE(b.modeRead(48));
    EXPECT_EQ(b.logged("Settings::autozeroReceived:0"), 2);
    EXPECT_EQ(MeterBench::text(page, "gamValue"), "Enabled");

    // A reset hidden after its first change ends with the hide: nothing of it goes on, and shown
    // again the page reads the meter and a new Reset All goes from what it holds.
    b.run(2000);
    b.answerer.press("Complete", "OK");
    MeterBench::button(page, "resetButton")->click();
    ASSERT_TRUE(b.runUntil([&] { return b.logged("Settings::autozeroReceived:1") >= 1; }, 30000));
    b.push(new QWidget);
    b.run(8000);
    EXPECT_TRUE(b.answerer.boxes("Complete").empty());
    EXPECT_EQ(b.firmware.registers(0x3E, 1), Bytes{48});
    b.window->backClicked();
    b.flush();
    b.run(20000);
    EXPECT_TRUE(b.answerer.boxes("Complete").empty());
    EXPECT_EQ(b.firmware.registers(0x3E, 1), Bytes{48});
    MeterBench::button(page, "resetButton")->click();
    ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Complete").empty(); }, 120000));
    EXPECT_EQ(b.firmware.registers(0x39, 1), Bytes{0x89});
    EXPECT_EQ(b.firmware.registers(0x3E, 1), Bytes{0});
}

TEST(SettingsTest, CombinedDirectionReplyMeansNothingWhereTheMeterHasBothDirections)
{
    MeterBench b;
    b.device = new vant::device::VelonixPowerMeterDevice(MeterBench::kMeterNumber, b.manager.get(), 0, false);
    auto* fields = new FixedFields;
    fields->ints = {{2, 44}, {4, 2}, {5, 30}};
    b.device->sportData.reset(fields);
    Settings page(b.device.get(), b.window.get());
    page.directionReceived(b.device.get(), false);
    EXPECT_EQ(MeterBench::text(&page, "torqueDirValue"), "--");
    for (QTimer* timer : page.findChildren<QTimer*>()) {
        EXPECT_FALSE(timer->isActive());
    }
    // Nor does the torque direction it did not read count as at its default: a reset reads first.
    page.resetDefaults();
    EXPECT_TRUE(boxesTitled(&page, "Complete").empty());
    EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Resetting all settings\nReading Autozero..."});
}

} // namespace
