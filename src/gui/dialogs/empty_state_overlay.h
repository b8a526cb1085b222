#pragma once
// The welcome card the main window lays over its dock area when there is nothing to show: how to
// get live data, and a recorded sample day ("Try Demo") fetched by a DownloadThread into the
// history folder, renamed into the day files of the instrument and feed that recorded it, and
// reported through `sample_downloaded`. "Close" hides the card and reports `dismissed`.
//
// The card holds no theme code: the application style sheet styles it by its class name and the
// object names of its parts.
//
// Hiding: a hide that the program makes (the first live frame, the window opening a sample)
// cancels a running download; a hide of the window system's (a minimise) does not. A card shown
// again after such a cancel, or after its download reported its day, is back in its first look.
//
// Threads: everything here runs on the GUI thread; the download thread's signals arrive queued.
// A download thread is never destroyed while it runs: one that is replaced, or outlives the
// overlay, is cancelled and deletes itself once it has ended.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "gui/dialogs/sample_download.h"

class QHideEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;

namespace pelko {

struct EmptyStateOverlayProbe;

class EmptyStateOverlay final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        std::string url;                                    // empty: sample_data_url()
        std::function<std::filesystem::path()> dest_folder;  // empty: get_historical_data_dir()
        // The files the history store holds open, which the rename must not replace.
        std::function<std::vector<std::filesystem::path>()> files_in_use;
        DownloadThreadOptions download;
    };

    explicit EmptyStateOverlay(QWidget* parent = nullptr);
    EmptyStateOverlay(QWidget* parent, Options options);
    ~EmptyStateOverlay() override;

    // The card; the main window animates its dismissal from it.
    QWidget* container = nullptr;
    QLabel* title_label = nullptr;
    QLabel* desc_label = nullptr;
    QLabel* status_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* close_btn = nullptr;
    QPushButton* download_btn = nullptr;

signals:
    void sample_downloaded(const QString& path);
    void dismissed();

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void _on_close_clicked();
    void _on_download_clicked();
    void _on_download_progress(int percent);
    void _on_download_finished(const QString& path);
    void _on_download_error(const QString& error);

private:
    friend struct EmptyStateOverlayProbe;

    void _init_ui();
    void _show_first_look();
    void _show_downloading();
    // Cuts the current thread loose: its signals no longer reach the card; a running one is
    // cancelled and deletes itself when it ends.
    void _release_thread();

    Options _options;
    DownloadThread* _download_thread = nullptr;  // owned
    bool _cancelled_by_hide = false;
    bool _ready = false;  // the last download reported its day
};

}  // namespace pelko
