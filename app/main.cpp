#include "app/Pelotune.h"
#include "core/Log.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        "Sets up, zeroes, calibrates and updates crank power meters through an ANT USB stick.");
    // Qt's own options are written with one dash (-platform, -style): read them whole, never as
    // bundled letters, or -reverse would be taken for -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
}

} // namespace

int main(int argc, char* argv[])
{
    // Before the application object: the settings store and the data location are named by them.
    QCoreApplication::setOrganizationName("Drivana");
    QCoreApplication::setApplicationName("Pelotune");
    QCoreApplication::setApplicationVersion(PELOTUNE_VERSION);
    QGuiApplication::setDesktopFileName("com.drivana.Pelotune");

    // --help and --version answer without a display: before the GUI application, which needs one,
    // and before the window, which opens the log and the stick. The options the GUI application takes
    // for itself are still unknown here; they are judged once it has taken them.
    {
        QCoreApplication core(argc, argv);
        QCommandLineParser parser;
        describe(parser);
        parser.parse(core.arguments());
        if (parser.isSet("version")) {
            parser.showVersion();
        }
        if (parser.isSet("help")) {
            parser.showHelp(EXIT_SUCCESS);
        }
    }

    // The calibration view draws through GLX on its own X window: under Wayland the program runs
    // through XWayland rather than without its view. A platform the user chose stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    auto* application = new QApplication(argc, argv);
    {
        QCommandLineParser parser;
        describe(parser);
        QString error;
        if (!parser.parse(application->arguments())) {
            error = parser.errorText();
        } else if (!parser.positionalArguments().isEmpty()) {
            error = QString("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
        }
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n\n%s", qPrintable(error), qPrintable(parser.helpText()));
            delete application;
            return EXIT_FAILURE;
        }
        if (parser.isSet("help-all")) {
            // The toolkit's own options are known only now; it prints them with ours and exits.
            parser.process(*application);
        }
    }

    auto* window = new Pelotune();
    window->show();
    const int result = application->exec();

    delete window;
    rezezaz::core::Log::destroy();
    delete application;
    return result;
}
