/*
 * Gives tests direct access to private members of BasePanel, which names this struct as a friend.
 * Each function is static, takes the panel where it needs one, and either returns a member or
 * forwards to a private step without logic of its own. Accessors returning a non-const reference
 * let a test put the panel into a state without going through its setters, so no theme pass or
 * repaint follows such a write.
 */
#pragma once
// Test seam of the panel base: its dock state, card, header references, style cache and the
// private steps behind them. Only tests include this header; the program never calls it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/panels/base_panel.h"

namespace pelko::detail {

struct BasePanelProbe {
    // ---- constants
    static constexpr const char* RESTORE_ICON = BasePanel::RESTORE_ICON;

    // ---- state, to read and to set
    static QVBoxLayout* main_layout(const BasePanel& p) { return p._main_layout; }
    // Writing here skips what set_tabified does: the tab gap is not dropped and the theme pass
    // does not run.
    static bool& is_tabified(BasePanel& p) { return p._is_tabified; }
    // After a write, the card's bottom radius and the bar's dock property keep their old values
    // until the next theme pass.
    static bool& header_is_docked(BasePanel& p) { return p._header_is_docked; }
    static bool futures_mode(const BasePanel& p) { return p._futures_mode; }
    // A span set here shows in the card only while the tabified flag is also set.
    static std::optional<TabGapSpan>& tab_gap_span(BasePanel& p) { return p._tab_gap_span; }
    // Resetting this colour sends paintEvent to its plain frame branch until a theme pass fills it
    // again.
    static std::optional<QColor>& card_bg(BasePanel& p) { return p._card_bg; }
    static const std::optional<QColor>& card_border_color(const BasePanel& p) { return p._card_border_color; }
    static const std::optional<QColor>& seam_wedge_color(const BasePanel& p) { return p._seam_wedge_color; }
    static double card_top_r(const BasePanel& p) { return p._card_top_r; }
    static double card_bot_r(const BasePanel& p) { return p._card_bot_r; }
    static const std::string& header_icon_color(const BasePanel& p) { return p._header_icon_color; }
    static std::map<std::string, MetricRow>& metric_rows(BasePanel& p) { return p._metric_rows; }
    static const ValueStyleCache& style_cache(const BasePanel& p) { return p._style_cache; }

    // ---- header references (null once their bar is gone)
    static HeaderBar* header_bar(const BasePanel& p) { return p._header_bar.data(); }
    static QLabel* futures_pill(const BasePanel& p) { return p._futures_pill.data(); }
    static QPushButton* settings_btn(const BasePanel& p) { return p._settings_btn.data(); }
    static QFrame* settings_divider(const BasePanel& p) { return p._settings_divider.data(); }

    // ---- steps
    static std::string full_title(const BasePanel& p) { return p._full_title(); }
    static std::string dock_tab_title(const BasePanel& p) { return p._dock_tab_title(); }
    static std::string maximize_icon_name(const BasePanel& p) { return p._maximize_icon_name(); }
    static void build_compact_list(BasePanel& p, QVBoxLayout* layout, const std::vector<MetricDescriptor>& metrics) {
        p._build_compact_list(layout, metrics);
    }
    static std::string get_value_style(BasePanel& p, const std::optional<std::string>& color_type, int font_size = 13,
                                       bool bold = false, bool centered = false) {
        // Takes a mutable panel because a successful lookup may add an entry to the style cache.
        return p._get_value_style(color_type, font_size, bold, centered);
    }
    static void style_header_toggle(BasePanel& p, QPushButton* btn, const std::string& obj_name, bool active) {
        p._style_header_toggle(btn, obj_name, active);
    }
    // Draws with or without the middle rectangles from the same state, so the two results can be
    // compared pixel by pixel.
    static void paint_card(const BasePanel& p, QPainter& painter, bool by_rows) { p._paint_card(painter, by_rows); }
    static QPainterPath card_path(const QRectF& rect, double top_r, double bot_rl,
                                  std::optional<double> bot_rr = std::nullopt) {
        return BasePanel::_card_path(rect, top_r, bot_rl, bot_rr);
    }
    static std::string accent_tint_bg(const std::string& accent_hex, int opacity = 30) {
        return BasePanel::_accent_tint_bg(accent_hex, opacity);
    }
    static IndexedMap<std::string> get_semantic_colors() { return BasePanel::_get_semantic_colors(); }
};

}  // namespace pelko::detail
