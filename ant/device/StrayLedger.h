#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace vant::device {

// What the power meter device knows of the replies that may reach it besides the answer of the ask
// it waits for: the replies heard lately (the meter may send each again), the copies of asks handed
// on and those not yet answered (each may be answered late), what the registers are known to hold
// (the values read, when writes went out and were read back, other commands that may change them,
// the registers the meter changes by itself), and whether the meter keeps to its model (good air).
// It answers which bytes can still come and from how many sources, and keeps every wait that follows
// from them: the quiets other registers wait for after a read whose copies may still be answered, the
// bytes whose stale answers a bit setting waits out, the calibration pages that may come again. Each
// copy waiting is given up on its own clock. Times are counted in meter messages heard, the one clock
// of the device's judgement: the device tells it each one (heardMeter). Owned by
// VelonixPowerMeterDevice, one per device; it logs nothing, its callers tell what happened.
class StrayLedger
{
public:
    using Message = std::array<unsigned char, 8>;

    // A meter sends a reply again (once) when it believes it lost, up to 3 s later, and the air may
    // hold it up to 4 s more: a reply like one heard within this many of its messages (about 7 s) for
    // another register may be that reply again, and confirms a value only when there are more of them.
    static constexpr int kEchoMessages = 28;
    // On good air (see onGoodAir), with no answer late lately, nothing holds a reply on the way: one
    // sent again comes within 3 s of the first, or not at all (see echoMessages).
    static constexpr int kGoodAirEchoMessages = 14;
    // A meter may answer a copy of an ask up to 20 s late, send that answer again 3 s after, and the
    // air may hold it 3.5 s more: a copy not answered in time, and on a meter that sends replies again
    // any copy, may be answered within this many of the meter's messages (about 27 s), and never
    // after.
    static constexpr int64_t kOverdueMessages = 110;
    // Replies are kept this long (about a minute of the meter's messages), for the answers still
    // agreeing with them.
    static constexpr int kKeptMessages = 240;
    // An answer later than this many messages of the meter after its ask went out is late. A meter
    // answers within 20 of its message periods: a copy handed on is answered within kAnswerMessages
    // of its messages.
    static constexpr int kPromptMessages = 3;
    static constexpr int kAnswerMessages = 22;
    // A time (in meter messages heard) before every other.
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::min() / 2;

    StrayLedger();

    // ---- The meter's clock ----

    // A message of the meter heard. True when something waited for may have ended with it: a quiet, a
    // byte's stale answers, the last copy still waited for (copies older than kOverdueMessages are
    // answered by now, or never), or, within kOverdueMessages of a copy not answered in time, any.
    bool heardMeter();
    // Meter messages heard so far.
    int64_t heard() const { return mHeard; }

    // ---- What goes out and what comes in ----

    // A copy of an ask of the register at `location` handed on: whoever asked it, the meter may answer
    // it.
    void copySent(int location, int length);
    // What hearing a reply found.
    struct Counted
    {
        // With it the meter sent more replies than it was asked and than its model allows (it
        // answered no copy it may still answer, and is no copy of a reply heard lately nor the answer
        // of a copy such a copy stood in for): it sends replies again beyond the model.
        bool repeatsReplies = false;
        // It came twice in a row, for the first time (see replyCameTwiceInARow).
        bool twiceInARow = false;
        // Good air ended with it.
        bool trustLost = false;
        // It is like a value a quiet of another register than the one asked waits with: no answer of
        // the ask, until then (meter messages heard; -1: none).
        int64_t strayUntil = -1;
    };
    // A reply of the meter, `bytes`, heard while the read of the register at `reading` waits (-1:
    // none), `late` after its ask, that read having copies of its ask out (`asked`; else none): counted
    // against the copies handed on (countReply), weighed (weighReply), and kept (rememberReply) as of
    // the register asked, or of none where it is a quiet's stray (`strayUntil`). A reply like the one
    // the meter's message before brought came twice in a row: where every copy was answered, a doubt.
    // Every copy answered on good air, the quiets end.
    Counted replyHeard(const Message& bytes, int reading, int readingLength, bool late, bool asked);
    // The channel opened: replies the meter sent before were never heard.
    void channelOpened();
    // Whether the last reply heard may answer a copy handed on and not yet answered.
    bool answeredACopy() const { return mAnsweredACopy; }
    // Every copy handed on has been answered (or is no longer waited for).
    bool everyCopyAnswered() const { return mUnansweredCopies.empty(); }

