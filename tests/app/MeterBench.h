#pragma once

#include "PageTimers.h"
#include "ant/AntChannel.h"
#include "ant/AntRadioManager.h"
#include "ant/babel/SportData.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "ant/search/SportDeviceSearch.h"
#include "ant/search/SportDeviceSearchListener.h"
#include "app/Pelotune.h"
#include "app/RequestBox.h"
#include "app/UnfinishedRingChange.h"
#include "core/IntrusivePointer.h"
#include "support/FickleMeterFirmware.h"
#include "support/LogCapture.h"
#include "support/SimulatedMeterFirmware.h"
#include "support/SimulatedPowerMeter.h"
#include "support/SimulatedStickRadio.h"
#include "support/TemporaryFolder.h"
#include "support/qt/ModalBoxAnswerer.h"
#include "support/qt/UrlRecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace apptest {

// A decoder whose fields the test sets: what a page shows and decides from them.
class FixedFields : public vbabel::data::SportData
{
public:
    bool getField(float* out, int id) override
    {
        auto field = floats.find(id);
        if (field == floats.end()) {
            return false;
        }
        *out = field->second;
        return true;
    }
    bool getField(int* out, int id) override
    {
        auto field = ints.find(id);
        if (field == ints.end()) {
            return false;
        }
        *out = field->second;
        return true;
    }
    int receivedFields() override { return mask; }
    bool broadcastReceived(unsigned char*) override { return false; }

    std::map<int, float> floats;
    std::map<int, int> ints;
    int mask = 0;
};

// The slope a register's three bytes hold.
inline float slopeOf(const support::Bytes& bytes)
{
    return static_cast<float>(bytes[0] << 16 | bytes[1] << 8 | bytes[2]) / 65536.0f;
}

// The two bytes of an offset register, low byte first.
inline support::Bytes offsetBytes(int offset)
{
    return {static_cast<unsigned char>(offset & 0xFF), static_cast<unsigned char>((offset >> 8) & 0xFF)};
}

// The offset two bytes of an offset register hold, low byte first.
inline int offsetOf(const support::Bytes& bytes)
{
    return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

// The three bytes of a slope register.
inline support::Bytes slopeBytes(float slope)
{
    const auto value = static_cast<unsigned>(slope * 65536.0f);
    return {static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value)};
}

// The main window without a stick of its own and a simulated meter running its firmware behind a
// stick that the test pumps as the window would (update(33), 33 ms of the stick's time each). The
// meter is opened as the window opens it, and a page of it is pushed on the window's stack as the
// page before it would push it. A `fickle` meter runs the firmware with the habits of real meters,
// which show while the air makes its faults (startAirFaults).
class MeterBench
{
public:
    static constexpr int kMeterNumber = 4321;
    static constexpr int kTick = 33;

    explicit MeterBench(bool fickle = false)
        : radio(new support::SimulatedStickRadio(0x1008)), meter(radio->addMeter(kMeterNumber)),
          meterFirmware(fickle ? std::make_unique<support::FickleMeterFirmware>(meter)
                               : std::make_unique<support::SimulatedMeterFirmware>(meter)),
          firmware(*meterFirmware), fickle(dynamic_cast<support::FickleMeterFirmware*>(meterFirmware.get()))
    {
        manager = new vant::ant::AntRadioManager(radio.get(), nullptr);
        EXPECT_TRUE(manager->create());
        window = std::make_unique<Pelotune>(
            [](int, int, int product) -> vant::ant::AntRadio* {
                auto* absent = new support::SimulatedStickRadio(product);
                absent->unplug();
                return absent;
            },
            QString::fromStdString(dataFolder.path()), [](int) {});
        window->show();
        timers.watch(stack());
        // The window's "back to the menu" timer, the one single-shot timer of its own.
        for (QTimer* timer : window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (timer->isSingleShot()) {
                timers.also(timer);
            }
        }
        // Boxes are answered at the bench's steps only (and inside a blocking box's own loop).
        answerer.pollOnlyWhenAsked();
    }

    virtual ~MeterBench()
    {
        window.reset();
        flush();
        if (device) {
            device->destroy();
        }
        device = nullptr;
        manager->destroy();
    }

    MeterBench(const MeterBench&) = delete;
    MeterBench& operator=(const MeterBench&) = delete;

