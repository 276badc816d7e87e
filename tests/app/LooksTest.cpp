// How the window and its boxes look to a user: every page of a meter fits the window, which keeps its
// size through them; boxes open over the window; the firmware page lays out its rows as the others;
// every text stands out from what is behind it.
#include "Screenshot.h"
#include "WindowRig.h"

#include "PageTimers.h"
#include "support/SimulatedMeterFirmware.h"

#include <QComboBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>

using apptest::WindowRig;

namespace {

constexpr int METER = 4444;

// The window with one meter in range, opened by its number as a user does.
class Looks : public testing::Test
{
protected:
    void SetUp() override
    {
        rig.bench.plug(0x1008);
        rig.bench.meters = [this](support::SimulatedStickRadio& stick) {
            meter = &stick.addMeter(METER);
            firmware = std::make_unique<support::SimulatedMeterFirmware>(*meter);
        };
        for (const char* title : {"Congratulations!", "KV7 Detected", "Notice"}) {
            rig.boxes.press(title, "OK");
        }
        rig.boxes.press("Warning", "I Understand");
        rig.start();
        designed = rig.window->size();
    }

    // Asks for the meter by its number; the connecting box is up until the Sensor page comes.
    void askForMeter()
    {
        rig.button("enterIDButton")->click();
        auto* dialog = rig.window->findChild<QInputDialog*>();
        ASSERT_NE(dialog, nullptr);
        dialog->setIntValue(METER);
        dialog->accept();
    }

    void openMeter()
    {
        askForMeter();
        ASSERT_TRUE(rig.runUntil([&] { return rig.currentPageClass() == "Sensor"; }, 600));
    }

    // The visible busy box with this text, wherever it belongs.
    static QProgressDialog* busyBox(const QString& text)
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QProgressDialog*>(widget);
            if (box != nullptr && box->isVisible() && box->labelText() == text) {
                return box;
            }
        }
        return nullptr;
    }

    WindowRig rig;
    support::SimulatedPowerMeter* meter = nullptr;
    std::unique_ptr<support::SimulatedMeterFirmware> firmware;
    QSize designed;
};

TEST_F(Looks, EveryPageOfAMeterFitsTheWindowWhichKeepsItsSize)
{
    openMeter();
    QWidget* sensor = rig.currentPage();
    EXPECT_EQ(rig.window->size(), designed);
    apptest::PageTimers timers(rig.stack());
    auto settle = [&] {
        return rig.runUntil(
            [&] {
                timers.advance(33);
                return QApplication::activeModalWidget() == nullptr;
            },
            1500);
    };
    ASSERT_TRUE(settle());
    // Opens a page as a user does, from a button of the page shown, once that page is idle.
    auto open = [&](const char* button, const char* pageClass) -> QWidget* {
        SCOPED_TRACE(pageClass);
        EXPECT_TRUE(settle());
        auto* opener = rig.currentPage()->findChild<QPushButton*>(button);
        if (opener == nullptr) {
            ADD_FAILURE() << button;
            return nullptr;
        }
        opener->click();
        rig.tick(3);
        EXPECT_EQ(rig.currentPageClass(), pageClass);
        EXPECT_LE(rig.currentPage()->minimumSizeHint().height(), rig.stack()->height());
        EXPECT_EQ(rig.window->size(), designed) << rig.window->height();
        return rig.currentPage();
    };
    auto back = [&](QWidget* to) {
        EXPECT_TRUE(settle());
        rig.button("backButton")->click();
        rig.tick(3);
        // A page that changed a setting for its own work (Diagnostics' mode) goes once the meter
        // confirmed it back.
        EXPECT_TRUE(rig.runUntil(
            [&] {
                timers.advance(33);
                return rig.currentPage() == to;
            },
            1500));
        EXPECT_EQ(rig.window->size(), designed) << rig.window->height();
    };

    QWidget* info = open("infoButton", "Info");
    ASSERT_NE(info, nullptr);
    for (const char* name : {"autozeroText", "pedalBalanceText", "zeroOffsetText", "zeroOffsetValue",
                             "zeroOffsetValue", "autozeroText", "pedalBalanceText", "zeroOffsetText"}) {
        QTest::mouseClick(info->findChild<QLabel*>(name), Qt::LeftButton);
    }
    open("factoryZeroButton", "FactoryZero");
    back(info);
    back(sensor);
    open("settingsButton", "Settings");
    back(sensor);
    QWidget* slope = open("slopeButton", "Slope");
    open("adjustSlopeButton", "Adjust");
    back(slope);
    open("calibrationTablesButton", "Tables");
    back(slope);
    back(sensor);
    open("diagnosticsButton", "Diagnostics");
    back(sensor);
    open("firmwareButton", "Firmware");
    back(sensor);
}

