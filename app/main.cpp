#include "app/Pelotune.h"
#include "core/Log.h"

#include <QApplication>
#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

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
// form they were given in ("--name=value", "-name=value"), after the program's own name.
std::vector<QByteArray> toolkitArguments(const QCommandLineParser& parser, const char* program)
{
    std::vector<QByteArray> arguments{QByteArray(program)};
    for (const ToolkitOption& toolkit : TOOLKIT_OPTIONS) {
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

// The platform the GUI application will load: the last -platform of the command line, else the one in
// QT_QPA_PLATFORM, else X11 where a display is named for it (DISPLAY or -display); empty where there
// is none. The program brings no Wayland platform of its own, so WAYLAND_DISPLAY alone names none.
QString chosenPlatform(const QCommandLineParser& parser)
{
    if (parser.isSet("platform")) {
        return parser.values("platform").constLast();
    }
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return qEnvironmentVariable("QT_QPA_PLATFORM");
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || parser.isSet("display")) {
        return "xcb";
    }
    return {};
}

// Whether the platform is X11 alone ("xcb", with its options after ":", or a list of fallbacks after
// ";" that holds no other): the one platform whose display the program checks before the toolkit,
// which aborts on a display it cannot open.
bool onlyX11(const QString& platform)
{
    const QStringList entries = platform.split(';', Qt::SkipEmptyParts);
    return !entries.isEmpty() && std::all_of(entries.begin(), entries.end(), [](const QString& entry) {
        return entry.section(':', 0, 0).trimmed() == "xcb";
    });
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

// Why the window cannot open, in one line; empty when nothing stands in its way that the program can
// see before the toolkit starts.
QString displayProblem(const QCommandLineParser& parser)
{
    const QString platform = chosenPlatform(parser);
    if (!platform.isEmpty() && !onlyX11(platform)) {
        // A platform the user chose (offscreen among them) is the toolkit's to open.
        return {};
    }
    const bool named = parser.isSet("display");
    const QString display = named ? parser.values("display").constLast() : qEnvironmentVariable("DISPLAY");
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
        return QString("Pelotune cannot open the X11 display \"%1\" (from %2): check that its X server runs and "
                       "lets this user in, or name another display.")
            .arg(display, named ? "-display" : "DISPLAY");
    }
    return {};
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
        const QString problem = displayProblem(parser);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(problem));
            return EXIT_FAILURE;
        }
        toolkitStorage = toolkitArguments(parser, argv[0]);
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
