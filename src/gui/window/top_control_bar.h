#pragma once
// The strip across the top of the main window: the panel launcher chips (intraday and big
// picture), the outlined controls group (strike-range and time-window sliders, the link and
// crosshair-sync toggles, the update-rate slider, the instrument card) and the outlined box of
// pinned metric pills, a band that scrolls sideways and is the first part that gives way when the
// window narrows. Narrower still than the bar's full row (a laptop screen), the launcher chips of
// the second half fold from the last one into an overflow button whose menu opens the folded
// panels; at the full row's width and above every chip shows. The bar also makes the home button, which the main window
// places in front of it.
//
// The bar shows and reports; it writes the configuration only for a drag reorder of the pills.
// Its static look comes from the application style sheet (class name, object names, roles); it
// sets inline sheets only for what a sheet cannot say: a flash, greyed labels, a data colour, the
// notice dot.
//
// The pills reach the bar through detail::PillHost alone: the pinned keys, the row and the move.
//
// The .cpp is split by concern: top_control_bar.cpp (construction, launchers, sizing, relays),
// top_control_bar_sliders.cpp, top_control_bar_notices.cpp (notice dot, update pulse, theme pass),
// top_control_bar_pins.cpp (pinned pills and the fit) and top_control_bar_pill_widgets.cpp.
//
// GUI thread only; nothing is locked.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QColor>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QIcon>
#include <QMetaType>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWidget>

#include "gui/panels/metrics_sidebar_format.h"
#include "gui/window/instrument_widget.h"

class QDrag;
class QHBoxLayout;
class QLabel;
class QTimer;

namespace pelko {

class RefreshRateSlider;
class StrikeRangeSlider;
class TimeWindowSlider;
class TopControlBar;

// A position of the strike-range slider: one unit stands for ten strikes.
struct StrikePosition {
    int value = 4;
    bool operator==(const StrikePosition&) const = default;
};
// A number of strikes, as the configuration's "strike_range" holds it.
struct StrikeCount {
    int value = 40;
    bool operator==(const StrikeCount&) const = default;
};
constexpr StrikeCount strikes_of(StrikePosition p) { return StrikeCount{p.value * 10}; }
// The position a count falls on, rounded down (a negative count rounds toward minus infinity).
constexpr StrikePosition position_of(StrikeCount c) {
    return StrikePosition{c.value >= 0 ? c.value / 10 : -((-c.value + 9) / 10)};
}

// One pinned metric's value as the metrics sidebar sends it: the sidebar's own record. The label
// is not used here; an empty section means "not given".
using PinnedMetricValue = PinnedPill;
using PinnedMetricsData = PinnedPills;

namespace detail {

struct TopControlBarProbe;
struct DraggablePillProbe;
struct PillDropZoneProbe;

// What the pill widgets may ask of the bar that holds them.
class PillHost {
public:
    virtual bool is_pinned(const std::string& key) const = 0;
    // The band's row: pills and separators in display order, one stretch last.
    virtual QHBoxLayout* pill_row() const = 0;
    virtual void reorder_pill(const std::string& key, int target_index) = 0;

protected:
    ~PillHost() = default;
};

// One pinned metric's card; a drag of it carries the metric key as plain text.
class DraggablePill final : public QFrame {
    Q_OBJECT

public:
    // Runs the drag; the default is QDrag::exec with the move action (a nested event loop).
    using DragRunner = std::function<void(QDrag&)>;

    DraggablePill(std::string key, PillHost& parent_bar, QWidget* parent = nullptr);
    const std::string& key() const { return _key; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend struct DraggablePillProbe;

    std::string _key;
    PillHost* _parent_bar;
    std::optional<QPoint> _drag_start_pos;
    DragRunner _run_drag;
};

// The band's content: takes drags of pinned keys, shows a 2 px accent line where the pill will
// land and asks the bar to move it.
class PillDropZone final : public QWidget {
    Q_OBJECT

public:
    explicit PillDropZone(PillHost& parent_bar, QWidget* parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend struct PillDropZoneProbe;

    // The row position before which a drop at `x` lands: the first pill whose middle lies right
    // of x, else the stretch's position. Separators are passed over.
    int _index_at_x(double x) const;
    void _show_drop_indicator(int index);
    void _remove_drop_indicator();

    PillHost* _parent_bar;
    QPointer<QFrame> _drop_indicator;
};

// A 12 px spacer with a centred dot between pills of different sections.
class PillSeparator final : public QWidget {
    Q_OBJECT

public:
    static constexpr int DOT_DIAMETER = 4;

