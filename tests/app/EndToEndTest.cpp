// One session as a user has it: the program finds the stick, a search lists the two meters in range,
// one is opened by its number, its live values move, it is zeroed, its chainring is changed, every
// page of the meter is visited and used, and the stick is pulled out at the end.
//
// With PELOTUNE_SCREENSHOTS set to a folder, the test saves a picture of the window into it at every
// page as the simulated meter fills it in (scripts/screenshots.sh runs it so under Xvfb).
#include "PageTimers.h"
#include "WindowRig.h"

#include "support/SimulatedMeterFirmware.h"

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

using apptest::WindowRig;

namespace {

// The meters' firmware, made anew for every stick that opens.
struct MeterFirmwares
{
    void runOn(support::SimulatedStickRadio& stick)
    {
        for (int number : {1111, 2222}) {
            support::SimulatedPowerMeter& meter = stick.addMeter(number);
            auto& firmware = all.emplace_back(std::make_unique<support::SimulatedMeterFirmware>(meter));
            // A KV7 meter (model 5) set up at the factory for a 38T ring, fitted by the user with a 36T.
            firmware->setRegisters(0x42, {'A', 3, 38, 'A', 3, 38});
            firmware->setRegisters(0x60, {'A', 3, 36, 'A', 3, 36});
            firmware->calibration.value = 37;
            meters[number] = &meter;
            firmwares[number] = firmware.get();
        }
    }

    std::vector<std::unique_ptr<support::SimulatedMeterFirmware>> all;
    std::map<int, support::SimulatedPowerMeter*> meters;
    std::map<int, support::SimulatedMeterFirmware*> firmwares;
};

// A slope register's value.
double slopeOf(const support::Bytes& bytes)
{
    return ((bytes[0] << 16) | (bytes[1] << 8) | bytes[2]) / 65536.0;
}

// Saves the window as `name`.png into the screenshot folder, when there is one.
void screenshot(WindowRig& rig, const char* name)
{
    const QString folder = qEnvironmentVariable("PELOTUNE_SCREENSHOTS");
    if (folder.isEmpty()) {
        return;
    }
    rig.flush();
    QDir().mkpath(folder);
    rig.window->grab().save(QDir(folder).filePath(QString(name) + ".png"));
}

bool busy()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QProgressDialog*>(widget) != nullptr && widget->isVisible()) {
            return true;
        }
    }
    return false;
}

