#include "ant/device/VelonixPowerMeterDevice.h"

#include "ant/AntChannel.h"
#include "ant/AntManager.h"
#include "ant/data/VelonixPowerMeterBootloadData.h"
#include "ant/data/VelonixPowerMeterData.h"
#include "ant/device/VelonixPowerMeterDeviceListener.h"
#include "ant/device/VelonixUnlockCode.h"
#include "core/CLocaleScope.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vant::device {

using rezezaz::core::Logger;
using vant::ant::AntChannel;

namespace {

constexpr int kCommandMarker = 0xF0;

// Command codes (message byte 1).
constexpr unsigned char kBootloadQuery = 0x03;
constexpr unsigned char kRead = 0x04;
constexpr unsigned char kWrite = 0x05;
constexpr unsigned char kSleep = 0x08;
constexpr unsigned char kBootloadSwitch = 0x09;
constexpr unsigned char kLock = 0x52;

// Registers.
constexpr int kUserSlope = 0x09;
constexpr int kFactorySlope = 0x21;
constexpr int kUserOffset = 0x32;
constexpr int kFactoryOffset = 0x30;
constexpr int kSettings = 0x39;  // autozero bits 0-1, power balance bit 3, cadence direction bit 7
constexpr int kDirection = 0x1E; // direction and torque direction in bit 6
constexpr int kCadence = 0x3D;
constexpr int kMode = 0x3E;

constexpr unsigned char kAutozeroBits = 0x03;
constexpr unsigned char kPowerBalanceBit = 0x08;
constexpr unsigned char kDirectionBit = 0x40;
constexpr unsigned char kCadenceDirectionBit = 0x80;

// Register reads are answered within this many milliseconds of update time, or sent again.
constexpr int64_t kReadTimeout = 3000;
// After the answer to a read sent more than once, no other register is asked until this many
// messages of the meter have been heard (about 4 s of its slots): it answers every copy it heard, in
// order, in its next slots, and a dropout holds nothing up that these do not wait for.
constexpr int kQuietMessages = 16;
// A command message whose transfer failed goes again this long after, while the channel is open.
constexpr int64_t kResendDelay = 250;
// A command message whose end the stick has not reported for this long is taken as failed.
constexpr int64_t kLostEndTime = 5000;
// Tries of one command message on an open channel before its sequence fails.
constexpr int kMaxSends = 8;

// A burst packet as handed on by the channel: the channel number, then the 8 page bytes.
constexpr int kPacketLength = 9;

// Decoder fields.
constexpr int kHardwareRevision = 2;
constexpr int kSoftwareRevision = 5;
constexpr int kBootloadCrc = 26;
constexpr int kBootloadHardwareRevision = 30;

bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

// Replaces the bits of `mask` in `byte` with those of `bits`.
unsigned char withBits(unsigned char byte, unsigned char mask, unsigned char bits)
{
    return static_cast<unsigned char>((byte & ~mask) | (bits & mask));
}

} // namespace

VelonixPowerMeterDevice::VelonixPowerMeterDevice(int deviceNumber, vant::ant::AntManager* manager,
                                                 int channel, bool bootload)
    : SportDevice(deviceNumber, 0, manager, channel)
{
    if (bootload) {
        logf(Logger::ALERT, "Connected to bootload velonix power meter");
        sportData = std::make_unique<vant::data::VelonixPowerMeterBootloadData>();
    } else {
        logf(Logger::ALERT, "Connected to velonix power meter");
        sportData = std::make_unique<vant::data::VelonixPowerMeterData>();
    }
}

VelonixPowerMeterDevice::~VelonixPowerMeterDevice() = default;

void VelonixPowerMeterDevice::destroy()
{
    SportDevice::destroy();
}

void VelonixPowerMeterDevice::logf(Logger::Level level, const char* format, ...)
{
    if (!mManager) {
        return;
    }
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    {
        // Numbers in log lines are written as the core writes them, whatever the user's locale.
        rezezaz::core::CLocaleScope cLocale;
        std::vsnprintf(text, sizeof text, format, arguments);
    }
    va_end(arguments);
    mManager->logf(level, "%s", text);
}

// ---- Accessors ----

int VelonixPowerMeterDevice::getManufacturerVersion()
{
    if (!sportData) {
        return 0;
    }
    int version = 0;
    sportData->getField(&version, kHardwareRevision);
    if (version == 0) {
        sportData->getField(&version, kBootloadHardwareRevision);
    }
    return version;
}

int VelonixPowerMeterDevice::softwareRevision()
{
    int revision = 0;
    if (sportData) {
        sportData->getField(&revision, kSoftwareRevision);
    }
    return revision;
}

bool VelonixPowerMeterDevice::isEarlyHardware()
{
    return inRange(getManufacturerVersion(), 7, 9);
}

int VelonixPowerMeterDevice::getPowerMeterDeviceFamily()
{
    const int hardware = getManufacturerVersion();
    if (inRange(hardware, 42, 46)) {
        return 1;
    }
    return inRange(hardware, 7, 9) ? 0 : 2;
}

PowerMeterModel VelonixPowerMeterDevice::getPowerMeterModel()
{
    return PowerMeterModel::of(getManufacturerModel());
}

int VelonixPowerMeterDevice::getPowerMeterType()
{
    return getPowerMeterModel().type;
}

int VelonixPowerMeterDevice::getStrainGaugeCount()
{
    return getPowerMeterModel().strainGauges;
}

int VelonixPowerMeterDevice::getDirectionCapability()
{
    return isEarlyHardware() && inRange(softwareRevision(), 20, 28) ? 1 : 2;
}

bool VelonixPowerMeterDevice::getBootload()
{
    int crc = 0;
    return sportData && sportData->getField(&crc, kBootloadCrc);
}

bool VelonixPowerMeterDevice::cadenceDirectionReadable()
{
    return !(isEarlyHardware() && inRange(softwareRevision(), 20, 28));
}

bool VelonixPowerMeterDevice::cadenceDirectionWritable()
{
    // Never where the read step of the setting would be refused.
    return (inRange(getManufacturerVersion(), 42, 46) || softwareRevision() >= 28) &&
           cadenceDirectionReadable();
}

// ---- Listeners ----

void VelonixPowerMeterDevice::addPowerMeterDeviceListener(VelonixPowerMeterDeviceListener* listener)
{
    addSportDeviceListener(listener);
    mPowerMeterListeners.add(listener);
}

