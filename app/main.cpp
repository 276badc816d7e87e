#include "app/Pelotune.h"
#include "core/Log.h"

#include <QApplication>
#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would otherwise reach into the headers above.
#include <X11/Xlib.h>

namespace {

// The options the toolkit reads for itself: the GUI application's, the widgets' and the X11 platform's.
// They are known to the program's own command line, listed by --help-all, and handed on to the GUI
// application.
struct ToolkitOption
{
    const char* name;
    const char* valueName; // null for an option without a value
    const char* description;
};

constexpr ToolkitOption TOOLKIT_OPTIONS[] = {
    {"platform", "platformName[:options]", "Platform plugin, such as xcb, wayland or offscreen."},
    {"platformpluginpath", "path", "Folder of the platform plugins."},
    {"platformtheme", "theme", "Platform theme."},
    {"plugin", "plugin", "Further plugin to load; may be given more than once."},
    {"qwindowgeometry", "geometry", "Geometry of the main window in the X11 form, such as 640x480+50+50."},
    {"geometry", "geometry", "The same, under X11."},
    {"qwindowicon", "icon", "Default window icon."},
    {"icon", "icon", "The same, under X11."},
    {"qwindowtitle", "title", "Title of the first window."},
    {"title", "title", "The same, under X11."},
    {"reverse", nullptr, "Lays the windows out from right to left."},
    {"session", "session", "Restores the program from an earlier session."},
    {"style", "style", "Widget style, such as Fusion."},
    {"stylesheet", "file", "Style sheet for the widgets."},
    {"widgetcount", nullptr, "Prints at the end how many widgets were left and the most that existed."},
    {"display", "display", "X11 display, hostname:screen_number."},
    {"name", "name", "Application name under X11."},
    {"visual", "id", "X11 visual."},
    {"nograb", nullptr, "Never grabs the mouse or the keyboard (debugging)."},
    {"dograb", nullptr, "Grabs them even under a debugger."},
    {"testability", nullptr, "Loads the testability plugin."},
    {"qdevel", nullptr, "Development helper of the widgets."},
    {"qmljsdebugger", "value", "QML/JS debugger, port:1234[,block]."},
};

void describe(QCommandLineParser& parser, bool listToolkitOptions)
{
    parser.setApplicationDescription(
        "Sets up, zeroes, calibrates and updates crank power meters through an ANT USB stick.");
    // The toolkit's options are written with one dash (-platform, -style): read them whole, never as
    // bundled letters, or -reverse would be taken for -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    for (const ToolkitOption& toolkit : TOOLKIT_OPTIONS) {
        QCommandLineOption option(toolkit.name, toolkit.description);
        if (toolkit.valueName != nullptr) {
            option.setValueName(toolkit.valueName);
        }
        if (!listToolkitOptions) {
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        }
        parser.addOption(option);
    }
}

// The toolkit's options again, each in the one form the GUI application reads ("-name value"), whichever
// form they were given in ("--name=value", "-name=value"), after the program's own name. Without
// -platform where `platform` is false: the platform then goes through the environment.
std::vector<QByteArray> toolkitArguments(const QCommandLineParser& parser, const char* program, bool platform)
{
    std::vector<QByteArray> arguments{QByteArray(program)};
    for (const ToolkitOption& toolkit : TOOLKIT_OPTIONS) {
        if (!platform && QByteArray(toolkit.name) == "platform") {
            continue;
        }
        const QByteArray option = QByteArray("-") + toolkit.name;
        if (toolkit.valueName == nullptr) {
            if (parser.isSet(toolkit.name)) {
                arguments.push_back(option);
            }
            continue;
        }
        for (const QString& value : parser.values(toolkit.name)) {
            arguments.push_back(option);
            arguments.push_back(value.toLocal8Bit());
        }
    }
    return arguments;
}