    // Opens the meter and waits for its product pages, which the pages decide from.
    void openMeter()
    {
        openChannel();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(runUntil(
            [&] {
                int revision = 0;
                return device->getManufacturerModel() != 0 && device->sportData &&
                       device->sportData->getField(&revision, 5);
            },
            30000));
    }

    // Opens the meter as the main window does: a search by its number leaves channel 0 open on it.
    void openChannel()
    {
        struct SearchEnd : vant::search::SportDeviceSearchListener
        {
            void deviceFound(int, int) override { found = true; }
            void searchFinished(bool) override { ended = true; }
            bool found = false;
            bool ended = false;
        } end;
        rezezaz::core::IntrusivePointer<vant::search::SportDeviceSearch> search =
            new vant::search::SportDeviceSearch(manager.get());
        search->addSportDeviceSearchListener(&end);
        ASSERT_TRUE(search->search(6, kMeterNumber, -1, -1, -1, -1, false));
        ASSERT_TRUE(runUntil([&] { return end.ended; }, 10000));
        search->destroy();
        ASSERT_TRUE(end.found);
        device = new vant::device::VelonixPowerMeterDevice(kMeterNumber, manager.get(), 0, false);
    }

    // Pushes the page on the window, which shows it.
    template <class Page> Page* push(Page* page)
    {
        pagesShown = true;
        window->addStackedWidget(page);
        flush();
        return page;
    }

    // As WindowRig::flush: ends with the deferred deletes.
    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // From now on the air between the stick and the meter makes faults at random, from `seed`, on
    // every step of the stick's time: a message lost, a message the meter took whose acknowledgement
    // is lost (the stick reports the transfer failed), a reply of the meter delayed by seconds or
    // sent twice, and dropouts of 1 to 5 s. Each fault is noted with the stick's time.
    void startAirFaults(std::uint32_t seed)
    {
        air.seed(seed);
        airFaulty = true;
        if (fickle) {
            fickle->seed(seed);
            fickle->onHabit = [this](const std::string& what) { note(what); };
            fickle->habits = support::FickleMeterFirmware::Habits::byChance();
        }
    }

    // The edge of the stick's range: the meter's broadcasts are still heard, and every message to it
    // fails until endOutage().
    void startOutage()
    {
        outage = true;
        radio->chip().failTransfers(kOutageFailures);
        note("every message to the meter fails");
    }
    void endOutage()
    {
        outageLeftMs = 0;
        if (outage) {
            outage = false;
            radio->chip().failTransfers(0);
            note("messages reach the meter again");
        }
    }
    bool inOutage() const { return outage; }
    // Among the air's faults from now on: the edge of range for 10 to 30 s at a time, longer than
    // the device tries a message.
    void withOutages() { airOutages = true; }

    // The air heals: no more faults, and a dropout or an outage ends now. The faults that were set for
    // the next message or reply still happen to it.
    void healAir()
    {
        endOutage();
        airFaulty = false;
        if (fickle) {
            fickle->habits = support::FickleMeterFirmware::Habits::healed();
        }
        if (dropoutLeftMs > 0) {
            dropoutLeftMs = 0;
            meter.setSilent(false);
            note("the dropout ends");
        }
    }
    // The air makes faults again after healAir().
    void resumeAirFaults()
    {
        airFaulty = true;
        if (fickle) {
            fickle->habits = support::FickleMeterFirmware::Habits::byChance();
        }
    }
    bool airFaults() const { return airFaulty; }

    // What happened, with the stick's time: the air's faults, and what a walk notes of its own.
    virtual void note(const std::string& what)
    {
        std::ostringstream out;
        out << meter.nowMs() << " ms: " << what;
        trail.push_back(out.str());
    }
    std::string trailText() const
    {
        std::string text;
        for (const std::string& line : trail) {
            text += "\n  " + line;
        }
        return text;
    }

    // Runs until no busy box is up and nothing has reached the meter for `quietMs` (a read asked
    // again, a write's steps and the device's quiet time after a repeated read all come well within
    // it): whatever was asked has been answered. False when that never happened within `limitMs`.
    bool settleQuietly(int limitMs, int quietMs)
    {
        int quiet = 0;
        std::size_t heard = meter.acknowledgedReceived().size();
        for (int elapsed = 0; elapsed < limitMs && quiet < quietMs; elapsed += kTick) {
            tick();
            const std::size_t now = meter.acknowledgedReceived().size();
            quiet = busy() || now != heard ? 0 : quiet + kTick;
            heard = now;
        }
        return quiet >= quietMs;
    }

