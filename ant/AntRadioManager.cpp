/*
 * Sits between the channels and the radio: outgoing commands are packed into a shared scratch
 * buffer and handed to the radio, and incoming messages are checked for length, copied into a
 * zero-padded buffer and routed to the channel named in their channel byte or to the manager's
 * listeners. Channel responses are sorted first, so that transfer results reach the burst or
 * acknowledged-message bookkeeping before the channel sees them. A burst is kept in its own buffer
 * and sent packet by packet, with progress reported to the channel before each packet. Calls that
 * may end in a listener dropping its last reference hold an intrusive reference to the manager,
 * channel or radio until they return.
 */
#include "ant/AntRadioManager.h"

#include "ant/AntManagerListener.h"
#include "ant/AntMessageIds.h"
#include "ant/AntRadioChannel.h"
#include "ant/SimulatedAntRadio.h"
#include "core/CLocaleScope.h"
#include "core/Log.h"
#include "core/String.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vant::ant {

using rezezaz::core::IntrusivePointer;
using rezezaz::core::Logger;

namespace {

// A data message with more payload than this carries extended bytes.
constexpr int kPlainDataLength = 13;

constexpr int kBurstPacketSize = 8;
constexpr int kLastPacket = 4;

// The low byte of a value; with high() it writes two-byte fields low byte first, so a period of
// 8182 (0x1FF6) goes out as 0xF6 then 0x1F.
unsigned char low(int value)
{
    return static_cast<unsigned char>(value & 0xFF);
}

unsigned char high(int value)
{
    return static_cast<unsigned char>((value >> 8) & 0xFF);
}

// Calls `call` on each listener of a snapshot of `listeners` that is still registered when its turn
// comes, so that a listener may add or remove listeners (itself included) during the call.
template <class Listener, class Call>
void notifyEach(const rezezaz::core::Collection<Listener*>& listeners, Call call)
{
    // The copy is iterated while the live collection is checked, so removals during a call skip
    // the removed listener and additions wait for the next notification.
    const rezezaz::core::Collection<Listener*> snapshot = listeners;
    for (Listener* listener : snapshot) {
        if (listeners.findIndex(listener) >= 0) {
            call(listener);
        }
    }
}

} // namespace

const unsigned char AntRadioManager::DEFAULT_NETWORK_KEY[8] = {0xB9, 0xA5, 0x21, 0xFB,
                                                               0xBD, 0x72, 0xC3, 0x45};

AntRadioManager::AntRadioManager(AntRadio* radio, const unsigned char* key)
    : mRadio(radio ? radio : new SimulatedAntRadio())
{
    // Copies the whole key array; with no key given the default key is used.
    std::memcpy(mNetworkKey, key ? key : DEFAULT_NETWORK_KEY, sizeof mNetworkKey);
    mRadio->setListener(this);
}

AntRadioManager::~AntRadioManager()
{
    // Released here, while the manager is whole: a channel's last release unassigns it through us.
    for (int slot = CHANNEL_COUNT - 1; slot >= 0; --slot) {
        // Slots go from the highest number down; each release may send an unassign through this
        // manager, which still has its radio here.
        mChannels[slot] = nullptr;
    }
    if (mRadio) {
        IntrusivePointer<AntRadio> radio = mRadio;
        mRadio = nullptr;
        // The local reference keeps the radio alive until its listener is cleared, after the
        // manager has let go of it.
        radio->setListener(nullptr);
    }
}

bool AntRadioManager::create()
{
    if (!mRadio) {
        return false;
    }
    // Held for the call, so the radio outlives anything its create reports back to us.
    IntrusivePointer<AntRadio> radio = mRadio;
    return radio->create();
}

void AntRadioManager::destroy()
{
    if (!mRadio) {
        return;
    }
    // Cleared first, so that whatever the radio reports while closing finds no radio to send to.
    IntrusivePointer<AntRadio> radio = mRadio;
    mRadio = nullptr;
    radio->destroy();
    // The listener is cleared only after destroy, so reports made while closing still arrive, but
    // find no radio to send through.
    radio->setListener(nullptr);
}

bool AntRadioManager::state()
{
    return mRadio && mRadio->state();
}

int AntRadioManager::version()
{
    return mRadio ? mRadio->version() : 0;
}

int AntRadioManager::apVersion()
{
    return mRadio ? mRadio->apVersion() : 0;
}

