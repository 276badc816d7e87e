#pragma once

#include "ant/device/VelonixPowerMeterDeviceListener.h"
#include "ant/device/VelonixRequest.h"

#include <deque>
#include <utility>
#include <vector>

namespace vant::device {

// The requests of a power meter's listeners, in one queue run in the order asked, but that a write
// (or another command) goes before the reads that have not started; its head is the request under
// way. Every ask of a listener gets a ticket, a number above 0 never given twice by one queue; an ask
// that joins a request already waiting (the same read asked twice) gets a ticket of its own in that
// request.
class VelonixCommandQueue
{
public:
    using const_iterator = std::deque<VelonixRequest>::const_iterator;

    // An ask of a listener begins: lastTicket() is 0 until it is queued.
    void beginAsk() { mAskTicket = 0; }
    // The ticket of the ask just made, 0 when it was refused.
    int lastTicket() const { return mAskTicket; }
    // Queues `request` with the ask's ticket, or gives the ticket to the request it joins.
    void add(VelonixRequest request);

    bool empty() const { return mRequests.empty(); }
    VelonixRequest& front() { return mRequests.front(); }
    const VelonixRequest& front() const { return mRequests.front(); }
    const_iterator begin() const { return mRequests.begin(); }
    const_iterator end() const { return mRequests.end(); }
    void popFront() { mRequests.pop_front(); }
    // The head, taken out of the queue.
    VelonixRequest takeFront();
    // The head, when `id` is its id.
    VelonixRequest* headWithId(int id);

    // Gives up `ticket`'s share of the request holding it. A request another ticket still waits for
    // goes on, its end no longer this asker's. The request only `ticket` waits for, else null (an
    // unknown ticket too): whether it goes is the caller's to tell (remove).
    VelonixRequest* giveUpShare(int ticket);
    // Takes `request`, one of the queue's, out of it.
    void remove(const VelonixRequest& request);

    // True while `ending` tells of the end of the request holding `ticket`.
    bool ends(int ticket) const;
    // The tickets of the requests waiting that `what` names (location 0 of a register standing for
    // any), in the order asked.
    std::vector<int> ticketsOf(const PowerMeterRequest& what) const;
    // Tells of `request`'s end through `report`, with ends() true for its tickets.
    template <class Report> void ending(const VelonixRequest& request, Report report)
    {
        std::vector<int> before = std::move(mEnding);
        mEnding = request.tickets;
        report();
        mEnding = std::move(before);
    }

private:
    // A read (or calibration request) like one already waiting is that one: its answer reaches
    // every listener.
    VelonixRequest* joinsWaiting(const VelonixRequest& request);

    std::deque<VelonixRequest> mRequests;
    int mLastId = 0;
    // The last ticket given, the ticket of the ask just made, and the tickets of the request whose
    // end the listeners are being told.
    int mTickets = 0;
    int mAskTicket = 0;
    std::vector<int> mEnding;
    int mWritesAsked = 0;
};

} // namespace vant::device
