/*
 * Binds one ANT+ sensor to a channel taken from the manager and to a page decoder chosen by device
 * type. The device listens to its channel: broadcasts go to the decoder, and listeners hear the
 * field mask through dataReceived. Calibration answers are picked out of broadcast or acknowledged
 * data while a calibration request is pending. Requests are sent as acknowledged data, and
 * transmitFailed sends them again up to MAX_REQUEST_SENDS times. destroy unhooks and unassigns the
 * channel once, then tells listeners `closed`; losing the sensor (channel below open or searching
 * again) calls it too.
 */
#include "ant/device/SportDevice.h"

#include "ant/AntChannel.h"
#include "ant/AntManager.h"
#include "ant/babel/SportCadenceData.h"
#include "ant/babel/SportHeartrateData.h"
#include "ant/babel/SportSpeedCadenceData.h"
#include "ant/babel/SportSpeedData.h"
#include "ant/babel/SportTorqueData.h"
#include "ant/device/SportDeviceListener.h"

#include <cstring>

namespace vant::device {

using rezezaz::core::Logger;
using vant::ant::AntChannel;

namespace {

// ANT+ device types that have a decoder.
constexpr int kPowerType = 11;
constexpr int kHeartrateType = 120;
constexpr int kSpeedCadenceType = 121;
constexpr int kCadenceType = 122;
constexpr int kSpeedType = 123;

// Calibration page: data-page byte 0, and byte 1 for the two answers.
constexpr unsigned char kCalibrationPage = 0x01;
constexpr unsigned char kCalibrationPassed = 0xAC;
constexpr unsigned char kCalibrationFailed = 0xAF;

// Any other device type gets no decoder. Broadcasts are then never reported and the manufacturer
// getters return 0.
std::unique_ptr<vbabel::data::SportData> decoderFor(int deviceType)
{
    switch (deviceType) {
    case kPowerType:
        return std::make_unique<vbabel::data::SportTorqueData>();
    case kHeartrateType:
        return std::make_unique<vbabel::data::SportHeartrateData>();
    case kSpeedCadenceType:
        return std::make_unique<vbabel::data::SportSpeedCadenceData>();
    case kCadenceType:
        return std::make_unique<vbabel::data::SportCadenceData>();
    case kSpeedType:
        return std::make_unique<vbabel::data::SportSpeedData>();
    default:
        return nullptr;
    }
}

} // namespace

SportDevice::SportDevice(int deviceNumber, int deviceType, vant::ant::AntManager* manager, int channel)
    : sportData(decoderFor(deviceType)), mDeviceNumber(deviceNumber), mDeviceType(deviceType),
      mManager(manager), mChannelNumber(channel)
{
    if (mManager) {
        // Without a manager, or if no channel is returned, mChannel stays null and requests are
        // ignored.
        mChannel = mManager->getChannel(channel, -1);
    }
    if (mChannel) {
        mChannel->addChannelListener(this);
    }
}

SportDevice::~SportDevice() = default;

void SportDevice::destroy()
{
    // mAlive makes a second call, for instance from a state change during unassign, do nothing.
    if (!mAlive) {
        return;
    }
    mAlive = false;
    if (mChannel) {
        // Taken out of the member first: unassigning may call back into this object.
        rezezaz::core::IntrusivePointer<AntChannel> channel = mChannel;
        mChannel = nullptr;
        channel->removeChannelListener(this);
        channel->unassign();
    }
    forEachListener([this](SportDeviceListener* listener) { listener->closed(this); });
    mListeners.clear();
}

int SportDevice::getManufacturerVersion()
{
    int version = 0;
    if (sportData) {
        // The decoder leaves `version` untouched when it lacks the field or its page, so 0 is
        // returned then.
        sportData->getField(&version, 2);
    }
    return version;
}

int SportDevice::getManufacturerModel()
{
    int model = 0;
    if (sportData) {
        sportData->getField(&model, 4);
    }
    return model;
}

void SportDevice::stateChanged(AntChannel*, int, int newState)
{
    // Below open, or searching again: the sensor is gone from this channel.
    if (newState < AntChannel::STATE_OPEN || newState == AntChannel::STATE_SEARCHING) {
        // The owner may let go of this device from its `closed` callback.
        rezezaz::core::IntrusivePointer<SportDevice> self(this);
        destroy();
    }
}

void SportDevice::searchFinished(AntChannel*) {}

void SportDevice::searchTimeout(AntChannel*) {}

void SportDevice::broadcastData(AntChannel* channel, unsigned char* payload)
{
    // A calibration answer may come as a broadcast.
    if (!handleAcknowledgedData(channel, payload, 9)) {
        // The payload is 9 bytes: byte 0 the channel number, bytes 1 to 8 the data page. It is
        // decoded as sport data only when it is not an awaited calibration answer.
        handleBroadcastData(channel, payload, 9);
    }
}

void SportDevice::acknowledgedData(AntChannel* channel, unsigned char* payload)
{
    if (mManager) {
        mManager->logf(Logger::DEBUG, "SportDevice:acknowledgedData");
    }
    handleAcknowledgedData(channel, payload, 9);
}

void SportDevice::burstData(AntChannel* channel, unsigned char* payload)
{
    handleBurstData(channel, payload, 9);
}

void SportDevice::extBroadcastData(AntChannel*, unsigned char*) {}

void SportDevice::extAcknowledgedData(AntChannel*, unsigned char*) {}

void SportDevice::extBurstData(AntChannel*, unsigned char*) {}

void SportDevice::transmitComplete(AntChannel*)
{
    // Zero means no request under way, so a later failure on the channel is not retried.
    mRequestSends = 0;
}

void SportDevice::transmitFailed(AntChannel*)
{
    // Failures of acknowledged messages not sent by sendRequest, or after destroy, are ignored.
    if (mRequestSends == 0 || !mChannel) {
        return;
    }
    // sendRequest counts the first send as 1, so with N = MAX_REQUEST_SENDS the request goes out
    // at most N times before it is given up and logged.
    if (mRequestSends >= MAX_REQUEST_SENDS) {
        mRequestSends = 0;
        if (mManager) {
            mManager->logf(Logger::WARNING, "SportDevice: request %d not delivered", mRequest[0]);
        }
        return;
    }
    ++mRequestSends;
    unsigned char request[8];
    // Copied so that the kept request is not handed to the channel's non-const parameter.
    std::memcpy(request, mRequest, sizeof request);
    mChannel->sendAcknowledgedData(request);
}

void SportDevice::sendRequest(const unsigned char* request)
{
    // Kept for resends. Callers must have checked mChannel, which is used unchecked here.
    std::memcpy(mRequest, request, sizeof mRequest);
    mRequestSends = 1;
    unsigned char bytes[8];
    std::memcpy(bytes, request, sizeof bytes);
    mChannel->sendAcknowledgedData(bytes);
}

void SportDevice::burstProgress(AntChannel*, int) {}

void SportDevice::burstComplete(AntChannel*) {}

void SportDevice::burstFailed(AntChannel*) {}

void SportDevice::invalidMessage(AntChannel*, int) {}

void SportDevice::update(AntChannel*, int) {}

bool SportDevice::handleBroadcastData(AntChannel*, unsigned char* data, int)
{
    if (!sportData || !sportData->broadcastReceived(data)) {
        return false;
    }
    const int fields = sportData->receivedFields();
    forEachListener([this, fields](SportDeviceListener* listener) { listener->dataReceived(this, fields); });
    return true;
}

bool SportDevice::handleAcknowledgedData(AntChannel*, unsigned char* data, int)
{
    // data[1] and data[2] are data-page bytes 0 and 1.
    const unsigned char page = data[1];
    const unsigned char answer = data[2];
    if (page != kCalibrationPage || !mCalibrationPending ||
        (answer != kCalibrationPassed && answer != kCalibrationFailed)) {
        return false;
    }
    if (mManager) {
        mManager->logf(Logger::DEBUG, "SportDevice:handleAcknowledgedData handled");
    }
    const bool passed = answer == kCalibrationPassed;
    // Data-page bytes 6 (low) and 7 (high), a signed 16-bit number.
    const int value = static_cast<int16_t>(static_cast<uint16_t>(data[7] | (data[8] << 8)));
    // Cleared before the listeners hear of it, so that one of them may ask again.
    mCalibrationPending = false;
    forEachListener([this, passed, value](SportDeviceListener* listener) {
        listener->calibrateReceived(this, passed, value);
    });
    return true;
}

bool SportDevice::handleBurstData(AntChannel*, unsigned char*, int)
{
    return false;
}

void SportDevice::addSportDeviceListener(SportDeviceListener* listener)
{
    mListeners.add(listener);
}

void SportDevice::requestCalibrate()
{
    if (mManager) {
        mManager->logf(Logger::DEBUG, "SportDevice::requestCalibrate");
    }
    if (!mChannel) {
        return;
    }
    // Set before sending, so an answer arriving as either broadcast or acknowledged data is taken.
    mCalibrationPending = true;
    const unsigned char request[8] = {0x01, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    sendRequest(request);
}

void SportDevice::requestCalibratePass()
{
    if (mManager) {
        mManager->logf(Logger::DEBUG, "SportDevice::requestCalibratePass");
    }
    if (!mChannel) {
        return;
    }
    // Unlike requestCalibrate, this leaves mCalibrationPending as it is, so no answer is awaited.
    const unsigned char request[8] = {0x46, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xAC, 0x01};
    sendRequest(request);
}

} // namespace vant::device
