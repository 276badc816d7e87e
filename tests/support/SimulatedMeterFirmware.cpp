/*
 * Plays a power meter's own firmware against the messages and slots the simulated meter passes on:
 * a 256-byte register file behind a lock, a sleep timer, and a bootloader that erases, programmes
 * and checks a 64 KB flash image. The meter calls acknowledgedReceived, burstReceived and
 * pageToBroadcast as traffic arrives, and slotStarted once per slot. A small mode machine decides
 * which of them answer. The switch to the bootloader and the restart after finish happen only
 * inside slotStarted, once mDueMs has passed. The flash CRC is cached in mCrc and cleared whenever
 * the flash changes.
 */
#include "support/SimulatedMeterFirmware.h"

#include "ant/device/VelonixUnlockCode.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace support {

namespace {

// First bytes of a command message sent to the running firmware (0xF0), and the second bytes that
// pick the command.
constexpr unsigned char kCommandPage = 0xF0;
constexpr unsigned char kRead = 0x04;
constexpr unsigned char kWrite = 0x05;
constexpr unsigned char kUnlock = 0x52;
constexpr unsigned char kSleep = 0x08;
constexpr unsigned char kBootloaderSwitch = 0x09;
constexpr unsigned char kBootloaderVersion = 0x03;

// Bytes of the ANT+ calibration page and of the request-page message (0x46) that asks for one.
constexpr unsigned char kCalibrationPage = 0x01;
constexpr unsigned char kCalibrationRequest = 0xAA;
constexpr unsigned char kCalibrationPassed = 0xAC;
constexpr unsigned char kCalibrationFailed = 0xAF;
constexpr unsigned char kRequestPage = 0x46;
constexpr unsigned char kAutozeroStatus = 0x12;

// First bytes of acknowledged messages in bootloader mode; they are tested only there, so kFinish
// sharing 0x12 with kAutozeroStatus does not clash.
constexpr unsigned char kErase = 0x11;
constexpr unsigned char kFinish = 0x12;
constexpr unsigned char kBootloaderPage = 0x10;

// A read is answered with at least two packets: a burst of one never reaches the host's listeners.
constexpr std::size_t kMinimumReply = 16;
// A write carries its data in bytes 5 to 7, so at most 3 bytes fit in the 8-byte message.
constexpr std::size_t kLargestRead = 16;
constexpr std::size_t kLargestWrite = 3;

// Low and high bytes of a 16-bit value, written low byte first; lo(16) is 0x10 and hi(16) is 0x00.
unsigned char lo(int value)
{
    return static_cast<unsigned char>(value & 0xFF);
}

unsigned char hi(int value)
{
    return static_cast<unsigned char>((value >> 8) & 0xFF);
}

} // namespace

// The meter must outlive the firmware: it is kept by reference and given this object as its
// handler.
SimulatedMeterFirmware::SimulatedMeterFirmware(SimulatedPowerMeter& meter) : mMeter(meter)
{
    std::copy(std::begin(vant::device::kVelonixUnlockCode), std::end(vant::device::kVelonixUnlockCode),
              unlockCode.begin());
    setRegisters(0x09, {0x0C, 0x80, 0x00});
    setRegisters(0x21, {0x0C, 0x00, 0x00});
    setRegisters(0x32, {lo(16), hi(16)});
    // -20 is stored in two's complement, low byte first: 0xEC 0xFF.
    setRegisters(0x30, {lo(-20), hi(-20)});
    setRegisters(0x39, {0x01});
    setRegisters(0x1E, {0x00});
    setRegisters(0x3D, {1, 2});
    setRegisters(0x60, {'S', 1, 53, 'S', 1, 39});
    setRegisters(0x42, {'C', 2, 50, 'C', 2, 34});
    setRegisters(0x7F, {0x00});

    // An older firmware fills the application area, so that a write without an erase shows.
    mFlash.fill(0xFF);
    // A pattern that is not all 0xFF, so a write without an erase leaves AND-ed bytes that a test
    // can see; at 0x8000 the byte is (0x38000 + 3) & 0xFF = 0x03.
    for (int address = APPLICATION_START; address < bootloader.startAddress; ++address) {
        mFlash[static_cast<std::size_t>(address)] = static_cast<unsigned char>((address * 7 + 3) & 0xFF);
    }
    // Overwrites the pattern's last two bytes with a CRC that matches, so the starting image
    // passes finish.
    storeCrc();
    // Saved so the radio can be restored when the meter restarts after an update.
    mApplicationRadio = {meter.networkKey, meter.period, meter.frequency};
    meter.addHandler(this);
}

