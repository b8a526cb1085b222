#pragma once
// The one road by which a dialog reaches what blocks or leaves the program: message boxes, file
// dialogs, opening a URL on the desktop and running a nested dialog modally. A dialog holds a
// DialogSeam and calls only through it; tests replace any of its calls with a scripted answer, so
// no test ever waits on a real modal loop. The default calls are Qt's own.
//
// Message texts go out as plain text: they carry file names, store errors and feed texts that
// must never be read as markup.
//
// GUI thread only.

#include <functional>

#include <QMessageBox>
#include <QString>
#include <QUrl>

class QDialog;
class QWidget;

namespace pelko {

struct MessageRequest {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

struct SaveFileRequest {
    QString caption;
    QString suggested;
    QString filter;
};

struct DialogSeam {
    // The button the user answered with (NoButton or the escape answer when dismissed).
    std::function<QMessageBox::StandardButton(QWidget* parent, const MessageRequest&)> message;
    // The chosen file, empty when cancelled.
    std::function<QString(QWidget* parent, const SaveFileRequest&)> save_file_name;
    std::function<bool(const QUrl&)> open_url;
    // Runs `dialog` modally and answers its result code.
    std::function<int(QDialog& dialog)> exec;

    // Qt's message box, save-file dialog, desktop services and QDialog::exec.
    static DialogSeam qt();
};

}  // namespace pelko
