// The calibration wizard without a view (no display here: its "Error" box is answered and the scene
// runs without a render device), on a simulated meter whose torque readings the test sets as the
// hanging weight would.
#include "calibration/Calibrate.h"
#include "app/MeterPage.h"
#include "app/Slope.h"
#include "app/TitleBarClose.h"
#include "calibration/Results.h"
#include "calibration/view/FadeAnimation.h"
#include "calibration/view/PelotuneAnimation.h"
#include "scene/Node.h"
#include "scene/Transform.h"

#include "MeterBench.h"
#include "RealPace.h"
#include "Screenshot.h"
#include "TitleBarPress.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using apptest::MeterBench;
using support::Bytes;

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
// The simulated meter's cadence register out of its calibration setting: what the wizard puts back.
constexpr unsigned char kNormalCadence = 1;

const QString kSixStart =
    "To calibrate you will need to place the weight and chain & chainrings in four separate combinations, and "
    "take a reading for each one.  A first and a sixth reading will also be taken without any weight.";
const QString kFourStart =
    "To calibrate you will need to place the weight in two separate combinations, and take a reading for each "
    "one.  A first and a fourth reading will also be taken without any weight.";
const QString kSixUnloaded = "Place the chain on the Largest chainring.  Ensure the crank is level, and there is "
                             "no weight on the crank.  Then press the button.";
const QString kFourUnloaded = " Ensure the crank is level, and there is no weight on the crank.  Then press the button.";
const QString kSmallLeft = "Place the chain on the Smallest chainring and the weight on the Left crank arm.  Ensure "
                           "the crank is level.  Then press the button.";
const QString kSmallRight = "Place the chain on the Smallest chainring and the weight on the Right crank arm.  "
                            "Ensure the crank is level.  Then press the button.";
const QString kBigLeft = "Place the chain on the Largest chainring and the weight on the Left crank arm.  Ensure "
                         "the crank is level.  Then press the button.";
const QString kBigRight = "Place the chain on the Largest chainring and the weight on the Right crank arm.  Ensure "
                          "the crank is level.  Then press the button.";
const QString kLeft = "Place the weight on the Left crank arm.  Ensure the crank is level.  Then press the button.";
const QString kRight = "Place the weight on the Right crank arm.  Ensure the crank is level.  Then press the button.";
const QString kRemove = "Remove the weight.  Ensure the crank is level.  Then press the button.";

// The slots a press may fill.
enum Slot
{
    None = -1,
    R1 = 0,
    R2,
    R3,
    R4,
    First,
    Final,
};

// Which of the big chain, small chain, back arrow and front arrow are drawn, and the crank's angle.
struct Pose
{
    bool big, small, back, front;
    float angle;
};

// The angle of a rotation about +y.
float angleAboutY(const rezezaz::scene::Node* node)
{
    const auto& q = node->getTransform()->rotate;
    return 2.0f * std::atan2(q.y, q.w);
}

// a - b as a turn between -π and π.
float turnBetween(float a, float b)
{
    return std::remainder(a - b, kTwoPi);
}

// A meter of `model` opened, a page standing for the Slope page below, and the wizard on top with
// its opening warning answered.
struct CalibrateBench : MeterBench
{
    // `answerWarning` false leaves the opening warning to the test.
    explicit CalibrateBench(int model, bool answerWarning = true)
    {
        meter.product.model = model;
        answerer.press("Error", "OK");
        if (answerWarning) {
            answerer.press("Warning", "OK");
        }
        for (const char* title : {"Invalid values", "Invalid weight", "Low weight"}) {
            answerer.press(title, "OK");
        }
        openMeter();
        below = push(new QWidget);
        page = push(new Calibrate(device.get(), window.get(), 12.5f));
    }
    ~CalibrateBench() override { Slope::startSetSlope = 0.0f; }

    // The warning answered, the meter in its calibration setting, the crank's turn over.
    void start()
    {
        ASSERT_TRUE(runUntil([&] { return firmware.registers(0x3D, 1) == Bytes{60} && !busy(); }));
        settle();
    }

    // Runs the page's frames until its animations have ended.
    void settle()
    {
        for (int frame = 0; frame < 1000 && !page->getAnimations().isEmpty(); ++frame) {
            page->update();
        }
        ASSERT_TRUE(page->getAnimations().isEmpty());
    }

    void type(const QString& length, const QString& weight, bool kg = true)
    {
        page->findChild<QLineEdit*>("crankArmLengthValue")->setText(length);
        page->findChild<QLineEdit*>("weightUsedValue")->setText(weight);
        page->findChild<QRadioButton*>(kg ? "weightUsedKg" : "weightUsedLbs")->setChecked(true);
    }

    // The meter reads `torque` from now on; waits until the wizard has it.
    void hang(double torque)
    {
        meter.readings.torque = torque;
        ASSERT_TRUE(runUntil([&] { return page->getCurrentReading() == static_cast<float>(torque); }));
    }

    void press()
    {
        button(page, "continueButton")->click();
        flush();
    }

    QString instructions() const { return text(page, "instructions"); }

    std::vector<float> stored() const
    {
        return {page->getReading(0), page->getReading(1), page->getReading(2),
                page->getReading(3), page->getFirstReference(), page->getFinalReference()};
    }

    void expectPose(const Pose& pose) const
    {
        EXPECT_EQ(page->getBigChainNode()->getScope(), pose.big ? -1 : 0);
        EXPECT_EQ(page->getSmallChainNode()->getScope(), pose.small ? -1 : 0);
        EXPECT_EQ(page->getBackArrowNode()->getScope(), pose.back ? -1 : 0);
        EXPECT_EQ(page->getFrontArrowNode()->getScope(), pose.front ? -1 : 0);
        EXPECT_EQ(page->getCrankNode()->getScope(), -1);
        EXPECT_NEAR(turnBetween(angleAboutY(page->getCrankNode()), pose.angle), 0.0f, 1e-4f);
    }

    QWidget* below = nullptr;
    QPointer<Calibrate> page;
};

struct Press
{
    int at;
    QString text;
    Slot slot;
    double torque;
    int stepAfter;
    Pose pose;
};