Bytes SimulatedMeterFirmware::registers(int location, int length) const
{
    // The checks run before the copy, so a range that runs past byte 255 throws instead of reading
    // past the array.
    if (location < 0 || length < 0 || location + length > REGISTER_COUNT) {
        throw std::out_of_range("no such registers");
    }
    return Bytes(mRegisters.begin() + location, mRegisters.begin() + location + length);
}

void SimulatedMeterFirmware::setRegisters(int location, const Bytes& bytes)
{
    if (location < 0 || location + static_cast<int>(bytes.size()) > REGISTER_COUNT) {
        throw std::out_of_range("no such registers");
    }
    std::copy(bytes.begin(), bytes.end(), mRegisters.begin() + location);
}

// Bitwise, one byte at a time; for each of the 8 bits it shifts right and XORs with 0xA001 when
// the bit shifted out was set.
int SimulatedMeterFirmware::crc16(const unsigned char* data, std::size_t length)
{
    unsigned crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
    }
    return static_cast<int>(crc);
}

// Assumes a full 64 KB image. With bootloaderStart 0xC000, the CRC goes at 0xBFFE, the image's
// last 32 bytes at 0xBFDE to 0xBFFD, the application from 0x8000 to 0xBFDD, and 0x4000 bytes are
// returned.
Bytes SimulatedMeterFirmware::applicationAreaAfterUpload(const Bytes& image, int bootloaderStart)
{
    constexpr int vectorsSize = 32;
    Bytes flash(FLASH_SIZE, 0xFF);
    const int crcPosition = bootloaderStart - 2;
    std::copy(image.begin() + APPLICATION_START, image.begin() + crcPosition - vectorsSize,
              flash.begin() + APPLICATION_START);
    std::copy(image.end() - vectorsSize, image.end(), flash.begin() + crcPosition - vectorsSize);
    const int crc =
        crc16(flash.data() + APPLICATION_START, static_cast<std::size_t>(crcPosition - APPLICATION_START));
    flash[static_cast<std::size_t>(crcPosition)] = static_cast<unsigned char>(crc & 0xFF);
    flash[static_cast<std::size_t>(crcPosition + 1)] = static_cast<unsigned char>(crc >> 8);
    return Bytes(flash.begin() + APPLICATION_START, flash.begin() + bootloaderStart);
}

int SimulatedMeterFirmware::flashCrc() const
{
    // Every page carries it: worked out again only after the flash or the start address changed.
    if (mCrc < 0 || mCrcStart != bootloader.startAddress) {
        // Clamped so that a start address below 0x8002 gives an empty range rather than a negative
        // length; for 0xC000 the sum covers 0x3FFE bytes.
        const int end = std::clamp(bootloader.startAddress - 2, APPLICATION_START, FLASH_SIZE);
        mCrc = crc16(mFlash.data() + APPLICATION_START, static_cast<std::size_t>(end - APPLICATION_START));
        mCrcStart = bootloader.startAddress;
    }
    return mCrc;
}

void SimulatedMeterFirmware::storeCrc()
{
    const int crc = flashCrc();
    const auto at = static_cast<std::size_t>(bootloader.startAddress - 2);
    mFlash.at(at) = lo(crc);
    mFlash.at(at + 1) = hi(crc);
    // Clears the cache, so the next flashCrc works the sum out again.
    mCrc = -1;
}

