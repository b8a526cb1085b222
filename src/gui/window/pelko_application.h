#pragma once
// The Qt side of the process's safety nets: the application object, whose event delivery logs an
// error that escaped a handler and keeps the loop running, and the handler that sends Qt's own
// messages into the log. GUI thread, except the message handler (any thread Qt calls it on).

#include <QApplication>
#include <QtGlobal>

namespace pelko {

class PelkoApplication final : public QApplication {
public:
    PelkoApplication(int& argc, char** argv);

    // Delivers as QApplication does; an error that escapes the receiver is logged as unhandled
    // and the event counts as not handled.
    bool notify(QObject* receiver, QEvent* event) override;
};

// Installed with qInstallMessageHandler once the application exists: Qt's messages reach the
// log at their level under the logger "qt".
void _qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

}  // namespace pelko