void VelonixPowerMeterDevice::removePowerMeterDeviceListener(VelonixPowerMeterDeviceListener* listener)
{
    mListeners.remove(static_cast<SportDeviceListener*>(listener));
    mPowerMeterListeners.remove(listener);
}

// ---- Sending ----

bool VelonixPowerMeterDevice::canCommand() const
{
    return mChannel && mUploadState < 1;
}

bool VelonixPowerMeterDevice::channelOpen() const
{
    return mChannel && mChannel->getState() == AntChannel::STATE_OPEN;
}

void VelonixPowerMeterDevice::sendCommand(const unsigned char* message, Item item, bool read)
{
    if (!mChannel) {
        return;
    }
    CommandMessage command{};
    std::memcpy(command.bytes, message, sizeof command.bytes);
    command.item = item;
    command.read = read;
    if (mOnAir) {
        mWaiting.push_back(command);
        return;
    }
    mOnAir = command;
    sendOnAir();
}

void VelonixPowerMeterDevice::sendRequest(const unsigned char* request)
{
    sendCommand(request);
}

void VelonixPowerMeterDevice::sendOnAir()
{
    if (!mOnAir || !mChannel) {
        return;
    }
    ++mOnAir->sends;
    mOnAir->failed = false;
    mOnAirSince = mClock;
    if (mOnAir->read || mOnAir->item == Item::BootloadQuery) {
        // Any copy of the head read the meter hears may be answered.
        ++mReadSends;
    }
    unsigned char bytes[8];
    std::memcpy(bytes, mOnAir->bytes, sizeof bytes);
    mChannel->sendAcknowledgedData(bytes);
}

void VelonixPowerMeterDevice::powerMeterLock(bool lock)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::powerMeterLock");
    unsigned char message[8] = {kCommandMarker, kLock, 0, 0, 0, 0, 0, 0};
    if (!lock) {
        std::memcpy(message + 2, kVelonixUnlockCode, sizeof kVelonixUnlockCode);
    }
    sendCommand(message);
}

void VelonixPowerMeterDevice::unlock(Item item)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::powerMeterLock");
    unsigned char message[8] = {kCommandMarker, kLock, 0, 0, 0, 0, 0, 0};
    std::memcpy(message + 2, kVelonixUnlockCode, sizeof kVelonixUnlockCode);
    sendCommand(message, item);
}

void VelonixPowerMeterDevice::sendRead(int location, int length)
{
    unsigned char message[8] = {kCommandMarker,
                                kRead,
                                0,
                                static_cast<unsigned char>(location),
                                static_cast<unsigned char>(length),
                                0,
                                0,
                                0};
    sendCommand(message, Item::None, true);
}

void VelonixPowerMeterDevice::sendWrite(Item item, int location, int length, const unsigned char* data)
{
    if (mReadInFlight && !mReads.empty()) {
        const ReadRequest& head = mReads.front();
        if (head.location != 0 && head.location < location + length && location < head.location + head.length) {
            mHeadReadOverwritten = true;
        }
    }
    unsigned char message[8] = {kCommandMarker, kWrite, 0, static_cast<unsigned char>(location),
                                static_cast<unsigned char>(length)};
    // At most 3 data bytes fit behind the header.
    for (int i = 0; i < length && i < 3; ++i) {
        message[5 + i] = data[i];
    }
    sendCommand(message, item);
}

void VelonixPowerMeterDevice::closeSequence(int& step, Item item)
{
    step = 3;
    unlock(item);
}

// ---- Reads ----

void VelonixPowerMeterDevice::doQueryAutozero()
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryAutozero");
    queueRead({kSettings, 1, false, false, &VelonixPowerMeterDevice::answerAutozero, "autozero"});
}

void VelonixPowerMeterDevice::doQuerySlope(bool factory)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::querySlope");
    queueRead({factory ? kFactorySlope : kUserSlope, 3, factory, false, &VelonixPowerMeterDevice::answerSlope,
               "slope"});
}

void VelonixPowerMeterDevice::doQueryOffset(bool factory)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryOffset factory:%d", factory ? 1 : 0);
    queueRead({factory ? kFactoryOffset : kUserOffset, 2, factory, false, &VelonixPowerMeterDevice::answerOffset,
               "offset"});
}

void VelonixPowerMeterDevice::doQueryTorqueDirection()
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryTorqueDirection");
    queueRead({kDirection, 1, false, false, &VelonixPowerMeterDevice::answerTorqueDirection, "torque direction"});
}

void VelonixPowerMeterDevice::doQueryCadenceDirection()
{
    if (!canCommand()) {
        return;
    }
    if (!cadenceDirectionReadable()) {
        logf(Logger::WARNING,
             "VelonixPowerMeterDevice::doQueryCadenceDirection is only available for Tenvaris with "
             "firmware > 2.8 and all Solvane");
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryCadenceDirection");
    queueRead({kSettings, 1, false, false, &VelonixPowerMeterDevice::answerCadenceDirection,
               "cadence direction"});
}

void VelonixPowerMeterDevice::doQueryPedalBalance()
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryPedalBalance");
    queueRead({kSettings, 1, false, false, &VelonixPowerMeterDevice::answerPedalBalance, "power balance"});
}

void VelonixPowerMeterDevice::doQueryDirection()
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryDirection");
    queueRead({kDirection, 1, false, false, &VelonixPowerMeterDevice::answerDirection, "direction"});
}

void VelonixPowerMeterDevice::doQueryCadence()
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryCadence");
    queueRead({kCadence, 1, false, false, &VelonixPowerMeterDevice::answerCadence, "cadence"});
}

void VelonixPowerMeterDevice::doQueryMode()
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryMode");
    queueRead({kMode, 1, false, false, &VelonixPowerMeterDevice::answerMode, "mode"});
}

void VelonixPowerMeterDevice::doQueryCadenceMode()
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryCadenceMode");
    queueRead({kCadence, 2, false, false, &VelonixPowerMeterDevice::answerCadenceMode, "cadence mode"});
}

