/*
 * Builds the requests a Velonix meter runs and tracks how far each has got. Every builder fills in
 * a PowerMeterRequest identity, a stage and the 8-byte messages to send, most of them starting
 * with the 0xF0 command marker. A write is sent as unlock, write, unlock. A bit setting starts in
 * the Read stage and only gets that sequence from prepareWrite, once the byte the meter holds is
 * known. Reads are sent through askLength and askMessage rather than through messages. The state
 * methods count copies sent and replies heard per stage, so the device can tell whether stray
 * answers may still arrive, and askAfresh clears those counts before a stage is asked again.
 */
#include "ant/device/VelonixRequest.h"

#include "ant/device/StrayLedger.h"
#include "ant/device/VelonixUnlockCode.h"

#include <algorithm>

namespace vant::device {

namespace {

using Message = VelonixRequest::Message;

constexpr int kCommandMarker = 0xF0;
constexpr int kCalibrationPage = 0x01;

// Command codes (message byte 1).
constexpr unsigned char kBootloadQuery = 0x03;
constexpr unsigned char kRead = 0x04;
constexpr unsigned char kWrite = 0x05;
constexpr unsigned char kSleep = 0x08;
constexpr unsigned char kBootloadSwitch = 0x09;
constexpr unsigned char kLock = 0x52;

Message readMessage(int location, int length)
{
    // Remaining bytes are zero, so location 0x39 with length 1 gives F0 04 00 39 01 00 00 00.
    return {kCommandMarker, kRead, 0, static_cast<unsigned char>(location),
            static_cast<unsigned char>(length)};
}

// Replaces the bits of `mask` in `byte` with those of `bits`.
unsigned char withBits(unsigned char byte, unsigned char mask, unsigned char bits)
{
    // Example: byte 0b1010, mask 0b0011, bits 0b0001 gives (0b1010 & 0b1100) | 0b0001 = 0b1001.
    return static_cast<unsigned char>((byte & ~mask) | (bits & mask));
}

} // namespace

// ---- Building requests ----

VelonixRequest VelonixRequest::read(PowerMeterCommand command, bool factory, int location, int length)
{
    VelonixRequest read;
    // Only Register reads keep their location in the identity; every other command uses 0, so
    // matches() tells register reads apart by location alone.
    read.what = {command, true, factory, command == PowerMeterCommand::Register ? location : 0};
    read.stage = Stage::Read;
    read.location = location;
    read.length = length;
    if (command == PowerMeterCommand::BootloadQuery) {
        // The bootloader's version: its sequence closes with the unlock once answered.
        read.messages = {unlockMessage()};
    }
    return read;
}

VelonixRequest VelonixRequest::write(PowerMeterCommand command, bool factory, int location, int length,
                                     const unsigned char* data)
{
    VelonixRequest write;
    write.what = {command, false, factory, command == PowerMeterCommand::Register ? location : 0};
    write.location = location;
    write.length = length;
    std::copy(data, data + length, write.data);
    // A write is read back afterwards; written() hands its data out only in the Verify stage.
    write.verify = true;
    write.messages = write.writeSequence();
    return write;
}

VelonixRequest VelonixRequest::bitSetting(PowerMeterCommand command, int location, unsigned char mask,
                                          unsigned char bits)
{
    // Its byte is read first; unlock, write and the closing unlock then go one right after the
    // other.
    VelonixRequest setting;
    setting.what.command = command;
    setting.stage = Stage::Read;
    setting.location = location;
    setting.length = 1;
    setting.mask = mask;
    // Bits outside the mask are dropped here, so prepareWrite can change only the masked bits;
    // messages stay empty until then.
    setting.bits = bits & mask;
    setting.verify = true;
    return setting;
}

VelonixRequest VelonixRequest::calibration(const unsigned char* request)
{
    VelonixRequest calibration;
    calibration.what.command = PowerMeterCommand::Calibration;
    Message message{};
    // The caller's request must hold at least a full message's bytes, since that many are copied.
    std::copy(request, request + message.size(), message.begin());
    calibration.messages = {message};
    // The manual zero is answered by the calibration page; the request for that page is done once
    // it went out.
    calibration.await = request[0] == 0x01 && request[1] == 0xAA;
    return calibration;
}

VelonixRequest VelonixRequest::lock(bool lock)
{
    VelonixRequest lone;
    // Unreported, so matches() is false for every PowerMeterRequest and no listener can name or
    // give up this request.
    lone.reported = false;
    // The lock is F0 52 followed by zeros; the unlock carries the unlock code from byte 2 on.
    Message message{kCommandMarker, kLock};
    lone.messages = {lock ? message : unlockMessage()};
    return lone;
}

VelonixRequest VelonixRequest::sleep()
{
    VelonixRequest sleep;
    sleep.what.command = PowerMeterCommand::Sleep;
    sleep.messages = {unlockMessage(), Message{kCommandMarker, kSleep}, unlockMessage()};
    return sleep;
}

VelonixRequest VelonixRequest::bootloadSwitch()
{
    VelonixRequest change;
    change.what.command = PowerMeterCommand::BootloadSwitch;
    change.messages = {unlockMessage(), switchMessage()};
    return change;
}

// ---- Its messages ----

Message VelonixRequest::unlockMessage()
{
    Message message{kCommandMarker, kLock};
    std::copy(std::begin(kVelonixUnlockCode), std::end(kVelonixUnlockCode), message.begin() + 2);
    return message;
}

Message VelonixRequest::switchMessage()
{
    return {kCommandMarker, kBootloadSwitch};
}

bool VelonixRequest::isUnlock(const Message& message)
{
    return message[0] == kCommandMarker && message[1] == kLock;
}

bool VelonixRequest::isWrite(const Message& message)
{
    return message[1] == kWrite;
}

bool VelonixRequest::changesRegisters(const Message& message)
{
    const bool command = message[0] == kCommandMarker;
    // True for the calibration page and for any F0 command except lock, unlock, read, bootload
    // query and write, so sleep and the bootload switch count.
    return message[0] == kCalibrationPage || (command && !isUnlock(message) && message[1] != kRead &&
                                              message[1] != kBootloadQuery && message[1] != kWrite);
}

Message VelonixRequest::writeMessage() const
{
    Message message{kCommandMarker, kWrite, 0, static_cast<unsigned char>(location),
                    static_cast<unsigned char>(length)};
    std::copy(data, data + length, message.begin() + 5);
    return message;
}

std::vector<Message> VelonixRequest::writeSequence() const
{
    return {unlockMessage(), writeMessage(), unlockMessage()};
}

void VelonixRequest::prepareWrite(unsigned char held)
{
    // Only bit settings have a mask: their single byte becomes the held byte with the masked bits
    // replaced, while a plain write keeps its own data.
    if (mask != 0) {
        data[0] = withBits(held, mask, bits);
    }
    messages = writeSequence();
}

std::size_t VelonixRequest::askLength() const
{
    // The bootloader's version is asked behind the unlock.
    return what.command == PowerMeterCommand::BootloadQuery ? 2 : 1;
}

Message VelonixRequest::askMessage(std::size_t index) const
{
    if (what.command != PowerMeterCommand::BootloadQuery) {
        return readMessage(location, length);
    }
    // For the bootload query, index 0 is the unlock and index 1 the query itself; every other read
    // asks with one read message.
    return index == 0 ? unlockMessage() : Message{kCommandMarker, kBootloadQuery, 0xFF, 0xDC, 0x02};
}

// ---- Its state ----

const unsigned char* VelonixRequest::written() const
{
    return stage == Stage::Verify ? data : nullptr;
}

bool VelonixRequest::matches(const PowerMeterRequest& other) const
{
    // A location of 0 in the other request matches any register location.
    return reported && what.command == other.command && what.read == other.read &&
           what.factory == other.factory && (other.location == 0 || what.location == other.location);
}

bool VelonixRequest::copiesMayCome() const
{
    // Copies may still come if earlier stages left some out, if this stage sent more copies than
    // it heard replies, or if a doubtful reply followed asking again.
    return copiesOut || stageCopies > stageReplies || strayAfterAskingAgain();
}

bool VelonixRequest::strayAfterAskingAgain() const
{
    // doubtful is set by replyHeard when a reply arrives while nothing is being waited for.
    return doubtful && (askedAgain || stageCopies > 1);
}

void VelonixRequest::askAfresh()
{
    // This is worked out before the stage counters are cleared, so copies left out by this stage
    // carry over; askedAgain and resent only ever turn on.
    copiesOut = copiesMayCome();
    askedAgain = askedAgain || stageCopies > 1;
    resent = resent || stageCopies > stageAsks;
    stageAsks = 0;
    stageCopies = 0;
    stageReplies = 0;
    next = 0;
    waiting = false;
    askedAt = -1;
    askingSince = -1;
    answer.reset();
    early.reset();
    agreeing = 0;
    answers = 0;
    unanswered = 0;
    notBefore = 0;
}

void VelonixRequest::copySent(int64_t clock, int64_t heard)
{
    askedAt = clock;
    heardAtAsk = heard;
    lastCopyHeard = heard;
    if (copies == 0) {
        firstCopyHeard = heard;
    }
    ++copies;
    ++stageCopies;
}

void VelonixRequest::replyHeard()
{
    ++replies;
    ++stageReplies;
    doubtful = doubtful || !waiting;
}

bool VelonixRequest::onlyAsksAgain(const Message& answer) const
{
    // Outside Verify, or once StrayLedger::holds finds the written bytes in the answer, nothing is
    // asked again.
    if (stage != Stage::Verify || StrayLedger::holds(answer, data, length)) {
        return false;
    }
    if (!rechecked) {
        // The first mismatch is always asked again before the write is judged.
        return true;
    }
    // A bit setting writes its bits into the byte read back: that byte must be the meter's.
    return mask == 0 && runs + 1 < kMaxRuns &&
           !(heldOtherwise && StrayLedger::holds(*heldOtherwise, answer.data(), length));
}

std::optional<std::array<int, 6>> VelonixRequest::sequenceSteps() const
{
    std::array<int, 6> steps = {};
    int column = -1;
    switch (what.command) {
    case PowerMeterCommand::Cadence:
    case PowerMeterCommand::CadenceMode:
        column = 0;
        break;
    case PowerMeterCommand::Mode:
        column = 1;
        break;
    case PowerMeterCommand::Slope:
        column = 2;
        break;
    case PowerMeterCommand::Offset:
        column = 3;
        break;
    case PowerMeterCommand::Autozero:
    case PowerMeterCommand::Direction:
    case PowerMeterCommand::TorqueDirection:
    case PowerMeterCommand::CadenceDirection:
    case PowerMeterCommand::PedalBalance:
        column = 4;
        break;
    case PowerMeterCommand::Sleep:
        column = 5;
        break;
    default:
        break;
    }
    // Reads and commands without a column, such as Register or BootloadSwitch, give no steps.
    if (column < 0 || what.read) {
        return std::nullopt;
    }
    // Example: a Slope write in its Send stage with next at 1 gives {0, 0, 2, 0, 0, 0}; past Send
    // the column holds 3.
    steps[column] = stage == Stage::Send ? static_cast<int>(next) + 1 : 3;
    if (what.command == PowerMeterCommand::CadenceMode) {
        // CadenceMode reports the same step under both the cadence and mode columns.
        steps[1] = steps[0];
    }
    return steps;
}

} // namespace vant::device
