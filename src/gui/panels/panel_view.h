#pragma once
// What the main window's display step adds for the panels beside the shared chart record: the
// shared strike window, the strike and time-window settings, and the per-panel overrides that
// the workspace turns into a panel's own copy. The chart record is one object for every panel;
// these few values are the only ones that differ from panel to panel.
//
// `panel_strike_count` and `time_window_seconds` tell an absent value (a frame without them: an
// instrument switch's empty frame) from a null one: a null strike count means every strike.
//
// GUI thread only.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QPointer>

#include "contract/feed_contract.h"
#include "gui/charts/strike_view.h"

namespace pelko {

// Panel id -> that panel's own value; empty while the strike range is linked.
using PanelOverrides = std::map<std::string, int, std::less<>>;

struct PanelView {
    static constexpr int DEFAULT_STRIKE_COUNT = 40;

    QPointer<StrikeView> strike_view;  // the window's shared strike window, already moved for the frame
    int visual_strike_count = DEFAULT_STRIKE_COUNT;
    Tri<int> panel_strike_count;
    Tri<int> time_window_seconds;  // 0: the whole session
    PanelOverrides panel_strike_overrides;
    PanelOverrides panel_time_overrides;

    // The view `panel_id` gets when it has an override of its own: a copy whose strike count and
    // time window are that panel's where set. None when it has neither, so the panel takes this
    // view itself.
    std::optional<PanelView> own_copy_for(std::string_view panel_id) const;

    // The strikes a strike chart shows: `panel_strike_count` when present (none when null: every
    // strike given), else `visual_strike_count`.
    std::optional<int> strike_count() const;
    // The time window in seconds; absent and null read as 0 (no window).
    int time_window() const { return time_window_seconds.value_or(0); }
};

}  // namespace pelko
