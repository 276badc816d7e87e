#include "MeterBench.h"
#include "PageTimers.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using apptest::MeterBench;
using apptest::PageTimers;

// The bench's timers as the toolkit runs them: a repeating timer goes on, a single shot stops, a
// timer started again is timed anew, and the wall clock fires none of them.
TEST(PageTimersTest, TimersRunOnTheBenchsTimeAsTheToolkitRunsThem)
{
    QObject root;
    PageTimers timers(&root);
    auto* repeating = new QTimer(&root);
    repeating->setInterval(1000);
    auto* single = new QTimer(&root);
    single->setInterval(1000);
    single->setSingleShot(true);
    int repeats = 0;
    int shots = 0;
    QObject::connect(repeating, &QTimer::timeout, [&] { ++repeats; });
    QObject::connect(single, &QTimer::timeout, [&] { ++shots; });
    repeating->start();
    single->start();

    struct Step
    {
        int ms;
        int repeats;
        int shots;
    };
    // Started at 0: due at 1000, 2000, ... and fired at the first step at or past each.
    const Step steps[] = {{990, 0, 0}, {33, 1, 1}, {990, 2, 1}, {33, 2, 1}, {3000, 5, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ms);
        for (int elapsed = 0; elapsed < step.ms; elapsed += 33) {
            timers.advance(33);
        }
        EXPECT_EQ(repeats, step.repeats);
        EXPECT_EQ(shots, step.shots);
    }
    EXPECT_TRUE(repeating->isActive());
    EXPECT_FALSE(single->isActive());

    // The wall clock's turn of the toolkit fires none of them.
    single->start(10);
    QTest::qWait(100);
    EXPECT_EQ(repeats, 5);
    EXPECT_EQ(shots, 1);

    // Started again while it runs, as between two steps or from its own timeout: timed from then on.
    single->start(1000);
    timers.advance(500);
    single->start(1000);
    timers.advance(900);
    EXPECT_EQ(shots, 1);
    timers.advance(100);
    EXPECT_EQ(shots, 2);
    QObject::connect(single, &QTimer::timeout, [&] { single->start(300); });
    single->start(1000);
    timers.advance(1000);
    EXPECT_EQ(shots, 3);
    timers.advance(299);
    EXPECT_EQ(shots, 3);
    timers.advance(1);
    EXPECT_EQ(shots, 4);
}

// After "Disconnected" the window's back timer runs on the bench's time, and the meter goes with
// its pages as the window lets it go.
TEST(PageTimersTest, TheBenchLetsTheMeterGoWithItsPagesOnItsOwnTime)
{
    MeterBench b;
    b.openMeter();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.push(new QWidget);
    ASSERT_EQ(b.stack()->count(), 3);
    b.window->allBackTimer();
    QTest::qWait(1300);
    MeterBench::flush();
    EXPECT_EQ(b.stack()->count(), 3) << "the back timer ran on the wall clock";
    b.run(900);
    EXPECT_EQ(b.stack()->count(), 3);
    ASSERT_TRUE(b.runUntil([&] { return b.stack()->count() == 2; }, 200));
    EXPECT_EQ(b.device, nullptr);
}

// A box is answered at the bench's steps, never at a moment the wall clock chose: whether it is
// still up when the test looks does not depend on how busy the machine is. A blocking box, which
// waits in a loop of its own, is still answered there.
TEST(PageTimersTest, TheBenchAnswersBoxesAtItsOwnStepsAndBlockingOnesInTheirOwnLoop)
{
    MeterBench b;
    b.answerer.press("Question", "OK");
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, "Question", "Go on?", QMessageBox::Ok, b.window.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
    QTest::qWait(100);
    MeterBench::flush();
    ASSERT_FALSE(box.isNull());
    EXPECT_TRUE(box->isVisible()) << "answered on the wall clock";
    b.tick();
    MeterBench::flush();
    EXPECT_TRUE(box.isNull());

    QMessageBox blocking(QMessageBox::Question, "Question", "Go on?", QMessageBox::Ok | QMessageBox::Cancel,
                         b.window.get());
    // Only if nothing answers it.
    QTimer::singleShot(10000, &blocking, [&] { blocking.done(QMessageBox::Cancel); });
    EXPECT_EQ(blocking.exec(), QMessageBox::Ok);
    EXPECT_EQ(b.answerer.boxes("Question").size(), 2u);
}

} // namespace
