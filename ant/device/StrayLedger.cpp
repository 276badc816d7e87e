#include "ant/device/StrayLedger.h"

#include <algorithm>
#include <set>

namespace vant::device {

namespace {

// The user offset register.
constexpr int kUserOffset = 0x32;

// A meter may send a reply again, twice at most, and the air may repeat it once more: strays like
// one reply heard. The air repeats a reply as the meter's very next message; once a reply came twice
// in a row, each of the meter's copies and the reply itself may come twice. On good air, only the
// meter's two.
constexpr int kCopiesOfAReply = 3;
constexpr int kCopiesOfARepeatedReply = 5;
constexpr int kCopiesOfAReplyOnGoodAir = 2;
// On a meter that sends replies again, a register asked lately may have several copies answered
// late, each answer sent again: up to this many of its copies count.
constexpr int kLateCopiesCounted = 3;
// A copy a reply sent again seemed to answer may have its own answer within 20 periods, and the air
// may hold it 14 more: a late answer within this many of the meter's messages (about 9 s) after such
// a reply may be it.
constexpr int kStoodInMessages = 36;

} // namespace

StrayLedger::StrayLedger()
{
    mWrittenAt.fill(kNever);
    mSettledAt.fill(kNever);
}

bool StrayLedger::holds(const Message& answer, const unsigned char* bytes, int length)
{
    return std::equal(answer.begin(), answer.begin() + length, bytes);
}

bool StrayLedger::overlaps(int location, int length, int otherLocation, int otherLength)
{
    return location < otherLocation + otherLength && otherLocation < location + length;
}

bool StrayLedger::Reply::ofTheAsk(int otherLocation, int otherLength, bool orLonger) const
{
    return otherLocation >= 0 && asked == otherLocation &&
           (orLonger ? askedLength >= otherLength : askedLength == otherLength) &&
           !changesByItself(otherLocation, otherLength);
}

bool StrayLedger::Reply::mayCarry(const Message& other, int compared) const
{
    return holds(bytes, other.data(), compared) || (rewritten && holds(written, other.data(), compared)) ||
           (asked >= 0 && changesByItself(asked, askedLength));
}

// ---- The meter's clock ----

bool StrayLedger::heardMeter()
{
    ++mHeard;
    bool wake = mHeard == mQuietUntil || mHeard == mWakeAt;
    while (!mUnansweredCopies.empty() && mHeard - mUnansweredCopies.front().heardAt > kOverdueMessages) {
        mUnansweredCopies.pop_front();
        wake = wake || mUnansweredCopies.empty();
    }
    // The quiet for another register ends with some message of the meter.
    return wake || (mOverdueCopyAt >= 0 && mHeard - mOverdueCopyAt <= kOverdueMessages);
}

// ---- What goes out and what comes in ----

bool StrayLedger::knownAnswers(const WaitingCopy& copy, std::vector<Message>& answers) const
{
    // Built when the meter answers it, from its register as it then is: the value a read of it took,
    // where nothing may have changed it from before that read and the copy until now, or since its
    // register was written, the bytes fixed then.
    answers.clear();
    if (copy.anyBytes) {
        return false;
    }
    if (!copy.carries.empty()) {
        answers = copy.carries;
        return true;
    }
    if (copy.length <= 0 || changesByItself(copy.location, copy.length)) {
        return false;
    }
    const auto read = mReadValues.find({copy.location, copy.length});
    if (read == mReadValues.end() || !heldStill(copy.location, copy.length, std::min(copy.heardAt, read->second.at))) {
        return false;
    }
    answers.push_back(read->second.value);
    return true;
}

bool StrayLedger::answerMayCarry(const WaitingCopy& copy, const Message& bytes, int compared) const
{
    std::vector<Message> answers;
    if (!knownAnswers(copy, answers)) {
        return true;
    }
    return std::any_of(answers.begin(), answers.end(), [&](const Message& answer) {
        return holds(bytes, answer.data(), std::min(copy.length, compared));
    });
}

bool StrayLedger::unansweredKnown() const
{
    std::vector<Message> answers;
    return std::all_of(mUnansweredCopies.begin(), mUnansweredCopies.end(),
                       [&](const WaitingCopy& copy) { return knownAnswers(copy, answers); });
}

void StrayLedger::copySent(int location, int length)
{
    while (!mCopyLog.empty() && mCopyLog.front().heardAt < mHeard - kKeptMessages) {
        mCopyLog.pop_front();
    }
    mCopyLog.push_back({mHeard, location, length});
    WaitingCopy copy;
    copy.heardAt = mHeard;
    copy.location = location;
    copy.length = length;
    mUnansweredCopies.push_back(copy);
}

StrayLedger::Counted StrayLedger::replyHeard(const Message& bytes, int reading, int readingLength, bool late,
                                             bool asked)
{
    Counted counted;
    if (mLastReplyAt >= 0 && mLastReplyAt == mHeard - 1 && bytes == mLastReply) {
        // The air (or the meter) hands on a reply twice in a row: from now on each of its copies may
        // come twice too. Good air ends with it, but where two copies of asks were out, one answered
        // right after the other: the air's repeat then shows as a reply more than the copies.
        counted.twiceInARow = replyCameTwiceInARow();
        counted.trustLost = everyCopyAnswered() && doubt();
    }
    mLastReply = bytes;
    mLastReplyAt = mHeard;
    const int lateSources = asked ? lateAnswersLike(bytes, reading, readingLength) : 0;
    const Counted paired = countReply(bytes);
    counted.repeatsReplies = paired.repeatsReplies;
    counted.trustLost = counted.trustLost || paired.trustLost;
    weighReply(bytes, reading, readingLength, late);
    if (!mAnsweredACopy || (mSendsCopies && mStandInFor >= 0)) {
        // A reply that answered no copy; or, on a meter heard sending copies, one like a reply heard
        // lately that answered one: the copy a copy stood in for may be answered as late as the model
        // allows.
        counted.trustLost = doubt() || counted.trustLost;
    }
    if (mAnsweredACopy && everyCopyAnswered() && onGoodAir()) {
        // Every copy handed on has been answered: no quiet waits for anything any more.
        endQuiets();
    }
    counted.strayUntil = asked ? strayOfAQuietUntil(reading, readingLength, bytes) : -1;
    if (counted.strayUntil > mHeard) {
        rememberReply(bytes);
    } else {
        counted.strayUntil = -1;
        rememberReply(bytes, asked ? reading : -1, asked ? readingLength : 0);
    }
    mReplies.back().lateSources = lateSources;
    return counted;
}

int StrayLedger::lateAnswersLike(const Message& bytes, int location, int length) const
{
    std::set<std::pair<int, int>> registers;
    for (const WaitingCopy& copy : mUnansweredCopies) {
        if ((copy.location != location || copy.length != length) && answerMayCarry(copy, bytes, length)) {
            registers.insert({copy.location, copy.length});
        }
    }
    for (const Reply& reply : mReplies) {
        if (mayStandIn(reply) && !(reply.answered == location && reply.answeredLength >= length) &&
            (holds(reply.bytes, bytes.data(), length) || reply.mayCarry(bytes, length))) {
            registers.insert({reply.answered, reply.answeredLength});
        }
    }
    return static_cast<int>(registers.size());
}

StrayLedger::Counted StrayLedger::countReply(const Message& bytes)
{
    Counted counted;
    mAnsweredACopy = !mUnansweredCopies.empty();
    mStandInFor = -1;
    mAnsweredCopyAt = -1;
    mAnsweredLocation = -1;
    mAnsweredLength = 0;
    if (mAnsweredACopy) {
        // It answers the oldest copy whose answer may carry its bytes; where none may, the oldest. A
        // copy it cannot answer keeps waiting on its own clock, whatever is asked after it: one lost
        // answer does not move on to the copies that follow.
        const auto answered = std::find_if(mUnansweredCopies.begin(), mUnansweredCopies.end(),
                                           [&](const WaitingCopy& copy) {
                                               return answerMayCarry(copy, bytes, static_cast<int>(bytes.size()));
                                           });
        const auto taken = answered != mUnansweredCopies.end() ? answered : mUnansweredCopies.begin();
        mAnsweredCopyAt = taken->heardAt;
        mAnsweredLocation = taken->location;
        mAnsweredLength = taken->length;
        // Where copies whose answers carry bytes known alike may each be the one it answers, it came
        // at least this late, after the newest of them, and that is what it tells of the meter's
        // lateness. Where some may carry any bytes, it may be the answer of the oldest, as late as
        // that.
        int64_t since = taken->heardAt;
        std::vector<Message> known;
        for (const WaitingCopy& copy : mUnansweredCopies) {
            if (answerMayCarry(copy, bytes, static_cast<int>(bytes.size()))) {
                if (!knownAnswers(copy, known)) {
                    since = taken->heardAt;
                    break;
                }
                since = copy.heardAt;
            }
        }
        mUnansweredCopies.erase(taken);
        if (mHeard - since > kPromptMessages) {
            mLateAnswerAt = mHeard;
        }
        if (mHeard - since > kAnswerMessages) {
            mVeryLateAnswerAt = mHeard;
        }
    }
    mIsCopy = false;
    if (!mRepeatsReplies && !mAnsweredACopy && !sentAgainInModel(bytes)) {
        counted.trustLost = trusting();
        mRepeatsReplies = true;
        counted.repeatsReplies = true;
    }
    return counted;
}

bool StrayLedger::sentAgainInModel(const Message& bytes)
{
    // A copy of a reply heard lately, its first or second: counted on that reply.
    const int64_t within = mHeard - echoMessages();
    for (auto reply = mReplies.rbegin(); reply != mReplies.rend() && reply->heardAt >= within; ++reply) {
        if (!reply->isCopy && reply->copies < kCopiesOfAReplyOnGoodAir &&
            (reply->bytes == bytes || (reply->rewritten && reply->written == bytes))) {
            ++reply->copies;
            mIsCopy = true;
            mSendsCopies = true;
            return true;
        }
    }
    // The answer of a copy that a reply sent again stood in for, within the time the copy is answered.
    for (Reply& reply : mReplies) {
        if (mayStandIn(reply) && !reply.standInAnswered && reply.standInFor >= mHeard - kAnswerMessages) {
            reply.standInAnswered = true;
            mSendsCopies = true;
            return true;
        }
    }
    return false;
}

void StrayLedger::rememberReply(const Message& bytes, int location, int length)
{
    while (!mReplies.empty() && mReplies.front().heardAt + kKeptMessages < mHeard) {
        mReplies.pop_front();
    }
    Reply reply{bytes, mHeard, location, length};
    reply.asked = location;
    reply.askedLength = length;
    reply.standInFor = mStandInFor;
    reply.answered = mAnsweredLocation;
    reply.answeredLength = mAnsweredLength;
    reply.isCopy = mIsCopy;
    mReplies.push_back(reply);
}

void StrayLedger::weighReply(const Message& bytes, int location, int length, bool late)
{
    mStandInFor = -1;
    if (!mAnsweredACopy) {
        return;
    }
    // The meter sends a reply again as it sent it, or built anew after a write, within 3 s; the air
    // may hold it on its way. One it sent before the channel opened was never heard.
    const int within = late || answeredLateLately() ? kEchoMessages : kGoodAirEchoMessages;
    bool own = false;
    bool another = mHeard - mOpenedAt <= within;
    for (const Reply& reply : mReplies) {
        if (another || reply.heardAt < mHeard - within) {
            continue;
        }
        if (reply.ofTheAsk(location, length, false) &&
            ((reply.location == location && reply.bytes == bytes) || (reply.rewritten && reply.written == bytes))) {
            // Whichever it is, the copy's own answer carries the same bytes.
            own = true;
        } else if (reply.mayCarry(bytes, static_cast<int>(bytes.size()))) {
            another = true;
        }
    }
    if (own || another) {
        mStandInFor = mAnsweredCopyAt;
    }
    if (another) {
        mLikeReplyAt = mHeard;
    }
}

void StrayLedger::channelOpened()
{
    mOpenedAt = mHeard;
}

bool StrayLedger::mayStandIn(const Reply& reply) const
{
    // As late as the meter answers: as late as a copy not answered in time where it has answered later
    // than 20 periods in the last minute, else within 20 periods, or promptly where it has answered
    // nothing late for a minute.
    const bool answersLate = answeredLateLately();
    const bool answersVeryLate = answeredVeryLateLately();
    const int64_t within = answersVeryLate ? kOverdueMessages : answersLate ? kAnswerMessages : kPromptMessages;
    return reply.standInFor >= 0 && reply.standInFor >= mHeard - within;
}

bool StrayLedger::answeredVeryLateLately() const
{
    return mVeryLateAnswerAt >= 0 && mHeard - mVeryLateAnswerAt <= kKeptMessages;
}

bool StrayLedger::answeredLateLately() const
{
    return mLateAnswerAt >= 0 && mHeard - mLateAnswerAt <= kKeptMessages;
}

int StrayLedger::echoMessages() const
{
    return onGoodAir() && !answeredLateLately() ? kGoodAirEchoMessages : kEchoMessages;
}

void StrayLedger::forgetReplies(int location, int length, const unsigned char* written)
{
    for (Reply& reply : mReplies) {
        if (reply.location < 0 || !overlaps(reply.location, reply.length, location, length)) {
            continue;
        }
        const bool holdsWrite = written && reply.location == location && reply.length == length &&
                                holds(reply.bytes, written, length);
        if (!holdsWrite) {
            reply.location = -1;
        }
    }
}

void StrayLedger::rewriteReplies(int location, int length, const unsigned char* data)
{
    for (Reply& reply : mReplies) {
        if (reply.asked < 0 || !overlaps(reply.asked, reply.askedLength, location, length)) {
            continue;
        }
        // What a copy built now would carry: the reply with the written bytes in their places.
        if (!reply.rewritten) {
            reply.written = reply.bytes;
            reply.rewritten = true;
        }
        for (int at = std::max(location, reply.asked); at < std::min(location + length, reply.asked + reply.askedLength);
             ++at) {
            reply.written[static_cast<std::size_t>(at - reply.asked)] = data[at - location];
        }
        reply.location = -1;
    }
}

// ---- What the registers hold ----

void StrayLedger::commandSent()
{
    mCommandedAt = mHeard;
    for (WaitingCopy& copy : mUnansweredCopies) {
        copy.anyBytes = true;
    }
}

void StrayLedger::writeSent(int location, int length, const unsigned char* data)
{
    quietsOfAWrite(location, length, data);
    // A copy still waiting whose register it writes is answered with what the register held, or with
    // this write in its place.
    for (WaitingCopy& copy : mUnansweredCopies) {
        if (copy.anyBytes || !overlaps(copy.location, copy.length, location, length)) {
            continue;
        }
        std::vector<Message> held;
        if (!knownAnswers(copy, held)) {
            copy.anyBytes = true;
            continue;
        }
        copy.carries = held;
        for (Message written : held) {
            for (int at = std::max(location, copy.location); at < std::min(location + length, copy.location + copy.length);
                 ++at) {
                written[static_cast<std::size_t>(at - copy.location)] = data[at - location];
            }
            if (std::find(copy.carries.begin(), copy.carries.end(), written) == copy.carries.end()) {
                copy.carries.push_back(written);
            }
        }
    }
    for (int at = location; at < location + length && at < 256; ++at) {
        mWrittenAt[static_cast<std::size_t>(at)] = mHeard;
    }
    rewriteReplies(location, length, data);
    // The answers still to come of the asks before it hold what the bytes were.
    for (int at = location; at < location + length && at < 256; ++at) {
        const auto byte = static_cast<std::size_t>(at);
        mStaleUntil[byte] = std::max(mStaleUntil[byte], mAskedUntil[byte]);
    }
}

void StrayLedger::writeReadBack(int location, int length, int64_t writtenAt, const unsigned char* data)
{
    for (Quiet& quiet : mQuiets) {
        if (quiet.pendingWrite >= 0 && quiet.pendingWrite == writtenAt) {
            quiet.values.push_back(quiet.pendingBytes);
            quiet.accountedWrite = quiet.pendingWrite;
            quiet.pendingWrite = -1;
        }
    }
    for (int at = location; at < location + length && at < 256; ++at) {
        if (mWrittenAt[static_cast<std::size_t>(at)] == writtenAt) {
            mSettledAt[static_cast<std::size_t>(at)] = mHeard;
        }
    }
    forgetReplies(location, length, data);
}

void StrayLedger::valueRead(int location, int length, const Message& value)
{
    mReadValues[{location, length}] = {value, mHeard};
}

bool StrayLedger::changesByItself(int location, int length)
{
    // The user offset changes with no write: the meter's auto-zero stores a new zero in it while the
    // crank coasts, and a calibration run stores its value there. A reply of it, a copy of one or a
    // late answer to a copy of an ask of it, may carry any bytes: never told by them.
    return overlaps(location, length, kUserOffset, 2);
}

bool StrayLedger::heldStill(int location, int length, int64_t since, bool readBackBefore) const
{
    // A write lands within seconds of going out, or is lost in a restart: a minute before is long
    // enough. One read back as written had landed by then, and its bytes stay.
    const int64_t settled = since - kKeptMessages;
    if (mCommandedAt >= settled) {
        return false;
    }
    for (int at = std::max(0, location); at < location + length && at < 256; ++at) {
        const int64_t written = mWrittenAt[static_cast<std::size_t>(at)];
        const int64_t readBack = mSettledAt[static_cast<std::size_t>(at)];
        if (written >= settled && !(readBackBefore && readBack >= written && readBack <= since)) {
            return false;
        }
    }
    return true;
}

bool StrayLedger::quietHeld(int location, int length, int64_t askedFrom, int64_t accountedWrite) const
{
    if (changesByItself(location, length)) {
        return false;
    }
    if (accountedWrite < 0) {
        return heldStill(location, length, askedFrom);
    }
    // Since the write accounted for, read back as written, nothing else.
    if (mCommandedAt >= askedFrom - kKeptMessages) {
        return false;
    }
    for (int at = std::max(0, location); at < location + length && at < 256; ++at) {
        if (mWrittenAt[static_cast<std::size_t>(at)] != accountedWrite ||
            mSettledAt[static_cast<std::size_t>(at)] < accountedWrite) {
            return false;
        }
    }
    return true;
}

// ---- Trust ----

bool StrayLedger::onGoodAir() const
{
    return trusting() && unansweredKnown();
}

bool StrayLedger::trusting() const
{
    return !mRepeatsReplies && mHeard >= mLateUntil && (mDoubtAt < 0 || mHeard - mDoubtAt > kOverdueMessages) &&
           (mOverdueCopyAt < 0 || mHeard - mOverdueCopyAt >= kOverdueMessages);
}

bool StrayLedger::doubt()
{
    const bool was = trusting();
    mDoubtAt = mHeard;
    return was;
}

bool StrayLedger::answerLate()
{
    if (mLikeReplyAt < 0 || mHeard - mLikeReplyAt > kStoodInMessages) {
        return false;
    }
    const bool was = trusting();
    mLateUntil = mHeard + kAnswerMessages;
    return was;
}

bool StrayLedger::copyOverdue(int64_t sentAt)
{
    const bool was = trusting();
    mOverdueCopyAt = std::max(mOverdueCopyAt, sentAt);
    return was && !trusting();
}

bool StrayLedger::replyCameTwiceInARow()
{
    if (mRepliesRepeatedAtOnce) {
        return false;
    }
    mRepliesRepeatedAtOnce = true;
    return true;
}

// ---- Which bytes can still come ----

int StrayLedger::echoes(const Message& bytes, int location, int length, int64_t since, int64_t before) const
{
    // Each reply may come again, up to twice from the meter and once more from the air (once a reply
    // came twice in a row, each of those twice), with its bytes or, after a write to its register,
    // with those the register holds then. Besides, a read heard lately may have a copy answered late,
    // and that answer sent again: once for each register whose replies were like it.
    // On good air the meter's own copies are all that may come: each register whose replies were like
    // it counts for them once, however many of its replies were heard, as long as the meter has sent
    // no copy the program heard (every reply answered a copy); once it has, each reply counts.
    const bool trusted = onGoodAir();
    int repeats = 0;
    std::set<std::pair<int, int>> sources;
    const int copies = mRepliesRepeatedAtOnce ? kCopiesOfARepeatedReply : kCopiesOfAReply;
    // A late answer, never heard, is a stray itself.
    const int lateCopies = mRepliesRepeatedAtOnce ? kCopiesOfARepeatedReply + 1 : kCopiesOfAReply;
    std::set<std::pair<int, int>> lateSources;
    int lateAnswers = 0;
    int lateRegisters = 0;
    for (const Reply& reply : mReplies) {
        if (reply.heardAt > before) {
            // Replies heard since the stage asked that may have been the late answers of other
            // registers' copies, not answers of the ask: the meter may send each again. One for each
            // such register at most.
            if (reply.lateSources > 0 && reply.heardAt >= since && reply.heardAt < mHeard &&
                holds(reply.bytes, bytes.data(), length)) {
                ++lateAnswers;
                lateRegisters = std::max(lateRegisters, reply.lateSources);
            }
            continue;
        }
        // A reply of the register asked (or of more from its start), no write to it since, holds what
        // it holds; so does a copy of it built after a write.
        // Not of a register that changes by itself: a copy of its reply may carry what it held before.
        if (reply.location == location && reply.length >= length && !changesByItself(location, length)) {
            continue;
        }
        const bool sameRegister = reply.asked == location && reply.askedLength >= length;
        // A reply of a shorter ask is like the answer when its own bytes are: a copy of another ask may
        // have stood in for it, and its ask's own answer, still to come, carries other bytes after them.
        const int compared = reply.askedLength > 0 ? std::min(length, reply.askedLength) : length;
        // One of the register asked is like it by its own bytes; one of another by any it may carry.
        if (!holds(reply.bytes, bytes.data(), compared) && (sameRegister || !reply.mayCarry(bytes, compared))) {
            continue;
        }
        if (reply.heardAt >= since || (trusted && mayStandIn(reply))) {
            if (!trusted) {
                repeats += copies;
            } else if (mSendsCopies) {
                // A meter seen sending replies again: each reply like it may be sent again twice, a
                // reply taken for a copy too (it may have been an answer).
                repeats += kCopiesOfAReplyOnGoodAir;
            } else if (reply.asked < 0 || sources.insert({reply.asked, reply.askedLength}).second) {
                repeats += kCopiesOfAReplyOnGoodAir;
            }
            if (trusted && mayStandIn(reply)) {
                // It may have stood in for a copy whose own answer, and that sent again, may still come
                // with the bytes of the same register.
                repeats += kCopiesOfAReplyOnGoodAir;
            }
            continue;
        }
        // Of the register asked when it came, else of the copy it seemed to answer.
        const int source = reply.asked >= 0 ? reply.asked : reply.answered;
        const int sourceLength = reply.asked >= 0 ? reply.askedLength : reply.answeredLength;
        if (!trusted && reply.heardAt >= mHeard - kOverdueMessages && source >= 0 &&
            !(source == location && sourceLength >= length) && lateSources.insert({source, sourceLength}).second) {
            // On a meter that sends replies again, every copy of an ask of it sent lately may have
            // been answered late, its answer still to come, and each such answer sent again.
            repeats += lateCopies * (mRepeatsReplies ? std::clamp(copiesOf(source, sourceLength), 1, kLateCopiesCounted)
                                                     : 1);
        }
    }
    repeats += (trusted ? kCopiesOfAReplyOnGoodAir : copies) * std::min(lateAnswers, lateRegisters);
    if (trusted) {
        // A copy still waiting carries what its register is known to hold: like it, its late answer
        // and the copies the meter sends of it may come. One of the register asked holds what it
        // holds.
        std::set<std::pair<int, int>> waiting;
        for (const WaitingCopy& copy : mUnansweredCopies) {
            if ((copy.location != location || copy.length != length) &&
                answerMayCarry(copy, bytes, length) && waiting.insert({copy.location, copy.length}).second) {
                repeats += 1 + kCopiesOfAReplyOnGoodAir;
            }
        }
    }
    return repeats;
}

bool StrayLedger::noStrayCanCome(const Message& answer, int location, int length,
                                 const unsigned char* written) const
{
    // Copies older than kOverdueMessages were given up as the meter's messages were heard.
    if (mRepeatsReplies || !mUnansweredCopies.empty()) {
        return false;
    }
    // Any reply heard lately may be sent again. A copy of a reply of the same ask (the register
    // asked, at its length) holds what it holds when no write to it went since, or, built after the
    // write, what a read-back finds written; its own answer, still to come, finds no other register's
    // read that takes it alone (a reply was heard lately), nor one it agrees with (it is like the
    // replies heard). A reply of another register, of the same one asked at another length (whose own
    // answer, still to come, carries other bytes after the register's), or one heard while no read
    // asked, may be taken for the answer.
    const bool readBackHolds = written && holds(answer, written, length);
    for (std::size_t i = 0; i + 1 < mReplies.size(); ++i) {
        const Reply& reply = mReplies[i];
        if (reply.heardAt < mHeard - kEchoMessages && !mayStandIn(reply)) {
            continue;
        }
        const bool noWriteSince = reply.location == location;
        if (!reply.ofTheAsk(location, length, false) || !(noWriteSince || readBackHolds)) {
            return false;
        }
    }
    return true;
}

bool StrayLedger::noLikeStrayCanCome(const Message& answer, int location, int length,
                                     const unsigned char* written) const
{
    // Every copy handed on has been answered once, or waits with bytes known, and no reply came more
    // often than it was asked: what may still come is a reply heard lately sent again, or the answer
    // of a copy waiting. Such a copy carries what its register held when it was read, or what a write
    // made since put there; that of a register that changes by itself may carry anything.
    if (!onGoodAir() || mReplies.empty()) {
        return false;
    }
    // Nor the late answer of a copy still waiting, which carries what its register is known to hold.
    for (const WaitingCopy& copy : mUnansweredCopies) {
        if ((copy.location != location || copy.length != length) && answerMayCarry(copy, answer, length)) {
            return false;
        }
    }
    const bool readBackHolds = written && holds(answer, written, length);
    // Until the air has been heard for as long as good air asks (about 27 s since the channel opened),
    // a copy may come as late as the air may hold it.
    const int within = mHeard - mOpenedAt <= kOverdueMessages ? kEchoMessages : echoMessages();
    for (std::size_t i = 0; i + 1 < mReplies.size(); ++i) {
        const Reply& reply = mReplies[i];
        if (reply.heardAt < mHeard - within && !mayStandIn(reply)) {
            continue;
        }
        if (reply.ofTheAsk(location, length, true) && (reply.location == location || readBackHolds)) {
            continue;
        }
        // Of a shorter register, only its own bytes are known; of none, none.
        const int compared = std::min(reply.askedLength, length);
        if (reply.asked < 0 || compared <= 0 || reply.mayCarry(answer, compared)) {
            return false;
        }
    }
    return true;
}

bool StrayLedger::toldByItsBytes(const Message& answer, int location, int length,
                                 const unsigned char* written) const
{
    if (mRepeatsReplies || written || length <= 0) {
        return false;
    }
    // Copies older than a minute are answered by now, or never.
    for (const SentCopy& copy : mCopyLog) {
        if (copy.heardAt < mHeard - kKeptMessages) {
            continue;
        }
        if (changesByItself(copy.location, copy.length)) {
            return false;
        }
        if (copy.location == location && copy.length == length) {
            if (!heldStill(location, length, copy.heardAt, false)) {
                return false;
            }
            continue;
        }
        const auto read = mReadValues.find({copy.location, copy.length});
        if (read == mReadValues.end() ||
            !heldStill(copy.location, copy.length, std::min(copy.heardAt, read->second.at), false)) {
            return false;
        }
        const int compared = std::min(copy.length, length);
        if (compared <= 0 || holds(answer, read->second.value.data(), compared)) {
            return false;
        }
    }
    return true;
}

bool StrayLedger::holdsKnownValue(const Message& answer, int location, int length) const
{
    if (length <= 0 || changesByItself(location, length)) {
        return false;
    }
    const auto read = mReadValues.find({location, length});
    return read != mReadValues.end() && holds(answer, read->second.value.data(), length) &&
           heldStill(location, length, read->second.at);
}

int StrayLedger::copiesOf(int location, int length) const
{
    return static_cast<int>(std::count_if(mCopyLog.begin(), mCopyLog.end(), [&](const SentCopy& copy) {
        return copy.heardAt >= mHeard - kOverdueMessages && copy.location == location &&
               copy.length == length;
    }));
}

bool StrayLedger::lateBytesUnknown(int location, int length) const
{
    return std::any_of(mCopyLog.begin(), mCopyLog.end(), [&](const SentCopy& copy) {
        if (copy.heardAt < mHeard - kOverdueMessages || (copy.location == location && copy.length == length)) {
            return false;
        }
        if (changesByItself(copy.location, copy.length)) {
            return true;
        }
        // A reply taken for an ask of its register, no write to it nor command since.
        return std::none_of(mReplies.begin(), mReplies.end(), [&](const Reply& reply) {
            return reply.asked == copy.location && reply.askedLength == copy.length &&
                   reply.location == copy.location && reply.heardAt > mCommandedAt;
        });
    });
}

// ---- What an answer tells ----

StrayLedger::Judged StrayLedger::judge(const Message& answer, int location, int length, const unsigned char* written,
                                       int64_t askingSince, bool onlyCopy, bool stageAnswered) const
{
    // Replies like it heard for other registers before the stage asked, lately enough to be sent again
    // now: it may be one of them.
    const int strays = echoes(answer, location, length, mHeard - echoMessages(), askingSince);
    if (onlyCopy && strays == 0 &&
        ((!copiesDue() && (noStrayCanCome(answer, location, length, written) ||
                           noLikeStrayCanCome(answer, location, length, written))) ||
         toldByItsBytes(answer, location, length, written))) {
        return {Verdict::Alone, strays};
    }
    // Holding what a read of the register took, nothing having changed it since, it tells what the
    // register holds whichever reply it is; taken once every copy of the ask has been answered.
    if (!written && stageAnswered && holdsKnownValue(answer, location, length)) {
        return {Verdict::KnownValue, strays};
    }
    return {Verdict::Counted, strays};
}

bool StrayLedger::agreementTells(const std::vector<int>& strays)
{
    if (std::find(strays.begin(), strays.end(), 0) != strays.end()) {
        return true;
    }
    // The last k answers hold at most as many strays as the first of them could be, or the most any
    // of them could be, should the meter have shown meanwhile that it sends more copies.
    int most = 0;
    for (std::size_t k = 1; k <= strays.size(); ++k) {
        most = std::max(most, strays[strays.size() - k]);
        if (k >= 2 && static_cast<int>(k) > most) {
            return true;
        }
    }
    return false;
}

// ---- Quiets ----

void StrayLedger::copiesDueFrom(int64_t lastCopy)
{
    mCopiesDueUntil = std::max(mCopiesDueUntil, lastCopy + kQuietMessages);
}

void StrayLedger::beginQuiet(int location, int length, int answers, const Message* value, int64_t since,
                             int64_t askedFrom, bool clean)
{
    const int64_t until = (since < 0 ? mHeard : since) + kQuietMessages;
    if (answers <= 0 || until <= mHeard || onGoodAir()) {
        return;
    }
    mCopiesDueUntil = std::max(mCopiesDueUntil, until);
    mQuiets.erase(std::remove_if(mQuiets.begin(), mQuiets.end(),
                                 [&](const Quiet& quiet) { return quiet.until <= mHeard; }),
                  mQuiets.end());
    // Not known: from as long ago as asks are waited for.
    Quiet quiet{location, length, askedFrom >= 0 ? askedFrom : mHeard - kKeptMessages, until, clean, {}};
    if (clean && value && !changesByItself(location, length) && heldStill(location, length, quiet.askedFrom)) {
        quiet.values.push_back(*value);
    }
    mQuiets.push_back(quiet);
    mQuietLocation = location;
    mQuietLength = length;
    mQuietUntil = until;
}

void StrayLedger::endQuiets()
{
    mQuietUntil = std::min(mQuietUntil, mHeard);
    mCopiesDueUntil = std::min(mCopiesDueUntil, mHeard);
    for (Quiet& quiet : mQuiets) {
        quiet.until = std::min(quiet.until, mHeard);
    }
    for (int64_t& until : mAskedUntil) {
        until = std::min(until, mHeard);
    }
    for (int64_t& until : mStaleUntil) {
        until = std::min(until, mHeard);
    }
}

void StrayLedger::askHandedOn(int location, int length)
{
    mLastAskLocation = location;
    mLastAskLength = length;
}

bool StrayLedger::mayAsk(int location, int length) const
{
    const bool lastAsked = location == mLastAskLocation && length == mLastAskLength;
    // A copy not answered in time may be answered late, with bytes never heard, and sent again: while
    // it may (on a meter that sends replies again, however many were heard), another register is not
    // asked. Where every register asked lately has been heard since, as it holds, such an answer
    // carries bytes known: counted against an answer like them, as any reply of that register.
    const bool overdue = mOverdueCopyAt >= 0 && mHeard - mOverdueCopyAt < kOverdueMessages &&
                         (mRepeatsReplies || !everyCopyAnswered()) && lateBytesUnknown(location, length);
    if (!lastAsked && overdue) {
        return false;
    }
    return mHeard >= mQuietUntil || (location == mQuietLocation && length == mQuietLength) ||
           quietsKnownFor(location, length);
}

bool StrayLedger::quietsKnownFor(int location, int length) const
{
    // A stray of a quiet whose value is known is told by its bytes, so long as nothing changed its
    // register; the register asked may not be part of it, where a reply of its own would hold those
    // bytes.
    if (mRepeatsReplies) {
        return false;
    }
    return std::all_of(mQuiets.begin(), mQuiets.end(), [&](const Quiet& quiet) {
        if (quiet.until <= mHeard || (quiet.location == location && quiet.length == length)) {
            return true;
        }
        return quiet.clean && !quiet.values.empty() && !overlaps(quiet.location, quiet.length, location, length) &&
               quietHeld(quiet.location, quiet.length, quiet.askedFrom, quiet.accountedWrite);
    });
}

void StrayLedger::learnQuietValue(int location, int length, const Message& value)
{
    // A read's answer is what its register holds: what every late answer of a copy of an ask of it
    // carries, while nothing changed it.
    for (Quiet& quiet : mQuiets) {
        if (quiet.until > mHeard && quiet.clean && quiet.location == location && quiet.length == length &&
            quietHeld(quiet.location, quiet.length, quiet.askedFrom, quiet.accountedWrite) &&
            std::find(quiet.values.begin(), quiet.values.end(), value) == quiet.values.end()) {
            quiet.values.push_back(value);
        }
    }
}

int64_t StrayLedger::strayOfAQuietUntil(int location, int length, const Message& bytes) const
{
    int64_t until = -1;
    for (const Quiet& quiet : mQuiets) {
        if (quiet.until <= mHeard || quiet.until <= until || (quiet.location == location && quiet.length == length)) {
            continue;
        }
        const int compared = std::min({quiet.length, length, static_cast<int>(bytes.size())});
        if (std::any_of(quiet.values.begin(), quiet.values.end(),
                        [&](const Message& value) { return holds(bytes, value.data(), compared); })) {
            until = quiet.until;
        }
    }
    return until;
}

void StrayLedger::quietsOfAWrite(int location, int length, const unsigned char* data)
{
    for (Quiet& quiet : mQuiets) {
        if (quiet.until <= mHeard || !overlaps(quiet.location, quiet.length, location, length)) {
            continue;
        }
        // A write of just its register while it held one of its values: its late answers may hold
        // either, once this one is read back as written.
        const bool accountable = quiet.location == location && quiet.length == length && quiet.length <= 3 &&
                                 !quiet.values.empty() &&
                                 quietHeld(quiet.location, quiet.length, quiet.askedFrom, quiet.accountedWrite);
        quiet.pendingWrite = accountable ? mHeard : -1;
        quiet.pendingBytes = Message{};
        if (accountable) {
            std::copy(data, data + quiet.length, quiet.pendingBytes.begin());
        }
    }
}

void StrayLedger::asksLeft(int location, int length)
{
    for (int at = location; at < location + length && at < 256; ++at) {
        mAskedUntil[static_cast<std::size_t>(at)] = mHeard + kQuietMessages;
    }
}

bool StrayLedger::byteMayBeStale(int location)
{
    const int64_t until = mStaleUntil[static_cast<std::size_t>(location & 0xFF)];
    if (mHeard >= until) {
        return false;
    }
    mWakeAt = until;
    return true;
}

// ---- Calibration pages ----

bool StrayLedger::freshCalibrationPage(const Message& bytes)
{
    mCalibrationPages.erase(std::remove_if(mCalibrationPages.begin(), mCalibrationPages.end(),
                                           [&](const CalibrationPage& heard) {
                                               return mHeard - heard.heardAt > kCalibrationCopyMessages;
                                           }),
                            mCalibrationPages.end());
    const auto copy = std::find_if(mCalibrationPages.begin(), mCalibrationPages.end(),
                                   [&](const CalibrationPage& heard) { return heard.bytes == bytes; });
    if (copy != mCalibrationPages.end()) {
        // Its next copy may come as long after this one: a page sent many times, or by runs asked
        // again, outlasts a window counted from its first hearing.
        copy->heardAt = mHeard;
        return false;
    }
    mCalibrationPages.push_back({bytes, mHeard});
    mFreshPageAt = mHeard;
    return true;
}

bool StrayLedger::pageCopiesMayCome(int64_t since) const
{
    return std::any_of(mCalibrationPages.begin(), mCalibrationPages.end(), [&](const CalibrationPage& heard) {
        return heard.heardAt >= since && mHeard - heard.heardAt <= kCalibrationCopyMessages;
    });
}

void StrayLedger::calibrationRunsLeft(int unanswered, int64_t lastSend)
{
    if (mHeard > mEarlierRunsUntil) {
        mEarlierRuns = 0;
    }
    mEarlierRuns += std::max(0, unanswered);
    mEarlierRunsUntil = std::max(mEarlierRunsUntil, lastSend + kCalibrationRunMessages);
}

bool StrayLedger::earlierRunAnswered()
{
    if (mHeard > mEarlierRunsUntil) {
        mEarlierRuns = 0;
    }
    if (mEarlierRuns == 0) {
        return false;
    }
    --mEarlierRuns;
    return true;
}

bool StrayLedger::earlierRunsMayCome() const
{
    return mEarlierRuns > 0 && mHeard <= mEarlierRunsUntil;
}

} // namespace vant::device
