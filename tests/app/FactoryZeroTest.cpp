#include "app/FactoryZero.h"

#include "MeterBench.h"
#include "PageWalk.h"
#include "RealPace.h"
#include "Screenshot.h"

#include <QMessageBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using apptest::MeterBench;
using apptest::offsetBytes;
using apptest::offsetOf;
using support::Bytes;

// The page's log lines, in order.
std::vector<std::string> pageLog(const MeterBench& b)
{
    std::vector<std::string> lines;
    for (const std::string& line : b.log.listener.texts()) {
        if (line.rfind("FactoryZero", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A meter with these offsets, opened, its FactoryZero page shown and both offsets read.
struct ZeroBench : MeterBench
{
    ZeroBench(int user, int factory, bool fickle = false) : MeterBench(fickle)
    {
        firmware.setRegisters(0x32, offsetBytes(user));
        firmware.setRegisters(0x30, offsetBytes(factory));
        openMeter();
        page = push(new FactoryZero(device.get(), window.get()));
        EXPECT_EQ(busyTexts(), QStringList{"Reading Offset"});
        EXPECT_TRUE(runUntil([&] {
            return logged("FactoryZeroActivity.offsetReceived offset=" + std::to_string(factory) +
                          " factory=1") == 1;
        }));
        EXPECT_FALSE(busy());
    }

    bool zeroHalfDone() const { return page->procedure().halfDone(); }

    FactoryZero* page = nullptr;
};

TEST(FactoryZeroTest, OpeningReadsTheUserThenTheFactoryOffsetBehindOneBox)
{
    ZeroBench b(120, -20);
    EXPECT_EQ(MeterBench::text(b.page, "userOffsetValue"), "120");
    EXPECT_EQ(MeterBench::text(b.page, "factoryOffsetValue"), "-20");
    EXPECT_EQ(pageLog(b),
              (std::vector<std::string>{"FactoryZeroActivity.offsetReceived offset=120 factory=0",
                                        "FactoryZeroActivity.offsetReceived offset=-20 factory=1"}));
}

TEST(FactoryZeroTest, SetZeroShowsTheResultInNewtonMetresAndReadsTheUserOffsetAgain)
{
    struct Case
    {
        bool passes;
        int value;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {true, 16, "Passed", "Returned Value: 16\n[0.50 Nm]"},
        {true, -32, "Passed", "Returned Value: -32\n[-1.00 Nm]"},
        {false, 5, "Failed", "Returned Value: 5\n[0.16 Nm]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ZeroBench b(120, 1000);
        b.firmware.calibration.passes = c.passes;
        b.firmware.calibration.value = c.value;
        b.firmware.setRegisters(0x32, offsetBytes(7));
        b.answerer.press(c.title, "OK");
        MeterBench::button(b.page, "setZeroButton")->click();
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Zeroing"});
        ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes(c.title).empty(); }));
        EXPECT_EQ(b.answerer.boxes(c.title)[0].text, c.text);
        ASSERT_TRUE(b.runUntil([&] { return MeterBench::text(b.page, "userOffsetValue") == "7"; }));
        b.run(5000);
        EXPECT_EQ(MeterBench::text(b.page, "factoryOffsetValue"), "1000");
        EXPECT_EQ(b.logged("FactoryZeroActivity.offsetReceived offset=1000 factory=1"), 1);
        EXPECT_FALSE(MeterBench::busy());
    }
}

TEST(FactoryZeroTest, FactoryZeroFoldsTheUserOffsetIntoTheFactoryOffsetAndCalibratesAgain)
{
    // A failed calibration does not stop it, and ends with a message; a passed one shows nothing.
    for (const bool passes : {false, true}) {
        SCOPED_TRACE(passes ? "calibrations pass" : "calibrations fail");
        ZeroBench b(120, 1000);
        b.firmware.calibration.passes = passes;
        MeterBench::button(b.page, "factoryZeroButton")->click();
        const std::vector<QString> boxes = b.busyTextsUntil(
            [&] { return b.logged("FactoryZero.factoryZeroStep=3") == 1 && !MeterBench::busy(); });
        EXPECT_EQ(boxes,
                  (std::vector<QString>{"Performing factory zero\nStep 1: Calibrating",
                                        "Performing factory zero\nStep 2: Updating Offset",
                                        "Performing factory zero\nStep 3: Recalibrating", "Reading Offset"}));
        EXPECT_EQ(b.firmware.registers(0x30, 2), offsetBytes(1120));
        EXPECT_EQ(MeterBench::text(b.page, "factoryOffsetValue"), "1120");
        EXPECT_EQ(MeterBench::text(b.page, "userOffsetValue"), "120");
        std::vector<std::string> expected = {
            "FactoryZeroActivity.offsetReceived offset=120 factory=0",
            "FactoryZeroActivity.offsetReceived offset=1000 factory=1",
            "FactoryZero.calibrateReceived passed=" + std::to_string(passes) + " result=0",
            "FactoryZero.factoryZeroStep=1",
            "FactoryZero.settingFactoryOffset=1120",
            "FactoryZeroActivity.offsetChanged factory=1",
            "FactoryZeroActivity.offsetReceived offset=1120 factory=1",
            "FactoryZeroController::factoryZeroStep=2",
            "FactoryZero.calibrateReceived passed=" + std::to_string(passes) + " result=0",
            "FactoryZero.factoryZeroStep=3",
            "FactoryZeroActivity.offsetReceived offset=120 factory=0",
        };
        if (!passes) {
            expected.insert(expected.end() - 1, "FactoryZero.factoryZero a calibration failed");
        }
        EXPECT_EQ(pageLog(b), expected);
        EXPECT_TRUE(b.answerer.boxes("Passed").empty());
        b.answerer.poll();
        ASSERT_EQ(b.answerer.boxes("Failed").size(), passes ? 0u : 1u);
        if (!passes) {
            EXPECT_EQ(b.answerer.boxes("Failed")[0].text, "Factory zero failed: the power meter did not pass "
                                                          "its calibration.\nReturned Value: 0\n[0.00 Nm]");
        }
        EXPECT_EQ(b.firmware.lockedWrites(), 0);
    }
}

TEST(FactoryZeroTest, OffsetsTheRegisterCantHoldAreNotWrittenAndAreReadAgain)
{
    ZeroBench b(30000, 10000);
    MeterBench::button(b.page, "factoryZeroButton")->click();
    ASSERT_TRUE(b.runUntil([&] { return b.logged("FactoryZero.factoryZeroStep=1") == 1; }));
    ASSERT_TRUE(b.runUntil(
        [&] { return b.logged("FactoryZeroActivity.offsetReceived offset=10000 factory=1") == 2; }));
    b.run(5000);
    EXPECT_FALSE(MeterBench::busy());
    EXPECT_EQ(b.firmware.registers(0x30, 2), offsetBytes(10000));
    EXPECT_EQ(b.logged("FactoryZero.settingFactoryOffset=40000"), 0);
    EXPECT_EQ(b.logged("FactoryZeroActivity.offsetChanged factory=1"), 0);
}

// The factory offset is made only of offsets read: one not shown when Step 1 is answered (its read
// was lost at the edge of range) is read first, and the factory zero goes on to its end.
TEST(FactoryZeroTest, OffsetsNotShownAreReadBeforeTheFactoryOffsetIsWritten)
{
    MeterBench b;
    b.answerer.press("No Answer", "OK");
    b.firmware.setRegisters(0x32, offsetBytes(120));
    b.firmware.setRegisters(0x30, offsetBytes(-20));
    b.openMeter();
    b.push(new QWidget);
    b.startOutage();
    auto* page = b.push(new FactoryZero(b.device.get(), b.window.get()));
    ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("No Answer").empty() && !MeterBench::busy(); }));
    b.endOutage();
    MeterBench::button(page, "factoryZeroButton")->click();
    const std::vector<QString> boxes =
        b.busyTextsUntil([&] { return b.logged("FactoryZero.factoryZeroStep=3") == 1 && !MeterBench::busy(); });
    EXPECT_EQ(boxes, (std::vector<QString>{"Performing factory zero\nStep 1: Calibrating",
                                           "Performing factory zero\nReading Offsets",
                                           "Performing factory zero\nStep 2: Updating Offset",
                                           "Performing factory zero\nStep 3: Recalibrating", "Reading Offset"}));
    EXPECT_EQ(b.firmware.registers(0x30, 2), offsetBytes(100));
    EXPECT_EQ(MeterBench::text(page, "factoryOffsetValue"), "100");
    EXPECT_EQ(MeterBench::text(page, "userOffsetValue"), "120");
}

