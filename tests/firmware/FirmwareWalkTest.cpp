// Seeded random walks of a user on the Firmware page and the window: check, update, Cancel a busy
// box, Back, close the window, pull and replug the stick, connect again, let time pass, while the
// firmware server turns slow, failing, refusing, cut or endless. After every step the meter and the
// firmware cache are held to what the user was offered and told; once the faults heal, no box is left
// up and a meter left half-written is updated again.
//
// The seeds of CI are fixed. PELOTUNE_FIRMWARE_WALKS=n adds n runs with fresh seeds,
// PELOTUNE_FIRMWARE_WALK_SEED=s runs the one seed s; a failure names its seed and its steps.
#include "FirmwareSession.h"

#include "firmware/FirmwareUpload.h"

#include <QDir>
#include <QMessageBox>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>

using apptest::WindowRig;
using firmwaretest::METER;
using firmwaretest::Session;
using support::FirmwareImageWriter;
using support::HttpsTestServer;

namespace {

constexpr int STICK = 0x1008;
constexpr int STEPS = 50;

class Walk
{
public:
    enum class Server
    {
        Normal,
        Slow,
        Failing,
        Refusing,     // the image's link over http
        RefusedName,  // the image named like the folder's download area
        Cut,
        Endless
    };

    explicit Walk(unsigned seed) : random(seed)
    {
        session.rig.boxes.press("Stick Lost", "OK");
        session.rig.boxes.press("Disconnected", "OK");
        session.rig.boxes.press("BLE Update", "OK");
        FirmwareImageWriter::Header header;
        header.version = "31";
        servedImage = FirmwareImageWriter::file(header, session.image);
        untouched = session.applicationArea();
        expected = session.expectedArea();
        // The simulated meter goes with the stick it is put on: a meter left in its bootloader is
        // found there again on the stick plugged back.
        rig().bench.meters = [this, putMeter = rig().bench.meters](support::SimulatedStickRadio& stick) {
            const bool leftInBootloader = session.firmware && session.firmware->inBootloader();
            putMeter(stick);
            if (leftInBootloader) {
                session.firmware->enterBootloader();
            }
        };
    }

    // One run from the Firmware page: the steps, then the healing. Empty when every check held, else what failed.
    std::string run()
    {
        // From the meter's Firmware page, opened as a user opens it.
        if (!session.openFirmwarePage()) {
            return "the Firmware page did not open";
        }
        for (int step = 0; step < STEPS && failure.empty() && !closed; ++step) {
            act();
            judge();
        }
        if (failure.empty() && !closed) {
            heal();
        }
        return failure.empty() ? std::string() : failure + "\nsteps:" + trail.str();
    }

private:
    WindowRig& rig() { return session.rig; }
    bool idle() const { return QApplication::activeModalWidget() == nullptr; }
    QWidget* page() { return rig().currentPage(); }
    QPushButton* pageButton(const char* name) { return page()->findChild<QPushButton*>(name); }
    bool pick(int weight, int of) { return std::uniform_int_distribution<int>(1, of)(random) <= weight; }

    QObject* flashingUpload()
    {
        for (FirmwareUpload* upload :
             rig().window->findChildren<FirmwareUpload*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (upload->flashing()) {
                return upload;
            }
        }
        return nullptr;
    }

    // The visible progress boxes, of the window and of its pages.
    std::vector<QProgressDialog*> progressBoxes()
    {
        std::vector<QProgressDialog*> shown;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* box = qobject_cast<QProgressDialog*>(widget);
            if (box != nullptr && box->isVisible()) {
                shown.push_back(box);
            }
        }
        return shown;
    }

    void note(const std::string& what) { trail << " " << what; }

    // The "Failed" boxes of an upload (a search that found nothing has its own).
    int uploadFailures()
    {
        session.seen("Failed");
        int count = 0;
        for (const auto& box : rig().boxes.boxes("Failed")) {
            count += box.text.startsWith("Firmware was not uploaded") ? 1 : 0;
        }
        return count;
    }

    // Opens the meter by its number, as typed into the window's dialog.
    bool connect()
    {
        rig().button("enterIDButton")->click();
        for (QInputDialog* dialog : rig().window->findChildren<QInputDialog*>()) {
            if (dialog->isVisible()) {
                dialog->setIntValue(METER);
                dialog->accept();
                return true;
            }
        }
        return false;
    }

    // The window's pump at its real pace: each tick 33 ms of the stick's time, and a little of the
    // wall clock for the server and the jobs.
    void pass(int ticks)
    {
        for (int i = 0; i < ticks && !closed; ++i) {
            rig().tick();
            QThread::msleep(1);
            closed = !rig().window->isVisible();
        }
    }