// The platform the user chose: the last -platform of the command line, else QT_QPA_PLATFORM; empty
// where there is none.
QString askedPlatform(const QCommandLineParser& parser)
{
    if (parser.isSet("platform")) {
        return parser.values("platform").constLast();
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

// The name of a platform entry, without the options after ":", in lower case as the toolkit matches it.
QString platformName(const QString& entry)
{
    return entry.section(':', 0, 0).trimmed().toLower();
}

// Whether the platform entries are X11 alone ("xcb", with its options after ":"): the one platform
// whose display the program checks before the toolkit, which aborts on a display it cannot open.
bool onlyX11(const QStringList& entries)
{
    return !entries.isEmpty() && std::all_of(entries.begin(), entries.end(), [](const QString& entry) {
        return platformName(entry) == "xcb";
    });
}

// The platforms the toolkit can load here, by the names their plugins answer to, sorted: those in the
// folders it looks in (the "platforms" folder of each library path, and the folder named by
// -platformpluginpath or QT_QPA_PLATFORM_PLUGIN_PATH). The plugins' descriptions are read from
// their files; none is loaded.
QStringList installedPlatforms(const QCommandLineParser& parser)
{
    QStringList folders;
    const QString own = parser.isSet("platformpluginpath")
                            ? parser.values("platformpluginpath").constLast()
                            : qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!own.isEmpty()) {
        folders << own;
    }
    for (const QString& path : QCoreApplication::libraryPaths()) {
        folders << path + "/platforms";
    }
    QStringList names;
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
            if (!QLibrary::isLibrary(file.fileName())) {
                continue;
            }
            const QJsonObject description = QPluginLoader(file.absoluteFilePath()).metaData();
            for (const QJsonValue& key : description.value("MetaData").toObject().value("Keys").toArray()) {
                const QString name = key.toString().toLower();
                if (!name.isEmpty() && !names.contains(name)) {
                    names << name;
                }
            }
        }
    }
    names.sort();
    return names;
}

// Whether an X server answers at the display and lets this user in: what the toolkit's X11 platform
// asks first.
bool x11DisplayOpens(const QString& name)
{
    Display* display = XOpenDisplay(name.toLocal8Bit().constData());
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

// The X11 display the toolkit would open: the last -display, else DISPLAY; and where it came from.
QString x11Display(const QCommandLineParser& parser, QString* from)
{
    const bool named = parser.isSet("display");
    *from = named ? "-display" : "DISPLAY";
    return named ? parser.values("display").constLast() : qEnvironmentVariable("DISPLAY");
}

// Why the window cannot open on X11, in one line; empty when its display opens.
QString x11Problem(const QCommandLineParser& parser)
{
    QString from;
    const QString display = x11Display(parser, &from);
    if (display.isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            return QString("Pelotune needs a graphical display (X11, or Wayland with XWayland), and DISPLAY is not "
                           "set: the Wayland display \"%1\" alone cannot show its window.")
                .arg(qEnvironmentVariable("WAYLAND_DISPLAY"));
        }
        return "Pelotune needs a graphical display (X11, or Wayland with XWayland), and neither DISPLAY nor "
               "WAYLAND_DISPLAY is set.";
    }
    if (!x11DisplayOpens(display)) {
        return QString(
                   "Pelotune cannot open the X11 display \"%1\" (from %2): check that its X server runs and "
                   "lets this user in, or name another display.")
            .arg(display, from);
    }
    return {};
}

// The platform the toolkit is to load, worked out before it starts: the toolkit aborts on a platform
// it does not have and on an X11 display it cannot open. A chosen platform that is not installed here
// (the package brings X11 and the toolkit's own off-screen ones, no Wayland) gives way to X11 where
// its display opens, and a note says so; otherwise the start ends with the problem, in one line.
struct PlatformChoice
{
    QString platform;      // for the toolkit where `replaced`: the chosen one's installed entries, or xcb
    bool replaced = false; // the user's choice is not handed on as it stands
    QString note;          // one line: the platform taken in place of the one chosen
    QString problem;       // one line: why the window cannot open
};