void VelonixPowerMeterDevice::queryRegister(int location, int length)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryRegister location:%d length:%d", location, length);
    // One 8-byte packet carries the reply; location 0 stands for "no register read pending".
    if (!inRange(location, 1, 0xFF) || !inRange(length, 1, 8)) {
        logf(Logger::ERROR,
             "VelonixPowerMeterDevice::queryRegister refused: location 1 to 255, length 1 to 8");
        return;
    }
    queueRead({location, length, false, false, &VelonixPowerMeterDevice::answerRegister, "register"});
}

// ---- Writes ----

void VelonixPowerMeterDevice::requestBitSetting(const BitRequest& request)
{
    if (mBitStep != 0) {
        // The meter's on/off settings share one read and write at a time: one asked meanwhile waits
        // for its turn, and a later one of the same kind takes its value.
        const bool sameAsCurrent = mBitAutozero == request.autozero &&
                                   mBitTorqueDirection == request.torqueDirection &&
                                   mBitCadenceDirection == request.cadenceDirection &&
                                   mBitPedalBalance == request.pedalBalance;
        if (sameAsCurrent && mActiveItem != Item::Bit) {
            // Not started yet.
            mBitValue = request.value;
            return;
        }
        for (BitRequest& waiting : mWaitingBits) {
            if (waiting.sameKind(request)) {
                waiting.value = request.value;
                return;
            }
        }
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: bit setting waits for the one running");
        mWaitingBits.push_back(request);
        return;
    }
    mBitAutozero = request.autozero;
    mBitTorqueDirection = request.torqueDirection;
    mBitCadenceDirection = request.cadenceDirection;
    mBitPedalBalance = request.pedalBalance;
    mBitValue = request.value;
    mBitStep = 1;
    pump();
}

void VelonixPowerMeterDevice::startWaitingBitSetting()
{
    // A listener may have started another setting from its callback: the waiting ones follow it.
    if (mBitStep != 0 || mWaitingBits.empty()) {
        return;
    }
    const BitRequest next = mWaitingBits.front();
    mWaitingBits.pop_front();
    requestBitSetting(next);
}

void VelonixPowerMeterDevice::setAutozero(int flags)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setAutozero");
    requestBitSetting({true, false, false, false, flags});
}

void VelonixPowerMeterDevice::setTorqueDirection(bool direction)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setTorqueDirection");
    requestBitSetting({false, true, false, false, direction ? 1 : 0});
}

void VelonixPowerMeterDevice::setCadenceDirection(bool direction)
{
    if (!canCommand()) {
        return;
    }
    if (!cadenceDirectionWritable()) {
        logf(Logger::WARNING,
             "VelonixPowerMeterDevice::setQueryCadenceDirection is only available for Tenvaris with "
             "firmware > 2.8 and all Solvane");
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setCadenceDirection");
    requestBitSetting({false, false, true, false, direction ? 1 : 0});
}

void VelonixPowerMeterDevice::setPedalBalance(bool balance)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setPedalBalance");
    requestBitSetting({false, false, false, true, balance ? 1 : 0});
}

void VelonixPowerMeterDevice::setDirection(bool direction)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setDirection");
    requestBitSetting({false, false, false, false, direction ? 1 : 0});
}

bool VelonixPowerMeterDevice::setSlope(float slope, bool factory)
{
    if (!canCommand()) {
        return false;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setSlope");
    // The register holds slope x 65536 in three bytes.
    if (!std::isfinite(slope) || slope < 0.0f || slope >= 256.0f) {
        logf(Logger::ERROR, "VelonixPowerMeterDevice::setSlope refused: %f is outside 0 to 256", slope);
        return false;
    }
    mSlope = slope;
    mSlopeFactory = factory;
    mSlopeStep = 1;
    pump();
    return true;
}

void VelonixPowerMeterDevice::setOffset(int offset, bool factory)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setOffset offset:%d, factory:%d", offset, factory ? 1 : 0);
    if (!inRange(offset, -32768, 32767)) {
        logf(Logger::ERROR, "VelonixPowerMeterDevice::setOffset refused: %d is outside -32768 to 32767",
             offset);
        return;
    }
    mOffset = offset;
    mOffsetFactory = factory;
    mOffsetStep = 1;
    pump();
}

void VelonixPowerMeterDevice::setCadence(int cadence)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setCadence");
    if (!inRange(cadence, 0, 0xFF)) {
        logf(Logger::ERROR, "VelonixPowerMeterDevice::setCadence refused: %d is outside 0 to 255", cadence);
        return;
    }
    mCadence = cadence;
    mCadenceStep = 1;
    pump();
}

void VelonixPowerMeterDevice::setMode(int mode)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setMode");
    if (!inRange(mode, 0, 0xFF)) {
        logf(Logger::ERROR, "VelonixPowerMeterDevice::setMode refused: %d is outside 0 to 255", mode);
        return;
    }
    mMode = mode;
    mModeStep = 1;
    pump();
}

void VelonixPowerMeterDevice::setCadenceMode(int cadence, int mode)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setCadenceMode");
    if (!inRange(cadence, 0, 0xFF) || !inRange(mode, 0, 0xFF)) {
        logf(Logger::ERROR, "VelonixPowerMeterDevice::setCadenceMode refused: %d, %d are outside 0 to 255",
             cadence, mode);
        return;
    }
    mCadence = cadence;
    mMode = mode;
    mCadenceStep = 1;
    mModeStep = 1;
    pump();
}

void VelonixPowerMeterDevice::setRegister(int location, int length, unsigned char* data)
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setRegister location:%d, length:%d", location, length);
    // One write message carries at most 3 data bytes.
    if (!inRange(location, 0, 0xFF) || !inRange(length, 1, 3) || !data) {
        logf(
            Logger::ERROR,
            "VelonixPowerMeterDevice::setRegister refused: location 0 to 255, length 1 to 3 and data needed");
        return;
    }
    mRegisterLocation = location;
    mRegisterLength = length;
    std::memset(mRegisterData, 0, sizeof mRegisterData);
    std::memcpy(mRegisterData, data, static_cast<size_t>(length));
    mRegisterStep = 1;
    pump();
}

// ---- Other queued commands ----

void VelonixPowerMeterDevice::doQueryBootload()
{
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryBootload");
    queueRead({0, 2, false, false, &VelonixPowerMeterDevice::answerBootloadVersion, "bootloader version"});
}

void VelonixPowerMeterDevice::startSleep()
{
    if (!mChannel || mSleepStep != 0) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::startSleep");
    mSleepStep = 1;
    pump();
}

