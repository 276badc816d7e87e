#include "ant/device/StrayLedger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// The ledger driven through its interface, as a meter and its air would: copies of asks handed on,
// replies heard (each while a read of a register waits for its answer, or none), writes going out and
// read back, and the meter's messages heard one by one. Each case asks what may still come besides an
// answer's own.

namespace vant::device {
namespace {

using Message = StrayLedger::Message;

// Registers of the meter (location, length).
constexpr int kCadence = 0x3D;
constexpr int kMode = 0x3E;
constexpr int kDirection = 0x1E;
constexpr int kUserSlope = 0x09;
constexpr int kUserOffset = 0x32;

Message bytes(std::initializer_list<int> values)
{
    Message message{};
    int at = 0;
    for (int value : values) {
        message[static_cast<std::size_t>(at++)] = static_cast<unsigned char>(value);
    }
    return message;
}

// What the meter did before the answer asked about.
struct Heard
{
    enum Kind
    {
        // A copy of an ask of the register handed on and answered by a read of it.
        Answer,
        // A copy of an ask of the register handed on and answered while no read waited for it (its
        // read given up): kept as of no register.
        Unowned,
        // A reply with no copy out: the meter sent more replies than it was asked.
        Stray,
    };
    Kind kind;
    int location;
    int length;
    Message bytes;
    // Messages of the meter heard after it.
    int after = 2;
    // Messages of the meter heard between the copy and the reply, beyond the first.
    int late = 0;
};

// An answer asked about: the register its read asks and, for a read-back, the bytes written.
struct Asked
{
    int location;
    int length;
    const unsigned char* written;
    Message answer;
    int64_t askingSince;
};

class Ledger
{
public:
    Ledger() { hear(1000); }

    void hear(int messages)
    {
        for (int i = 0; i < messages; ++i) {
            ledger.heardMeter();
        }
    }

    void happened(const Heard& heard)
    {
        if (heard.kind != Heard::Stray) {
            ledger.copySent(heard.location, heard.length);
        }
        hear(1 + heard.late);
        const bool reading = heard.kind == Heard::Answer;
        ledger.replyHeard(heard.bytes, reading ? heard.location : -1, reading ? heard.length : 0,
                          heard.late + 1 > StrayLedger::kPromptMessages, reading);
        hear(heard.after - 1);
    }

    // A reply heard while no read waits.
    StrayLedger::Counted reply(const Message& bytes = {}) { return ledger.replyHeard(bytes, -1, 0, false, false); }

    // A read whose only copy is answered with `answer` at once, the answer kept.
    Asked answer(int location, int length, const Message& answer, const unsigned char* written = nullptr)
    {
        const int64_t since = ledger.heard();
        happened({Heard::Answer, location, length, answer, 1});
        return {location, length, written, answer, since};
    }

    // A read of `location` answered with `value` and ended.
    void read(int location, int length, const Message& value)
    {
        happened({Heard::Answer, location, length, value});
        ledger.valueRead(location, length, value);
    }

    int echoes(const Asked& asked) const
    {
        return ledger.echoes(asked.answer, asked.location, asked.length, ledger.heard() - ledger.echoMessages(),
                             asked.askingSince);
    }
    bool noStrayCanCome(const Asked& asked) const
    {
        return ledger.noStrayCanCome(asked.answer, asked.location, asked.length, asked.written);
    }
    bool noLikeStrayCanCome(const Asked& asked) const
    {
        return ledger.noLikeStrayCanCome(asked.answer, asked.location, asked.length, asked.written);
    }
    bool toldByItsBytes(const Asked& asked) const
    {
        return ledger.toldByItsBytes(asked.answer, asked.location, asked.length, asked.written);
    }

