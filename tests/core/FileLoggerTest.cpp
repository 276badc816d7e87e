#include "core/FileLogger.h"
#include "core/Log.h"
#include "core/Logger.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

using rezezaz::core::FileLogger;
using rezezaz::core::Log;
using rezezaz::core::Logger;
using rezezaz::core::String;
using support::fileExists;
using support::ManualClock;
using support::readFile;
using support::TemporaryFolder;
using support::writeFile;

namespace {

// 2014-05-06 13:59:59.123 UTC.
const unsigned long long entryTime = 1399384799123ULL;

// Sets a local time zone ten hours ahead of UTC for its lifetime, so that the local date
// of a file name and the UTC time in its lines differ around local midnight.
class TenHoursAheadOfUtc
{
public:
    TenHoursAheadOfUtc()
    {
        const char* tz = std::getenv("TZ");
        mHadTz = tz != nullptr;
        if (mHadTz) {
            mOldTz = tz;
        }
        setenv("TZ", "XXT-10", 1);
        tzset();
    }

    ~TenHoursAheadOfUtc()
    {
        if (mHadTz) {
            setenv("TZ", mOldTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    TenHoursAheadOfUtc(const TenHoursAheadOfUtc&) = delete;
    TenHoursAheadOfUtc& operator=(const TenHoursAheadOfUtc&) = delete;

private:
    bool mHadTz = false;
    std::string mOldTz;
};

class FileLoggerTest : public ::testing::Test
{
protected:
    std::unique_ptr<FileLogger> makeLogger(bool daily, const std::string& folderPath)
    {
        return std::make_unique<FileLogger>(daily, String(folderPath.c_str()), String("pelotune"), &logger,
                                            [this] { return clock(); });
    }

    static void log(FileLogger& fileLogger, Logger::Category* category, Logger::Level level, const char* text,
                    unsigned long long time = entryTime)
    {
        fileLogger.addLogEntry(category, level, time, String(text));
    }

    // First, so that the clock below is set in the test's time zone.
    TenHoursAheadOfUtc timeZone;
    TemporaryFolder folder;
    Logger logger{true};
    ManualClock clock{ManualClock::local(2014, 5, 6, 23, 59, 59)};
};

TEST_F(FileLoggerTest, WritesOneLineOfUtcTimeTagAndText)
{
    struct Case
    {
        Logger::Level level;
        const char* tag;
    };
    const Case cases[] = {
        {0, "        "}, {1, "ERROR:  "}, {2, "WARNING:"}, {3, "ALERT:  "},
        {4, "DEBUG:  "}, {5, "EXCESS: "}, {6, "        "}, {-1, "        "},
    };
    std::unique_ptr<FileLogger> fileLogger = makeLogger(false, folder.path());
    std::string expected;
    for (const Case& c : cases) {
        const std::string text = "level " + std::to_string(c.level);
        log(*fileLogger, nullptr, c.level, text.c_str());
        expected += std::string("2014-05-06 13:59:59:") + c.tag + text + "\n";
    }
    // The category is not written.
    log(*fileLogger, logger.getCategory(String("vant.ant")), Logger::DEBUG, "from the radio", 0);
    expected += "1970-01-01 00:00:00:DEBUG:  from the radio\n";
    fileLogger->flush();

    EXPECT_EQ(readFile(folder.file("pelotune.log")), expected);
}

TEST_F(FileLoggerTest, ATextCutShortByItsNarrowCopyStillEndsItsLine)
{
    std::unique_ptr<FileLogger> fileLogger = makeLogger(false, folder.path());
    const int32_t wide[] = {'a', 'b', 0x100, 'c', 0};
    fileLogger->addLogEntry(nullptr, Logger::ALERT, 0, String(wide));
    log(*fileLogger, nullptr, Logger::ALERT, "next");
    fileLogger->flush();

    EXPECT_EQ(readFile(folder.file("pelotune.log")),
              "1970-01-01 00:00:00:ALERT:  ab\n2014-05-06 13:59:59:ALERT:  next\n");
}

// A text can't forge a line of its own, nor steer the terminal that shows the file.
TEST_F(FileLoggerTest, ControlCharactersOfATextAreWrittenOut)
{
    struct Case
    {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"Z-Mesh 34T\n2026-01-01 00:00:00:ERROR:  forged", "Z-Mesh 34T\\n2026-01-01 00:00:00:ERROR:  forged"},
        {"a\r\nb", "a\\r\\nb"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"tab\tbell\a\x7f", "tab\\tbell\\x07\\x7f"},
        {"\x9b"
         "2J",
         "\\x9b2J"},
        {"plain \\n and C:\\data", "plain \\n and C:\\data"},
        // UTF-8 stays whole (the euro sign's middle byte is 0x82); its C1 controls are written out.
        {"\xc3\xa9t\xc3\xa9 12 \xe2\x82\xac", "\xc3\xa9t\xc3\xa9 12 \xe2\x82\xac"},
        {"\xc2\x9b"
         "2J",
         "\\u009b2J"},
    };
    std::unique_ptr<FileLogger> fileLogger = makeLogger(false, folder.path());
    std::string expected;
    for (const Case& c : cases) {
        log(*fileLogger, nullptr, Logger::ALERT, c.text);
        expected += std::string("2014-05-06 13:59:59:ALERT:  ") + c.written + "\n";
    }
    fileLogger->flush();

    EXPECT_EQ(readFile(folder.file("pelotune.log")), expected);
}

// A byte that is not part of a well-formed UTF-8 sequence is written as \xNN: a reader that decodes
// leniently would otherwise find a line feed or a CSI in an overlong form, or trip over the rest.
TEST_F(FileLoggerTest, BytesOutsideWellFormedUtf8AreWrittenAsHex)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"overlong line feed",
         "a\xe0\x80\x8a"
         "b",
         "a\\xe0\\x80\\x8ab"},
        {"overlong CSI",
         "\xe0\x82\x9b"
         "2J",
         "\\xe0\\x82\\x9b2J"},
        {"two-byte overlong line feed", "\xc0\x8a", "\\xc0\\x8a"},
        {"two-byte overlong of the highest ASCII", "\xc1\xbf", "\\xc1\\xbf"},
        {"four-byte overlong", "\xf0\x80\x80\x8a", "\\xf0\\x80\\x80\\x8a"},
        {"first surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"last surrogate", "\xed\xbf\xbf", "\\xed\\xbf\\xbf"},
        {"surrogate pair", "\xed\xa0\xbd\xed\xb2\xa9", "\\xed\\xa0\\xbd\\xed\\xb2\\xa9"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"lead bytes no code point has", "\xf5\x80\x80\x80 \xfe\xff", "\\xf5\\x80\\x80\\x80 \\xfe\\xff"},
        {"lone continuation bytes", "x\x80y\xbf", "x\\x80y\\xbf"},
        {"a continuation byte too many", "\xc3\xa9\xa9", "\xc3\xa9\\xa9"},
        {"Latin-1 text", "\xe9t\xe9", "\\xe9t\\xe9"},
        {"truncated before a character",
         "\xe2\x82"
         "a",
         "\\xe2\\x82"
         "a"},
        {"truncated before a well-formed sequence", "\xf0\x9f\xe2\x82\xac", "\\xf0\\x9f\xe2\x82\xac"},
        {"truncated at the end", "euro \xe2\x82", "euro \\xe2\\x82"},
        {"truncated four-byte", "\xf0\x9f\x98", "\\xf0\\x9f\\x98"},
        // The limits of each lead byte's range stay whole.
        {"well-formed limits",
         "\xc2\x80|\xdf\xbf|\xe0\xa0\x80|\xed\x9f\xbf|\xee\x80\x80|\xef\xbf\xbf|\xf0\x90\x80\x80|"
         "\xf4\x8f\xbf\xbf",
         "\\u0080|\xdf\xbf|\xe0\xa0\x80|\xed\x9f\xbf|\xee\x80\x80|\xef\xbf\xbf|\xf0\x90\x80\x80|"
         "\xf4\x8f\xbf\xbf"},
    };
    std::unique_ptr<FileLogger> fileLogger = makeLogger(false, folder.path());
    for (const Case& c : cases) {
        log(*fileLogger, nullptr, Logger::ALERT, c.text);
    }
    fileLogger->flush();

