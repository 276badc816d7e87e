#include "ant/device/VelonixPowerMeterDevice.h"

#include "ant/AntChannel.h"
#include "ant/AntManager.h"
#include "ant/data/VelonixPowerMeterBootloadData.h"
#include "ant/data/VelonixPowerMeterData.h"
#include "ant/device/VelonixPowerMeterDeviceListener.h"
#include "core/CLocaleScope.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

namespace vant::device {

using rezezaz::core::Logger;
using vant::ant::AntChannel;

namespace {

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

// An ask (a read, or a calibration request) not answered this long after it went out is asked
// again, once the stick has reported the end of its message: a meter answers within 20 of its
// message periods (about 5 s).
constexpr int64_t kReadTimeout = 5500;
// Asks of one request unanswered while the meter was heard, and answers that differ from the one
// before, before the request fails. The meter counts as heard when this many of its messages
// came while an ask waited.
constexpr int kMaxUnanswered = 4;
constexpr int kMaxAnswers = 8;
constexpr int kHeardMessages = 4;
// An answer later than this many messages of the meter after its ask went out is late: a request
// that asked more than once and was answered late, or heard a stray (a reply while no ask of it was
// due, or answers that differ), may have taken a stray reply for the answer of one of its asks,
// whose own answer is still to come; the quiet follows it too.
constexpr int kPromptMessages = StrayLedger::kPromptMessages;
// A meter stores a write in its flash for up to 1.5 s and answers reads with the old value meanwhile:
// a read-back that finds the old value is read again once after kStoreTime before the sequence runs
// again (VelonixRequest::kMaxRuns runs before it fails).
constexpr int64_t kStoreTime = 1500;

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

// ---- Messages ----

namespace {

using Message = std::array<unsigned char, 8>;

// The first `length` bytes of `answer` are `bytes`.
bool holds(const Message& answer, const unsigned char* bytes, int length)
{
    return StrayLedger::holds(answer, bytes, length);
}

} // namespace

bool VelonixPowerMeterDevice::canCommand() const
{
    return mChannel && mUploadState < 1;
}

bool VelonixPowerMeterDevice::channelOpen() const
{
    return mChannel && mChannel->getState() == AntChannel::STATE_OPEN;
}

void VelonixPowerMeterDevice::sendRequest(const unsigned char* request)
{
    if (!canCommand()) {
        updateCalibrationPending();
        return;
    }
    queue(Request::calibration(request));
    updateCalibrationPending();
}

void VelonixPowerMeterDevice::requestCalibrate()
{
    mQueue.beginAsk();
    SportDevice::requestCalibrate();
}

void VelonixPowerMeterDevice::requestCalibratePass()
{
    mQueue.beginAsk();
    SportDevice::requestCalibratePass();
}

void VelonixPowerMeterDevice::powerMeterLock(bool lock)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    queue(Request::lock(lock));
}

// ---- Reads ----

void VelonixPowerMeterDevice::doQueryAutozero()
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryAutozero");
    queue(Request::read(PowerMeterCommand::Autozero, false, kSettings, 1));
}

void VelonixPowerMeterDevice::doQuerySlope(bool factory)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::querySlope");
    queue(Request::read(PowerMeterCommand::Slope, factory, factory ? kFactorySlope : kUserSlope, 3));
}

void VelonixPowerMeterDevice::doQueryOffset(bool factory)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryOffset factory:%d", factory ? 1 : 0);
    queue(Request::read(PowerMeterCommand::Offset, factory, factory ? kFactoryOffset : kUserOffset, 2));
}

void VelonixPowerMeterDevice::doQueryTorqueDirection()
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryTorqueDirection");
    queue(Request::read(PowerMeterCommand::TorqueDirection, false, kDirection, 1));
}

void VelonixPowerMeterDevice::doQueryCadenceDirection()
{
    mQueue.beginAsk();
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
    queue(Request::read(PowerMeterCommand::CadenceDirection, false, kSettings, 1));
}

void VelonixPowerMeterDevice::doQueryPedalBalance()
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryPedalBalance");
    queue(Request::read(PowerMeterCommand::PedalBalance, false, kSettings, 1));
}

void VelonixPowerMeterDevice::doQueryDirection()
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryDirection");
    queue(Request::read(PowerMeterCommand::Direction, false, kDirection, 1));
}

void VelonixPowerMeterDevice::doQueryCadence()
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryCadence");
    queue(Request::read(PowerMeterCommand::Cadence, false, kCadence, 1));
}

void VelonixPowerMeterDevice::doQueryMode()
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryMode");
    queue(Request::read(PowerMeterCommand::Mode, false, kMode, 1));
}

void VelonixPowerMeterDevice::doQueryCadenceMode()
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryCadenceMode");
    queue(Request::read(PowerMeterCommand::CadenceMode, false, kCadence, 2));
}

void VelonixPowerMeterDevice::queryRegister(int location, int length)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryRegister location:%d length:%d", location, length);
    // One 8-byte packet carries the reply; location 0 stands for the bootloader's version.
    if (!inRange(location, 1, 0xFF) || !inRange(length, 1, 8)) {
        logf(Logger::ERROR,
             "VelonixPowerMeterDevice::queryRegister refused: location 1 to 255, length 1 to 8");
        return;
    }
    queue(Request::read(PowerMeterCommand::Register, false, location, length));
}

void VelonixPowerMeterDevice::doQueryBootload()
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::queryBootload");
    queue(Request::read(PowerMeterCommand::BootloadQuery, false, 0, 2));
}

// ---- Writes ----

void VelonixPowerMeterDevice::setAutozero(int flags)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setAutozero");
    queue(Request::bitSetting(PowerMeterCommand::Autozero, kSettings, kAutozeroBits,
                              static_cast<unsigned char>(flags)));
}

void VelonixPowerMeterDevice::setTorqueDirection(bool direction)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setTorqueDirection");
    // The register bit reads the other way round on every hardware but the earliest.
    const bool bit = direction != !isEarlyHardware();
    queue(Request::bitSetting(PowerMeterCommand::TorqueDirection, kDirection, kDirectionBit,
                              bit ? kDirectionBit : 0));
}

