// A program with the start-up's logging, terminate hook, application object and Qt message
// handler in place, for the tests of those hooks (they need a process and a Qt application of
// their own). Usage: pelko_app_probe <logs folder>. It logs a Qt warning and the harmless font
// warning, logs the C library's decimal point and its text of a refused connection once the
// application exists, posts a slot that throws and then one that ends the loop with code 7.
#include <cerrno>
#include <clocale>
#include <cstring>
#include <stdexcept>

#include <QMetaObject>
#include <QObject>

#include "gui/window/pelko_application.h"
#include "utils/app_logging.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    pelko::AppLoggingOptions options;
    options.logs_dir = argv[1];
    options.args.assign(argv, argv + argc);
    pelko::setup_logging(options);
    pelko::install_terminate_hook();
    pelko::PelkoApplication app(argc, argv);
    qInstallMessageHandler(pelko::_qt_message_handler);
    pelko::get_logger("probe")->info("[PROBE] decimal point '{}', refused: {}", std::localeconv()->decimal_point,
                                     std::strerror(ECONNREFUSED));
    qWarning("probe: a Qt warning");
    qWarning("QFont::setPointSize: Point size <= 0 (0), must be greater than 0");
    QObject receiver;
    receiver.setObjectName("probe_receiver");
    QMetaObject::invokeMethod(&receiver, [] { throw std::runtime_error("slot failed"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &receiver,
        [&app] {
            pelko::get_logger("probe")->info("[PROBE] loop alive");
            app.exit(7);
        },
        Qt::QueuedConnection);
    return app.exec();
}