// A calibration answer is the page's only when it answers the calibration the page asked: one
// cancelled after it went out is no step of the factory zero or zero asked next.
TEST(FactoryZeroTest, TheAnswerOfACancelledCalibrationIsNotTheNextOnes)
{
    struct Case
    {
        const char* what;
        const char* cancelled; // the button whose calibration is cancelled once it went out
        const char* next;      // the button pressed at once after
    };
    const Case cases[] = {{"Set Zero cancelled, then a factory zero", "setZeroButton", "factoryZeroButton"},
                          {"a factory zero's Step 1 cancelled, then Set Zero", "factoryZeroButton", "setZeroButton"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZeroBench b(120, 1000);
        b.answerer.press("Passed", "OK");
        auto requestsHeard = [&] {
            int heard = 0;
            for (const Bytes& data : b.meter.acknowledgedReceived()) {
                heard += data.size() >= 2 && data[0] == 0x01 && data[1] == 0xAA ? 1 : 0;
            }
            return heard;
        };
        b.firmware.calibration.value = 5;
        const int before = requestsHeard();
        MeterBench::button(b.page, c.cancelled)->click();
        ASSERT_TRUE(b.runUntil([&] { return requestsHeard() > before; }));
        apptest::cancelBusyBoxes();
        MeterBench::flush();
        // The meter answers the next calibration with another value.
        b.firmware.calibration.value = 9;
        MeterBench::button(b.page, c.next)->click();
        if (std::string(c.next) == "setZeroButton") {
            ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Passed").empty(); }));
            EXPECT_EQ(b.answerer.boxes("Passed")[0].text, "Returned Value: 9\n[0.28 Nm]");
            ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }));
            EXPECT_EQ(b.firmware.registers(0x30, 2), offsetBytes(1000));
        } else {
            ASSERT_TRUE(b.runUntil([&] { return b.logged("FactoryZero.factoryZeroStep=3") == 1 && !MeterBench::busy(); }));
            EXPECT_EQ(b.logged("FactoryZero.settingFactoryOffset=1120"), 1);
            EXPECT_EQ(b.firmware.registers(0x30, 2), offsetBytes(1120));
            EXPECT_EQ(MeterBench::text(b.page, "factoryOffsetValue"), "1120");
        }
        b.run(3000);
        EXPECT_FALSE(MeterBench::busy());
    }
}