bool SimulatedMeterFirmware::inApplicationArea(int address) const
{
    return address >= APPLICATION_START && address < bootloader.startAddress && address < FLASH_SIZE;
}

void SimulatedMeterFirmware::enterBootloader()
{
    // When the switch already saved the application's radio in startBootloader, it is kept as it
    // was.
    if (mMode != Mode::StartingBootloader) {
        mApplicationRadio = {mMeter.networkKey, mMeter.period, mMeter.frequency};
    }
    mMode = Mode::Bootloader;
    mDueMs = -1;
    mLocked = true;
    mPosition = APPLICATION_START;
    // Eight zero bytes as the network key: a channel must be set up for the bootloader to find it.
    mMeter.networkKey.assign(8, 0);
    mMeter.period = BOOTLOADER_PERIOD;
    mMeter.frequency = BOOTLOADER_FREQUENCY;
    mMeter.setSilent(false);
}

void SimulatedMeterFirmware::startBootloader()
{
    mApplicationRadio = {mMeter.networkKey, mMeter.period, mMeter.frequency};
    mMode = Mode::StartingBootloader;
    mDueMs = mMeter.nowMs() + bootloader.appearAfterMs;
    mMeter.setSilent(true);
}

// Runs once per slot of the meter, so every timed change of mode waits for the first slot at or
// after mDueMs.
void SimulatedMeterFirmware::slotStarted(SimulatedPowerMeter& meter, std::int64_t nowMs)
{
    switch (mMode) {
    case Mode::Running:
        if (mDueMs >= 0 && nowMs >= mDueMs) {
            mMode = Mode::Asleep;
            mDueMs = -1;
            mLocked = true;
            meter.setSilent(true);
        }
        break;
    case Mode::Asleep:
        // Woken (by pedalling) when the test lets it speak again.
        if (!meter.silent()) {
            mMode = Mode::Running;
        }
        break;
    case Mode::StartingBootloader:
        if (nowMs >= mDueMs) {
            enterBootloader();
        }
        break;
    // Puts back the radio saved before the bootloader, reports the new software revision, and
    // locks the meter again.
    case Mode::Restarting:
        if (nowMs >= mDueMs) {
            mMode = Mode::Running;
            mDueMs = -1;
            mLocked = true;
            meter.networkKey = mApplicationRadio.networkKey;
            meter.period = mApplicationRadio.period;
            meter.frequency = mApplicationRadio.frequency;
            meter.product.softwareRevision = bootloader.softwareRevisionAfterUpdate;
            meter.setSilent(false);
        }
        break;
    case Mode::Bootloader:
        break;
    }
}

// Returns whether the firmware took the message. Messages shorter than 8 bytes, and any message
// that arrives while asleep, starting the bootloader or restarting, are left to the meter.
bool SimulatedMeterFirmware::acknowledgedReceived(SimulatedPowerMeter& meter, const Bytes& data)
{
    if (data.size() < 8) {
        return false;
    }
    if (mMode == Mode::Bootloader) {
        return bootloaderMessage(data);
    }
    if (mMode != Mode::Running) {
        return false;
    }
    if (data[0] == kCommandPage) {
        return command(meter, data);
    }
    return calibrationRequest(meter, data);
}

// Lets a guarded command through only while unlocked; otherwise it counts the attempt and the
// caller drops the command.
bool SimulatedMeterFirmware::guarded()
{
    if (mLocked) {
        ++mLockedWrites;
        return false;
    }
    return true;
}

void SimulatedMeterFirmware::answerRead(SimulatedPowerMeter& meter, const Bytes& bytes)
{
    Bytes reply = bytes;
    // Pads with zeros to whole 8-byte packets, and to at least two packets; a 3-byte read goes out
    // as 16 bytes.
    reply.resize(std::max(kMinimumReply, (reply.size() + 7) / 8 * 8), 0);
    meter.sendBurst(reply);
}

