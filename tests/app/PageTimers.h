#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

namespace apptest {

// Runs the toolkit timers of a page (and of any timer added with `also`) on the stick's time instead
// of the wall clock, as the toolkit runs them: a test which pumps the meter 33 ms at a time sees a
// 1000 ms timer fire after 1000 ms of that time; a single-shot timer stops when it fires, a repeating
// one goes on and fires again an interval after it was due. A timer is timed from its start: one
// started (or started again) while it is watched from the stick's time of that moment, one first seen
// running from the start of the step that found it. While the object lives, the wall clock's timer
// events of these timers are swallowed, so that none fires at an unforeseeable point of a test.
class PageTimers : public QObject
{
public:
    explicit PageTimers(QObject* root = nullptr) : root(root)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    ~PageTimers() override
    {
        watched.clear();
        if (QCoreApplication::instance() != nullptr) {
            QCoreApplication::instance()->removeEventFilter(this);
        }
    }

    PageTimers(const PageTimers&) = delete;
    PageTimers& operator=(const PageTimers&) = delete;

    void watch(QObject* newRoot)
    {
        root = newRoot;
        watched.clear();
    }

    // A timer outside the watched tree that runs on the stick's time as well.
    void also(QTimer* timer) { extra.emplace_back(timer); }

    void advance(int ms)
    {
        const long long stepStart = now;
        now += ms;
        std::vector<QPointer<QTimer>> due;
        for (QTimer* timer : timersHere()) {
            Watched& entry = follow(timer, stepStart);
            if (timer->isActive() && now - entry.since >= timer->interval()) {
                due.push_back(timer);
            }
        }
        for (const QPointer<QTimer>& timer : due) {
            if (timer.isNull() || !timer->isActive()) {
                continue;
            }
            if (timer->isSingleShot()) {
                timer->stop();
            } else {
                // As the toolkit keeps a repeating timer's beat: the next interval counts from when
                // this one was due, unless it fell a whole interval behind.
                Watched& entry = watched[timer.data()];
                entry.since += timer->interval();
                if (now - entry.since >= timer->interval()) {
                    entry.since = now;
                }
            }
            QMetaObject::invokeMethod(timer.data(), "timeout", Qt::DirectConnection);
        }
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && runsHere(object)) {
            return true;
        }
        return QObject::eventFilter(object, event);
    }

private:
    struct Watched
    {
        long long since = 0;
        std::unique_ptr<QPropertyNotifier> started;
    };

    std::vector<QTimer*> timersHere() const
    {
        std::vector<QTimer*> timers;
        if (!root.isNull()) {
            const QList<QTimer*> children = root->findChildren<QTimer*>();
            timers.assign(children.begin(), children.end());
        }
        for (const QPointer<QTimer>& timer : extra) {
            if (!timer.isNull()) {
                timers.push_back(timer.data());
            }
        }
        return timers;
    }

    Watched& follow(QTimer* timer, long long stepStart)
    {
        auto found = watched.find(timer);
        if (found != watched.end()) {
            return found->second;
        }
        Watched& entry = watched[timer];
        entry.since = stepStart;
        // Every start and stop of the timer is told: a start times it from this moment.
        entry.started = std::make_unique<QPropertyNotifier>(timer->bindableActive().addNotifier([this, timer] {
            auto at = watched.find(timer);
            if (at != watched.end() && timer->isActive()) {
                at->second.since = now;
            }
        }));
        connect(timer, &QObject::destroyed, this, [this, timer] { watched.erase(timer); });
        return entry;
    }

    bool runsHere(QObject* object) const
    {
        auto* timer = qobject_cast<QTimer*>(object);
        if (timer == nullptr) {
            return false;
        }
        for (const QPointer<QTimer>& other : extra) {
            if (other.data() == timer) {
                return true;
            }
        }
        for (QObject* up = timer->parent(); up != nullptr && !root.isNull(); up = up->parent()) {
            if (up == root.data()) {
                return true;
            }
        }
        return false;
    }

    QPointer<QObject> root;
    std::vector<QPointer<QTimer>> extra;
    std::map<QTimer*, Watched> watched;
    long long now = 0;
};

} // namespace apptest
