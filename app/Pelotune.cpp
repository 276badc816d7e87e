/*
 * Runs the program's main window: it finds an ANT USB stick, searches it for power meters and
 * stacks one page per open meter. While a stick is open, a 33 ms timer pumps the radio manager;
 * while none is, a 2000 ms timer looks for one again. Listener callbacks such as stateChanged,
 * deviceFound and searchFinished drive the window from inside that pump. The stacked widget holds
 * the home page at index 0, the search list at 1 and meter pages from 2 up, and Back, Help and the
 * window height follow its count. A meter page or the chainring-change finisher may hold a close
 * of the window until the meter is put back, and meanwhile a note shows on every box of the
 * window.
 */
#include "app/Pelotune.h"

#include "ant/AntRadio.h"
#include "ant/AntRadioManager.h"
#include "ant/AntUsbSticks.h"
#include "ant/PCAntRadio.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "ant/search/SportDeviceSearch.h"
#include "app/Implementer.h"
#include "app/KeptRingChange.h"
#include "app/MeterPage.h"
#include "app/PowermeterWidget.h"
#include "app/RequestBox.h"
#include "app/RingChangeFinish.h"
#include "app/Sensor.h"
#include "app/TitleBarClose.h"
#include "app/UnfinishedRingChange.h"
#include "core/FileLogger.h"
#include "core/Log.h"
#include "core/Logger.h"
#include "firmware/Firmware.h"
#include "firmware/FirmwareUpload.h"

#include "ui_pelotune.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QLockFile>
#include <QStatusBar>
#include <QThread>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

using rezezaz::core::IntrusivePointer;
using rezezaz::core::Log;
using rezezaz::core::Logger;
using vant::ant::kAntUsbVendor;

