#pragma once

#include "ant/device/VelonixPowerMeterDeviceListener.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vant::device {

// Every request of a power meter's listener is one record, from its first message to the callback
// that ends it: what it asks, the messages it sends (the maker's command messages, 8 bytes starting
// with 0xF0 that read and write the meter's registers, every write sequence guarded by the unlock
// message; or a calibration request), and how far its asks and their answers have come. A record
// goes through these stages, each where it has one:
//   Read    its register is asked until its answer is known: one answer where no stray can be,
//           else answers in a row that agree, more of them than strays like them may come: a
//           read's value, or the byte a bit setting changes its bits in;
//   Send    its messages, each once the one before completed: unlock, write and the closing
//           unlock of a write; sleep and the bootloader switch; a calibration request;
//   Verify  a write's register is read back like a read: "Changed" only when the meter holds
//           what was written, else the sequence runs again from its unlock (a meter that holds
//           the same other value after two runs holds it for good: the request fails);
//   Await   a calibration request waits for the meter's answer.
// The builders below make each kind; the device that runs it keeps the rest of its fields.
struct VelonixRequest
{
    using Message = std::array<unsigned char, 8>;

    enum class Stage
    {
        Read,
        Send,
        Verify,
        Await
    };

    // Runs of a write sequence whose register does not read back as written before it fails.
    static constexpr int kMaxRuns = 4;

    // A read of `command` from `location`.
    static VelonixRequest read(PowerMeterCommand command, bool factory, int location, int length);
    // A write sequence of `command` of `length` bytes at `location`, read back at its end.
    static VelonixRequest write(PowerMeterCommand command, bool factory, int location, int length,
                                const unsigned char* data);
    // An on/off setting: `bits` into the `mask` bits of the register at `location`.
    static VelonixRequest bitSetting(PowerMeterCommand command, int location, unsigned char mask,
                                     unsigned char bits);
    // A calibration request of SportDevice: its 8 bytes as `request` holds them.
    static VelonixRequest calibration(const unsigned char* request);
    // A lone lock message (`lock` true) or unlock message (`lock` false).
    static VelonixRequest lock(bool lock);
    // Sleep: the unlock, F0 08 and the closing unlock.
    static VelonixRequest sleep();
    // The switch into the bootloader: the unlock and F0 09.
    static VelonixRequest bootloadSwitch();

    int id = 0;
    // The askers' tickets still waiting for it, in the order asked.
    std::vector<int> tickets;
    // Writes and other commands asked before it, itself included.
    int writesBefore = 0;
    // What it is, as commandFailed and giveUp name it.
    PowerMeterRequest what;
    // False for a lone lock message: nobody hears of its end.
    bool reported = true;
    Stage stage = Stage::Send;
    // The register read or written (the bootloader's version, asked behind the unlock, names
    // location 0) and, for a write, the bytes the meter must hold afterwards. A bit setting
    // writes `bits` into the `mask` bits of the byte it read.
    int location = 0;
    int length = 0;
    unsigned char data[3] = {};
    unsigned char mask = 0;
    unsigned char bits = 0;
    bool verify = false;
    bool await = false;
    // The messages of the Send stage, and the next one of the stage (of an ask while asking).
    std::vector<Message> messages;
    std::size_t next = 0;
    // Some message of it went out: it can no longer be taken back.
    bool started = false;
    // Its request reached the meter at least once: set only on a calibration request that waits
    // for its answer.
    bool delivered = false;
    // A calibration request: its copies handed on (each may start a run of the meter's), the
    // meter messages heard when the last went, and the calibration pages first heard since the
    // first went.
    int calibrationSends = 0;
    int64_t lastCalibrationSend = 0;
    int calibrationAnswers = 0;
    // A page like one heard lately, heard after its only copy reached the meter: the answer of
    // its run when no other page comes while the run is answered and every message of the meter
    // is heard meanwhile (`sameMixed`: pages unlike each other were heard).
    std::optional<std::array<unsigned char, 9>> samePage;
    bool sameMixed = false;
    // Asking: the ask reached the meter and its answer is due; when it went, and how many
    // messages of the meter had been heard then; the last answer taken.
    bool waiting = false;
    int64_t askedAt = -1;
    int64_t heardAtAsk = 0;
    std::optional<Message> answer;
    // A reply heard while the last copy of its ask was with the stick, its end not yet reported:
    // the meter may have heard that copy (its acknowledgement lost) and answered it. Counted as an
    // answer once the copy's end is known, never taken alone.
    std::optional<Message> early;
    int agreeing = 0; // answers in a row like the last one
    // How many other registers' replies sent again each of them could be at most, in the order
    // they came (0: it can be none).
    std::vector<int> agreeingRepeats;
    // Messages of the meter heard when this stage's first ask went out: replies heard since may be
    // its own answers.
    int64_t askingSince = -1;
    int answers = 0;    // answers taken in this stage that differ from the one before
    int unanswered = 0; // asks unanswered while the meter was heard
    // A reply to its ask was dropped as like a late answer of a quiet's read: until the quiet is
    // over (meter messages heard) the same reply would be dropped again.
    int64_t droppedUntil = -1;
    // Every copy of an ask the meter heard may be answered: whether an answer came late or a stray
    // was heard (a reply while no ask was due, answers that differ), whether a stage asked more
    // than once and whether it sent an ask more than once; the asks made, the copies of them
    // handed on (some: an ask went out) and the replies heard while it asked, and those of this
    // stage; whether a copy of an earlier stage may still be answered (more copies than replies
    // heard, asked again and answered late or heard a stray, or a read-back answer taken alone
    // that may have been a stray); and the messages of the meter heard when the last copy went
    // out. Where a copy may still be answered at its end, a quiet follows.
    bool doubtful = false;
    bool askedAgain = false;
    bool resent = false;
    int copies = 0;
    int replies = 0;
    int stageAsks = 0;
    int stageCopies = 0;
    int stageReplies = 0;
    bool copiesOut = false;
    int64_t lastCopyHeard = 0;
    // Meter messages heard when its first copy of an ask went out, and when its last write did
    // (-1: none).
    int64_t firstCopyHeard = -1;
    int64_t lastWriteHeard = -1;
    // Runs of a write sequence, whether this run's read-back has been checked again after the
    // meter's time to store a write, when this run's messages went out, and what the last run
    // read back when the meter held another value.
    int runs = 0;
    bool rechecked = false;
    int64_t notBefore = 0;
    int64_t writtenAt = 0;
    std::optional<Message> heldOtherwise;
    // A bit setting's byte was taken on good air.
    bool byteOnGoodAir = false;