void SimulatedMeterFirmware::storeWrite(int location, const Bytes& bytes)
{
    setRegisters(location, bytes);
}

bool SimulatedMeterFirmware::command(SimulatedPowerMeter& meter, const Bytes& data)
{
    const int location = data[3];
    const std::size_t length = data[4];
    // Byte 2 must be 0 and the range must stay inside the file: F0 04 00 FE 03 ends at 257 and is
    // refused.
    const bool inFile = data[2] == 0 && location + static_cast<int>(length) <= REGISTER_COUNT;
    switch (data[1]) {
    case kRead:
        if (!inFile || length < 1 || length > kLargestRead) {
            ++mRefused;
            break;
        }
        answerRead(meter, registers(location, static_cast<int>(length)));
        break;
    case kWrite:
        if (!inFile || length < 1 || length > kLargestWrite) {
            ++mRefused;
            break;
        }
        if (guarded()) {
            // Byte 5 onward; with length at most 3 the copy ends at byte 8 of the message.
            storeWrite(location, Bytes(data.begin() + 5, data.begin() + 5 + static_cast<long>(length)));
        }
        break;
    case kUnlock:
        // The code first: a meter whose code is all zeros takes the lock message as its unlock.
        if (std::equal(unlockCode.begin(), unlockCode.end(), data.begin() + 2)) {
            mLocked = false;
        } else {
            // Five zero bytes lock without being counted as refused; any other code that does not
            // match is counted, and the meter locks either way.
            if (std::any_of(data.begin() + 2, data.begin() + 7, [](unsigned char b) { return b != 0; })) {
                ++mRefused; // a wrong code
            }
            mLocked = true;
        }
        break;
    case kSleep:
        if (guarded()) {
            mDueMs = meter.nowMs() + sleepAfterMs;
        }
        break;
    case kBootloaderSwitch:
        if (guarded()) {
            startBootloader();
        }
        break;
    case kBootloaderVersion:
        // Only the exact three bytes given in the header are taken; any other query is counted as
        // refused.
        if (data[2] != 0xFF || data[3] != 0xDC || data[4] != 0x02) {
            ++mRefused;
            break;
        }
        if (guarded()) {
            answerRead(meter, {lo(bootloader.version), hi(bootloader.version)});
        }
        break;
    default:
        ++mRefused;
        break;
    }
    // Every command page counts as taken, even when refused or ignored, so the meter does not
    // handle it on its own.
    return true;
}

bool SimulatedMeterFirmware::calibrationRequest(SimulatedPowerMeter& meter, const Bytes& data)
{
    // Builds the calibration page: the outcome in byte 1, bytes 2 to 5 set to 0xFF, the value low
    // byte first in bytes 6 and 7.
    auto page = [&](unsigned char outcome) {
        return Bytes{kCalibrationPage,     outcome, 0xFF, 0xFF, 0xFF, 0xFF, lo(calibration.value),
                     hi(calibration.value)};
    };
    if (data[0] == kCalibrationPage && data[1] == kCalibrationRequest) {
        meter.queuePage(page(calibration.passes ? kCalibrationPassed : kCalibrationFailed));
        return true;
    }
    if (data[0] == kRequestPage && data[6] == kCalibrationPassed && data[7] == 0x01) {
        // Byte 5: bits 0-6 how many times, bit 7 acknowledged rather than broadcast.
        const int times = std::max(1, data[5] & 0x7F);
        const bool acknowledged = (data[5] & 0x80) != 0;
        // First the auto-zero status: supported (bit 0), and on (bit 1) as the autozero setting says.
        const unsigned char autozero = static_cast<unsigned char>(0x01 | ((mRegisters[0x39] & 0x01) << 1));
        const Bytes status{kCalibrationPage,      kAutozeroStatus,       autozero, 0xFF, 0xFF,
                           lo(calibration.value), hi(calibration.value), 0xFF};
        // The status page goes first, in the same way as the pages after it. With register 0x39 at
        // 0x01 its byte 2 is 0x03; a request byte 5 of 0x83 gives three acknowledged passed pages,
        // and 0x00 gives one broadcast page.
        acknowledged ? meter.sendAcknowledged(status) : meter.queuePage(status);
        for (int i = 0; i < times; ++i) {
            if (acknowledged) {
                meter.sendAcknowledged(page(kCalibrationPassed));
            } else {
                meter.queuePage(page(kCalibrationPassed));
            }
        }
        return true;
    }
    return false;
}