    void setServer(Server mode)
    {
        const std::string base = session.server.url().toString().toStdString();
        const auto catalogue = [&](const std::string& link) {
            HttpsTestServer::Response response;
            response.body = QByteArray::fromStdString(
                "<rss><channel><item><title>Release 31</title><link>" + link + "</link></item></channel></rss>");
            return response;
        };
        HttpsTestServer::Response rss = catalogue(base + "/images/release31.pmimg");
        HttpsTestServer::Response image;
        image.body = QByteArray::fromStdString(servedImage);
        switch (mode) {
        case Server::Normal:
            break;
        case Server::Slow:
            rss.delayMs = 1500;
            image.delayMs = 1500;
            break;
        case Server::Failing:
            rss.status = 500;
            rss.body = "failing";
            break;
        case Server::Refusing: {
            std::string plain = base + "/images/release31.pmimg";
            plain.replace(0, 5, "http");
            rss = catalogue(plain);
            break;
        }
        case Server::RefusedName:
            rss = catalogue(base + "/images/downloading");
            session.server.setResponse("/images/downloading", image);
            break;
        case Server::Cut:
            image.fault = HttpsTestServer::Response::Fault::CloseConnection;
            break;
        case Server::Endless:
            image.body = image.body.left(image.body.indexOf("begin"));
            image.endless = "M" + QByteArray(60, 'A') + "\n";
            break;
        }
        session.server.setResponse("/rss", rss);
        session.server.setResponse("/images/release31.pmimg", image);
    }

    // One action among those a user could take now, more often the ones that move the update on.
    void act()
    {
        struct Action
        {
            int weight;
            std::function<void()> run;
            // A step on the way to an update: taken first, more often than not.
            bool forward = false;
        };
        std::vector<Action> actions;
        QPushButton* update = pageButton("uploadButton");
        if (idle() && update != nullptr && update->isEnabled()) {
            actions.push_back({10, [this, update] {
                                   note("update");
                                   updatePressed = true;
                                   update->click();
                               },
                               true});
        }
        QPushButton* check = pageButton("checkButton");
        if (idle() && check != nullptr && check->isEnabled()) {
            actions.push_back({10, [this, check] {
                                   note("check");
                                   check->click();
                               },
                               true});
        }
        const std::vector<QProgressDialog*> boxes = progressBoxes();
        if (!boxes.empty()) {
            actions.push_back({2, [this, box = boxes.back()] {
                                   note("cancel[" + box->labelText().toStdString() + "]");
                                   support::clickButton(box, "Cancel");
                               }});
        }
        if (idle() && !rig().button("backButton")->isHidden()) {
            actions.push_back({2, [this] {
                                   note("back");
                                   rig().button("backButton")->click();
                               }});
        }
        if (idle() && flashingUpload() != nullptr) {
            actions.push_back({3, [this] {
                                   const bool anyway = pick(1, 3);
                                   note(anyway ? "close(anyway)" : "close(kept)");
                                   rig().boxes.press("Uploading Firmware", anyway ? "Close" : "Cancel");
                                   flashingAtClose = true;
                                   rig().window->close();
                               }});
        }
        if (plugged) {
            actions.push_back({2, [this] {
                                   note("pull");
                                   plugged = false;
                                   rig().bench.pull(STICK);
                               }});
        } else {
            actions.push_back({6, [this] {
                                   note("replug");
                                   plugged = true;
                                   rig().bench.plug(STICK);
                                   rig().window->checkForUsbDevice();
                               }});
        }
        if (idle() && rig().stack()->count() == 2 && rig().button("enterIDButton")->isEnabled()) {
            actions.push_back({10, [this] {
                                   note("connect");
                                   if (!connect()) {
                                       fail("no number dialog");
                                   }
                               },
                               true});
        }
        QPushButton* firmware = pageButton("firmwareButton");
        if (idle() && firmware != nullptr && firmware->isEnabled()) {
            actions.push_back({10, [this, firmware] {
                                   note("firmware");
                                   firmware->click();
                               },
                               true});
        }
        actions.push_back({2, [this] {
                               const auto mode = static_cast<Server>(std::uniform_int_distribution<int>(0, 6)(random));
                               const char* names[] = {"normal",       "slow", "failing", "refusing",
                                                      "refused name", "cut",  "endless"};
                               note(std::string("server:") + names[static_cast<int>(mode)]);
                               setServer(mode);
                           }});
        actions.push_back({10, [this] {
                               const int ticks = std::uniform_int_distribution<int>(1, 60)(random);
                               note("time:" + std::to_string(ticks));
                               pass(ticks);
                           }});
        if (pick(3, 5)) {
            for (const Action& action : actions) {
                if (action.forward) {
                    action.run();
                    pass(2);
                    return;
                }
            }
        }
        int total = 0;
        for (const Action& action : actions) {
            total += action.weight;
        }
        int chosen = std::uniform_int_distribution<int>(0, total - 1)(random);
        for (const Action& action : actions) {
            if (chosen < action.weight) {
                action.run();
                break;
            }
            chosen -= action.weight;
        }
        pass(2);
    }

    void fail(const std::string& what)
    {
        if (failure.empty()) {
            failure = what;
        }
    }

