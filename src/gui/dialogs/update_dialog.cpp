/*
 * Asks whether to replace the running version, downloads the new one through an updater object,
 * then starts a restart watcher and quits the program. One button drives this: _download_started
 * decides whether a click begins the download or installs what has arrived. Without an updater,
 * the click opens the releases page and closes the dialog. The updater's signals move the texts,
 * the progress bar and the buttons from step to step, and once done() has set _closed those
 * handlers leave the widgets alone.
 */
#include "gui/dialogs/update_dialog.h"

#include <exception>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/theme/theme_manager.h"
#include "gui/window/close_question.h"
#include "managers/update_checker.h"
#include "version.h"

namespace pelko {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A version text as it may appear inside rich text: escaped, and only when it is plain.
QString rich_version(const std::string& version) {
    // A version that fails the check becomes an empty string, so the label shows nothing in its
    // place and the text never reaches the rich-text parser.
    return is_plain_version(version) ? qs(version).toHtmlEscaped() : QString();
}

}  // namespace

// Returns an empty string for a version that isn't plain, so callers must expect an empty address.
std::string update_download_url(const std::string& version) {
    if (!is_plain_version(version)) return {};
    std::string url = URL_DOWNLOAD_VERSIONED;
    const std::string key = "{version}";
    // The template must contain "{version}": find() would otherwise give npos, and replace()
    // throws std::out_of_range for it. Only the first occurrence is filled in.
    url.replace(url.find(key), key.size(), QUrl::toPercentEncoding(qs(version)).toStdString());
    return url;
}

UpdateDialog::UpdateDialog(std::string current, std::optional<std::string> latest,
                           std::optional<std::vector<std::string>> available_versions, std::string mode,
                           QWidget* parent, UpdateDialogServices services)
    : QDialog(parent), current_version(std::move(current)), latest_version(std::move(latest)),
      _mode(std::move(mode)), _services(services.with_defaults()), _log(get_logger("gui.update_dialog")) {
    // Any unknown mode is treated as a normal update, so _history() has just two cases to tell
    // apart.
    if (_mode != VERSION_HISTORY_MODE) _mode = UPDATE_MODE;
    // The first entry of the list is the target, and only in history mode. With no list, or an
    // empty one, the target is latest_version, or an empty string when that is missing too.
    const bool from_list = _history() && available_versions && !available_versions->empty();
    _target_version = from_list ? available_versions->front() : latest_version.value_or(std::string());
    setWindowTitle(from_list ? "Rollback Version" : "Update Available");

    _download_url = update_download_url(_target_version);
    if (*_services.road == UpdateRoad::Install) {
        // release() gives up the smart pointer's ownership and the parent set on the next line
        // takes it over, so the object has one owner.
        updater = _services.make_updater(_download_url, this).release();
        updater->setParent(this);  // lives and dies with the dialog
    }

    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedWidth(UPDATE_DIALOG_WIDTH);
    // The order matters: _connect_signals() and _apply_theme() both use the buttons that
    // _setup_ui() creates.
    _setup_ui();
    _connect_signals();
    _apply_theme();
}

std::string UpdateDialog::_way_out_text() const { return _history() ? "Cancel" : "Later"; }

void UpdateDialog::_setup_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(20, 20, 20, 20);

    title_label = new QLabel(this);
    title_label->setTextFormat(Qt::RichText);
    layout->addWidget(title_label);
    status_label = new QLabel(this);
    status_label->setTextFormat(Qt::PlainText);
    // The replace notice wraps at the fixed width: a hard break inside its second sentence
    // strands a word on a line of its own wherever the font runs wider.
    status_label->setWordWrap(true);
    if (_history()) {
        title_label->setText("<b>Install v" + rich_version(_target_version) + "?</b>");
        status_label->setText(qs("This will replace your current version (" + current_version + ").\n" + PRODUCT_NAME +
                                 " will close and reopen automatically once the update "
                                 "completes \u2014 this can take up to a minute."));
    } else {
        title_label->setText("<b>A new version is available!</b>");
        version_label = new QLabel(this);
        version_label->setTextFormat(Qt::RichText);
        layout->addWidget(version_label);
        _update_version_label();
        status_label->setText("Would you like to update now?");
    }
    layout->addWidget(status_label);

    progress_bar = new QProgressBar(this);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(true);
    progress_bar->hide();
    layout->addWidget(progress_bar);

    auto* row = new QHBoxLayout();
    row->addStretch();
    later_btn = new QPushButton(qs(_way_out_text()), this);
    const char* action = *_services.road == UpdateRoad::ReleasePage ? "Open Release Page"
                         : _history()                                ? "Install"
                                                                     : "Update Now";
    update_btn = new QPushButton(action, this);
    for (QPushButton* b : {later_btn, update_btn}) {
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
    }
    layout->addLayout(row);
}

// The label exists only outside history mode, hence the null test. The current version is escaped
// rather than checked, so an unusual one still shows as literal text. The accent color is read
// anew on each call.
void UpdateDialog::_update_version_label() {
    if (!version_label) return;
    version_label->setText("Current version: <b>" + qs(current_version).toHtmlEscaped() +
                           "</b><br>Latest version: <b style='color: " + qs(get_theme_color("accent")) + ";'>" +
                           rich_version(latest_version.value_or(std::string())) + "</b>");
}

