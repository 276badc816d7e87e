#pragma once

#include <optional>

// The factory zero of the FactoryZero page, a procedure of several requests: Step 1 calibrates, Step
// 2 replaces the factory offset by the sum of the offsets shown and reads it back, Step 3 calibrates
// again, and the user offset it leaves is read at the end. The record says at which step it stands,
// what the factory offset was and became, and whether it stopped half done: the factory offset
// replaced and the calibration after it not made. Owned by the page, which sends the requests.
class FactoryZeroProcedure
{
public:
    enum class Step
    {
        // No factory zero under way.
        None,
        // Step 1: an offset not shown at the calibration's answer is read.
        ReadingOffsets,
        // Step 1: the first calibration.
        Calibrating,
        // Step 2: the new factory offset is being written.
        UpdatingOffset,
        // Step 2: the write was confirmed; the factory offset is read back.
        ReadingBack,
        // Step 3: the calibration after the new factory offset.
        Recalibrating,
        // The end: the user offset Step 3 left is read.
        ReadingUserOffset,
    };

    Step step() const { return current; }
    // The step number the page shows and logs (1 to 3; 0 when none is under way).
    int number() const;

    // "Perform Factory Zero", or "Finish" of one half done (from Step 3).
    void start();
    void finish();
    // Step 1 answered: the offsets shown (none when not known) make the new factory offset.
    void offsetsShown(std::optional<int> user, std::optional<int> factory);
    // An offset not shown at Step 1's answer, read; the one still missing, if any (user first).
    void offsetRead(bool factory, int offset);
    std::optional<bool> missingOffset() const;
    void readingOffsets() { current = Step::ReadingOffsets; }
    // The offsets the new factory offset is made of.
    int userOffset() const { return user.value_or(0); }
    int factoryOffset() const { return factory.value_or(0); }
    // A calibration of Step 1 or 3 was answered.
    void calibrated(bool passed);
    // Step 2 writes `to` over the factory offset `from`.
    void writing(int from, int to);
    // The meter confirmed the write.
    void written();
    // The meter holds `offset` as its factory offset (read back at Step 2, or after it stopped).
    void factoryOffsetRead(int offset);
    void recalibrating();
    void readingUserOffset() { current = Step::ReadingUserOffset; }
    // It stopped where it was (Cancel, a request given up, the page left); what was done is kept.
    void stop() { current = Step::None; }
    // It ended whole, or was dropped with the page.
    void clear();

    // The factory offset was replaced and the calibration after it not made.
    bool halfDone() const { return replaced && !recalibrated; }
    // A write of Step 2 was asked whose outcome is not known yet.
    bool writeUnknown() const { return wrote && !replaced && !keptOld; }
    bool anyFailed() const { return failed; }
    int oldOffset() const { return from; }
    int newOffset() const { return to; }

private:
    Step current = Step::None;
    std::optional<int> user;
    std::optional<int> factory;
    int from = 0;
    int to = 0;
    bool wrote = false;
    bool replaced = false;
    bool keptOld = false;
    bool recalibrated = false;
    bool failed = false;
};
