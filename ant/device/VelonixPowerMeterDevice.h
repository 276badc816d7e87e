#pragma once

#include "ant/device/PowerMeterModel.h"
#include "ant/device/SportDevice.h"
#include "ant/device/StrayLedger.h"
#include "ant/device/VelonixCommandQueue.h"
#include "ant/device/VelonixMessageOnAir.h"
#include "ant/device/VelonixPowerMeterDeviceListener.h"
#include "ant/device/VelonixRequest.h"
#include "core/Collection.h"
#include "core/Logger.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vant::device {

class VelonixPowerMeterDeviceListener;

// The maker's crank power meter as a SportDevice. Besides its broadcast pages it speaks the maker's
// command protocol: 8-byte acknowledged messages starting with 0xF0 read and write the meter's
// registers (reads are answered by a burst), and every write sequence is guarded by the unlock
// message. Each request of a listener is a record (VelonixRequest) in one queue
// (VelonixCommandQueue), run one at a time in the order asked, with one command message under way
// at a time (VelonixMessageOnAir). The meter's word ends a request: a value is
// reported from one answer where no stray reply can look like it (asked once, answered once, on a
// meter never heard sending more replies than it was asked, and every reply or late answer that may
// still come told from it by its bytes: see StrayLedger), or where it holds what the register is
// known to hold; else once more answers in a row agree than strays like them may come. A write is
// reported changed once its register reads back as written. While the copies of a read's asks may
// still be answered, off good air, other registers wait (the ledger's quiets). A request the meter does
// not answer or confirm within bounded tries ends in commandFailed. The same object uploads new
// firmware through the meter's bootloader (the upload section below). Counted like its base.
class VelonixPowerMeterDevice : public SportDevice
{
public:
    // `bootload` true: the meter already runs its bootloader.
    VelonixPowerMeterDevice(int deviceNumber, vant::ant::AntManager* manager, int channel, bool bootload);
    ~VelonixPowerMeterDevice() override;

    int32_t retain() override { return SportDevice::retain(); }
    int32_t release() override { return SportDevice::release(); }
    void destroy() override;

    // Hardware revision: the common page's when received, else the bootloader's, else 0.
    int getManufacturerVersion() override;

    void stateChanged(vant::ant::AntChannel* channel, int oldState, int newState) override;
    // Every message of the meter is counted as heard before it is handled.
    void broadcastData(vant::ant::AntChannel* channel, unsigned char* payload) override;
    void acknowledgedData(vant::ant::AntChannel* channel, unsigned char* payload) override;
    void burstData(vant::ant::AntChannel* channel, unsigned char* payload) override;
    void transmitComplete(vant::ant::AntChannel* channel) override;
    void transmitFailed(vant::ant::AntChannel* channel) override;
    void receiveFailed(vant::ant::AntChannel* channel) override;
    void update(vant::ant::AntChannel* channel, int ms) override;
    bool handleBroadcastData(vant::ant::AntChannel* channel, unsigned char* data, int length) override;
    bool handleAcknowledgedData(vant::ant::AntChannel* channel, unsigned char* data, int length) override;
    bool handleBurstData(vant::ant::AntChannel* channel, unsigned char* data, int length) override;

    // Also registers it as a SportDeviceListener. A listener added twice is called twice.
    void addPowerMeterDeviceListener(VelonixPowerMeterDeviceListener* listener);
    // Removes its first occurrence from both lists.
    void removePowerMeterDeviceListener(VelonixPowerMeterDeviceListener* listener);

    // Reads: queued, answered by the matching "Received" callback once the meter's answer is known
    // to be its own (see the class comment), or by commandFailed (read true) when the meter does not
    // answer. The same read asked again while one waits is that one.
    void doQueryAutozero();
    void doQuerySlope(bool factory);
    void doQueryOffset(bool factory);
    void doQueryTorqueDirection();
    // Refused (with a warning) on hardware 7 to 9 with software revision 20 to 28.
    void doQueryCadenceDirection();
    void doQueryPedalBalance();
    void doQueryDirection();
    void doQueryCadence();
    void doQueryMode();
    void doQueryCadenceMode();
    // `location` 1 to 255 and `length` 1 to 8; anything else is refused with an error log.
    void queryRegister(int location, int length);

