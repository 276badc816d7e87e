// The installed program's command line: --help and --version answer and exit as every installed
// program does, without a display, a window, the stick or the log; anything else it does not take
// is refused with the reason and the usage, also over a shell without a display, where a start says
// in one line that it needs one. The toolkit's own options are known and reach the toolkit.
#include <QDir>
#include <QFile>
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

// The environment of a run with its data and settings in the given home folder. `display` false has
// no display at all; true the offscreen platform, which opens no window anywhere.
QProcessEnvironment programEnvironment(const QTemporaryDir& home, bool display)
{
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
    return environment;
}

// Runs the program to its end in a fresh home folder.
ProgramRun runProgram(const QStringList& arguments, bool display)
{
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(programEnvironment(home, display));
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
        // The toolkit's options, in any of the forms it is given them, are known ones.
        {{"-style", "fusion", "--platform=offscreen", "-display", ":7", "-widgetcount", "--version"}, version},
        {{"--help"}, "Usage: "},
        {{"-h"}, "Usage: "},
        {{"--help-all"}, "Usage: "},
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
            // Only --help-all lists the toolkit's options.
            EXPECT_EQ(run.out.find("--platform <") != std::string::npos, c.arguments.first() == "--help-all")
                << run.out;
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
        {{"--version", "meter.log"}, "Unexpected argument 'meter.log'."},
        {{"-platform"}, "Missing value after '-platform'."},
    };
    for (const bool display : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arguments.join(' ').toStdString() + (display ? " (display)" : " (no display)"));
            const ProgramRun run = runProgram(c.arguments, display);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("Usage: "), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(run.dataFolderMade) << "the log was opened";
        }
    }
}

TEST(CommandLineTest, WithoutADisplayAStartSaysSoInOneLineAndExits)
{
    // A toolkit option is no display either.
    for (const QStringList& arguments : {QStringList{}, QStringList{"-style", "fusion"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProgramRun run = runProgram(arguments, false);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Pelotune needs a graphical display (X11, or Wayland with XWayland)"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_FALSE(run.dataFolderMade) << "the log was opened";
    }
}

TEST(CommandLineTest, APlatformNamedOnTheCommandLineReachesTheToolkitAndTheWindowOpens)
{
    // Without one in the environment: the toolkit would otherwise try X11 and abort. The window is up
    // once it has written its log.
    const QStringList cases[] = {
        {"-platform", "offscreen"},
        {"-platform=offscreen"},
        {"--platform=offscreen", "-style=fusion", "-reverse"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QTemporaryDir home;
        QProcess program;
        program.setProcessEnvironment(programEnvironment(home, false));
        program.start(PELOTUNE_PROGRAM, arguments);
        ASSERT_TRUE(program.waitForStarted(-1));
        const QString log = home.filePath("data/Drivana/Pelotune/pelotune.log");
        while (!QFile::exists(log) && !program.waitForFinished(50)) {
        }
        EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
        program.kill();
        program.waitForFinished(-1);
    }
}

} // namespace