void VelonixPowerMeterDevice::setCadenceDirection(bool direction)
{
    mQueue.beginAsk();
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
    queue(Request::bitSetting(PowerMeterCommand::CadenceDirection, kSettings, kCadenceDirectionBit,
                              direction ? kCadenceDirectionBit : 0));
}

void VelonixPowerMeterDevice::setPedalBalance(bool balance)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setPedalBalance");
    queue(Request::bitSetting(PowerMeterCommand::PedalBalance, kSettings, kPowerBalanceBit,
                              balance ? kPowerBalanceBit : 0));
}

void VelonixPowerMeterDevice::setDirection(bool direction)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setDirection");
    queue(Request::bitSetting(PowerMeterCommand::Direction, kDirection, kDirectionBit,
                              direction ? kDirectionBit : 0));
}

bool VelonixPowerMeterDevice::setSlope(float slope, bool factory)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return false;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setSlope");
    // The register holds slope x 65536 in three bytes.
    if (!std::isfinite(slope) || slope < 0.0f || slope >= 256.0f) {
        logf(Logger::ERROR, "VelonixPowerMeterDevice::setSlope refused: %f is outside 0 to 256", slope);
        return false;
    }
    const int raw = static_cast<int>(slope * 65536.0f);
    const unsigned char bytes[3] = {static_cast<unsigned char>(raw >> 16), static_cast<unsigned char>(raw >> 8),
                                    static_cast<unsigned char>(raw)};
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: raw slope setting bytes:%d,%d,%d", bytes[0], bytes[1], bytes[2]);
    queue(Request::write(PowerMeterCommand::Slope, factory, factory ? kFactorySlope : kUserSlope, 3, bytes));
    return true;
}

void VelonixPowerMeterDevice::setOffset(int offset, bool factory)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setOffset offset:%d, factory:%d", offset, factory ? 1 : 0);
    if (!inRange(offset, -32768, 32767)) {
        logf(Logger::ERROR, "VelonixPowerMeterDevice::setOffset refused: %d is outside -32768 to 32767",
             offset);
        return;
    }
    const unsigned char bytes[2] = {static_cast<unsigned char>(offset), static_cast<unsigned char>(offset >> 8)};
    logf(Logger::ALERT, "VelonixPowerMeterDevice: offset setting bytes:%d,%d factory:%d", bytes[0], bytes[1],
         factory ? 1 : 0);
    queue(
        Request::write(PowerMeterCommand::Offset, factory, factory ? kFactoryOffset : kUserOffset, 2, bytes));
}

void VelonixPowerMeterDevice::setCadence(int cadence)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setCadence");
    if (!inRange(cadence, 0, 0xFF)) {
        logf(Logger::ERROR, "VelonixPowerMeterDevice::setCadence refused: %d is outside 0 to 255", cadence);
        return;
    }
    const unsigned char value = static_cast<unsigned char>(cadence);
    queue(Request::write(PowerMeterCommand::Cadence, false, kCadence, 1, &value));
}

void VelonixPowerMeterDevice::setMode(int mode)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setMode");
    if (!inRange(mode, 0, 0xFF)) {
        logf(Logger::ERROR, "VelonixPowerMeterDevice::setMode refused: %d is outside 0 to 255", mode);
        return;
    }
    const unsigned char value = static_cast<unsigned char>(mode);
    queue(Request::write(PowerMeterCommand::Mode, false, kMode, 1, &value));
}

void VelonixPowerMeterDevice::setCadenceMode(int cadence, int mode)
{
    mQueue.beginAsk();
    if (!canCommand()) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::setCadenceMode");
    if (!inRange(cadence, 0, 0xFF) || !inRange(mode, 0, 0xFF)) {
        logf(Logger::ERROR, "VelonixPowerMeterDevice::setCadenceMode refused: %d, %d are outside 0 to 255",
             cadence, mode);
        return;
    }
    const unsigned char values[2] = {static_cast<unsigned char>(cadence), static_cast<unsigned char>(mode)};
    queue(Request::write(PowerMeterCommand::CadenceMode, false, kCadence, 2, values));
}

void VelonixPowerMeterDevice::setRegister(int location, int length, unsigned char* data)
{
    mQueue.beginAsk();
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
    queue(Request::write(PowerMeterCommand::Register, false, location, length, data));
}