    // ---- What the registers hold ----

    // A command that may change the meter's registers (a calibration run, sleep, the bootloader's
    // switch) went out.
    void commandSent();
    // A write of `data` to these registers goes out: when it went, and rewriteReplies.
    void writeSent(int location, int length, const unsigned char* data);
    // The registers read back as `data`, written by the write that went out at `writtenAt` (meter
    // messages heard): bytes no later write went to have held it since; forgetReplies.
    void writeReadBack(int location, int length, int64_t writtenAt, const unsigned char* data);
    // A read of the register at `location` ended with `value`.
    void valueRead(int location, int length, const Message& value);
    // The registers the meter changes by itself, whose replies may carry any bytes.
    static bool changesByItself(int location, int length);
    // Whether the bytes held still from before `since` (meter messages heard) until now: no command
    // that may change them went out for a minute before, nor since, nor any write to them but, where
    // `readBackBefore`, writes whose read-backs found them written before then.
    bool heldStill(int location, int length, int64_t since, bool readBackBefore = true) const;
    // Whether the register of a quiet (its asks out from `askedFrom`, meter messages heard) holds one
    // of its values, and has since its asks went out: it held still, or since the write accounted
    // for (`accountedWrite`, when it went out; -1: none), read back as written, nothing else.
    bool quietHeld(int location, int length, int64_t askedFrom, int64_t accountedWrite) const;

    // ---- Trust ----

    // Whether the meter keeps to its model lately: every copy handed on answered once, or still to be
    // answered with bytes known (its answer lost, say), none overdue, no more replies than asks ever,
    // and for about 27 s of its messages (a copy the meter took may be answered that late) no message
    // of ours failed, no answer came late, no reply came that answered no copy, and the stick missed
    // none. Replies sent again then come from the meter alone, within 3 s of the first, at most twice
    // each, and the late answers of the copies waiting carry what their registers are known to hold.
    bool onGoodAir() const;
    // The meter's part of it: all but the copies waiting.
    bool trusting() const;
    // A sign against good air (a message failed, a reply that answered no copy): it ends for about
    // 27 s of the meter's messages. True when trust was lost with it.
    bool doubt();
    // An answer came late for its ask: where a reply that may have been one sent again seemed to
    // answer a copy lately, it may be that copy's answer, and the answers of the copies after it may
    // still come; good air ends until each copy out could have been answered. True when trust was
    // lost with it.
    bool answerLate();
    // The copy of an ask that went out at `sentAt` (meter messages heard) was not answered in time:
    // it may still be answered, however late. True when trust was lost with it.
    bool copyOverdue(int64_t sentAt);
    // A reply came twice in a row: from now on each of the meter's copies may come twice too. True
    // the first time.
    bool replyCameTwiceInARow();
    // The meter was heard sending more replies than it was asked and than its model allows (see
    // Counted).
    bool repeatsReplies() const { return mRepeatsReplies; }
    // How many of the meter's messages after a reply a copy of it may come: within 3 s on good air
    // where no answer came late in the last minute; otherwise as late as the air may hold it (an
    // answer that came late may have been held on its way, and so may a copy).
    int echoMessages() const;

    // ---- Which bytes can still come ----

    // `written` below: for a read-back, the bytes written (`length` of them); null for a read.

