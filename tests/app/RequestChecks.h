#pragma once

#include "MeterBench.h"

#include "app/MeterListener.h"
#include "app/MeterPage.h"
#include "app/RequestBox.h"
#include "app/Sensor.h"
#include "app/FactoryZero.h"
#include "app/Settings.h"
#include "app/Slope.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStackedWidget>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace apptest {

// What the pages of a walk keep to at every step of the stick's time, whatever page is shown:
// - a busy box goes within a second of the end of the meter's request it waits for (its answer or
//   confirmation, or the device giving it up);
// - a request the device gave up while a box waited for it, or a read-back the page expected (its own
//   ask, by its ticket), is said
//   ("Not Confirmed", "Changed", "No Answer", "Not Changed" or "Reset All Stopped"; a factory zero whose
//   last read is lost, "Factory Zero Done") within a second, or the press
//   goes on behind a busy box that reads what the meter holds, and is said within a second of its end
//   (unless the user cancelled that box);
//   on the pages that read a value the meter did not answer again by themselves (Settings, Slope,
//   FactoryZero), a read-back without a box may end in "--" unsaid;
// - a write the user cancelled before any of it went out is never confirmed afterwards, unless a page
//   asked it again;
// - no box of a page stays up once the page is left.
// It hears the meter's callbacks before the pages (it listens from before they are shown). Faults are
// kept in order, each with the stick's time.
class RequestChecks final : public MeterListener
{
public:
    using Request = vant::device::PowerMeterRequest;
    using Command = vant::device::PowerMeterCommand;

    explicit RequestChecks(MeterBench& bench) : bench(bench) { follow(); }
    ~RequestChecks() { leave(); }

    RequestChecks(const RequestChecks&) = delete;
    RequestChecks& operator=(const RequestChecks&) = delete;