void UpdateDialog::_connect_signals() {
    if (updater) {
        connect(updater, &UpdaterLink::download_progress, this, &UpdateDialog::_on_progress);
        connect(updater, &UpdaterLink::download_complete, this, &UpdateDialog::_on_download_complete);
        connect(updater, &UpdaterLink::download_error, this, &UpdateDialog::_on_error);
        connect(updater, &UpdaterLink::update_ready, this, &UpdateDialog::_on_update_ready);
    }
    connect(update_btn, &QPushButton::clicked, this, [this] { _on_update_clicked(); });
    connect(later_btn, &QPushButton::clicked, this, &QDialog::reject);
}

void UpdateDialog::_apply_theme() {
    title_label->setStyleSheet("QLabel { font-size: 14px; font-weight: bold; }");
    _update_version_label();
    later_btn->setProperty("role", "neutral");
    update_btn->setProperty("role", "accent");
}

// The Later button, reject() and the title bar's close button all end here, so this is the one
// place that cancels a download. An exception from the cancel is logged and the dialog still
// closes.
void UpdateDialog::done(int result) {
    // Set before the cancel, because cancel_download() may emit signals while it runs; the
    // handlers then find the dialog closed, and _on_error() only logs.
    _closed = true;
    if (_download_started && updater) {
        try {
            updater->cancel_download();
        } catch (const std::exception& e) {
            _log->error("[UPDATE] Cancelling the download failed: {}", e.what());
        }
    }
    QDialog::done(result);
}

// During a download the button is disabled, so a click with _download_started set can only follow
// _on_update_ready(), or an install that failed to start. After a download error the flag is false
// again and the click downloads afresh.
void UpdateDialog::_on_update_clicked() {
    try {
        if (!updater) {
            _services.open_url(QUrl(QString(URL_RELEASES)));
            reject();
            return;
        }
        if (_download_started) {
            _install_update();
            return;
        }
        // Set before start_download(): if that call reports an error at once, _on_error() clears
        // the flag, and setting it afterwards would undo this.
        _download_started = true;
        status_label->setText(_history() ? "Downloading v" + qs(_target_version) + "..." : "Downloading update...");
        progress_bar->setValue(0);
        progress_bar->show();
        update_btn->setEnabled(false);
        update_btn->setText("Downloading...");
        later_btn->setText("Cancel");
        updater->start_download();
    } catch (const std::exception& e) {
        _log->error("[UPDATE] Update action failed: {}", e.what());
    }
}

// QProgressBar ignores a value outside its 0 to 100 range, so a percent of -1 leaves the bar where
// it was.
void UpdateDialog::_on_progress(int percent) {
    if (_closed) return;
    progress_bar->setValue(percent);
}

// The button stays disabled here: installing is offered only when update_ready follows.
void UpdateDialog::_on_download_complete() {
    if (_closed) return;
    status_label->setText("Verifying signature...");
    progress_bar->setValue(100);
}

void UpdateDialog::_on_error(const QString& message) {
    if (_closed) {
        _log->info("[UPDATE] Dismissed after closing: {}", message.toStdString());
        return;
    }
    _log->error("[UPDATE] Error: {}", message.toStdString());
    status_label->setText("Update failed");
    progress_bar->hide();
    // A failing message box must not stop the method, since the lines after it are what let the
    // user retry.
    try {
        _services.critical(this, "Update Failed", message);
    } catch (const std::exception& e) {
        _log->error("[UPDATE] The failure box could not be shown: {}", e.what());
    }
    // Sends the next click down the download branch again instead of to _install_update().
    _download_started = false;
    update_btn->setEnabled(true);
    update_btn->setText("Retry");
    later_btn->setText(qs(_way_out_text()));
}

void UpdateDialog::_on_update_ready() {
    if (_closed) return;
    status_label->setText("Download complete. Ready to install.");
    progress_bar->setValue(100);
    update_btn->setEnabled(true);
    // The doubled ampersand shows as a single "&"; one alone would mark a keyboard shortcut.
    update_btn->setText("Install && Restart");
    later_btn->hide();
}

void UpdateDialog::_install_update() {
    status_label->setText("Preparing update...");
    update_btn->setEnabled(false);
    _services.process_events();  // paints the text before the hand-over
    // Closed while the text was painted: the user left before the hand-over began.
    if (_closed) return;
    if (!updater->install_and_restart()) {
        _services.critical(this, "Update Failed", "Failed to start the update. Please try again or download manually.");
        // _download_started stays true, so another click tries the install again without a new
        // download.
        update_btn->setEnabled(true);
        return;
    }
    _log->info("[UPDATE] Restart watcher launched, closing app");
    status_label->setText(qs(std::string("Updating... ") + PRODUCT_NAME + " will reopen automatically."));
    _services.process_events();
    // From the event loop, once the click handler has returned.
    QTimer::singleShot(0, this, [this] { _shutdown_and_quit(); });
}

void UpdateDialog::_shutdown_and_quit() {
    _log->info("[UPDATE] Graceful shutdown for update");
    try {
        // Hides the dialog instead of ending it through done(), which would call cancel_download()
        // on the update just handed over.
        hide();
        // The window's normal close, asking nothing: the quit follows whatever it answers, so the
        // rows another program's lock keeps out are given up; the close writes the others within
        // its bound, as at a close signal.
        if (QWidget* window = parentWidget()) {
            // Marked before close(), because the window's close handling runs inside that call. A
            // dialog without a parent skips both steps and goes on to quit.
            mark_program_close(*window, true);
            window->close();
        }
    } catch (const std::exception& e) {
        _log->error("[UPDATE] Graceful shutdown failed \u2014 quitting anyway: {}", e.what());
    } catch (...) {
        _log->error("[UPDATE] Graceful shutdown failed \u2014 quitting anyway: unknown failure");
    }
    // Whatever the close did: the watcher waits for this process to end.
    _services.quit();
}

}  // namespace pelko
