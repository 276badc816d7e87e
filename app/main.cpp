#include "app/Pelotune.h"
#include "core/Log.h"

#include <QApplication>
#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <vector>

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

// A display to open the window on: an X11 or Wayland one, a platform the user chose (offscreen among
// them), or an X11 display named on the command line.
bool displayGiven(const QCommandLineParser& parser)
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || parser.isSet("platform") || parser.isSet("display");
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
        if (!displayGiven(parser)) {
            std::fputs("Pelotune needs a graphical display (X11, or Wayland with XWayland), and neither DISPLAY "
                       "nor WAYLAND_DISPLAY is set.\n",
                       stderr);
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