AntChannel* AntRadioManager::getChannel(int number, int network)
{
    if (number < 0 || number >= CHANNEL_COUNT) {
        return nullptr;
    }
    // A negative network only looks up the slot and may return null; an existing channel on the
    // same network is reused as it is.
    if (network < 0 || (mChannels[number] && mChannelNetworks[number] == network)) {
        return mChannels[number].get();
    }
    // The old channel unassigns itself on the stick when its last reference goes.
    mChannels[number] = nullptr;
    // The channel gets network 1 only when 1 is asked for, any other value gives 0, but the value
    // asked for is what later lookups compare with.
    mChannels[number] = new AntRadioChannel(this, number, network == 1 ? 1 : 0);
    mChannelNetworks[number] = network;
    if (state()) {
        // With the radio up the new channel leaves state 0 at once for state 1 with target 1, as
        // channels do on connection.
        mChannels[number]->updateState(1, 1);
    }
    return mChannels[number].get();
}

void AntRadioManager::logf(Logger::Level level, const char* format, ...)
{
    // Longer log lines are cut to 1023 characters by vsnprintf.
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    {
        // Numbers in log lines are written as the core writes them, whatever the user's locale.
        rezezaz::core::CLocaleScope cLocale;
        std::vsnprintf(text, sizeof text, format, arguments);
    }
    va_end(arguments);
    rezezaz::core::Log::getInstance()->addLogEntry(rezezaz::core::String(), level,
                                                   rezezaz::core::String(text));
}

void AntRadioManager::log(const char* text)
{
    logf(Logger::ALERT, "%s", text);
}

void AntRadioManager::addManagerListener(AntManagerListener* listener)
{
    if (mListeners.findIndex(listener) < 0) {
        mListeners.add(listener);
    }
}

void AntRadioManager::removeManagerListener(AntManagerListener* listener)
{
    mListeners.remove(listener);
}

void AntRadioManager::update(int ms)
{
    // A loss reported inside the call may lead our owner to drop its last reference to us (and to
    // the radio): both stay alive until the call is over.
    IntrusivePointer<AntRadioManager> self(this);
    if (mRadio) {
        IntrusivePointer<AntRadio> radio = mRadio;
        radio->update();
    }
    for (int slot = 0; slot < CHANNEL_COUNT; ++slot) {
        IntrusivePointer<AntRadioChannel> channel = mChannels[slot];
        if (channel) {
            channel->update(ms);
        }
    }
}

void AntRadioManager::stateChanged(bool connected)
{
    logf(Logger::DEBUG, "AntRadioManager::stateChanged:%d", connected ? 1 : 0);
    if (connected) {
        // Network 1 gets the manager's key and network 0 the all-zero array, both on every
        // connection before the channels are set up.
        static const unsigned char publicKey[8] = {};
        ANT_SetNetworkKey(1, mNetworkKey);
        ANT_SetNetworkKey(0, publicKey);
    }
    for (int slot = 0; slot < CHANNEL_COUNT; ++slot) {
        IntrusivePointer<AntRadioChannel> channel = mChannels[slot];
        if (!channel) {
            continue;
        }
        // Every channel loses its listeners on each connect and disconnect, whatever its state.
        channel->clearChannelListeners();
        if (connected && channel->getState() == 0) {
            // Only channels in state 0 are moved up on connection; on a loss any other state falls
            // back to 0 with target 0.
            channel->updateState(1, 1);
        } else if (!connected && channel->getState() != 0) {
            channel->updateState(0, 0);
        }
    }
    notifyEach(mListeners, [connected](AntManagerListener* listener) { listener->stateChanged(connected); });
}

int AntRadioManager::minimumPayload(int id)
{
    // The smallest length at which every byte a message's handler reads is a byte that was
    // received.
    switch (id) {
    case kChannelResponse:
        return 3; // channel, message id, code
    case kChannelId:
        return 5; // channel, device number (2 bytes), device type, transmission type
    default:
        return 1; // the channel byte at least
    }
}

AntRadioChannel* AntRadioManager::channelFor(unsigned char channelByte)
{
    // The channel number sits in the low five bits; the bits above carry a burst's sequence.
    // Numbers past the channel count give null.
    const int number = channelByte & 0x1F;
    return number < CHANNEL_COUNT ? mChannels[number].get() : nullptr;
}