    // Writes: queued; the unlock, the write and the closing unlock, then the register is read back:
    // ended by the matching "Changed" callback once the meter holds what was written, or by
    // commandFailed. The on/off settings first read the byte their bits go into.
    // Only bits 0-1 of `flags` are written.
    void setAutozero(int flags);
    // Refused with an error log outside 0 to 256 (the register holds slope x 65536 in 3 bytes).
    // True when the write is under way; false when it is refused (also without a channel or while
    // an upload runs).
    bool setSlope(float slope, bool factory);
    // Refused with an error log outside the signed 16-bit range.
    void setOffset(int offset, bool factory);
    void setTorqueDirection(bool direction);
    // Needs hardware 42 to 46 or software revision 28 or above (29 or above on hardware 7 to 9).
    void setCadenceDirection(bool direction);
    // Whether setCadenceDirection would write on this meter rather than refuse.
    bool cadenceDirectionWritable();
    void setPedalBalance(bool balance);
    void setDirection(bool direction);
    // Cadence and mode are single bytes: refused with an error log outside 0 to 255.
    void setCadence(int cadence);
    void setMode(int mode);
    void setCadenceMode(int cadence, int mode);
    // `length` 1 to 3 bytes of `data` from `location` 0 to 255; anything else (or null data) is
    // refused with an error log.
    void setRegister(int location, int length, unsigned char* data);

    // Every ask of a listener (each query, each setting, the calibration requests) gets a ticket, a
    // number above 0 never given twice by this device: the ticket of the ask just made, 0 when it was
    // refused. An ask that joins a request already waiting (the same read asked twice) gets a ticket
    // of its own in that request.
    int lastTicket() const { return mQueue.lastTicket(); }
    // Gives up one asker's share of a request (`ticket`): a request another ticket still waits for
    // goes on. One nobody waits for any more is given up: a read is no longer asked, and a write
    // (or another command) of which nothing that changes the meter has gone out is taken out of the
    // queue (a bit setting still reading its byte is given up whole). True when nothing of it can
    // reach the meter or the asker any more; false when some of it may still (a write may have
    // reached the meter and runs to its end, a read's answer may still come): a read then tells what
    // the meter holds. An unknown or ended ticket: true.
    bool giveUp(int ticket);
    // True during a callback (a "Received" or "Changed" one, commandFailed, calibrateReceived ...)
    // that ends the request holding `ticket`. An answer that ends no request (a calibration page
    // the meter sent again) still reaches the listeners, with ends() false for every ticket.
    bool ends(int ticket) const;
    // The tickets of the requests waiting that `what` names (location 0 of a register standing for
    // any), in the order asked.
    std::vector<int> ticketsOf(const PowerMeterRequest& what) const;

    // Asks the bootloader's version (answered by bootloadReceived).
    void doQueryBootload();
    // Puts the meter to sleep (answered by sleepStarted).
    void startSleep();
    // Each with a ticket of its own (lastTicket()).
    void requestCalibrate() override;
    void requestCalibratePass() override;
    // Sends the unlock message (`lock` false) or the lock message (`lock` true).
    void powerMeterLock(bool lock);

    // 1 for hardware 42 to 46, 0 for 7 to 9, else 2.
    int getPowerMeterDeviceFamily();
    // What the pages ask of the meter's model, from its manufacturer model number (a meter of the
    // common kind until the manufacturer page arrived).
    PowerMeterModel getPowerMeterModel();
    // The model's type: the manufacturer model number AND 0x3F.
    int getPowerMeterType();
    int getStrainGaugeCount();
    // 1 for hardware 7 to 9 with software revision 20 to 28, else 2.
    int getDirectionCapability();
    // True while the device decodes the bootloader's page.
    bool getBootload();

    // ---- Firmware upload (implemented in VelonixPowerMeterDeviceBootload.cpp) ----

