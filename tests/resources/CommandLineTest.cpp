// The installed program's command line: --help and --version answer and exit as every installed
// program does, without a display, a window, the stick or the log; anything else it does not take
// is refused with the reason and the usage, also over a shell without a display, where a start says
// in one line that it needs one, as it does for a display that does not open. The toolkit's own
// options are known and reach the toolkit.
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Variables = std::vector<std::pair<QString, QString>>;

struct ProgramRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
    bool dataFolderMade = false;
};

// The environment of a run with its data and settings in the given home folder. `display` false has
// no display at all; true the offscreen platform, which opens no window anywhere.
QProcessEnvironment programEnvironment(const QTemporaryDir& home, bool display, const Variables& variables = {})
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
    for (const auto& [name, value] : variables) {
        environment.insert(name, value);
    }
    return environment;
}

// Runs the program to its end in a fresh home folder.
ProgramRun runProgram(const QStringList& arguments, bool display, const Variables& variables = {})
{
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(programEnvironment(home, display, variables));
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

// Whether the program, started so in a fresh home folder, opens its window: it is up once it has
// written its log, and is ended then. `err` gets what it wrote on its error output.
bool windowOpens(const QStringList& arguments, const Variables& variables, std::string* err = nullptr)
{
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(programEnvironment(home, false, variables));
    program.start(PELOTUNE_PROGRAM, arguments);
    if (!program.waitForStarted(-1)) {
        return false;
    }
    const QString log = home.filePath("data/Drivana/Pelotune/pelotune.log");
    while (!QFile::exists(log) && !program.waitForFinished(50)) {
    }
    const bool running = program.state() == QProcess::Running;
    if (!running) {
        ADD_FAILURE() << program.readAllStandardError().toStdString();
    }
    program.kill();
    program.waitForFinished(-1);
    if (err != nullptr) {
        *err = program.readAllStandardError().toStdString();
    }
    return running;
}

// A display number that no X server holds on this computer: neither its socket nor its lock file is
// there.
QString absentDisplay()
{
    for (int number = 77;; ++number) {
        if (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFile::exists(QString("/tmp/.X%1-lock").arg(number))) {
            return QString(":%1").arg(number);
        }
    }
}

TEST(CommandLineTest, APlatformNamedOnTheCommandLineReachesTheToolkitAndTheWindowOpens)
{
    // Without one in the environment: the toolkit would otherwise try X11 and abort.
    const QStringList cases[] = {
        {"-platform", "offscreen"},
        {"-platform=offscreen"},
        {"--platform=offscreen", "-style=fusion", "-reverse"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        EXPECT_TRUE(windowOpens(arguments, {}));
    }
}

// A display that is named but does not open (a stale one forwarded over SSH, say) is named in one line
// with where it came from, and so is a Wayland display alone, which the program cannot show its window
// on; the toolkit never gets to abort on them.
TEST(CommandLineTest, ADisplayThatCannotBeOpenedIsNamedInOneLine)
{
    const QString absent = absentDisplay();
    struct Case
    {
        const char* name;
        QStringList arguments;
        Variables variables;
        QString said;
    };
    const QString cannotOpen = "Pelotune cannot open the X11 display \"" + absent + "\" (from %1): check that its X "
                               "server runs and lets this user in, or name another display.";
    const QString needs = "Pelotune needs a graphical display (X11, or Wayland with XWayland), and ";
    const Case cases[] = {
        {"DISPLAY", {}, {{"DISPLAY", absent}}, cannotOpen.arg("DISPLAY")},
        {"-display", {"-display", absent}, {}, cannotOpen.arg("-display")},
        {"--display=", {"--display=" + absent}, {}, cannotOpen.arg("-display")},
        // The display named on the command line is the one the toolkit would open.
        {"-display over DISPLAY", {"-display", absent}, {{"DISPLAY", qEnvironmentVariable("DISPLAY", ":0")}},
         cannotOpen.arg("-display")},
        {"X11 chosen", {"-platform", "xcb"}, {{"DISPLAY", absent}}, cannotOpen.arg("DISPLAY")},
        {"X11 chosen in the environment", {}, {{"DISPLAY", absent}, {"QT_QPA_PLATFORM", "xcb"}},
         cannotOpen.arg("DISPLAY")},
        {"X11 chosen without a display", {}, {{"QT_QPA_PLATFORM", "xcb"}},
         needs + "neither DISPLAY nor WAYLAND_DISPLAY is set."},
        {"Wayland alone", {}, {{"WAYLAND_DISPLAY", "wayland-77"}},
         needs + "DISPLAY is not set: the Wayland display \"wayland-77\" alone cannot show its window."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(c.arguments, false, c.variables);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.said.toStdString() + "\n");
        EXPECT_FALSE(run.dataFolderMade) << "the log was opened";
    }
}

// A platform the user chose is the toolkit's to open, whatever DISPLAY holds; and a display that
// opens is taken, named by DISPLAY or on the command line.
TEST(CommandLineTest, AChosenPlatformOrADisplayThatOpensOpensTheWindow)
{
    const QString absent = absentDisplay();
    struct Case
    {
        const char* name;
        QStringList arguments;
        Variables variables;
    };
    std::vector<Case> cases = {
        {"offscreen in the environment", {}, {{"DISPLAY", absent}, {"QT_QPA_PLATFORM", "offscreen"}}},
        {"offscreen on the command line", {"-platform", "offscreen"}, {{"DISPLAY", absent}}},
    };
    // The test's own X server, where it has one (the suite runs under Xvfb). The toolkit's X platform
    // reads the keyboard map through libxkbcommon, which hands strndup names that end at their length,
    // not at a NUL: AddressSanitizer's strict string checks would take that for an overflow.
    const QString real = qEnvironmentVariable("DISPLAY");
    if (!real.isEmpty()) {
        const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
        const std::pair<QString, QString> lenient{
            "ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "strict_string_checks=0"};
        cases.push_back({"DISPLAY", {}, {{"DISPLAY", real}, lenient}});
        cases.push_back({"-display", {"-display", real}, {{"WAYLAND_DISPLAY", "wayland-77"}, lenient}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(windowOpens(c.arguments, c.variables));
    }
}

// A platform the toolkit does not have here (the package brings X11 and the toolkit's off-screen
// ones; Wayland's plugin comes with another package) would make the toolkit abort. Where an X11
// display opens, the window opens on it and one line says so; otherwise one line says why the
// window cannot open. A list of platforms to try in turn goes on with the ones installed.
TEST(CommandLineTest, APlatformThatIsNotInstalledGivesWayToX11OrIsNamedInOneLine)
{
    const QString absent = absentDisplay();
    const QString real = qEnvironmentVariable("DISPLAY");
    const bool waylandInstalled = !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms")
                                       .entryList({"*wayland*"})
                                       .isEmpty();
    struct Case
    {
        std::string name;
        QStringList arguments;
        Variables variables;
        bool opens;
        std::string said;   // the line's start, up to the platforms installed here; empty: no line
        std::string reason; // the line's end, after them
    };
    auto cannotUse = [](const char* platform, const char* from) {
        return std::string("Pelotune cannot use the Qt platform \"") + platform + "\" (from " + from +
               "): it is not installed here (installed: ";
    };
    const std::string noDisplay = "), and no X11 display is set to stand in for it (DISPLAY).";
    std::vector<Case> cases = {
        {"a typing error, no display",
         {},
         {{"QT_QPA_PLATFORM", "xbc"}},
         false,
         cannotUse("xbc", "QT_QPA_PLATFORM"),
         noDisplay},
        {"a typing error on the command line, a display that does not open",
         {"-platform", "xbc"},
         {{"DISPLAY", absent}},
         false,
         cannotUse("xbc", "-platform"),
         "), and the X11 display \"" + absent.toStdString() +
             "\" (from DISPLAY) that would stand in for it cannot be opened."},
        // The toolkit would try X11 alone: its display is checked.
        {"a list with X11 installed, a display that does not open",
         {},
         {{"QT_QPA_PLATFORM", "xbc;xcb"}, {"DISPLAY", absent}},
         false,
         "Pelotune cannot open the X11 display \"" + absent.toStdString() +
             "\" (from DISPLAY): check that its X "
             "server runs and lets this user in, or "
             "name another display.",
         ""},
    };
    if (!waylandInstalled) {
        cases.push_back({"Wayland alone",
                         {},
                         {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-77"}},
                         false,
                         cannotUse("wayland", "QT_QPA_PLATFORM"),
                         noDisplay});
        cases.push_back({"Wayland, no display at all",
                         {},
                         {{"QT_QPA_PLATFORM", "wayland"}},
                         false,
                         cannotUse("wayland", "QT_QPA_PLATFORM"),
                         noDisplay});
        cases.push_back(
            {"Wayland, an X11 display that does not open",
             {},
             {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", absent}, {"WAYLAND_DISPLAY", "wayland-77"}},
             false,
             cannotUse("wayland", "QT_QPA_PLATFORM"),
             "), and the X11 display \"" + absent.toStdString() +
                 "\" (from DISPLAY) that would stand in for it cannot be opened."});
    }
    // Where the test has an X server of its own (the suite runs under Xvfb); see the test above for the
    // sanitizer's option.
    if (!real.isEmpty()) {
        const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
        const std::pair<QString, QString> lenient{
            "ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "strict_string_checks=0"};
        const std::string instead = "); the window opens through X11 on the display \"" + real.toStdString();
        cases.push_back({"a typing error, a display that opens",
                         {},
                         {{"QT_QPA_PLATFORM", "xbc"}, {"DISPLAY", real}, lenient},
                         true,
                         cannotUse("xbc", "QT_QPA_PLATFORM"),
                         instead + "\" (from DISPLAY) instead."});
        cases.push_back({"a list that holds X11",
                         {},
                         {{"QT_QPA_PLATFORM", "xbc;xcb"}, {"DISPLAY", real}, lenient},
                         true,
                         "",
                         ""});
        if (!waylandInstalled) {
            cases.push_back({"Wayland in the environment, with DISPLAY as Wayland desktops set it",
                             {},
                             {{"QT_QPA_PLATFORM", "wayland"},
                              {"DISPLAY", real},
                              {"WAYLAND_DISPLAY", "wayland-77"},
                              lenient},
                             true,
                             cannotUse("wayland", "QT_QPA_PLATFORM"),
                             instead + "\" (from DISPLAY) instead."});
            cases.push_back({"Wayland on the command line",
                             {"-platform", "wayland"},
                             {{"DISPLAY", real}, lenient},
                             true,
                             cannotUse("wayland", "-platform"),
                             instead + "\" (from DISPLAY) instead."});
            cases.push_back({"Wayland with its options, the display on the command line",
                             {"-display", real},
                             {{"QT_QPA_PLATFORM", "wayland:nodecorations"}, lenient},
                             true,
                             cannotUse("wayland:nodecorations", "QT_QPA_PLATFORM"),
                             instead + "\" (from -display) instead."});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        if (c.opens) {
            EXPECT_TRUE(windowOpens(c.arguments, c.variables, &err));
        } else {
            const ProgramRun run = runProgram(c.arguments, false, c.variables);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(run.dataFolderMade) << "the log was opened";
            err = run.err;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        }
        const std::string line = err.substr(0, err.find('\n'));
        if (c.said.empty()) {
            EXPECT_EQ(err.find("Pelotune cannot"), std::string::npos) << err;
            EXPECT_EQ(err.find("platform plugin"), std::string::npos)
                << "the toolkit's own complaint: " << err;
            continue;
        }
        EXPECT_EQ(line.rfind(c.said, 0), 0u) << err;
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.reason.size())), c.reason) << err;
        if (!c.reason.empty() && c.reason[0] == ')') {
            EXPECT_NE(line.find("xcb"), std::string::npos) << "names the platforms installed: " << line;
        }
    }
}

} // namespace