    StrayLedger ledger;
};

TEST(StrayLedgerTest, AnAnswerIsAloneOnlyWhenNoReplyHeardLatelyMayBeSentAgainLikeIt)
{
    struct Case
    {
        std::string name;
        std::vector<Heard> before;
        bool doubted;     // a sign against good air just before the answer
        bool twiceInARow; // a reply came twice in a row once
        int location;     // the register the answer's read asks
        int length;
        Message answer;
        bool noStray;     // noStrayCanCome
        bool noLikeStray; // noLikeStrayCanCome
        int echoes;
    };
    const Message a = bytes({0x5A});
    const Message other = bytes({0x07});
    const Heard cadence{Heard::Answer, kCadence, 1, a};
    const Heard unowned{Heard::Unowned, kCadence, 1, a};
    // Heard once a copy another reply like it stood in for could no longer be answered, on a meter
    // that answers at once.
    const int apart = StrayLedger::kPromptMessages + 1;
    const Heard cadenceApart{Heard::Answer, kCadence, 1, a, apart};
    const Heard directionApart{Heard::Answer, kDirection, 1, a, apart};
    const Heard unownedApart{Heard::Unowned, kCadence, 1, a, apart};
    const std::vector<Case> cases = {
        {"on good air, unlike every reply of other registers: alone by its bytes",
         {cadence, {Heard::Answer, kDirection, 1, bytes({0x40})}}, false, false, kMode, 1, other, false, true,
         0},
        {"on good air, like another register's reply: two of its copies may come",
         {cadence}, false, false, kMode, 1, a, false, false, 2},
        {"on good air, three replies of that register count for it once",
         {cadenceApart, cadenceApart, cadenceApart}, false, false, kMode, 1, a, false, false, 2},
        {"on good air, a reply like one heard just before may have stood in for a copy's answer",
         {cadence, cadence}, false, false, kMode, 1, a, false, false, 4},
        {"on good air, two registers replied like it: each counts",
         {cadenceApart, directionApart}, false, false, kMode, 1, a, false, false, 4},
        {"on good air, the earlier reply of the register asked holds what it holds",
         {{Heard::Answer, kMode, 1, a}}, false, false, kMode, 1, other, true, true, 0},
        {"on good air, a reply of no register may carry anything",
         {unowned}, false, false, kMode, 1, other, false, false, 0},
        {"on good air, each reply of no register like it counts",
         {unownedApart, unownedApart}, false, false, kMode, 1, a, false, false, 4},
        {"on good air, a reply of the user offset may carry anything: its copies count like any",
         {{Heard::Answer, kUserOffset, 2, bytes({0x10, 0x20})}}, false, false, kMode, 1, other, false, false,
         2},
        {"on good air, the user offset asked again: its earlier reply's copy may carry what it held before",
         {{Heard::Answer, kUserOffset, 2, bytes({0x10, 0x20})}}, false, false, kUserOffset, 2,
         bytes({0x16, 0x20}), false, false, 0},
        {"on good air, the user offset asked again, answered like its earlier reply: that copy counts",
         {{Heard::Answer, kUserOffset, 2, bytes({0x10, 0x20})}}, false, false, kUserOffset, 2,
         bytes({0x10, 0x20}), false, false, 2},
        {"off good air, so does each reply of the user offset",
         {{Heard::Answer, kUserOffset, 2, bytes({0x10, 0x20})}}, true, false, kMode, 1, other, false, false,
         3},
        {"on good air, a shorter register's reply is like it by its own bytes",
         {{Heard::Answer, kCadence, 1, bytes({0x11, 0x99})}}, false, false, kUserSlope, 3,
         bytes({0x11, 0x22, 0x33}), false, false, 2},
        {"on good air, a reply older than the meter's copies come is no stray",
         {{Heard::Answer, kCadence, 1, a, StrayLedger::kGoodAirEchoMessages + 1}}, false, false, kMode, 1, a,
         false, true, 0},
        {"on good air, but an answer came late: the air may have held it, and may hold a copy as long",
         {{Heard::Answer, kCadence, 1, a, StrayLedger::kGoodAirEchoMessages + 1, StrayLedger::kPromptMessages}},
         false, false, kMode, 1, a, false, false, 2},
        {"off good air, unlike every reply: not told by its bytes",
         {cadence}, true, false, kMode, 1, other, false, false, 0},
        {"off good air, each reply like it counts for three",
         {cadence, cadence}, true, false, kMode, 1, a, false, false, 6},
        {"off good air, once a reply came twice in a row, each counts for five",
         {cadence, cadence}, true, true, kMode, 1, a, false, false, 10},
        {"off good air, a register replied like it lately may have a copy answered late",
         {{Heard::Answer, kCadence, 1, a, 50}}, true, false, kMode, 1, a, true, false, 3},
        {"off good air, so may a register whose copy a reply heard while none of its reads waited answered",
         {{Heard::Unowned, kCadence, 1, a, 50}}, true, false, kMode, 1, a, true, false, 3},
        {"off good air, once a reply came twice in a row, that late answer may come twice and its copy too",
         {{Heard::Answer, kCadence, 1, a, 50}}, true, true, kMode, 1, a, true, false, 6},
        {"a meter that sends replies again may answer each copy of that register late",
         {cadence, cadenceApart, {Heard::Stray, -1, 0, other, 50}}, false, false, kMode, 1, a, false, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger air;
        for (const Heard& heard : c.before) {
            air.happened(heard);
        }
        if (c.twiceInARow) {
            air.ledger.replyCameTwiceInARow();
        }
        if (c.doubted) {
            air.ledger.doubt();
        }
        const Asked asked = air.answer(c.location, c.length, c.answer);
        EXPECT_EQ(air.noStrayCanCome(asked), c.noStray);
        EXPECT_EQ(air.noLikeStrayCanCome(asked), c.noLikeStray);
        EXPECT_EQ(air.echoes(asked), c.echoes);
    }
}

// The air's habits are known once it has been heard for as long as good air asks: before, an answer
// like another register's reply older than the meter's 3 s may be a copy of it the air held.
TEST(StrayLedgerTest, AnAnswerIsToldByItsBytesFromCopiesTheAirHeldUntilTheAirWasHeardLongEnough)
{
    for (const bool justOpened : {true, false}) {
        SCOPED_TRACE(justOpened ? "just after the channel opened" : "27 s after");
        Ledger air;
        air.ledger.channelOpened();
        if (!justOpened) {
            air.hear(static_cast<int>(StrayLedger::kOverdueMessages));
        }
        air.happened({Heard::Answer, kCadence, 1, bytes({5}), StrayLedger::kGoodAirEchoMessages + 2});
        const Asked mode = air.answer(kMode, 1, bytes({5}));
        ASSERT_TRUE(air.ledger.onGoodAir());
        EXPECT_EQ(air.noLikeStrayCanCome(mode), !justOpened);
        const Asked direction = air.answer(kDirection, 1, bytes({6}));
        EXPECT_TRUE(air.noLikeStrayCanCome(direction)) << "unlike every reply heard";
    }
}

TEST(StrayLedgerTest, TheUserOffsetNeverLetsAnAnswerBeTakenAlone)
{
    // A read of another register, its value unlike the answer and nothing written since: its copies
    // and replies are told from the answer, unless the meter may change its bytes by itself.
    struct Case
    {
        int location;
        int length;
        bool told;
    };
    const Case cases[] = {
        {kCadence, 1, true},
        {kUserOffset, 2, false},
        {kUserOffset + 1, 1, false}, // its high byte
        {kUserOffset - 1, 2, false}, // a read across its low byte
        {kUserOffset - 1, 1, true},  // the byte before it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        Ledger air;
        air.read(c.location, c.length, bytes({0x10, 0x20}));
        air.hear(3);
        const Asked asked = air.answer(kMode, 1, bytes({0x07}));
        EXPECT_EQ(air.noLikeStrayCanCome(asked), c.told);
        EXPECT_EQ(air.toldByItsBytes(asked), c.told);
        EXPECT_EQ(StrayLedger::changesByItself(c.location, c.length), !c.told);
    }
}

TEST(StrayLedgerTest, AnAnswerIsToldFromTheLateAnswersOfCopiesOutByTheValuesReadOfTheirRegisters)
{
    struct Case
    {
        std::string name;
        bool readValue;     // the other register's read ended with a value
        Message value;
        bool writtenSince;  // a write to it went out since its copy
        bool readBack;      // the answer asked about is a read-back
        bool repeats;       // the meter sent more replies than it was asked
        bool told;
    };
    const Message answer = bytes({0x07});
    const std::vector<Case> cases = {
        {"its value unlike the answer", true, bytes({0x5A}), false, false, false, true},
        {"its value like the answer", true, answer, false, false, false, false},
        {"no value read of it", false, bytes({0x5A}), false, false, false, false},
        {"written since its copy", true, bytes({0x5A}), true, false, false, false},
        {"a read-back is never told so", true, bytes({0x5A}), false, true, false, false},
        {"on a meter that sends replies again", true, bytes({0x5A}), false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger air;
        if (c.readValue) {
            air.read(kCadence, 1, c.value);
        } else {
            air.happened({Heard::Answer, kCadence, 1, c.value});
        }
        if (c.writtenSince) {
            const unsigned char data[] = {0x33};
            air.ledger.writeSent(kCadence, 1, data);
        }
        if (c.repeats) {
            air.happened({Heard::Stray, -1, 0, bytes({0x01})});
        }
        air.hear(2);
        const unsigned char written[] = {0x07};
        const Asked asked = air.answer(kMode, 1, answer, c.readBack ? written : nullptr);
        EXPECT_EQ(air.toldByItsBytes(asked), c.told);
    }
    // Copies older than a minute are answered by now, or never.
    Ledger air;
    air.happened({Heard::Answer, kCadence, 1, answer, StrayLedger::kKeptMessages + 1});
    EXPECT_TRUE(air.toldByItsBytes(air.answer(kMode, 1, answer)));
}

TEST(StrayLedgerTest, SignsAgainstGoodAirEndTrustForTheTimeALateAnswerMayStillCome)
{
    struct Case
    {
        std::string name;
        // What happens at the time counted from; true when it told trust lost.
        bool (*event)(Ledger&);
        // Messages after it that trust stays lost (-1: for good).
        int lostFor;
    };
    const int overdue = static_cast<int>(StrayLedger::kOverdueMessages);
    const Case cases[] = {
        {"a doubt", [](Ledger& air) { return air.ledger.doubt(); }, overdue + 1},
        {"a copy not answered in time",
         [](Ledger& air) { return air.ledger.copyOverdue(air.ledger.heard()); },
         overdue},
        {"a copy sent 50 messages before, not answered in time",
         [](Ledger& air) { return air.ledger.copyOverdue(air.ledger.heard() - 50); }, overdue - 50},
        {"more replies than copies, the second like none heard",
         [](Ledger& air) {
             air.ledger.copySent(kMode, 1);
             air.reply(bytes({1}));
             const StrayLedger::Counted counted = air.reply(bytes({2}));
             EXPECT_TRUE(counted.repeatsReplies);
             return counted.trustLost;
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Ledger air;
            ASSERT_TRUE(air.ledger.onGoodAir());
            EXPECT_TRUE(c.event(air));
            if (c.lostFor < 0) {
                air.hear(10 * StrayLedger::kKeptMessages);
                EXPECT_FALSE(air.ledger.trusting());
                EXPECT_TRUE(air.ledger.repeatsReplies());
                continue;
            }
            air.hear(c.lostFor - 1);
            EXPECT_FALSE(air.ledger.trusting());
            EXPECT_FALSE(air.ledger.onGoodAir());
            air.hear(1);
            EXPECT_TRUE(air.ledger.trusting());
            EXPECT_TRUE(air.ledger.onGoodAir());
        }
        // Trust is lost once: the same sign again while it is lost tells no loss.
        Ledger air;
        EXPECT_TRUE(c.event(air));
        air.hear(1);
        EXPECT_FALSE(c.event(air));
    }
}

// A reply like another register's heard lately may be that reply sent again, standing in for the
// answer of the copy it seemed to answer: that answer, and the meter's copy of it, may still come as
// late as the meter answers. Such a reply counts for them that long; and a late answer after it may
// be that answer, so good air waits until every copy out could have been answered.
TEST(StrayLedgerTest, AReplyThatMayHaveBeenSentAgainCountsWhileTheAnswerItStoodInForMayCome)
{
    struct Case
    {
        const char* name;
        int late;  // messages the meter's answers come after their copies, beyond the first
        int after; // messages heard after the reply like another's
        bool counted;
    };
    const Case cases[] = {
        {"a meter answering at once, just after", 0, 2, true},
        {"a meter answering at once, past the 3 s a reply comes again in", 0, 16, false},
        {"a meter answering late, past those 3 s, within its 20 periods", 5, 16, true},
        {"a meter answering late, past its 20 periods and the time the air may hold a copy", 5, 30, false},
        {"a meter answering past its 20 periods, past them, while a copy not answered in time may be", 25, 60,
         true},
        {"a meter answering past its 20 periods, past the time a copy not answered in time may be", 25, 120,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger air;
        air.happened({Heard::Answer, kMode, 1, bytes({0}), 1, c.late});
        air.ledger.valueRead(kMode, 1, bytes({0}));
        air.happened({Heard::Answer, kDirection, 1, bytes({0}), c.after, c.late});
        air.ledger.valueRead(kDirection, 1, bytes({0}));
        const Asked cadence = air.answer(kCadence, 1, bytes({0}));
        ASSERT_TRUE(air.ledger.onGoodAir());
        EXPECT_EQ(air.echoes(cadence) > 0, c.counted);
        EXPECT_EQ(air.noLikeStrayCanCome(cadence), !c.counted);
        if (c.counted) {
            EXPECT_FALSE(air.noStrayCanCome(cadence));
        }
    }

    struct Late
    {
        const char* name;
        std::function<void(Ledger&)> before; // up to the late answer
        bool endsGoodAir;
    };
    const Late lates[] = {
        {"after a reply like another register's",
         [](Ledger& air) {
             air.read(kMode, 1, bytes({0}));
             air.happened({Heard::Answer, kDirection, 1, bytes({0}), 6});
         },
         true},
        {"after replies all unlike",
         [](Ledger& air) {
             air.read(kMode, 1, bytes({5}));
             air.happened({Heard::Answer, kDirection, 1, bytes({0}), 6});
         },
         false},
        {"long after a reply like another register's",
         [](Ledger& air) {
             air.read(kMode, 1, bytes({0}));
             air.happened({Heard::Answer, kDirection, 1, bytes({0}), 40});
         },
         false},
        {"after the first reply since the channel opened",
         [](Ledger& air) {
             air.ledger.channelOpened();
             air.happened({Heard::Answer, kMode, 1, bytes({5}), 6});
         },
         true},
    };
    for (const Late& c : lates) {
        SCOPED_TRACE(c.name);
        Ledger air;
        c.before(air);
        ASSERT_TRUE(air.ledger.onGoodAir());
        EXPECT_EQ(air.ledger.answerLate(), c.endsGoodAir);
        if (!c.endsGoodAir) {
            EXPECT_TRUE(air.ledger.onGoodAir());
            continue;
        }
        air.hear(StrayLedger::kAnswerMessages - 1);
        EXPECT_FALSE(air.ledger.onGoodAir());
        air.hear(1);
        EXPECT_TRUE(air.ledger.onGoodAir());
    }
}

// A copy left unanswered (its answer lost on the air) keeps waiting on its own clock: a reply unlike
// what its register is known to hold answers the copy sent after it, and good air holds while the
// answer still to come carries bytes known, counted against an answer like them. Where its bytes are
// not known (never read, written while not known, a command since), a reply answers the oldest copy,
// and good air waits until the copy can no longer be answered.
TEST(StrayLedgerTest, ACopyLeftUnansweredWaitsOnItsOwnClockWithTheBytesItsAnswerMayCarry)
{
    const Message mode = bytes({0x02});
    const unsigned char five = 0x05;
    struct Case
    {
        const char* what;
        bool readBefore;                        // the mode read before its copy went
        std::function<void(Ledger&)> meanwhile; // after the copy, before the cadence is read
        bool goodAir;                           // after the cadence's answer
        int likeMode;                           // on good air, strays an answer like the mode's may be
        int likeWritten;                        // and one like 0x05
    };
    const Case cases[] = {
        {"the mode read before", true, [](Ledger&) {}, true, 3, 0},
        {"the mode written after its copy", true, [&](Ledger& air) { air.ledger.writeSent(kMode, 1, &five); }, true,
         3, 3},
        {"the mode never read", false, [](Ledger&) {}, false, 0, 0},
        {"the mode written while not known", false, [&](Ledger& air) { air.ledger.writeSent(kMode, 1, &five); },
         false, 0, 0},
        {"a command after its copy", true, [](Ledger& air) { air.ledger.commandSent(); }, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ledger air;
        if (c.readBefore) {
            air.read(kMode, 1, mode);
        }
        air.hear(StrayLedger::kKeptMessages + 1);
        air.ledger.copySent(kMode, 1);
        air.hear(StrayLedger::kAnswerMessages + 1);
        c.meanwhile(air);
        air.hear(StrayLedger::kAnswerMessages);
        air.answer(kCadence, 1, bytes({0x07}));
        EXPECT_FALSE(air.ledger.everyCopyAnswered());
        EXPECT_EQ(air.ledger.onGoodAir(), c.goodAir);
        if (c.goodAir) {
            air.hear(StrayLedger::kEchoMessages + 1);
            const int64_t since = air.ledger.heard();
            EXPECT_EQ(air.echoes({kDirection, 1, nullptr, mode, since}), c.likeMode);
            EXPECT_EQ(air.echoes({kDirection, 1, nullptr, bytes({five}), since}), c.likeWritten);
            EXPECT_EQ(air.echoes({kDirection, 1, nullptr, bytes({0x09}), since}), 0);
        }
        // Once the lost copy can no longer be answered, every copy has been.
        air.hear(StrayLedger::kOverdueMessages);
        EXPECT_TRUE(air.ledger.everyCopyAnswered());
    }
}

// A reply to a read that may have been the late answer of another register's copy, still waiting, is a
// stray the meter may send again: an answer like it after it may be that copy, so it is no answer that
// cannot be a stray.
TEST(StrayLedgerTest, AnAnswerThatMayBeAnotherRegistersLateAnswerMayComeAgainAfterIt)
{
    const Message mode = bytes({0x02});
    struct Case
    {
        const char* what;
        Message reply; // the cadence's two answers
        int strays;    // the second may be
    };
    const Case cases[] = {
        {"like the late answer of the mode's copy", mode, 2},
        {"like no answer still to come", bytes({0x09}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ledger air;
        air.read(kMode, 1, mode);
        air.read(kCadence, 1, bytes({0x07}));
        air.hear(StrayLedger::kKeptMessages + 1);
        air.ledger.copySent(kMode, 1);
        air.hear(StrayLedger::kAnswerMessages + 1);
        const int64_t since = air.ledger.heard();
        air.happened({Heard::Answer, kCadence, 1, c.reply});
        air.happened({Heard::Answer, kCadence, 1, c.reply});
        EXPECT_TRUE(air.ledger.onGoodAir());
        EXPECT_EQ(air.echoes({kCadence, 1, nullptr, c.reply, since}), c.strays);
    }
}

// A meter may send a reply again, twice at most, within 3 s of the first: such a copy heard with no
// copy of an ask waiting is counted on the reply it is of, not held against the meter for the rest of
// the connection (good air waits 27 s after it, as after any reply that answered no copy), and so is
// the answer of a copy that a reply sent again stood in for. More copies, a
// later one, or a reply like none heard lately are more replies than the meter was asked.
TEST(StrayLedgerTest, AReplySentAgainWithinTheModelIsCountedNotHeldAgainstTheMeter)
{
    const Message a = bytes({0x5A});
    const Message other = bytes({0x07});
    const int soon = 3;
    const int late = StrayLedger::kGoodAirEchoMessages + 1;
    struct Case
    {
        const char* what;
        std::vector<Heard> heard; // after the mode's read, answered with `a`
        bool sign;
    };
    const Case cases[] = {
        {"a copy within 3 s", {{Heard::Stray, -1, 0, a}}, false},
        {"two copies", {{Heard::Stray, -1, 0, a}, {Heard::Stray, -1, 0, a}}, false},
        {"three copies", {{Heard::Stray, -1, 0, a}, {Heard::Stray, -1, 0, a}, {Heard::Stray, -1, 0, a}}, true},
        {"a reply like none heard", {{Heard::Stray, -1, 0, other}}, true},
        {"the cadence's copy answered by a copy of the mode's reply, then its own answer",
         {{Heard::Answer, kCadence, 1, a}, {Heard::Stray, -1, 0, other}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ledger air;
        air.happened({Heard::Answer, kMode, 1, a, soon});
        for (const Heard& heard : c.heard) {
            air.happened(heard);
        }
        EXPECT_EQ(air.ledger.repeatsReplies(), c.sign);
        // Good air waits for as long as the copy a copy stood in for may be answered, or for good.
        EXPECT_FALSE(air.ledger.onGoodAir());
        air.hear(StrayLedger::kOverdueMessages + 1);
        EXPECT_EQ(air.ledger.onGoodAir(), !c.sign);
    }
    // One sent later than the meter sends its copies.
    Ledger air;
    air.happened({Heard::Answer, kMode, 1, a, late});
    air.happened({Heard::Stray, -1, 0, a});
    EXPECT_TRUE(air.ledger.repeatsReplies());

    // Two replies of the cadence alike, each answering its copy: on a meter heard sending no copy, good
    // air holds; once one was heard, the second may be a copy of the first, and the copy it answered be
    // answered as late as the model allows: good air waits that long.
    for (const bool copyHeard : {false, true}) {
        SCOPED_TRACE(copyHeard ? "a copy heard before" : "no copy heard");
        Ledger meter;
        if (copyHeard) {
            meter.happened({Heard::Answer, kMode, 1, other, soon});
            meter.happened({Heard::Stray, -1, 0, other, StrayLedger::kGoodAirEchoMessages + 1});
        }
        meter.hear(StrayLedger::kOverdueMessages + 1);
        meter.happened({Heard::Answer, kCadence, 1, a, soon});
        ASSERT_TRUE(meter.ledger.onGoodAir());
        meter.happened({Heard::Answer, kCadence, 1, a, soon});
        EXPECT_EQ(meter.ledger.onGoodAir(), !copyHeard);
    }
}

TEST(StrayLedgerTest, GoodAirWaitsForEveryCopyHandedOnUntilItCanNoLongerBeAnswered)
{
    Ledger air;
    air.ledger.copySent(kMode, 1);
    EXPECT_TRUE(air.ledger.trusting());
    EXPECT_FALSE(air.ledger.onGoodAir());
    air.hear(1);
    air.reply();
    EXPECT_TRUE(air.ledger.answeredACopy());
    EXPECT_TRUE(air.ledger.everyCopyAnswered());
    EXPECT_TRUE(air.ledger.onGoodAir());

    // A copy never answered (the meter lost it in a restart, say) is waited for as long as the meter
    // may answer one late; the message that gives up the last one waited for says so.
    air.ledger.copySent(kMode, 1);
    air.hear(10);
    air.ledger.copySent(kMode, 1);
    for (int heard = 1; heard <= StrayLedger::kOverdueMessages; ++heard) {
        ASSERT_FALSE(air.ledger.heardMeter()) << heard;
    }
    EXPECT_FALSE(air.ledger.onGoodAir());
    EXPECT_TRUE(air.ledger.heardMeter());
    EXPECT_TRUE(air.ledger.onGoodAir());
    // A reply then answers no copy the meter may still answer: one more than it was asked, though no
    // more than the copies handed on. Counted against those lost, the replies a meter sends again
    // would hide among its answers, and one of them be taken for a later ask's only answer.
    air.ledger.copySent(kMode, 1);
    air.hear(1);
    EXPECT_FALSE(air.reply().repeatsReplies);
    EXPECT_TRUE(air.ledger.answeredACopy());
    EXPECT_TRUE(air.ledger.trusting());
    air.hear(4);
    const StrayLedger::Counted counted = air.reply(bytes({1}));
    EXPECT_FALSE(air.ledger.answeredACopy());
    EXPECT_TRUE(counted.repeatsReplies);
    EXPECT_TRUE(counted.trustLost);
    EXPECT_TRUE(air.ledger.repeatsReplies());
}

TEST(StrayLedgerTest, AWriteSinceAReplyMakesItOfNoRegisterAndItsCopiesMayCarryTheWrittenBytes)
{
    // Cadence read as 0x5A, then 0x07 written to it (`partial`: cadence read with the mode after it, the
    // mode written).
    struct Case
    {
        std::string name;
        bool partial;
        int location; // the register the answer's read asks
        int length;
        bool readBack; // a read-back of the write
        Message answer;
        bool noStray;
        bool noLikeStray;
        int echoes;
    };
    const Message was = bytes({0x5A});
    const Message written = bytes({0x07});
    const std::vector<Case> cases = {
        {"another register's answer like the written bytes", false, kMode, 1, false, written, false, false,
         2},
        {"another register's answer like the bytes before", false, kMode, 1, false, was, false, false, 2},
        {"the read-back finding the write: the copies' bytes", false, kCadence, 1, true, written, true, true,
         0},
        {"the read-back finding the bytes before", false, kCadence, 1, true, was, false, false, 2},
        {"a read of it after the write: a copy of the reply may carry the written bytes", false, kCadence, 1,
         false, written, false, false, 0},
        {"a write into part of a longer register: its copies carry the written byte in its place", true,
         kDirection, 2, false, bytes({0x5A, 0x07}), false, false, 2},
        {"a write into part of a longer register: copies of the whole carry no other bytes", true, kDirection,
         2, false, bytes({0x5A, 0x6B}), false, false, 2},
        {"a write into part of a longer register: bytes it never held", true, kDirection, 2, false,
         bytes({0x07, 0x07}), false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger air;
        if (c.partial) {
            air.happened({Heard::Answer, kCadence, 2, bytes({0x5A, 0x6B})});
            air.ledger.writeSent(kMode, 1, written.data());
        } else {
            air.happened({Heard::Answer, kCadence, 1, was});
            air.ledger.writeSent(kCadence, 1, written.data());
        }
        air.hear(2);
        const Asked asked = air.answer(c.location, c.length, c.answer, c.readBack ? written.data() : nullptr);
        EXPECT_EQ(air.noStrayCanCome(asked), c.noStray);
        EXPECT_EQ(air.noLikeStrayCanCome(asked), c.noLikeStray);
        EXPECT_EQ(air.echoes(asked), c.echoes);
    }
}

// The cadence read as 0x5A, then (`between`) what happened before it is read again: an answer holding
// the value read tells what it holds only while nothing may have changed it.
TEST(StrayLedgerTest, AnAnswerHoldingTheValueReadTellsItWhileNothingMayHaveChangedIt)
{
    const Message was = bytes({0x5A});
    const Message written = bytes({0x07});
    struct Case
    {
        std::string name;
        std::function<void(StrayLedger&)> between;
        int location;
        Message answer;
        bool known;
    };
    const std::vector<Case> cases = {
        {"nothing", [](StrayLedger&) {}, kCadence, was, true},
        {"nothing, but another value answered", [](StrayLedger&) {}, kCadence, written, false},
        {"another register written", [&](StrayLedger& l) { l.writeSent(kMode, 1, written.data()); }, kCadence, was,
         true},
        {"the cadence written", [&](StrayLedger& l) { l.writeSent(kCadence, 1, was.data()); }, kCadence, was, false},
        {"a command", [](StrayLedger& l) { l.commandSent(); }, kCadence, was, false},
        {"nothing, the user offset", [](StrayLedger&) {}, kUserOffset, bytes({0x5A, 0x00}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger air;
        air.hear(300);
        const int length = c.location == kUserOffset ? 2 : 1;
        air.ledger.valueRead(c.location, length, c.location == kUserOffset ? bytes({0x5A, 0x00}) : was);
        air.hear(4);
        c.between(air.ledger);
        air.hear(4);
        EXPECT_EQ(air.ledger.holdsKnownValue(c.answer, c.location, length), c.known);
    }
}

TEST(StrayLedgerTest, BytesHoldStillUntilAWriteOrACommandAndAfterAWriteReadBackAsWritten)
{
    // Cadence written at t0; read back as written at t0 + 5 (`readBack`), written again at t0 + 20
    // (`again`), or a calibration run at t0 (`command`). Asked whether a register held still from
    // t0 + `since` on.
    struct Case
    {
        std::string name;
        bool command;
        bool readBack;
        bool again;
        int location;
        int length;
        int since;
        bool readBackBefore;
        bool held;
    };
    const int kept = StrayLedger::kKeptMessages;
    const std::vector<Case> cases = {
        {"written, not read back", false, false, false, kCadence, 1, 10, true, false},
        {"another register", false, false, false, kMode, 1, 10, true, true},
        {"a register across the byte written", false, false, false, kCadence - 1, 2, 10, true, false},
        {"written a minute before", false, false, false, kCadence, 1, kept, true, false},
        {"written more than a minute before", false, false, false, kCadence, 1, kept + 1, true, true},
        {"read back as written", false, true, false, kCadence, 1, 10, true, true},
        {"read back after the time asked", false, true, false, kCadence, 1, 3, true, false},
        {"read back, where read-backs do not count", false, true, false, kCadence, 1, 10, false, false},
        {"read back, then written again", false, true, true, kCadence, 1, 30, true, false},
        {"a command", true, false, false, kMode, 1, 10, true, false},
        {"a command more than a minute before", true, false, false, kMode, 1, kept + 1, true, true},
    };
    const Message data = bytes({0x07});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger air;
        const int64_t t0 = air.ledger.heard();
        EXPECT_TRUE(air.ledger.heldStill(c.location, c.length, t0));
        if (c.command) {
            air.ledger.commandSent();
        } else {
            air.ledger.writeSent(kCadence, 1, data.data());
        }
        air.hear(5);
        if (c.readBack) {
            air.ledger.writeReadBack(kCadence, 1, t0, data.data());
        }
        air.hear(15);
        if (c.again) {
            air.ledger.writeSent(kCadence, 1, data.data());
        }
        air.hear(15);
        EXPECT_EQ(air.ledger.heldStill(c.location, c.length, t0 + c.since, c.readBackBefore), c.held);
    }
}

TEST(StrayLedgerTest, AQuietsRegisterHoldsStillSinceItsAsksOrSinceTheWriteAccountedFor)
{
    // A quiet of the cadence asked from t0; written at t0 + 10 and read back as written at t0 + 15.
    struct Case
    {
        std::string name;
        int location;
        int length;
        bool write;
        bool readBack;
        bool accounted; // the quiet accounts for that write
        bool again;     // written again after the read-back
        bool held;
    };
    const std::vector<Case> cases = {
        {"nothing written", kCadence, 1, false, false, false, false, true},
        {"written, not accounted for", kCadence, 1, true, true, false, false, false},
        {"the write accounted for, read back", kCadence, 1, true, true, true, false, true},
        {"the write accounted for, not read back", kCadence, 1, true, false, true, false, false},
        {"the write accounted for, then another", kCadence, 1, true, true, true, true, false},
        {"the user offset, nothing written", kUserOffset, 2, false, false, false, false, false},
    };
    const Message data = bytes({0x07});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger air;
        const int64_t askedFrom = air.ledger.heard();
        air.hear(10);
        const int64_t writtenAt = air.ledger.heard();
        if (c.write) {
            air.ledger.writeSent(c.location, c.length, data.data());
        }
        air.hear(5);
        if (c.readBack) {
            air.ledger.writeReadBack(c.location, c.length, writtenAt, data.data());
        }
        if (c.again) {
            air.hear(5);
            air.ledger.writeSent(c.location, c.length, data.data());
        }
        air.hear(5);
        const int64_t accounted = c.accounted ? writtenAt : -1;
        EXPECT_EQ(air.ledger.quietHeld(c.location, c.length, askedFrom, accounted), c.held);
    }
}

} // namespace
} // namespace vant::device