    // How many strays, sent again as an answer of the register asked, could start with the `length`
    // bytes of `bytes`: up to three (five once a reply came twice in a row) for each reply heard from
    // `since` messages up to `before` of another register than the one asked that holds them (a reply
    // of a shorter ask, its own bytes; or, its register written since, may hold them). On good air two
    // for each such register, however many of its replies were heard (for each such reply once the
    // meter was heard sending a copy of one, within its model), and three for each other
    // register with a copy waiting whose answer may carry them (that answer and its two copies). Off
    // good air, a register with a reply like them in the last 27 s (the register asked when it came,
    // else that of the copy it seemed to answer) may have copies answered late: three for each, on a
    // meter that sends replies again for each of up to three copies of it sent lately. A reply like
    // them heard since `before` that may have been the late answer of another register's copy may be
    // sent again: two for each on good air, else as many as any reply, for as many such replies as
    // there were such registers at most.
    int echoes(const Message& bytes, int location, int length, int64_t since, int64_t before) const;
    // Whether no reply but the answer of the ask of the register at `location` that waits, or one that
    // holds the same (`answer` being the reply just heard), can come now: every copy handed on has
    // been answered, no reply heard lately of another register may be sent again or have stood in
    // for a copy whose own answer may still come, and the meter was never heard sending more replies
    // than it was asked.
    bool noStrayCanCome(const Message& answer, int location, int length, const unsigned char* written) const;
    // Whether `answer`, the only reply to the only copy of a read's ask, is told by its bytes from
    // every reply heard lately that the meter may send again and from the late answer of every copy of
    // another register still waiting, on good air.
    bool noLikeStrayCanCome(const Message& answer, int location, int length,
                            const unsigned char* written) const;
    // Whether `answer`, the only reply to the only copy of a read's ask, is told from every stray by
    // its bytes: on a meter that never sent more replies than asks, every reply that may still come
    // answers a copy sent in the last minute, or is one heard lately sent again (which the caller has
    // found unlike it). A copy of the register asked, nothing having changed it since, carries what
    // it holds; a copy of another register carries the value a read of it took, while nothing
    // changed it since before that copy and that read, and that value is unlike `answer`. Never for
    // a read-back.
    bool toldByItsBytes(const Message& answer, int location, int length, const unsigned char* written) const;
    // Whether `answer` holds what the register at `location` is known to hold: a read of it took that
    // value and nothing may have changed it since. Whichever reply it is, it tells what the register
    // holds. Never for a register that changes by itself.
    bool holdsKnownValue(const Message& answer, int location, int length) const;

    // ---- What an answer tells ----

    // How an answer is taken: alone (the meter's answer, whichever stray may come), as what its register
    // is known to hold (whichever reply it is), or counted against the strays it may be.
    enum class Verdict
    {
        Alone,
        KnownValue,
        Counted
    };
    struct Judged
    {
        Verdict verdict;
        // The strays it may be (echoes, from the replies heard before its stage first asked).
        int strays;
    };
    // The answer `answer` of a read of the register at `location` (a read-back of `written`; null: a
    // read), whose stage first asked at `askingSince`. `onlyCopy`: the only reply to the only copy of
    // the stage's ask, no copy of an earlier ask of the request out, no answer taken before it;
    // `stageAnswered`: every copy of the stage's ask answered. Alone where it may be no stray (echoes 0)
    // and told from every stray by its bytes, or, every copy of the requests before answerable by now
    // (copiesDue over), no stray can come or none like it; a known value where it holds what the
    // register is known to hold (never for a read-back).
    Judged judge(const Message& answer, int location, int length, const unsigned char* written,
                 int64_t askingSince, bool onlyCopy, bool stageAnswered) const;
    // Whether the answers of a run that agree, each with the strays it may be (in the order they came),
    // tell the value: one of them may be no stray, or the last k (k >= 2) outnumber the most strays any
    // of them may be. The strays an answer may be are replies heard before its stage asked, sent again
    // within a window that moves on: those that can still come only grow fewer as answers come.
    static bool agreementTells(const std::vector<int>& strays);

    // ---- Quiets: what other registers wait for ----

    // Every copy of an ask the meter heard may be answered: a meter answers within 20 of its message
    // periods, and the air may hold a reply up to 14 periods (3.5 s) more. After a read that sent more
    // than one copy of an ask, or more copies than replies heard while it asked, no other register is
    // asked until this many messages of the meter have been heard from the last copy (about 9 s of its
    // slots): by then every copy could have been answered. Counted as messages, a dropout cannot
    // shorten it.
    static constexpr int64_t kQuietMessages = 36;

