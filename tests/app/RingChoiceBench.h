#pragma once

#include "MeterBench.h"
#include "RequestChecks.h"

#include "app/Sensor.h"
#include "app/Slope.h"
#include "app/UnfinishedRingChange.h"
#include "support/SimulatedPowerMeter.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace apptest {

// What a user may have asked of the meter's ring and slope, and whether the meter only ever holds
// that. It watches the meter's user chainring register and user slope after every step of the
// stick's time:
// - a ring goes in only when the user confirmed it on a box or "Accept";
// - a slope goes in only with the ring it was offered for (or, from the Slope page's own proposals,
//   on any ring), and always within 3 to 25;
// - "Unfinished Chainring Change" never comes while the meter holds the ring (and its slope) of the
//   user's last choice of ring.
// The first fault is kept, with the actions that led to it.
class RingJudge
{
public:
    struct Pair
    {
        support::Bytes ring; // empty: any ring
        float slope;
    };

    void start(const support::Bytes& ring, float slope)
    {
        rings = {ring};
        pairs = {{ring, slope}};
        latest = {ring, slope};
        lastRing = ring;
        lastSlope = slope;
    }

    // A ring that keeps the slope.
    void confirmRing(const support::Bytes& ring)
    {
        rings.push_back(ring);
        latest = {ring, -1.0f};
    }
    // The slope page writes an offered slope within 3 to 25.
    void confirmPair(const support::Bytes& ring, float slope)
    {
        slope = std::min(25.0f, std::max(3.0f, slope));
        if (!ring.empty()) {
            rings.push_back(ring);
        }
        pairs.push_back({ring, slope});
        // A slope of the Slope page's own (any ring) is no choice of ring: a change of ring cut short
        // before it is still unfinished.
        if (!ring.empty()) {
            latest = {ring, slope};
        }
    }

    void note(const std::string& action) { actions.push_back(action); }

    // The meter's ring and slope belong together: a pair the user confirmed (or the meter started
    // with), a slope of the Slope page's own on any ring, or the unknown ring, which keeps any slope.
    bool belong(const support::Bytes& ring, float slope) const
    {
        return ring == support::Bytes{0, 0, 0} || pairOffered(ring, slope);
    }

    // The meter holds `ring` and `slope` now.
    void observe(const support::Bytes& ring, float slope)
    {
        if (ring == lastRing && slope == lastSlope) {
            return;
        }
        std::ostringstream change;
        change << "the meter went from " << describe(lastRing, lastSlope) << " to " << describe(ring, slope);
        if (!(slope >= 3.0f - kSlack && slope <= 25.0f + kSlack)) {
            fail(change.str() + ": a slope outside 3 to 25");
        } else if (ring != lastRing && !ringConfirmed(ring)) {
            fail(change.str() + ": a ring no box or \"Accept\" confirmed");
        } else if (slope != lastSlope && !pairOffered(ring, slope)) {
            fail(change.str() + ": a slope that was never offered with this ring");
        }
        lastRing = ring;
        lastSlope = slope;
    }

    // A box about an unfinished change came up: the meter must not hold what the user chose last.
    void unfinishedAsked()
    {
        if (lastRing == latest.ring &&
            (latest.slope < 0.0f || std::fabs(lastSlope - latest.slope) <= kSlack)) {
            fail("\"Unfinished Chainring Change\" came while the meter holds " +
                 describe(lastRing, lastSlope) + ", the ring and slope the user chose last");
        }
    }

    void fail(const std::string& what)
    {
        kinds.push_back(what);
        if (!fault.empty()) {
            return;
        }
        std::ostringstream out;
        out << what << "\nafter:";
        for (const std::string& action : actions) {
            out << "\n  " << action;
        }
        fault = out.str();
    }

    static std::string describe(const support::Bytes& ring, float slope)
    {
        std::ostringstream out;
        out << "(ring";
        for (unsigned char byte : ring) {
            out << ' ' << static_cast<int>(byte);
        }
        out << ", slope " << slope << ")";
        return out.str();
    }