    // What must hold after every step.
    void judge()
    {
        if (closed) {
            if (flashingAtClose && !rig().logged("Pelotune::closeEvent closed during a firmware upload: the power "
                                                 "meter was left in its bootloader, the next connection to it "
                                                 "updates it again")) {
                fail("the window closed during an upload without a word in the log");
            }
            if (flashingAtClose && rig().boxes.boxes("Uploading Firmware").empty()) {
                fail("the window closed during an upload without asking");
            }
            return;
        }
        const std::vector<unsigned char> area = session.applicationArea();
        if (!updatePressed && area != untouched) {
            fail("flash written before Update was pressed");
        }
        const int successes = session.seen("Success!");
        if (successes > successesSeen && area != expected) {
            fail("\"Success!\" without the whole image");
        }
        successesSeen = successes;
        const int failures = uploadFailures();
        if (flashingUpload() != nullptr) {
            failuresWhileFlashing = failures;
        } else if (area != untouched && area != expected && failures <= failuresWhileFlashing) {
            fail("a half-written meter without \"Failed\"");
        }
        const std::string cachedFile = rig().folder.file("firmware/release31.pmimg");
        if (QFile::exists(QString::fromStdString(cachedFile))) {
            cached = true;
            if (support::readFile(cachedFile) != servedImage) {
                fail("the cached image is not the served one");
            }
        } else if (cached) {
            fail("the firmware cache was emptied");
        }
    }

    // The stick back, the server well: whatever runs comes to its end, every box is answered or
    // closes by itself, and a meter left half-written is updated again.
    void heal()
    {
        note("| heal");
        setServer(Server::Normal);
        if (!plugged) {
            plugged = true;
            rig().bench.plug(STICK);
            rig().window->checkForUsbDevice();
        }
        // An open whose box was cancelled ends too: with the meter's page, or with the menu free again.
        const auto settled = [&] {
            return flashingUpload() == nullptr && progressBoxes().empty() && idle() &&
                   (rig().stack()->count() > 2 || rig().button("enterIDButton")->isEnabled());
        };
        if (!session.live(settled, 60000)) {
            QString left;
            for (QProgressDialog* box : progressBoxes()) {
                left += " \"" + box->labelText() + "\"";
            }
            if (QApplication::activeModalWidget() != nullptr) {
                left += " modal \"" + QApplication::activeModalWidget()->windowTitle() + "\"";
            }
            fail("a box left after the faults healed:" + left.toStdString());
            return;
        }
        judge();
        const std::vector<unsigned char> area = session.applicationArea();
        const bool halfWritten = area != untouched && area != expected;
        if ((!halfWritten && !session.firmware->inBootloader()) || !failure.empty()) {
            return;
        }
        // Half-written, or left in its bootloader: the meter is reached there and updated again.
        note("update-again");
        rig().window->allBack();
        pass(10);
        if (!rig().button("enterIDButton")->isEnabled() || !connect()) {
            fail("no number dialog to connect again");
            return;
        }
        if (!session.live([&] { return rig().currentPageClass() == "Firmware" && idle(); }, 30000)) {
            fail("the Firmware page of the meter in its bootloader did not open");
            return;
        }
        QPushButton* check = pageButton("checkButton");
        check->click();
        QPushButton* update = pageButton("uploadButton");
        if (!session.live([&] { return update->isEnabled() && idle(); }, 30000)) {
            fail("no update offered for the meter in its bootloader");
            return;
        }
        const int successes = session.seen("Success!");
        const int failures = uploadFailures();
        update->click();
        if (!session.live([&] { return session.seen("Success!") > successes || uploadFailures() > failures; },
                          60000) ||
            session.applicationArea() != expected) {
            fail("the meter in its bootloader was not updated again");
        }
    }

    Session session;
    std::mt19937 random;
    std::string servedImage;
    std::vector<unsigned char> untouched;
    std::vector<unsigned char> expected;
    std::ostringstream trail;
    std::string failure;
    bool plugged = true;
    bool closed = false;
    bool flashingAtClose = false;
    bool updatePressed = false;
    bool cached = false;
    int successesSeen = 0;
    int failuresWhileFlashing = 0;
};

TEST(FirmwareWalkTest, RandomUsersOfTheFirmwarePageAndTheWindowAreToldTheTruth)
{
    std::vector<unsigned> seeds;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        seeds.push_back(seed);
    }
    if (const char* one = std::getenv("PELOTUNE_FIRMWARE_WALK_SEED")) {
        seeds = {static_cast<unsigned>(std::strtoul(one, nullptr, 10))};
    } else if (const char* more = std::getenv("PELOTUNE_FIRMWARE_WALKS")) {
        std::random_device fresh;
        for (long i = std::strtol(more, nullptr, 10); i > 0; --i) {
            seeds.push_back(fresh());
        }
    }
    for (unsigned seed : seeds) {
        const std::string failure = Walk(seed).run();
        EXPECT_TRUE(failure.empty()) << "seed " << seed << " (PELOTUNE_FIRMWARE_WALK_SEED=" << seed
                                     << " replays it): " << failure;
    }
}

} // namespace