    // The messages of one ask: the read, or for the bootloader's version the unlock and the query.
    std::size_t askLength() const;
    Message askMessage(std::size_t index) const;
    // The write message (its bytes, for a bit setting built from the byte read).
    Message writeMessage() const;
    std::vector<Message> writeSequence() const;
    // Builds the write sequence; a bit setting's bits go into `held`, the byte the meter holds.
    void prepareWrite(unsigned char held);
    // The bytes a read-back looks for; null for a read.
    const unsigned char* written() const;
    // Whether it is a request `other` names (location 0 of a register standing for any) whose end
    // is reported.
    bool matches(const PowerMeterRequest& other) const;
    // Whether a copy of an ask of it may still be answered.
    bool copiesMayCome() const;
    // Whether it asked more than once in a stage and an answer came late or a stray was heard: one
    // of the answers it took may have been a stray, its own still to come.
    bool strayAfterAskingAgain() const;
    // It asks its register from the start: no ask out, no answer taken.
    void askAfresh();
    // A copy of its ask went out at `clock`, `heard` messages of the meter heard then. The answer is
    // due from the last copy. The meter may answer every copy it heard, a failed one too (its
    // acknowledgement lost).
    void copySent(int64_t clock, int64_t heard);
    // A reply heard while it asks: counted, and a stray heard (doubtful) where no answer of it was due.
    void replyHeard();
    // A read-back answer that does not hold what was written, where all it can lead to is the
    // register read again after the meter's time to store, or the same bytes written again: taken
    // from one answer, as a stray there costs a run and never reports a write the meter does not
    // hold. Where it would end the request (the same other value after two runs) or give a bit
    // setting its byte, the answer is known as any other.
    bool onlyAsksAgain(const Message& answer) const;
    // Where a write sequence stood, in the columns of cadence, mode, slope, offset, on/off setting,
    // sleep: in its Send stage the message next, counted from 1; in any other stage 3. None for a read
    // or a command of none of them.
    std::optional<std::array<int, 6>> sequenceSteps() const;

    // The unlock message: F0 52 and the unlock code. It also closes a sequence.
    static Message unlockMessage();
    // The message that restarts the meter in its bootloader: F0 09.
    static Message switchMessage();
    static bool isUnlock(const Message& message);
    // Whether `message` carries the write command (its byte 1).
    static bool isWrite(const Message& message);
    // Whether `message` may change the meter's registers: a calibration run, or a command of the
    // meter's own (sleep, the bootloader's switch), may; a request for a data page does not.
    static bool changesRegisters(const Message& message);
};

} // namespace vant::device
