// The main window's page stack, its Back and Help buttons, its boxes and its log file.
#include "Screenshot.h"
#include "WindowRig.h"

#include "app/Implementer.h"
#include "app/TouchableLabel.h"

#include <QDesktopServices>
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

using apptest::TestPage;
using apptest::WindowRig;

namespace {

// The window's message boxes still open, by title.
QMessageBox* openBox(Pelotune& window, const QString& title)
{
    // Only boxes still shown count, so a box already answered or closed with the same title is
    // passed over; returns null when no shown box has the title.
    for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
        if (box->isVisible() && box->windowTitle() == title) {
            return box;
        }
    }
    return nullptr;
}

// SetUp starts a fresh rig for each test, so every test begins with only the menu and the list on
// the stack.
class WindowTest : public testing::Test
{
protected:
    void SetUp() override { rig.start(); }

    // Pushes a test page as a meter's page would be pushed.
    TestPage* push()
    {
        // The page is parented to the window; addStackedWidget puts it on top of the stack, above
        // the menu and list that make the starting count of 2.
        auto* page = new TestPage(rig.window.get());
        rig.window->addStackedWidget(page);
        return page;
    }

    void clickHelp()
    {
        // The flush lets queued work run before the test reads a page's helps counter or the
        // recorded addresses.
        rig.button("helpButton")->click();
        WindowRig::flush();
    }

    WindowRig rig;
};

TEST_F(WindowTest, StartsOnTheMenuWithBackHiddenAndTheLogoShown)
{
    EXPECT_EQ(rig.stack()->count(), 2);
    EXPECT_EQ(rig.stack()->currentIndex(), 0);
    EXPECT_TRUE(rig.button("backButton")->isHidden());
    EXPECT_EQ(rig.window->windowTitle(), "Pelotune Zuridi");
    EXPECT_TRUE(rig.button("aboutButton")->isEnabled());

    auto* view = rig.window->findChild<QGraphicsView*>("graphicsView");
    ASSERT_NE(view->scene(), nullptr);
    ASSERT_EQ(view->scene()->items().size(), 1);
    // One scene item whose bounds match the logo pixmap's size: the logo is drawn at its own size.
    EXPECT_EQ(view->scene()->itemsBoundingRect().size(), QPixmap(":png/velonix.png").size());
    EXPECT_FALSE(QPixmap(":png/velonix.png").isNull());
}

TEST_F(WindowTest, BackAndHelpFollowTheTopPage)
{
    // The list was current when the first page came: going back from it still lands on the menu.
    rig.stack()->setCurrentIndex(1);
    // The list is current when this page arrives, which checks that Back from it ignores the list
    // and returns to index 0.
    TestPage* first = push();
    EXPECT_EQ(rig.currentPage(), first);
    EXPECT_FALSE(rig.button("backButton")->isHidden());
    clickHelp();
    EXPECT_EQ(first->helps, 1);

    TestPage* second = push();
    clickHelp();
    EXPECT_EQ(second->helps, 1);
    EXPECT_EQ(first->helps, 1) << "Help reaches only the top page";

    rig.button("backButton")->click();
    WindowRig::flush();
    // Four pages become three and index 2 is the first pushed page, so Back shows the page under
    // the top one rather than the menu.
    EXPECT_EQ(rig.stack()->count(), 3);
    EXPECT_EQ(rig.stack()->currentIndex(), 2);
    EXPECT_FALSE(rig.button("backButton")->isHidden());
    clickHelp();
    EXPECT_EQ(first->helps, 2);

    // A QPointer goes null when its object is deleted, so the page's deletion can be checked
    // without touching freed memory.
    QPointer<TestPage> gone = first;
    rig.button("backButton")->click();
    WindowRig::flush();
    EXPECT_EQ(rig.stack()->count(), 2);
    EXPECT_EQ(rig.stack()->currentIndex(), 0);
    EXPECT_TRUE(rig.button("backButton")->isHidden());
    EXPECT_TRUE(gone.isNull()) << "a page taken off the stack is deleted";
    clickHelp();
    // With only the menu and list left, Help has no page to ask and opens the program's general
    // help address through the rig's recorder.
    ASSERT_EQ(rig.urls.urls().size(), 1u);
    EXPECT_EQ(rig.urls.urls()[0].toString(), "https://help.example.com/pelotune/pelotune.html");

    // Back with only the menu and the list changes nothing.
    rig.window->backClicked();
    EXPECT_EQ(rig.stack()->count(), 2);
    EXPECT_EQ(rig.stack()->currentIndex(), 0);
}