    explicit PillSeparator(QWidget* parent = nullptr);
    void set_dot_color(const QColor& color);
    const QColor& dot_color() const { return _dot_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _dot_color{0x4C, 0xD9, 0x64};
};

// The band's scroll area: never holds the window wider (minimum width 0), and a vertical wheel
// turn scrolls sideways.
class HScrollArea final : public QScrollArea {
    Q_OBJECT

public:
    HScrollArea() = default;
    // The narrowest the bar goes: the second half of the chips folded into the overflow button.
    QSize minimumSizeHint() const override;
    // The width of the full row (pins box left out): at it and above no chip folds.
    int full_row_width() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace detail

class TopControlBar final : public QFrame, private detail::PillHost {
    Q_OBJECT

public:
    static constexpr int TOOLBAR_BTN_FALLBACK = 40;
    static constexpr int ICON_INSET = 4;
    static constexpr int PILL_SPACING = 4;
    static constexpr int PINNED_PILL_WIDTH = 110;
    static constexpr int NOTIF_DOT = 6;
    static constexpr const char* CROSSHAIR_ICON = "assets/icons/crosshair.png";
    static constexpr const char* LINK_ICON = "assets/icons/links.png";
    static constexpr const char* LOGO_FILE = "assets/icons/TALLMERE LOGO 256_256.png";

    // Runs `fn` after `ms` milliseconds unless `context` is gone by then (the flash's timer).
    using Schedule = std::function<void(QObject* context, int ms, std::function<void()> fn)>;

    explicit TopControlBar(QWidget* parent = nullptr, std::string index_symbol = "SPX",
                           std::string futures_symbol = "ES");
    ~TopControlBar() override;

    // The home button; the bar never lays it out. A button nobody took is deleted with the bar.
    QToolButton* main_button() const { return _main_button; }
    InstrumentCard* instrument_card() const { return _instrument_card; }
    StrikeRangeSlider* strike_range_slider() const { return _strike_range_slider; }
    QLabel* strike_range_value_label() const { return _strike_range_value_label; }
    TimeWindowSlider* time_window_slider() const { return _time_window_slider; }
    QLabel* time_window_value_label() const { return _time_window_value_label; }
    RefreshRateSlider* refresh_slider() const { return _refresh_slider; }
    QLabel* refresh_value_label() const { return _refresh_value_label; }
    // The home button's logo label (null when the logo did not load) and the 256 px logo.
    QLabel* icon_label() const { return _icon_label; }
    const QPixmap& logo_pixmap() const { return _logo_pixmap; }

    void set_active_symbol(std::string symbol) { _index_symbol = std::move(symbol); }
    void update_offset_gauge(const std::optional<DriftInfo>& drift_info, bool is_live = true,
                             const std::optional<std::string>& symbol = std::nullopt);

    // Launcher chips.
    void register_launcher(const std::string& launcher_id, const QIcon& icon, const std::string& title,
                           const std::string& category = "intraday");
    void flash_launcher(const std::string& launcher_id);
    void set_button_icon(const std::string& button_id, const QIcon& icon);
    void set_toolbar_button_size(int bar_height);
    int toolbar_button_size() const { return _toolbar_btn_px; }
    // The icon edge inside a chip: max(1, chip edge - 2 * ICON_INSET).
    int icon_px() const { return _icon_px(); }

    // Sliders and toggles.
    StrikePosition get_strike_range_value() const;
    int get_time_window_seconds() const;
    int get_refresh_rate_seconds() const;
    bool get_link_range() const;
    bool get_crosshair_sync() const;
    void set_range_sliders_enabled(bool enabled);
    void set_streaming_allowed(bool allowed);
    void set_recording_ceiling(int seconds);
    void set_available_strikes(std::optional<int> count);

    // Pass-throughs to the instrument card.
    void set_history_mode(bool is_history, bool has_data = true);
    void set_futures_availability(const FuturesAvailability& status);
    void set_instrument_card_visible(bool visible);

    // Notices on the home button.
    void notify(const std::string& source, bool active);
    void start_update_pulse();

    // Pinned metric pills.
    bool add_pinned_metric(const std::string& key, const std::string& label, const std::string& section = "");
    void remove_pinned_metric(const std::string& key);
    void reload_pinned_from_config();
    void update_all_pinned_metrics(const PinnedMetricsData& data);

    // The narrowest the bar goes: the second half of the chips folded into the overflow button.
    QSize minimumSizeHint() const override;
    // The width of the full row (pins box left out): at it and above no chip folds.
    int full_row_width() const;

signals:
    void strike_range_changed(pelko::StrikePosition position);
    void strike_range_released();
    void time_window_changed(int seconds);
    void time_window_released();
    void refresh_rate_changed(int seconds);
    void futures_toggled(bool futures);
    void crosshair_sync_toggled(bool checked);
    void launcher_clicked(const QString& launcher_id);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend struct detail::TopControlBarProbe;

    struct PillEntry {
        detail::DraggablePill* container = nullptr;
        QLabel* name = nullptr;
        QLabel* value = nullptr;
        std::string label;
        std::string section;
        std::optional<std::string> last_color_hex;
    };

    // detail::PillHost
    bool is_pinned(const std::string& key) const override { return _pinned_widgets.contains(key); }
    QHBoxLayout* pill_row() const override { return _pinned_metrics_layout; }
    void reorder_pill(const std::string& key, int target_index) override { _reorder_pill(key, target_index); }