// ---- Channel events ----

void VelonixPowerMeterDevice::transmitComplete(AntChannel*)
{
    logf(Logger::DEBUG, "VelonixPowerMeterDevice:transmitComplete");
    if (mOnAir) {
        const CommandMessage done = *mOnAir;
        mOnAir.reset();
        if (done.answered) {
            // The meter heard a copy of a read already answered: its answer is still to come.
            beginQuiet();
        } else if (done.read) {
            mReadTransmitted = true;
        } else if (done.item != Item::None) {
            serveCommandItems(done.item);
        }
    }
    uploadTransmitComplete();
    pump();
}

void VelonixPowerMeterDevice::transmitFailed(AntChannel*)
{
    logf(Logger::DEBUG, "VelonixPowerMeterDevice:transmitFailed");
    if (mUploadState >= 1) {
        uploadTransmitFailed();
        return;
    }
    if (!mOnAir) {
        return;
    }
    if (mOnAir->answered) {
        // Not wanted any more; the meter may still have heard it.
        mOnAir.reset();
        beginQuiet();
        pump();
        return;
    }
    mOnAir->failed = true;
    mResendAt = mClock + kResendDelay;
    // While the channel is not open the message waits for it: its tries are counted from the
    // reopening.
    if (mOnAir->sends < kMaxSends || !channelOpen()) {
        return;
    }
    const CommandMessage lost = *mOnAir;
    mOnAir.reset();
    logf(Logger::WARNING, "VelonixPowerMeterDevice: command message %d,%d failed %d times", lost.bytes[1],
         lost.bytes[3], lost.sends);
    if (lost.item != Item::None) {
        failItem(lost.item);
    }
    // A read stays in flight: it is asked again when its time is up.
    pump();
}

void VelonixPowerMeterDevice::failItem(Item item)
{
    if (mActiveItem == item) {
        mActiveItem = Item::None;
    }
    PowerMeterCommand command = PowerMeterCommand::Register;
    switch (item) {
    case Item::Cadence:
        command = mModeStep >= 2 ? PowerMeterCommand::CadenceMode : PowerMeterCommand::Cadence;
        if (mModeStep >= 2) {
            mModeStep = 0;
        }
        mCadenceStep = 0;
        break;
    case Item::Mode:
        command = PowerMeterCommand::Mode;
        mModeStep = 0;
        break;
    case Item::Slope:
        command = PowerMeterCommand::Slope;
        mSlopeStep = 0;
        break;
    case Item::Offset:
        command = PowerMeterCommand::Offset;
        mOffsetStep = 0;
        break;
    case Item::Bit:
        command = mBitAutozero           ? PowerMeterCommand::Autozero
                  : mBitCadenceDirection ? PowerMeterCommand::CadenceDirection
                  : mBitTorqueDirection  ? PowerMeterCommand::TorqueDirection
                  : mBitPedalBalance     ? PowerMeterCommand::PedalBalance
                                         : PowerMeterCommand::Direction;
        mBitAutozero = mBitCadenceDirection = mBitTorqueDirection = mBitPedalBalance = false;
        mBitValue = 0;
        mBitStep = 0;
        break;
    case Item::Register:
        command = PowerMeterCommand::Register;
        mRegisterStep = 0;
        break;
    case Item::BootloadSwitch:
        command = PowerMeterCommand::BootloadSwitch;
        mBootloadStep = 0;
        break;
    case Item::Sleep:
        command = PowerMeterCommand::Sleep;
        mSleepStep = 0;
        break;
    case Item::BootloadQuery:
        // A step of a read, which stays in flight and is asked again when its time is up.
        mBootloadQueryStep = 0;
        return;
    case Item::None:
        return;
    }
    logf(Logger::WARNING, "VelonixPowerMeterDevice: command %d could not be delivered", static_cast<int>(command));
    PowerMeterRequest failed;
    failed.command = command;
    failed.factory = (item == Item::Slope && mSlopeFactory) || (item == Item::Offset && mOffsetFactory);
    failed.location = item == Item::Register ? mRegisterLocation : 0;
    forEachPowerMeterListener(
        [this, &failed](VelonixPowerMeterDeviceListener* listener) { listener->commandFailed(this, failed); });
    if (item == Item::Bit) {
        startWaitingBitSetting();
    }
}

void VelonixPowerMeterDevice::startNextItem()
{
    Item next = Item::None;
    if (mCadenceStep != 0) {
        next = Item::Cadence;
    } else if (mModeStep != 0) {
        next = Item::Mode;
    } else if (mSlopeStep != 0) {
        next = Item::Slope;
    } else if (mOffsetStep != 0) {
        next = Item::Offset;
    } else if (mBitStep != 0) {
        next = Item::Bit;
    } else if (mRegisterStep != 0) {
        next = Item::Register;
    } else if (mBootloadStep == 1) {
        next = Item::BootloadSwitch;
    } else if (mSleepStep != 0) {
        next = Item::Sleep;
    }
    if (next == Item::None) {
        return;
    }
    mActiveItem = next;
    unlock(next);
}

