#include "ant/device/VelonixCommandQueue.h"

#include <algorithm>

namespace vant::device {

void VelonixCommandQueue::add(VelonixRequest request)
{
    mAskTicket = ++mTickets;
    if (VelonixRequest* joined = joinsWaiting(request)) {
        joined->tickets.push_back(mAskTicket);
        return;
    }
    request.tickets = {mAskTicket};
    request.id = ++mLastId;
    if (!request.what.read) {
        ++mWritesAsked;
    }
    request.writesBefore = mWritesAsked;
    auto at = mRequests.end();
    if (!request.what.read) {
        // A write (or another command) goes before the reads that have not started, as the pages
        // wait for it: a read then tells what the write left, which the meter holds since it was asked.
        at = std::find_if(mRequests.begin(), mRequests.end(), [](const VelonixRequest& waiting) {
            return waiting.what.read && !waiting.started;
        });
    }
    mRequests.insert(at, std::move(request));
}

VelonixRequest* VelonixCommandQueue::joinsWaiting(const VelonixRequest& request)
{
    auto joined = mRequests.end();
    if (request.what.command == PowerMeterCommand::Calibration) {
        joined = std::find_if(mRequests.begin(), mRequests.end(), [&](const VelonixRequest& waiting) {
            return !waiting.started && waiting.what.command == PowerMeterCommand::Calibration &&
                   waiting.messages == request.messages;
        });
    } else if (request.what.read) {
        // Only one asked since the last write was asked: a read asked after a write tells what the
        // write left. So does one that has not started: every write goes before it.
        joined = std::find_if(mRequests.begin(), mRequests.end(), [&](const VelonixRequest& waiting) {
            return waiting.what == request.what && waiting.location == request.location &&
                   waiting.length == request.length &&
                   (waiting.writesBefore == mWritesAsked || !waiting.started);
        });
    }
    return joined == mRequests.end() ? nullptr : &*joined;
}

VelonixRequest VelonixCommandQueue::takeFront()
{
    VelonixRequest head = std::move(mRequests.front());
    mRequests.pop_front();
    return head;
}

VelonixRequest* VelonixCommandQueue::headWithId(int id)
{
    return !mRequests.empty() && mRequests.front().id == id ? &mRequests.front() : nullptr;
}

VelonixRequest* VelonixCommandQueue::giveUpShare(int ticket)
{
    auto waiting = std::find_if(mRequests.begin(), mRequests.end(), [ticket](const VelonixRequest& request) {
        return std::find(request.tickets.begin(), request.tickets.end(), ticket) != request.tickets.end();
    });
    if (waiting == mRequests.end()) {
        return nullptr;
    }
    if (waiting->tickets.size() > 1) {
        // Another asker still waits for it: it goes on, and its end is no longer this asker's.
        waiting->tickets.erase(std::find(waiting->tickets.begin(), waiting->tickets.end(), ticket));
        return nullptr;
    }
    return &*waiting;
}

void VelonixCommandQueue::remove(const VelonixRequest& request)
{
    mRequests.erase(std::find_if(mRequests.begin(), mRequests.end(),
                                 [&request](const VelonixRequest& waiting) { return &waiting == &request; }));
}

bool VelonixCommandQueue::ends(int ticket) const
{
    return ticket > 0 && std::find(mEnding.begin(), mEnding.end(), ticket) != mEnding.end();
}

std::vector<int> VelonixCommandQueue::ticketsOf(const PowerMeterRequest& what) const
{
    std::vector<int> tickets;
    for (const VelonixRequest& request : mRequests) {
        if (request.matches(what)) {
            tickets.insert(tickets.end(), request.tickets.begin(), request.tickets.end());
        }
    }
    return tickets;
}

} // namespace vant::device