    // After every step of the stick's time.
    void check()
    {
        follow();
        const std::int64_t now = bench.meter.nowMs();
        std::set<std::pair<const RequestBox*, unsigned>> seen;
        for (RequestBox* requests : bench.window->findChildren<RequestBox*>()) {
            QProgressDialog* box = requests->box();
            const std::optional<Request>& waited = requests->waited();
            // A request asked again is no longer one cancelled.
            for (auto gone = cancelledGone.begin(); gone != cancelledGone.end();) {
                gone = (waited && *waited == *gone) || requests->expects(*gone) ? cancelledGone.erase(gone) : std::next(gone);
            }
            if (box == nullptr || !box->isVisible() || !waited) {
                continue;
            }
            const std::pair<const RequestBox*, unsigned> key(requests, requests->step());
            seen.insert(key);
            auto since = waiting.find(key);
            if (since == waiting.end()) {
                since = waiting.emplace(key, now).first;
            }
            // The end of the very request the box waits for (its ticket's), heard before the page.
            const auto end = lastEnd.find(key);
            if (end != lastEnd.end() && end->second >= since->second && now - end->second > 1000) {
                fail("\"" + box->labelText().toStdString() + "\" stayed up more than a second after the end of the " +
                     describe(*waited) + " it waits for");
                waiting.erase(since);
                seen.erase(key);
            }
        }
        for (auto entry = waiting.begin(); entry != waiting.end();) {
            entry = seen.count(entry->first) != 0 ? std::next(entry) : waiting.erase(entry);
        }
        // Failures to be said.
        const std::size_t said = saidCount();
        for (auto due = toBeSaid.begin(); due != toBeSaid.end();) {
            if (said > due->saidBefore) {
                due = toBeSaid.erase(due);
            } else if (QWidget* page = checking(due->request)) {
                due->at = now;
                due->checkedOn = page;
                due->checked = true;
                ++due;
            } else if (due->checked && (due->checkedOn.isNull() || due->checkedOn != bench.stack()->currentWidget())) {
                // The user left the page while its press went on: nothing of it shows any more.
                due = toBeSaid.erase(due);
            } else if (now - due->at > 1000) {
                fail("the device gave up " + due->what + " and nothing said so");
                due = toBeSaid.erase(due);
            } else {
                ++due;
            }
        }
        // Boxes of pages that were left.
        QWidget* current = bench.stack()->currentWidget();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (dialog == nullptr || !dialog->isVisible()) {
                continue;
            }
            for (QWidget* up = dialog->parentWidget(); up != nullptr; up = up->parentWidget()) {
                if (qobject_cast<MeterPage*>(up) != nullptr || qobject_cast<Sensor*>(up) != nullptr) {
                    if (up != current) {
                        fail("the box \"" + dialog->windowTitle().toStdString() + "\" of the page " +
                             up->metaObject()->className() + " is up while that page is not shown");
                    }
                    break;
                }
            }
        }
    }

    std::vector<std::string> faults;

    // ---- The meter's callbacks: the ends of its requests ----

    void calibrateReceived(vant::device::SportDevice*, bool, int) override { ended(RequestBox::calibration()); }
    void autozeroChanged(vant::device::VelonixPowerMeterDevice*) override { changed(Command::Autozero); }
    void autozeroReceived(vant::device::VelonixPowerMeterDevice*, int) override { received(Command::Autozero); }
    void cadenceChanged(vant::device::VelonixPowerMeterDevice*) override { changed(Command::Cadence); }
    void cadenceReceived(vant::device::VelonixPowerMeterDevice*, int) override { received(Command::Cadence); }
    void modeChanged(vant::device::VelonixPowerMeterDevice*) override { changed(Command::Mode); }
    void modeReceived(vant::device::VelonixPowerMeterDevice*, int) override { received(Command::Mode); }
    void cadenceModeChanged(vant::device::VelonixPowerMeterDevice*) override { changed(Command::CadenceMode); }
    void cadenceModeReceived(vant::device::VelonixPowerMeterDevice*, int, int) override
    {
        received(Command::CadenceMode);
    }
    void slopeChanged(vant::device::VelonixPowerMeterDevice*, bool factory) override
    {
        changed(Command::Slope, factory);
    }
    void slopeReceived(vant::device::VelonixPowerMeterDevice*, float, bool factory) override
    {
        received(Command::Slope, factory);
    }
    void offsetChanged(vant::device::VelonixPowerMeterDevice*, bool factory) override
    {
        changed(Command::Offset, factory);
    }
    void offsetReceived(vant::device::VelonixPowerMeterDevice*, int, bool factory) override
    {
        received(Command::Offset, factory);
    }
    void directionChanged(vant::device::VelonixPowerMeterDevice*) override { changed(Command::Direction); }
    void directionReceived(vant::device::VelonixPowerMeterDevice*, bool) override { received(Command::Direction); }
    void cadenceDirectionChanged(vant::device::VelonixPowerMeterDevice*) override
    {
        changed(Command::CadenceDirection);
    }
    void cadenceDirectionReceived(vant::device::VelonixPowerMeterDevice*, bool) override
    {
        received(Command::CadenceDirection);
    }
    void torqueDirectionChanged(vant::device::VelonixPowerMeterDevice*) override
    {
        changed(Command::TorqueDirection);
    }
    void torqueDirectionReceived(vant::device::VelonixPowerMeterDevice*, bool) override
    {
        received(Command::TorqueDirection);
    }
    void pedalBalanceChanged(vant::device::VelonixPowerMeterDevice*) override { changed(Command::PedalBalance); }
    void pedalBalanceReceived(vant::device::VelonixPowerMeterDevice*, bool) override
    {
        received(Command::PedalBalance);
    }
    void registerChanged(vant::device::VelonixPowerMeterDevice*, int location, int) override
    {
        changed(Command::Register, false, location);
    }
    void registerReceived(vant::device::VelonixPowerMeterDevice*, int location, int, unsigned char*) override
    {
        received(Command::Register, false, location);
    }
    void commandFailed(vant::device::VelonixPowerMeterDevice*, const Request& request) override
    {
        // Heard before the pages: a box that waits for it, or a read-back expected, must say it.
        for (RequestBox* requests : bench.window->findChildren<RequestBox*>()) {
            const bool rereads = qobject_cast<Settings*>(requests->parent()) != nullptr ||
                                 qobject_cast<Slope*>(requests->parent()) != nullptr ||
                                 qobject_cast<FactoryZero*>(requests->parent()) != nullptr;
            // An expected read-back by its own ask's ticket: a page's re-read of the same value, asked
            // apart from it, may fail without a word while the read-back still waits for its answer.
            if (requests->waits(request) || (request.read && requests->endsExpected(request) && !rereads)) {
                toBeSaid.push_back({describe(request), request, bench.meter.nowMs(), saidCount(), nullptr, false});
                break;
            }
        }
        ended(request);
    }

    static std::string describe(const Request& request)
    {
        std::ostringstream out;
        out << (request.read ? "read" : request.command == Command::Calibration ? "request" : "write") << " of command "
            << static_cast<int>(request.command);
        if (request.factory) {
            out << " (factory)";
        }
        if (request.location != 0) {
            out << " at " << request.location;
        }
        return out.str();
    }