void VelonixPowerMeterDevice::serveCommandItems(Item item)
{
    if (item != mActiveItem) {
        // A message of a sequence that has ended meanwhile.
        return;
    }
    switch (item) {
    case Item::Cadence:
        if (mCadenceStep == 1) {
            if (mModeStep == 1) {
                const unsigned char values[2] = {static_cast<unsigned char>(mCadence),
                                                 static_cast<unsigned char>(mMode)};
                mModeStep = 2;
                mCadenceStep = 2;
                sendWrite(item, kCadence, 2, values);
            } else {
                const unsigned char value = static_cast<unsigned char>(mCadence);
                mCadenceStep = 2;
                sendWrite(item, kCadence, 1, &value);
            }
        } else if (mCadenceStep == 2) {
            if (mModeStep == 2) {
                mModeStep = 3;
            }
            closeSequence(mCadenceStep, item);
        } else if (mCadenceStep == 3) {
            mCadenceStep = 0;
            mActiveItem = Item::None;
            if (mModeStep == 3) {
                mModeStep = 0;
                forEachPowerMeterListener(
                    [this](VelonixPowerMeterDeviceListener* listener) { listener->cadenceModeChanged(this); });
            } else {
                forEachPowerMeterListener(
                    [this](VelonixPowerMeterDeviceListener* listener) { listener->cadenceChanged(this); });
            }
        }
        break;
    case Item::Mode:
        if (mModeStep == 1) {
            const unsigned char value = static_cast<unsigned char>(mMode);
            mModeStep = 2;
            sendWrite(item, kMode, 1, &value);
        } else if (mModeStep == 2) {
            closeSequence(mModeStep, item);
        } else if (mModeStep == 3) {
            mModeStep = 0;
            mActiveItem = Item::None;
            forEachPowerMeterListener(
                [this](VelonixPowerMeterDeviceListener* listener) { listener->modeChanged(this); });
        }
        break;
    case Item::Slope:
        if (mSlopeStep == 1) {
            const int raw = static_cast<int>(mSlope * 65536.0f);
            const unsigned char bytes[3] = {static_cast<unsigned char>(raw >> 16),
                                            static_cast<unsigned char>(raw >> 8),
                                            static_cast<unsigned char>(raw)};
            logf(Logger::DEBUG, "VelonixPowerMeterDevice: raw slope setting bytes:%d,%d,%d", bytes[0], bytes[1],
                 bytes[2]);
            mSlopeStep = 2;
            sendWrite(item, mSlopeFactory ? kFactorySlope : kUserSlope, 3, bytes);
        } else if (mSlopeStep == 2) {
            closeSequence(mSlopeStep, item);
        } else if (mSlopeStep == 3) {
            mSlopeStep = 0;
            mActiveItem = Item::None;
            const bool factory = mSlopeFactory;
            forEachPowerMeterListener([this, factory](VelonixPowerMeterDeviceListener* listener) {
                listener->slopeChanged(this, factory);
            });
        }
        break;
    case Item::Offset:
        if (mOffsetStep == 1) {
            const unsigned char bytes[2] = {static_cast<unsigned char>(mOffset),
                                            static_cast<unsigned char>(mOffset >> 8)};
            logf(Logger::ALERT, "VelonixPowerMeterDevice: offset setting bytes:%d,%d factory:%d", bytes[0],
                 bytes[1], mOffsetFactory ? 1 : 0);
            mOffsetStep = 2;
            sendWrite(item, mOffsetFactory ? kFactoryOffset : kUserOffset, 2, bytes);
        } else if (mOffsetStep == 2) {
            closeSequence(mOffsetStep, item);
        } else if (mOffsetStep == 3) {
            mOffsetStep = 0;
            mActiveItem = Item::None;
            const bool factory = mOffsetFactory;
            forEachPowerMeterListener([this, factory](VelonixPowerMeterDeviceListener* listener) {
                listener->offsetChanged(this, factory);
            });
        }
        break;
    case Item::Bit:
        if (mBitStep == 1) {
            mBitStep = 2;
            // The setting's own read, answered by the write of its bits; it goes next, behind a read
            // already in flight.
            ReadRequest read{kDirection, 1, false, true, &VelonixPowerMeterDevice::answerDirection, "direction"};
            if (mBitAutozero) {
                read = {kSettings, 1, false, true, &VelonixPowerMeterDevice::answerAutozero, "autozero"};
            } else if (mBitCadenceDirection) {
                read = {kSettings, 1, false, true, &VelonixPowerMeterDevice::answerCadenceDirection,
                        "cadence direction"};
            } else if (mBitTorqueDirection) {
                read = {kDirection, 1, false, true, &VelonixPowerMeterDevice::answerTorqueDirection,
                        "torque direction"};
            } else if (mBitPedalBalance) {
                read = {kSettings, 1, false, true, &VelonixPowerMeterDevice::answerPedalBalance, "power balance"};
            }
            mReads.insert(mReadInFlight && !mReads.empty() ? mReads.begin() + 1 : mReads.begin(), read);
        } else if (mBitStep == 3) {
            // Cleared before the listeners hear of it, so that one of them may start the next
            // setting from its callback.
            const bool autozero = mBitAutozero;
            const bool cadenceDirection = mBitCadenceDirection;
            const bool torqueDirection = mBitTorqueDirection;
            const bool pedalBalance = mBitPedalBalance;
            mBitAutozero = mBitCadenceDirection = mBitTorqueDirection = mBitPedalBalance = false;
            mBitValue = 0;
            mBitStep = 0;
            mActiveItem = Item::None;
            forEachPowerMeterListener([&](VelonixPowerMeterDeviceListener* listener) {
                if (autozero) {
                    listener->autozeroChanged(this);
                } else if (cadenceDirection) {
                    listener->cadenceDirectionChanged(this);
                } else if (torqueDirection) {
                    listener->torqueDirectionChanged(this);
                } else if (pedalBalance) {
                    listener->pedalBalanceChanged(this);
                } else {
                    listener->directionChanged(this);
                }
            });
            startWaitingBitSetting();
        }
        break;
    case Item::Register:
        if (mRegisterStep == 1) {
            mRegisterStep = 2;
            sendWrite(item, mRegisterLocation, mRegisterLength, mRegisterData);
        } else if (mRegisterStep == 2) {
            closeSequence(mRegisterStep, item);
        } else if (mRegisterStep == 3) {
            mRegisterStep = 0;
            mActiveItem = Item::None;
            const int location = mRegisterLocation;
            const int length = mRegisterLength;
            forEachPowerMeterListener([this, location, length](VelonixPowerMeterDeviceListener* listener) {
                listener->registerChanged(this, location, length);
            });
        }
        break;
    case Item::BootloadSwitch:
        if (mBootloadStep == 1) {
            unsigned char message[8] = {kCommandMarker, kBootloadSwitch, 0, 0, 0, 0, 0, 0};
            mBootloadStep = 2;
            sendCommand(message, item);
        } else {
            // The meter restarts into its bootloader; the channel's state changes lead on.
            mActiveItem = Item::None;
        }
        break;
    case Item::BootloadQuery:
        if (mBootloadQueryStep == 1) {
            unsigned char message[8] = {kCommandMarker, kBootloadQuery, 0xFF, 0xDC, 0x02, 0, 0, 0};
            mBootloadQueryStep = 2;
            sendCommand(message, item);
        } else if (mBootloadQueryStep == 2) {
            // The query is on its way: its answer may come.
            mReadTransmitted = true;
            closeSequence(mBootloadQueryStep, item);
        } else {
            mActiveItem = Item::None;
        }
        break;
    case Item::Sleep:
        if (mSleepStep == 1) {
            unsigned char message[8] = {kCommandMarker, kSleep, 0, 0, 0, 0, 0, 0};
            mSleepStep = 2;
            sendCommand(message, item);
        } else if (mSleepStep == 2) {
            closeSequence(mSleepStep, item);
        } else if (mSleepStep == 3) {
            mSleepStep = 0;
            mActiveItem = Item::None;
            forEachPowerMeterListener(
                [this](VelonixPowerMeterDeviceListener* listener) { listener->sleepStarted(this); });
        }
        break;
    case Item::None:
        break;
    }
}