    // Off good air, the quiet after a read of the register at `location` whose copies may still be
    // answered (`answers` of them; none: no quiet), until kQuietMessages after `since` (meter messages
    // heard when its last copy went out; -1: now): no register but the quiet one is asked meanwhile, and
    // no answer is taken alone (copiesDue). `value`, the read's value, is one its strays may carry where
    // the register held still since its first copy (`askedFrom`; -1: not known) and the read heard no
    // stray (`clean`). While every quiet but that of the register asked has such values (a write of just
    // that register made while it held one joins them once read back as written) and the register asked
    // is no part of theirs, another register may be asked, on a meter that never sent more replies than
    // asks; a reply like one of those values is then taken for a stray, not for its answer.
    void beginQuiet(int location, int length, int answers, const Message* value, int64_t since = -1,
                    int64_t askedFrom = -1, bool clean = false);
    // Every copy handed on has been answered, on good air: the quiets, and the waits of the bytes asked,
    // end.
    void endQuiets();
    // No answer is taken alone until every copy of a request whose last copy went out at `lastCopy` could
    // have been answered; and whether that time is still to come.
    void copiesDueFrom(int64_t lastCopy);
    bool copiesDue() const { return mHeard < mCopiesDueUntil; }
    // An ask of the register at `location` handed on.
    void askHandedOn(int location, int length);
    // Whether the register at `location` may be asked now: no quiet of another register waits, or every
    // such quiet's strays are told by their bytes; and after a copy not answered in time, while a copy may
    // still be answered or on a meter that sends replies again, only the register asked last is asked,
    // until its answer could have come however late, where a late answer may carry bytes never heard.
    bool mayAsk(int location, int length) const;
    // A read of the register ended with `value`, taken from no late or differing answer: a value its
    // quiets' strays may carry.
    void learnQuietValue(int location, int length, const Message& value);
    // Until when (meter messages heard) a quiet of another register than `location`'s waits whose strays
    // may carry `bytes` (-1: none).
    int64_t strayOfAQuietUntil(int location, int length, const Message& bytes) const;
    // Asks of the register at `location` left with copies unanswered: their answers may come for
    // kQuietMessages, and a write to a byte of it meanwhile leaves them holding what it was before.
    void asksLeft(int location, int length);
    // True while a late answer of what the byte at `location` held before a write may still come; the
    // meter's message at its end wakes the caller (heardMeter).
    bool byteMayBeStale(int location);

    // ---- Calibration pages ----

    // A meter sends its calibration page up to 8 times over 10 s of its messages (40), and the air may
    // hold one some seconds more: one like a page heard within this many of its messages after the last
    // like it is a copy of it. Counted as messages, a silence of the meter (which sends what it had
    // queued once it is heard again) does not shorten it. A calibration run answers within about as
    // many messages as a read (20 periods): a run started by a copy of an ended request is answered
    // within kCalibrationRunMessages of that copy, or not at all.
    static constexpr int64_t kCalibrationCopyMessages = 56;
    static constexpr int64_t kCalibrationRunMessages = 24;
    // A calibration page (0x01 0xAC or 0xAF) heard: true when it is no copy of one heard lately.
    bool freshCalibrationPage(const Message& bytes);
    // Whether a copy may still come of a calibration page heard since `since` (meter messages heard).
    bool pageCopiesMayCome(int64_t since) const;
    // A calibration request ended with `unanswered` runs started and not answered, its last copy sent at
    // `lastSend`: they may still be answered.
    void calibrationRunsLeft(int unanswered, int64_t lastSend);
    // A fresh page heard: true when it is taken for the answer of such a run (one fewer to come).
    bool earlierRunAnswered();
    // Whether such a run may still be answered.
    bool earlierRunsMayCome() const;
    // The stick missed one of the meter's messages; when it last did, and when the last calibration page
    // unlike those heard lately came (meter messages heard; -1: never).
    void messageMissed() { mMissedAt = mHeard; }
    int64_t missedAt() const { return mMissedAt; }
    int64_t freshPageAt() const { return mFreshPageAt; }

    // The first `length` bytes of `answer` are `bytes`.
    static bool holds(const Message& answer, const unsigned char* bytes, int length);
    static bool overlaps(int location, int length, int otherLocation, int otherLength);

private:
    int64_t mHeard = 0;

    // A write to these registers was sent (`written` null) or confirmed: the replies heard before
    // it, but those holding `written`, are of no register any more.
    void forgetReplies(int location, int length, const unsigned char* written);
    // A write of `data` to these registers goes out: the replies heard before it are of no register
    // any more, and their copies may carry what it writes.
    void rewriteReplies(int location, int length, const unsigned char* data);
    // How many copies of asks of the register at `location` went out lately (about 27 s).
    int copiesOf(int location, int length) const;
    // Whether an ask of a register other than `location` sent lately (about 27 s) may be answered
    // with bytes never heard: its register changes by itself, or no reply of it was heard with no
    // write to it or command since.
    bool lateBytesUnknown(int location, int length) const;