void AntRadioManager::messageReceived(int id, unsigned char* received, int length)
{
    // Ids outside the range from kVersion to kExtBurstData are ignored without a log line.
    if (id < kVersion || id > kExtBurstData) {
        return;
    }
    // A message too short for what its id carries would be read from the zero padding below, as
    // a channel response with code 0 or a channel id naming device 0: it is dropped.
    if (length < minimumPayload(id)) {
        logf(Logger::WARNING, "AntRadioManager::messageReceived dropped message 0x%02X of %d bytes", id,
             length);
        return;
    }
    // Readers take up to 12 bytes whatever the message's length: they get a zero-padded copy.
    unsigned char payload[RECEIVE_BUFFER_SIZE] = {};
    if (received && length > 0) {
        // Anything past the buffer's size is dropped from the copy.
        std::memcpy(payload, received, static_cast<size_t>(std::min(length, RECEIVE_BUFFER_SIZE)));
    }
    IntrusivePointer<AntRadioChannel> channel = channelFor(payload[0]);
    // Example: a 9-byte broadcast is plain, a 14-byte one is taken as extended.
    const bool extended = length > kPlainDataLength;

    int event = 0;
    switch (id) {
    case kVersion:
        notifyEach(mListeners,
                   [&payload](AntManagerListener* listener) { listener->versionReceived(payload); });
        return;
    case kCapabilities:
        notifyEach(mListeners,
                   [&payload](AntManagerListener* listener) { listener->capabilitiesReceived(payload); });
        return;
    case kChannelResponse:
        dispatchChannelResponse(channel.get(), payload);
        return;
    case kChannelId:
        if (channel) {
            // The device number is read low byte first, so bytes 0x34, 0x12 give device 4660.
            channel->channelIdReceived(payload[1] + 256 * payload[2], payload[3], payload[4]);
        }
        return;
    case kBroadcastData:
        // Plain data ids become channel events, extended by length where the message carries more
        // than the plain payload.
        event = extended ? kExtBroadcastData : kEventBroadcast;
        break;
    case kAcknowledgedData:
        event = extended ? kExtAcknowledgedData : kEventAcknowledged;
        break;
    case kBurstData:
        event = extended ? kExtBurstData : kEventBurst;
        break;
    case kExtBroadcastData:
    case kExtAcknowledgedData:
    case kExtBurstData:
        event = id;
        break;
    default:
        return;
    }
    // Data for a channel number with no channel is dropped.
    if (channel) {
        channel->channelEvent(kEventMessage, event, payload);
    }
}

void AntRadioManager::dispatchChannelResponse(AntRadioChannel* channel, unsigned char* payload)
{
    const int messageId = payload[1];
    const int code = payload[2];
    const int number = payload[0] & 0x1F;
    // Null for a channel number past the count; the acknowledged bookkeeping is then skipped.
    bool* ackPending = number < CHANNEL_COUNT ? &mAckPending[number] : nullptr;
    if (code == kEventTransferCompleted) {
        // While a burst is under way every transfer result is taken as the burst's, ends it and is
        // not passed on to the channel.
        if (mBurstLength != 0) {
            mBurstLength = 0;
            if (channel) {
                channel->notifyBurstComplete();
            }
            return;
        }
        // A completed acknowledged message clears the pending flag; the event still goes on to the
        // channel as transfer complete.
        if (ackPending) {
            *ackPending = false;
        }
    } else if (code == kEventTransferFailed || code == kTransferInProgress) {
        if (mBurstLength != 0) {
            mBurstLength = 0;
            if (channel) {
                channel->notifyBurstFailed();
            }
            return;
        }
        // The message is not sent again here: only its sender knows what it was for, whether the
        // meter may have heard it and whether it is still wanted.
        if ((ackPending && *ackPending) || (code == kTransferInProgress && messageId == kAcknowledgedData)) {
            // Only a real failure clears the pending flag: with transfer in progress the earlier
            // acknowledged message is still under way and its own result is still to come.
            if (ackPending && code == kEventTransferFailed) {
                *ackPending = false;
            }
            if (channel) {
                channel->notifyTransmitFailed();
            }
            return;
        }
    } else if (messageId == kAcknowledgedData && code != kResponseNoError) {
        // Refused by the stick (a channel not open, for one): it never went out.
        if (channel) {
            channel->notifyTransmitFailed();
        }
        return;
    }
    // Every response not consumed above reaches the channel with the command id and code from the
    // payload.
    if (channel) {
        channel->channelEvent(messageId, code, payload);
    }
}

void AntRadioManager::noteAcknowledged(unsigned char channelByte)
{
    const int number = channelByte & 0x1F;
    if (number < CHANNEL_COUNT) {
        // Set on each send; cleared by the channel's transfer completed or failed response.
        mAckPending[number] = true;
    }
}

void AntRadioManager::sendScratch(int id, int length)
{
    // With no radio the command is dropped silently.
    if (mRadio) {
        IntrusivePointer<AntRadio> radio = mRadio;
        radio->sendMessage(id, mScratch, length);
    }
}

