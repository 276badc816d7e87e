#pragma once

// The program on a simulated stick and meter with its firmware, and the HTTPS test server standing
// for the firmware server with one release image in its catalogue: what the firmware tests that walk
// the window as a user does share.
#include "PageTimers.h"
#include "Screenshot.h"
#include "WindowRig.h"

#include "ant/device/BootloadImage.h"
#include "support/FirmwareImageWriter.h"
#include "support/SimulatedMeterFirmware.h"
#include "support/qt/HttpsTestServer.h"

#include <QElapsedTimer>
#include <QInputDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QSslConfiguration>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace firmwaretest {

using apptest::WindowRig;
using support::FirmwareImageWriter;
using support::HttpsTestServer;

constexpr int METER = 3333;

class Session
{
public:
    Session()
    {
        EXPECT_TRUE(server.error().isEmpty()) << server.error().toStdString();
        QSslConfiguration trusting = defaultConfiguration;
        trusting.addCaCertificate(server.certificate());
        QSslConfiguration::setDefaultConfiguration(trusting);

        FirmwareImageWriter::Header header;
        header.version = "31";
        const std::string file = FirmwareImageWriter::file(header, image);
        HttpsTestServer::Response catalogue;
        catalogue.body = QByteArray::fromStdString("<rss><channel><item><title>Release 31</title><link>" +
                                                   server.url().toString().toStdString() +
                                                   "/images/release31.pmimg</link></item></channel></rss>");
        server.setResponse("/rss", catalogue);
        HttpsTestServer::Response imageFile;
        imageFile.body = QByteArray::fromStdString(file);
        server.setResponse("/images/release31.pmimg", imageFile);

        rig.bench.plug(0x1008);
        rig.bench.meters = [this](support::SimulatedStickRadio& stick) {
            meter = &stick.addMeter(METER);
            firmware = std::make_unique<support::SimulatedMeterFirmware>(*meter);
        };
        for (const char* title : {"Congratulations!", "KV7 Detected", "Notice", "Passed", "Success!",
                                  "Failed", "Network Error", "Error"}) {
            rig.boxes.press(title, "OK");
        }
        rig.boxes.press("Warning", "I Understand");
        if (apptest::Screenshot::wanted()) {
            // Each message box as the user reads it, before it is answered.
            rig.boxes.beforeAnswer = [this](QWidget* box) {
                const std::map<QString, const char*> names = {{"Warning", "firmware-1-warning"},
                                                              {"Success!", "firmware-7-success"},
                                                              {"Failed", "firmware-8-failed"}};
                const auto name = names.find(box->windowTitle());
                if (name != names.end()) {
                    shot(name->second);
                }
            };
        }
        rig.start();
        rig.window->setFirmwareServer(server.url());
    }

    // A picture of the screen as the user sees it now, for scripts/screenshots.sh.
    void shot(const char* name) { apptest::Screenshot::screen(rig.window.get(), name); }

    ~Session()
    {
        rig.window.reset();
        WindowRig::flush();
        QSslConfiguration::setDefaultConfiguration(defaultConfiguration);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The window's pump in real time, as the program runs it, until `done`.
    bool live(const std::function<bool()>& done, int limitMs = 120000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > limitMs) {
                return false;
            }
            rig.tick();
            QThread::msleep(1);
        }
        return true;
    }

    // Opens the meter by its number, then its firmware page from its home page.
    bool openFirmwarePage()
    {
        rig.button("enterIDButton")->click();
        auto* dialog = rig.window->findChild<QInputDialog*>();
        if (dialog == nullptr) {
            return false;
        }
        dialog->setIntValue(METER);
        dialog->accept();
        shot("firmware-0-connecting");
        if (!rig.runUntil([&] { return rig.currentPageClass() == "Sensor"; }, 600)) {
            return false;
        }
        QPushButton* firmwareButton = rig.currentPage()->findChild<QPushButton*>("firmwareButton");
        // As a user can: once the home page has its data and its box has gone.
        if (!rig.runUntil(
                [&] { return firmwareButton->isEnabled() && QApplication::activeModalWidget() == nullptr; },
                600)) {
            return false;
        }
        firmwareButton->click();
        return rig.currentPageClass() == "Firmware";
    }

    QPushButton* pageButton(const char* name) { return rig.currentPage()->findChild<QPushButton*>(name); }
    QProgressDialog* progressBox()
    {
        for (QProgressDialog* box : rig.currentPage()->findChildren<QProgressDialog*>()) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }
    // The boxes with this title seen so far, counting one still up that the answerer's timer has not
    // looked at yet.
    int seen(const char* title)
    {
        rig.boxes.poll();
        return static_cast<int>(rig.boxes.boxes(title).size());
    }

    // Check, then update: true when the update button could be pressed.
    bool checkAndUpdate()
    {
        QPushButton* check = pageButton("checkButton");
        if (!rig.runUntil([&] { return check->isEnabled(); }, 600)) {
            return false;
        }
        check->click();
        shot("firmware-2-checking");
        QPushButton* update = pageButton("uploadButton");
        if (!live([&] { return update->isEnabled(); })) {
            return false;
        }
        shot("firmware-3-checked");
        update->click();
        shot("firmware-4-preparing");
        return true;
    }

    std::vector<unsigned char> applicationArea()
    {
        const int start = firmware->bootloader.startAddress;
        return std::vector<unsigned char>(firmware->flash().begin() + 0x8000,
                                          firmware->flash().begin() + start);
    }
    std::vector<unsigned char> expectedArea()
    {
        const int start = firmware->bootloader.startAddress;
        std::vector<unsigned char> laidOut(0x10000);
        vant::device::layOutBootloadImage(image.data(), start, laidOut.data());
        return std::vector<unsigned char>(laidOut.begin() + 0x8000, laidOut.begin() + start);
    }

    const QSslConfiguration defaultConfiguration = QSslConfiguration::defaultConfiguration();
    const std::vector<unsigned char> image = FirmwareImageWriter::image(11);
    HttpsTestServer server;
    WindowRig rig;
    support::SimulatedPowerMeter* meter = nullptr;
    std::unique_ptr<support::SimulatedMeterFirmware> firmware;
};

} // namespace firmwaretest
