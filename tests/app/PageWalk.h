#pragma once

#include "MeterBench.h"

#include <QApplication>
#include <QDialog>
#include <QProgressDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace apptest {

// The seeds of a randomized walk of the pages: fixed ones, and as many more as the environment
// variable PELOTUNE_WALKS asks for (from the time, so that each such run tries new walks). A failure
// names its seed, and PELOTUNE_WALK_SEED runs that one walk alone.
inline std::vector<std::uint32_t> walkSeeds(std::vector<std::uint32_t> fixed)
{
    if (const char* one = std::getenv("PELOTUNE_WALK_SEED")) {
        return {static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10))};
    }
    if (const char* more = std::getenv("PELOTUNE_WALKS")) {
        std::random_device entropy;
        for (long i = std::strtol(more, nullptr, 10); i > 0; --i) {
            fixed.push_back(entropy());
        }
    }
    return fixed;
}

// The seeds 1 to `count`: a CI run's walks.
inline std::vector<std::uint32_t> seedsUpTo(std::uint32_t count)
{
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t seed = 1; seed <= count; ++seed) {
        seeds.push_back(seed);
    }
    return seeds;
}

// A user's random choices.
class Walker
{
public:
    explicit Walker(std::uint32_t seed) : random(seed) {}

    int below(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random); }
    template <class T> const T& pick(const std::vector<T>& from) { return from[below(static_cast<int>(from.size()))]; }

private:
    std::mt19937 random;
};

// A modal box is up (a busy box or a question): the user can only answer it, not touch the page.
inline bool modalBoxUp()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) {
            return true;
        }
    }
    return false;
}

// Cancels the visible busy boxes, as the user would.
inline void cancelBusyBoxes()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<QProgressDialog*>(widget);
        if (box != nullptr && box->isVisible()) {
            MeterBench::cancel(box);
        }
    }
}

} // namespace apptest
