#include "gui/window/pelko_application.h"

#include <clocale>
#include <exception>
#include <string>

#include <QEvent>
#include <QMetaEnum>
#include <QObject>

#include "utils/app_logging.h"

namespace pelko {
namespace {

std::string event_text(const QEvent* event) {
    if (event == nullptr) return "an event";
    const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    const char* key = types.valueToKey(static_cast<int>(event->type()));
    return key ? std::string("QEvent::") + key : "event type " + std::to_string(static_cast<int>(event->type()));
}

std::string receiver_text(const QObject* receiver) {
    if (receiver == nullptr) return "no receiver";
    std::string text = receiver->metaObject()->className();
    const QString name = receiver->objectName();
    if (!name.isEmpty()) text += " \"" + name.toStdString() + "\"";
    return text;
}

}  // namespace

PelkoApplication::PelkoApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Qt has just taken the C library's locale from the environment. The program's own number
    // texts are locale-free already; with LC_NUMERIC back at "C", a library that formats or reads
    // a number through the C library cannot bring the user's decimal comma into them either.
    std::setlocale(LC_NUMERIC, "C");
}

bool PelkoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Thrown past a slot or an event handler: nothing can be done for that event, but the
        // program goes on; the log keeps what escaped and where.
        _log_unhandled_exception(std::current_exception(),
                                 "Raised while delivering " + event_text(event) + " to " + receiver_text(receiver));
        return false;
    }
}

void _qt_message_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    QtMessageKind kind = QtMessageKind::debug;
    switch (type) {
        case QtDebugMsg: kind = QtMessageKind::debug; break;
        case QtInfoMsg: kind = QtMessageKind::info; break;
        case QtWarningMsg: kind = QtMessageKind::warning; break;
        case QtCriticalMsg: kind = QtMessageKind::critical; break;
        case QtFatalMsg: kind = QtMessageKind::fatal; break;
    }
    route_qt_message(kind, message.toStdString());
}

}  // namespace pelko