// A factory zero that stops after the factory offset was replaced says so, with the offsets, in one
// box; its Finish makes the calibration it lacked and ends it whole.
TEST(FactoryZeroTest, AFactoryZeroStoppedAfterItsNewFactoryOffsetIsSaidHalfDoneAndFinished)
{
    struct Case
    {
        const char* what;
        bool cancel; // the user cancels Step 3; else the air fails under it
    };
    const Case cases[] = {{"the air fails at Step 3", false}, {"Cancel on Step 3", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZeroBench b(120, 1000);
        b.answerer.press("No Answer", "OK");
        MeterBench::button(b.page, "factoryZeroButton")->click();
        ASSERT_TRUE(b.runUntil(
            [&] { return MeterBench::busyTexts() == QStringList{"Performing factory zero\nStep 3: Recalibrating"}; }));
        if (c.cancel) {
            apptest::cancelBusyBoxes();
            MeterBench::flush();
            // The calibration went out all the same: its answer is lost.
            b.startOutage();
        } else {
            b.startOutage();
        }
        ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Factory Zero Not Finished").empty(); }, 20000));
        apptest::Screenshot::screen(b.window.get(), QString("factoryzero-half-done-") +
                                                        (c.cancel ? "cancelled" : "no-answer"));
        EXPECT_EQ(b.answerer.boxes("Factory Zero Not Finished")[0].text,
                  "The factory offset was changed from 1000 to 1120, but the calibration that follows it was not "
                  "made, so the factory zero is half done. Bring the ANT stick closer to the power meter, keep "
                  "the crank still, and press Finish.");
        if (c.cancel) {
            // The cancelled calibration's message is tried until it fails for good: no answer comes.
            const std::string failed = "VelonixPowerMeterDevice: command 13 failed: its message could not be delivered";
            ASSERT_TRUE(b.runUntil([&] { return b.logged(failed) > 0; }, 20000));
        }
        b.run(5000);
        EXPECT_TRUE(b.answerer.boxes("No Answer").empty());
        EXPECT_EQ(b.firmware.registers(0x30, 2), offsetBytes(1120));

        b.endOutage();
        const int calibrations = b.logged("FactoryZero.calibrateReceived passed=1 result=0");
        b.answerer.press("Factory Zero Not Finished", "Finish");
        ASSERT_TRUE(b.runUntil([&] { return b.logged("FactoryZero.factoryZeroStep=3") == 1 && !MeterBench::busy(); }));
        EXPECT_EQ(b.logged("FactoryZero.calibrateReceived passed=1 result=0"), calibrations + 1);
        EXPECT_EQ(MeterBench::text(b.page, "userOffsetValue"), "120");
        EXPECT_EQ(MeterBench::text(b.page, "factoryOffsetValue"), "1120");
        EXPECT_TRUE(b.answerer.boxes("No Answer").empty());
    }
}

// The window is closed in the middle of a factory zero. Past its new factory offset the window waits
// for the factory zero to end whole: one left half done is finished (the calibration it lacked), one
// at Step 2 goes on to its end. Where the meter does not answer, the window says the factory zero is
// half done and asks: "Try Again" (finishes it), "Close" (the meter as it stands) or "Keep Window Open" (the
// window and the page stay); Cancel on the finishing box keeps the window open too. At Step 1 nothing
// of the factory zero's own was written, and the window closes at once. On both meters.
TEST(FactoryZeroTest, ClosingTheWindowFinishesAHalfDoneFactoryZeroFirstOrSaysItCouldNot)
{
    enum class When
    {
        HalfDone, // stopped after its new factory offset: cancelled at Step 3
        Step2,    // the new factory offset on its way
        Step1,    // the first calibration on its way
    };
    struct Case
    {
        const char* what;
        When when;
        bool outOfReach;    // every message to the meter fails from the close on
        const char* answer; // to the window's box; "Cancel finish": Cancel on the page's busy box
        bool windowCloses;
        int factory;              // the factory offset at the end
        int calibrations;         // factory zeros ended whole after the close
        bool halfDoneSaid = true; // out of reach: the window says half done; else that it may be
    };
    const Case cases[] = {
        {"half done, the meter answers", When::HalfDone, false, nullptr, true, 1120, 1},
        {"half done, out of reach, Try Again once it is near", When::HalfDone, true, "Try Again", true, 1120,
         1},
        {"half done, out of reach, Close", When::HalfDone, true, "Close", true, 1120, 0},
        {"half done, out of reach, Keep Window Open", When::HalfDone, true, "Keep Window Open", false, 1120, 0},
        {"half done, Cancel on the finishing box", When::HalfDone, false, "Cancel finish", false, 1120, 0},
        {"at Step 2, the meter answers", When::Step2, false, nullptr, true, 1120, 1},
        // The new factory offset's write and the read of what the meter holds fail: the window says the
        // factory zero may be half done; Try Again reads the factory offset, which is the old one.
        {"at Step 2, out of reach, Try Again once it is near", When::Step2, true, "Try Again", true, 1000, 0,
         false},
        {"at Step 1", When::Step1, false, nullptr, true, 1000, 0},
    };
    const QString step3 = "Performing factory zero\nStep 3: Recalibrating";
    for (const bool fickle : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fickle ? ", fickle meter" : ""));
            ZeroBench b(120, 1000, fickle);
            b.answerer.press("No Answer", "OK");
            // Step 3 answered: the factory zero ended whole.
            auto calibrated = [&] { return b.logged("FactoryZero.factoryZeroStep=3"); };
            MeterBench::button(b.page, "factoryZeroButton")->click();
            QString waited;
            switch (c.when) {
            case When::HalfDone:
                ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{step3}; }));
                // Step 3 is cancelled; its answer is lost.
                apptest::cancelBusyBoxes();
                MeterBench::flush();
                b.startOutage();
                ASSERT_TRUE(
                    b.runUntil([&] { return !b.answerer.boxes("Factory Zero Not Finished").empty(); }));
                b.run(10000);
                b.endOutage();
                ASSERT_TRUE(b.zeroHalfDone());
                waited = step3;
                break;
            case When::Step2:
                ASSERT_TRUE(b.runUntil([&] {
                    return MeterBench::busyTexts() ==
                           QStringList{"Performing factory zero\nStep 2: Updating Offset"};
                }));
                waited = "Performing factory zero\nStep 2: Updating Offset";
                break;
            case When::Step1:
                ASSERT_EQ(MeterBench::busyTexts(),
                          QStringList{"Performing factory zero\nStep 1: Calibrating"});
                break;
            }
            const int before = calibrated();
            const bool cancelFinish = c.answer != nullptr && std::string(c.answer) == "Cancel finish";
            if (c.outOfReach || cancelFinish) {
                b.startOutage();
            }
            if (c.when == When::Step1) {
                EXPECT_TRUE(b.window->close());
                MeterBench::flush();
                EXPECT_FALSE(b.window->isVisible());
            } else {
                EXPECT_FALSE(b.window->close()) << "closed with the factory zero half done";
                MeterBench::flush();
                EXPECT_TRUE(b.window->isVisible());
                EXPECT_EQ(MeterBench::busyTexts(),
                          QStringList{waited + "\n\nPelotune closes once the factory zero has ended."});
                apptest::Screenshot::screen(b.window.get(), "close-during-factoryzero-finishing");
                // Closing again while the meter is asked changes nothing.
                EXPECT_FALSE(b.window->close());
                MeterBench::flush();
                EXPECT_TRUE(b.window->isVisible());
            }

            if (cancelFinish) {
                b.run(500);
                apptest::cancelBusyBoxes();
                MeterBench::flush();
                // The page says what is left, not the window.
                ASSERT_TRUE(
                    b.runUntil([&] { return b.answerer.boxes("Factory Zero Not Finished").size() == 2; }));
                EXPECT_EQ(b.closeNotPutBackBox(), nullptr);
                b.answerer.press("Factory Zero Not Finished", "Cancel");
                b.run(10000);
                b.endOutage();
            } else if (c.outOfReach) {
                QMessageBox* said = nullptr;
                ASSERT_TRUE(b.runUntil([&] { return (said = b.closeNotPutBackBox()) != nullptr; }, 60000));
                EXPECT_EQ(said->windowTitle(), "Factory Zero Not Finished");
                EXPECT_EQ(
                    said->text(),
                    c.halfDoneSaid
                        ? "The factory offset was changed from 1000 to 1120, but the calibration that "
                          "follows "
                          "it was not made, so the factory zero is half done. If Pelotune is closed now, the "
                          "power meter stays so.\n\nBring the ANT stick closer to the power meter, keep the "
                          "crank still, and press Try Again."
                        : "The power meter did not confirm the change of the factory offset from 1000 to "
                          "1120, and it did not answer when asked what it holds, so the factory zero may be "
                          "half done. If Pelotune is closed now, the power meter may stay so.\n\nBring the "
                          "ANT stick closer to the power meter, keep the crank still, and press Try Again.");
                EXPECT_EQ(MeterBench::buttonTexts(said), (QStringList{"Close", "Keep Window Open", "Try Again"}));
                EXPECT_FALSE(MeterBench::busy());
                EXPECT_EQ(b.answerer.boxes("Factory Zero Not Finished").size(),
                          c.when == When::HalfDone ? 2u : 1u)
                    << "said twice";
                EXPECT_TRUE(b.answerer.boxes("Not Confirmed").empty()) << "said twice";
                EXPECT_TRUE(b.answerer.boxes("No Answer").empty());
                apptest::Screenshot::screen(b.window.get(), "close-during-factoryzero-not-finished");
                if (std::string(c.answer) == "Try Again") {
                    b.healAir();
                }
                ASSERT_TRUE(support::clickButton(said, c.answer));
                MeterBench::flush();
            }
            if (c.windowCloses) {
                ASSERT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }));
            } else {
                b.run(3000);
                EXPECT_TRUE(b.window->isVisible());
                EXPECT_EQ(b.currentPage(), b.page);
                EXPECT_FALSE(MeterBench::busy());
            }
            b.run(3000);
            EXPECT_EQ(offsetOf(b.firmware.registers(0x30, 2)), c.factory);
            EXPECT_EQ(calibrated() - before, c.calibrations);
            if (!c.windowCloses) {
                // The page stays as the user left it, the factory zero half done; a close once the
                // meter is near finishes it.
                EXPECT_TRUE(b.zeroHalfDone());
                b.healAir();
                EXPECT_FALSE(b.window->close());
                ASSERT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }));
                EXPECT_EQ(calibrated() - before, c.calibrations + 1);
            }
        }
    }
}