const std::vector<Press> kSixPresses = {
    {0, kSixStart, None, 0.0, 1, {false, false, false, false, 0.0f}},
    {1, kSixUnloaded, None, 0.0, 2, {true, false, false, false, 0.0f}},
    {2, kSmallLeft, First, 1.0, 3, {false, true, true, false, kPi}},
    {3, kSmallRight, R1, 28.5, 4, {false, true, false, true, 0.0f}},
    {4, kBigLeft, R2, 28.25, 5, {true, false, true, false, kPi}},
    {5, kBigRight, R3, 28.0, 6, {true, false, false, true, 0.0f}},
    {6, kRemove, R4, 27.75, 7, {true, false, false, false, 0.0f}},
};

const std::vector<Press> kFourPresses = {
    {0, kFourStart, None, 0.0, 1, {false, false, false, false, 0.0f}},
    {1, kFourUnloaded, None, 0.0, 2, {true, false, false, false, 0.0f}},
    {2, kLeft, R2, 1.0, 5, {true, false, true, false, kPi}},
    {5, kRight, R3, 28.5, 6, {true, false, false, true, 0.0f}},
    {6, kRemove, R4, 28.25, 7, {true, false, false, false, 0.0f}},
};

// The two procedures: a model-3 meter's six readings and a model-5 meter's four.
struct Procedure
{
    const char* name;
    int model;
    const std::vector<Press>* presses;
};
const Procedure kProcedures[] = {{"six readings", 3, &kSixPresses}, {"four readings", 5, &kFourPresses}};

// The meter reads what `p` takes (a little where it stores nothing), the wizard has it, and the button
// is pressed.
void pressWithReading(CalibrateBench& b, const Press& p)
{
    b.hang(p.slot == None ? 0.5 : p.torque);
    b.press();
}

// Presses through `presses`, each with its own reading.
void run(CalibrateBench& b, const std::vector<Press>& presses, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const Press& p = presses[i];
        ASSERT_EQ(b.page->getStep(), p.at);
        pressWithReading(b, p);
        b.settle();
    }
}

TEST(CalibrateTest, EachPressStoresItsReadingShowsTheNextPlacementAndPosesTheModel)
{
    for (const Procedure& procedure : kProcedures) {
        SCOPED_TRACE(procedure.name);
        CalibrateBench b(procedure.model);
        b.start();
        // Only the crank is drawn before the first step.
        b.expectPose({false, false, false, false, 0.0f});
        b.type("175", "20");
        std::vector<float> expected(6, 0.0f);
        for (const Press& p : *procedure.presses) {
            SCOPED_TRACE("press at " + std::to_string(p.at));
            ASSERT_EQ(b.page->getStep(), p.at);
            pressWithReading(b, p);
            if (p.slot != None) {
                expected[p.slot] = static_cast<float>(p.torque);
            }
            EXPECT_EQ(b.instructions(), p.text);
            EXPECT_EQ(b.stored(), expected);
            EXPECT_EQ(b.page->getStep(), p.stepAfter);
            b.settle();
            b.expectPose(p.pose);
        }
        // The inputs are fixed from the first press on.
        EXPECT_FALSE(b.page->findChild<QLineEdit*>("crankArmLengthValue")->isEnabled());
        EXPECT_FALSE(b.page->findChild<QRadioButton*>("weightUsedLbs")->isEnabled());
        // The final unloaded reading, 0.25 N·m from the first: the meter leaves its calibration setting
        // and the results page takes the wizard's place. The button shows the latest reading.
        b.hang(1.25);
        EXPECT_EQ(MeterBench::button(b.page, "continueButton")->text(), "Take reading (1.2500)");
        b.press();
        expected[Final] = 1.25f;
        EXPECT_EQ(b.stored(), expected);
        EXPECT_EQ(b.page->getStep(), 7);
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Finishing Calibration"});
        ASSERT_TRUE(b.runUntil([&] { return qobject_cast<Results*>(b.currentPage()) != nullptr; }));
        MeterBench::flush();
        EXPECT_TRUE(b.page.isNull());
        EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{kNormalCadence});
        auto* results = qobject_cast<Results*>(b.currentPage());
        EXPECT_EQ(MeterBench::text(results, "oldSlopeValue"), "12.50");
        b.window->backClicked();
        MeterBench::flush();
        EXPECT_EQ(b.currentPage(), b.below);
    }
}

TEST(CalibrateTest, BackShowsThePlacementBeforeInItsPoseAndKeepsEveryReading)
{
    struct Case
    {
        int model;
        int at;
        QString text;
        int stepAfter;
        Pose pose;
    };
    const Case cases[] = {
        {3, 2, kSixStart, 1, {false, false, false, false, 0.0f}},
        {3, 3, kSixUnloaded, 2, {true, false, false, false, 0.0f}},
        {3, 4, kSmallLeft, 3, {false, true, true, false, kPi}},
        {3, 5, kSmallRight, 4, {false, true, false, true, 0.0f}},
        {3, 6, kBigLeft, 5, {true, false, true, false, kPi}},
        {3, 7, kBigRight, 6, {true, false, false, true, 0.0f}},
        {5, 5, kFourUnloaded, 2, {true, false, false, false, 0.0f}},
        {5, 6, kLeft, 5, {true, false, true, false, kPi}},
        {5, 7, kRight, 6, {true, false, false, true, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model) + ", Back at " + std::to_string(c.at));
        CalibrateBench b(c.model);
        b.start();
        b.type("175", "20");
        const std::vector<Press>& presses = c.model == 5 ? kFourPresses : kSixPresses;
        std::size_t count = 0;
        while (count < presses.size() && presses[count].at < c.at) {
            ++count;
        }
        run(b, presses, count);
        ASSERT_EQ(b.page->getStep(), c.at);
        b.hang(99.0);
        const std::vector<float> before = b.stored();
        b.window->backClicked();
        MeterBench::flush();
        EXPECT_EQ(b.currentPage(), b.page.data());
        EXPECT_EQ(b.instructions(), c.text);
        EXPECT_EQ(b.page->getStep(), c.stepAfter);
        EXPECT_EQ(b.stored(), before);
        // The pose is set at once: nothing is left to play.
        EXPECT_TRUE(b.page->getAnimations().isEmpty());
        b.expectPose(c.pose);
        if (c.at == 2) {
            EXPECT_EQ(MeterBench::button(b.page, "continueButton")->text(), "Continue");
        }
    }
}

