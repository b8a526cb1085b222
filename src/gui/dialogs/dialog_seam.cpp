/*
 * Fills each call of a DialogSeam with the Qt function behind it. The lambdas capture nothing, so
 * the seam can be copied and kept freely.
 */
#include "gui/dialogs/dialog_seam.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>

namespace pelko {

DialogSeam DialogSeam::qt() {
    DialogSeam seam;
    seam.message = [](QWidget* parent, const MessageRequest& r) {
        QMessageBox box(r.icon, r.title, r.text, r.buttons, parent);
        box.setTextFormat(Qt::PlainText);
        // With NoButton the choice of a default is left to QMessageBox.
        if (r.default_button != QMessageBox::NoButton) box.setDefaultButton(r.default_button);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    seam.save_file_name = [](QWidget* parent, const SaveFileRequest& r) {
        return QFileDialog::getSaveFileName(parent, r.caption, r.suggested, r.filter);
    };
    seam.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    seam.exec = [](QDialog& dialog) { return dialog.exec(); };
    return seam;
}

}  // namespace pelko