    std::string fault;              // the first, with the actions before it
    std::vector<std::string> kinds; // every fault seen
    std::vector<std::string> actions;

private:
    // A slope offered on a label of two decimals, and the register's step.
    static constexpr float kSlack = 0.006f;

    bool ringConfirmed(const support::Bytes& ring) const
    {
        for (const support::Bytes& confirmed : rings) {
            if (confirmed == ring) {
                return true;
            }
        }
        return false;
    }

    bool pairOffered(const support::Bytes& ring, float slope) const
    {
        for (const Pair& pair : pairs) {
            if ((pair.ring == ring || pair.ring.empty()) && std::fabs(pair.slope - slope) <= kSlack) {
                return true;
            }
        }
        return false;
    }

    std::vector<support::Bytes> rings;
    std::vector<Pair> pairs;
    Pair latest; // the user's last choice; slope -1: the ring keeps the slope
    support::Bytes lastRing;
    float lastSlope = 0.0f;
};

// A KV7 meter (factory ring 38T, factory slope 20, user ring 38T, user slope 12.5) with the rings 34T
// (0.95), 38T (1.0), 53T (1.3), 30T ("0"), 46T ("inf") and "Other", its Sensor page on the window,
// and the judge watching the meter at every step of the stick's time. The page's clock is that time.
struct RingChoiceBench : MeterBench
{
    static constexpr int kVerificationMs = 90000;

    explicit RingChoiceBench(bool fickle = false) : MeterBench(fickle)
    {
        for (const char* title :
             {"Congratulations!", "KV7 Detected", "BLE Update", "Disconnected", "Failed"}) {
            answerer.press(title, "OK");
        }
    }

    ~RingChoiceBench() override
    {
        window.reset();
        Slope::startSetSlope = 0.0f;
    }

    struct Ring
    {
        const char* name;
        support::Bytes bytes;
        float slope; // the slope the page offers with it (factory slope 20); 0: none, or refused
        bool refused;
    };
    static const std::vector<Ring>& rings()
    {
        static const std::vector<Ring> all = {
            {"Z-Mesh 34T", {'A', 3, 34}, 19.0f, false}, {"Z-Mesh 38T", {'A', 3, 38}, 20.0f, false},
            {"Z-Mesh 53T", {'B', 7, 53}, 25.0f, false}, {"Z-Mesh 30T", {'A', 3, 30}, 0.0f, true},
            {"Z-Mesh 46T", {'A', 3, 46}, 0.0f, true},   {"Other", {0, 0, 0}, 0.0f, false},
        };
        return all;
    }
    static const Ring* ring(const QString& name)
    {
        for (const Ring& r : rings()) {
            if (name == r.name) {
                return &r;
            }
        }
        return nullptr;
    }

    // `verify`: waits for the page's first verification to end.
    void connectKv7(bool verify = true)
    {
        ASSERT_TRUE(support::writeFile(dataFolder.file("chainringData.json"), R"([
  {"data": "calibrations", "values": [
    {"marlet": "KV7", "calibrations": ["Z-Mesh 34T", "A3", "0.95", "Z-Mesh 38T", "A3", "1.0",
                                       "Z-Mesh 53T", "B7", "1.3", "Z-Mesh 30T", "A3", "0",
                                       "Z-Mesh 46T", "A3", "inf", "Other", "00", "1.0"]}]},
  {"data": "chainrings", "values": {"A3": "VelonixZ-Mesh", "B7": "Brindle7", "00": "Unknown"}}
])"));
        meter.product.model = 5;
        firmware.setRegisters(0x39, {0x09});
        firmware.setRegisters(0x3D, {0, 0});
        firmware.setRegisters(0x60, {'A', 3, 38});
        firmware.setRegisters(0x42, {'A', 3, 38});
        firmware.setRegisters(0x21, {0x14, 0x00, 0x00});
        judge.start(meterRing(), meterSlope());
        openChannel();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        showSensor();
        if (verify) {
            ASSERT_TRUE(verified(0));
        }
    }