// An offset shown "--" is read again once the meter answers again, without opening the page again:
// after a read the air lost, and after a Cancel where a calibration may have run.
TEST(FactoryZeroTest, OffsetsShownUnknownAreReadAgainOnceTheMeterAnswers)
{
    struct Case
    {
        const char* what;
        bool openedAtTheEdge; // else Set Zero at the edge, cancelled once its request went out
    };
    const Case cases[] = {{"opened at the edge of range", true}, {"Set Zero cancelled at the edge", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterBench b;
        b.answerer.press("No Answer", "OK");
        b.firmware.setRegisters(0x32, offsetBytes(120));
        b.firmware.setRegisters(0x30, offsetBytes(-20));
        b.openMeter();
        b.push(new QWidget);
        if (c.openedAtTheEdge) {
            b.startOutage();
        }
        auto* page = b.push(new FactoryZero(b.device.get(), b.window.get()));
        if (c.openedAtTheEdge) {
            ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("No Answer").empty() && !MeterBench::busy(); }));
            EXPECT_EQ(MeterBench::text(page, "userOffsetValue"), "--");
        } else {
            ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }));
            b.startOutage();
            MeterBench::button(page, "setZeroButton")->click();
            b.run(500);
            apptest::cancelBusyBoxes();
            MeterBench::flush();
            b.run(10000);
            EXPECT_EQ(MeterBench::text(page, "userOffsetValue"), "--");
        }
        apptest::Screenshot::screen(b.window.get(), QString("factoryzero-offsets-unknown-") +
                                                        (c.openedAtTheEdge ? "opened" : "zero-cancelled"));
        b.endOutage();
        ASSERT_TRUE(b.runUntil(
            [&] {
                return MeterBench::text(page, "userOffsetValue") == "120" &&
                       MeterBench::text(page, "factoryOffsetValue") == "-20";
            },
            20000))
            << MeterBench::text(page, "userOffsetValue").toStdString() << " "
            << MeterBench::text(page, "factoryOffsetValue").toStdString();
        apptest::Screenshot::screen(b.window.get(), QString("factoryzero-offsets-read-again-") +
                                                        (c.openedAtTheEdge ? "opened" : "zero-cancelled"));
        EXPECT_FALSE(MeterBench::busy());
    }
}

