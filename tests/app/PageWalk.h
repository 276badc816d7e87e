#pragma once

#include "MeterBench.h"

#include <QApplication>
#include <QDialog>
#include <QProgressDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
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

// The seeds `first` to `last`.
inline std::vector<std::uint32_t> seedRange(std::uint32_t first, std::uint32_t last)
{
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t seed = first; seed <= last; ++seed) {
        seeds.push_back(seed);
    }
    return seeds;
}

// The seeds 1 to `count`: a CI run's walks.
inline std::vector<std::uint32_t> seedsUpTo(std::uint32_t count)
{
    return seedRange(1, count);
}

// Walks each seed in turn, under a trace that names it, until a walk fails.
template <class Walk>
void walkEach(const std::vector<std::uint32_t>& seeds, Walk walk)
{
    for (std::uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (PELOTUNE_WALK_SEED=" + std::to_string(seed) +
                     " runs it alone)");
        walk(seed);
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

// One CTest entry of a walk test: the seeds `first` to `last`, on the project's meter or a fickle one.
// A test's seeds are split over entries so that none runs long.
struct WalkEntry
{
    bool fickle;
    std::uint32_t first;
    std::uint32_t last;
};

// Names the entry in gtest's output rather than its bytes.
inline void PrintTo(const WalkEntry& entry, std::ostream* out)
{
    *out << "seeds " << entry.first << " to " << entry.last << (entry.fickle ? " on a fickle meter" : "");
}

// The entry's name: `meter` (on the project's meter) or "FickleMeter", then its seeds, as in
// "MeterSeeds3To4".
inline std::string walkEntryName(const WalkEntry& entry, const std::string& meter)
{
    const std::string seeds = "Seeds" + std::to_string(entry.first) + "To" + std::to_string(entry.last);
    return (entry.fickle ? std::string("FickleMeter") : meter) + seeds;
}

// A walk test's entries: `count` of `seedsPerEntry` seeds each from seed 1 on, on the project's meter,
// then the same on a fickle one.
inline std::vector<WalkEntry> walkEntries(std::uint32_t seedsPerEntry, std::uint32_t count)
{
    std::vector<WalkEntry> entries;
    for (bool fickle : {false, true}) {
        for (std::uint32_t first = 1; first < 1 + count * seedsPerEntry; first += seedsPerEntry) {
            entries.push_back({fickle, first, first + seedsPerEntry - 1});
        }
    }
    return entries;
}

// The same entries as gtest parameters (fickle, n), the n-th range of a test's seeds, for the tests
// whose CTest names carry the parameters so.
using WalkRange = std::tuple<bool, std::uint32_t>;

inline auto walkRanges(std::uint32_t count)
{
    return ::testing::Combine(::testing::Bool(), ::testing::Range(std::uint32_t{0}, count));
}

// The entry a range stands for.
inline WalkEntry entryOf(const WalkRange& range, std::uint32_t seedsPerEntry)
{
    const std::uint32_t first = std::get<1>(range) * seedsPerEntry + 1;
    return {std::get<0>(range), first, first + seedsPerEntry - 1};
}

// Names walkRanges' entries as walkEntryName does.
inline auto walkRangeNames(std::uint32_t seedsPerEntry, std::string meter)
{
    return [seedsPerEntry, meter](const ::testing::TestParamInfo<WalkRange>& info) {
        return walkEntryName(entryOf(info.param, seedsPerEntry), meter);
    };
}

// Where the walks that PELOTUNE_WALKS adds run: in the entry from seed 1 alone, the other entries
// skipped, or there beside the other entries.
enum class AddedWalks
{
    Alone,
    BesideTheOthers
};

// Walks the entry's seeds (walkEach), the last thing of a test. The entry from seed 1 also walks the
// seeds the environment asks for (walkSeeds); the others are skipped while PELOTUNE_WALK_SEED asks for
// one seed alone, and while PELOTUNE_WALKS adds walks that run `added`.
template <class Walk>
void walkEntry(const WalkEntry& entry, AddedWalks added, Walk walk)
{
    const std::vector<std::uint32_t> seeds = seedRange(entry.first, entry.last);
    if (entry.first == 1) {
        walkEach(walkSeeds(seeds), walk);
        return;
    }
    if (std::getenv("PELOTUNE_WALK_SEED") != nullptr ||
        (added == AddedWalks::Alone && std::getenv("PELOTUNE_WALKS") != nullptr)) {
        GTEST_SKIP() << "the seeds asked for run in the entry from seed 1";
    }
    walkEach(seeds, walk);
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