    // Switches the meter into its bootloader and follows it onto the bootloader's channel settings;
    // ends with bootloadChanged.
    void changeBootload();
    // Uploads the 64 KB memory image `image` (index = meter address) to a meter in bootload mode;
    // `blStart` is the bootloader's start address (decoder field 28); `crc` is not used. Progress
    // comes as bootloadProgress, the end as bootloadFinished.
    void bootloadData(int crc, int blStart, unsigned char* image);
    // Sends the finish message and reports success.
    void bootloadFinished();
    // CRC-16/MODBUS: initial value 0xFFFF, reflected polynomial 0xA001, no final XOR.
    static unsigned short crc16(unsigned char* data, unsigned short length);

    void burstProgress(vant::ant::AntChannel* channel, int percent) override;
    void burstComplete(vant::ant::AntChannel* channel) override;
    void burstFailed(vant::ant::AntChannel* channel) override;

protected:
    // Called by the command side:
    // stateChanged, with a state below 3 or 5, while the switch step is kSwitchCommandSent or
    // kSwitchUnassigning.
    void followBootloadSwitch();
    // stateChanged, with state 3, while the switch step is kSwitchReopened.
    void finishBootloadSwitch();
    // The end of every transmitComplete, whatever message completed.
    void uploadTransmitComplete();
    // transmitFailed while an upload runs: its erase or position message goes again, at most
    // kUploadMessageTries times in a row, then the upload fails.
    void uploadTransmitFailed();
    // handleBroadcastData in bootload mode, before the page is decoded.
    void checkUploadCrc();

    // Switch into the bootloader: none, asked (its unlock and F0 09 are queued), F0 09 sent,
    // unassigned, reopened.
    static constexpr int kSwitchNone = 0;
    static constexpr int kSwitchAsked = 1;
    static constexpr int kSwitchCommandSent = 2;
    static constexpr int kSwitchUnassigning = 3;
    static constexpr int kSwitchReopened = 4;
    int mBootloadStep = kSwitchNone;
    // 0 idle, 1 first erase sent, 2 positioning or waiting for a CRC match, 3 burst under way. Every
    // command operation does nothing while it is 1 or more.
    int mUploadState = 0;
    int mRetryCount = 0;
    int mExpectedCrc = -1;
    int mCrcPosition = 0;
    int mSectionIndex = 0;
    int mSectionCount = 0;
    int mSections[1024][2] = {};
    // The last mismatch logged, so that the same pair is not logged again.
    int mLoggedFailExpected = -1;
    int mLoggedFailReported = -1;
    unsigned char mImage[0x10000] = {};
    unsigned char mSent[0x10000] = {};

    // The CRC the bootloader reports once everything in the sent copy has been written.
    int uploadSentCrc() const;
    // Positions the current section: an erase of no segments at its start.
    void sendUploadPosition();
    // Sends an upload's acknowledged message and keeps it for sending again.
    void sendUploadMessage(const unsigned char* message);
    unsigned char mUploadMessage[8] = {};
    int mUploadMessageFailures = 0;
    // The erase message for `segments` 512-byte segments from `address`.
    void sendUploadErase(int address, int segments);

    // ---- End of the firmware upload ----

    // The calibration requests go into the command queue like the meter's own commands.
    void sendRequest(const unsigned char* request) override;