PlatformChoice choosePlatform(const QCommandLineParser& parser)
{
    PlatformChoice choice;
    const QString asked = askedPlatform(parser);
    if (asked.isEmpty()) {
        // X11 where a display is named for it. The program brings no Wayland platform of its own, so
        // WAYLAND_DISPLAY alone names none.
        choice.problem = x11Problem(parser);
        return choice;
    }
    const QStringList entries = asked.split(';', Qt::SkipEmptyParts);
    const QStringList installed = installedPlatforms(parser);
    QStringList usable;
    for (const QString& entry : entries) {
        if (installed.contains(platformName(entry))) {
            usable << entry.trimmed();
        }
    }
    if (!usable.isEmpty()) {
        // Of a list of platforms to try in turn, the toolkit gets the ones it has: X11 alone among them
        // is opened only on a display that opens.
        choice.replaced = usable.size() != entries.size();
        choice.platform = usable.join(';');
        if (onlyX11(usable)) {
            choice.problem = x11Problem(parser);
        }
        return choice;
    }

    const QString missing =
        QString(
            "Pelotune cannot use the Qt platform \"%1\" (from %2): it is not installed here (installed: %3)")
            .arg(asked, parser.isSet("platform") ? "-platform" : "QT_QPA_PLATFORM",
                 installed.isEmpty() ? "none" : installed.join(", "));
    QString from;
    const QString display = x11Display(parser, &from);
    if (!installed.contains("xcb")) {
        choice.problem = missing + ", and X11 is not there to stand in for it.";
    } else if (display.isEmpty()) {
        choice.problem = missing + ", and no X11 display is set to stand in for it (DISPLAY).";
    } else if (!x11DisplayOpens(display)) {
        choice.problem =
            missing + QString(", and the X11 display \"%1\" (from %2) that would stand in for it "
                              "cannot be opened.")
                          .arg(display, from);
    } else {
        choice.platform = "xcb";
        choice.replaced = true;
        choice.note =
            missing + QString("; the window opens through X11 on the display \"%1\" (from %2) instead.")
                          .arg(display, from);
    }
    return choice;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before the application object: the settings store and the data location are named by them.
    QCoreApplication::setOrganizationName("Drivana");
    QCoreApplication::setApplicationName("Pelotune");
    QCoreApplication::setApplicationVersion(PELOTUNE_VERSION);
    QGuiApplication::setDesktopFileName("com.drivana.Pelotune");

    // The whole command line is judged before the GUI application, which needs a display and aborts
    // without one, and before the window, which opens the log and the stick.
    std::vector<QByteArray> toolkitStorage;
    bool toolkitXcb = false;
    {
        QCoreApplication core(argc, argv);
        QCommandLineParser parser;
        describe(parser, false);
        QString error;
        if (!parser.parse(core.arguments())) {
            error = parser.errorText();
        } else if (!parser.positionalArguments().isEmpty()) {
            error = QString("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
        }
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n\n%s", qPrintable(error), qPrintable(parser.helpText()));
            return EXIT_FAILURE;
        }
        if (parser.isSet("version")) {
            parser.showVersion();
        }
        if (parser.isSet("help-all")) {
            QCommandLineParser everything;
            describe(everything, true);
            std::fputs(qPrintable(everything.helpText()), stdout);
            return EXIT_SUCCESS;
        }
        if (parser.isSet("help")) {
            parser.showHelp(EXIT_SUCCESS);
        }
        const PlatformChoice choice = choosePlatform(parser);
        if (!choice.problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(choice.problem));
            return EXIT_FAILURE;
        }
        if (!choice.note.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(choice.note));
        }
        if (choice.replaced) {
            qputenv("QT_QPA_PLATFORM", choice.platform.toLocal8Bit());
        }
        toolkitStorage = toolkitArguments(parser, argv[0], !choice.replaced);
        toolkitXcb = parser.isSet("display");
    }

    // The calibration view draws through GLX on its own X window: under Wayland the program runs
    // through XWayland rather than without its view. A platform the user chose stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && (!qEnvironmentVariableIsEmpty("DISPLAY") || toolkitXcb)) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // The GUI application keeps argc and argv for its whole life.
    std::vector<char*> toolkitArgv;
    for (QByteArray& argument : toolkitStorage) {
        toolkitArgv.push_back(argument.data());
    }
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = static_cast<int>(toolkitStorage.size());
    auto* application = new QApplication(toolkitArgc, toolkitArgv.data());

    auto* window = new Pelotune();
    window->show();
    const int result = application->exec();

    delete window;
    rezezaz::core::Log::destroy();
    delete application;
    return result;
}
