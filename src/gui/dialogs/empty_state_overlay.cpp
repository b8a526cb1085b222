/*
 * Shows a centred card that offers a demo download and follows it through four looks: first offer,
 * loading, ready and retry. A click starts a DownloadThread, whose queued signals move the card
 * on, and a finished file is renamed before sample_downloaded announces it. _download_thread holds
 * the current or last thread until _release_thread lets go of it. _cancelled_by_hide and _ready
 * are set when a download is cancelled or done, and the next showEvent reads them to bring back
 * the first look.
 */
#include "gui/dialogs/empty_state_overlay.h"

#include <exception>
#include <utility>

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/logger.h"
#include "core/resource_path.h"

namespace pelko {

namespace fs = std::filesystem;

namespace {

const Logger& log() { return sample_log(); }

}  // namespace

EmptyStateOverlay::EmptyStateOverlay(QWidget* parent) : EmptyStateOverlay(parent, Options{}) {}

EmptyStateOverlay::EmptyStateOverlay(QWidget* parent, Options options) : QWidget(parent), _options(std::move(options)) {
    _init_ui();
}

EmptyStateOverlay::~EmptyStateOverlay() { _release_thread(); }

void EmptyStateOverlay::_init_ui() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Equal stretches on both sides, here and above and below the card, keep it in the middle at
    // any window size.
    outer->addStretch(1);
    auto* wrapper = new QWidget(this);
    wrapper->setObjectName(QStringLiteral("empty_vwrap"));
    outer->addWidget(wrapper);
    outer->addStretch(1);

    auto* column = new QVBoxLayout(wrapper);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    container = new QWidget(wrapper);
    container->setObjectName(QStringLiteral("empty_state_card"));
    // Has the style draw this plain QWidget's background, so that a style sheet rule for the card
    // can show.
    container->setAttribute(Qt::WA_StyledBackground, true);
    column->addWidget(container, 0, Qt::AlignCenter);
    column->addStretch(1);

    auto* card = new QVBoxLayout(container);
    card->setSpacing(12);
    card->setContentsMargins(24, 20, 24, 20);
    card->setAlignment(Qt::AlignCenter);

    title_label = new QLabel(QStringLiteral("Welcome to Pelko"), container);
    title_label->setObjectName(QStringLiteral("empty_title"));
    title_label->setAlignment(Qt::AlignCenter);
    title_label->setTextFormat(Qt::PlainText);
    card->addWidget(title_label);

    desc_label = new QLabel(QStringLiteral("Connect your IBKR or GexBot feed during market hours for live data,\n"
                                           "or try the interactive demo to explore the app."),
                            container);
    desc_label->setObjectName(QStringLiteral("empty_desc"));
    desc_label->setAlignment(Qt::AlignCenter);
    desc_label->setTextFormat(Qt::PlainText);
    card->addWidget(desc_label);

    progress_bar = new QProgressBar(container);
    progress_bar->setFixedSize(220, 14);
    progress_bar->setRange(0, 100);
    progress_bar->setTextVisible(true);
    progress_bar->hide();
    card->addWidget(progress_bar, 0, Qt::AlignCenter);

    status_label = new QLabel(container);
    status_label->setObjectName(QStringLiteral("empty_status"));
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setTextFormat(Qt::PlainText);
    status_label->hide();
    card->addWidget(status_label);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch();
    close_btn = new QPushButton(QStringLiteral("Close"), container);
    close_btn->setObjectName(QStringLiteral("empty_close_btn"));
    close_btn->setCursor(Qt::PointingHandCursor);
    close_btn->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(close_btn);
    download_btn = new QPushButton(QStringLiteral("Try Demo"), container);
    download_btn->setObjectName(QStringLiteral("empty_download_btn"));
    download_btn->setCursor(Qt::PointingHandCursor);
    download_btn->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(download_btn);
    buttons->addStretch();
    card->addLayout(buttons);

    connect(close_btn, &QPushButton::clicked, this, &EmptyStateOverlay::_on_close_clicked);
    connect(download_btn, &QPushButton::clicked, this, &EmptyStateOverlay::_on_download_clicked);
}

void EmptyStateOverlay::_show_first_look() {
    close_btn->show();
    download_btn->setEnabled(true);
    download_btn->setText(QStringLiteral("Try Demo"));
    progress_bar->hide();
    progress_bar->setValue(0);
    status_label->clear();
    status_label->hide();
}

// The disabled button keeps a second download from starting beside the first. With Close gone too,
// the card offers no way out of its own while loading.
void EmptyStateOverlay::_show_downloading() {
    close_btn->hide();
    download_btn->setEnabled(false);
    download_btn->setText(QStringLiteral("Loading..."));
    progress_bar->setValue(0);
    progress_bar->show();
    status_label->setText(QStringLiteral("Loading demo session..."));
    status_label->show();
}

