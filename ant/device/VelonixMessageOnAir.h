#pragma once

#include "ant/device/VelonixRequest.h"

#include <cstdint>
#include <optional>

namespace vant::device {

// The command message handed to the channel and not yet known to have completed, when there is one,
// and the run of its tries. A failed one goes again after kResendDelay while the channel is open, and
// at once when the channel opens again; after kMaxSends failures in a row on an open channel its
// request fails. Its times are the device's update times.
class VelonixMessageOnAir
{
public:
    // The message: whose it is, how often it was sent in this run of tries, and whether the last try
    // failed.
    struct Record
    {
        VelonixRequest::Message bytes;
        int owner;                   // the request's id
        VelonixRequest::Stage stage; // the owner's stage when it was handed on
        bool query;                  // the ask's last message, whose completion makes the answer due
        int location;                // the register asked
        int length;
        int sends;
        bool failed;
        // A message of a read or query, not of a Send stage: the meter answers it.
        bool asks() const { return stage != VelonixRequest::Stage::Send; }
    };

    explicit operator bool() const { return mRecord.has_value(); }
    Record* operator->() { return &*mRecord; }
    const Record* operator->() const { return &*mRecord; }
    // `record` is the message under way now.
    void hold(const Record& record) { mRecord = record; }
    // None is under way.
    void reset() { mRecord.reset(); }

    // A try of it goes out at `clock`.
    void trySent(int64_t clock);
    // Its try failed at `clock`: it may go again kResendDelay later.
    void tryFailed(int64_t clock);
    // A try under way whose end has not been reported for kLostEndTime.
    bool endLost(int64_t clock) const;
    // A failed try whose time to go again has come.
    bool resendDue(int64_t clock) const;
    // Fewer than kMaxSends tries in this run.
    bool triesLeft() const;

private:
    std::optional<Record> mRecord;
    // When a message whose try failed may go again, and when the last try went out.
    int64_t mResendAt = 0;
    int64_t mSince = 0;
};

} // namespace vant::device