    void showSensor()
    {
        sensor = new Sensor(device.get(), window.get(), [this] { return now; });
        window->addStackedWidget(sensor);
    }

    // Runs until the page's verification number `before` + 1 has ended.
    bool verified(int before)
    {
        return runUntil([&] { return logged("Sensor::cadenceModeChanged") > before && !busy(); },
                        kVerificationMs);
    }

    // The meter goes out of reach (what was on its way to it is lost), the user goes back to the list,
    // and the meter comes back and is opened again, with a new page, through its first verification.
    // The air makes no faults of its own meanwhile (the search must find the meter).
    void reconnect()
    {
        const bool faulty = airFaults();
        healAir();
        judge.note("the meter is lost, and opened again");
        meter.setSilent(true);
        run(1000 + 33 * static_cast<int>(now % 30));
        window->allBack();
        flush();
        ASSERT_TRUE(sensor.isNull());
        // A "Disconnected" of the page that went asked the window back to the menu: that is done
        // before the user opens the meter again.
        ASSERT_TRUE(runUntil([&] { return !backToMenuPending(); }, 5000));
        meter.setSilent(false);
        if (device) {
            device->destroy();
            device = nullptr;
        }
        const int before = logged("Sensor::cadenceModeChanged");
        openChannel();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        showSensor();
        // The page may also take the meter as lost again (a late answer held everything back).
        ASSERT_TRUE(runUntil([&] { return logged("Sensor::cadenceModeChanged") > before || sensor.isNull(); },
                             kVerificationMs))
            << "page " << pageName().toStdString() << " of " << stack()->count() << ", the sensor page "
            << (sensor.isNull() ? "gone" : sensor->isVisible() ? "shown" : "hidden") << ", modal "
            << (modal() ? modal()->windowTitle().toStdString() : std::string("none")) << trailText()
            << "\nthe log's end:" << logTail(60);
        if (faulty) {
            resumeAirFaults();
        }
    }

    bool backToMenuPending() const
    {
        for (QTimer* timer : window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (timer->isSingleShot() && timer->isActive()) {
                return true;
            }
        }
        return false;
    }

    // The air's faults go with the user's actions.
    void note(const std::string& what) override
    {
        MeterBench::note(what);
        judge.note(std::to_string(meter.nowMs()) + " ms: " + what);
    }

    void tick() override
    {
        now += kTick;
        if (lateFactoryRingMs > 0) {
            // The meter answers the next read of the factory ring late, whatever it answers before.
            meter.delayReplyTo({0xF0, 0x04, 0x00, 0x42, 0x03}, lateFactoryRingMs);
            lateFactoryRingNoted = lateFactoryRingMs;
            lateFactoryRingMs = 0;
        }
        const int factoryRingAsked = logged("VelonixPowerMeterDevice::queryRegister location:66 length:3");
        if (lateFactoryRingNoted > 0 && factoryRingAsked > factoryRingAsks) {
            note("the factory ring's answer comes " + std::to_string(lateFactoryRingNoted) + " ms late");
            lateFactoryRingNoted = 0;
        }
        factoryRingAsks = factoryRingAsked;
        MeterBench::tick();
        judge.observe(meterRing(), meterSlope());
        if (checks) {
            checks->check();
            for (const std::string& fault : checks->faults) {
                judge.fail(fault + "; the log's end:" + logTail(40));
            }
            checks->faults.clear();
        }
        if (halfDoneOffered) {
            checkHalfDoneOffered();
        }
        if (listShowsTheMetersRing && onSensor() && modal() == nullptr && !busy() &&
            sensor->findChild<QWidget*>("velcoriaBox")->isVisible()) {
            const QString shown = combo()->currentIndex() < 0 ? QString("--") : combo()->currentText();
            if (shown != "--" && shown != heldRingName()) {
                judge.fail("the ring list shows " + shown.toStdString() + " while the meter holds " +
                           heldRingName().toStdString() + " and no box is up; the log's end:" + logTail(40));
            }
        }
        // A box never says that the slope of the ring the meter holds was not changed, "nothing" being
        // changed, while the meter holds that ring without that slope.
        const auto boxes = answerer.boxes();
        for (; boxesSeen < boxes.size(); ++boxesSeen) {
            const Ring* held = ring(heldRingName());
            const QString ownSlope =
                held != nullptr && held->slope > 0.0f ? QString::asprintf("slope to %.2f", static_cast<double>(held->slope)) : QString();
            if (!ownSlope.isEmpty() && boxes[boxesSeen].text.contains(ownSlope) &&
                boxes[boxesSeen].text.contains("nothing was changed") && !judge.belong(meterRing(), meterSlope())) {
                judge.fail("\"" + boxes[boxesSeen].text.toStdString() + "\" said while the meter holds " +
                           RingJudge::describe(meterRing(), meterSlope()) + ", a ring without its slope");
            }
        }
        const std::size_t unfinished = answerer.boxes("Unfinished Chainring Change").size();
        for (; unfinishedSeen < unfinished; ++unfinishedSeen) {
            judge.unfinishedAsked();
        }
    }

