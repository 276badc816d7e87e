#pragma once

#include "MeterBench.h"

#include "app/Diagnostics.h"
#include "app/Sensor.h"

#include <QPushButton>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace apptest {

// The shared bench with the Sensor page of a common meter (model 2, hardware 44, software 30, power
// balance on) in SRM PowerControl: cadence mode (0, 48). The page's clock is the stick's time. Every
// box the pages show is answered as a user would (OK; Diagnostics' offer to put its mode back:
// Try Again). At every step of the stick's time it notes a cadence mode the user did not ask: any
// other than the one the meter holds (`modeHeld`, (0, 48) unless a test sets the meter otherwise), or
// the check's (60, 16) once Diagnostics has been opened. `edgeMs` puts the stick at the edge of range
// (the meter's data heard, every message to it lost) for that long.
class HomePageBench : public MeterBench
{
public:
    static constexpr int kCadence = 0x3D;

    explicit HomePageBench(bool fickle = false) : MeterBench(fickle)
    {
        meter.product.hardwareRevision = 44;
        meter.product.softwareRevision = 30;
        meter.product.model = 2;
        firmware.setRegisters(0x39, {0x09});
        firmware.setRegisters(kCadence, {0, 48});
        for (const char* title : {"Congratulations!", "KV7 Detected", "Disconnected", "Passed", "Failed", "Notice",
                                  "Not Confirmed", "No Answer", "Not Changed", "Complete", "Reset All Stopped"}) {
            answerer.press(title, "OK");
        }
        answerer.press(Diagnostics::kNotStartedTitle, "OK");
        answerer.press(Diagnostics::kNotRestoredTitle, "Try Again");
        answerer.press("Send Data", "No");
    }

    // The page reads the stick's time until the window that owns it is gone.
    ~HomePageBench() override { window.reset(); }

    // Opens the meter and shows its home page, through its first verification.
    void connect()
    {
        openChannel();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        showHome();
        ASSERT_TRUE(runUntil([&] { return verifications() > 0 && !busy(); }, 60000)) << logTail(40);
        run(3000); // what the meter still answers after it
    }

    void showHome()
    {
        sensor = new Sensor(device.get(), window.get(), [this] { return meter.nowMs(); });
        push(sensor);
    }

    // Opens the page of the home page's button `name` ("infoButton"), as the user does.
    void open(const std::string& name)
    {
        if (name == "diagnosticsButton") {
            diagnosticsOpened = true;
        }
        note("to " + name);
        MeterBench::button(sensor, name.c_str())->click();
        flush();
    }

    void back()
    {
        note("Back");
        window->backClicked();
        flush();
    }

    // The stick at the edge of range for `ms`.
    void edge(int ms)
    {
        edgeLeftMs = ms;
        startOutage();
    }

    int verifications() const { return logged("Sensor::cadenceModeChanged"); }
    std::size_t said(const char* title) const { return answerer.boxes(title).size(); }
    bool homeShown() const { return sensor != nullptr && currentPage() == sensor; }

    void tick() override
    {
        MeterBench::tick();
        if (edgeLeftMs > 0) {
            edgeLeftMs -= kTick;
            if (edgeLeftMs <= 0) {
                endOutage();
            }
        }
        const support::Bytes mode = firmware.registers(kCadence, 2);
        const bool asked = mode == modeHeld || (diagnosticsOpened && mode == support::Bytes{60, 16});
        if (!asked && mode != unasked) {
            unasked = mode;
            ADD_FAILURE() << "cadence mode " << int(mode[0]) << ", " << int(mode[1]) << " nobody asked for at "
                          << meter.nowMs() << " ms" << trailText() << "\nthe log's end:" << logTail(40);
        }
    }

    Sensor* sensor = nullptr; // owned by the window
    support::Bytes modeHeld = {0, 48};
    bool diagnosticsOpened = false;
    int edgeLeftMs = 0;

private:
    support::Bytes unasked;
};

} // namespace apptest