// A page that needs more room than the window has (large type, say) makes it grow; the window goes
// back to its size when the page leaves.
TEST_F(Looks, TheWindowShrinksBackWhenAPageThatMadeItGrowLeaves)
{
    auto* tall = new apptest::TestPage(rig.window.get());
    tall->setMinimumHeight(designed.height() + 100);
    rig.window->addStackedWidget(tall);
    rig.tick();
    EXPECT_GT(rig.window->height(), designed.height() + 100);
    rig.button("backButton")->click();
    rig.tick();
    EXPECT_EQ(rig.window->size(), designed);
}

// Busy boxes (the window's own while it connects, the Info page's first one) belong to the window and
// open over it, wherever the window is, not at the centre of the screen.
TEST_F(Looks, BusyBoxesBelongToTheWindowAndOpenOverIt)
{
    rig.window->move(160, 40);
    rig.tick();
    auto over = [&](QWidget* box) {
        const QPoint offset = box->frameGeometry().center() - rig.window->frameGeometry().center();
        return offset.manhattanLength() <= 4;
    };
    askForMeter();
    QProgressDialog* connecting = busyBox("Connecting to power meter...");
    ASSERT_NE(connecting, nullptr);
    EXPECT_EQ(connecting->parentWidget(), rig.window.get());
    EXPECT_TRUE(over(connecting)) << connecting->frameGeometry().center().x() << ","
                                  << connecting->frameGeometry().center().y();
    ASSERT_TRUE(rig.runUntil([&] { return rig.currentPageClass() == "Sensor"; }, 600));
    ASSERT_TRUE(rig.runUntil([&] { return QApplication::activeModalWidget() == nullptr; }, 600));

    rig.currentPage()->findChild<QPushButton*>("infoButton")->click();
    rig.tick();
    QProgressDialog* reading = busyBox("Reading Power Balance...");
    ASSERT_NE(reading, nullptr);
    ASSERT_NE(reading->parentWidget(), nullptr);
    EXPECT_EQ(reading->parentWidget()->window(), rig.window.get());
    EXPECT_TRUE(over(reading)) << reading->frameGeometry().center().x() << ","
                               << reading->frameGeometry().center().y();
}

