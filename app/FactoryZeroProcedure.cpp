/*
 * Tracks a three-step factory zero as the page reports each request and answer. start() clears the
 * record and enters Step 1, and the offsets shown or read supply the parts of the new factory
 * offset. writing(), written() and factoryOffsetRead() decide whether the factory offset was
 * replaced, and a calibration answered at Step 3 marks the change whole. finish() goes back to
 * Step 3 and keeps the old and new offsets.
 */
#include "app/FactoryZeroProcedure.h"

int FactoryZeroProcedure::number() const
{
    switch (current) {
    case Step::None:
        return 0;
    case Step::ReadingOffsets:
    case Step::Calibrating:
        return 1;
    case Step::UpdatingOffset:
    case Step::ReadingBack:
        return 2;
    case Step::Recalibrating:
    case Step::ReadingUserOffset:
        return 3;
    }
    return 0;
}

void FactoryZeroProcedure::start()
{
    *this = FactoryZeroProcedure();
    current = Step::Calibrating;
}

void FactoryZeroProcedure::offsetsShown(std::optional<int> userShown, std::optional<int> factoryShown)
{
    user = userShown;
    factory = factoryShown;
    // The optional is tested for having a value, so an unknown user or factory offset leads to
    // reading it.
    if (missingOffset()) {
        current = Step::ReadingOffsets;
    }
}

void FactoryZeroProcedure::offsetRead(bool isFactory, int offset)
{
    (isFactory ? factory : user) = offset;
}

std::optional<bool> FactoryZeroProcedure::missingOffset() const
{
    if (!user) {
        return false;
    }
    if (!factory) {
        return true;
    }
    return std::nullopt;
}

void FactoryZeroProcedure::finish()
{
    current = Step::Recalibrating;
}

void FactoryZeroProcedure::calibrated(bool passed)
{
    // One failed calibration stays recorded for the rest of the run.
    failed = failed || !passed;
    if (current == Step::Recalibrating) {
        recalibrated = true;
    }
}

void FactoryZeroProcedure::writing(int oldOffset, int newOffset)
{
    from = oldOffset;
    to = newOffset;
    wrote = true;
    current = Step::UpdatingOffset;
}

void FactoryZeroProcedure::written()
{
    replaced = true;
    current = Step::ReadingBack;
}

void FactoryZeroProcedure::factoryOffsetRead(int offset)
{
    // Only a write whose outcome is still open is settled. A value matching neither offset leaves
    // it open: reading 140 after writing 135 over 120 settles nothing.
    if (!wrote || replaced || keptOld) {
        return;
    }
    if (offset == to) {
        replaced = true;
    } else if (offset == from) {
        keptOld = true;
    }
}

void FactoryZeroProcedure::recalibrating()
{
    current = Step::Recalibrating;
}

void FactoryZeroProcedure::clear()
{
    *this = FactoryZeroProcedure();
}
