/*
 * Simulates an ANT radio chip: it takes the host's command messages, keeps per-channel state and
 * network keys, and answers through the sink with channel responses, events and the data it hears.
 * Time moves only through advance(), which runs the hosted meters' slots and the channels' search
 * deadlines in tick order. Each meter slot hands the meter's transmission to every channel
 * scanning, searching for it or tracking it, and sends a tracking channel's queued acknowledged
 * message. Bursts are gathered packet by packet and given to the paired meter on their last
 * packet. The counters mFailTransfers, mFailBursts and mLoseAcknowledgements force failures, and
 * Kind::AP1 refuses extended messages and scan mode.
 */
#include "support/SimulatedAntChip.h"

#include "ant/AntMessageIds.h"

#include <limits>

namespace support {

namespace {

using namespace vant::ant;

// A search time-out of 255 gives a deadline of kNever, so the search never ends on its own.
constexpr int kNeverTimesOut = 255;
// Search time-out units of 2.5 s in clock ticks of 1/32768 s.
constexpr std::int64_t kTicksPerTimeoutUnit = 81920;
constexpr std::int64_t kTicksPerSecond = 32768;
// No deadline of kNever is ever below advance()'s target + 1, so it is never picked as due.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// These are the states in which a channel listens; close() and acknowledged() refuse a channel in
// any other state.
bool isOpen(SimulatedAntChip::ChannelState state)
{
    return state == SimulatedAntChip::ChannelState::Searching ||
           state == SimulatedAntChip::ChannelState::Tracking ||
           state == SimulatedAntChip::ChannelState::Scanning;
}

} // namespace

// Starts the chip as a reset would: extended messages off, keys cleared, channels unassigned.
SimulatedAntChip::SimulatedAntChip(Sink sink, Kind kind) : mSink(std::move(sink)), mKind(kind)
{
    powerUp();
}

SimulatedAntChip::~SimulatedAntChip() = default;

// Leaves the hosted meters and the clock alone; kResetSystem calls it too, so a reset drops every
// channel's pairing, pending acknowledged message and burst.
void SimulatedAntChip::powerUp()
{
    mExtended = false;
    for (Bytes& key : mKeys) {
        key.assign(8, 0);
    }
    for (Channel& channel : mChannels) {
        channel = Channel();
    }
}

// The meters are held through unique_ptr, so the returned reference stays valid as more are added.
// The offset spreads meters over fifths of the period: with a period of 8192 ticks, the second
// meter is first due 1 + 8192 / 5 = 1639 ticks from now, and the sixth wraps back to 1.
SimulatedPowerMeter& SimulatedAntChip::addMeter(int deviceNumber)
{
    auto meter = std::make_unique<SimulatedPowerMeter>(deviceNumber);
    // Meters added together broadcast at different moments of the period, as real ones do.
    const std::int64_t offset = 1 + static_cast<std::int64_t>(mMeters.size() % 5) * meter->period / 5;
    mMeters.push_back({std::move(meter), mNow + offset});
    return *mMeters.back().meter;
}

std::int64_t SimulatedAntChip::nowMs() const
{
    return mNowMsTotal;
}

// Runs every meter slot and search deadline due up to the new time, earliest first, then leaves
// mNow at the target. Zero or negative steps do nothing.
void SimulatedAntChip::advance(int ms)
{
    if (ms <= 0) {
        return;
    }
    mNowMsTotal += ms;
    // The target is derived from the whole elapsed time, not summed per step, so rounding does not
    // build up: 1 ms alone gives 32 ticks, yet 1000 ms gives exactly 32768.
    const std::int64_t target = mNowMsTotal * kTicksPerSecond / 1000;
    while (true) {
        // The earliest thing due by the target time; at equal times meters go before deadlines,
        // so a meter that broadcasts as the search ends is still found.
        std::int64_t when = target + 1;
        int meterIndex = -1;
        int channelIndex = -1;
        for (std::size_t i = 0; i < mMeters.size(); ++i) {
            if (mMeters[i].nextSlot < when) {
                when = mMeters[i].nextSlot;
                meterIndex = static_cast<int>(i);
            }
        }
        for (int c = 0; c < CHANNELS; ++c) {
            const Channel& channel = mChannels[static_cast<std::size_t>(c)];
            if (channel.state == ChannelState::Searching && channel.searchDeadline < when) {
                when = channel.searchDeadline;
                meterIndex = -1;
                channelIndex = c;
            }
        }
        if (meterIndex < 0 && channelIndex < 0) {
            break;
        }
        // mNow is set to the event's own time before it runs, so the ms given to beginSlot and a
        // new search deadline are measured from that moment.
        mNow = when;
        if (meterIndex >= 0) {
            meterSlot(mMeters[static_cast<std::size_t>(meterIndex)]);
        } else {
            searchTimedOut(channelIndex);
        }
    }
    mNow = target;
}

SimulatedAntChip::ChannelState SimulatedAntChip::channelState(int channel) const
{
    return mChannels.at(static_cast<std::size_t>(channel)).state;
}

int SimulatedAntChip::trackedDevice(int channel) const
{
    const SimulatedPowerMeter* paired = mChannels.at(static_cast<std::size_t>(channel)).paired;
    return paired ? paired->deviceNumber : 0;
}

Bytes SimulatedAntChip::networkKey(int network) const
{
    return mKeys.at(static_cast<std::size_t>(network));
}

// The stick passing the message plays no part; any stick's commands reach the same chip.
void SimulatedAntChip::messageReceived(SimulatedStick&, unsigned char id, const Bytes& payload)
{
    receive(id, payload);
}

// Without a sink, what the chip sends is dropped.
void SimulatedAntChip::send(unsigned char id, const Bytes& payload)
{
    if (mSink) {
        mSink(id, payload);
    }
}

// A response carries the command's id and a result code; event() below sends kEventMessage in that
// place.
void SimulatedAntChip::respond(int channel, unsigned char id, unsigned char code)
{
    send(kChannelResponse, {static_cast<unsigned char>(channel), id, code});
}

void SimulatedAntChip::event(int channel, unsigned char code)
{
    send(kChannelResponse, {static_cast<unsigned char>(channel), kEventMessage, code});
}

void SimulatedAntChip::receive(unsigned char id, const Bytes& p)
{
    // Every command names its channel (or network) in its first byte; a message too short for its
    // kind, or for a channel the stick does not have, is refused as invalid.
    const int first = p.empty() ? 0 : p[0];
    // A network key's first byte is a network number and a burst's packs the channel with its
    // sequence, so those two skip the channel check here and check for themselves.
    auto needs = [&](std::size_t length) {
        if (p.size() < length || (id != kSetNetworkKey && id != kBurstData && first >= CHANNELS)) {
            respond(first, id, kInvalidMessage);
            return false;
        }
        return true;
    };

    switch (id) {
    case kSetNetworkKey:
        if (needs(9)) {
            if (first >= NETWORKS) {
                respond(first, id, kInvalidNetworkNumber);
            } else {
                // Bytes 1 to 8 become the network's key.
                mKeys[static_cast<std::size_t>(first)].assign(p.begin() + 1, p.begin() + 9);
                respond(first, id, kResponseNoError);
            }
        }
        break;
    case kAssignChannel:
        if (needs(3)) {
            assign(p);
        }
        break;
    case kUnassignChannel:
        if (needs(1)) {
            unassign(first);
        }
        break;
    case kChannelId:
        if (needs(5)) {
            configure(id, p);
        }
        break;
    case kSetChannelPeriod:
        if (needs(3)) {
            configure(id, p);
        }
        break;
    case kSetSearchTimeout:
    case kSetChannelFrequency:
        if (needs(2)) {
            configure(id, p);
        }
        break;
    case kRxExtMesgsEnable:
        if (needs(2)) {
            // AP1 refuses extended messages; on others the flag turns on the extension that
            // deliver() appends.
            if (mKind == Kind::AP1) {
                respond(first, id, kInvalidMessage);
            } else {
                mExtended = p[1] != 0;
                respond(first, id, kResponseNoError);
            }
        }
        break;
    case kOpenChannel:
        if (needs(1)) {
            open(first);
        }
        break;
    case kCloseChannel:
        if (needs(1)) {
            close(first);
        }
        break;
    case kOpenRxScanMode:
        // Scan mode is not checked for length, so even an empty message opens it.
        openScan();
        break;
    case kRequestMessage:
        if (needs(2)) {
            requestMessage(p);
        }
        break;
    case kAcknowledgedData:
        if (needs(9)) {
            acknowledged(p);
        }
        break;
    case kBurstData:
        if (needs(9)) {
            burstPacket(p);
        }
        break;
    case kResetSystem:
        // Resets the chip and then announces the startup, as a real chip does after a reset
        // command.
        powerUp();
        send(kStartup, {0x20});
        break;
    case kBroadcastData:
        // A receiving channel has nothing to send its broadcasts to.
        break;
    default:
        respond(first, id, kInvalidMessage);
        break;
    }
}

// Only an unassigned channel can be assigned; byte 1 is the channel type and byte 2 the network.
void SimulatedAntChip::assign(const Bytes& p)
{
    Channel& channel = mChannels[p[0]];
    if (channel.state != ChannelState::Unassigned) {
        respond(p[0], kAssignChannel, kChannelInWrongState);
        return;
    }
    if (p[2] >= NETWORKS) {
        respond(p[0], kAssignChannel, kInvalidNetworkNumber);
        return;
    }
    channel.state = ChannelState::Assigned;
    channel.type = p[1];
    channel.network = p[2];
    respond(p[0], kAssignChannel, kResponseNoError);
}

// Only a channel that is assigned and not open can be unassigned; an open one must be closed
// first.
void SimulatedAntChip::unassign(int number)
{
    Channel& channel = mChannels[static_cast<std::size_t>(number)];
    if (channel.state != ChannelState::Assigned) {
        respond(number, kUnassignChannel, kChannelInWrongState);
        return;
    }
    channel.state = ChannelState::Unassigned;
    respond(number, kUnassignChannel, kResponseNoError);
}

// Settings are taken in any state but Unassigned, even while the channel is open; matches() then
// uses them from the next slot.
void SimulatedAntChip::configure(unsigned char id, const Bytes& p)
{
    Channel& channel = mChannels[p[0]];
    if (channel.state == ChannelState::Unassigned) {
        respond(p[0], id, kChannelInWrongState);
        return;
    }
    switch (id) {
    case kChannelId:
        // Little-endian: bytes 0x34, 0x12 give device number 0x1234.
        channel.deviceNumber = p[1] | p[2] << 8;
        channel.deviceType = p[3];
        channel.transmissionType = p[4];
        break;
    case kSetSearchTimeout:
        channel.searchTimeout = p[1];
        break;
    case kSetChannelPeriod:
        channel.period = p[1] | p[2] << 8;
        break;
    // Only kSetChannelFrequency reaches this branch, since receive() routes no other id here.
    default:
        channel.frequency = p[1];
        break;
    }
    respond(p[0], id, kResponseNoError);
}

// The pairing is cleared, so the new search may take any matching meter no other channel tracks.
void SimulatedAntChip::open(int number)
{
    Channel& channel = mChannels[static_cast<std::size_t>(number)];
    if (channel.state != ChannelState::Assigned) {
        respond(number, kOpenChannel, kChannelInWrongState);
        return;
    }
    respond(number, kOpenChannel, kResponseNoError);
    channel.paired = nullptr;
    startSearch(number);
}

// Keeps channel.paired, so a channel sent here by missed() searches only for the meter it lost.
void SimulatedAntChip::startSearch(int number)
{
    Channel& channel = mChannels[static_cast<std::size_t>(number)];
    channel.state = ChannelState::Searching;
    channel.missed = 0;
    channel.searchDeadline = channel.searchTimeout == kNeverTimesOut
                                 ? kNever
                                 : mNow + channel.searchTimeout * kTicksPerTimeoutUnit;
}

// A pending acknowledged message or burst is dropped with no failure event; the host gets the
// close response and then the channel-closed event.
void SimulatedAntChip::close(int number)
{
    Channel& channel = mChannels[static_cast<std::size_t>(number)];
    if (!isOpen(channel.state)) {
        respond(number, kCloseChannel, kChannelNotOpened);
        return;
    }
    respond(number, kCloseChannel, kResponseNoError);
    channel.state = ChannelState::Assigned;
    channel.paired = nullptr;
    channel.ackPending = false;
    channel.burstActive = false;
    channel.burstDiscarding = false;
    event(number, kEventChannelClosed);
}

// Scan mode needs channel 0 to be assigned and not open; a scanning channel hears every matching
// meter, whatever its period.
void SimulatedAntChip::openScan()
{
    // Scan mode runs on channel 0, whatever the filler byte says.
    if (mKind == Kind::AP1) {
        respond(0, kOpenRxScanMode, kInvalidMessage);
        return;
    }
    Channel& channel = mChannels[0];
    if (channel.state != ChannelState::Assigned) {
        respond(0, kOpenRxScanMode, kChannelInWrongState);
        return;
    }
    channel.state = ChannelState::Scanning;
    channel.paired = nullptr;
    respond(0, kOpenRxScanMode, kResponseNoError);
}

// Only the channel ID can be requested. A paired channel gives its meter's identity; otherwise the
// configured one, wildcards of 0 included.
void SimulatedAntChip::requestMessage(const Bytes& p)
{
    if (p[1] != kChannelId) {
        respond(p[0], kRequestMessage, kInvalidMessage);
        return;
    }
    const Channel& channel = mChannels[p[0]];
    if (channel.paired) {
        const SimulatedPowerMeter& m = *channel.paired;
        send(kChannelId,
             {p[0], static_cast<unsigned char>(m.deviceNumber & 0xFF),
              static_cast<unsigned char>((m.deviceNumber >> 8) & 0xFF),
              static_cast<unsigned char>(m.deviceType), static_cast<unsigned char>(m.transmissionType)});
    } else {
        send(kChannelId, {p[0], static_cast<unsigned char>(channel.deviceNumber & 0xFF),
                          static_cast<unsigned char>((channel.deviceNumber >> 8) & 0xFF),
                          static_cast<unsigned char>(channel.deviceType),
                          static_cast<unsigned char>(channel.transmissionType)});
    }
}

// One acknowledged message waits per channel. An open channel that tracks no meter fails it at
// once; otherwise its 8 data bytes go out in the paired meter's next slot.
void SimulatedAntChip::acknowledged(const Bytes& p)
{
    Channel& channel = mChannels[p[0]];
    if (!isOpen(channel.state)) {
        respond(p[0], kAcknowledgedData, kChannelInWrongState);
        return;
    }
    if (channel.ackPending) {
        respond(p[0], kAcknowledgedData, kTransferInProgress);
        return;
    }
    if (channel.state != ChannelState::Tracking) {
        // Nobody to acknowledge it.
        event(p[0], kEventTransferFailed);
        return;
    }
    // It goes out in the meter's next slot.
    channel.ackPending = true;
    channel.ack.assign(p.begin() + 1, p.begin() + 9);
}

// The first byte packs the channel in bits 0-4, the sequence in bits 5-6 and the last-packet flag
// in bit 7: 0xC1 is channel 1, sequence 2, last.
void SimulatedAntChip::burstPacket(const Bytes& p)
{
    const int number = p[0] & 0x1F;
    const int sequence = (p[0] >> 5) & 0x03;
    const bool last = (p[0] & 0x80) != 0;
    if (number >= CHANNELS) {
        respond(p[0], kBurstData, kInvalidMessage);
        return;
    }
    Channel& channel = mChannels[static_cast<std::size_t>(number)];
    // Sequence 0 starts a new burst, dropping any one half gathered. After it, each packet must
    // carry burstSequence % 3 + 1, so 3 is followed by 1.
    if (sequence == 0) {
        channel.burstActive = true;
        channel.burstDiscarding = false;
        channel.burst.clear();
    } else if (!channel.burstActive || sequence != channel.burstSequence % 3 + 1) {
        // A packet out of sequence fails the burst once; the rest of it is dropped up to its last
        // packet.
        if (!channel.burstDiscarding) {
            event(number, kEventTransferFailed);
        }
        channel.burstActive = false;
        channel.burstDiscarding = !last;
        return;
    }
    // Packets are gathered whatever the channel's state; finishBurst() decides whether the meter
    // is reached.
    channel.burstSequence = sequence;
    channel.burst.insert(channel.burst.end(), p.begin() + 1, p.begin() + 9);
    if (last) {
        channel.burstActive = false;
        finishBurst(number);
    }
}

// A burst reaches the meter only if the channel tracks it, it is not silent and still matches. The
// forced-failure counters are used up only by bursts that could have arrived, mFailTransfers
// before mFailBursts.
void SimulatedAntChip::finishBurst(int number)
{
    Channel& channel = mChannels[static_cast<std::size_t>(number)];
    const bool reachable = channel.state == ChannelState::Tracking && !channel.paired->silent() &&
                           matches(channel, *channel.paired, false);
    if (!reachable || mFailTransfers > 0 || mFailBursts > 0) {
        if (reachable) {
            if (mFailTransfers > 0) {
                --mFailTransfers;
            } else {
                --mFailBursts;
            }
        }
        event(number, kEventTransferFailed);
        return;
    }
    channel.paired->receiveBurst(channel.burst);
    event(number, kEventTransferCompleted);
}

// Zero device number, type or transmission type acts as a wildcard. The type is compared without
// bit 7, and a scan ignores the period.
bool SimulatedAntChip::matches(const Channel& channel, const SimulatedPowerMeter& meter, bool scan) const
{
    const int type = channel.deviceType & 0x7F; // without the pairing bit
    return mKeys[static_cast<std::size_t>(channel.network)] == meter.networkKey &&
           channel.frequency == meter.frequency && (scan || channel.period == meter.period) &&
           (channel.deviceNumber == 0 || channel.deviceNumber == meter.deviceNumber) &&
           (type == 0 || type == meter.deviceType) &&
           (channel.transmissionType == 0 || channel.transmissionType == meter.transmissionType);
}

// A channel that lost its meter keeps it as paired while it searches again, so that meter still
// counts as taken here.
bool SimulatedAntChip::trackedElsewhere(int number, const SimulatedPowerMeter* meter) const
{
    for (int c = 0; c < CHANNELS; ++c) {
        if (c != number && mChannels[static_cast<std::size_t>(c)].paired == meter) {
            return true;
        }
    }
    return false;
}

void SimulatedAntChip::meterSlot(HostedMeter& hosted)
{
    SimulatedPowerMeter& meter = *hosted.meter;
    // A period of zero or less advances one tick, so advance() cannot loop forever on one meter.
    hosted.nextSlot += meter.period > 0 ? meter.period : 1;
    meter.beginSlot(mNow * 1000 / kTicksPerSecond);

    const bool silent = meter.silent();
    SimulatedPowerMeter::Transmission transmission{SimulatedPowerMeter::Kind::Broadcast, {}};
    if (!silent) {
        // A silent meter is not asked for a transmission, so its queue is untouched; every channel
        // then skips it or counts a miss.
        transmission = meter.nextTransmission(mNowMsTotal);
    }
    for (int c = 0; c < CHANNELS; ++c) {
        Channel& channel = mChannels[static_cast<std::size_t>(c)];
        switch (channel.state) {
        case ChannelState::Scanning:
            if (!silent && matches(channel, meter, true)) {
                deliver(c, meter, transmission);
            }
            break;
        // Channels are checked in order, so of two searching for the same unpaired meter only the
        // first takes it; for the second, trackedElsewhere() is then true.
        case ChannelState::Searching:
            // A channel that found a meter searches for that one again after losing it.
            if (!silent && matches(channel, meter, false) &&
                (channel.paired ? channel.paired == &meter : !trackedElsewhere(c, &meter))) {
                channel.state = ChannelState::Tracking;
                channel.paired = &meter;
                channel.missed = 0;
                deliver(c, meter, transmission);
            }
            break;
        case ChannelState::Tracking:
            if (channel.paired != &meter) {
                break;
            }
            // A meter that went quiet, or moved to other radio settings, is not heard.
            if (silent || !matches(channel, meter, false)) {
                missed(c);
                break;
            }
            channel.missed = 0;
            deliver(c, meter, transmission);
            // The acknowledged message's outcome: mFailTransfers fails it unseen by the meter;
            // mLoseAcknowledgements lets the meter take it but reports failure; otherwise the
            // meter's acknowledgementLost() decides the event.
            if (channel.ackPending) {
                channel.ackPending = false;
                if (mFailTransfers > 0) {
                    --mFailTransfers;
                    event(c, kEventTransferFailed);
                } else if (mLoseAcknowledgements > 0) {
                    --mLoseAcknowledgements;
                    meter.receiveAcknowledged(channel.ack);
                    event(c, kEventTransferFailed);
                } else {
                    meter.receiveAcknowledged(channel.ack);
                    event(c, meter.acknowledgementLost() ? kEventTransferFailed : kEventTransferCompleted);
                }
            }
            break;
        default:
            break;
        }
    }
}

// Each silent slot gives a receive-failed event. A run of MISSES_BEFORE_SEARCH misses fails any
// pending acknowledged message and searches again; a heard slot resets the run.
void SimulatedAntChip::missed(int number)
{
    Channel& channel = mChannels[static_cast<std::size_t>(number)];
    event(number, kEventReceiveFailed);
    if (++channel.missed < MISSES_BEFORE_SEARCH) {
        return;
    }
    if (channel.ackPending) {
        channel.ackPending = false;
        event(number, kEventTransferFailed);
    }
    startSearch(number);
    if (mKind == Kind::AP2) {
        event(number, kEventReceiveFailedGoToSearch);
    }
}

// The channel closes itself: it returns to Assigned and forgets its meter, so a new open()
// searches afresh.
void SimulatedAntChip::searchTimedOut(int number)
{
    Channel& channel = mChannels[static_cast<std::size_t>(number)];
    channel.state = ChannelState::Assigned;
    channel.paired = nullptr;
    event(number, kEventSearchTimeout);
    event(number, kEventChannelClosed);
}

void SimulatedAntChip::deliver(int number, const SimulatedPowerMeter& meter,
                               const SimulatedPowerMeter::Transmission& t)
{
    Bytes extension;
    // With extended messages on, each message gains a flag byte and the meter's device number (low
    // byte first), device type and transmission type.
    if (mExtended) {
        extension = {0x80, static_cast<unsigned char>(meter.deviceNumber & 0xFF),
                     static_cast<unsigned char>((meter.deviceNumber >> 8) & 0xFF),
                     static_cast<unsigned char>(meter.deviceType),
                     static_cast<unsigned char>(meter.transmissionType)};
    }
    // Each message takes 8 data bytes from `at`, so the transmission must hold at least at + 8
    // bytes.
    auto message = [&](unsigned char first, std::size_t at) {
        Bytes payload{first};
        payload.insert(payload.end(), t.data.begin() + static_cast<long>(at),
                       t.data.begin() + static_cast<long>(at + 8));
        payload.insert(payload.end(), extension.begin(), extension.end());
        return payload;
    };
    const auto channelByte = static_cast<unsigned char>(number);
    switch (t.kind) {
    case SimulatedPowerMeter::Kind::Broadcast:
        send(kBroadcastData, message(channelByte, 0));
        break;
    case SimulatedPowerMeter::Kind::Acknowledged:
        send(kAcknowledgedData, message(channelByte, 0));
        break;
    case SimulatedPowerMeter::Kind::Burst: {
        // Sequence 0 for the first packet, then 1, 2, 3, 1, 2, 3 ...; bit 7 marks the last.
        const std::size_t packets = t.data.size() / 8;
        for (std::size_t i = 0; i < packets; ++i) {
            const unsigned sequence = i == 0 ? 0 : static_cast<unsigned>((i - 1) % 3 + 1);
            const unsigned last = i + 1 == packets ? 0x80 : 0;
            send(kBurstData, message(static_cast<unsigned char>(last | sequence << 5 | channelByte), i * 8));
        }
        break;
    }
    }
}

} // namespace support