    // Whenever the Sensor page is up with no box, and the meter answers (no outage, no dropout, no
    // restart), the meter's ring and slope belong together, unless the user declined to finish the
    // change since the ring was chosen: "Unfinished Chainring Change" is up otherwise, within the
    // time the page takes to read the ring and slope again (a read of the meter is tried for seconds
    // on an air that loses messages).
    void checkHalfDoneOffered()
    {
        const bool answers = !inOutage() && !meter.silent() && !(fickle != nullptr && fickle->restarting());
        if (!answers) {
            answeringMs = 0;
            halfDoneMs = 0;
            return;
        }
        answeringMs += kTick;
        const bool looked = onSensor() && modal() == nullptr && !busy() && answeringMs > kAnswersAgainMs;
        if (!looked || declined || judge.belong(meterRing(), meterSlope())) {
            halfDoneMs = 0;
            return;
        }
        halfDoneMs += kTick;
        if (halfDoneMs > kOfferWithinMs) {
            judge.fail("the meter holds " + RingJudge::describe(meterRing(), meterSlope()) +
                       ", a ring without its slope, and no \"Unfinished Chainring Change\" came while it answered "
                       "and the Sensor page was up; the log's end:" + logTail(60));
            halfDoneMs = 0;
        }
    }

    support::Bytes meterRing() const { return firmware.registers(0x60, 3); }
    // The list's name of the ring the meter holds.
    QString heldRingName() const
    {
        const support::Bytes held = meterRing();
        return held == support::Bytes{0, 0, 0} ? QString("Other") : QString("Z-Mesh %1T").arg(static_cast<int>(held[2]));
    }
    float meterSlope() const { return slopeOf(firmware.registers(0x09, 3)); }

    // The modal box or busy box the user faces, or null.
    static QWidget* modal() { return QApplication::activeModalWidget(); }
    static QMessageBox* openBox(const QString& title)
    {
        auto* box = qobject_cast<QMessageBox*>(modal());
        return box != nullptr && box->windowTitle() == title ? box : nullptr;
    }
    static QProgressDialog* busyBox() { return qobject_cast<QProgressDialog*>(modal()); }

    QComboBox* combo() const { return sensor->findChild<QComboBox*>("velcoriaCombo"); }
    bool onSensor() const { return !sensor.isNull() && currentPage() == sensor.data(); }
    QString pageName() const
    {
        return currentPage() == nullptr ? QString() : QString(currentPage()->metaObject()->className());
    }

    // ---- What the user does ----

    // Chooses `name` in the page's ring list, which asks.
    void choose(const QString& name)
    {
        judge.note("choose " + name.toStdString() + " in the ring list");
        combo()->setCurrentIndex(combo()->findText(name));
        QCoreApplication::processEvents();
    }