// A factory zero that ran to its end, whose last read (the user offset Step 3 left) the meter does not
// answer: one box says the factory zero is done (or, where a calibration failed, only that the offset
// was not read) and that the offset shows once the meter answers, as it then does. Nothing says to
// open the page again.
template <class Bench> void lastReadOfAFactoryZeroLost(Bench& b, bool passes)
{
    b.firmware.calibration.passes = passes;
    for (const char* title : {"No Answer", "Failed", FactoryZero::kDoneTitle}) {
        b.answerer.press(title, "OK");
    }
    MeterBench::button(b.page, "factoryZeroButton")->click();
    ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{"Reading Offset"}; }));
    b.startOutage();
    ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }, 30000));
    b.run(1000);
    EXPECT_EQ(MeterBench::text(b.page, "userOffsetValue"), "--");
    const auto done = b.answerer.boxes(FactoryZero::kDoneTitle);
    const auto noAnswer = b.answerer.boxes("No Answer");
    ASSERT_EQ(done.size(), passes ? 1u : 0u);
    ASSERT_EQ(noAnswer.size(), passes ? 0u : 1u);
    const QString text = (passes ? done : noAnswer).at(0).text;
    if (passes) {
        EXPECT_TRUE(text.startsWith("The factory zero is done.")) << text.toStdString();
    } else {
        EXPECT_EQ(b.answerer.boxes("Failed").size(), 1u);
    }
    EXPECT_TRUE(text.contains("shown once the power meter answers")) << text.toStdString();
    for (const auto& box : b.answerer.boxes()) {
        EXPECT_FALSE(box.text.contains("open this page again")) << box.text.toStdString();
    }
    EXPECT_FALSE(b.zeroHalfDone());
    b.endOutage();
    EXPECT_TRUE(b.runUntil([&] { return MeterBench::text(b.page, "userOffsetValue") == "120"; }, 20000));
    apptest::Screenshot::screen(b.window.get(), "factoryzero-done-offset-read-again");
    EXPECT_EQ(MeterBench::text(b.page, "factoryOffsetValue"), "1120");
    EXPECT_FALSE(MeterBench::busy());
}

TEST(FactoryZeroTest, AFactoryZeroWhoseLastReadIsLostIsSaidDone)
{
    for (const bool passes : {true, false}) {
        SCOPED_TRACE(passes ? "calibrations pass" : "calibrations fail");
        ZeroBench b(120, 1000);
        lastReadOfAFactoryZeroLost(b, passes);
    }
}

TEST(FactoryZeroTest, AtTheWindowsPaceAFactoryZeroWhoseLastReadIsLostIsSaidDone)
{
    apptest::RealPace<ZeroBench> b(120, 1000);
    b.shotPrefix = "factoryzero-last-read-lost";
    lastReadOfAFactoryZeroLost(b, true);
}

} // namespace