// Relative luminance of a colour, and the contrast of two (1 to 21).
double luminance(QRgb colour)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text of a button that waits for the meter's data is read against the button it stands on, and
// the chosen unit of the wizard's weight stands out from the other one.
TEST_F(Looks, WaitingButtonsAreReadableAndTheChosenUnitStandsOut)
{
    auto* group = new QGroupBox(rig.window->centralWidget());
    auto* layout = new QVBoxLayout(group);
    auto* waiting = new QPushButton("Waiting for data...", group);
    waiting->setEnabled(false);
    waiting->setFixedSize(220, 40);
    layout->addWidget(waiting);
    auto* kg = new QRadioButton("kg", group);
    auto* lbs = new QRadioButton("kg", group);
    layout->addWidget(kg);
    layout->addWidget(lbs);
    kg->setChecked(true);
    group->adjustSize();
    group->show();
    WindowRig::flush();
    apptest::Screenshot::screen(rig.window.get(), "waiting-button-and-units");

    // Where the text is drawn, against the same button without it.
    const QImage withText = waiting->grab().toImage();
    waiting->setText("");
    const QImage without = waiting->grab().toImage();
    ASSERT_EQ(withText.size(), without.size());
    double best = 1.0;
    for (int y = 0; y < withText.height(); ++y) {
        for (int x = 0; x < withText.width(); ++x) {
            best = std::max(best, contrast(withText.pixel(x, y), without.pixel(x, y)));
        }
    }
    EXPECT_GE(best, 4.5) << "the text barely stands out from its button";

    // The two radios differ only in which is chosen: their indicators differ clearly.
    const QImage chosen = kg->grab().toImage();
    const QImage other = lbs->grab().toImage();
    ASSERT_EQ(chosen.size(), other.size());
    int differing = 0;
    for (int y = 0; y < chosen.height(); ++y) {
        for (int x = 0; x < std::min(chosen.width(), 20); ++x) {
            differing += contrast(chosen.pixel(x, y), other.pixel(x, y)) >= 3.0 ? 1 : 0;
        }
    }
    EXPECT_GE(differing, 16) << "the chosen unit looks almost like the other";
}

// The firmware page shows each caption beside its value, as every other page does.
TEST_F(Looks, TheFirmwarePageShowsItsCaptionsBesideTheirValues)
{
    openMeter();
    ASSERT_TRUE(rig.runUntil([&] { return QApplication::activeModalWidget() == nullptr; }, 600));
    rig.currentPage()->findChild<QPushButton*>("firmwareButton")->click();
    rig.tick(3);
    ASSERT_EQ(rig.currentPageClass(), "Firmware");
    QWidget* page = rig.currentPage();
    for (const char* row : {"current", "available", "beta"}) {
        SCOPED_TRACE(row);
        auto* caption = page->findChild<QLabel*>(QString(row) + "Text");
        auto* value = page->findChild<QLabel*>(QString(row) + "Value");
        ASSERT_NE(caption, nullptr);
        ASSERT_NE(value, nullptr);
        const QRect captionArea(caption->mapTo(page, QPoint()), caption->size());
        const QRect valueArea(value->mapTo(page, QPoint()), value->size());
        EXPECT_EQ(captionArea.center().y(), valueArea.center().y()) << "on one line";
        EXPECT_LT(captionArea.right(), valueArea.left()) << "the caption first";
        EXPECT_EQ(value->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    }
}

// The contrast of a text with what is behind it, from two pictures of one place, with and without the
// text. The text's colour is that of its most covered pixel (the one that differs most from what is
// behind it); it is taken against what stands behind each pixel the text covers at all, and the
// worst of those counts.
double textContrast(const QImage& with, const QImage& without)
{
    QRgb ink = 0;
    double most = 1.0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const double c = contrast(with.pixel(x, y), without.pixel(x, y));
            if (c > most) {
                most = c;
                ink = with.pixel(x, y);
            }
        }
    }
    double worst = 21.0;
    bool covered = false;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                covered = true;
                worst = std::min(worst, contrast(ink, without.pixel(x, y)));
            }
        }
    }
    return covered ? worst : 0.0;
}

// The window's picture where `widget` stands, as the user sees it.
QImage seen(QWidget* window, QWidget* widget)
{
    return window->grab(QRect(widget->mapTo(window, QPoint()), widget->size())).toImage();
}

// Every text of a page that the user sees, against what is behind it, with 4.5:1 at least (WCAG AA);
// the names of the labels measured.
std::set<std::string> expectReadableTexts(QWidget* window, QWidget* page, const char* pageName)
{
    std::set<std::string> measured;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        const QString text = label->text();
        if (label->window() != window || !label->isVisibleTo(window) || text.trimmed().isEmpty()) {
            continue;
        }
        SCOPED_TRACE(std::string(pageName) + " " + label->objectName().toStdString() + ": " + text.toStdString());
        const QImage with = seen(window, label);
        label->setText(" ");
        const QImage without = seen(window, label);
        label->setText(text);
        EXPECT_GE(textContrast(with, without), 4.5);
        measured.insert(label->objectName().toStdString());
    }
    return measured;
}