void VelonixPowerMeterDevice::startSleep()
{
    mQueue.beginAsk();
    const bool asked = std::any_of(mQueue.begin(), mQueue.end(), [](const Request& request) {
        return request.what.command == PowerMeterCommand::Sleep;
    });
    if (!mChannel || asked) {
        return;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice::startSleep");
    // During an upload it waits in the queue.
    queue(Request::sleep());
}

// ---- The queue ----

void VelonixPowerMeterDevice::queue(Request request)
{
    mQueue.add(std::move(request));
    pump();
}

VelonixPowerMeterDevice::Request* VelonixPowerMeterDevice::ownerOnAir()
{
    Request* head = mOnAir ? mQueue.headWithId(mOnAir->owner) : nullptr;
    return head && head->stage == mOnAir->stage ? head : nullptr;
}

void VelonixPowerMeterDevice::pump()
{
    while (canCommand() && !mOnAir && !mQueue.empty()) {
        Request& head = mQueue.front();
        if (head.what.read && head.what.command == PowerMeterCommand::CadenceDirection && !head.started &&
            !cadenceDirectionReadable()) {
            // The revisions that refuse it may have come after it was asked.
            logf(Logger::WARNING,
                 "VelonixPowerMeterDevice::doQueryCadenceDirection is only available for Tenvaris with "
                 "firmware > 2.8 and all Solvane");
            mQueue.popFront();
            continue;
        }
        serve(head);
        return;
    }
}

void VelonixPowerMeterDevice::serve(Request& head)
{
    switch (head.stage) {
    case Stage::Read:
    case Stage::Verify: {
        const std::size_t length = head.askLength();
        if (head.next >= length) {
            if (head.waiting) {
                return;
            }
            // Answered, but not yet by two answers in a row that agree: asked again.
            head.next = 0;
        }
        if (head.next == 0 && (mClock < head.notBefore || !mLedger.mayAsk(head.location, head.length))) {
            return;
        }
        if (head.next == 0 && head.stage == Stage::Read && !head.what.read && head.mask != 0 &&
            mLedger.byteMayBeStale(head.location)) {
            // A bit setting takes its byte only from answers given after every earlier write to it.
            return;
        }
        if (head.askingSince < 0) {
            head.askingSince = heard();
        }
        mLedger.askHandedOn(head.location, head.length);
        if (head.next == 0 && !head.waiting) {
            // A new ask; one after a time-out is a copy of the one before.
            ++head.stageAsks;
        }
        handOn(head, head.askMessage(head.next), head.next + 1 == length);
        return;
    }
    case Stage::Send:
        handOn(head, head.messages[head.next], false);
        return;
    case Stage::Await:
        return;
    }
}

void VelonixPowerMeterDevice::handOn(Request& head, const Message& message, bool query)
{
    head.started = true;
    if (Request::changesRegisters(message)) {
        mLedger.commandSent();
    }
    if (Request::isUnlock(message)) {
        logf(Logger::DEBUG, "VelonixPowerMeterDevice::powerMeterLock");
    } else if (Request::isWrite(message)) {
        head.lastWriteHeard = heard();
        // Replies heard before it are of the register as it was, and so are the answers still to
        // come of the asks before it.
        leaveAsks(head);
        mLedger.writeSent(head.location, head.length, message.data() + 5);
    } else if (message == Request::switchMessage()) {
        mBootloadStep = kSwitchCommandSent;
    }
    mOnAir.hold({message, head.id, head.stage, query, head.location, head.length, 0, false});
    sendOnAir();
}

void VelonixPowerMeterDevice::sendOnAir()
{
    if (!mOnAir || !mChannel) {
        return;
    }
    mOnAir.trySent(mClock);
    Request* owner = ownerOnAir();
    if (owner && owner->what.command == PowerMeterCommand::Calibration && owner->stage == Stage::Send) {
        ++owner->calibrationSends;
        owner->lastCalibrationSend = heard();
        updateCalibrationPending();
    }
    if (mOnAir->query) {
        // Whoever asked it, the meter may answer it.
        mLedger.copySent(mOnAir->location, mOnAir->length);
    }
    if (Request* head = mOnAir->query ? owner : nullptr) {
        head->copySent(mClock, heard());
    }
    Message bytes = mOnAir->bytes;
    mChannel->sendAcknowledgedData(bytes.data());
}

void VelonixPowerMeterDevice::askAfresh(Request& head)
{
    if (mOnAir && mOnAir->owner == head.id && mOnAir->asks()) {
        // A copy of the ask before is still with the stick (asked again after a time-out, and
        // answered meanwhile): its end is no step of the new ask, and its answer, should it come,
        // is no answer of it.
        mOnAir->owner = 0;
    }
    head.askAfresh();
}

void VelonixPowerMeterDevice::moveOn(Request& head)
{
    // The bootloader's version is reported once its sequence has closed: its answer stays.
    const std::optional<Message> answer = head.answer;
    leaveAsks(head);
    askAfresh(head);
    switch (head.stage) {
    case Stage::Read:
        head.answer = answer;
        head.stage = Stage::Send;
        if (!head.messages.empty()) {
            return;
        }
        [[fallthrough]];
    case Stage::Send:
        if (head.verify) {
            // Read back from new answers: one from before the write tells nothing.
            head.answer.reset();
            head.stage = Stage::Verify;
            head.rechecked = false;
            head.writtenAt = mClock;
            return;
        }
        if (head.await) {
            head.stage = Stage::Await;
            head.delivered = true;
            head.askedAt = mClock;
            head.heardAtAsk = heard();
            updateCalibrationPending();
            return;
        }
        break;
    case Stage::Verify:
    case Stage::Await:
        break;
    }
    finishHead();
}

void VelonixPowerMeterDevice::doubt()
{
    if (mLedger.doubt()) {
        trustLost();
    }
}

void VelonixPowerMeterDevice::trustLost()
{
    if (mQueue.empty()) {
        return;
    }
    Request& head = mQueue.front();
    if (head.stage == Stage::Read || head.stage == Stage::Verify) {
        // Its answers so far were counted against the meter's own copies only: they agree from the
        // next one on.
        head.agreeing = 0;
        head.agreeingRepeats.clear();
        return;
    }
    const bool writeOut = head.next > 1 || (head.next == 1 && mOnAir && mOnAir->owner == head.id);
    if (head.stage == Stage::Send && head.byteOnGoodAir && !writeOut) {
        // A bit setting whose byte was taken as on good air, its write not gone out: the byte is read
        // again, as from a meter that may send replies again.
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: setting %d reading its byte again",
             static_cast<int>(head.what.command));
        head.byteOnGoodAir = false;
        head.messages.clear();
        askAfresh(head);
        head.stage = Stage::Read;
    }
}

void VelonixPowerMeterDevice::takeEarlyReply(Request& head, bool completed)
{
    if (!head.early) {
        return;
    }
    const Message early = *head.early;
    head.early.reset();
    const int id = head.id;
    const Stage stage = head.stage;
    takeAnswer(head, early, false);
    Request* still = mQueue.headWithId(id);
    if (completed && still && still->stage == stage && still->next >= still->askLength()) {
        // Neither ended nor asked afresh: the answer to the copy that went out is still due.
        still->waiting = true;
    }
}