TEST_F(WindowTest, APageThatRefusesToCloseKeepsItsPlaceAndAllBackPersists)
{
    TestPage* bottom = push();
    TestPage* top = push();
    // Two refusals: backClicked here uses the first, and allBack below meets the second before the
    // page gives in.
    top->refusals = 2;

    rig.window->backClicked();
    // The refusing page stays: still four pages with it on top, and Help still reaches it rather
    // than the page under it.
    EXPECT_EQ(rig.stack()->count(), 4);
    EXPECT_EQ(rig.currentPage(), top);
    EXPECT_FALSE(rig.button("backButton")->isHidden());
    clickHelp();
    EXPECT_EQ(top->helps, 1);
    EXPECT_EQ(bottom->helps, 0);

    // One more refusal, then the page gives in; allBack goes on until the menu and list are left.
    rig.window->allBack();
    EXPECT_EQ(rig.stack()->count(), 2);
    EXPECT_EQ(rig.stack()->currentIndex(), 0);
    EXPECT_TRUE(rig.button("backButton")->isHidden());

    rig.window->allBack();
    EXPECT_EQ(rig.stack()->count(), 2);
}

TEST_F(WindowTest, AllBackLeavesAPageThatNeverGivesInRatherThanHang)
{
    struct Case
    {
        const char* name;
        int refusals;
        int pagesLeft;
    };
    // One refusal fewer than kMaxCloseRefusals still lets allBack close the page; a refusal count
    // of INT_MAX never gives in, so allBack stops with all four pages left.
    const Case cases[] = {
        {"a page with many steps of its own still goes", Pelotune::kMaxCloseRefusals - 1, 2},
        {"a page that always refuses stays on top, the one under it too", std::numeric_limits<int>::max(), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        push();
        TestPage* top = push();
        top->refusals = c.refusals;

        rig.window->allBack();
        EXPECT_EQ(rig.stack()->count(), c.pagesLeft);
        if (c.pagesLeft > 2) {
            EXPECT_EQ(rig.currentPage(), top);
            EXPECT_FALSE(rig.button("backButton")->isHidden());
            // Allowing the page to close lets the next allBack clear the stack, so the following
            // case starts again from a count of 2.
            top->refusals = 0;
            rig.window->allBack();
            EXPECT_EQ(rig.stack()->count(), 2);
        }
        // Flushing between cases lets deleted pages go before the next case pushes its own.
        WindowRig::flush();
    }
}

TEST_F(WindowTest, APageThatLeavesByItselfLeavesBackAndHelpRight)
{
    TestPage* bottom = push();
    TestPage* top = push();
    // Deleting the top page directly takes it off the stack, and Help must then reach the page
    // that is now on top.
    delete top;
    EXPECT_EQ(rig.stack()->count(), 3);
    clickHelp();
    EXPECT_EQ(bottom->helps, 1);

    delete bottom;
    // Once only the menu and list remain, Back is hidden even though it was never clicked.
    EXPECT_TRUE(rig.button("backButton")->isHidden());
    clickHelp();
    EXPECT_EQ(rig.urls.urls().size(), 1u);
}

TEST_F(WindowTest, AllBackTimerGoesBackOnceItFires)
{
    push();
    push();
    rig.window->allBackTimer();
    // allBackTimer only arms a one-second single-shot timer; the pages go when it fires.
    EXPECT_EQ(rig.stack()->count(), 4) << "nothing happens inside the caller's call";
    QTimer* backTimer = nullptr;
    // The timer is picked out as the window's single-shot one; if there were several, the last one
    // found would be kept.
    for (QTimer* timer : rig.window->findChildren<QTimer*>()) {
        if (timer->isSingleShot()) {
            backTimer = timer;
        }
    }
    ASSERT_NE(backTimer, nullptr);
    EXPECT_TRUE(backTimer->isActive());
    EXPECT_EQ(backTimer->interval(), 1000);
    QSignalSpy fired(backTimer, &QTimer::timeout);
    // Waits up to three seconds for the one-second timer to fire.
    ASSERT_TRUE(fired.wait(3000));
    WindowRig::flush();
    EXPECT_EQ(rig.stack()->count(), 2);
}

TEST_F(WindowTest, HelpTopicsOpenTheirPageUnderTheHelpSite)
{
    struct Case
    {
        const char* topic;
        const char* url;
    };
    const Case cases[] = {
        {"settings", "https://help.example.com/pelotune/settings.html"},
        {"sensorKV7", "https://help.example.com/pelotune/sensorKV7.html"},
        {"calibrateSlope", "https://help.example.com/pelotune/calibrateSlope.html"},
    };
    for (const Case& c : cases) {
        // Clearing between topics makes the size check count only this topic's address: the help
        // site, the topic and ".html".
        rig.urls.clear();
        rig.window->showHelp(c.topic);
        ASSERT_EQ(rig.urls.urls().size(), 1u) << c.topic;
        EXPECT_EQ(rig.urls.urls()[0].toString(), c.url);
    }
}

// Without a browser the desktop opens nothing: a box on the window says so and gives the address to
// open by hand, shown as it stands. The same for the help page and for the status bar's privacy link.
TEST_F(WindowTest, HelpOrThePrivacyLinkWithoutABrowserSaysSoAndNamesTheAddress)
{
    auto* legal = rig.window->findChild<QLabel*>("legalLabel");
    ASSERT_NE(legal, nullptr);
    // The ampersand appears escaped as &amp; because the label's link text is HTML.
    ASSERT_TRUE(legal->text().contains(">Privacy Policy &amp; Terms of Use</a>"));
    struct Case
    {
        const char* name;
        const char* shot;
        std::function<void()> open;
        QString text;
    };
    const std::vector<Case> cases = {
        {"Help", "help-without-a-browser", [&] { rig.button("helpButton")->click(); },
         "The help page could not be opened: no web browser is set up to open it.\n\n"
         "Open this address in a web browser:\n" HELP_URL "/pelotune.html"},
        // As the label reports a click on its link.
        {"Privacy Policy & Terms of Use", "privacy-without-a-browser", [&] { emit legal->linkActivated(PRIVACY_URL); },
         "The Privacy Policy & Terms of Use page could not be opened: no web browser is set up to open it.\n\n"
         "Open this address in a web browser:\n" PRIVACY_URL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.urls.clear();
        QObject refuser;
        // The handler's slot does not exist, so opening an https address fails as it would with no
        // browser; the recorder is put back as handler before the local refuser goes out of scope.
        QDesktopServices::setUrlHandler("https", &refuser, "noSuchSlot");
        c.open();
        WindowRig::flush();
        QDesktopServices::setUrlHandler("https", &rig.urls, "openUrl");

        QMessageBox* box = openBox(*rig.window, "No web browser found");
        ASSERT_NE(box, nullptr);
        apptest::Screenshot::screen(rig.window.get(), c.shot);
        EXPECT_EQ(box->text(), c.text);
        // Plain text keeps the address exactly as written, not read as markup.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        // The failed attempt must not reach the recorder.
        EXPECT_TRUE(rig.urls.urls().empty());

        // With a browser, no box.
        box->button(QMessageBox::Ok)->click();
        WindowRig::flush();
        c.open();
        WindowRig::flush();
        EXPECT_EQ(openBox(*rig.window, "No web browser found"), nullptr);
        EXPECT_EQ(rig.urls.urls().size(), 1u);
    }
}

TEST_F(WindowTest, AboutBoxNamesTheVersionWithoutBlocking)
{
    rig.button("aboutButton")->click();
    // Found right after the click with no flush: the box is shown without blocking the caller.
    QMessageBox* box = openBox(*rig.window, "About");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Pelotune Zuridi version: 1.9");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_TRUE(box->testAttribute(Qt::WA_DeleteOnClose));

    QPointer<QMessageBox> gone = box;
    box->button(QMessageBox::Ok)->click();
    WindowRig::flush();
    // The box deleted itself on close, as WA_DeleteOnClose asks.
    EXPECT_TRUE(gone.isNull());
}

TEST_F(WindowTest, DataFolderIsCreatedWhenMissing)
{
    const QString nested = QString::fromStdString(rig.folder.file("a/b/data"));
    // The folders a, b and data do not exist yet; constructing the window creates the whole chain.
    Pelotune window(rig.bench.factory(), nested, [](int) {});
    EXPECT_EQ(window.dataFolder(), nested);
    EXPECT_TRUE(QDir(nested).exists());
}

// The program may be installed anywhere: its files are found from where it runs, never from where
// it was built.
TEST_F(WindowTest, ProgramFilesAreFoundBesideTheRunningProgram)
{
    const QDir program(QCoreApplication::applicationDirPath());
    // QDir comparison, not string comparison, so differences in how the same folder is spelled do
    // not matter.
    EXPECT_EQ(QDir(rig.window->appFolder()), program);
    // Resources sit in share/pelotune beside the folder that holds the program's own folder.
    EXPECT_EQ(QDir(rig.window->appResourceFolder()), QDir(program.absoluteFilePath("../share/pelotune")));
    EXPECT_FALSE(rig.window->appResourceFolder().endsWith("/"));
}

TEST(WindowLogTest, LogFileIsCreatedInTheDataFolderAndEmptiedAtEachStart)
{
    WindowRig rig;
    const std::string logFile = rig.folder.file("pelotune.log");
    // Old content is written first so the test can tell whether the start emptied the file.
    ASSERT_TRUE(support::writeFile(logFile, "a line of the last run\n"));
    // With a stick plugged in, setupAntRadio succeeds and logs the line searched for below.
    rig.bench.plug(0x1008);
    rig.start();
    // The log is flushed so the file holds what was written before it is read.
    rezezaz::core::Log::getInstance()->flush();

    const std::string content = support::readFile(logFile);
    EXPECT_EQ(content.find("a line of the last run"), std::string::npos);
    EXPECT_NE(content.find("ALERT:  Pelotune::setupAntRadio success"), std::string::npos) << content;

    // A second start begins the file again.
    rig.window.reset();
    rig.start();
    rezezaz::core::Log::getInstance()->flush();
    const std::string again = support::readFile(logFile);
    // Equal first and last positions mean the line appears once: the second start emptied the file
    // rather than appending to it.
    EXPECT_EQ(again.find("Pelotune::setupAntRadio success"), again.rfind("Pelotune::setupAntRadio success"));
}

TEST(WindowLogTest, ASecondInstanceLeavesTheRunningOnesLogAlone)
{
    WindowRig rig;
    rig.bench.plug(0x1008);
    rig.start();
    rezezaz::core::Log::getInstance()->flush();
    const std::string logFile = rig.folder.file("pelotune.log");
    const std::string before = support::readFile(logFile);
    ASSERT_NE(before.find("Pelotune::setupAntRadio success"), std::string::npos);

    // Started twice more on the same data folder while the first runs.
    for (int start = 2; start <= 3; ++start) {
        SCOPED_TRACE(start);
        // Each further instance shares the data folder; it must neither move the live log to .1
        // nor empty it.
        Pelotune other(rig.bench.factory(), QString::fromStdString(rig.folder.path()), [](int) {});
        rezezaz::core::Log::getInstance()->flush();
        EXPECT_FALSE(QFile::exists(QString::fromStdString(logFile + ".1"))) << "the live log was moved";
        const std::string now = support::readFile(logFile);
        // The file must still begin with exactly what it held before the other instance started.
        EXPECT_EQ(now.compare(0, before.size(), before), 0) << "the live log was emptied";
    }
    // The first goes on writing where it was.
    rezezaz::core::Log::alert("after the others");
    rezezaz::core::Log::getInstance()->flush();
    EXPECT_NE(support::readFile(logFile).find("after the others"), std::string::npos);

    // Once it has ended, the next start takes the log over as usual.
    rig.window.reset();
    rig.start();
    rezezaz::core::Log::getInstance()->flush();
    // With the first instance gone, the new start moves the old log to .1 and starts a fresh one.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(logFile + ".1")));
    EXPECT_NE(support::readFile(logFile).find("Pelotune::setupAntRadio success"), std::string::npos);
}

TEST(TouchableLabelTest, PressReportsThePositionAndStopsThere)
{
    QWidget parent;
    parent.resize(200, 100);
    // The label is owned by parent and deleted with it.
    auto* label = new TouchableLabel(&parent);
    label->setGeometry(50, 20, 100, 40);
    QSignalSpy pressed(label, &TouchableLabel::mousePressed);

    // Press at (12, 7) in the label's own coordinates; the global point is mapped from the same
    // spot.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 7), label->mapToGlobal(QPointF(12, 7)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(label, &press);

    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed[0][0].toPoint(), QPoint(12, 7));
    // An accepted event is not passed on to the parent widget.
    EXPECT_TRUE(press.isAccepted()) << "the press does not go on to the parent";
}

} // namespace