// Every text of every page of a meter stands out from what is behind it, in the middle of the window,
// its lightest part, too: the labels, the wizard's instructions, the notes in small type, and the ring
// list's "--" while the ring the meter holds is not known.
TEST_F(Looks, EveryTextOfThePagesStandsOutFromWhatIsBehindIt)
{
    // The wizard's 3D view is not drawn here: its box says so.
    rig.boxes.press("Error", "OK");
    openMeter();
    QWidget* sensor = rig.currentPage();
    apptest::PageTimers timers(rig.stack());
    auto settle = [&] {
        return rig.runUntil(
            [&] {
                timers.advance(33);
                return QApplication::activeModalWidget() == nullptr;
            },
            1500);
    };
    // Opens a page from a button of the page shown once that page is idle, and measures its texts once
    // it is idle in turn.
    auto open = [&](const char* button, const char* pageClass) -> std::set<std::string> {
        EXPECT_TRUE(settle());
        auto* opener = rig.currentPage()->findChild<QPushButton*>(button);
        if (opener == nullptr) {
            ADD_FAILURE() << button;
            return {};
        }
        opener->click();
        rig.tick(3);
        settle();
        EXPECT_EQ(rig.currentPageClass(), pageClass);
        return expectReadableTexts(rig.window.get(), rig.currentPage(), pageClass);
    };
    auto back = [&] {
        EXPECT_TRUE(settle());
        rig.button("backButton")->click();
        rig.tick(3);
    };
    auto holds = [](const std::set<std::string>& measured, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            EXPECT_EQ(measured.count(name), 1u) << name << " was not measured";
        }
    };

    open("infoButton", "Info");
    open("factoryZeroButton", "FactoryZero");
    back();
    back();
    // "SRM PowerControl Mode" and the trademark line stand near the middle of the window.
    holds(open("settingsButton", "Settings"), {"gamText", "footnote"});
    back();
    open("slopeButton", "Slope");
    open("adjustSlopeButton", "Adjust");
    back();
    open("calibrationTablesButton", "Tables");
    back();
    // The wizard's warning that slope calibration is no routine task is read and taken.
    rig.boxes.press("Warning", "OK");
    holds(open("calibrateSlopeButton", "Calibrate"), {"instructions"});
    back();
    rig.boxes.press("Warning", "I Understand");
    back();
    // The note under the readings.
    holds(open("diagnosticsButton", "Diagnostics"), {"torqueValue"});
    back();
    open("firmwareButton", "Firmware");
    back();

    ASSERT_TRUE(settle());
    ASSERT_EQ(rig.currentPage(), sensor);
    holds(expectReadableTexts(rig.window.get(), sensor, "Sensor"), {"idText", "wattsValue"});
    expectReadableTexts(rig.window.get(), rig.window->statusBar(), "status bar");

    // The ring list as the page shows it while the ring the meter holds is not known.
    auto* rings = sensor->findChild<QComboBox*>("velcoriaCombo");
    ASSERT_NE(rings, nullptr);
    ASSERT_TRUE(rings->isVisibleTo(rig.window.get()));
    {
        const QSignalBlocker quiet(rings);
        rings->setCurrentIndex(-1);
    }
    ASSERT_EQ(rings->placeholderText(), "--");
    apptest::Screenshot::screen(rig.window.get(), "sensor-ring-not-known");
    const QImage with = seen(rig.window.get(), rings);
    rings->setPlaceholderText(" ");
    const QImage without = seen(rig.window.get(), rings);
    rings->setPlaceholderText("--");
    EXPECT_GE(textContrast(with, without), 4.5) << "the ring list's \"--\"";
}

} // namespace