    // Presses `button` on the open box `title`; false when no such box is up. A confirmed ring change
    // of the Sensor page tells the judge what the page offered.
    bool answer(const QString& title, const QString& button)
    {
        QMessageBox* box = openBox(title);
        if (box == nullptr) {
            return false;
        }
        judge.note("press " + button.toStdString() + " on \"" + title.toStdString() + "\"");
        if (title == "Notice" && button == "OK" && onSensor()) {
            const QString text = box->text();
            const Ring* asked = nullptr;
            if (text.startsWith("<p>You are switching to an unknown chainring.")) {
                asked = ring("Other");
            } else {
                const int to = text.lastIndexOf(" to ");
                const int end = text.indexOf(".\n\n", to);
                if (to >= 0 && end > to) {
                    asked = ring(text.mid(to + 4, end - to - 4));
                }
            }
            if (asked != nullptr && !asked->refused) {
                declined = false;
                if (asked->slope > 0.0f) {
                    judge.confirmPair(asked->bytes, asked->slope);
                } else {
                    judge.confirmRing(asked->bytes);
                }
            }
        }
        if (title == "Unfinished Chainring Change") {
            declined = button != "OK";
        }
        support::clickButton(box, button);
        QCoreApplication::processEvents();
        return true;
    }

    // Cancels the busy box that is up; false when none is.
    bool cancelBusy()
    {
        QProgressDialog* box = busyBox();
        if (box == nullptr) {
            return false;
        }
        judge.note("cancel \"" + box->labelText().toStdString() + "\"");
        MeterBench::cancel(box);
        QCoreApplication::processEvents();
        return true;
    }

    // Presses the button `name` of the page on top.
    void press(const char* name)
    {
        QPushButton* pressed = button(currentPage(), name);
        judge.note("press " + std::string(name) + " on " + pageName().toStdString());
        if (QString(name) == "acceptButton" && pageName() == "Adjust") {
            judge.confirmPair({}, sayingSlope(currentPage()));
        } else if (QString(name) == "acceptButton" && pageName() == "Tables") {
            const Ring* next =
                ring(currentPage()->findChild<QComboBox*>("newChainringsCombo")->currentText());
            if (next != nullptr) {
                judge.confirmPair(next->bytes, sayingSlope(currentPage()));
                declined = false;
            }
        }
        pressed->click();
        flush();
    }

    void back()
    {
        judge.note("press Back on " + pageName().toStdString());
        window->backClicked();
        flush();
    }

    void wait(int ms)
    {
        judge.note("wait " + std::to_string(ms) + " ms");
        run(ms);
    }

    // The slope a page's "newSlopeValue" offers: "19.00 (-5.0%)".
    static float sayingSlope(QWidget* page)
    {
        return text(page, "newSlopeValue").section(' ', 0, 0).toFloat();
    }

    RingJudge judge;
    // Checked at every step once set: whenever no box is up, the ring list shows the ring the meter
    // holds, or "--".
    bool listShowsTheMetersRing = false;
    // What every page keeps to about its busy boxes, checked at every step once made.
    std::unique_ptr<RequestChecks> checks;
    // Set: the next answer to a read of the factory ring comes this late.
    int lateFactoryRingMs = 0;
    int lateFactoryRingNoted = 0;
    int factoryRingAsks = 0;
    QPointer<Sensor> sensor;
    std::int64_t now = 50000000;
    std::size_t unfinishedSeen = 0;
    std::size_t boxesSeen = 0;
    // Checked at every step once set: checkHalfDoneOffered().
    bool halfDoneOffered = false;
    static constexpr int kAnswersAgainMs = 8000;
    static constexpr int kOfferWithinMs = 20000;
    int answeringMs = 0;
    int halfDoneMs = 0;
    bool declined = false; // the user declined "Unfinished Chainring Change" since choosing a ring
};

} // namespace apptest
