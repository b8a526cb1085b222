#pragma once
// Test seam of the welcome card: its download thread, its hide handler (so a test can hand it a
// window-system hide) and its looks. Only tests include this header; the program never calls it.

#include <QHideEvent>

#include "gui/dialogs/empty_state_overlay.h"

namespace pelko {

struct EmptyStateOverlayProbe {
    static DownloadThread* thread(const EmptyStateOverlay& o) { return o._download_thread; }
    // The files the owner says its store holds open; empty when it says nothing.
    static std::vector<std::filesystem::path> files_in_use(const EmptyStateOverlay& o) {
        return o._options.files_in_use ? o._options.files_in_use() : std::vector<std::filesystem::path>{};
    }
    static void hide_event(EmptyStateOverlay& o, QHideEvent* e) { o.hideEvent(e); }
    // The Downloading look at `percent`, without a thread.
    static void show_downloading(EmptyStateOverlay& o, int percent) {
        o._show_downloading();
        o._on_download_progress(percent);
    }
};

}  // namespace pelko