TEST(CalibrateTest, ThePressChecksTheTypedLengthAndWeightFirst)
{
    struct Case
    {
        const char* length;
        const char* weight;
        bool kg;
        const char* box; // "" for none
        int stepAfter;
        const char* lengthAfter;
        const char* weightAfter;
    };
    const Case cases[] = {
        {"0", "20", true, "Invalid values", 0, "", "20"},
        {"175", "0", true, "Invalid values", 0, "175", ""},
        {"long", "-3", true, "Invalid values", 0, "", ""},
        {"175", "9", true, "Invalid weight", 0, "175", "9"},
        {"175", "9.01", true, "Low weight", 1, "175", "9.01"},
        {"175", "20", true, "", 1, "175", "20"},
        // 19.96 kg.
        {"175", "44", false, "Low weight", 1, "175", "44"},
        // No numbers, or none an arm or a hanging weight could have.
        {"175", "inf", true, "Invalid values", 0, "175", ""},
        {"175", "1e39", true, "Invalid values", 0, "175", ""},
        {"175", "nan", false, "Invalid values", 0, "175", ""},
        {"175", "250", true, "Invalid values", 0, "175", ""},
        {"1e30", "20", true, "Invalid values", 0, "", "20"},
        {"1750", "20", true, "Invalid values", 0, "", "20"},
        {"17.5", "20", true, "Invalid values", 0, "", "20"},
    };
    const std::map<QString, QString> texts = {
        {"Invalid values", "Please enter a valid length and weight and try again."},
        {"Invalid weight",
         "The weight is too low to properly calibrate a power meter. Velonix recommands at least 20kg."},
        {"Low weight", "Velonix recommends a minimum of 20kg to calibrate your power meter. You may continue, "
                       "but your results may be inaccurate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.length) + " mm, " + c.weight + (c.kg ? " kg" : " lbs"));
        CalibrateBench b(3);
        b.start();
        b.answerer.clear();
        b.type(c.length, c.weight, c.kg);
        b.press();
        EXPECT_EQ(b.page->getStep(), c.stepAfter);
        EXPECT_EQ(b.page->findChild<QLineEdit*>("crankArmLengthValue")->text(), c.length[0] == 'l' ? "" : c.lengthAfter);
        EXPECT_EQ(b.page->findChild<QLineEdit*>("weightUsedValue")->text(), c.weightAfter);
        if (std::string(c.box).empty()) {
            EXPECT_TRUE(b.answerer.boxes().empty());
            continue;
        }
        ASSERT_EQ(b.answerer.boxes().size(), 1u);
        EXPECT_EQ(b.answerer.boxes()[0].title, c.box);
        EXPECT_EQ(b.answerer.boxes()[0].text, texts.at(c.box));
        // A light weight is warned of once.
        b.press();
        EXPECT_EQ(b.answerer.boxes().size(), std::string(c.box) == "Low weight" ? 1u : 2u);
        EXPECT_EQ(b.page->getStep(), std::string(c.box) == "Low weight" ? 2 : 0);
    }
}

// The contrast ratio of two colours as readers of a screen judge it: (L1 + 0.05) / (L2 + 0.05) of their
// relative luminances, 1 for the same colour, 21 for black on white.
double contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        auto channel = [](int value) {
            const double v = value / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours of a line edit's text as drawn: its background (the commonest colour inside its frame)
// and its text (the drawn colour that stands out most from that background).
std::pair<QColor, QColor> drawnColours(QLineEdit* edit)
{
    const QImage picture = edit->grab().toImage();
    const QRect inside = picture.rect().adjusted(3, 3, -3, -3);
    std::map<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[picture.pixel(x, y) & RGB_MASK];
        }
    }
    QRgb background = 0;
    int most = -1;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            background = colour;
            most = count;
        }
    }
    QColor text(background);
    for (const auto& [colour, count] : counts) {
        if (contrast(QColor(colour), QColor(background)) > contrast(text, QColor(background))) {
            text = QColor(colour);
        }
    }
    return {QColor(background), text};
}

// While the procedure runs the typed length and weight are read-only, but the technician still reads
// the weight to hang: they must stay readable (a contrast of 4.5:1 at least), both as the palette
// holds them and as drawn.
TEST(CalibrateTest, TheTypedLengthAndWeightStayReadableOnceTheProcedureStarts)
{
    CalibrateBench b(3);
    b.start();
    b.type("175", "20");
    b.press();
    ASSERT_EQ(b.page->getStep(), 1);
    apptest::Screenshot::screen(b.window.get(), "calibrate-procedure-started");
    for (const char* name : {"crankArmLengthValue", "weightUsedValue"}) {
        SCOPED_TRACE(name);
        auto* edit = b.page->findChild<QLineEdit*>(name);
        ASSERT_FALSE(edit->isEnabled());
        const QPalette palette = edit->palette();
        EXPECT_GE(contrast(palette.color(QPalette::Disabled, QPalette::Text),
                           palette.color(QPalette::Disabled, QPalette::Base)),
                  4.5)
            << palette.color(QPalette::Disabled, QPalette::Text).name().toStdString() << " on "
            << palette.color(QPalette::Disabled, QPalette::Base).name().toStdString();
        const auto [background, text] = drawnColours(edit);
        EXPECT_GE(contrast(text, background), 4.5)
            << "drawn " << text.name().toStdString() << " on " << background.name().toStdString();
    }
}