void VelonixPowerMeterDevice::stateChanged(AntChannel*, int oldState, int newState)
{
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: stateChanged:%d,%d", oldState, newState);
    // Unlike other sensors the meter stays when its channel loses it: the application notices the
    // silence.
    if (newState < AntChannel::STATE_OPEN || newState == AntChannel::STATE_SEARCHING) {
        if (mOnAir && mOnAir->answered) {
            // Its end may never be reported now; the meter may still answer it.
            mOnAir.reset();
            beginQuiet();
        } else if (mOnAir) {
            // Its end may never be reported now: it goes again when the channel is open again.
            mOnAir->failed = true;
        }
        if (mBootloadStep >= 2 && mOnAir && mOnAir->item == Item::BootloadSwitch) {
            // The meter restarted into its bootloader: whether its switch message completed no
            // longer matters.
            mOnAir.reset();
            mActiveItem = Item::None;
        }
        if (mBootloadStep == 4) {
            logf(Logger::DEBUG, "VelonixPowerMeterDevice: ignoring other state changes");
        } else if (mBootloadStep == 2 || mBootloadStep == 3) {
            followBootloadSwitch();
        }
    } else if (newState == AntChannel::STATE_OPEN) {
        if (mCadenceStep >= 1 || mModeStep >= 1 || mSlopeStep >= 1 || mOffsetStep >= 1 ||
            mRegisterStep >= 1 || mBitStep >= 1 || mSleepStep >= 1) {
            logf(Logger::ALERT, "VelonixPowerMeterDevice: reopening: %d,%d,%d,%d,%d,%d", mCadenceStep,
                 mModeStep, mSlopeStep, mOffsetStep, mBitStep, mSleepStep);
        }
        // The message that failed goes again, with a fresh run of tries: its step is never taken as
        // done. One still under way waits for the stick to report its end.
        if (mOnAir && mOnAir->failed && mUploadState < 1) {
            mOnAir->sends = 0;
            sendOnAir();
        }
        if (mBootloadStep == 4) {
            finishBootloadSwitch();
        }
        pump();
    }
}

void VelonixPowerMeterDevice::update(AntChannel*, int ms)
{
    mClock += ms;
    if (mUploadState >= 1) {
        return;
    }
    if (mOnAir && !mOnAir->failed && mClock - mOnAirSince > kLostEndTime) {
        // The stick reports the end of every message well within this; one whose end never came
        // is taken as failed.
        logf(Logger::WARNING, "VelonixPowerMeterDevice: no end reported for command message %d,%d",
             mOnAir->bytes[1], mOnAir->bytes[3]);
        transmitFailed(mChannel.get());
    }
    if (mOnAir && mOnAir->failed && mClock >= mResendAt && channelOpen()) {
        sendOnAir();
    }
    // Not while a message is under way, its own copy included: the stick would refuse the new one,
    // and the end of the first would be taken for it. The stick reports the end of each.
    if (mReadInFlight && mClock - mReadSentTime > kReadTimeout &&
        (!mOnAir || (mOnAir->failed && (mOnAir->read || mOnAir->item == Item::BootloadQuery)))) {
        logf(Logger::ALERT, "Burst receive timeout, resending");
        // The same read again, never the next one: the meter may still answer the first copy, and
        // only the read it answers may take the reply.
        const ReadRequest& head = mReads.front();
        mReadSentTime = mClock;
        if (head.answer == &VelonixPowerMeterDevice::answerBootloadVersion) {
            if (mActiveItem == Item::None || mActiveItem == Item::BootloadQuery) {
                mOnAir.reset();
                mActiveItem = Item::BootloadQuery;
                mBootloadQueryStep = 1;
                unlock(Item::BootloadQuery);
            }
        } else {
            mOnAir.reset();
            sendRead(head.location, head.length);
        }
    }
    pump();
}

void VelonixPowerMeterDevice::queueRead(const ReadRequest& request)
{
    for (const ReadRequest& waiting : mReads) {
        if (waiting == request) {
            // Its answer reaches every listener: asking again adds nothing.
            return;
        }
    }
    mReads.push_back(request);
    pump();
}

void VelonixPowerMeterDevice::sendHeadRead()
{
    while (!mReads.empty() && !mReadInFlight) {
        const ReadRequest& head = mReads.front();
        if (head.answer == &VelonixPowerMeterDevice::answerCadenceDirection && !cadenceDirectionReadable()) {
            logf(Logger::WARNING,
                 "VelonixPowerMeterDevice::doQueryCadenceDirection is only available for Tenvaris with "
                 "firmware > 2.8 and all Solvane");
            mReads.pop_front();
            continue;
        }
        if (head.answer == &VelonixPowerMeterDevice::answerBootloadVersion) {
            // Guarded like a write: the query goes out behind the unlock message, as a sequence of
            // its own.
            if (mActiveItem != Item::None) {
                return;
            }
            mActiveItem = Item::BootloadQuery;
            mBootloadQueryStep = 1;
        }
        mReadInFlight = true;
        mReadTransmitted = false;
        mHeadReadOverwritten = false;
        mReadSends = 0;
        mReadSentTime = mClock;
        if (head.answer == &VelonixPowerMeterDevice::answerBootloadVersion) {
            unlock(Item::BootloadQuery);
        } else {
            sendRead(head.location, head.length);
        }
    }
}

void VelonixPowerMeterDevice::pump()
{
    if (!canCommand() || mOnAir) {
        return;
    }
    if (!mWaiting.empty()) {
        mOnAir = mWaiting.front();
        mWaiting.pop_front();
        sendOnAir();
        return;
    }
    if (mActiveItem == Item::None) {
        startNextItem();
        if (mOnAir) {
            return;
        }
    }
    if (!mReadInFlight && !mReads.empty() && mQuietHeard >= kQuietMessages) {
        sendHeadRead();
    }
}