TEST(EndToEndTest, SearchOpenWatchZeroChangeTheRingVisitEveryPageAndPullTheStick)
{
    MeterFirmwares meters;
    WindowRig rig;
    rig.bench.plug(0x1008);
    rig.bench.meters = [&](support::SimulatedStickRadio& stick) { meters.runOn(stick); };
    for (const char* title :
         {"Congratulations!", "KV7 Detected", "Notice", "Passed", "Failed", "Complete", "Send Diagnostics"}) {
        rig.boxes.press(title, "OK");
    }
    rig.start();
    EXPECT_EQ(rig.button("ANTButton")->text(), "ANT+ Dongle Type: AP2");

    // Search: both meters are listed once the two passes are over.
    rig.button("searchButton")->click();
    ASSERT_TRUE(rig.runUntil([&] { return rig.count("Pelotune::searchFinished canceled:0") == 2; }));
    std::vector<int> listed = rig.listed();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<int>{1111, 2222}));

    // Open 2222 by its number.
    rig.button("enterIDButton")->click();
    auto* dialog = rig.window->findChild<QInputDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->setIntValue(2222);
    dialog->accept();
    ASSERT_TRUE(rig.runUntil([&] { return rig.stack()->count() == 3; }, 300));
    ASSERT_EQ(rig.currentPageClass(), "Sensor");
    QWidget* sensor = rig.currentPage();
    auto value = [&](const char* name) { return sensor->findChild<QLabel*>(name)->text(); };

    // Its first connection settles: the busy box goes, the ring the user fitted is selected.
    ASSERT_TRUE(rig.runUntil([&] { return !rig.boxes.boxes("KV7 Detected").empty() && !busy(); }, 600));
    screenshot(rig, "01-sensor");
    auto* combo = sensor->findChild<QComboBox*>("velcoriaCombo");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "Z-Mesh 36T");

    // Live power and cadence follow the meter.
    ASSERT_TRUE(rig.runUntil([&] { return value("wattsValue") == "200 W"; }, 300))
        << value("wattsValue").toStdString();
    meters.meters[2222]->readings.power = 310;
    meters.meters[2222]->readings.cadence = 100;
    EXPECT_TRUE(rig.runUntil([&] { return value("wattsValue") == "310 W"; }, 300))
        << value("wattsValue").toStdString();
    EXPECT_TRUE(rig.runUntil([&] { return value("cadenceValue") == "100 rpm"; }, 300))
        << value("cadenceValue").toStdString();

    // Zero it.
    auto* zero = sensor->findChild<QPushButton*>("setzeroButton");
    ASSERT_NE(zero, nullptr);
    zero->click();
    ASSERT_TRUE(rig.runUntil([&] { return !rig.boxes.boxes("Passed").empty(); }, 300));
    EXPECT_EQ(rig.boxes.boxes("Passed")[0].text, "Returned Value: 37\n[1.16 Nm]");

    // Change its ring to the 34T: the ring is written and the slope rescaled from the factory's.
    combo->setCurrentIndex(combo->findText("Z-Mesh 34T"));
    ASSERT_TRUE(rig.runUntil([&] { return rig.logged("Sensor:slopeChanged:0"); }, 600));
    support::SimulatedMeterFirmware& firmware = *meters.firmwares[2222];
    EXPECT_EQ(firmware.registers(0x60, 3), (support::Bytes{'A', 3, 34}));
    const support::Bytes slope = firmware.registers(0x09, 3);
    const double written = ((slope[0] << 16) | (slope[1] << 8) | slope[2]) / 65536.0;
    EXPECT_NEAR(written, 12.0 * 0.944, 2.0 / 65536);
    EXPECT_FALSE(busy());

    // The meter's pages, each opened from the Sensor page (or the page before it) as a user would. The
    // pages' own timers run on the stick's time.
    apptest::PageTimers timers(rig.stack());
    auto runPages = [&](const std::function<bool()>& done, int limitTicks = 1500) {
        return rig.runUntil(
            [&] {
                timers.advance(33);
                return done();
            },
            limitTicks);
    };
    auto open = [&](QWidget* from, const char* button, const char* pageClass) -> QWidget* {
        auto* opener = from->findChild<QPushButton*>(button);
        EXPECT_NE(opener, nullptr) << button;
        if (opener == nullptr) {
            return nullptr;
        }
        EXPECT_TRUE(opener->isEnabled()) << button;
        opener->click();
        rig.flush();
        EXPECT_EQ(rig.currentPageClass(), pageClass);
        return rig.currentPage();
    };
    auto label = [](QWidget* page, const char* name) { return page->findChild<QLabel*>(name)->text(); };
    auto backTo = [&](QWidget* page) {
        rig.button("backButton")->click();
        rig.flush();
        // A page that changed a setting for its own work (Diagnostics' mode) goes once the meter
        // confirmed it back.
        ASSERT_TRUE(runPages([&] { return rig.currentPage() == page; }));
        ASSERT_TRUE(runPages([&] { return !busy(); }));
    };

    // Info: the meter's identity and its power balance (turned on at the first connection); the hidden
    // sequence reveals Factory Zero, whose page zeroes the meter.
    QWidget* info = open(sensor, "infoButton", "Info");
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(runPages([&] { return label(info, "pedalBalanceValue") == "On" && !busy(); }));
    ASSERT_TRUE(runPages(
        [&] { return label(info, "batteryLevelValue") == "3.5" && label(info, "zeroOffsetValue") == "37"; }));
    EXPECT_EQ(label(info, "meterIdValue"), QString::number(123456789 & 0xFFFF));
    EXPECT_EQ(label(info, "modelNumValue"), "5");
    EXPECT_EQ(label(info, "zeroOffsetValue"), "37");
    EXPECT_EQ(label(info, "autozeroValue"), "On");
    screenshot(rig, "02-info");
    for (const char* name : {"autozeroText", "pedalBalanceText", "zeroOffsetText", "zeroOffsetValue",
                             "zeroOffsetValue", "autozeroText", "pedalBalanceText", "zeroOffsetText"}) {
        QTest::mouseClick(info->findChild<QLabel*>(name), Qt::LeftButton);
    }
    QWidget* factoryZero = open(info, "factoryZeroButton", "FactoryZero");
    ASSERT_NE(factoryZero, nullptr);
    ASSERT_TRUE(runPages([&] { return label(factoryZero, "factoryOffsetValue") == "-20" && !busy(); }));
    EXPECT_EQ(label(factoryZero, "userOffsetValue"), "16");
    screenshot(rig, "03-factoryzero");
    const std::size_t passed = rig.boxes.boxes("Passed").size();
    factoryZero->findChild<QPushButton*>("setZeroButton")->click();
    ASSERT_TRUE(runPages([&] { return rig.boxes.boxes("Passed").size() == passed + 1 && !busy(); }));
    backTo(info);
    backTo(sensor);

    // Settings: the first pass reads everything, "Reset All" turns the cadence direction forward.
    QWidget* settings = open(sensor, "settingsButton", "Settings");
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(runPages([&] { return label(settings, "gamValue") == "Disabled" && !busy(); }));
    EXPECT_EQ(label(settings, "autozeroValue"), "Enabled");
    EXPECT_EQ(label(settings, "torqueDirValue"), "Forward");
    EXPECT_EQ(label(settings, "cadenceDirValue"), "Reverse");
    EXPECT_EQ(label(settings, "pedalBalValue"), "Enabled");
    screenshot(rig, "04-settings");
    settings->findChild<QPushButton*>("resetButton")->click();
    ASSERT_TRUE(runPages([&] { return !rig.boxes.boxes("Complete").empty(); }));
    EXPECT_EQ(firmware.registers(0x39, 1), (support::Bytes{0x89}));
    EXPECT_EQ(label(settings, "cadenceDirValue"), "Forward");
    backTo(sensor);

    // Slope: both slopes read; one percent more through Adjust is written.
    QWidget* slopePage = open(sensor, "slopeButton", "Slope");
    ASSERT_NE(slopePage, nullptr);
    ASSERT_TRUE(runPages([&] { return label(slopePage, "currentSlopeValue") != "--" && !busy(); }));
    EXPECT_EQ(label(slopePage, "factorySlopeValue"), "12.00");
    EXPECT_EQ(label(slopePage, "currentSlopeValue"), "11.33");
    screenshot(rig, "05-slope");
    QWidget* adjust = open(slopePage, "adjustSlopeButton", "Adjust");
    ASSERT_NE(adjust, nullptr);
    adjust->findChild<QPushButton*>("increaseSlopeButton")->click();
    EXPECT_EQ(label(adjust, "newSlopeValue"), "11.44 (+1%)");
    screenshot(rig, "06-adjust");
    adjust->findChild<QPushButton*>("acceptButton")->click();
    rig.flush();
    ASSERT_EQ(rig.currentPage(), slopePage);
    ASSERT_TRUE(runPages([&] { return label(slopePage, "currentSlopeValue") == "11.44" && !busy(); }));
    EXPECT_NEAR(slopeOf(firmware.registers(0x09, 3)), 12.0 * 0.944 * 1.01, 1e-3);

    // The chainring tables of the KV7: from the fitted 34T to a 36T, scaled from the factory's 38T.
    QWidget* tables = open(slopePage, "calibrationTablesButton", "Tables");
    ASSERT_NE(tables, nullptr);
    ASSERT_TRUE(runPages([&] { return !busy(); }));
    auto* current = tables->findChild<QComboBox*>("currentChainringsCombo");
    auto* next = tables->findChild<QComboBox*>("newChainringsCombo");
    EXPECT_EQ(current->currentText(), "Z-Mesh 34T");
    EXPECT_FALSE(current->isEnabled());
    next->setCurrentIndex(next->findText("Z-Mesh 36T"));
    EXPECT_EQ(label(tables, "newSlopeValue"), "11.66 (3.0%)");
    screenshot(rig, "07-tables");
    tables->findChild<QPushButton*>("acceptButton")->click();
    ASSERT_TRUE(runPages([&] { return rig.currentPage() == slopePage && !busy(); }));
    ASSERT_TRUE(runPages([&] { return label(slopePage, "currentSlopeValue") == "11.66" && !busy(); }));
    EXPECT_EQ(firmware.registers(0x60, 3), (support::Bytes{'A', 3, 36}));
    EXPECT_NEAR(slopeOf(firmware.registers(0x09, 3)), 12.0 - 2.8 * 12.0 * 0.01, 1e-3);

    // The calibration wizard opens (off screen its view has no display: the "Error" box), and Back at
    // its first step leaves it once the meter has confirmed the end of its calibration setting.
    rig.boxes.press("Error", "OK");
    QWidget* calibrate = open(slopePage, "calibrateSlopeButton", "Calibrate");
    ASSERT_NE(calibrate, nullptr);
    EXPECT_EQ(rig.boxes.boxes("Error").size(), QGuiApplication::platformName() == "offscreen" ? 1u : 0u);
    rig.button("helpButton")->click();
    ASSERT_FALSE(rig.urls.urls().empty());
    EXPECT_TRUE(rig.urls.urls().back().toString().endsWith("/calibrateSlope.html"));
    screenshot(rig, "08-calibrate");
    rig.button("backButton")->click();
    ASSERT_TRUE(runPages([&] { return rig.currentPage() == slopePage && !busy(); }));
    EXPECT_EQ(firmware.registers(0x3D, 1), (support::Bytes{0}));
    backTo(sensor);
    // The Sensor page shows the ring the tables wrote.
    EXPECT_EQ(combo->currentText(), "Z-Mesh 36T");

    // Diagnostics: the check's cadence mode while the crank turns, the report mailed, the cadence
    // mode put back on leaving.
    QWidget* diagnostics = open(sensor, "diagnosticsButton", "Diagnostics");
    ASSERT_NE(diagnostics, nullptr);
    screenshot(rig, "09-diagnostics-before-the-crank-turns");
    ASSERT_TRUE(runPages([&] { return firmware.registers(0x3D, 2) == support::Bytes{60, 16} && !busy(); }));
    for (int turn = 0; turn < 12 && label(diagnostics, "switchesValue") != "No"; ++turn) {
        meters.meters[2222]->readings.reedBits = turn % 2 == 0 ? 0x0F : 0x00;
        // Long enough for the meter's strain page to come round.
        runPages([] { return false; }, 300);
    }
    EXPECT_EQ(label(diagnostics, "switchesValue"), "No");
    EXPECT_EQ(label(diagnostics, "brokenValue"), "No");
    screenshot(rig, "09-diagnostics");
    const std::size_t urls = rig.urls.urls().size();
    diagnostics->findChild<QPushButton*>("sendButton")->click();
    ASSERT_EQ(rig.urls.urls().size(), urls + 1);
    const QString mail = QUrl::fromPercentEncoding(rig.urls.urls().back().toEncoded());
    EXPECT_TRUE(
        mail.startsWith("mailto:support@example.com?subject=Pelotune:diagnostics&body=Power Meter ID:"))
        << mail.toStdString();
    EXPECT_TRUE(
        mail.contains("\r\nReed States:No\r\nTorque Direction:forward\r\nCadence Direction:forward\r\n"))
        << mail.toStdString();
    EXPECT_TRUE(mail.endsWith("Current Slope:11.664\r\nFactory Slope:12\r\nPelotune Version:1.9\r\n"
                              "Dongle Version:0x1008\r\n"))
        << mail.toStdString();
    backTo(sensor);
    // The Sensor page verifies the meter again, the ring the tables wrote among it.
    EXPECT_TRUE(runPages([&] {
        return firmware.registers(0x3D, 2) == support::Bytes{0, 0} && combo->currentText() == "Z-Mesh 36T" &&
               !busy();
    }));
    screenshot(rig, "10-sensor-again");

    // Pull the stick: back to the menu, the meter's page gone, nothing left running.
    QPointer<QWidget> page = sensor;
    rig.bench.pull(0x1008);
    ASSERT_TRUE(rig.runUntil([&] { return rig.stack()->count() == 2 && page.isNull(); }, 30));
    rig.tick(3);
    EXPECT_EQ(rig.stack()->currentIndex(), 0);
    EXPECT_EQ(rig.button("ANTButton")->text(), "ANT+ Dongle Type: None");
    EXPECT_FALSE(rig.button("searchButton")->isEnabled());
    EXPECT_TRUE(rig.boxes.boxes("Disconnected").empty());
}

} // namespace