TEST(CalibrateTest, UnloadedReadingsThatDriftApartAskToRetestRedoOrIgnore)
{
    struct Case
    {
        const char* name;
        double final;
        const char* answer; // "" when no box is expected
        int stepAfter;
        bool finishes;
    };
    const Case cases[] = {
        {"0.5 N·m apart", 1.5, "", 7, true},
        {"retest", 1.53125, "Retest", 1, false},
        {"redo step 6", 1.53125, "Redo Step 6", 7, false},
        {"ignore", 1.53125, "Ignore", 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrateBench b(3);
        b.start();
        b.type("175", "20");
        run(b, kSixPresses, kSixPresses.size());
        ASSERT_EQ(b.page->getStep(), 7);
        b.answerer.clear();
        b.answerer.press("Warning", c.answer);
        b.hang(c.final);
        b.press();
        EXPECT_EQ(b.page->getFinalReference(), static_cast<float>(c.final));
        EXPECT_EQ(b.page->getStep(), c.stepAfter);
        if (std::string(c.answer).empty()) {
            EXPECT_TRUE(b.answerer.boxes("Warning").empty());
        } else {
            ASSERT_EQ(b.answerer.boxes("Warning").size(), 1u);
            EXPECT_EQ(b.answerer.boxes("Warning")[0].text,
                      "The initial and final reference measurements differ by more than 0.5 Nm.  Pelotune "
                      "suggests retesting the measurements.");
            EXPECT_EQ(b.answerer.boxes("Warning")[0].pressed, c.answer);
        }
        EXPECT_EQ(MeterBench::busyTexts(), c.finishes ? QStringList{"Finishing Calibration"} : QStringList{});
        if (std::string(c.answer) == "Retest") {
            EXPECT_EQ(b.instructions(), kSixStart);
        }
        if (std::string(c.answer) == "Redo Step 6") {
            // The next press takes the final unloaded reading again.
            b.hang(1.5);
            b.press();
            EXPECT_EQ(b.page->getFinalReference(), 1.5f);
            EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Finishing Calibration"});
        }
    }
}

TEST(CalibrateTest, TheMeterIsSwitchedIntoItsCalibrationSettingAndBackOutOfIt)
{
    CalibrateBench b(3);
    ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Warning").empty(); }));
    EXPECT_EQ(b.answerer.boxes("Warning")[0].text,
              "<p>Slope Calibration is not a normal maintenance procedure.</p> \t\t\t\t\t\t\t\t\t\t\t\t   "
              "<p>It is only useful when changing to different chainrings.</p> \t\t\t\t\t\t\t\t\t\t\t\t   "
              "<p>It is less accurate than factory calibration.</p> \t\t\t\t\t\t\t\t\t\t\t\t   "
              "<p>The slope does not change with time or usage.</p>");
    EXPECT_EQ(b.busyTextsUntil([&] { return b.firmware.registers(0x3D, 1) == Bytes{60} && !MeterBench::busy(); }),
              std::vector<QString>{"Starting Calibration"});
    // The meter confirmed: the crank turns once, a second's turn per second of frames.
    ASSERT_EQ(b.page->getAnimations().size(), 1);
    const float before = angleAboutY(b.page->getCrankNode());
    b.page->update();
    EXPECT_NEAR(turnBetween(angleAboutY(b.page->getCrankNode()), before + kTwoPi * 33 / 1000), 0.0f, 1e-4f);
    b.settle();

    // Back at the first step leaves once the meter has confirmed the end of the setting.
    b.type("172.5", "44", false);
    b.press();
    ASSERT_EQ(b.page->getStep(), 1);
    b.window->backClicked();
    EXPECT_EQ(b.currentPage(), b.page.data());
    EXPECT_EQ(b.busyTextsUntil([&] { return b.currentPage() == b.below; }),
              std::vector<QString>{"Exiting Calibration"});
    MeterBench::flush();
    EXPECT_TRUE(b.page.isNull());
    EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{kNormalCadence});

    // What was typed is kept for the next calibration.
    QSettings settings("drivana", "pelotune");
    EXPECT_EQ(settings.value("length").toFloat(), 172.5f);
    EXPECT_EQ(settings.value("weight").toFloat(), 44.0f);
    EXPECT_EQ(settings.value("weightUnits").toInt(), 1);
    auto* again = b.push(new Calibrate(b.device.get(), b.window.get(), 12.5f));
    EXPECT_EQ(again->findChild<QLineEdit*>("crankArmLengthValue")->text(), "172.5");
    EXPECT_EQ(again->findChild<QLineEdit*>("weightUsedValue")->text(), "44");
    EXPECT_TRUE(again->findChild<QRadioButton*>("weightUsedLbs")->isChecked());
    settings.clear();
}

// The user leaves, then cancels the exit's box while the meter has not confirmed it: nothing moves
// the wizard on and Back does not close it; it closes on the meter's confirmation, out of its
// calibration setting.
TEST(CalibrateTest, TheWizardClosesOnlyOnTheMetersConfirmationOfTheExit)
{
    struct Case
    {
        const char* what;
        bool back; // Back again, else Continue
    };
    const Case cases[] = {{"Back again", true}, {"Continue", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CalibrateBench b(3);
        b.start();
        b.type("172.5", "20");
        b.press();
        b.hang(3.0);
        ASSERT_EQ(b.page->getStep(), 1);

        b.meter.setSilent(true);
        b.window->backClicked();
        MeterBench::flush();
        ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Exiting Calibration"});
        ASSERT_TRUE(support::clickButton(b.page->findChild<QProgressDialog*>(), "Cancel"));
        MeterBench::flush();
        b.run(1000);
        if (c.back) {
            b.window->backClicked();
        } else {
            b.press();
        }
        MeterBench::flush();
        ASSERT_FALSE(b.page.isNull());
        EXPECT_EQ(b.currentPage(), b.page.data());
        EXPECT_EQ(b.page->getStep(), 1);
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Exiting Calibration"});
        EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{60});
        EXPECT_EQ(MeterBench::text(b.page, "instructions"),
                  "The power meter has not confirmed the end of calibration. Press Continue or Back to ask it again.");
        apptest::Screenshot::screen(b.window.get(), "wizard-waits-for-its-exit");

        b.meter.setSilent(false);
        ASSERT_TRUE(b.runUntil([&] { return b.currentPage() == b.below; }));
        MeterBench::flush();
        EXPECT_TRUE(b.page.isNull());
        EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{kNormalCadence});
        EXPECT_FALSE(MeterBench::busy());
    }
}