void VelonixPowerMeterDevice::takeAnswer(Request& head, const Message& answer, bool mayBeAlone)
{
    head.waiting = false;
    head.doubtful = head.doubtful || heard() - head.heardAtAsk > kPromptMessages;
    if (heard() - head.heardAtAsk > kPromptMessages && mLedger.answerLate()) {
        trustLost();
    }
    // Alone where it is the only reply to the only copy of its stage's ask, no copy of an earlier ask
    // of the request out, nothing taken before, and no stray can be like it; else what the register is
    // known to hold, or counted against the strays it may be (StrayLedger::judge).
    const StrayLedger::Judged judged = mLedger.judge(
        answer, head.location, head.length, head.written(), head.askingSince,
        mayBeAlone && head.stageCopies == 1 && head.stageReplies == 1 && !head.copiesOut && !head.resent &&
            !head.answer,
        head.stageCopies == head.stageReplies);
    const bool alone = judged.verdict == StrayLedger::Verdict::Alone;
    const bool known = judged.verdict == StrayLedger::Verdict::KnownValue;
    const int repeats = judged.strays;
    if (alone || known || (!head.answer && head.onlyAsksAgain(answer))) {
        if (!alone && !known) {
            // Should it be a stray, the answer to the ask is still to come.
            head.copiesOut = true;
        }
        head.answer = answer;
        agreed(head);
        return;
    }
    if (head.answer && holds(*head.answer, answer.data(), head.length)) {
        ++head.agreeing;
    } else {
        // The first answer, or one that differs from the one before.
        head.doubtful = head.doubtful || head.answer;
        if (head.answer && ++head.answers >= kMaxAnswers) {
            failHead("its answers never agreed");
            return;
        }
        head.answer = answer;
        head.agreeing = 1;
        head.agreeingRepeats.clear();
    }
    head.agreeingRepeats.push_back(repeats);
    if (head.agreeing >= 2 && StrayLedger::agreementTells(head.agreeingRepeats)) {
        agreed(head);
    }
}

void VelonixPowerMeterDevice::agreed(Request& head)
{
    if (head.stage == Stage::Verify) {
        readBackAgreed(head);
        return;
    }
    if (!head.what.read) {
        // A bit setting: its bits go into the byte the meter holds.
        const unsigned char byte = (*head.answer)[0];
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: setting %d reading byte data[1]=%d",
             static_cast<int>(head.what.command), byte);
        head.byteOnGoodAir = mLedger.trusting();
        head.prepareWrite(byte);
    }
    moveOn(head);
}

void VelonixPowerMeterDevice::readBackAgreed(Request& head)
{
    const Message held = *head.answer;
    if (holds(held, head.data, head.length)) {
        mLedger.writeReadBack(head.location, head.length, head.lastWriteHeard, head.data);
        moveOn(head);
        return;
    }
    askAfresh(head);
    if (!head.rechecked) {
        // The meter may still be storing the write, answering with the value before it: read again
        // once the write has had its time to be stored.
        logf(Logger::ALERT, "VelonixPowerMeterDevice: register %d reads back %d, reading it again", head.location,
             held[0]);
        head.rechecked = true;
        head.notBefore = head.writtenAt + kStoreTime;
        return;
    }
    if (head.heldOtherwise && holds(*head.heldOtherwise, held.data(), head.length)) {
        // Two runs left the same other value: the meter takes the write and holds that one (it clamps
        // it, or keeps bits of it), and would again.
        failHead("the meter holds another value than the one written");
        return;
    }
    head.heldOtherwise = held;
    if (++head.runs >= Request::kMaxRuns) {
        failHead("the meter does not hold what was written");
        return;
    }
    // The meter refused the write (it restarted locked, say): the sequence again from its unlock.
    logf(Logger::WARNING, "VelonixPowerMeterDevice: register %d does not hold the write, writing it again",
         head.location);
    head.prepareWrite(held[0]);
    head.stage = Stage::Send;
    head.rechecked = false;
}

void VelonixPowerMeterDevice::finishHead()
{
    const Request done = mQueue.takeFront();
    leaveAsks(done);
    leaveCalibrationRuns(done);
    quietAfter(done, done.answer ? &*done.answer : nullptr);
    if (done.what.read && done.answer && done.length > 0) {
        if (!done.doubtful) {
            mLedger.learnQuietValue(done.location, done.length, *done.answer);
        }
        mLedger.valueRead(done.location, done.length, *done.answer);
    }
    if (done.await) {
        updateCalibrationPending();
    }
    if (done.reported) {
        mQueue.ending(done, [&] { reportEnd(done); });
    }
    pump();
}

void VelonixPowerMeterDevice::failHead(const char* why)
{
    const Request failed = mQueue.takeFront();
    leaveAsks(failed);
    leaveCalibrationRuns(failed);
    logf(Logger::WARNING, "VelonixPowerMeterDevice: command %d%s failed: %s", static_cast<int>(failed.what.command),
         failed.what.read ? " (read)" : "", why);
    quietAfter(failed, nullptr);
    if (failed.await) {
        updateCalibrationPending();
    }
    if (failed.what.command == PowerMeterCommand::BootloadSwitch) {
        mBootloadStep = kSwitchNone;
    }
    if (failed.reported) {
        const PowerMeterRequest what = failed.what;
        mQueue.ending(failed, [&] {
            forEachPowerMeterListener(
                [this, &what](VelonixPowerMeterDeviceListener* listener) { listener->commandFailed(this, what); });
        });
    }
    pump();
}


void VelonixPowerMeterDevice::updateCalibrationPending()
{
    // A calibration answer belongs to a request that may have reached the meter.
    mCalibrationPending = std::any_of(mQueue.begin(), mQueue.end(), [](const Request& request) {
        return request.await && (request.delivered || request.calibrationSends > 0);
    });
}

void VelonixPowerMeterDevice::calibrationAnswered(int id)
{
    if (mQueue.headWithId(id)) {
        finishHead();
    }
}

void VelonixPowerMeterDevice::leaveCalibrationRuns(const Request& request)
{
    if (request.what.command == PowerMeterCommand::Calibration && request.calibrationSends > 0) {
        mLedger.calibrationRunsLeft(request.calibrationSends - request.calibrationAnswers,
                                    request.lastCalibrationSend);
    }
}

void VelonixPowerMeterDevice::restartSequence(Request& head)
{
    Request* owner = ownerOnAir();
    if (head.stage == Stage::Await) {
        // Its answer may have been lost with the meter: asked again.
        head.stage = Stage::Send;
        head.next = 0;
        return;
    }
    const bool underWay = head.next > 0 || owner == &head;
    if (!underWay) {
        return;
    }
    if (head.stage == Stage::Send && !head.messages.empty() && Request::isUnlock(head.messages.front())) {
        // The meter may have restarted and forgotten its unlock: the sequence starts again.
        head.next = 0;
    } else if ((head.stage == Stage::Read || head.stage == Stage::Verify) && head.askLength() > 1) {
        head.next = 0;
    } else {
        return;
    }
    if (owner == &head) {
        mOnAir->bytes = mOnAir->asks() ? head.askMessage(0) : head.messages.front();
        mOnAir->query = false;
        mOnAir->failed = true;
    }
}

