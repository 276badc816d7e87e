#pragma once

#include "ant/AntManagerListener.h"
#include "ant/search/SportDeviceSearchListener.h"
#include "app/ConnectionWatchdog.h"
#include "core/IntrusivePointer.h"

#include <QGraphicsScene>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QCloseEvent;
class QInputDialog;
class QMessageBox;
class QLockFile;
class QProgressDialog;
class QPushButton;
class QThread;
class QTimer;
class FirmwareUpload;
class KeptRingChange;
class MeterPage;
class Ui_pelotune;
class PowermeterWidget;
class RingChangeFinish;
class TitleBarClose;

namespace rezezaz::core {
class FileLogger;
}
namespace vant::ant {
class AntRadio;
class AntRadioManager;
} // namespace vant::ant
namespace vant::search {
class SportDeviceSearch;
}
namespace vant::device {
class VelonixPowerMeterDevice;
}

// The program's one top-level window. It owns the log file, the ANT stick (radio and manager), the
// device search and the connected power meter, pumps the manager every 33 ms on the GUI thread and
// shows everything as pages on one stack: index 0 the menu, index 1 the list of found meters, and a
// connected meter's pages above them. Pages use its services: push a page, go back one page or to the
// list, open a help topic, the per-user data folder.
class Pelotune : public QMainWindow,
                 public vant::ant::AntManagerListener,
                 public vant::search::SportDeviceSearchListener
{
    Q_OBJECT

public:
    // Makes the radio of the stick with these USB ids (nothing is opened yet); the window tries the
    // sticks it supports through it. The program uses new_PCAntRadio.
    using RadioFactory = std::function<vant::ant::AntRadio*(int baud, int vendor, int product)>;
    // Ends the program with the given status once a stick that can't be used was refused.
    using ExitHandler = std::function<void(int status)>;
    // How often in a row allBack() asks a page that refuses to close before it leaves it.
    static constexpr int kMaxCloseRefusals = 100;
    // A meter page names its work in this property ("calibration"): a stick lost while the page is
    // open tells the user that this work was cancelled.
    static constexpr const char* kLostWorkProperty = "lostWork";

    // The window of the program: real sticks, the user's data location, std::exit.
    explicit Pelotune(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    // `dataFolder` empty takes the user's data location; `exitHandler` empty takes std::exit.
    Pelotune(RadioFactory radioFactory, const QString& dataFolder, ExitHandler exitHandler = {},
             QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~Pelotune() override;

    Pelotune(const Pelotune&) = delete;
    Pelotune& operator=(const Pelotune&) = delete;

    // Pushes a page and makes it current; the window owns it from then on.
    void addStackedWidget(QWidget* page);
    // Opens the help page of `topic` in the user's browser.
    void showHelp(const QString& topic);
    // The per-user data folder, created when missing (log file, chainring data, firmware files).
    QString dataFolder();
    // The firmware server the firmware pages talk to; empty (the default) means the one built in.
    void setFirmwareServer(const QUrl& server) { firmwareServerOverride = server; }
    const QUrl& firmwareServer() const { return firmwareServerOverride; }
    // The folder of the program's executable, and the folder of the files it reads at run time
    // (share/pelotune of the prefix the program is installed in).
    QString appFolder();
    QString appResourceFolder();
    // The open stick's AP version: 1 AP1, 2 AP2, 0 other or no radio.
    int apVersion();
    // The version the stick's manager reports (the stick's USB product id); 0 without a stick.
    int radioManagerVersion();
    // Closes the stick objects and opens the same stick again; falls back to the 2000 ms retry.
    void killAndRestartRadio();
    // Takes over a worker thread whose work must end even when the page that started it goes first
    // (the firmware page's upload report) and that asks the GUI thread nothing: it runs to its end
    // and deletes itself, or is told to quit and waited for when the window goes.
    void keepJob(QThread* job);
    // The meter now connected; null without one.
    vant::device::VelonixPowerMeterDevice* connectedMeter() const { return device.get(); }
    // A page whose procedure changed the meter holds the window's close while it puts the meter back
    // (MeterPage::holdClose), as does a chainring change cut short (RingChangeFinish); every busy box
    // says so meanwhile. The holder tells the end here: the meter put back, the window closes; not
    // put back, the window says so in a box with `title` and `text` and asks: "Try Again" (the holder
    // tries again), "Close" (closes as it stands) or "Keep Window Open"; without `tryAgain` (no meter
    // left to ask, or nothing to try again), "Close" or "Keep Window Open".
    void closeHeldEnded(QObject* holder, bool putBack, const QString& title = QString(),
                        const QString& text = QString(), bool tryAgain = true);
    // The user cancelled the holder's putting back: the window stays open.
    void closeNotHeld(QObject* holder);
    // True while the window's close waits for a page or a chainring change.
    bool closeHeld() const { return !closeHolder.isNull(); }
    // The watchdog of the connected meter, kept by the meter's home page; null without one.
    void setMeterWatch(ConnectionWatchdog* watch) { meterWatchdog = watch; }
    ConnectionWatchdog* meterWatch() const { return meterWatchdog.data(); }
    // The chainring changes cut short of every meter, kept by the program until each ends whole: a
    // change outlives the connection (and the pages) it was made in. A page that holds it keeps it
    // alive past the window's own end.
    const std::shared_ptr<KeptRingChange>& ringChanges();

    // vant::ant::AntManagerListener
    void stateChanged(bool up) override;
    void capabilitiesReceived(unsigned char* payload) override;
    void versionReceived(unsigned char* payload) override;
    // vant::search::SportDeviceSearchListener
    void deviceFound(int deviceNumber, int channel) override;
    void searchFinished(bool cancelled) override;

protected:
    // While a firmware upload writes the meter, the window asks before it closes; a page whose
    // procedure changed the meter puts it back first.
    void closeEvent(QCloseEvent* event) override;
    // While the close is held, a message box that comes up over the window says so under its text:
    // one box stands at a time, and the close's words join it.
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void showSearchList();
    void startSearch();
    void cancelSearch();
    void enterID();
    void about();
    void antInfo();
    // The pump: one tick of the ANT manager (33 ms).
    void update();
    // The 2000 ms retry while no stick is open.
    void checkForUsbDevice();
    void connectToPowermeter(PowermeterWidget* widget);
    // Goes back one page; leaving the last page of a meter disconnects it.
    void backClicked();
    // Runs allBack() 1000 ms later (restarts when called again before); called off once the pages
    // of the meter are gone before then.
    void allBackTimer();
    // Goes back until only the menu and the search list remain. A page may refuse to close, one of
    // its own steps at a time; one that still refuses after kMaxCloseRefusals tries in a row is left
    // on top.
    void allBack();
    // True while the window takes the meter's pages down, the meter or the stick being lost (rather
    // than the user going back a page).
    bool unwinding() const { return unwindingPages; }
    void helpClicked();
    // The "Enter Power Meter ID" dialog was accepted.
    void connectToPowermeter();
    void cancelEnterId();

private:
    // Opens the first supported stick that answers; true on success.
    bool setupAntRadio();
    // Runs the open search for openId (normal settings above 0, bootloader settings otherwise).
    void startOpen();
    // A new search on the manager with the window as its listener, and the 33 ms pump.
    void startPump();
    // Stops the pump timer and disconnects it from whatever it ran.
    void stopPumpTimer();
    // Drops the search and the manager (listener removed, destroyed, released).
    void takeDownSearch();
    void takeDownManager();
    // The end of a list search pass.
    void listPassFinished();
    // "No Devices Found"; `lookedFor` names the meter an open looked for (0: none), `searched` tells
    // that a list search found nothing.
    void showNoDevicesFound(int lookedFor = 0, bool searched = false);
    // While a meter is being opened the search and the number dialog can't be started again; they
    // come back at the open's end when a stick is there.
    void setOpening(bool nowOpening);
    void showConnectingBox();
    void closeConnectingBox();
    void rewireHelpButton();
    // Opens `address` in the user's browser; without one, a box names the address. `page` names
    // what was to be opened ("help page").
    void openInBrowser(const QString& address, const QString& page);
    // The window's "Stick Lost" box; `text` says what was lost.
    void showStickLost(const QString& text);
    // Asks whether to close although an upload writes the meter, without blocking.
    void askCloseDuringUpload(QCloseEvent* event);
    // An upload that is writing the meter's flash now; null when none is.
    FirmwareUpload* flashingUpload() const;
    // Holds the close for `holder` when `start` returns true (it has started putting the meter back);
    // every busy box says `note` until the hold ends.
    bool holdCloseFor(QObject* holder, const std::function<bool()>& start, const QString& note);
    // The hold of the close ended: the busy boxes no longer say it.
    void closeHoldEnded();
    // Every box of the window that stands (busy boxes and message boxes) says `note` under its text;
    // empty: none does.
    void noteOnBoxes(const QString& note);
    // What the busy boxes say while `holder` holds the close.
    static QString noteOf(QObject* holder);
    // Keeps Back and Help right when a page leaves the stack by any way.
    void pageRemoved(int index);
    // Shrinks the window back to where it was before a page that has left made it grow.
    void giveBackRoom();

    RadioFactory radioFactory;
    QString dataFolderOverride;
    QUrl firmwareServerOverride;
    std::shared_ptr<KeptRingChange> keptRingChanges; // made at its first use
    ExitHandler exitHandler;

    std::unique_ptr<rezezaz::core::FileLogger> fileLogger;
    // Held beside the log while this instance writes it: a second instance on the same data folder
    // keeps no log file, so that it never moves or empties the running one's.
    std::unique_ptr<QLockFile> logLock;
    rezezaz::core::IntrusivePointer<vant::ant::AntRadio> radio;
    rezezaz::core::IntrusivePointer<vant::ant::AntRadioManager> manager;
    rezezaz::core::IntrusivePointer<vant::search::SportDeviceSearch> deviceSearch;
    rezezaz::core::IntrusivePointer<vant::device::VelonixPowerMeterDevice> device;
    int openId = 0;
    std::vector<int> seenIds;
    int openChannel = -1;
    bool bootloadPass = false;
    int stickProduct = 0;
    std::unique_ptr<Ui_pelotune> ui;
    QTimer* pumpTimer = nullptr;
    QTimer* backTimer = nullptr;
    QProgressDialog* connectingBox = nullptr;
    QInputDialog* idDialog = nullptr;
    // A meter is being opened: from the user's choice to the open search's end.
    bool opening = false;
    bool unwindingPages = false;
    // The "Stick Lost" box until it is answered, or until a meter is opened again.
    QPointer<QMessageBox> stickLostBox;
    // The user has chosen to close the window although an upload was writing the meter.
    bool closeDuringUpload = false;
    // The page (or chainring change) whose putting back of the meter the close waits for; null when
    // none. `holdAgain` starts it again (its "Try Again").
    QPointer<QObject> closeHolder;
    std::function<bool()> holdAgain;
    // What the boxes say while the close is held; empty when it is not.
    QString heldNote;
    RingChangeFinish* ringChangeFinish = nullptr; // child; made at the first close
    // The title bar's close under a busy box; null off X11.
    std::unique_ptr<TitleBarClose> titleBarClose;
    // The user has chosen to close the window although a page could not put the meter back.
    bool closeNotPutBack = false;
    QGraphicsScene logoScene;
    QPushButton* backButton = nullptr;
    QPushButton* helpButton = nullptr;
    // A blocking box opened inside a callback runs a nested event loop in which the pump fires again.
    bool updating = false;
    // Milliseconds of radio time: each turn of the pump adds its period. The meter pages measure the
    // meter's silence with it; shared, as the pages read it also while the window is being torn down.
    std::shared_ptr<std::int64_t> pumpedMs = std::make_shared<std::int64_t>(0);
    QList<QPointer<QThread>> keptJobs;
    QPointer<ConnectionWatchdog> meterWatchdog;
    // The window's size when each page on the stack was pushed.
    QHash<QWidget*, QSize> sizesBeforePages;
};