    // Compared line by line, so that a failure names its case.
    const std::string content = readFile(folder.file("pelotune.log"));
    size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t end = content.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(content.substr(at, end - at), std::string("2014-05-06 13:59:59:ALERT:  ") + c.written);
        at = end + 1;
    }
    EXPECT_EQ(at, content.size());
}

// Whether `bytes` is well-formed UTF-8, as the C library's converter judges it.
bool wellFormedUtf8(const std::string& bytes)
{
    iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no UTF-8 converter";
        return false;
    }
    std::string in = bytes;
    std::vector<char> out(4 * in.size() + 4);
    char* from = in.data();
    size_t fromLeft = in.size();
    char* to = out.data();
    size_t toLeft = out.size();
    const bool converted = iconv(converter, &from, &fromLeft, &to, &toLeft) != static_cast<size_t>(-1);
    iconv_close(converter);
    return converted && fromLeft == 0;
}

// Whether `bytes` holds a C0 control, DEL, or a C1 control in UTF-8 (C2 80 to C2 9F).
bool holdsControls(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool c1 = byte == 0xC2 && i + 1 < bytes.size() &&
                        static_cast<unsigned char>(bytes[i + 1]) <= 0x9F &&
                        static_cast<unsigned char>(bytes[i + 1]) >= 0x80;
        if (byte < 0x20 || byte == 0x7F || c1) {
            return true;
        }
    }
    return false;
}