namespace {

// Interval of the radio pump. It is also the number of milliseconds handed to each manager update
// and added to the pumped-time counter.
constexpr int PUMP_MS = 33;
// Interval at which a missing or lost stick is looked for again.
constexpr int RETRY_MS = 2000;

// The pages' white texts stand anywhere on the window's background: its lightest grey, in the middle,
// still sets white off at 4.5:1 or more.
const char* const WINDOW_STYLE =
    "QMainWindow { background:qradialgradient(cx:0.5, cy:0.6, radius:1, fx:0.5, fy:0.5, "
    "stop:0 rgb(112,112,112), stop:0.5 rgb(92,92,92), stop:1 black) }\n"
    "QGroupBox { background-color:transparent; border:0px; }\n"
    "QGroupBox>QPushButton, *[class=standardButton] { color:white; border-width: 2px; border-radius:10px; "
    "background:qradialgradient(cx:0.5, cy:0.5, radius:1, fx:0.5, fy:0.5, stop:0 grey, stop:1 black); }\n"
    "*[class=smallButton] { color:white; background:qradialgradient(cx:0.5, cy:0.5, radius:1, fx:0.5, "
    "fy:0.5, stop:0 grey, stop:1 black); }\n"
    "QGroupBox>QPushButton:pressed, *[class=standardButton]:pressed, *[class=smallButton]:pressed { "
    "background:qradialgradient(cx:0.5, cy:0.5, radius:1, fx:0.5, fy:0.5, stop:0 black, stop:1 grey); }\n"
    "QGroupBox>QPushButton:disabled, *[class=standardButton]:disabled, *[class=smallButton]:disabled { "
    "color:rgb(200,200,200); background:qradialgradient(cx:0.5, cy:0.5, radius:1, fx:0.5, fy:0.5, "
    "stop:0 rgb(60,60,60), stop:1 black); }\n"
    "#backButton, #helpButton { height:30px; width:60px; }\n"
    "QComboBox { border-width: 2px; border-radius:10px; color:white; background:qradialgradient(cx:0.5, "
    "cy:0.5, radius:1, fx:0.5, fy:0.5, stop:0 grey, stop:1 black); }\n"
    "QComboBox QAbstractItemView { background-color:black; color:white; }\n"
    "QStatusBar { background:qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,stop:0 black, stop: 0.25 "
    "rgb(90,90,90), stop:1 black); }\n"
    "QStatusBar::item { border-color: transparent; }\n"
    "QLabel { color:white; }\n"
    "QRadioButton { color:white; }\n"
    "QRadioButton:checked { font-weight:bold; }\n"
    "QRadioButton::indicator { width:12px; height:12px; border-radius:8px; border:2px solid rgb(40,40,40); "
    "background:white; }\n"
    "QRadioButton::indicator:checked { background:qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, "
    "fy:0.5, stop:0 black, stop:0.6 black, stop:0.7 white, stop:1 white); }\n"
    "QStatusBar>QLabel { color:white; }\n"
    "QDialog>QLabel { color:black; }";

// Lets the window's gradient show through the scroll area and its plain container widget, while
// frames inside it stay black panels.
const char* const SCROLL_AREA_STYLE =
    "QScrollArea, .QWidget { background-color:transparent; }\n"
    ".QFrame { border-width: 2px; border-radius:10px; background-color:black; }";

const char* const UNSUPPORTED_TEXT =
    "<p>The attached Ant USB stick is AP1, and is not supported on OSX and linux platforms at this time.</p> "
    "\t\t\t\t\t\t<p>Please connect an AP2 Ant USB stick to use Pelotune.</p>";

void logAlert(const QString& text)
{
    // Hands the Qt string to the core log at alert level, encoded as UTF-8.
    Log::alert(rezezaz::core::String(text.toUtf8().constData()));
}

QString flag(bool value)
{
    // Renders a bool as 1 or 0 for the log lines.
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// What the user is told when the stick goes while a meter is open; `work` names what the top page was
// doing ("calibration"), or is empty.
QString stickLostText(const QString& work)
{
    // Example: work "calibration" gives "The calibration was cancelled and nothing was written to
    // the power meter.", while an empty work gives the general sentence about the closed pages.
    const QString cancelled =
        work.isEmpty()
            ? QString("The power meter's pages were closed and what they were doing was cancelled: nothing "
                      "more was written to the power meter.")
            : QString("The %1 was cancelled and nothing was written to the power meter.").arg(work);
    return "<p>The ANT USB stick was lost.</p><p>" + cancelled +
           "</p><p>Once the stick is plugged in again, open the power meter again so that it goes back to "
           "normal operation.</p>";
}

// What the user is told when the stick goes while a meter is being opened.
const char* const STICK_LOST_WHILE_CONNECTING_TEXT =
    "<p>The ANT USB stick was lost while connecting to the power meter, so the connection was cancelled.</p>"
    "<p>Once the stick is plugged in again, search for the power meter or enter its ID again.</p>";

// What the user is told when the window is closed while an upload writes the meter, in the words of
// the firmware page.
const char* const CLOSE_DURING_UPLOAD_TEXT =
    "Firmware is being uploaded to the power meter. If Pelotune is closed now, the firmware will not be "
    "uploaded and the power meter will stay in its bootloader until it is updated again.\n\n"
    "Close Pelotune anyway?";

// The advice of every search that found nothing.
const char* const NOTHING_FOUND_ADVICE =
    "Turn the crank to wake the power meter and bring the stick closer, then try again.";

// An information or warning box that deletes itself when closed and doesn't block.
void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    // The parent owns the box until it closes, then it is deleted; show() returns at once, so the
    // caller carries on.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace

// Delegates with an empty factory, folder and exit handler, which the main constructor replaces
// with its defaults.
Pelotune::Pelotune(QWidget* parent, Qt::WindowFlags flags)
    : Pelotune(RadioFactory(), QString(), {}, parent, flags)
{}

// An empty radio factory falls back to new_PCAntRadio and an empty exit handler falls back to
// std::exit. An empty data folder means the platform's application data location (see
// dataFolder()).
Pelotune::Pelotune(RadioFactory radioFactory, const QString& dataFolder, ExitHandler exitHandler,
                   QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags),
      radioFactory(radioFactory ? std::move(radioFactory) : RadioFactory(&vant::ant::new_PCAntRadio)),
      dataFolderOverride(dataFolder),
      exitHandler(exitHandler ? std::move(exitHandler) : ExitHandler([](int status) { std::exit(status); })),
      ui(new Ui_pelotune)
{
    // The compiled-in files live in a static library: their registration must be pulled in.
    Q_INIT_RESOURCE(pelotune);

    ui->setupUi(this);

    // The scene is sized to the view's geometry as setupUi laid it out, and the pixmap sits at the
    // scene's top-left corner.
    QPixmap logo(LOGO_RESOURCE);
    const QRect viewRect = ui->graphicsView->geometry();
    logoScene.setSceneRect(0, 0, viewRect.width(), viewRect.height());
    ui->graphicsView->setScene(&logoScene);
    logoScene.addPixmap(logo);

    // Search and Enter ID stay off until setupAntRadio opens a stick. The ANT button stays off
    // too, because it reports on the open stick.
    ui->searchButton->setEnabled(false);
    ui->enterIDButton->setEnabled(false);
    ui->aboutButton->setEnabled(true);
    ui->ANTButton->setEnabled(false);
    connect(ui->searchButton, &QPushButton::clicked, this, &Pelotune::showSearchList);
    connect(ui->enterIDButton, &QPushButton::clicked, this, &Pelotune::enterID);
    connect(ui->aboutButton, &QPushButton::clicked, this, &Pelotune::about);
    connect(ui->ANTButton, &QPushButton::clicked, this, &Pelotune::antInfo);
    connect(ui->cancelSearchButton, &QPushButton::clicked, this, &Pelotune::cancelSearch);

    // The lock sits in the data folder next to the log, so two windows sharing a folder never
    // write the same log file.
    logLock = std::make_unique<QLockFile>(this->dataFolder() + "/pelotune.log.lock");
    // Only a lock whose process has gone is taken over, however old the lock is.
    logLock->setStaleLockTime(0);
    // tryLock(0) does not wait. If a live process holds the lock, fileLogger stays empty and this
    // window writes no log file of its own.
    if (logLock->tryLock(0)) {
        fileLogger.reset(new rezezaz::core::FileLogger(false, QFile::encodeName(this->dataFolder()).constData(),
                                                       "pelotune", Log::getInstance()));
    } else {
        qWarning("Pelotune: another Pelotune is running and writes the log in %s; this one keeps no log file",
                 qPrintable(QDir::toNativeSeparators(this->dataFolder())));
    }

    setWindowTitle("Pelotune Zuridi");
    // The program's icon in every size installed for the desktop, from the same files.
    Q_INIT_RESOURCE(icons);
    QIcon icon;
    for (QDirIterator files(":/icons/hicolor", QDir::Files, QDirIterator::Subdirectories); files.hasNext();) {
        icon.addFile(files.next());
    }
    setWindowIcon(icon);

    // Debug level everywhere, and explicitly for the vant.ant category, so its debug messages are
    // reported too.
    Log::getInstance()->setMasterReportingLevel(Logger::DEBUG);
    Log::getInstance()->setCategoryReportingLevel("vant.ant", Logger::DEBUG);

    // Created before setupAntRadio, which stops this timer if an unsupported stick ends the
    // program.
    pumpTimer = new QTimer(this);
    // With a stick open, the timer pumps the manager. Without one, it looks for a stick every
    // RETRY_MS until checkForUsbDevice succeeds and switches the timer's slot over.
    if (setupAntRadio()) {
        startPump();
    } else {
        connect(pumpTimer, &QTimer::timeout, this, &Pelotune::checkForUsbDevice);
        pumpTimer->start(RETRY_MS);
    }

    titleBarClose.reset(TitleBarClose::forDisplay(this));

    // Fires allBack one second after allBackTimer() starts it. pageRemoved stops it once the meter
    // pages are gone.
    backTimer = new QTimer(this);
    backTimer->setInterval(1000);
    backTimer->setSingleShot(true);
    connect(backTimer, &QTimer::timeout, this, &Pelotune::allBack);

    auto* bar = new QStatusBar(this);
    setStatusBar(bar);
    if (bar->isSizeGripEnabled()) {
        // Balances the grip on the right, so that the content stays centred.
        auto* balance = new QWidget(bar);
        const QSizeGrip* grip = bar->findChild<QSizeGrip*>();
        balance->setFixedSize(grip != nullptr ? grip->sizeHint() : QSize());
        bar->addWidget(balance);
    }
    // The Back button sits in a box with a minimum width, so the box keeps its room in the bar
    // whether Back is shown or hidden.
    auto* backBox = new QWidget(bar);
    backBox->setMinimumWidth(80);
    auto* backLayout = new QHBoxLayout(backBox);
    backLayout->setContentsMargins(0, 0, 0, 0);
    backButton = new QPushButton("Back", backBox);
    backButton->setObjectName("backButton");
    backButton->setProperty("class", "standardButton");
    backLayout->addWidget(backButton);
    bar->addWidget(backBox);

    auto* legal = new QLabel(bar);
    legal->setObjectName("legalLabel");
    legal->setTextFormat(Qt::RichText);
    // Opened by the window, which says so when no browser takes the address.
    legal->setOpenExternalLinks(false);
    connect(legal, &QLabel::linkActivated, this,
            [this](const QString& link) { openInBrowser(link, "Privacy Policy & Terms of Use page"); });
    legal->setAlignment(Qt::AlignCenter);
    legal->setText(QString::fromUtf8(LEGAL_NOTICE) + " <a href=\"" + PRIVACY_URL +
                   "\" style=\"color:white\">Privacy Policy &amp; Terms of Use</a>");
    bar->addWidget(legal, 1);

    helpButton = new QPushButton("Help", bar);
    helpButton->setObjectName("helpButton");
    helpButton->setProperty("class", "standardButton");
    bar->addPermanentWidget(helpButton);

    connect(backButton, &QPushButton::clicked, this, &Pelotune::backClicked);
    connect(helpButton, &QPushButton::clicked, this, &Pelotune::helpClicked);
    // Hidden until a meter page is stacked above the home page and the list.
    backButton->hide();

    // A page that goes by itself (deleted, or taken off the stack) leaves Back and Help to match.
    connect(ui->stackedWidget, &QStackedWidget::widgetRemoved, this, &Pelotune::pageRemoved);

    setStyleSheet(WINDOW_STYLE);
    ui->scrollArea->setStyleSheet(SCROLL_AREA_STYLE);
}

// Tears the window down in an order that keeps callbacks away from a half-destroyed window. First
// go the stack's signals and the application-wide event filter, then the timers and kept threads,
// then the radio listeners. The reference-counted radio objects are released last, from device
// down to radio.
Pelotune::~Pelotune()
{
    // The pages go with the widgets after this body: nothing of theirs may call back into the window.
    disconnect(ui->stackedWidget, nullptr, this, nullptr);
    QCoreApplication::instance()->removeEventFilter(this);
    titleBarClose.reset();
    pumpTimer->stop();
    backTimer->stop();
    // Each kept thread still alive is asked to quit and waited for before it is deleted, so no job
    // outlives the window. Threads that are already deleted show as null QPointers and are
    // skipped.
    for (const QPointer<QThread>& job : keptJobs) {
        if (!job.isNull()) {
            job->quit();
            job->wait();
            delete job.data();
        }
    }
    delete connectingBox; // has no parent
    connectingBox = nullptr;

    if (manager) {
        manager->removeManagerListener(this);
    }
    if (deviceSearch) {
        deviceSearch->removeSportDeviceSearchListener(this);
    }
    // The file logger is released before the lock, so no other instance can take over the log
    // while this one may still write to it.
    fileLogger.reset();
    logLock.reset();
    logoScene.clear();
    seenIds.clear();
    device = nullptr;
    deviceSearch = nullptr;
    manager = nullptr;
    radio = nullptr;
}

void Pelotune::addStackedWidget(QWidget* page)
{
    // Records the window size from before the page arrives, so giveBackRoom can shrink the window
    // once the page is gone. Back shows only while a meter page (index 2 or above) exists.
    sizesBeforePages.insert(page, size());
    ui->stackedWidget->addWidget(page);
    ui->stackedWidget->setCurrentWidget(page);
    backButton->setVisible(ui->stackedWidget->count() > 2);
    rewireHelpButton();
}

void Pelotune::rewireHelpButton()
{
    // Every receiver of clicked is dropped first, so a click opens one topic however often the
    // stack has changed.
    disconnect(helpButton, &QPushButton::clicked, nullptr, nullptr);
    QStackedWidget* stack = ui->stackedWidget;
    // Help follows the top page: with meter pages stacked it goes to that page's helpClicked()
    // slot, otherwise to the window's own.
    if (stack->count() > 2) {
        // Every page has a helpClicked() slot with its own topic.
        connect(helpButton, SIGNAL(clicked()), stack->widget(stack->count() - 1), SLOT(helpClicked()));
    } else {
        connect(helpButton, &QPushButton::clicked, this, &Pelotune::helpClicked);
    }
}

void Pelotune::pageRemoved(int)
{
    // Runs for every removal from the stack, whether through backClicked or a page taking itself
    // off. Back, Help and the window height are therefore kept in step from one place.
    if (ui->stackedWidget->count() <= 2) {
        // The way back to the list is over with the pages it was for: a meter opened again before
        // it was due keeps its new pages.
        backTimer->stop();
    }
    backButton->setVisible(ui->stackedWidget->count() > 2);
    rewireHelpButton();
    giveBackRoom();
}

void Pelotune::giveBackRoom()
{
    // Example: the window is 600 high when a page is stacked, and the page grows it to 800. Once
    // that page leaves the stack, before is 600, and the window is set back to 600, or to its
    // minimum height if the remaining pages need more.
    int before = 0;
    for (auto entry = sizesBeforePages.begin(); entry != sizesBeforePages.end();) {
        // Only compared, never used: the page may be gone already.
        if (ui->stackedWidget->indexOf(entry.key()) < 0) {
            // When several pages leave at once, the window goes back to the tallest of their
            // recorded heights.
            before = std::max(before, entry.value().height());
            entry = sizesBeforePages.erase(entry);
        } else {
            ++entry;
        }
    }
    // No recorded page has gone, so the height is left alone.
    if (before == 0) {
        return;
    }
    // Layouts are recomputed first, so that minimumHeight reflects only the pages still on the
    // stack.
    centralWidget()->layout()->invalidate();
    layout()->activate();
    // A page that needed more room than the window had made it grow: once it has gone, the window
    // goes back to the height it had before that page, as far as the pages still there allow.
    if (height() > before) {
        resize(width(), std::max(before, minimumHeight()));
    }
}

void Pelotune::backClicked()
{
    // Closes and removes the top meter page; a page whose close() returns false stays, and nothing
    // else changes. Afterwards the next meter page down becomes current, or the home page (index
    // 0, not the list) once none is left. At that point the device is destroyed, since no page
    // uses it any more.
    QStackedWidget* stack = ui->stackedWidget;
    if (stack->count() > 2) {
        QWidget* page = stack->currentWidget();
        if (!page->close()) {
            return;
        }
        // removeWidget emits widgetRemoved, so pageRemoved has already run by the next line.
        stack->removeWidget(page);
        // The page is deleted once control returns to the event loop, not here in the middle of
        // this call.
        page->deleteLater();
        stack->setCurrentIndex(stack->count() >= 3 ? stack->count() - 1 : 0);
    }
    backButton->setVisible(stack->count() > 2);
    rewireHelpButton();
    if (stack->count() <= 2 && device) {
        device->destroy();
        device = nullptr;
    }
}

void Pelotune::allBackTimer()
{
    // Starts or restarts the one-second single shot, so several calls within that second lead to
    // one allBack.
    backTimer->start();
}

void Pelotune::allBack()
{
    // Unwinds every meter page through backClicked with unwindingPages set; the rollback restores
    // it on every return. A page may refuse once and close on a later try. kMaxCloseRefusals
    // refusals in a row stop the unwinding with that page still shown, instead of looping without
    // end.
    QStackedWidget* stack = ui->stackedWidget;
    const QScopedValueRollback<bool> unwinding(unwindingPages, true);
    int refusals = 0;
    while (stack->count() > 2) {
        const int before = stack->count();
        backClicked();
        if (stack->count() < before) {
            refusals = 0;
        } else if (++refusals >= kMaxCloseRefusals) {
            Log::warning("Pelotune::allBack a page refuses to close, leaving it");
            return;
        }
    }
}

FirmwareUpload* Pelotune::flashingUpload() const
{
    // Looks only at direct children of the window and returns the first one that is writing the
    // meter, or null.
    for (FirmwareUpload* upload : findChildren<FirmwareUpload*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (upload->flashing()) {
            return upload;
        }
    }
    return nullptr;
}

void Pelotune::closeEvent(QCloseEvent* event)
{
    // Decides whether a close goes through, in this order. An upload being written asks the user
    // first, and a hold already under way ignores the close. Then each meter page from the top,
    // the chainring-change finisher for a still-connected meter, and the finisher for a lost meter
    // may each take over the close and end it later through closeHeldEnded or closeNotHeld. Only
    // when none of them holds does the base class accept the close.
    if (flashingUpload() != nullptr && !closeDuringUpload) {
        askCloseDuringUpload(event);
        return;
    }
    if (!closeNotPutBack && !closeHolder.isNull()) {
        // The close waits for the page that puts the meter back.
        event->ignore();
        return;
    }
    // closeNotPutBack is set only by the Close button of the not-put-back box, and it skips every
    // hold below.
    if (!closeNotPutBack) {
        for (int i = ui->stackedWidget->count() - 1; i >= 2; --i) {
            auto* page = qobject_cast<MeterPage*>(ui->stackedWidget->widget(i));
            if (page == nullptr) {
                continue;
            }
            // The page is held through a QPointer, so a later Try Again finds it gone instead of
            // calling a deleted page.
            const QPointer<MeterPage> held = page;
            if (holdCloseFor(
                    page, [held] { return !held.isNull() && held->holdClose(); }, page->closeHeldText())) {
                logAlert("Pelotune::closeEvent a page puts the power meter back before the window closes");
                event->ignore();
                return;
            }
        }
        if (ringChangeFinish == nullptr) {
            // Made once and kept for later closes, with the ring changes shared from the data
            // folder.
            ringChangeFinish = new RingChangeFinish(this, ringChanges());
        }
        // The meter of the connection the pages are of, unless it was declared lost.
        const IntrusivePointer<vant::device::VelonixPowerMeterDevice> meter =
            meterWatchdog.isNull() || meterWatchdog->stopped() ? nullptr : meterWatchdog->meter();
        if (meter) {
            if (holdCloseFor(
                    ringChangeFinish, [this, meter] { return ringChangeFinish->hold(meter.get()); },
                    RingChangeFinish::kClosesOnceText)) {
                logAlert(
                    "Pelotune::closeEvent a chainring change cut short is finished before the window closes");
                event->ignore();
                return;
            }
        }
        // A change of a meter lost that only the program carries ends with it: the window says so first.
        const unsigned connected = UnfinishedRingChange::serialNumber(meter.get());
        if (holdCloseFor(
                ringChangeFinish, [this, connected] { return ringChangeFinish->sayLost(connected); },
                RingChangeFinish::kClosesOnceText)) {
            logAlert("Pelotune::closeEvent a chainring change cut short of a power meter lost ends with the "
                     "window");
            event->ignore();
            return;
        }
    }
    // Reaching here with an upload still writing means the user chose Close in the upload box,
    // because the first check returns otherwise.
    if (flashingUpload() != nullptr) {
        logAlert("Pelotune::closeEvent closed during a firmware upload: the power meter was left in its "
                 "bootloader, the next connection to it updates it again");
    }
    QMainWindow::closeEvent(event);
}

bool Pelotune::holdCloseFor(QObject* holder, const std::function<bool()>& start, const QString& note)
{
    // Held before the holder starts: its end may come at once.
    closeHolder = holder;
    holdAgain = start;
    noteOnBoxes(note);
    if (start()) {
        // Waits for the holder's end, which may have come already; the boxes it made say so too.
        if (closeHolder == holder) {
            noteOnBoxes(note);
        }
        return true;
    }
    // Cleared only if this holder is still the current one, since start may already have ended the
    // hold and another may have begun.
    if (closeHolder == holder) {
        closeHolder = nullptr;
    }
    closeHoldEnded();
    return false;
}

void Pelotune::closeHoldEnded()
{
    noteOnBoxes(QString());
}

void Pelotune::noteOnBoxes(const QString& note)
{
    // The application-wide filter is installed when a note first appears and removed when the note
    // is cleared, so it is installed at most once however often the note changes. Boxes already
    // open get the note here; boxes shown later get it in eventFilter.
    if (heldNote.isEmpty() && !note.isEmpty()) {
        QCoreApplication::instance()->installEventFilter(this);
    } else if (!heldNote.isEmpty() && note.isEmpty()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    heldNote = note;
    for (RequestBox* requests : findChildren<RequestBox*>()) {
        requests->setNote(note);
    }
    for (QMessageBox* box : findChildren<QMessageBox*>()) {
        // The two close-question boxes carry their own question and get no note.
        if (box->objectName() != "closeNotPutBackBox" && box->objectName() != "closeDuringUploadBox") {
            RequestBox::setNote(box, note);
        }
    }
}

bool Pelotune::eventFilter(QObject* watched, QEvent* event)
{
    // While a note stands, this sees every object of the application. Only a message box whose
    // parent chain reaches this window takes the note, at the moment it is shown.
    if (event->type() == QEvent::Show && !heldNote.isEmpty()) {
        auto* box = qobject_cast<QMessageBox*>(watched);
        // A box is a window of its own: its parents are followed up to this one.
        QWidget* parent = box != nullptr ? box->parentWidget() : nullptr;
        while (parent != nullptr && parent != this) {
            parent = parent->parentWidget();
        }
        if (parent == this && box->objectName() != "closeNotPutBackBox" &&
            box->objectName() != "closeDuringUploadBox") {
            RequestBox::setNote(box, heldNote);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Pelotune::askCloseDuringUpload(QCloseEvent* event)
{
    // Asked without blocking: the upload goes on while the user reads.
    event->ignore();
    // A visible box already asking ends this call, so repeated close attempts raise one box, not a
    // stack of them.
    for (QMessageBox* asked : findChildren<QMessageBox*>("closeDuringUploadBox")) {
        if (asked->isVisible()) {
            return;
        }
    }
    auto* box = new QMessageBox(QMessageBox::Warning, "Uploading Firmware", CLOSE_DURING_UPLOAD_TEXT,
                                QMessageBox::Close | QMessageBox::Cancel, this);
    box->setObjectName("closeDuringUploadBox");
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    connect(box, &QMessageBox::finished, this, [this, box] {
        // Any answer other than Close leaves the close ignored and the upload running.
        if (box->clickedButton() != box->button(QMessageBox::Close)) {
            return;
        }
        closeDuringUpload = true;
        // After the box has gone.
        QTimer::singleShot(0, this, &QWidget::close);
    });
    box->show();
}

void Pelotune::closeHeldEnded(QObject* holder, bool putBack, const QString& title, const QString& text,
                              bool tryAgain)
{
    // Called by the holder when it is done. It ends the hold and then either closes the window,
    // once the meter is put back, or asks the user what to do. A report from a holder that is not
    // the current one is ignored, so a late report cannot end a newer hold.
    if (holder == nullptr || holder != closeHolder.data()) {
        return;
    }
    closeHolder = nullptr;
    closeHoldEnded();
    if (putBack) {
        logAlert("Pelotune::closeHeldEnded the power meter is put back, the window closes");
        // Once the page has gone.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    logAlert("Pelotune::closeHeldEnded the power meter was not put back: " + text);
    QPointer<QObject> held = holder;
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, this);
    box->setObjectName("closeNotPutBackBox");
    box->setTextFormat(Qt::PlainText);
    // Try Again is offered only when the caller allows another try, and it is then the default
    // button; otherwise Keep Window Open is the default.
    QPushButton* again = tryAgain ? box->addButton("Try Again", QMessageBox::AcceptRole) : nullptr;
    QPushButton* close = box->addButton(QMessageBox::Close);
    QPushButton* cancel = box->addButton(RequestBox::kKeepWindowOpen, QMessageBox::RejectRole);
    box->setDefaultButton(tryAgain ? again : cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    // start is copied from holdAgain now, because any hold that begins while the box is open
    // replaces holdAgain.
    connect(box, &QMessageBox::finished, this, [this, box, again, close, held, start = holdAgain] {
        if (box->clickedButton() == close) {
            logAlert("Pelotune::closeHeldEnded closed although the power meter was not put back");
            closeNotPutBack = true;
            QTimer::singleShot(0, this, &QWidget::close);
        } else if (again != nullptr && box->clickedButton() == again) {
            // The holder tries again; the window closes once it has put the meter back.
            if (held.isNull() || !closeHolder.isNull() || !holdCloseFor(held, start, noteOf(held))) {
                if (closeHolder.isNull()) {
                    QTimer::singleShot(0, this, &QWidget::close);
                }
            }
        }
        // Keep Window Open: the window stays open, the page as it stands.
    });
    box->show();
}

void Pelotune::closeNotHeld(QObject* holder)
{
    // Only the current holder can cancel. The close stays refused and the note is taken off the
    // boxes.
    if (holder != nullptr && holder == closeHolder.data()) {
        logAlert("Pelotune::closeNotHeld the user cancelled putting the power meter back: the window stays");
        closeHolder = nullptr;
        closeHoldEnded();
    }
}

QString Pelotune::noteOf(QObject* holder)
{
    // The note that a Try Again puts back on the boxes: a meter page's own text, or else the
    // finisher's.
    if (auto* page = qobject_cast<MeterPage*>(holder)) {
        return page->closeHeldText();
    }
    return RingChangeFinish::kClosesOnceText;
}

void Pelotune::keepJob(QThread* job)
{
    // Threads already deleted show as null QPointers and are pruned, so the list grows only with
    // threads still alive. The destructor stops and deletes whatever is left.
    keptJobs.removeAll(QPointer<QThread>());
    keptJobs.append(job);
}

void Pelotune::showHelp(const QString& topic)
{
    // Example: topic "pelotune" opens HELP_URL followed by /pelotune.html.
    openInBrowser(QString(HELP_URL) + "/" + topic + ".html", "help page");
}

void Pelotune::openInBrowser(const QString& address, const QString& page)
{
    // If the desktop takes no URL, the address is shown as selectable plain text so the user can
    // copy it into a browser by hand.
    if (QDesktopServices::openUrl(QUrl(address))) {
        return;
    }
    logAlert("Pelotune::openInBrowser no web browser took " + address);
    auto* box = new QMessageBox(QMessageBox::Warning, "No web browser found",
                                "The " + page +
                                    " could not be opened: no web browser is set up to open it.\n\n"
                                    "Open this address in a web browser:\n" +
                                    address,
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void Pelotune::helpClicked()
{
    showHelp("pelotune");
}

const std::shared_ptr<KeptRingChange>& Pelotune::ringChanges()
{
    // Created on first use from the data folder and then shared, so every user sees the same kept
    // changes.
    if (!keptRingChanges) {
        keptRingChanges = std::make_shared<KeptRingChange>(dataFolder());
    }
    return keptRingChanges;
}

QString Pelotune::dataFolder()
{
    // Each call resolves the folder again and creates it if it is absent. The override, when set,
    // takes precedence over the platform location.
    QString location = dataFolderOverride;
    if (location.isEmpty()) {
        location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    QDir folder(QDir::toNativeSeparators(location));
    if (!folder.exists()) {
        folder.mkpath(".");
    }
    return folder.path();
}

QString Pelotune::appFolder()
{
    return QDir::toNativeSeparators(QDir::cleanPath(QCoreApplication::applicationDirPath()));
}

QString Pelotune::appResourceFolder()
{
    // Installed as <prefix>/bin/pelotune, the program's files are in <prefix>/share/pelotune.
    return QDir::toNativeSeparators(
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/pelotune/"));
}

int Pelotune::apVersion()
{
    // 0 while no radio is open.
    return radio ? radio->apVersion() : 0;
}

int Pelotune::radioManagerVersion()
{
    // 0 while no manager exists, as after the stick is lost.
    return manager ? manager->version() : 0;
}

void Pelotune::about()
{
    showBox(this, QMessageBox::Information, "About", QString("Pelotune Zuridi version: ") + PELOTUNE_VERSION);
}

void Pelotune::antInfo()
{
    // Both numbers are shown in hex: a radio version of 255 shows as Product:0xff. With no radio,
    // the product is 0.
    const int product = radio ? radio->version() : 0;
    showBox(this, QMessageBox::Information, "ANT Device",
            QString("USB Vendor:0x%1").arg(kAntUsbVendor, 0, 16) + QString(" Product:0x%1").arg(product, 0, 16));
}

void Pelotune::update()
{
    // A blocking box opened inside a callback runs a nested event loop in which this timer fires
    // again: the manager is not re-entered.
    if (updating || !manager) {
        return;
    }
    updating = true;
    // Callbacks may drop the window's references to the objects whose call delivered them.
    IntrusivePointer<vant::ant::AntRadioManager> keepManager = manager;
    IntrusivePointer<vant::search::SportDeviceSearch> keepSearch = deviceSearch;
    IntrusivePointer<vant::device::VelonixPowerMeterDevice> keepDevice = device;
    *pumpedMs += PUMP_MS;
    keepManager->update(PUMP_MS);
    updating = false;
}

bool Pelotune::setupAntRadio()
{
    // Tries each entry of kAntUsbSticks in order, each with its own baud rate and product. An AP2
    // entry that opens is kept; one that fails is destroyed and the next entry is tried. An entry
    // of any other AP version never stays open. If it fails to open, the scan stops with false and
    // later entries go untried; if it opens, the user is told it is unsupported and the exit
    // handler is called.
    takeDownManager();

    for (const vant::ant::AntUsbStick& stick : vant::ant::kAntUsbSticks) {
        radio = radioFactory(stick.baud, kAntUsbVendor, stick.product);
        // Remembered so that killAndRestartRadio reopens the same kind of stick.
        stickProduct = stick.product;
        manager = new vant::ant::AntRadioManager(radio.get(), nullptr);
        const bool opened = manager->create();
        if (stick.apVersion == 2) {
            if (opened) {
                break;
            }
            manager->destroy();
            continue;
        }
        manager->destroy();
        manager = nullptr;
        stickProduct = 0;
        if (!opened) {
            return false;
        }
        // The program ends once the box is answered. Its event loop would otherwise run the 2000 ms
        // retry again, which finds the same stick and stacks another box on this one.
        if (pumpTimer != nullptr) {
            pumpTimer->stop();
        }
        QMessageBox box(QMessageBox::Warning, "Unsupported", UNSUPPORTED_TEXT, QMessageBox::Ok, this);
        box.exec();
        // false is still returned in case the exit handler comes back.
        exitHandler(-1);
        return false;
    }

    // The window listens from here on, so a lost stick reaches stateChanged.
    manager->addManagerListener(this);
    ui->searchButton->setEnabled(true);
    ui->enterIDButton->setEnabled(true);
    // Any AP version other than 1 or 2 leaves the button's text as it was.
    switch (radio->apVersion()) {
    case 1:
        ui->ANTButton->setText("ANT+ Dongle Type: AP1");
        break;
    case 2:
        ui->ANTButton->setText("ANT+ Dongle Type: AP2");
        break;
    default:
        break;
    }
    ui->ANTButton->setEnabled(true);
    logAlert("Pelotune::setupAntRadio success");
    return true;
}

void Pelotune::startPump()
{
    // Each start makes a fresh search on the current manager. Callers have already disconnected
    // the timer through stopPumpTimer, or had no slot connected yet, so update is connected only
    // once.
    deviceSearch = new vant::search::SportDeviceSearch(manager.get());
    deviceSearch->addSportDeviceSearchListener(this);
    connect(pumpTimer, &QTimer::timeout, this, &Pelotune::update);
    pumpTimer->start(PUMP_MS);
}

void Pelotune::stopPumpTimer()
{
    pumpTimer->stop();
    // Drops every slot of the timer, whether update or checkForUsbDevice, so the next start can
    // connect the other one.
    disconnect(pumpTimer, &QTimer::timeout, this, nullptr);
}

void Pelotune::takeDownSearch()
{
    if (!deviceSearch) {
        return;
    }
    // Unregistered before being destroyed, so any callback the teardown raises does not reach the
    // window.
    deviceSearch->removeSportDeviceSearchListener(this);
    deviceSearch->destroy();
    deviceSearch = nullptr;
}

void Pelotune::takeDownManager()
{
    if (!manager) {
        return;
    }
    // Unregistered before being destroyed, so any callback the teardown raises does not reach the
    // window.
    manager->removeManagerListener(this);
    manager->destroy();
    manager = nullptr;
}

void Pelotune::checkForUsbDevice()
{
    logAlert("Pelotune::checkForUsbDevice()");
    // Runs every RETRY_MS until a stick opens; then the timer is switched over from this slot to
    // update.
    if (!setupAntRadio()) {
        return;
    }
    stopPumpTimer();
    startPump();
}

void Pelotune::stateChanged(bool up)
{
    // With false, the radio objects are dropped and the window goes back to retrying every
    // RETRY_MS. Any open under way is cancelled, and the meter pages are unwound before one box
    // says what was lost. A true state is only logged.
    logAlert("Pelotune::stateChanged state:" + flag(up));
    if (up || pumpTimer == nullptr) {
        return;
    }
    stopPumpTimer();
    if (deviceSearch) {
        deviceSearch->cancel();
    }
    takeDownSearch();
    takeDownManager();
    ui->searchButton->setEnabled(false);
    ui->enterIDButton->setEnabled(false);
    ui->ANTButton->setText("ANT+ Dongle Type: None");
    ui->ANTButton->setEnabled(false);
    connect(pumpTimer, &QTimer::timeout, this, &Pelotune::checkForUsbDevice);
    pumpTimer->start(RETRY_MS);
    if (opening) {
        // The open search went with the stick and will not end by itself: the open ends here.
        logAlert("Pelotune::stateChanged the stick was lost while opening id:" + QString::number(openId));
        closeConnectingBox();
        openId = 0;
        openChannel = -1;
        setOpening(false);
        showStickLost(STICK_LOST_WHILE_CONNECTING_TEXT);
    }
    if (ui->stackedWidget->count() <= 2) {
        return;
    }
    // The pages of the meter go without a word of their own: the user learns what became of their
    // work, and that the meter (which may still stand in a setting a page gave it) wants opening again.
    QString work;
    // The topmost page that names its work wins; the pages below it are not asked.
    for (int i = ui->stackedWidget->count() - 1; i >= 2 && work.isEmpty(); --i) {
        work = ui->stackedWidget->widget(i)->property(kLostWorkProperty).toString();
    }
    {
        const QScopedValueRollback<bool> unwinding(unwindingPages, true);
        // Repeats backClicked until only the home page and the list remain; the last call destroys
        // the device.
        while (ui->stackedWidget->count() > 2) {
            backClicked();
        }
    }
    showStickLost(stickLostText(work));
}

void Pelotune::showStickLost(const QString& text)
{
    // A previous box still open is deleted first; the QPointer is null once that box has closed
    // itself. Only the latest loss is shown.
    delete stickLostBox.data();
    stickLostBox = new QMessageBox(QMessageBox::Warning, "Stick Lost", text, QMessageBox::Ok, this);
    stickLostBox->setAttribute(Qt::WA_DeleteOnClose);
    stickLostBox->show();
}

void Pelotune::capabilitiesReceived(unsigned char*)
{
    logAlert("Pelotune::capabilitiesReceived");
}

void Pelotune::versionReceived(unsigned char*)
{
    logAlert("Pelotune::versionReceived");
}

void Pelotune::killAndRestartRadio()
{
    // Tears down the search and the manager, then opens the AP2 entry of the same product again.
    // If that fails, stateChanged(false) puts the window into lost-stick mode with its retry
    // timer.
    logAlert("Pelotune::killSearch");
    if (pumpTimer == nullptr) {
        return;
    }
    stopPumpTimer();
    takeDownSearch();
    takeDownManager();

    bool reopened = false;
    // The stick the search ran on, opened again at its own rate.
    for (const vant::ant::AntUsbStick& stick : vant::ant::kAntUsbSticks) {
        if (stick.product == stickProduct && stick.apVersion == 2) {
            radio = radioFactory(stick.baud, kAntUsbVendor, stick.product);
            manager = new vant::ant::AntRadioManager(radio.get(), nullptr);
            reopened = manager->create();
            break;
        }
    }
    if (!reopened) {
        logAlert("Pelotune::killSearch failed to reconnect to ANT stick and will start over");
        if (manager) {
            manager->destroy();
            manager = nullptr;
        }
        stateChanged(false);
        return;
    }
    manager->addManagerListener(this);
    logAlert("Pelotune::killSearch successfully reconnected to ANT stick");
    startPump();
}

void Pelotune::showSearchList()
{
    logAlert("Pelotune::showSearchList");
    // openId 0 sends deviceFound and searchFinished to the list instead of an open.
    openId = 0;
    seenIds.clear();
    QLayout* list = ui->powermeterList->layout();
    // takeAt(0) is repeated until it returns null, which empties the layout; each entry's widget
    // is deleted along with its item.
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    list->invalidate();
    ui->stackedWidget->setCurrentIndex(1);
    bootloadPass = false;
    // Starts the normal pass; listPassFinished chains the bootloader pass after it.
    startSearch();
}

void Pelotune::startSearch()
{
    logAlert("Pelotune::startSearch bootload:" + flag(bootloadPass));
    if (!deviceSearch) {
        return;
    }
    // The bootloader pass uses the same fixed arguments as startOpen's bootloader search, with 0
    // in place of a device number.
    if (bootloadPass) {
        deviceSearch->search(16, 0, -1, 3136, 70, 0, false);
    } else {
        deviceSearch->search(16, -1, -1, -1, -1, -1, false);
    }
}

void Pelotune::cancelSearch()
{
    // The home page is shown at once. searchFinished then follows with cancelled set and, since
    // openId is 0, does nothing more.
    logAlert("Pelotune::cancelSearch:");
    if (deviceSearch) {
        deviceSearch->cancel();
    }
    ui->stackedWidget->setCurrentIndex(0);
}

void Pelotune::deviceFound(int deviceNumber, int channel)
{
    logAlert(QString("Pelotune::deviceFound id:%1 channel:%2").arg(deviceNumber).arg(channel));
    if (openId != 0) {
        // Only the meter asked for opens: a channel that found another one (a list search still
        // running, a stick answering for another meter) would send the page's writes to it.
        if (deviceNumber != std::abs(openId)) {
            logAlert(QString("Pelotune::deviceFound ignoring id:%1 while opening:%2")
                         .arg(deviceNumber)
                         .arg(std::abs(openId)));
            return;
        }
        openChannel = channel;
        return;
    }
    // Bootloader finds are kept negative, so a meter seen in both passes is listed twice: 12345
    // from the normal pass and -12345 from the bootloader pass are different entries, though both
    // show ID 12345.
    const int listed = bootloadPass ? -deviceNumber : deviceNumber;
    for (int seen : seenIds) {
        if (seen == listed) {
            logAlert(QString("Pelotune::deviceFound already see id:%1").arg(listed));
            return;
        }
    }
    logAlert(QString("Pelotune::deviceFound adding new device:%1").arg(listed));
    seenIds.push_back(listed);
    auto* entry = new PowermeterWidget(ui->powermeterList);
    entry->setID(std::abs(listed));
    // The casts pick the overloads that take a widget, because both the signal and the slot are
    // overloaded.
    connect(entry,
            static_cast<void (PowermeterWidget::*)(PowermeterWidget*)>(&PowermeterWidget::connectPowermeter),
            this, static_cast<void (Pelotune::*)(PowermeterWidget*)>(&Pelotune::connectToPowermeter));
    ui->powermeterList->layout()->addWidget(entry);
}

void Pelotune::listPassFinished()
{
    // After the normal pass, the bootloader pass starts. After the bootloader pass, the no-devices
    // box shows if neither pass found anything.
    if (!bootloadPass) {
        bootloadPass = true;
        startSearch();
        return;
    }
    bootloadPass = false;
    if (seenIds.empty()) {
        showNoDevicesFound(0, true);
    }
}

void Pelotune::showNoDevicesFound(int lookedFor, bool searched)
{
    // lookedFor gives the ID of a failed open; otherwise searched says that a whole list search
    // found nothing. Either way, the home page is shown.
    auto* box = new QMessageBox(QMessageBox::Warning, "Failed", "No Devices Found", QMessageBox::Ok, this);
    if (lookedFor != 0) {
        box->setInformativeText(QString("No power meter with ID %1 answered, neither in normal operation nor "
                                        "in its bootloader. Turn the crank to wake the power meter, check the "
                                        "ID and bring the stick closer, then try again.")
                                    .arg(lookedFor));
    } else if (searched) {
        box->setInformativeText(QString("No power meter answered, neither in normal operation nor in its "
                                        "bootloader. ") +
                                NOTHING_FOUND_ADVICE);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    ui->stackedWidget->setCurrentIndex(0);
}

void Pelotune::setOpening(bool nowOpening)
{
    opening = nowOpening;
    if (nowOpening && stickLostBox) {
        // The user has moved on: the lost stick's box does not stand under the next ones.
        stickLostBox->close();
    }
    // Search and Enter ID are usable only with a manager present and no open under way, so a
    // second open cannot start on top of the first.
    const bool free = !nowOpening && manager;
    ui->searchButton->setEnabled(free);
    ui->enterIDButton->setEnabled(free);
}

void Pelotune::connectToPowermeter(PowermeterWidget* widget)
{
    logAlert(
        QString("Pelotune::connectToPowermeter id:%1 using channel:%2").arg(widget->id).arg(openChannel));
    // Only cancels the list search. The open itself starts in searchFinished, which sees the
    // cancel with openId set, then shows the busy box and runs startOpen.
    ui->stackedWidget->setCurrentIndex(0);
    openId = widget->id;
    setOpening(true);
    if (deviceSearch) {
        deviceSearch->cancel();
    }
}

void Pelotune::enterID()
{
    logAlert("Pelotune::enterID");
    // A dialog left over from before is dropped, so only one asks at a time. Its answer arrives
    // through accepted or rejected, not as a return value.
    if (idDialog != nullptr) {
        idDialog->deleteLater();
        idDialog = nullptr;
    }
    idDialog = new QInputDialog(this);
    idDialog->setInputMode(QInputDialog::IntInput);
    idDialog->setWindowTitle("Enter Power Meter ID");
    idDialog->setLabelText("ID:");
    // 0 is allowed in the dialog and refused in connectToPowermeter.
    idDialog->setIntRange(0, 65535);
    idDialog->setIntValue(0);
    connect(idDialog, &QDialog::accepted, this,
            static_cast<void (Pelotune::*)()>(&Pelotune::connectToPowermeter));
    connect(idDialog, &QDialog::rejected, this, &Pelotune::cancelEnterId);
    idDialog->setModal(true);
    idDialog->show();
}

void Pelotune::cancelEnterId()
{
    if (idDialog != nullptr) {
        idDialog->deleteLater();
        idDialog = nullptr;
    }
}

void Pelotune::connectToPowermeter()
{
    if (idDialog != nullptr) {
        openId = idDialog->intValue();
        idDialog->deleteLater();
        idDialog = nullptr;
    }
    if (openId == 0) {
        // 0 names no meter (it is the search's "any device"), and it is the value that means no
        // open is under way: nothing is opened.
        showNoDevicesFound();
        return;
    }
    // A positive openId first searches for the meter in normal operation; searchFinished turns it
    // negative for the bootloader pass if that finds nothing.
    setOpening(true);
    showConnectingBox();
    startOpen();
}

void Pelotune::showConnectingBox()
{
    // A box left behind by "Cancel" is only hidden; it goes before the next one comes.
    closeConnectingBox();
    // A range of 0 to 0 makes the bar a busy indicator with no percentage.
    connectingBox = new QProgressDialog("Connecting to power meter...", "Cancel", 0, 0, this);
    connectingBox->setModal(true);
    connectingBox->show();
}

void Pelotune::closeConnectingBox()
{
    if (connectingBox == nullptr) {
        return;
    }
    // close() hides the box at once and deleteLater frees it after the current event. The member
    // is cleared, so the destructor does not delete the box a second time.
    connectingBox->close();
    connectingBox->deleteLater();
    connectingBox = nullptr;
}

void Pelotune::startOpen()
{
    // The sign of openId picks the pass: positive searches for the meter in normal operation,
    // negative searches for the same number in its bootloader, with the bootloader pass's fixed
    // arguments. Example: openId -12345 searches for 12345 in the bootloader.
    logAlert(QString("Pelotune::startOpen id:%1").arg(openId));
    // Stays -1 until deviceFound reports the channel of the meter being opened.
    openChannel = -1;
    if (!deviceSearch) {
        return;
    }
    if (openId > 0) {
        deviceSearch->search(6, openId, -1, -1, -1, -1, false);
    } else {
        deviceSearch->search(6, -openId, -1, 3136, 70, 0, false);
    }
}

void Pelotune::searchFinished(bool cancelled)
{
    // Ends each search and decides what comes next from openId: 0 means the list, positive means
    // an open in its normal pass, and negative means an open in its bootloader pass. Example: ID
    // 12345 not found in normal operation makes openId -12345 and runs the bootloader pass. If
    // deviceFound then reports channel 3, a Firmware page opens for meter 12345 on channel 3; if
    // not, the box reports ID 12345.
    logAlert("Pelotune::searchFinished canceled:" + flag(cancelled));
    if (!cancelled && openId > 0 && !(openChannel >= 0 && manager)) {
        // Not found in normal operation: the bootloader pass follows under the same busy box.
        openId = -openId;
        startOpen();
        return;
    }
    closeConnectingBox();

    if (cancelled) {
        // A cancel while openId is set restarts the open with a fresh busy box; this is how an
        // open picked from the list begins.
        if (openId != 0) {
            showConnectingBox();
            startOpen();
        }
        return;
    }
    if (openId == 0) {
        listPassFinished();
        return;
    }
    setOpening(false);
    if (openChannel >= 0 && manager) {
        logAlert(QString("Pelotune::searchFinished connecting to power meter id:%1 on channel:%2")
                     .arg(openId)
                     .arg(openChannel));
        // openId is negative only after the bootloader pass has found the meter, which then gets
        // the firmware page.
        const bool bootloader = openId < 0;
        device = new vant::device::VelonixPowerMeterDevice(std::abs(openId), manager.get(), openChannel,
                                                           bootloader);
        QWidget* page = nullptr;
        if (bootloader) {
            page = new Firmware(device.get(), this, true);
        } else {
            // The meter's silence is measured in the time the radio was pumped: a thread kept busy
            // elsewhere, or a box open inside a callback, hears nothing and is no silence of the meter.
            page = new Sensor(device.get(), this, [pumped = pumpedMs] { return *pumped; });
        }
        addStackedWidget(page);
        return;
    }
    // openId is always negative here, because every other case returned above, so -openId is the
    // ID that was asked for.
    showNoDevicesFound(-openId);
}