// The meter does not confirm the exit (every message to it failing): the wizard says so with "Not
// Confirmed", "Try Again" and "Cancel", and stays. It leaves once the meter has confirmed an exit
// asked again, by "Try Again" or by Back after "Cancel".
TEST(CalibrateTest, AnExitTheMeterDidNotConfirmIsSaidAndAskedAgain)
{
    const char* const answers[] = {"Try Again", "Cancel"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        CalibrateBench b(3);
        b.start();
        b.startOutage();
        b.window->backClicked();
        MeterBench::flush();
        ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Exiting Calibration"});
        QMessageBox* said = nullptr;
        ASSERT_TRUE(b.runUntil(
            [&] {
                for (QMessageBox* box : b.page->findChildren<QMessageBox*>()) {
                    said = box->isVisible() && box->windowTitle() == "Not Confirmed" ? box : said;
                }
                return said != nullptr;
            },
            60000));
        EXPECT_EQ(said->text(), "The power meter did not confirm the end of calibration and may still be in its "
                                "calibration setting. Bring the ANT stick closer to the power meter and turn the "
                                "crank, then press Try Again.");
        EXPECT_EQ(MeterBench::buttonTexts(said), (QStringList{"Cancel", "Try Again"}));
        EXPECT_FALSE(MeterBench::busy());
        apptest::Screenshot::screen(b.window.get(), "wizard-exit-not-confirmed");
        EXPECT_EQ(b.currentPage(), b.page.data());

        b.healAir();
        ASSERT_TRUE(support::clickButton(said, answer));
        MeterBench::flush();
        if (std::string(answer) == "Cancel") {
            // The wizard stays with the meter maybe in its calibration setting; Back asks again.
            b.run(3000);
            EXPECT_EQ(b.currentPage(), b.page.data());
            b.window->backClicked();
            MeterBench::flush();
        }
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Exiting Calibration"});
        ASSERT_TRUE(b.runUntil([&] { return b.currentPage() == b.below; }));
        MeterBench::flush();
        EXPECT_TRUE(b.page.isNull());
        EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{kNormalCadence});
    }
}

// The window is closed while the wizard has the meter in its calibration setting: the wizard asks the
// meter out of it behind its box, and the window closes once the meter confirmed. Where the meter does
// not confirm, the window says so and asks: "Try Again", "Close" (the meter as it stands) or "Cancel"
// (the window and the wizard stay); Cancel on the exit's box keeps the window open too.
TEST(CalibrateTest, ClosingTheWindowPutsTheMeterBackFirstOrSaysItCouldNot)
{
    struct Case
    {
        const char* what;
        bool outOfReach;
        const char* answer; // to the window's box; "Cancel exit": Cancel on the exit's busy box
        bool windowCloses;
        unsigned char cadence;
    };
    const Case cases[] = {
        {"the meter confirms", false, nullptr, true, kNormalCadence},
        {"out of reach, Try Again once it is near", true, "Try Again", true, kNormalCadence},
        {"out of reach, Close", true, "Close", true, 60},
        {"out of reach, Keep Window Open", true, "Keep Window Open", false, 60},
        {"Cancel on the exit's box", false, "Cancel exit", false, kNormalCadence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CalibrateBench b(3);
        b.start();
        b.type("172.5", "20");
        b.press();
        b.hang(3.0);
        ASSERT_EQ(b.page->getStep(), 1);
        ASSERT_EQ(b.firmware.registers(0x3D, 1), Bytes{60});

        if (c.outOfReach) {
            b.startOutage();
        }
        const bool cancelExit = c.answer != nullptr && std::string(c.answer) == "Cancel exit";
        if (cancelExit) {
            b.meter.setSilent(true);
        }
        EXPECT_FALSE(b.window->close()) << "closed with the meter in its calibration setting";
        MeterBench::flush();
        EXPECT_TRUE(b.window->isVisible());
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Exiting Calibration\n\nPelotune closes once the "
                                                       "power meter is out of its calibration setting."});
        apptest::Screenshot::screen(b.window.get(), "close-during-calibration-exiting");
        // Closing again while the meter is asked changes nothing.
        EXPECT_FALSE(b.window->close());
        MeterBench::flush();
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Exiting Calibration\n\nPelotune closes once the "
                                                       "power meter is out of its calibration setting."});

        if (cancelExit) {
            b.run(500);
            ASSERT_TRUE(MeterBench::cancel(b.page->findChild<QProgressDialog*>()));
            MeterBench::flush();
            b.meter.setSilent(false);
            // The exit may still land: the wizard leaves at its end, the window stays.
            ASSERT_TRUE(b.runUntil([&] { return b.page.isNull() || b.currentPage() == b.below; }));
        } else if (c.outOfReach) {
            QMessageBox* said = nullptr;
            ASSERT_TRUE(b.runUntil([&] { return (said = b.closeNotPutBackBox()) != nullptr; }, 60000));
            EXPECT_EQ(said->windowTitle(), "Exiting Calibration");
            EXPECT_EQ(said->text(), "The power meter did not confirm the end of calibration and may still be in its "
                                    "calibration setting. If Pelotune is closed now, the power meter may stay in "
                                    "it.\n\nBring the ANT stick closer to the power meter and turn the crank, then "
                                    "press Try Again.");
            EXPECT_EQ(MeterBench::buttonTexts(said), (QStringList{"Close", "Keep Window Open", "Try Again"}));
            EXPECT_FALSE(MeterBench::busy());
            EXPECT_TRUE(b.answerer.boxes("Not Confirmed").empty()) << "said twice";
            apptest::Screenshot::screen(b.window.get(), "close-during-calibration-not-put-back");
            b.healAir();
            ASSERT_TRUE(support::clickButton(said, c.answer));
            MeterBench::flush();
        }
        if (c.windowCloses) {
            ASSERT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }));
        } else {
            b.run(3000);
            EXPECT_TRUE(b.window->isVisible());
            EXPECT_FALSE(MeterBench::busy());
        }
        b.run(1000);
        EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{c.cadence});
        if (!c.windowCloses && !b.page.isNull()) {
            // The wizard stays as the user left it; Back asks the meter again and leaves.
            EXPECT_EQ(b.currentPage(), b.page.data());
            b.window->backClicked();
            ASSERT_TRUE(b.runUntil([&] { return b.currentPage() == b.below; }));
            EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{kNormalCadence});
            EXPECT_TRUE(b.window->isVisible());
        }
    }
}

