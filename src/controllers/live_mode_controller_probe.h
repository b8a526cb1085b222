#pragma once
// What the live controller's tests reach: the timer's tick and the worker's error answer, run
// directly instead of through the timer and the worker thread.

#include <QString>

#include "controllers/live_mode_controller.h"

namespace pelko::detail {

struct LiveModeControllerProbe {
    static void on_refresh_timer(LiveModeController& c) { c._on_refresh_timer(); }
    static void on_worker_error(LiveModeController& c, const QString& message) { c._on_worker_error(message); }
};

}  // namespace pelko::detail