bool VelonixPowerMeterDevice::giveUp(const PowerMeterRequest& request)
{
    if (!request.read) {
        return false;
    }
    // Reads waiting behind the one in flight are taken out; the one in flight is answered as asked.
    bool gone = true;
    for (auto read = mReads.begin(); read != mReads.end();) {
        const bool inFlight = mReadInFlight && read == mReads.begin();
        if (read->forSetting || !(readRequest(*read) == request)) {
            ++read;
        } else if (inFlight) {
            gone = false;
            ++read;
        } else {
            read = mReads.erase(read);
        }
    }
    return gone;
}

PowerMeterRequest VelonixPowerMeterDevice::readRequest(const ReadRequest& read)
{
    PowerMeterRequest request;
    request.read = true;
    request.factory = read.factory;
    const ReadAnswer answer = read.answer;
    if (answer == &VelonixPowerMeterDevice::answerAutozero) {
        request.command = PowerMeterCommand::Autozero;
    } else if (answer == &VelonixPowerMeterDevice::answerSlope) {
        request.command = PowerMeterCommand::Slope;
    } else if (answer == &VelonixPowerMeterDevice::answerOffset) {
        request.command = PowerMeterCommand::Offset;
    } else if (answer == &VelonixPowerMeterDevice::answerCadence) {
        request.command = PowerMeterCommand::Cadence;
    } else if (answer == &VelonixPowerMeterDevice::answerMode) {
        request.command = PowerMeterCommand::Mode;
    } else if (answer == &VelonixPowerMeterDevice::answerCadenceMode) {
        request.command = PowerMeterCommand::CadenceMode;
    } else if (answer == &VelonixPowerMeterDevice::answerDirection) {
        request.command = PowerMeterCommand::Direction;
    } else if (answer == &VelonixPowerMeterDevice::answerTorqueDirection) {
        request.command = PowerMeterCommand::TorqueDirection;
    } else if (answer == &VelonixPowerMeterDevice::answerCadenceDirection) {
        request.command = PowerMeterCommand::CadenceDirection;
    } else if (answer == &VelonixPowerMeterDevice::answerPedalBalance) {
        request.command = PowerMeterCommand::PedalBalance;
    } else if (answer == &VelonixPowerMeterDevice::answerBootloadVersion) {
        request.command = PowerMeterCommand::BootloadQuery;
    } else {
        request.command = PowerMeterCommand::Register;
        request.location = read.location;
    }
    return request;
}

bool VelonixPowerMeterDevice::handleAcknowledgedData(AntChannel* channel, unsigned char* data, int length)
{
    if (!SportDevice::handleAcknowledgedData(channel, data, length)) {
        return false;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice:handleAcknowledgedData handled by SportDevice");
    return true;
}

void VelonixPowerMeterDevice::beginQuiet()
{
    mQuietHeard = 0;
}

void VelonixPowerMeterDevice::heardMeter()
{
    if (mQuietHeard < kQuietMessages && ++mQuietHeard == kQuietMessages) {
        pump();
    }
}

bool VelonixPowerMeterDevice::handleBroadcastData(AntChannel* channel, unsigned char* data, int length)
{
    heardMeter();
    if (getBootload()) {
        checkUploadCrc();
    }
    return SportDevice::handleBroadcastData(channel, data, length);
}

bool VelonixPowerMeterDevice::handleBurstData(AntChannel*, unsigned char* data, int length)
{
    if (!data || length < kPacketLength) {
        return false;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice:handleBurstData:%d", data[0]);
    heardMeter();
    if (!mReadInFlight || !mReadTransmitted) {
        // A reply sent twice, one to a copy of a read already answered, or one to a read whose
        // message is not known to have gone out: no read of ours may take it.
        logf(Logger::WARNING, "VelonixPowerMeterDevice: reply with no read waiting dropped: %d,%d,%d", data[1],
             data[2], data[3]);
        return false;
    }
    const ReadRequest request = mReads.front();
    const bool overwritten = mHeadReadOverwritten;
    mHeadReadOverwritten = false;
    if (!overwritten) {
        mReads.pop_front();
    }
    mReadInFlight = false;
    mReadSentTime = mClock;
    if (mReadSends > 1) {
        // Each copy the meter heard may be answered: no other register is asked until the
        // answers to the later copies have had their time.
        beginQuiet();
    }
    if (mOnAir && mOnAir->read) {
        if (mOnAir->failed) {
            // A copy waiting to be sent again is not wanted any more.
            mOnAir.reset();
        } else {
            // A copy still under way stays so until the stick reports its end: a message sent
            // meanwhile would be refused, and that end taken for the new message's.
            mOnAir->answered = true;
        }
    }
    if (overwritten) {
        // The answer may be of the register as it was before our write: the read is asked again
        // and its listeners hear only the answer given after the write.
        logf(Logger::WARNING, "VelonixPowerMeterDevice: %s answered from before a write to it, asking again",
             request.name);
        pump();
        return true;
    }
    const bool consumed = (this->*request.answer)(request, data);
    pump();
    return consumed;
}

bool VelonixPowerMeterDevice::answerAutozero(const ReadRequest& request, const unsigned char* data)
{
    const unsigned char first = data[1];
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: autozero direction reading byte data[1]=%d", first);
    if (settingRead(request) && mBitAutozero) {
        const unsigned char byte = withBits(first, kAutozeroBits, static_cast<unsigned char>(mBitValue));
        mBitStep = 3;
        sendWrite(Item::Bit, kSettings, 1, &byte);
        return true;
    }
    const int autozero = first & kAutozeroBits;
    forEachPowerMeterListener([this, autozero](VelonixPowerMeterDeviceListener* listener) {
        listener->autozeroReceived(this, autozero);
    });
    return true;
}

bool VelonixPowerMeterDevice::answerSlope(const ReadRequest& request, const unsigned char* data)
{
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: raw slope reading bytes data[1,2,3]:%d,%d,%d", data[1],
         data[2], data[3]);
    if ((data[1] & data[2]) == 0xFF) {
        return false;
    }
    const float slope = static_cast<float>(data[1] << 16 | data[2] << 8 | data[3]) / 65536.0f;
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: raw slope value:%f", static_cast<double>(slope));
    const bool factory = request.factory;
    forEachPowerMeterListener([this, slope, factory](VelonixPowerMeterDeviceListener* listener) {
        listener->slopeReceived(this, slope, factory);
    });
    return true;
}

bool VelonixPowerMeterDevice::answerOffset(const ReadRequest& request, const unsigned char* data)
{
    const bool factory = request.factory;
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: offset reading bytes data[1,2]:%d,%d factory:%d", data[1],
         data[2], factory ? 1 : 0);
    const int offset = static_cast<int16_t>(static_cast<uint16_t>(data[1] | data[2] << 8));
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: offset value:%d", offset);
    forEachPowerMeterListener([this, offset, factory](VelonixPowerMeterDeviceListener* listener) {
        listener->offsetReceived(this, offset, factory);
    });
    return true;
}