    // The steps of replyHeard.
    // A reply of the meter, `bytes`, heard: counted against the copies handed on.
    Counted countReply(const Message& bytes);
    // The reply just counted, `bytes`, heard while the read of the register at `location` waits (-1:
    // none), `late` after its ask: whether it may be a reply heard lately sent again (or one sent
    // before the channel opened, never heard), which seemed to answer a copy. Such a reply counts as
    // one more source of copies while the copy's own answer may still come: as late as the meter
    // answers (as late as a copy not answered in time where it answered later than 20 periods in the
    // last minute, within 20 periods where it answered late, else promptly). One
    // like another register's reply, or like any where the answer is late (the air may have held
    // it), makes a late answer that follows within about 9 s end good air until every copy out
    // could have been answered. Call before rememberReply.
    void weighReply(const Message& bytes, int location, int length, bool late);
    // A reply heard, with the register asked when it came (`location` -1: none).
    void rememberReply(const Message& bytes, int location = -1, int length = 0);


    // Replies heard lately, with the register asked when each came (location -1 when none was, or
    // when a write to the register came after it): a reply like one heard for another register, or
    // before a write, may be that reply sent again.
    struct Reply
    {
        Message bytes;
        int64_t heardAt;
        int location;
        int length;
        // A write to its register went since: a copy of it the meter builds now carries `written`,
        // the reply with the written bytes in their places.
        bool rewritten = false;
        Message written{};
        // The register asked when it came (-1: none), kept when a write makes it of none.
        int asked = -1;
        int askedLength = 0;
        // Like a reply heard lately, it answered the copy sent then (-1: none): it may be that reply
        // sent again, the copy's own answer still to come; and whether a reply since was taken for
        // that answer.
        int64_t standInFor = -1;
        // The register of the copy it seemed to answer (-1: none).
        int answered = -1;
        int answeredLength = 0;
        bool standInAnswered = false;
        // The copies of it heard with no copy of an ask waiting, and whether it is such a copy.
        int copies = 0;
        bool isCopy = false;
        // Heard while a read waited, it may have been the late answer of a copy of this many other
        // registers (see lateAnswersLike): a stray the meter may send again.
        int lateSources = 0;

