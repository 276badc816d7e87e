/*
 * Tests VelonixCommandQueue on its own, with no device or air. `queued` makes each ask with
 * beginAsk and then add, and reads the ask's ticket back with lastTicket. `commands` lists the
 * queue head first, and `holding` finds the request that holds a ticket. From these, the tests
 * check four things: where a request is placed, when a second ask joins a request already waiting
 * (its ticket is then appended to that request's tickets), how a share is given up, and which
 * tickets ticketsOf and ends report while a request's end is being told. Each test or case starts
 * from a fresh queue.
 */
#include "ant/device/VelonixCommandQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// The queue on its own: where each request goes, which asks join a request already waiting, and whose
// tickets a request holds while it waits and while its end is told.

namespace vant::device {
namespace {

// Register locations used in the requests below. The user and factory slopes sit at different
// locations, so a factory read can be told apart from a user read of the same command.
constexpr int kCadence = 0x3D;
constexpr int kMode = 0x3E;
constexpr int kUserSlope = 0x09;
constexpr int kFactorySlope = 0x21;

// Two calibration payloads that differ, so a case can ask a calibration other than the one
// waiting.
const unsigned char kZero[8] = {0x01, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const unsigned char kPassed[8] = {0x46, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xAC, 0x01};

VelonixRequest cadenceRead()
{
    // A one-byte user (non-factory) read of the cadence location. Every call builds an equal
    // request, which is what lets a second ask match the first.
    return VelonixRequest::read(PowerMeterCommand::Cadence, false, kCadence, 1);
}

VelonixRequest modeWrite()
{
    // The write copies the single byte from `mode` into the request it builds.
    const unsigned char mode = 2;
    return VelonixRequest::write(PowerMeterCommand::Mode, false, kMode, 1, &mode);
}

// The commands waiting, head first.
std::vector<PowerMeterCommand> commands(const VelonixCommandQueue& queue)
{
    std::vector<PowerMeterCommand> waiting;
    for (const VelonixRequest& request : queue) {
        waiting.push_back(request.what.command);
    }
    return waiting;
}

// The ticket is read after add. The join cases show it is a new, larger ticket even when the
// request joined one already waiting and added no entry.
int queued(VelonixCommandQueue& queue, VelonixRequest request)
{
    queue.beginAsk();
    queue.add(std::move(request));
    return queue.lastTicket();
}

// The request `ticket` waits for.
const VelonixRequest* holding(const VelonixCommandQueue& queue, int ticket)
{
    for (const VelonixRequest& request : queue) {
        // Returns the first request whose tickets contain `ticket`, or null when no request holds
        // it, for example once it is given up.
        if (std::find(request.tickets.begin(), request.tickets.end(), ticket) != request.tickets.end()) {
            return &request;
        }
    }
    return nullptr;
}

TEST(VelonixCommandQueueTest, WritesAndCommandsGoBeforeTheReadsNotStartedAndBehindEverythingElse)
{
    VelonixCommandQueue queue;
    queued(queue, cadenceRead());
    // Marking the head as started before anything else is queued makes it the read under way,
    // which nothing may pass.
    queue.front().started = true;
    queued(queue, VelonixRequest::read(PowerMeterCommand::Slope, false, kUserSlope, 3));
    queued(queue, modeWrite());
    queued(queue, VelonixRequest::sleep());
    queued(queue, VelonixRequest::read(PowerMeterCommand::Register, false, 0x40, 2));
    queued(queue, VelonixRequest::bitSetting(PowerMeterCommand::Direction, 0x1E, 0x40, 0x40));

    // The read under way stays the head; the writes and the sleep keep the order asked among
    // themselves, as do the reads.
    EXPECT_EQ(commands(queue),
              (std::vector<PowerMeterCommand>{PowerMeterCommand::Cadence, PowerMeterCommand::Mode,
                                              PowerMeterCommand::Sleep, PowerMeterCommand::Direction,
                                              PowerMeterCommand::Slope, PowerMeterCommand::Register}));
}

TEST(VelonixCommandQueueTest, AnAskJoinsTheRequestWaitingOnlyWhereItsAnswerWouldBeTheSame)
{
    struct Case
    {
        std::string name;
        // Queues the request waiting, and what else comes before the second ask: the waiting one's
        // ticket.
        std::function<int(VelonixCommandQueue&)> before;
        VelonixRequest second;
        bool joins;
    };
    // Builds a `before` step that queues a cadence read, optionally marks it under way, and
    // optionally queues a mode write after it. It returns the read's ticket.
    const auto waitingRead = [](bool started, bool writeSince) {
        return [started, writeSince](VelonixCommandQueue& queue) {
            const int ticket = queued(queue, cadenceRead());
            queue.front().started = started;
            if (writeSince) {
                queued(queue, modeWrite());
            }
            return ticket;
        };
    };
    const auto waitingZero = [](bool started) {
        return [started](VelonixCommandQueue& queue) {
            const int ticket = queued(queue, VelonixRequest::calibration(kZero));
            queue.front().started = started;
            return ticket;
        };
    };
    const std::vector<Case> cases = {
        {"the same read, not started", waitingRead(false, false), cadenceRead(), true},
        {"the same read under way, nothing written since", waitingRead(true, false), cadenceRead(), true},
        {"the same read under way, a write asked since", waitingRead(true, true), cadenceRead(), false},
        {"the same read not started, a write asked since (it goes before)", waitingRead(false, true),
         cadenceRead(), true},
        {"a read of more bytes", waitingRead(false, false),
         VelonixRequest::read(PowerMeterCommand::Cadence, false, kCadence, 2), false},
        {"the factory slope after the user's",
         [](VelonixCommandQueue& queue) {
             return queued(queue, VelonixRequest::read(PowerMeterCommand::Slope, false, kUserSlope, 3));
         },
         VelonixRequest::read(PowerMeterCommand::Slope, true, kFactorySlope, 3), false},
        {"the same write", [](VelonixCommandQueue& queue) { return queued(queue, modeWrite()); }, modeWrite(),
         false},
        {"the same calibration request, not sent", waitingZero(false), VelonixRequest::calibration(kZero),
         true},
        {"the same calibration request, sent", waitingZero(true), VelonixRequest::calibration(kZero), false},
        {"another calibration request", waitingZero(false), VelonixRequest::calibration(kPassed), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VelonixCommandQueue queue;
        const int first = c.before(queue);
        // The queue's length before the second ask: a joined ask leaves it unchanged, and a
        // separate request adds one entry.
        const std::size_t waiting = commands(queue).size();
        const int ticket = queued(queue, c.second);

        EXPECT_GT(ticket, first);
        EXPECT_EQ(commands(queue).size(), c.joins ? waiting : waiting + 1);
        // For example, in "the same read, not started", the second ask joins, so the waiting
        // request holds both tickets in the order they were asked.
        const std::vector<int> expected = c.joins ? std::vector<int>{first, ticket} : std::vector<int>{first};
        ASSERT_NE(holding(queue, first), nullptr);
        EXPECT_EQ(holding(queue, first)->tickets, expected);
    }
}

TEST(VelonixCommandQueueTest, AGivenUpShareLeavesTheRequestToTheOtherAskers)
{
    VelonixCommandQueue queue;
    const int first = queued(queue, cadenceRead());
    const int second = queued(queue, cadenceRead());
    const int slope = queued(queue, VelonixRequest::read(PowerMeterCommand::Slope, false, kUserSlope, 3));

    // Giving up `second` only removes its ticket. The request stays queued because `first` still
    // holds it.
    EXPECT_EQ(queue.giveUpShare(second), nullptr) << "another asker still waits for it";
    EXPECT_EQ(queue.ticketsOf({PowerMeterCommand::Cadence, true}), std::vector<int>{first});
    EXPECT_EQ(queue.giveUpShare(second), nullptr) << "a ticket given up is unknown";
    EXPECT_EQ(queue.giveUpShare(slope + 1), nullptr) << "a ticket never given";

    // Once the last holder gives up its share, the request comes back so the caller can remove it.
    // giveUpShare leaves it in the queue, as the test's own remove call shows.
    VelonixRequest* alone = queue.giveUpShare(first);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->what.command, PowerMeterCommand::Cadence);
    queue.remove(*alone);
    EXPECT_EQ(commands(queue), std::vector<PowerMeterCommand>{PowerMeterCommand::Slope});
    // The slope read, now the head, keeps only its own ticket.
    EXPECT_EQ(queue.front().tickets, std::vector<int>{slope});
}

TEST(VelonixCommandQueueTest, TicketsOfNameEveryRequestOfAKindAndOnlyTheEndTheirAskersAreBeingTold)
{
    VelonixCommandQueue queue;
    const int lock = queued(queue, VelonixRequest::lock(false));
    const int low = queued(queue, VelonixRequest::read(PowerMeterCommand::Register, false, 0x10, 1));
    const int high = queued(queue, VelonixRequest::read(PowerMeterCommand::Register, false, 0x20, 1));
    const unsigned char byte = 7;
    const int write =
        queued(queue, VelonixRequest::write(PowerMeterCommand::Register, false, 0x10, 1, &byte));
    // Tickets start above zero, so `ends(0)` below stands for a ticket no request holds.
    EXPECT_GT(lock, 0);

    EXPECT_EQ(queue.ticketsOf({PowerMeterCommand::Register, true}), (std::vector<int>{low, high}));
    // Naming a location narrows the match to the reads of that one location.
    EXPECT_EQ(queue.ticketsOf({PowerMeterCommand::Register, true, false, 0x20}), std::vector<int>{high});
    // The lone unlock, named like a write of a register, is told to nobody.
    EXPECT_EQ(queue.ticketsOf({PowerMeterCommand::Register, false}), std::vector<int>{write});

    const VelonixRequest* told = holding(queue, write);
    const VelonixRequest* other = holding(queue, high);
    ASSERT_NE(told, nullptr);
    ASSERT_NE(other, nullptr);
    std::vector<std::vector<bool>> seen;
    // Each snapshot records whether the write's ticket, the high read's ticket and ticket 0 are
    // ending at that moment.
    const auto ends = [&] { seen.push_back({queue.ends(write), queue.ends(high), queue.ends(0)}); };
    queue.ending(*told, [&] {
        ends();
        // A listener told of one end may end another request: its tickets end while that is told.
        queue.ending(*other, ends);
        ends();
    });
    ends();
    // Each row is one snapshot, traced in order: first, inside the write's ending, only its ticket
    // ends; then, in the nested ending, only the high read's ticket ends; back in the outer
    // ending, the write's ticket ends again; after all endings return, none end.
    EXPECT_EQ(seen,
              (std::vector<std::vector<bool>>{
                  {true, false, false}, {false, true, false}, {true, false, false}, {false, false, false}}));
}

} // namespace
} // namespace vant::device