void VelonixPowerMeterDevice::logReopening()
{
    if (mQueue.empty() || !mQueue.front().started) {
        return;
    }
    const std::optional<std::array<int, 6>> stood = mQueue.front().sequenceSteps();
    if (!stood) {
        return;
    }
    const std::array<int, 6>& steps = *stood;
    logf(Logger::ALERT, "VelonixPowerMeterDevice: reopening: %d,%d,%d,%d,%d,%d", steps[0], steps[1], steps[2],
         steps[3], steps[4], steps[5]);
}

bool VelonixPowerMeterDevice::giveUp(int ticket)
{
    Request* waiting = mQueue.giveUpShare(ticket);
    if (!waiting) {
        return true;
    }
    bool gone = true;
    // A bit setting still reading its byte has sent nothing that changes the meter.
    const bool readingByte = !waiting->what.read && waiting->stage == Stage::Read;
    if (!waiting->started) {
        mQueue.remove(*waiting);
    } else if ((!waiting->what.read || waiting->what.command == PowerMeterCommand::BootloadQuery) && !readingByte) {
        // Some of it may have reached the meter: it runs to its end (the bootloader's version
        // closes its unlock), which is still the asker's to hear of.
        gone = false;
    } else {
        // No longer asked. An answer it may still get is no one's: the quiet keeps it from another
        // register's read. A bit setting's answer would only have been its byte. A reply it heard
        // while no ask of it was due, or late, may have been a stray: its own answer may still come
        // though as many replies as copies were heard.
        const bool onAir = mOnAir && mOnAir->owner == waiting->id;
        leaveAsks(*waiting);
        if (onAir || waiting->copies > waiting->replies || (waiting->copies > 0 && waiting->doubtful)) {
            gone = !waiting->what.read;
            mLedger.beginQuiet(waiting->location, waiting->length, std::max(1, waiting->copies - waiting->replies),
                               nullptr, -1, waiting->firstCopyHeard, !waiting->doubtful);
        }
        mQueue.remove(*waiting);
    }
    pump();
    return gone;
}

bool VelonixPowerMeterDevice::ends(int ticket) const
{
    return mQueue.ends(ticket);
}

std::vector<int> VelonixPowerMeterDevice::ticketsOf(const PowerMeterRequest& what) const
{
    return mQueue.ticketsOf(what);
}

// ---- Channel events ----

void VelonixPowerMeterDevice::transmitComplete(AntChannel*)
{
    logf(Logger::DEBUG, "VelonixPowerMeterDevice:transmitComplete");
    if (mOnAir) {
        Request* head = ownerOnAir();
        if (!head) {
            // A copy of an ask whose request has ended: the meter may still answer it.
            dropOnAir();
        } else {
            const bool query = mOnAir->query;
            mOnAir.reset();
            if (head->stage == Stage::Send) {
                if (++head->next >= head->messages.size()) {
                    moveOn(*head);
                }
            } else {
                ++head->next;
                if (query) {
                    head->waiting = true;
                    takeEarlyReply(*head, true);
                }
            }
        }
    }
    uploadTransmitComplete();
    pump();
}

void VelonixPowerMeterDevice::dropOnAir()
{
    if (mOnAir->asks()) {
        mLedger.beginQuiet(mOnAir->location, mOnAir->length, 1, nullptr);
    }
    mOnAir.reset();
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
    mOnAir.tryFailed(mClock);
    doubt();
    if (Request* head = mOnAir->query ? ownerOnAir() : nullptr) {
        // The meter may have heard the copy and answered it, its acknowledgement lost.
        takeEarlyReply(*head, false);
    }
    if (!mOnAir) {
        pump();
        return;
    }
    if (!ownerOnAir()) {
        // Not wanted any more; the meter may still have heard it.
        dropOnAir();
        pump();
        return;
    }
    // While the channel is not open the message waits for it: its tries are counted from the
    // reopening.
    if (mOnAir.triesLeft() || !channelOpen()) {
        return;
    }
    logf(Logger::WARNING, "VelonixPowerMeterDevice: command message %d,%d failed %d times", mOnAir->bytes[1],
         mOnAir->bytes[3], mOnAir->sends);
    mOnAir.reset();
    Request& head = mQueue.front();
    if (head.stage == Stage::Send && head.verify && head.next >= 1) {
        // Its write may have reached the meter with every acknowledgement lost: what the register
        // holds tells whether it is done.
        logf(Logger::WARNING, "VelonixPowerMeterDevice: register %d reading back what a write may have left",
             head.location);
        head.next = head.messages.size();
        moveOn(head);
        pump();
        return;
    }
    failHead("its message could not be delivered");
}