    // The last `count` lines the program logged.
    std::string logTail(std::size_t count) const
    {
        const auto texts = log.listener.texts();
        std::string tail;
        for (std::size_t i = texts.size() > count ? texts.size() - count : 0; i < texts.size(); ++i) {
            tail += "\n  " + texts[i];
        }
        return tail;
    }

    // One step of the stick's time; the toolkit's deferred deletes are delivered at its end, as its
    // loop delivers them.
    virtual void tick()
    {
        if (airFaulty) {
            makeAirFaults();
        }
        if (outage) {
            radio->chip().failTransfers(kOutageFailures);
            if (outageLeftMs > 0) {
                outageLeftMs -= kTick;
                if (outageLeftMs <= 0) {
                    endOutage();
                }
            }
        }
        if (dropoutLeftMs > 0) {
            dropoutLeftMs -= kTick;
            if (dropoutLeftMs <= 0) {
                meter.setSilent(false);
                note("the dropout ends");
            }
        }
        manager->update(kTick);
        if (reopenClosedChannel && device) {
            vant::ant::AntChannel* channel = manager->getChannel(0, -1);
            if (channel != nullptr && channel->getState() == vant::ant::AntChannel::STATE_ASSIGNED) {
                note("the channel closed after searching too long: opened again");
                channel->open();
            }
        }
        timers.advance(kTick);
        QCoreApplication::processEvents();
        answerer.poll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        letMeterGoWithItsPages();
    }

    // As the window lets go of its meter once its pages are gone (Back past the first, or back to
    // the menu after "Disconnected"): the bench's meter goes the same way.
    void letMeterGoWithItsPages()
    {
        if (pagesShown && device && stack()->count() <= 2) {
            device->destroy();
            device = nullptr;
        }
    }

    void run(int ms)
    {
        for (int elapsed = 0; elapsed < ms; elapsed += kTick) {
            tick();
        }
    }

    // Ticks until `done` holds, at most `limitMs` of the stick's time; false when it never did.
    bool runUntil(const std::function<bool()>& done, int limitMs = 30000)
    {
        for (int elapsed = 0; !done(); elapsed += kTick) {
            if (elapsed >= limitMs) {
                return false;
            }
            tick();
        }
        return true;
    }

    // The ring changes kept as unfinished in the program's data folder, and whether one is kept for
    // the bench's meter.
    UnfinishedRingChange unfinished() const
    {
        return UnfinishedRingChange(QString::fromStdString(dataFolder.path()));
    }
    bool changeKept() const
    {
        UnfinishedRingChange::Change change;
        return unfinished().find(meter.product.serialNumber, change);
    }

    // How many lines the program logged are `text`. Waits ask it at every step of the stick's time, and
    // the log grows long: each line is looked at once for each text asked about.
    int logged(const std::string& text) const
    {
        Counted& counted = loggedCounts[text];
        if (log.listener.entries.size() < counted.seen) {
            counted = Counted(); // the log was cleared
        }
        counted.seen = log.listener.entries.visitFrom(
            counted.seen, [&](const support::RecordingLoggerListener::Entry& entry) {
                counted.count += entry.text == text ? 1 : 0;
            });
        return counted.count;
    }