// At the window's pace: the user presses the title bar's close while the wizard's exit waits behind
// its busy box, the meter slow to confirm it. The close is held and the box says so; the window
// closes once the meter is out of its calibration setting.
TEST(CalibrateTest, AtTheWindowsPaceTheTitleBarsCloseUnderTheWizardsExitIsHeldUntilItEnds)
{
    apptest::RealPace<CalibrateBench> b(3);
    b.shotPrefix = "pace-close-wizard";
    b.window->show();
    std::unique_ptr<TitleBarClose> filter;
    if (QGuiApplication::platformName() != "xcb") {
        filter = std::make_unique<TitleBarClose>(b.window.get(), apptest::kProtocols, apptest::kDeleteWindow);
    }
    b.start();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.meter.setSilent(true);
    b.window->backClicked();
    MeterBench::flush();
    ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Exiting Calibration"});
    apptest::Screenshot::screen(b.window.get(), "pace-close-wizard-1-before");

    apptest::closeAsTheUser(b.window.get());
    ASSERT_TRUE(b.runUntil(
        [&] {
            const QStringList busy = MeterBench::busyTexts();
            return busy.size() == 1 &&
                   busy.front().startsWith("Exiting Calibration\n\nPelotune closes once ");
        },
        3000))
        << MeterBench::busyTexts().join(", ").toStdString();
    apptest::Screenshot::screen(b.window.get(), "pace-close-wizard-2-held");
    EXPECT_TRUE(b.window->isVisible());
    b.meter.setSilent(false);
    EXPECT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }, 50000)) << "the exit's end closes it";
    EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{kNormalCadence});
}

// Cancel on "Starting Calibration": before the meter's setting was read nothing was written and the
// wizard goes at once; once the start's write went out the meter is asked back to what it held.
TEST(CalibrateTest, CancellingTheStartLeavesThroughTheMeter)
{
    struct Case
    {
        const char* what;
        bool readAnswered;
        QStringList boxesAfterCancel;
    };
    const Case cases[] = {{"before the read was answered", false, {}},
                          {"after the write went out", true, {"Exiting Calibration"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CalibrateBench b(3, false);
        if (!c.readAnswered) {
            b.meter.setSilent(true);
        }
        ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Warning").empty(); }));
        QMessageBox* warning = nullptr;
        for (QMessageBox* box : b.page->findChildren<QMessageBox*>()) {
            warning = box->windowTitle() == "Warning" && box->isVisible() ? box : warning;
        }
        ASSERT_NE(warning, nullptr);
        ASSERT_TRUE(support::clickButton(warning, "OK"));
        MeterBench::flush();
        ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Starting Calibration"});
        if (c.readAnswered) {
            // The meter falls silent once it has told its setting.
            ASSERT_TRUE(b.runUntil([&] { return b.logged("VelonixPowerMeterDevice::setCadence") > 0; }));
            b.meter.setSilent(true);
            b.run(500);
        }
        ASSERT_TRUE(support::clickButton(b.page->findChild<QProgressDialog*>(), "Cancel"));
        MeterBench::flush();
        EXPECT_EQ(MeterBench::busyTexts(), c.boxesAfterCancel);
        b.meter.setSilent(false);
        ASSERT_TRUE(b.runUntil([&] { return b.currentPage() == b.below; }));
        MeterBench::flush();
        EXPECT_TRUE(b.page.isNull());
        b.run(3000);
        EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{kNormalCadence});
        EXPECT_FALSE(MeterBench::busy());
    }
}

// The wizard shows a placement only while the meter has confirmed its calibration setting: where a
// start, a finish or a return was cancelled, given up or never sent, the instruction says that the
// meter is not in it and Continue asks it again; a failed start is said in one box. Whenever a
// placement shows, the meter holds its calibration setting, and it is back at its setting once the
// wizard has gone.
TEST(CalibrateTest, NoPlacementShowsUnlessTheMeterConfirmedItsCalibrationSetting)
{
    const QString outOfSetting = "The power meter has not confirmed that it is in its calibration setting, so no "
                                 "reading can be taken. Press Continue to switch it into it again.";
    const QString kTryAgain = " Bring the ANT stick closer to the power meter and turn the crank, then press "
                              "Continue to try again, or Back to leave.";
    // The air fails from the start, or once the start's write has gone out: one box says what the start
    // did and what it did not, the wizard stays on its warning step, and Continue starts again.
    auto startFails = [](bool atTheRead, const QString& expected) {
        return [atTheRead, expected](CalibrateBench& b) {
            b.type("175", "20");
            if (atTheRead) {
                b.startOutage();
            } else {
                ASSERT_TRUE(b.runUntil([&] { return b.logged("VelonixPowerMeterDevice::setCadence") > 0; }));
                b.startOutage();
            }
            auto said = [&] {
                std::vector<QString> texts;
                for (QMessageBox* box : b.window->findChildren<QMessageBox*>()) {
                    if (box->isVisible() && box->windowTitle() != "Warning") {
                        texts.push_back(box->windowTitle() + ": " + box->text());
                    }
                }
                return texts;
            };
            ASSERT_TRUE(b.runUntil([&] { return !said().empty(); }, 60000));
            // Whatever else the start does comes within the device's time for a request.
            b.run(10000);
            EXPECT_EQ(said(), std::vector<QString>{expected});
            EXPECT_FALSE(MeterBench::busy());
            apptest::Screenshot::screen(b.window.get(), atTheRead ? "wizard-opened-at-the-edge" : "wizard-start-not-confirmed");
            for (QMessageBox* box : b.window->findChildren<QMessageBox*>()) {
                box->close();
            }
            ASSERT_FALSE(b.page.isNull());
            EXPECT_EQ(b.currentPage(), b.page.data());
            EXPECT_EQ(b.page->getStep(), 0);
            b.healAir();
            b.press();
            EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Starting Calibration"});
            ASSERT_TRUE(b.runUntil([&] { return b.firmware.registers(0x3D, 1) == Bytes{60} && !MeterBench::busy(); }));
            b.press();
        };
    };
    struct Case
    {
        const char* what;
        std::function<void(CalibrateBench&)> road;
    };
    const Case cases[] = {
        {"Back at the warning, Cancel on the exit, Continue",
         [](CalibrateBench& b) {
             b.meter.setSilent(true);
             ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Warning").empty(); }));
             b.window->backClicked();
             MeterBench::flush();
             for (QProgressDialog* box : b.page ? b.page->findChildren<QProgressDialog*>() : QList<QProgressDialog*>()) {
                 MeterBench::cancel(box);
             }
             MeterBench::flush();
             if (b.page) {
                 b.type("175", "20");
                 b.press();
             }
             b.meter.setSilent(false);
         }},
        {"opened at the edge, Continue", startFails(true,
                                                    "No Answer: The power meter did not answer when its setting was "
                                                    "read, so nothing was changed and the calibration has not "
                                                    "started." +
                                                        kTryAgain)},
        {"the start not confirmed, Continue",
         startFails(false, "Not Confirmed: The power meter's setting was read, but the power meter did not confirm "
                           "the switch into its calibration setting, so it may still be in its normal setting. The "
                           "calibration has not started." +
                               kTryAgain)},
        {"the finish and its return cancelled on a late meter",
         [&](CalibrateBench& b) {
             b.start();
             b.type("175", "20");
             run(b, kSixPresses, kSixPresses.size());
             b.hang(1.25);
             b.meter.setSilent(true);
             b.press();
             ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Finishing Calibration"});
             b.run(300);
             ASSERT_TRUE(support::clickButton(b.page->findChild<QProgressDialog*>(), "Cancel"));
             MeterBench::flush();
             ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Starting Calibration"});
             ASSERT_TRUE(support::clickButton(b.page->findChild<QProgressDialog*>(), "Cancel"));
             MeterBench::flush();
             // The finish lands late; the return never went out.
             b.meter.setSilent(false);
             ASSERT_TRUE(b.runUntil([&] { return b.firmware.registers(0x3D, 1) == Bytes{kNormalCadence}; }));
             b.run(3000);
             EXPECT_EQ(b.text(b.page, "instructions"), outOfSetting);
             apptest::Screenshot::screen(b.window.get(), "wizard-out-of-its-setting");
             b.press();
             EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Starting Calibration"});
             ASSERT_TRUE(b.runUntil([&] { return b.firmware.registers(0x3D, 1) == Bytes{60} && !MeterBench::busy(); }));
             EXPECT_EQ(b.text(b.page, "instructions"), kRemove);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CalibrateBench b(3);
        c.road(b);
        b.run(3000);
        if (b.page.isNull()) {
            EXPECT_EQ(b.currentPage(), b.below);
            EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{kNormalCadence});
            continue;
        }
        const bool placement = b.page->getStep() >= 1 && b.text(b.page, "instructions") != outOfSetting;
        if (placement) {
            EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{60}) << "a placement shows: " << b.text(b.page, "instructions").toStdString();
        }
        // Leaving puts back the meter's setting.
        b.window->backClicked();
        ASSERT_TRUE(b.runUntil([&] {
            if (b.currentPage() == b.page.data() && !MeterBench::busy()) {
                b.window->backClicked();
            }
            return b.page.isNull();
        }));
        EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{kNormalCadence});
    }
}