void VelonixPowerMeterDevice::stateChanged(AntChannel*, int oldState, int newState)
{
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: stateChanged:%d,%d", oldState, newState);
    // Unlike other sensors the meter stays when its channel loses it: the application notices the
    // silence.
    if (newState < AntChannel::STATE_OPEN || newState == AntChannel::STATE_SEARCHING) {
        if (mOnAir && !ownerOnAir()) {
            dropOnAir();
        } else if (mOnAir) {
            // Its end may never be reported now: it goes again when the channel is open again.
            mOnAir->failed = true;
        }
        if (mBootloadStep >= kSwitchCommandSent && !mQueue.empty() &&
            mQueue.front().what.command == PowerMeterCommand::BootloadSwitch) {
            // The meter restarted into its bootloader: whether its switch message completed no
            // longer matters.
            if (ownerOnAir()) {
                mOnAir.reset();
            }
            mQueue.popFront();
        }
        if (mBootloadStep == kSwitchReopened) {
            logf(Logger::DEBUG, "VelonixPowerMeterDevice: ignoring other state changes");
        } else if (mBootloadStep == kSwitchCommandSent || mBootloadStep == kSwitchUnassigning) {
            followBootloadSwitch();
        }
    } else if (newState == AntChannel::STATE_OPEN) {
        mLedger.channelOpened();
        logReopening();
        if (!mQueue.empty() && mUploadState < 1) {
            restartSequence(mQueue.front());
        }
        // The message that failed goes again, with a fresh run of tries: its step is never taken as
        // done. One still under way waits for the stick to report its end.
        if (mOnAir && mOnAir->failed && mUploadState < 1) {
            mOnAir->sends = 0;
            sendOnAir();
        }
        if (mBootloadStep == kSwitchReopened) {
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
    if (mOnAir.endLost(mClock)) {
        // The stick reports the end of every message well within this; one whose end never came
        // is taken as failed.
        logf(Logger::WARNING, "VelonixPowerMeterDevice: no end reported for command message %d,%d",
             mOnAir->bytes[1], mOnAir->bytes[3]);
        transmitFailed(mChannel.get());
    }
    if (mOnAir.resendDue(mClock) && channelOpen()) {
        sendOnAir();
    }
    checkAnswerTime();
    pump();
}

void VelonixPowerMeterDevice::checkAnswerTime()
{
    if (mQueue.empty()) {
        return;
    }
    Request& head = mQueue.front();
    const bool asking = (head.stage == Stage::Read || head.stage == Stage::Verify) && head.waiting;
    if (!(asking || head.stage == Stage::Await) || head.askedAt < 0 || mClock - head.askedAt <= kReadTimeout) {
        return;
    }
    if (head.stage == Stage::Await && head.samePage) {
        // Its run may have answered with the value of the run before: known once its time is over.
        return;
    }
    if (asking && heard() < head.droppedUntil) {
        // Its answer may have been the reply dropped: asked again now, it would be dropped again.
        return;
    }
    if (head.stage == Stage::Await && mLedger.pageCopiesMayCome(head.lastCalibrationSend)) {
        // Its run may have answered with a page like one heard lately, taken for a copy: a run asked
        // again now would answer alike and keep the copies coming. Asked again once none can come,
        // its next run's page is told from them.
        return;
    }
    // Not while a message is under way, its own copy included: the stick would refuse the new one,
    // and the end of the first would be taken for it. The stick reports the end of each.
    if (mOnAir && (!mOnAir->failed || ownerOnAir() != &head)) {
        return;
    }
    logf(Logger::ALERT, "Burst receive timeout, resending");
    if (asking) {
        // Its copy may still be answered, however late.
        if (mLedger.copyOverdue(head.heardAtAsk)) {
            trustLost();
        }
    }
    if (heard() - head.heardAtAsk >= kHeardMessages && ++head.unanswered >= kMaxUnanswered) {
        mOnAir.reset();
        failHead("not answered");
        return;
    }
    // The same ask again, never the next request: the meter may still answer the first copy, and
    // only the request it answers may take the reply.
    mOnAir.reset();
    head.askedAt = mClock;
    head.next = 0;
    if (head.stage == Stage::Await) {
        head.stage = Stage::Send;
    }
}

// ---- The meter's messages ----

void VelonixPowerMeterDevice::receiveFailed(AntChannel*)
{
    mLedger.messageMissed();
    doubt();
}

void VelonixPowerMeterDevice::takeSamePage(AntChannel* channel)
{
    if (mQueue.empty()) {
        return;
    }
    Request& head = mQueue.front();
    if (!head.samePage || head.stage != Stage::Await || heard() < head.heardAtAsk + StrayLedger::kCalibrationRunMessages) {
        return;
    }
    // A run's page lost on the way would have been missed by the stick.
    // So would a new page, whichever request it was taken for; one heard in the meter's message that
    // the request went out after (a zero asked again at once, on the answer of the one before) came
    // before it.
    // An earlier run still to be answered may yet bring a page of its own; one whose time is over
    // brings none, and any page it brought was like this one or fresh (which takes nothing here).
    if (head.sameMixed || mLedger.missedAt() >= head.heardAtAsk || mLedger.freshPageAt() > head.lastCalibrationSend ||
        mLedger.earlierRunsMayCome() || head.calibrationSends != 1 || !channel) {
        head.samePage.reset();
        return;
    }
    std::array<unsigned char, 9> page = *head.samePage;
    head.samePage.reset();
    logf(Logger::DEBUG, "VelonixPowerMeterDevice: calibration run answered with the value of the run before");
    ++head.calibrationAnswers;
    const int answered = head.id;
    bool handled = false;
    mQueue.ending(head, [&] {
        handled = SportDevice::handleAcknowledgedData(channel, page.data(), kPacketLength);
    });
    updateCalibrationPending();
    if (handled) {
        calibrationAnswered(answered);
    }
}

void VelonixPowerMeterDevice::heardMeter()
{
    if (mLedger.heardMeter()) {
        pump();
    }
}

void VelonixPowerMeterDevice::leaveAsks(const Request& request)
{
    const bool outstanding = request.copies > request.replies || (mOnAir && mOnAir->owner == request.id && mOnAir->asks());
    if (outstanding && request.length > 0) {
        mLedger.asksLeft(request.location, request.length);
    }
}

void VelonixPowerMeterDevice::broadcastData(AntChannel* channel, unsigned char* payload)
{
    heardMeter();
    SportDevice::broadcastData(channel, payload);
    takeSamePage(channel);
}

void VelonixPowerMeterDevice::acknowledgedData(AntChannel* channel, unsigned char* payload)
{
    heardMeter();
    SportDevice::acknowledgedData(channel, payload);
    takeSamePage(channel);
}

void VelonixPowerMeterDevice::burstData(AntChannel* channel, unsigned char* payload)
{
    heardMeter();
    SportDevice::burstData(channel, payload);
    takeSamePage(channel);
}

void VelonixPowerMeterDevice::quietAfter(const Request& done, const Message* value)
{
    if (mLedger.onGoodAir()) {
        // Every copy handed on has been answered, or waits with bytes the answers are counted
        // against: nothing to wait for.
        return;
    }
    if (done.copiesMayCome() || done.resent || done.stageCopies > done.stageAsks) {
        // An ask sent more than once: one of the replies heard may have been a reply sent again rather
        // than the answer to a copy. No answer is taken alone until every copy could have been
        // answered.
        mLedger.copiesDueFrom(done.lastCopyHeard);
    }
    if (done.strayAfterAskingAgain() || done.copiesOut) {
        // Which of its answers was a stray is not known: the quiet ends with its time.
        mLedger.beginQuiet(done.location, done.length, std::max(1, done.copies - done.replies), nullptr,
                           done.lastCopyHeard, done.firstCopyHeard, !done.doubtful);
        return;
    }
    mLedger.beginQuiet(done.location, done.length, done.copies - done.replies, value, done.lastCopyHeard,
                       done.firstCopyHeard, !done.doubtful);
}

bool VelonixPowerMeterDevice::handleAcknowledgedData(AntChannel* channel, unsigned char* data, int length)
{
    const bool calibrationPage = data[1] == 0x01 && (data[2] == 0xAC || data[2] == 0xAF);
    Request* head = mQueue.empty() ? nullptr : &mQueue.front();
    int answered = 0;
    if (calibrationPage) {
        Message bytes;
        std::copy(data + 1, data + kPacketLength, bytes.begin());
        const bool calibrating =
            head && head->what.command == PowerMeterCommand::Calibration && head->calibrationSends > 0;
        // A copy of a page heard lately ends nothing; a new one answers the run of a request that
        // ended before while one may still be answered, else the request under way.
        if (mLedger.freshCalibrationPage(bytes)) {
            if (mLedger.earlierRunAnswered()) {
                logf(Logger::DEBUG, "VelonixPowerMeterDevice: calibration answer of an earlier request");
            } else if (calibrating) {
                ++head->calibrationAnswers;
                // Its request may have reached the meter before the stick reported it.
                answered = head->await ? head->id : 0;
            }
        } else {
            // Nothing new for the listeners either: they heard it when it came first. But for a
            // request sent once and taken by the meter it may be the answer of its run, giving the
            // value of the run before: so it is, should no other page come while its run is answered
            // and every earlier run still to be answered have had its time (takeSamePage). An earlier
            // run's page like it changes nothing: whichever it answered, the bytes are the same.
            if (calibrating && head->stage == Stage::Await && head->calibrationSends == 1) {
                std::array<unsigned char, 9> page{};
                std::copy(data, data + kPacketLength, page.begin());
                head->sameMixed = head->sameMixed || (head->samePage && *head->samePage != page);
                head->samePage = page;
            }
            logf(Logger::DEBUG, "VelonixPowerMeterDevice: calibration answer heard before");
            return mCalibrationPending;
        }
    }
    bool handled = false;
    if (answered) {
        mQueue.ending(*head, [&] { handled = SportDevice::handleAcknowledgedData(channel, data, length); });
    } else {
        handled = SportDevice::handleAcknowledgedData(channel, data, length);
    }
    // An answer that ends nothing leaves the request waiting for its own.
    updateCalibrationPending();
    if (!handled) {
        return false;
    }
    logf(Logger::DEBUG, "VelonixPowerMeterDevice:handleAcknowledgedData handled by SportDevice");
    calibrationAnswered(answered);
    return true;
}

bool VelonixPowerMeterDevice::handleBroadcastData(AntChannel* channel, unsigned char* data, int length)
{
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
    Message bytes;
    std::copy(data + 1, data + kPacketLength, bytes.begin());
    Request* head = mQueue.empty() ? nullptr : &mQueue.front();
    const bool reading = head && (head->stage == Stage::Read || head->stage == Stage::Verify);
    const bool asking = reading && head->copies > 0;
    const StrayLedger::Counted counted =
        mLedger.replyHeard(bytes, reading ? head->location : -1, reading ? head->length : 0,
                           reading && heard() - head->heardAtAsk > kPromptMessages, asking);
    if (counted.twiceInARow) {
        logf(Logger::WARNING, "VelonixPowerMeterDevice: a reply came twice in a row; every reply may come so");
    }
    if (counted.repeatsReplies) {
        logf(Logger::WARNING, "VelonixPowerMeterDevice: the meter sends replies again; every value is taken from "
                              "answers that agree");
    }
    if (counted.trustLost) {
        trustLost();
    }
    if (counted.strayUntil >= 0) {
        // Like the value a read of another register took while the late answers of its asks may
        // still come: whichever it is, no answer of this ask.
        head->droppedUntil = std::max(head->droppedUntil, counted.strayUntil);
        logf(Logger::WARNING,
             "VelonixPowerMeterDevice: reply like a late answer of another read dropped: %d,%d,%d", data[1],
             data[2], data[3]);
        return false;
    }
    if (asking) {
        head->replyHeard();
    }
    const bool rawSlope =
        asking && head->stage == Stage::Read && head->what.command == PowerMeterCommand::Slope && (data[1] & data[2]) == 0xFF;
    if (asking && !head->waiting && !head->early && !rawSlope && ownerOnAir() == head && mOnAir->query &&
        (mOnAir->failed || mOnAir->sends > 1)) {
        // Heard after a copy of its ask failed, while the copy is with the stick or about to go again:
        // the meter may have heard the failed one, its acknowledgement lost, and answered it. Counted
        // once the end of the copy is known.
        doubt();
        head->early = bytes;
        return true;
    }
    if (!asking || !head->waiting) {
        // A reply sent twice, one to a copy of a read already answered, or one to a read whose
        // message is not known to have gone out: no read of ours may take it, and the meter may
        // send it again. While a read asks, most likely the answer to a copy of its ask not yet
        // known to have gone out (a reply heard meanwhile counts for its own answers in no case).
        logf(Logger::WARNING, "VelonixPowerMeterDevice: reply with no read waiting dropped: %d,%d,%d", data[1],
             data[2], data[3]);
        return false;
    }
    if (rawSlope) {
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: raw slope reading bytes data[1,2,3]:%d,%d,%d", data[1],
             data[2], data[3]);
        return false;
    }
    takeAnswer(*head, bytes);
    pump();
    return true;
}

// ---- Reports ----

void VelonixPowerMeterDevice::reportEnd(const Request& request)
{
    if (request.what.read) {
        reportReceived(request, *request.answer);
        return;
    }
    switch (request.what.command) {
    case PowerMeterCommand::Sleep:
        forEachPowerMeterListener([this](VelonixPowerMeterDeviceListener* listener) { listener->sleepStarted(this); });
        return;
    case PowerMeterCommand::Calibration:
    case PowerMeterCommand::BootloadSwitch:
        // Told by calibrateReceived, and by bootloadChanged once the device follows the meter.
        return;
    default:
        reportChanged(request);
        return;
    }
}

void VelonixPowerMeterDevice::reportChanged(const Request& request)
{
    const bool factory = request.what.factory;
    const int location = request.location;
    const int length = request.length;
    const PowerMeterCommand command = request.what.command;
    forEachPowerMeterListener([&](VelonixPowerMeterDeviceListener* listener) {
        switch (command) {
        case PowerMeterCommand::Autozero:
            listener->autozeroChanged(this);
            break;
        case PowerMeterCommand::Cadence:
            listener->cadenceChanged(this);
            break;
        case PowerMeterCommand::Mode:
            listener->modeChanged(this);
            break;
        case PowerMeterCommand::CadenceMode:
            listener->cadenceModeChanged(this);
            break;
        case PowerMeterCommand::Slope:
            listener->slopeChanged(this, factory);
            break;
        case PowerMeterCommand::Offset:
            listener->offsetChanged(this, factory);
            break;
        case PowerMeterCommand::Direction:
            listener->directionChanged(this);
            break;
        case PowerMeterCommand::TorqueDirection:
            listener->torqueDirectionChanged(this);
            break;
        case PowerMeterCommand::CadenceDirection:
            listener->cadenceDirectionChanged(this);
            break;
        case PowerMeterCommand::PedalBalance:
            listener->pedalBalanceChanged(this);
            break;
        case PowerMeterCommand::Register:
            listener->registerChanged(this, location, length);
            break;
        default:
            break;
        }
    });
}

void VelonixPowerMeterDevice::reportReceived(const Request& request, const Message& answer)
{
    const int first = answer[0];
    const bool factory = request.what.factory;
    switch (request.what.command) {
    case PowerMeterCommand::Autozero: {
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: autozero direction reading byte data[1]=%d", first);
        const int autozero = first & kAutozeroBits;
        forEachPowerMeterListener([this, autozero](VelonixPowerMeterDeviceListener* listener) {
            listener->autozeroReceived(this, autozero);
        });
        return;
    }
    case PowerMeterCommand::Slope: {
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: raw slope reading bytes data[1,2,3]:%d,%d,%d", answer[0],
             answer[1], answer[2]);
        const float slope = static_cast<float>(answer[0] << 16 | answer[1] << 8 | answer[2]) / 65536.0f;
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: raw slope value:%f", static_cast<double>(slope));
        forEachPowerMeterListener([this, slope, factory](VelonixPowerMeterDeviceListener* listener) {
            listener->slopeReceived(this, slope, factory);
        });
        return;
    }
    case PowerMeterCommand::Offset: {
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: offset reading bytes data[1,2]:%d,%d factory:%d", answer[0],
             answer[1], factory ? 1 : 0);
        const int offset = static_cast<int16_t>(static_cast<uint16_t>(answer[0] | answer[1] << 8));
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: offset value:%d", offset);
        forEachPowerMeterListener([this, offset, factory](VelonixPowerMeterDeviceListener* listener) {
            listener->offsetReceived(this, offset, factory);
        });
        return;
    }
    case PowerMeterCommand::Cadence:
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: cadence reading byte data[1]=%d", first);
        forEachPowerMeterListener([this, first](VelonixPowerMeterDeviceListener* listener) {
            listener->cadenceReceived(this, first);
        });
        return;
    case PowerMeterCommand::Mode:
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: mode reading byte data[1]=%d", first);
        forEachPowerMeterListener(
            [this, first](VelonixPowerMeterDeviceListener* listener) { listener->modeReceived(this, first); });
        return;
    case PowerMeterCommand::CadenceMode: {
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: cadence mode reading bytes data[1,2]=%d,%d", answer[0],
             answer[1]);
        const int mode = answer[1];
        forEachPowerMeterListener([this, first, mode](VelonixPowerMeterDeviceListener* listener) {
            listener->cadenceModeReceived(this, first, mode);
        });
        return;
    }
    case PowerMeterCommand::Direction: {
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: direction reading byte data[1]=%d", first);
        const bool direction = (first & kDirectionBit) != 0;
        forEachPowerMeterListener([this, direction](VelonixPowerMeterDeviceListener* listener) {
            listener->directionReceived(this, direction);
        });
        return;
    }
    case PowerMeterCommand::TorqueDirection: {
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: torque direction reading byte data[1]=%d", first);
        // The register bit reads the other way round on every hardware but the earliest.
        const bool direction = ((first & kDirectionBit) != 0) != !isEarlyHardware();
        forEachPowerMeterListener([this, direction](VelonixPowerMeterDeviceListener* listener) {
            listener->torqueDirectionReceived(this, direction);
        });
        return;
    }
    case PowerMeterCommand::CadenceDirection: {
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: cadence direction reading byte data[1]=%d", first);
        const bool direction = (first & kCadenceDirectionBit) != 0;
        forEachPowerMeterListener([this, direction](VelonixPowerMeterDeviceListener* listener) {
            listener->cadenceDirectionReceived(this, direction);
        });
        return;
    }
    case PowerMeterCommand::PedalBalance: {
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: pedal balance reading byte data[1]=%d", first);
        const bool balance = (first & kPowerBalanceBit) != 0;
        forEachPowerMeterListener([this, balance](VelonixPowerMeterDeviceListener* listener) {
            listener->pedalBalanceReceived(this, balance);
        });
        return;
    }
    case PowerMeterCommand::Register: {
        const int location = request.location;
        const int length = request.length;
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: register starting at:%d and reading length:%d bytes ",
             location, length);
        // Listeners get the register's bytes: those after the channel byte.
        Message bytes = answer;
        forEachPowerMeterListener([this, location, length, &bytes](VelonixPowerMeterDeviceListener* listener) {
            listener->registerReceived(this, location, length, bytes.data());
        });
        return;
    }
    case PowerMeterCommand::BootloadQuery: {
        logf(Logger::DEBUG, "VelonixPowerMeterDevice: bootload reading bytes data[1,2]=%d,%d", answer[0], answer[1]);
        const int version = answer[1] << 8 | answer[0];
        forEachPowerMeterListener([this, version](VelonixPowerMeterDeviceListener* listener) {
            listener->bootloadReceived(this, version);
        });
        return;
    }
    default:
        return;
    }
}

} // namespace vant::device
