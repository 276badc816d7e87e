// The installed program's command line: --help and --version answer and exit as every installed
// program does, without a display, a window, the stick or the log; anything else it does not take
// is refused with the reason and the usage.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

struct ProgramRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
    bool dataFolderMade = false;
};

// Runs the program with its data and settings in a fresh home folder. `display` false runs it with
// no display at all; true on the offscreen platform, which opens no window anywhere.
ProgramRun runProgram(const QStringList& arguments, bool display)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_RUNTIME_DIR", home.path());
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    if (display) {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(PELOTUNE_PROGRAM, arguments);
    ProgramRun run;
    // A program that opened its window instead would run on: the test's time-out ends it.
    if (!program.waitForFinished(-1) || program.exitStatus() != QProcess::NormalExit) {
        return run;
    }
    run.exitCode = program.exitCode();
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    run.dataFolderMade = QDir(home.filePath("data")).exists();
    return run;
}

TEST(CommandLineTest, HelpAndVersionAnswerWithoutADisplayAndExit)
{
    struct Case
    {
        QStringList arguments;
        std::string printed;
    };
    const std::string version = std::string("Pelotune ") + PELOTUNE_VERSION + "\n";
    const Case cases[] = {
        {{"--version"}, version},
        {{"-v"}, version},
        // A toolkit option before it is not read as bundled letters (-reverse holds a v).
        {{"-reverse", "--version"}, version},
        {{"--help"}, "Usage: "},
        {{"-h"}, "Usage: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = runProgram(c.arguments, false);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (c.printed == version) {
            EXPECT_EQ(run.out, version);
        } else {
            EXPECT_EQ(run.out.rfind(c.printed, 0), 0u) << run.out;
            EXPECT_NE(run.out.find("-h, --help"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("-v, --version"), std::string::npos) << run.out;
        }
        EXPECT_FALSE(run.dataFolderMade) << "the log was opened";
    }
}

TEST(CommandLineTest, WhatTheProgramDoesNotTakeIsRefusedWithTheUsage)
{
    struct Case
    {
        QStringList arguments;
        std::string error;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "Unknown option 'frobnicate'."},
        {{"-x"}, "Unknown option 'x'."},
        // The toolkit takes its own options; what is left is still judged.
        {{"-platform", "offscreen", "--frobnicate"}, "Unknown option 'frobnicate'."},
        {{"meter.log"}, "Unexpected argument 'meter.log'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = runProgram(c.arguments, true);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Usage: "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(run.dataFolderMade) << "the log was opened";
    }
}

} // namespace