        // Whether it came for an ask of the register at `location`, `length` bytes of it (where
        // `orLonger`, or more from its start), a register that does not change by itself: a copy of
        // it carries what that register held, or what a write put there since.
        bool ofTheAsk(int location, int length, bool orLonger) const;
        // Whether a copy of it the meter sends now may start with the first `compared` bytes of
        // `bytes`: its own, those a write to its register put in their places, or any where its
        // register changes by itself.
        bool mayCarry(const Message& bytes, int compared) const;
    };
    // Whether the answer of the copy `reply` may have stood in for can still come.
    bool mayStandIn(const Reply& reply) const;
    // Of how many other registers than the one at `location`, whose read waits, `bytes` may be the late
    // answer of a copy: one still waiting whose answer may carry them, or one a reply like them may have
    // stood in for.
    int lateAnswersLike(const Message& bytes, int location, int length) const;
    // Whether a reply came late for the copy it answered in the last minute, and more than
    // kAnswerMessages late.
    bool answeredLateLately() const;
    bool answeredVeryLateLately() const;
    std::deque<Reply> mReplies;
    // A copy of an ask handed on: when (meter messages heard), and the register it asks.
    struct SentCopy
    {
        int64_t heardAt;
        int location;
        int length;
    };
    // A copy not yet answered. Once its register is written, the bytes its answer may carry are
    // fixed: what the register held (`carries` empty and `anyBytes` false: see knownAnswers), and
    // that with each write since in its place; after a command, or a write while what it held was
    // not known, any.
    struct WaitingCopy : SentCopy
    {
        std::vector<Message> carries;
        bool anyBytes = false;
    };
    // The copies of asks handed on and not yet answered, in the order they went; one older than
    // kOverdueMessages is no longer waited for: the meter lost it, in a restart say. A meter that
    // sent a reply while no copy was waited for sent more replies than it was asked: it sends
    // replies again, and from then on no answer is taken alone. Copies it lost are not counted
    // against its replies: those it sends again would hide behind them.
    std::deque<WaitingCopy> mUnansweredCopies;
    // What the answer of `copy`, still to come, may carry, where it is known (false: any bytes); and
    // whether it may start with the first `compared` bytes of `bytes`.
    bool knownAnswers(const WaitingCopy& copy, std::vector<Message>& answers) const;
    bool answerMayCarry(const WaitingCopy& copy, const Message& bytes, int compared) const;
    // Whether the answer of every copy still waiting carries bytes known.
    bool unansweredKnown() const;
    // The copies of asks sent in the last minute of the meter's messages, and how many asked the
    // register at `location` lately (about 27 s).
    std::deque<SentCopy> mCopyLog;
    // The value each register (location and length) was last read as, and the meter messages heard
    // when that read ended.
    struct ReadValue
    {
        Message value;
        int64_t at;
    };
    std::map<std::pair<int, int>, ReadValue> mReadValues;
    // For each register byte, when a write to it last went out, and when any other command that may
    // change the meter's registers did (meter messages heard; below 0: never); and when a write to it
    // was last read back as written.
    std::array<int64_t, 256> mWrittenAt;
    std::array<int64_t, 256> mSettledAt;
    int64_t mCommandedAt = kNever;
    bool mRepeatsReplies = false;
    int64_t mDoubtAt = -1;
    // The meter messages heard when the last copy not answered in time went out (-1: none).
    int64_t mOverdueCopyAt = -1;
    // Whether a reply came twice in a row.
    bool mRepliesRepeatedAtOnce = false;
    // Whether the last reply heard may answer a copy handed on and not yet answered, and when that
    // copy went out (-1: none).
    bool mAnsweredACopy = false;
    int64_t mAnsweredCopyAt = -1;
    int mAnsweredLocation = -1;
    int mAnsweredLength = 0;
    // The copy the reply being heard may have stood in for (see Reply::standInFor).
    int64_t mStandInFor = -1;
    // The reply being heard is a copy of one heard lately; and whether the meter was heard sending one.
    bool mIsCopy = false;
    bool mSendsCopies = false;
    // Whether a reply with no copy waiting is one the model allows: a first or second copy of a reply
    // heard within echoMessages(), counted on that reply, or the answer of a copy that a reply sent
    // again stood in for, within kAnswerMessages of that copy.
    bool sentAgainInModel(const Message& bytes);
    // When a reply last seemed to answer a copy while like another register's heard lately (-1:
    // never); until when good air waits after a late answer that followed it; when a reply last came
    // more than kPromptMessages after the copy it answered (-1: never); when the channel last opened.
    int64_t mLikeReplyAt = -1;
    int64_t mLateUntil = 0;
    int64_t mLateAnswerAt = -1;
    // When a reply last came more than kAnswerMessages after the copy it answered (-1: never): the
    // copy a reply sent again stood in for may then be answered as late as one not answered in time.
    int64_t mVeryLateAnswerAt = -1;
    int64_t mOpenedAt = 0;
    // The last reply heard and when (-1: none).
    Message mLastReply{};
    int64_t mLastReplyAt = -1;

    // The quiets begun and not yet over (see beginQuiet), each with the values its strays may carry; a
    // write of just its register under way (`pendingWrite`, when it went out) whose bytes join them once
    // read back, and the last write accounted for so.
    struct Quiet
    {
        int location;
        int length;
        int64_t askedFrom;
        int64_t until;
        bool clean;
        std::vector<Message> values;
        int64_t pendingWrite = -1;
        Message pendingBytes{};
        int64_t accountedWrite = -1;
    };
    std::vector<Quiet> mQuiets;
    int64_t mQuietUntil = 0;
    int mQuietLocation = -1;
    int mQuietLength = 0;
    int64_t mCopiesDueUntil = 0;
    int mLastAskLocation = -1;
    int mLastAskLength = 0;
    bool quietsKnownFor(int location, int length) const;
    // A write of these registers goes out: the quiets of just that register holding one of their values
    // take its bytes once it is read back.
    void quietsOfAWrite(int location, int length, const unsigned char* data);
    // For each register byte: until when the answers of asks of it left unanswered may come, and those
    // of asks made before a write to it went out, which hold what it was before; and the meter message
    // byteMayBeStale waits for.
    std::array<int64_t, 256> mAskedUntil{};
    std::array<int64_t, 256> mStaleUntil{};
    int64_t mWakeAt = -1;

    // Calibration pages heard lately, each with when it was last heard; the runs of ended calibration
    // requests still to be answered, and until when.
    struct CalibrationPage
    {
        Message bytes;
        int64_t heardAt;
    };
    std::deque<CalibrationPage> mCalibrationPages;
    int64_t mMissedAt = -1;
    int64_t mFreshPageAt = -1;
    int mEarlierRuns = 0;
    int64_t mEarlierRunsUntil = 0;
};

} // namespace vant::device