private:
    struct Due
    {
        std::string what;
        Request request;
        std::int64_t at;
        std::size_t saidBefore;
        QPointer<QWidget> checkedOn = nullptr; // the page whose busy box went on with the press
        bool checked = false;
    };

    std::size_t saidCount() const
    {
        // A procedure of several requests says its failure in words of its own: what was done, what
        // was not.
        std::size_t said = 0;
        for (const char* title : {"Not Confirmed", "Changed", "No Answer", "Not Changed", "Reset All Stopped",
                                  "Mode Not Restored", "Check Not Started", "Factory Zero Not Finished",
                                  FactoryZero::kDoneTitle}) {
            said += bench.answerer.boxes(title).size();
        }
        return said;
    }

    // A busy box is up that reads what the meter holds of `request`'s setting: the press goes on, on
    // the page returned (null when none).
    QWidget* checking(const Request& request) const
    {
        const Request read = RequestBox::read(request.command, request.factory, request.location);
        for (RequestBox* requests : bench.window->findChildren<RequestBox*>()) {
            const std::optional<Request>& waited = requests->waited();
            if (requests->box() != nullptr && requests->box()->isVisible() && waited &&
                (*waited == read || *waited == request)) {
                return qobject_cast<QWidget*>(requests->parent());
            }
        }
        return nullptr;
    }

    void changed(Command command, bool factory = false, int location = 0)
    {
        const Request request = RequestBox::write(command, factory, location);
        if (cancelledGone.count(request) != 0) {
            fail("the " + describe(request) + " was confirmed after its Cancel, when none of it had gone out");
            cancelledGone.erase(request);
        }
        // A toggle pressed while a cancelled write of its setting was on its way waits behind its box
        // for that write's end, reads what the meter holds and then toggles: once the meter confirmed
        // the toggle's write, what the user pressed is done, and the end of the write the user
        // cancelled is not said apart.
        toBeSaid.erase(std::remove_if(toBeSaid.begin(), toBeSaid.end(),
                                      [&](const Due& due) {
                                          return due.checked && due.request == request &&
                                                 qobject_cast<Settings*>(due.checkedOn.data()) != nullptr;
                                      }),
                       toBeSaid.end());
        ended(request);
    }
    void received(Command command, bool factory = false, int location = 0)
    {
        ended(RequestBox::read(command, factory, location));
    }
    // Heard during the device's callback: the boxes that wait for this very request (by its ticket).
    void ended(const Request& request)
    {
        for (RequestBox* requests : bench.window->findChildren<RequestBox*>()) {
            if (requests->waits(request)) {
                lastEnd[{requests, requests->step()}] = bench.meter.nowMs();
            }
        }
    }

    void fail(const std::string& what)
    {
        std::ostringstream out;
        out << bench.meter.nowMs() << " ms: " << what;
        faults.push_back(out.str());
    }

    // Listens to the bench's meter (a new one after the meter was opened again), and hears every
    // Cancel of the pages' boxes.
    void follow()
    {
        if (device.get() != bench.device.get()) {
            leave();
            device = bench.device.get();
            if (device) {
                device->addPowerMeterDeviceListener(this);
            }
        }
        for (RequestBox* requests : bench.window->findChildren<RequestBox*>()) {
            if (heard.insert(requests).second) {
                QObject::connect(requests, &RequestBox::cancelled, &context,
                                 [this](int, const std::optional<Request>& waited, bool gone) {
                                     if (gone && waited && !waited->read) {
                                         cancelledGone.insert(*waited);
                                     }
                                     // The user no longer waits for the end of a press whose
                                     // read of what the meter holds was cancelled.
                                     for (auto due = toBeSaid.begin(); due != toBeSaid.end();) {
                                         const Request read = RequestBox::read(
                                             due->request.command, due->request.factory, due->request.location);
                                         due = waited && *waited == read ? toBeSaid.erase(due) : std::next(due);
                                     }
                                 });
                QObject::connect(requests, &RequestBox::waiting, &context,
                                 [this](const Request& asked) { cancelledGone.erase(asked); });
                // A box made later may be given the same address: nothing of this one may stay with it.
                QObject::connect(requests, &QObject::destroyed, &context, [this, requests] {
                    heard.erase(requests);
                    for (auto* times : {&waiting, &lastEnd}) {
                        for (auto entry = times->begin(); entry != times->end();) {
                            entry = entry->first.first == requests ? times->erase(entry) : std::next(entry);
                        }
                    }
                });
            }
        }
    }
    void leave()
    {
        if (device) {
            device->removePowerMeterDeviceListener(this);
        }
        device = nullptr;
    }

    struct Less
    {
        bool operator()(const Request& a, const Request& b) const
        {
            return std::make_tuple(static_cast<int>(a.command), a.read, a.factory, a.location) <
                   std::make_tuple(static_cast<int>(b.command), b.read, b.factory, b.location);
        }
    };

    MeterBench& bench;
    // The receiver of the connections to the pages' boxes: they go with this object.
    QObject context;
    rezezaz::core::IntrusivePointer<vant::device::VelonixPowerMeterDevice> device;
    std::set<const RequestBox*> heard;
    std::map<std::pair<const RequestBox*, unsigned>, std::int64_t> waiting;
    // The box (and its step) whose request ended, and when.
    std::map<std::pair<const RequestBox*, unsigned>, std::int64_t> lastEnd;
    std::vector<Due> toBeSaid;
    std::set<Request, Less> cancelledGone;
};

} // namespace apptest
