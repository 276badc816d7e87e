#pragma once

#include "Screenshot.h"

#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QWidget>

#include <string>
#include <utility>

namespace apptest {

// A bench at the window's pace: each step of the stick's 33 ms takes as long on the wall clock, so
// that the page's watchdogs and the device's tries run as they do for a user. Pictures of the window
// are taken before every box is answered, where PELOTUNE_SCREENSHOTS asks for them. What comes before
// the part a test looks at may run as fast as the machine goes (unpaced() until paceFromNow()).
template <class Bench>
class RealPace : public Bench
{
public:
    template <class... Args>
    explicit RealPace(Args&&... args) : Bench(std::forward<Args>(args)...)
    {
        pace.start();
        this->answerer.beforeAnswer = [this](QWidget* box) {
            Screenshot::screen(this->window.get(), QString::fromStdString(shotPrefix) + "-" +
                                                       box->windowTitle().replace(' ', '-').toLower());
        };
    }

    void tick() override
    {
        Bench::tick();
        stick += Bench::kTick;
        if (!pacing) {
            return;
        }
        paced += Bench::kTick;
        const qint64 ahead = paced - pace.elapsed();
        if (ahead > 0) {
            QThread::msleep(static_cast<unsigned long>(ahead));
        }
    }

    // The wall clock's time since the bench was made, or since paceFromNow().
    qint64 wallMs() const { return pace.elapsed(); }
    // The stick's time since the bench was made: the sum of its updates.
    qint64 stickMs() const { return stick; }

    // The steps run as fast as the machine goes until paceFromNow().
    void unpaced() { pacing = false; }
    void paceFromNow()
    {
        pacing = true;
        pace.restart();
        paced = 0;
    }

    std::string shotPrefix = "real-pace";

private:
    QElapsedTimer pace;
    qint64 paced = 0;
    qint64 stick = 0;
    bool pacing = true;
};

} // namespace apptest