void AntRadioManager::sendMessage(int id, unsigned char* payload, int length)
{
    // Raw acknowledged messages are recorded like those sent through ANT_SendAcknowledgedData.
    if (id == kAcknowledgedData && payload && length > 0) {
        noteAcknowledged(payload[0]);
    }
    if (mRadio) {
        IntrusivePointer<AntRadio> radio = mRadio;
        radio->sendMessage(id, payload, length);
    }
}

void AntRadioManager::ANT_ResetSystem()
{
    logf(Logger::DEBUG, "ANT_ResetSystem");
    mScratch[0] = 0;
    sendScratch(kResetSystem, 1);
}

void AntRadioManager::ANT_SetNetworkKey(int network, const unsigned char* key)
{
    logf(Logger::DEBUG, "ANT_SetNetworkKey");
    mScratch[0] = low(network);
    // The key's eight bytes follow the network number.
    std::memcpy(mScratch + 1, key, 8);
    sendScratch(kSetNetworkKey, 9);
}

void AntRadioManager::ANT_AssignChannel(int channel, int type, int network)
{
    logf(Logger::DEBUG, "ANT_AssignChannel");
    mScratch[0] = low(channel);
    // The channel's type byte; channels pass 0 here.
    mScratch[1] = low(type);
    mScratch[2] = low(network);
    sendScratch(kAssignChannel, 3);
}

void AntRadioManager::ANT_UnassignChannel(int channel)
{
    logf(Logger::DEBUG, "ANT_UnassignChannel");
    mScratch[0] = low(channel);
    sendScratch(kUnassignChannel, 1);
}

void AntRadioManager::ANT_SetChannelId(int channel, int device, int type, int transmission)
{
    logf(Logger::DEBUG, "ANT_SetChannelId");
    mScratch[0] = low(channel);
    mScratch[1] = low(device);
    mScratch[2] = high(device);
    mScratch[3] = low(type);
    mScratch[4] = low(transmission);
    sendScratch(kSetChannelId, 5);
}

void AntRadioManager::ANT_SetChannelSearchTimeout(int channel, int timeout)
{
    logf(Logger::DEBUG, "ANT_SetChannelSearchTimeout");
    mScratch[0] = low(channel);
    mScratch[1] = low(timeout);
    sendScratch(kSetSearchTimeout, 2);
}

void AntRadioManager::ANT_SetChannelPeriod(int channel, int period)
{
    logf(Logger::DEBUG, "ANT_SetChannelPeriod");
    mScratch[0] = low(channel);
    mScratch[1] = low(period);
    mScratch[2] = high(period);
    sendScratch(kSetChannelPeriod, 3);
}

void AntRadioManager::ANT_SetChannelFrequency(int channel, int frequency)
{
    logf(Logger::DEBUG, "ANT_SetChannelFrequency");
    mScratch[0] = low(channel);
    mScratch[1] = low(frequency);
    sendScratch(kSetChannelFrequency, 2);
}

void AntRadioManager::ANT_RxExtMesgsEnable(int channel, bool enable)
{
    logf(Logger::DEBUG, "ANT_RxExtMesgsEnable");
    mScratch[0] = low(channel);
    mScratch[1] = enable ? 1 : 0;
    sendScratch(kRxExtMesgsEnable, 2);
}

void AntRadioManager::ANT_Open(int channel)
{
    logf(Logger::DEBUG, "ANT_Open");
    mScratch[0] = low(channel);
    sendScratch(kOpenChannel, 1);
}

void AntRadioManager::ANT_Close(int channel)
{
    logf(Logger::DEBUG, "ANT_Close");
    mScratch[0] = low(channel);
    sendScratch(kCloseChannel, 1);
}

void AntRadioManager::ANT_OpenRxScanMode()
{
    logf(Logger::DEBUG, "ANT_OpenRxScanMode");
    // Scan mode always uses channel 0, matching the channel's own rule that only channel 0 may
    // scan.
    mScratch[0] = 0;
    sendScratch(kOpenRxScanMode, 1);
}

void AntRadioManager::ANT_RequestMessage(int channel, int id)
{
    logf(Logger::DEBUG, "ANT_RequestMessage");
    mScratch[0] = low(channel);
    mScratch[1] = low(id);
    sendScratch(kRequestMessage, 2);
}

void AntRadioManager::ANT_SendBroadcastData(int channel, unsigned char* data)
{
    logf(Logger::DEBUG, "ANT_SendBroadcastData");
    mScratch[0] = low(channel);
    std::memcpy(mScratch + 1, data, 8);
    sendScratch(kBroadcastData, 9);
}