bool VelonixPowerMeterDevice::answerCadence(const ReadRequest&, const unsigned char* data)
{
    const int cadence = data[1];
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: cadence reading byte data[1]=%d", cadence);
    forEachPowerMeterListener([this, cadence](VelonixPowerMeterDeviceListener* listener) {
        listener->cadenceReceived(this, cadence);
    });
    return true;
}

bool VelonixPowerMeterDevice::answerMode(const ReadRequest&, const unsigned char* data)
{
    const int mode = data[1];
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: mode reading byte data[1]=%d", mode);
    forEachPowerMeterListener(
        [this, mode](VelonixPowerMeterDeviceListener* listener) { listener->modeReceived(this, mode); });
    return true;
}

bool VelonixPowerMeterDevice::answerCadenceMode(const ReadRequest&, const unsigned char* data)
{
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: cadence mode reading bytes data[1,2]=%d,%d", data[1], data[2]);
    const int cadence = data[1];
    const int mode = data[2];
    forEachPowerMeterListener([this, cadence, mode](VelonixPowerMeterDeviceListener* listener) {
        listener->cadenceModeReceived(this, cadence, mode);
    });
    return true;
}

bool VelonixPowerMeterDevice::answerDirection(const ReadRequest& request, const unsigned char* data)
{
    const unsigned char first = data[1];
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: direction reading byte data[1]=%d", first);
    if (settingRead(request) && !mBitAutozero && !mBitCadenceDirection && !mBitTorqueDirection &&
        !mBitPedalBalance) {
        const unsigned char byte = withBits(first, kDirectionBit, mBitValue ? kDirectionBit : 0);
        mBitStep = 3;
        sendWrite(Item::Bit, kDirection, 1, &byte);
        return true;
    }
    const bool direction = (first & kDirectionBit) != 0;
    forEachPowerMeterListener([this, direction](VelonixPowerMeterDeviceListener* listener) {
        listener->directionReceived(this, direction);
    });
    return true;
}

bool VelonixPowerMeterDevice::answerTorqueDirection(const ReadRequest& request, const unsigned char* data)
{
    const unsigned char first = data[1];
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: torque direction reading byte data[1]=%d", first);
    // The register bit reads the other way round on every hardware but the earliest.
    const bool inverted = !isEarlyHardware();
    if (settingRead(request) && mBitTorqueDirection) {
        const bool bit = (mBitValue != 0) != inverted;
        const unsigned char byte = withBits(first, kDirectionBit, bit ? kDirectionBit : 0);
        mBitStep = 3;
        sendWrite(Item::Bit, kDirection, 1, &byte);
        return true;
    }
    const bool direction = ((first & kDirectionBit) != 0) != inverted;
    forEachPowerMeterListener([this, direction](VelonixPowerMeterDeviceListener* listener) {
        listener->torqueDirectionReceived(this, direction);
    });
    return true;
}

bool VelonixPowerMeterDevice::answerCadenceDirection(const ReadRequest& request, const unsigned char* data)
{
    const unsigned char first = data[1];
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: cadence direction reading byte data[1]=%d", first);
    if (settingRead(request) && mBitCadenceDirection) {
        const unsigned char byte = withBits(first, kCadenceDirectionBit, mBitValue ? kCadenceDirectionBit : 0);
        mBitStep = 3;
        sendWrite(Item::Bit, kSettings, 1, &byte);
        return true;
    }
    const bool direction = (first & kCadenceDirectionBit) != 0;
    forEachPowerMeterListener([this, direction](VelonixPowerMeterDeviceListener* listener) {
        listener->cadenceDirectionReceived(this, direction);
    });
    return true;
}

bool VelonixPowerMeterDevice::answerPedalBalance(const ReadRequest& request, const unsigned char* data)
{
    const unsigned char first = data[1];
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: pedal balance reading byte data[1]=%d", first);
    if (settingRead(request) && mBitPedalBalance) {
        const unsigned char byte = withBits(first, kPowerBalanceBit, mBitValue ? kPowerBalanceBit : 0);
        mBitStep = 3;
        sendWrite(Item::Bit, kSettings, 1, &byte);
        return true;
    }
    const bool balance = (first & kPowerBalanceBit) != 0;
    forEachPowerMeterListener([this, balance](VelonixPowerMeterDeviceListener* listener) {
        listener->pedalBalanceReceived(this, balance);
    });
    return true;
}

bool VelonixPowerMeterDevice::answerRegister(const ReadRequest& request, const unsigned char* data)
{
    const int location = request.location;
    const int length = request.length;
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: register starting at:%d and reading length:%d bytes ", location,
         length);
    // Listeners get the register's bytes: those after the channel byte.
    unsigned char bytes[8];
    std::memcpy(bytes, data + 1, sizeof bytes);
    forEachPowerMeterListener([this, location, length, &bytes](VelonixPowerMeterDeviceListener* listener) {
        listener->registerReceived(this, location, length, bytes);
    });
    return true;
}

bool VelonixPowerMeterDevice::answerBootloadVersion(const ReadRequest&, const unsigned char* data)
{
    mBootloadQueryStep = 0;
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: bootload reading bytes data[1,2]=%d,%d", data[1], data[2]);
    const int version = data[2] << 8 | data[1];
    forEachPowerMeterListener([this, version](VelonixPowerMeterDeviceListener* listener) {
        listener->bootloadReceived(this, version);
    });
    return true;
}

} // namespace vant::device