    // True when a channel is held and no upload runs: the condition for every command.
    bool canCommand() const;
    // Calls `call` on each power-meter listener still registered when its turn comes.
    template <class Call> void forEachPowerMeterListener(Call call)
    {
        const rezezaz::core::Collection<VelonixPowerMeterDeviceListener*> snapshot = mPowerMeterListeners;
        for (VelonixPowerMeterDeviceListener* listener : snapshot) {
            if (mPowerMeterListeners.findIndex(listener) >= 0) {
                call(listener);
            }
        }
    }
    // The manager's logf, when there is a manager.
    void logf(rezezaz::core::Logger::Level level, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

private:
    using Message = std::array<unsigned char, 8>;

    // Hardware revision and software revision (0 when not received).
    int softwareRevision();
    bool isEarlyHardware();
    bool cadenceDirectionReadable();

    // ---- The command queue ----
    //
    // Every request of a listener is one record (VelonixRequest, where its stages are told) in one
    // queue (VelonixCommandQueue); only the head sends, one message at a time.
    using Request = VelonixRequest;
    using Stage = VelonixRequest::Stage;

    // Queues a request and serves the queue.
    void queue(Request request);
    // Hands on the next message when none is under way.
    void pump();
    void serve(Request& head);
    // Hands on `message` of the head's stage; `query`: the ask's last message.
    void handOn(Request& head, const Message& message, bool query);
    // The head's stage is over: the next one, or its end.
    void moveOn(Request& head);
    // The head asks its register from the start: no ask out, no answer taken.
    void askAfresh(Request& head);
    // An answer taken for the head's ask; `mayBeAlone` false for one that may be no answer of it
    // (heard before its copy was known to have gone out).
    void takeAnswer(Request& head, const Message& answer, bool mayBeAlone = true);
    // `head`'s early reply, once the end of its ask's copy is known: taken as one of its answers. The
    // copy `completed`: its own answer is still due.
    void takeEarlyReply(Request& head, bool completed);
    // Good air has ended: what the head took as on good air is taken again as off it.
    void trustLost();
    // A sign against good air (see StrayLedger::doubt); trustLost when good air ends with it.
    void doubt();
    void agreed(Request& head);
    void readBackAgreed(Request& head);
    // Ends the head: reported done, or failed.
    void finishHead();
    void failHead(const char* why);
    // A calibration request whose answer came.
    void calibrationAnswered(int id);
    // A calibration request has ended: the runs its copies may have started and that no answer
    // was heard of yet may still be answered.
    void leaveCalibrationRuns(const Request& request);
    // The head's ask is overdue, or its calibration answer is.
    void checkAnswerTime();
    // The head's sequence starts again from its unlock (the meter may have restarted and forgotten it).
    void restartSequence(Request& head);
    // Set from the listeners' point of view: whether a calibration request waits for its answer.
    void updateCalibrationPending();
    // The "reopening" log line: where the head's sequence stood.
    void logReopening();

    void reportEnd(const Request& request);
    void reportReceived(const Request& request, const Message& answer);
    void reportChanged(const Request& request);

    // Sends a try of the message under way.
    void sendOnAir();
    // Drops the message under way, whose request has gone; the meter may still answer it when it
    // asks.
    void dropOnAir();
    bool channelOpen() const;
    // The head, when the message under way is of its current stage.
    Request* ownerOnAir();

    // A message of the meter heard: counted on the ledger's clock, the queue served where something
    // waited for may have ended with it.
    void heardMeter();
    // Meter messages heard so far: the one clock of every wait below.
    int64_t heard() const { return mLedger.heard(); }
    // The quiet after `done`, ended or failed (StrayLedger::beginQuiet): none when every copy it sent was
    // answered, or on good air. Where a stage of it sent an ask more than once, or a copy may still be
    // answered, no answer is taken alone until every copy could have been answered.
    void quietAfter(const Request& done, const Message* value);
    // The replies heard, the copies of asks out, what the registers are known to hold and whether the
    // meter keeps to its model: what may still come besides the answer of an ask.
    StrayLedger mLedger;

    rezezaz::core::Collection<VelonixPowerMeterDeviceListener*> mPowerMeterListeners; // not owned

    VelonixCommandQueue mQueue;
    // The command message under way, and its tries.
    VelonixMessageOnAir mOnAir;

    // Takes the page like one heard lately for the answer of the calibration request under way,
    // once its run has had its time and nothing else came.
    void takeSamePage(vant::ant::AntChannel* channel);

    // The asks of `request` have ended: those not answered may still be (StrayLedger::asksLeft).
    void leaveAsks(const Request& request);

    // Sum of the update times.
    int64_t mClock = 0;
};

} // namespace vant::device