    // The texts of the visible busy boxes.
    static QStringList busyTexts()
    {
        QStringList texts;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* box = qobject_cast<QProgressDialog*>(widget);
            if (box != nullptr && box->isVisible()) {
                texts << box->labelText();
            }
        }
        return texts;
    }
    static bool busy() { return !busyTexts().isEmpty(); }
    // Cancels a busy box as the user does: its "Cancel" button, which reads "Keep Window Open" while
    // the window's close waits.
    static bool cancel(QProgressDialog* box)
    {
        return box != nullptr &&
               (support::clickButton(box, "Cancel") || support::clickButton(box, RequestBox::kKeepWindowOpen));
    }

    // The busy boxes shown while the meter runs until `done`, each text once in the order they came.
    std::vector<QString> busyTextsUntil(const std::function<bool()>& done, int limitMs = 30000)
    {
        std::vector<QString> texts;
        auto note = [&] {
            for (const QString& text : busyTexts()) {
                if (texts.empty() || texts.back() != text) {
                    texts.push_back(text);
                }
            }
        };
        note();
        EXPECT_TRUE(runUntil(
            [&] {
                note();
                return done();
            },
            limitMs));
        return texts;
    }

    // The window's box that says a page could not put the meter back before the window closes; null
    // while none is up.
    QMessageBox* closeNotPutBackBox() const
    {
        auto* box = window->findChild<QMessageBox*>("closeNotPutBackBox");
        return box != nullptr && box->isVisible() ? box : nullptr;
    }
    // A box's button texts, sorted.
    static QStringList buttonTexts(QMessageBox* box)
    {
        QStringList texts;
        for (QAbstractButton* button : box->buttons()) {
            texts << button->text();
        }
        texts.sort();
        return texts;
    }

    QStackedWidget* stack() const { return window->findChild<QStackedWidget*>("stackedWidget"); }
    QWidget* currentPage() const { return stack()->currentWidget(); }
    QPushButton* windowButton(const char* name) const { return window->findChild<QPushButton*>(name); }

    static QString text(QWidget* page, const char* name) { return page->findChild<QLabel*>(name)->text(); }
    static QPushButton* button(QWidget* page, const char* name)
    {
        return page->findChild<QPushButton*>(name);
    }

private:
    bool airChance(double p) { return std::bernoulli_distribution(p)(air); }
    int airBetween(int low, int high) { return std::uniform_int_distribution<int>(low, high)(air); }

    void makeAirFaults()
    {
        if (airChance(0.004)) {
            radio->chip().failTransfers(1);
            note("the next message is lost");
        }
        if (airChance(0.004)) {
            radio->chip().loseAcknowledgements(1);
            note("the next message's acknowledgement is lost");
        }
        if (airChance(0.003)) {
            const int ms = airBetween(500, 4000);
            meter.delayNextReply(ms);
            note("the next reply is delayed " + std::to_string(ms) + " ms");
        }
        if (airChance(0.003)) {
            meter.repeatNextReply();
            note("the next reply goes twice");
        }
        if (airOutages && !outage && airChance(0.0006)) {
            outageLeftMs = airBetween(10000, 30000);
            note("the edge of range for " + std::to_string(outageLeftMs) + " ms");
            startOutage();
        }
        // Not while the meter restarts: its silence is its own.
        if (dropoutLeftMs <= 0 && !(fickle && fickle->restarting()) && airChance(0.0015)) {
            dropoutLeftMs = airBetween(1000, 5000);
            meter.setSilent(true);
            note("a dropout of " + std::to_string(dropoutLeftMs) + " ms");
        }
    }

    static constexpr int kOutageFailures = 1 << 30;

    std::mt19937 air;
    bool airFaulty = false;
    bool outage = false;
    bool airOutages = false;
    int outageLeftMs = 0;
    int dropoutLeftMs = 0;

public:
    std::vector<std::string> trail;

    // Declared in the order they must outlive each other.
    support::LogCapture log;
    // logged()'s counts so far: of the first `seen` lines, `count` were the text.
    struct Counted
    {
        std::size_t seen = 0;
        int count = 0;
    };
    mutable std::map<std::string, Counted> loggedCounts;
    support::TemporaryFolder dataFolder;
    support::ModalBoxAnswerer answerer;
    support::UrlRecorder urls;
    rezezaz::core::IntrusivePointer<support::SimulatedStickRadio> radio;
    rezezaz::core::IntrusivePointer<vant::ant::AntRadioManager> manager;
    support::SimulatedPowerMeter& meter;
    std::unique_ptr<support::SimulatedMeterFirmware> meterFirmware;
    support::SimulatedMeterFirmware& firmware;
    support::FickleMeterFirmware* fickle; // the same firmware, when the meter is fickle; else null
    std::unique_ptr<Pelotune> window;
    PageTimers timers;
    rezezaz::core::IntrusivePointer<vant::device::VelonixPowerMeterDevice> device;
    // A page of the meter was pushed: from then on the meter lives as long as its pages.
    bool pagesShown = false;
    // A channel that searched too long for a meter out of reach closes; with no Sensor page to take
    // the meter as lost, the bench opens it again, as the window's next connection would.
    bool reopenClosedChannel = false;
};

} // namespace apptest