void AntRadioManager::ANT_SendAcknowledgedData(int channel, unsigned char* data)
{
    logf(Logger::DEBUG, "ANT_SendAcknowledgedData");
    mScratch[0] = low(channel);
    std::memcpy(mScratch + 1, data, 8);
    // Recorded before sending, so a response that arrives during the send already finds it
    // pending.
    noteAcknowledged(mScratch[0]);
    sendScratch(kAcknowledgedData, 9);
}

void AntRadioManager::ANT_SendBurstTransferPacket(int channel, unsigned char* data)
{
    mScratch[0] = low(channel);
    std::memcpy(mScratch + 1, data, 8);
    sendScratch(kBurstData, 9);
}

void AntRadioManager::ANT_SendBurstData(int channel, unsigned char* data, int length)
{
    logf(Logger::DEBUG, "ANT_SendBurstData");
    if (length <= 0 || !data) {
        logf(Logger::ERROR, "ANT_SendBurstData refused a burst of %d bytes", length);
        return;
    }
    // Rounded up to whole packets: a 20-byte burst needs a 24-byte buffer.
    const int capacity = (length + kBurstPacketSize - 1) / kBurstPacketSize * kBurstPacketSize;
    // The capacity is always a multiple of eight, so a buffer that holds `length` also holds its
    // rounded size and is kept.
    if (mBurstCapacity < length) {
        mBurstBuffer.reset(new unsigned char[static_cast<size_t>(capacity)]);
        mBurstCapacity = capacity;
    }
    std::memcpy(mBurstBuffer.get(), data, static_cast<size_t>(length));
    // The last packet's padding is zero, not what an earlier, longer burst left there.
    std::memset(mBurstBuffer.get() + length, 0, static_cast<size_t>(mBurstCapacity - length));
    mBurstLength = length;
    mBurstSent = 0;
    mBurstChannel = channel;
    ANT_SendBurstDataSection();
}

void AntRadioManager::ANT_SendBurstDataSection()
{
    // The section is everything not yet sent; each section restarts the offset and the sequence
    // count.
    mBurstSectionLength = mBurstLength - mBurstSent;
    mBurstOffset = 0;
    mBurstSequence = 0;
    const int length = mBurstLength;
    while (sendBurstPacket()) {
        // The stick's answer may have ended or replaced the burst while a packet was going out.
        if (mBurstLength != length) {
            return;
        }
    }
    mBurstSent += mBurstSectionLength;
}

bool AntRadioManager::sendBurstPacket()
{
    // Computed in 64 bits so large bursts do not overflow; example: 8 of 20 bytes sent gives 40
    // percent.
    const int percent =
        static_cast<int>((static_cast<int64_t>(mBurstSent) + mBurstOffset) * 100 / mBurstLength);
    if (mBurstChannel >= 0 && mBurstChannel < CHANNEL_COUNT) {
        IntrusivePointer<AntRadioChannel> channel = mChannels[mBurstChannel];
        if (channel) {
            // Progress is reported before each packet, so the first report is 0 and 100 is never
            // reported here.
            channel->notifyBurstProgress(percent);
        }
    }
    if (mBurstLength == 0) {
        return false; // ended by a listener
    }
    // Example: a 20-byte section sends offsets 0, 8 and 16; 16 is at or past 12, so the third
    // packet is the last.
    const bool last = mBurstOffset >= mBurstSectionLength - kBurstPacketSize;
    if (last) {
        mBurstSequence |= kLastPacket;
    }
    // The sequence goes into bits 5 to 7 over the channel number: channel 2 with sequence 2 and
    // the last-packet bit gives (2 | 4) * 32 + 2 = 194.
    mScratch[0] = static_cast<unsigned char>(mBurstSequence * 32 + mBurstChannel);
    std::memcpy(mScratch + 1, mBurstBuffer.get() + mBurstSent + mBurstOffset, kBurstPacketSize);
    sendScratch(kBurstData, 9);
    if (last) {
        return false;
    }
    // The sequence runs 0, 1, 2, 3, then 1, 2, 3 again: 0 only ever marks the first packet.
    mBurstSequence = mBurstSequence == 3 ? 1 : mBurstSequence + 1;
    mBurstOffset += kBurstPacketSize;
    return true;
}

void AntRadioManager::ANT_UpdateBurstData()
{
    // Nothing to do with no burst, or once the last packet has gone out (its bit stays set in the
    // sequence).
    if (mBurstLength == 0 || (mBurstSequence & kLastPacket) != 0) {
        return;
    }
    sendBurstPacket();
}

} // namespace vant::ant