std::string hex(const std::string& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
        text += ' ';
    }
    return text;
}

// Random texts, their bytes drawn mostly from those that make or break a UTF-8 sequence: each becomes
// exactly one line that a strict UTF-8 reader takes whole and that holds no control, and a text that
// is well-formed and free of controls is written as it stands. PELOTUNE_RANDOM_RUNS sets the number of
// texts (default 2000); a failure names the seed that makes its text.
TEST_F(FileLoggerTest, AnyTextBecomesOneLineOfWellFormedUtf8WithoutControls)
{
    int runs = 2000;
    if (const char* wanted = std::getenv("PELOTUNE_RANDOM_RUNS")) {
        runs = std::max(1, std::atoi(wanted));
    }
    const std::uint32_t firstSeed = 20261212;
    static const unsigned char kTelling[] = {'a',  '\\', '\n', '\r', '\t', 0x1B, 0x7F, 0x80, 0x8A, 0x8F,
                                             0x90, 0x9B, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                             0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};
    auto textOf = [&](std::uint32_t seed) {
        std::mt19937 random(seed);
        std::string text(std::uniform_int_distribution<int>(1, 24)(random), 'a');
        for (char& c : text) {
            const bool telling = std::uniform_int_distribution<int>(0, 1)(random) == 0;
            c = static_cast<char>(
                telling ? kTelling[std::uniform_int_distribution<size_t>(0, sizeof kTelling - 1)(random)]
                        : std::uniform_int_distribution<int>(1, 255)(random));
        }
        return text;
    };

    std::unique_ptr<FileLogger> fileLogger = makeLogger(false, folder.path());
    for (int run = 0; run < runs; ++run) {
        log(*fileLogger, nullptr, Logger::ALERT, textOf(firstSeed + static_cast<std::uint32_t>(run)).c_str());
    }
    fileLogger->flush();

    const std::string content = readFile(folder.file("pelotune.log"));
    const std::string prefix = "2014-05-06 13:59:59:ALERT:  ";
    size_t at = 0;
    for (int run = 0; run < runs; ++run) {
        const std::uint32_t seed = firstSeed + static_cast<std::uint32_t>(run);
        const std::string text = textOf(seed);
        const size_t end = content.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "seed " << seed << ": " << hex(text);
        const std::string line = content.substr(at, end - at);
        at = end + 1;
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << "seed " << seed << ": " << hex(text);
        const std::string written = line.substr(prefix.size());
        EXPECT_TRUE(wellFormedUtf8(written)) << "seed " << seed << ": " << hex(text) << "-> " << hex(written);
        EXPECT_FALSE(holdsControls(written)) << "seed " << seed << ": " << hex(text) << "-> " << hex(written);
        if (wellFormedUtf8(text) && !holdsControls(text)) {
            EXPECT_EQ(written, text) << "seed " << seed << ": " << hex(text);
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(at, content.size());
}

TEST_F(FileLoggerTest, CoreEntriesNeverReachTheFile)
{
    std::unique_ptr<FileLogger> fileLogger = makeLogger(false, folder.path());
    Logger::Category* core = logger.getCategory(String("rezezaz.core"));
    log(*fileLogger, core, Logger::ERROR, "core error");
    log(*fileLogger, core, Logger::EXCESS, "Opening file: x");
    EXPECT_FALSE(fileExists(folder.file("pelotune.log")));

    log(*fileLogger, nullptr, Logger::ERROR, "other");
    fileLogger->flush();
    EXPECT_EQ(readFile(folder.file("pelotune.log")), "2014-05-06 13:59:59:ERROR:  other\n");
}

// The file logger on the process logger hears the file stream announce the file it opens,
// in the core category, from inside its own opening; that line must not reach the file.
TEST_F(FileLoggerTest, TheFileStreamsOwnOpeningLineStaysOut)
{
    Logger* processLogger = Log::getInstance();
    {
        FileLogger fileLogger(false, String(folder.path().c_str()), String("pelotune"), processLogger);
        processLogger->addLogEntry(String(), Logger::ALERT, String("hello"));
        processLogger->flush();
    }
    const std::string content = readFile(folder.file("pelotune.log"));
    EXPECT_EQ(content.find("Opening file"), std::string::npos) << content;
    EXPECT_NE(content.find(":ALERT:  hello\n"), std::string::npos) << content;
}

TEST_F(FileLoggerTest, RegistersWithItsLoggerForItsLifetime)
{
    {
        std::unique_ptr<FileLogger> fileLogger = makeLogger(false, folder.path());
        logger.setMasterReportingLevel(Logger::DEBUG);
        logger.addLogEntry(String(), Logger::EXCESS, String("dropped by the logger"));
        logger.addLogEntry(String(), Logger::WARNING, String("kept"));
        logger.flush();
        const std::string content = readFile(folder.file("pelotune.log"));
        EXPECT_NE(content.find(":        Master Reporting Level is 4\n"), std::string::npos) << content;
        EXPECT_NE(content.find(":WARNING:kept\n"), std::string::npos) << content;
        EXPECT_EQ(content.find("dropped"), std::string::npos) << content;
    }
    // Gone from the logger: logging on must not reach the destroyed listener.
    logger.addLogEntry(String(), Logger::ERROR, String("after"));
    EXPECT_EQ(readFile(folder.file("pelotune.log")).find("after"), std::string::npos);
}

// Two runs of the program, one file logger each: without the daily flag the second run
// empties the file at its first entry; with it, the second run appends to the day's file.
TEST_F(FileLoggerTest, EachRunEmptiesItsFileUnlessDaily)
{
    struct Case
    {
        bool daily;
        const char* fileName;
        const char* expected;
        // The previous run's log kept beside the file; null when none is kept.
        const char* previous;
    };
    const std::string first = "2014-05-06 13:59:59:ALERT:  first run\n";
    const std::string second = "2014-05-06 13:59:59:ALERT:  second run\n";
    const std::string third = "2014-05-06 13:59:59:ALERT:  third run\n";
    const std::string perRun = third + third;
    const std::string perRunPrevious = second + second;
    const std::string daily = "old line\n" + first + first + second + second + third + third;
    const Case cases[] = {
        {false, "pelotune.log", perRun.c_str(), perRunPrevious.c_str()},
        {true, "pelotune_2014-05-06.log", daily.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        TemporaryFolder runFolder;
        const std::string path = runFolder.file(c.fileName);
        ASSERT_TRUE(writeFile(path, "old line\n"));

        for (const char* run : {"first run", "second run", "third run"}) {
            const std::string before = readFile(path);
            std::unique_ptr<FileLogger> fileLogger = makeLogger(c.daily, runFolder.path());
            // Nothing is opened before the first entry.
            EXPECT_EQ(readFile(path), before);
            log(*fileLogger, nullptr, Logger::ALERT, run);
            // Opened once a run: later entries keep the run's file and its predecessor.
            log(*fileLogger, nullptr, Logger::ALERT, run);
        }
        EXPECT_EQ(readFile(path), c.expected);
        if (c.previous) {
            EXPECT_EQ(readFile(path + ".1"), c.previous);
        } else {
            EXPECT_FALSE(fileExists(path + ".1"));
        }
    }
}

TEST_F(FileLoggerTest, DailyFileMovesOnAtLocalMidnight)
{
    struct Case
    {
        const char* name;
        std::time_t first;
        std::time_t second;
        const char* firstFile;
        const char* secondFile; // null when both entries share the first file
    };
    const Case cases[] = {
        {"midnight", ManualClock::local(2014, 5, 6, 23, 59, 59), ManualClock::local(2014, 5, 7, 0, 0, 1),
         "pelotune_2014-05-06.log", "pelotune_2014-05-07.log"},
        {"new year", ManualClock::local(2014, 12, 31, 23, 59, 59), ManualClock::local(2015, 1, 1, 0, 0, 1),
         "pelotune_2014-12-31.log", "pelotune_2015-01-01.log"},
        {"same day of the next year", ManualClock::local(2014, 5, 6, 12, 0, 0),
         ManualClock::local(2015, 5, 6, 12, 0, 0), "pelotune_2014-05-06.log", "pelotune_2015-05-06.log"},
        {"same day", ManualClock::local(2014, 5, 6, 0, 0, 1), ManualClock::local(2014, 5, 6, 23, 59, 59),
         "pelotune_2014-05-06.log", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder runFolder;
        std::unique_ptr<FileLogger> fileLogger = makeLogger(true, runFolder.path());
        clock.set(c.first);
        log(*fileLogger, nullptr, Logger::DEBUG, "before", static_cast<unsigned long long>(c.first) * 1000);
        clock.set(c.second);
        log(*fileLogger, nullptr, Logger::DEBUG, "after", static_cast<unsigned long long>(c.second) * 1000);
        fileLogger->flush();

        const std::string first = readFile(runFolder.file(c.firstFile));
        if (c.secondFile == nullptr) {
            EXPECT_NE(first.find("before"), std::string::npos);
            EXPECT_NE(first.find("after"), std::string::npos);
        } else {
            EXPECT_NE(first.find("before"), std::string::npos);
            EXPECT_EQ(first.find("after"), std::string::npos);
            const std::string second = readFile(runFolder.file(c.secondFile));
            EXPECT_EQ(second.find("before"), std::string::npos);
            EXPECT_NE(second.find("after"), std::string::npos);
        }
    }
}

// Local midnight ten hours ahead of UTC: the new day's file begins with a line stamped in
// the afternoon of the day before.
TEST_F(FileLoggerTest, FileDateIsLocalWhileLineTimeIsUtc)
{
    std::unique_ptr<FileLogger> fileLogger = makeLogger(true, folder.path());
    clock.set(ManualClock::local(2014, 5, 7, 0, 0, 1));
    log(*fileLogger, nullptr, Logger::DEBUG, "just after midnight",
        static_cast<unsigned long long>(clock()) * 1000);
    fileLogger->flush();

    EXPECT_EQ(readFile(folder.file("pelotune_2014-05-07.log")),
              "2014-05-06 14:00:01:DEBUG:  just after midnight\n");
}

TEST_F(FileLoggerTest, WithoutTheDailyFlagOneFileServesEveryDay)
{
    std::unique_ptr<FileLogger> fileLogger = makeLogger(false, folder.path());
    log(*fileLogger, nullptr, Logger::DEBUG, "before");
    clock.advance(2);
    log(*fileLogger, nullptr, Logger::DEBUG, "after");
    fileLogger->flush();

    EXPECT_EQ(readFile(folder.file("pelotune.log")),
              "2014-05-06 13:59:59:DEBUG:  before\n2014-05-06 13:59:59:DEBUG:  after\n");
}

// A crash or a kill loses no line already logged: each entry is on disk when addLogEntry returns.
TEST_F(FileLoggerTest, EachEntryIsOnDiskAtOnce)
{
    for (bool daily : {false, true}) {
        SCOPED_TRACE(daily ? "daily" : "per run");
        TemporaryFolder runFolder;
        std::unique_ptr<FileLogger> fileLogger = makeLogger(daily, runFolder.path());
        const std::string path = runFolder.file(daily ? "pelotune_2014-05-06.log" : "pelotune.log");
        std::string expected;
        for (const char* text : {"one", "two", "three"}) {
            log(*fileLogger, nullptr, Logger::ALERT, text);
            expected += std::string("2014-05-06 13:59:59:ALERT:  ") + text + "\n";
            EXPECT_EQ(readFile(path), expected);
        }
    }
}

// A full disk takes the lines but does not stop the program.
// A full disk loses the lines; the user hears of it once, on standard error.
TEST_F(FileLoggerTest, FullDiskLosesTheLinesWithoutACrash)
{
    const std::string path = folder.file("pelotune_2014-05-06.log");
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    std::unique_ptr<FileLogger> fileLogger = makeLogger(true, folder.path());
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i) {
        log(*fileLogger, nullptr, Logger::ERROR, "nowhere to go");
    }
    fileLogger->flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot write the log file " + path + ": log entries are lost\n");
}

// Entries that arrive while the file can't be opened are dropped, and the user is told once on
// standard error where the log should have gone; each later entry tries again.
TEST_F(FileLoggerTest, UnopenableFolderDropsEntriesUntilItCanBeOpened)
{
    for (bool daily : {false, true}) {
        SCOPED_TRACE(daily ? "daily" : "per run");
        TemporaryFolder runFolder;
        const std::string missing = runFolder.file("later");
        const char* name = daily ? "/pelotune_2014-05-06.log" : "/pelotune.log";
        std::unique_ptr<FileLogger> fileLogger = makeLogger(daily, missing);
        testing::internal::CaptureStderr();
        log(*fileLogger, nullptr, Logger::ERROR, "lost one");
        log(*fileLogger, nullptr, Logger::ERROR, "lost two");
        fileLogger->flush();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Cannot write the log file " + missing + name + ": log entries are lost\n");

        ASSERT_EQ(mkdir(missing.c_str(), 0700), 0);
        log(*fileLogger, nullptr, Logger::ERROR, "kept");
        fileLogger->flush();
        EXPECT_EQ(readFile(missing + name), "2014-05-06 13:59:59:ERROR:  kept\n");
    }
}

} // namespace