bool SimulatedMeterFirmware::bootloaderMessage(const Bytes& data)
{
    // Bytes 4 and 5 must be the complements of the address bytes 1 and 2; a mismatch is counted
    // and nothing is erased.
    if (data[0] == kErase) {
        if (data[4] != static_cast<unsigned char>(~data[1]) ||
            data[5] != static_cast<unsigned char>(~data[2])) {
            ++mRefused;
            return true;
        }
        const int address = data[1] | data[2] << 8;
        // Byte 3 counts 512-byte segments: address 0x8000 with 2 erases 0x8000 to 0x83FF, skipping
        // any address outside the application area.
        const int end = address + data[3] * SEGMENT_SIZE;
        for (int a = address; a < end; ++a) {
            if (inApplicationArea(a)) {
                mFlash[static_cast<std::size_t>(a)] = 0xFF;
            }
        }
        mCrc = -1;
        mPosition = address;
        return true;
    }
    if (data[0] == kFinish) {
        // The bootloader starts the application only when the stored CRC vouches for it.
        const std::size_t at = static_cast<std::size_t>(bootloader.startAddress - 2);
        const int stored = mFlash.at(at) | mFlash.at(at + 1) << 8;
        // When the CRCs differ, finish does nothing and the meter stays in its bootloader,
        // broadcasting page 0x10.
        if (stored == flashCrc()) {
            mMode = Mode::Restarting;
            mDueMs = mMeter.nowMs() + bootloader.restartAfterMs;
            mMeter.setSilent(true);
        }
        return true;
    }
    return false;
}

void SimulatedMeterFirmware::programme(const Bytes& data)
{
    for (std::size_t i = 0; i < data.size(); ++i) {
        const int address = mPosition + static_cast<int>(i);
        if (inApplicationArea(address)) {
            // Programming clears bits; only an erase sets them again.
            mFlash[static_cast<std::size_t>(address)] &= data[i];
        }
    }
    // The position moves past the whole burst, even past bytes that fell outside the application
    // area and were dropped.
    mPosition += static_cast<int>(data.size());
    mCrc = -1;
}

bool SimulatedMeterFirmware::burstReceived(SimulatedPowerMeter&, const Bytes& data)
{
    // Bursts are taken only in bootloader mode; in any other mode they go back to the meter.
    if (mMode != Mode::Bootloader) {
        return false;
    }
    programme(data);
    return true;
}

bool SimulatedMeterFirmware::pageToBroadcast(SimulatedPowerMeter& meter, Bytes& page)
{
    if (mMode != Mode::Bootloader) {
        return false;
    }
    // With wrongCrc the broadcast CRC is XOR-ed with 0x5A5A, so it never equals the computed one.
    const int crc = flashCrc() ^ (bootloader.wrongCrc ? 0x5A5A : 0);
    // The battery reading is scaled by 640/9 and clamped to a byte: 3.0 gives 213, and 3.6 gives
    // 256, which is clamped to 255.
    const long reading = std::lround(std::clamp(meter.readings.battery * 640.0f / 9.0f, 0.0f, 255.0f));
    page = {kBootloaderPage,
            lo(crc),
            hi(crc),
            static_cast<unsigned char>(reading),
            hi(bootloader.startAddress),
            lo(bootloader.version),
            hi(bootloader.version),
            lo(meter.product.hardwareRevision)};
    return true;
}

} // namespace support