// Gives up the current thread without waiting for it, from the destructor, before a new download
// and when the card starts anew. Signals to the card are cut first, since the thread may outlive
// it. Destroying a QThread that still runs aborts the program, so a running one is told to cancel
// and deletes itself once finished; one that is not running is deleted at once.
void EmptyStateOverlay::_release_thread() {
    DownloadThread* t = std::exchange(_download_thread, nullptr);
    if (!t) return;
    disconnect(t, nullptr, this, nullptr);
    if (t->isRunning()) {
        t->cancel();
        // Connecting before the check below leaves no gap: a thread that ends earlier is caught by
        // isFinished, a later one by the signal. If both apply, the second deleteLater does no
        // harm.
        connect(t, &QThread::finished, t, &QObject::deleteLater);
        // It may have ended between the two calls: then no finished is left to come.
        if (t->isFinished()) t->deleteLater();
    } else {
        delete t;
    }
}

void EmptyStateOverlay::_on_close_clicked() {
    hide();
    emit dismissed();
}

// Serves both Try Demo and Retry. Whatever throws on the way, before or after the loading look is
// up, ends in _on_download_error, which makes the button usable again.
void EmptyStateOverlay::_on_download_clicked() {
    try {
        const fs::path folder = _options.dest_folder ? _options.dest_folder() : get_historical_data_dir();
        const std::string url = _options.url.empty() ? sample_data_url() : _options.url;
        const fs::path dest_path = folder / download_file_name(url);
        log()->info("[SAMPLE] Starting download to {}", dest_path.string());

        _show_downloading();
        _release_thread();
        // A cancel of the previous thread says nothing about the new one. Left set, the flag would
        // make the next showEvent drop this download.
        _cancelled_by_hide = false;
        _download_thread = new DownloadThread(QString::fromStdString(url), dest_path, _options.download);
        // Queued delivery runs the slots in the card's own thread, whichever thread emits; widgets
        // may be touched only there.
        connect(_download_thread, &DownloadThread::progress, this, &EmptyStateOverlay::_on_download_progress,
                Qt::QueuedConnection);
        connect(_download_thread, &DownloadThread::download_finished, this, &EmptyStateOverlay::_on_download_finished,
                Qt::QueuedConnection);
        connect(_download_thread, &DownloadThread::error, this, &EmptyStateOverlay::_on_download_error,
                Qt::QueuedConnection);
        // Started last, so that no signal is sent before its slot is connected.
        _download_thread->start();
    } catch (const std::exception& e) {
        // The history folder could not be made, for one.
        _on_download_error(QString::fromStdString(e.what()));
    }
}

// A value outside 0 to 100 is ignored and the bar stays where it was: after 40, a -1 still shows
// 40.
void EmptyStateOverlay::_on_download_progress(int percent) {
    if (percent < 0 || percent > 100) return;
    progress_bar->setValue(percent);
}

void EmptyStateOverlay::_on_download_finished(const QString& path) {
    log()->info("[SAMPLE] Download complete: {}", path.toStdString());
    _cancelled_by_hide = false;  // the cancel came after the last chunk
    progress_bar->setValue(100);
    status_label->setText(QStringLiteral("Preparing demo..."));
    // If the files in use cannot be listed, the list stays empty and the rename goes ahead with
    // it, so the finished download is still announced.
    std::vector<fs::path> in_use;
    try {
        if (_options.files_in_use) in_use = _options.files_in_use();
    } catch (const std::exception& e) {
        log()->warn("[SAMPLE] Could not list the files in use: {}", e.what());
    }
    const fs::path final_path = rename_sample_file(fs::path(path.toStdString()), in_use);
    status_label->setText(QStringLiteral("Demo ready!"));
    // Set before the signal, so that a receiver which hides and shows the card again already gets
    // the first look.
    _ready = true;
    emit sample_downloaded(QString::fromStdString(final_path.string()));
}

// Also called directly when starting the download throws. With the flag cleared, hiding and
// showing the card keeps the Retry look, and the failed thread is released by the next click.
void EmptyStateOverlay::_on_download_error(const QString& error) {
    log()->error("[SAMPLE] Download error: {}", error.toStdString());
    _cancelled_by_hide = false;
    close_btn->show();
    download_btn->setEnabled(true);
    download_btn->setText(QStringLiteral("Retry"));
    progress_bar->hide();
    status_label->setText(QStringLiteral("Failed to load demo. Please try again."));
    status_label->show();
}

void EmptyStateOverlay::hideEvent(QHideEvent* event) {
    // A minimise reaches the card as a spontaneous hide: the download goes on.
    if (!event->spontaneous() && _download_thread && _download_thread->isRunning()) {
        // This only asks the thread to stop. The thread object and the loading look stay as they
        // are until showEvent finds the flag and clears both away.
        _download_thread->cancel();
        _cancelled_by_hide = true;
    }
    QWidget::hideEvent(event);
}

void EmptyStateOverlay::showEvent(QShowEvent* event) {
    // Shown again after a cancelled download, or after its day was opened (and later deleted):
    // the card offers the demo anew.
    if (_cancelled_by_hide || _ready) {
        _cancelled_by_hide = false;
        _ready = false;
        _release_thread();
        _show_first_look();
    }
    QWidget::showEvent(event);
}

}  // namespace pelko