    // Construction and launchers (top_control_bar.cpp).
    void _init_ui();
    void _load_logo();
    std::pair<QFrame*, QHBoxLayout*> _create_toggle_group(const char* object_name);
    std::pair<QFrame*, QHBoxLayout*> _create_group_frame(const char* object_name);
    QToolButton* _create_toggle_button(const QIcon& icon = QIcon());
    QFrame* _create_separator();
    int _icon_px() const;
    void _on_futures_toggled(bool futures) { emit futures_toggled(futures); }
    // The launcher chips in display order (intraday, then big picture), replaced ones included.
    std::vector<QToolButton*> _chips_in_order() const;
    // The row's width with the first `shown` chips shown, with or without the overflow button.
    int _row_width(int shown, bool overflow) const;
    // How many chips never fold: the first half.
    int _chips_kept() const;
    // Shows as many chips as the bar's width holds; the rest go behind the overflow button.
    void _fit_launchers();
    void _fill_overflow_menu();

    // Slider blocks and toggles (top_control_bar_sliders.cpp).
    QWidget* _create_strike_range_slider();
    QWidget* _create_time_window_slider();
    QToolButton* _create_link_range_button();
    QToolButton* _create_crosshair_sync_button();
    QWidget* _create_refresh_rate_slider();
    void _on_strike_range_changed(int value);
    void _on_strike_range_released() { emit strike_range_released(); }
    void _on_time_window_changed(int value);
    void _on_time_window_released() { emit time_window_released(); }
    void _on_refresh_rate_changed(int position);
    void _on_link_range_clicked(bool checked);
    void _on_crosshair_sync_toggled(bool checked);
    void _update_link_range_tooltip(QToolButton* btn);
    static void _update_crosshair_sync_tooltip(QToolButton* btn);
    static QString _format_refresh_value(int seconds);
    void _set_strike_value_text();

    // Notices, pulse and theme (top_control_bar_notices.cpp).
    void _apply_theme();
    void _sync_notif_badge();
    void _style_notif_badge(QWidget* badge);
    void _refresh_update_indicator_colors();
    void _on_pulse_tick(double t);

    // Pinned pills (top_control_bar_pins.cpp).
    void _init_pinned_from_config();
    void _build_pill(const std::string& key, const std::string& label, const std::string& section = "");
    void _apply_all_pinned_styles();
    void _rebuild_pill_separators();
    void _apply_pill_separator_styles();
    void _reorder_pill(const std::string& dragged_key, int target_index);
    void _persist_pinned_order();
    void _fit_pins();

    std::map<std::string, QToolButton*> _launchers;
    int _toolbar_btn_px = TOOLBAR_BTN_FALLBACK;
    std::string _index_symbol;
    std::string _futures_symbol;
    QPointer<QToolButton> _main_button;
    QLabel* _icon_label = nullptr;
    QPixmap _logo_pixmap;
    QHBoxLayout* _main_layout = nullptr;
    QFrame* _intraday_group = nullptr;
    QHBoxLayout* _intraday_toggles_layout = nullptr;
    QFrame* _big_picture_group = nullptr;
    QHBoxLayout* _big_picture_toggles_layout = nullptr;
    QToolButton* _launcher_overflow = nullptr;
    std::map<QToolButton*, std::pair<std::string, std::string>> _chip_launchers;  // chip: id, title
    QFrame* _controls_group = nullptr;
    QFrame* _instrument_sep_left = nullptr;
    InstrumentCard* _instrument_card = nullptr;
    Schedule _schedule;

    QLabel* _strike_range_label = nullptr;
    QLabel* _strike_range_value_label = nullptr;
    StrikeRangeSlider* _strike_range_slider = nullptr;
    QLabel* _time_window_label = nullptr;
    QLabel* _time_window_value_label = nullptr;
    TimeWindowSlider* _time_window_slider = nullptr;
    QLabel* _refresh_rate_label = nullptr;
    QLabel* _refresh_value_label = nullptr;
    RefreshRateSlider* _refresh_slider = nullptr;
    QToolButton* _link_range_btn = nullptr;
    QToolButton* _crosshair_sync_btn = nullptr;

    std::set<std::string> _notif_sources;
    QPointer<QWidget> _notif_badge;
    QColor _pulse_accent;
    QPointer<QGraphicsDropShadowEffect> _pulse_glow;
    QPointer<QVariantAnimation> _pulse_anim;

    QFrame* _pins_group = nullptr;
    detail::HScrollArea* _pinned_scroll = nullptr;
    detail::PillDropZone* _drop_zone = nullptr;
    QHBoxLayout* _pinned_metrics_layout = nullptr;
    std::map<std::string, PillEntry> _pinned_widgets;
    std::vector<detail::PillSeparator*> _pill_separators;
    QTimer* _fit_pins_timer = nullptr;
    // Real writes of the pills' value texts and inline sheets (tests and benchmarks count them).
    std::uint64_t _pill_text_writes = 0;
    std::uint64_t _pill_style_writes = 0;
};

}  // namespace pelko

Q_DECLARE_METATYPE(pelko::StrikePosition)