TEST(CalibrateTest, AStickLostDuringTheWizardSaysTheCalibrationWasCancelledAndToOpenTheMeterAgain)
{
    CalibrateBench b(3);
    b.start();
    b.type("172.5", "20");
    b.press();
    ASSERT_EQ(b.page->getStep(), 1);

    // The stick goes: the window hears it as from its own manager.
    b.radio->unplug();
    b.window->stateChanged(false);
    MeterBench::flush();
    EXPECT_TRUE(b.page.isNull());
    EXPECT_EQ(b.stack()->count(), 2);
    EXPECT_EQ(b.stack()->currentIndex(), 0);
    QMessageBox* told = nullptr;
    for (QMessageBox* box : b.window->findChildren<QMessageBox*>()) {
        told = box->isVisible() && box->windowTitle() == "Stick Lost" ? box : told;
    }
    ASSERT_NE(told, nullptr);
    apptest::Screenshot::screen(b.window.get(), "stick-lost-calibration");
    EXPECT_EQ(told->text(),
              "<p>The ANT USB stick was lost.</p><p>The calibration was cancelled and nothing was written to "
              "the power meter.</p><p>Once the stick is plugged in again, open the power meter again so that it "
              "goes back to normal operation.</p>");
}

TEST(CalibrateTest, APressTakesOnlyAReadingReceivedSinceItsPlacementWasAskedFor)
{
    CalibrateBench b(3);
    b.start();
    b.type("175", "20");
    // r1 taken: 28.5 N·m with the weight on the left arm.
    run(b, kSixPresses, 4);
    ASSERT_EQ(b.page->getStep(), 4);
    QPushButton* button = MeterBench::button(b.page, "continueButton");
    EXPECT_EQ(button->text(), "Waiting for a reading...");

    // A second click, and a press after a second in which the meter fell silent: no reading of the
    // new placement has come, so none is taken.
    b.press();
    b.meter.setSilent(true);
    b.run(1000);
    b.press();
    EXPECT_EQ(b.page->getStep(), 4);
    EXPECT_EQ(b.stored(), (std::vector<float>{28.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(button->text(), "Waiting for a reading...");

    b.meter.setSilent(false);
    b.meter.readings.torque = 28.25;
    ASSERT_TRUE(b.runUntil([&] { return button->text() == "Take reading (28.2500)"; }));
    b.press();
    EXPECT_EQ(b.page->getStep(), 5);
    EXPECT_EQ(b.page->getReading(1), 28.25f);
}

TEST(CalibrateTest, AReadingThatSwingsIsNotTakenAndTheUserIsAskedToLetTheWeightHangStill)
{
    CalibrateBench b(3);
    b.answerer.press("Unsteady reading", "OK");
    b.start();
    b.type("175", "20");
    run(b, kSixPresses, 3);
    ASSERT_EQ(b.page->getStep(), 3);
    // The weight sways: the meter reads 20 and 37 N·m by turns.
    for (int swing = 0; swing < 3; ++swing) {
        b.hang(20.0);
        b.hang(37.0);
    }
    b.press();
    EXPECT_EQ(b.page->getStep(), 3);
    EXPECT_EQ(b.page->getReading(0), 0.0f);
    ASSERT_EQ(b.answerer.boxes("Unsteady reading").size(), 1u);
    EXPECT_EQ(b.answerer.boxes("Unsteady reading")[0].text,
              "The reading swings between 20.00 and 37.00 Nm. Let the weight hang still, then press the button "
              "again.");

    // Hanging still for a few seconds: the swing is over.
    b.hang(28.5);
    b.run(3000);
    b.press();
    EXPECT_EQ(b.page->getStep(), 4);
    EXPECT_EQ(b.page->getReading(0), 28.5f);
    EXPECT_EQ(b.answerer.boxes("Unsteady reading").size(), 1u);
}

TEST(CalibrateTest, OnlyThePartsWhoseVisibilityChangesFadeAndTheOthersStayAsTheyAre)
{
    for (const Procedure& procedure : kProcedures) {
        SCOPED_TRACE(procedure.name);
        CalibrateBench b(procedure.model);
        b.start();
        b.type("175", "20");
        Pose before{false, false, false, false, 0.0f};
        for (const Press& p : *procedure.presses) {
            SCOPED_TRACE("press at " + std::to_string(p.at));
            pressWithReading(b, p);
            using rezezaz::scene::Node;
            const std::pair<Node*, std::pair<bool, bool>> parts[] = {
                {b.page->getBigChainNode(), {before.big, p.pose.big}},
                {b.page->getSmallChainNode(), {before.small, p.pose.small}},
                {b.page->getBackArrowNode(), {before.back, p.pose.back}},
                {b.page->getFrontArrowNode(), {before.front, p.pose.front}},
            };
            std::set<Node*> fading;
            for (PelotuneAnimation* animation : b.page->getAnimations()) {
                if (auto* fade = dynamic_cast<FadeAnimation*>(animation)) {
                    fading.insert(fade->getNode());
                }
            }
            std::set<Node*> changing;
            for (const auto& [node, shown] : parts) {
                if (shown.first != shown.second) {
                    changing.insert(node);
                }
            }
            EXPECT_EQ(fading, changing);
            // Frame by frame, a part shown before and after is drawn throughout, one hidden never.
            for (int frame = 0; frame < 1000 && !b.page->getAnimations().isEmpty(); ++frame) {
                b.page->update();
                for (const auto& [node, shown] : parts) {
                    if (shown.first == shown.second) {
                        ASSERT_EQ(node->getScope(), shown.first ? -1 : 0) << "frame " << frame;
                    }
                }
            }
            b.expectPose(p.pose);
            before = p.pose;
        }
    }
}

// The finish is cancelled while the meter does not answer: the meter may still leave its calibration
// setting, so the wizard puts it back into it once the finish has ended, behind "Starting
// Calibration"; Back waits for that. Then the calibration goes on.
TEST(CalibrateTest, ACancelledFinishPutsTheMeterBackIntoCalibrationAndTheWizardGoesOn)
{
    CalibrateBench b(3);
    b.start();
    b.type("175", "20");
    run(b, kSixPresses, kSixPresses.size());
    ASSERT_EQ(b.page->getStep(), 7);
    b.hang(1.25);
    b.meter.setSilent(true);
    b.press();
    ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Finishing Calibration"});
    ASSERT_TRUE(support::clickButton(b.page->findChild<QProgressDialog*>(), "Cancel"));
    MeterBench::flush();
    EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Starting Calibration"});
    b.window->backClicked();
    MeterBench::flush();
    EXPECT_EQ(b.page->getStep(), 7);

    b.meter.setSilent(false);
    EXPECT_EQ(b.busyTextsUntil([&] { return b.firmware.registers(0x3D, 1) == Bytes{60} && !MeterBench::busy(); }),
              std::vector<QString>{"Starting Calibration"});
    MeterBench::flush();
    EXPECT_EQ(b.currentPage(), b.page.data());
    EXPECT_EQ(b.page->getModeRequest(), 0);
    // The meter's return to its setting turns nothing.
    EXPECT_TRUE(b.page->getAnimations().isEmpty());
    b.window->backClicked();
    MeterBench::flush();
    EXPECT_EQ(b.page->getStep(), 6);
    EXPECT_EQ(b.instructions(), kBigRight);
    b.expectPose({true, false, false, true, 0.0f});

    // The calibration goes on from there to the results.
    b.hang(27.5);
    b.press();
    b.hang(1.0);
    b.press();
    ASSERT_TRUE(b.runUntil([&] { return qobject_cast<Results*>(b.currentPage()) != nullptr; }));
    EXPECT_EQ(b.firmware.registers(0x3D, 1), Bytes{kNormalCadence});
}

TEST(CalibrateTest, TheViewsBoxComesOnceTheWizardStandsOnTheWindowAndAMeterLostUnderItTakesTheWizardAway)
{
    MeterBench b;
    b.meter.product.model = 3;
    b.openMeter();
    // The Slope page with both slopes read; the meter goes while the box about the view is up.
    auto* slope = b.push(new Slope(b.device.get(), b.window.get()));
    ASSERT_TRUE(b.runUntil([&] { return MeterBench::text(slope, "currentSlopeValue") != "--" && !MeterBench::busy(); }));
    // The page goes with the meter, at the bench's step as in the toolkit's loop: only what it was
    // is kept.
    bool boxAnswered = false;
    bool wizardUnderBox = false;
    b.answerer.press("Error", "OK");
    b.answerer.beforeAnswer = [&](QWidget* box) {
        if (box->windowTitle() == "Error" && !boxAnswered) {
            boxAnswered = true;
            wizardUnderBox = qobject_cast<Calibrate*>(b.currentPage()) != nullptr;
            if (auto* page = qobject_cast<MeterPage*>(b.currentPage())) {
                page->closed(b.device.get());
            }
        }
    };
    MeterBench::button(slope, "calibrateSlopeButton")->click();
    ASSERT_TRUE(b.runUntil([&] { return boxAnswered; }));
    EXPECT_TRUE(wizardUnderBox);
    ASSERT_TRUE(b.runUntil([&] { return b.stack()->count() <= 2; }));
    MeterBench::flush();
    EXPECT_TRUE(b.window->findChildren<Calibrate*>().isEmpty());
    EXPECT_TRUE(b.answerer.boxes("Warning").empty());
    ASSERT_EQ(b.answerer.boxes("Error").size(), 1u);
}

} // namespace
