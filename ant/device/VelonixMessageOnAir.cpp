#include "ant/device/VelonixMessageOnAir.h"

namespace vant::device {

namespace {

// A command message whose transfer failed goes again this long after, while the channel is open.
constexpr int64_t kResendDelay = 250;
// A command message whose end the stick has not reported for this long is taken as failed.
constexpr int64_t kLostEndTime = 5000;
// Tries of one command message on an open channel before its request fails (a write whose write
// message may have gone out is read back first). A meter may lose 40 % of the acknowledgements of the
// messages it takes: every try of one message fails for it about once in 60,000 messages.
constexpr int kMaxSends = 12;

} // namespace

void VelonixMessageOnAir::trySent(int64_t clock)
{
    ++mRecord->sends;
    mRecord->failed = false;
    mSince = clock;
}

void VelonixMessageOnAir::tryFailed(int64_t clock)
{
    mRecord->failed = true;
    mResendAt = clock + kResendDelay;
}

bool VelonixMessageOnAir::endLost(int64_t clock) const
{
    return mRecord && !mRecord->failed && clock - mSince > kLostEndTime;
}

bool VelonixMessageOnAir::resendDue(int64_t clock) const
{
    return mRecord && mRecord->failed && clock >= mResendAt;
}

bool VelonixMessageOnAir::triesLeft() const
{
    return mRecord->sends < kMaxSends;
}

} // namespace vant::device
