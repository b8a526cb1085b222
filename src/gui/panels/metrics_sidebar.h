#pragma once
// The Overall View: the workspace's always-present panel of 23 session metrics in six collapsible
// sections. Two complete trees of the same rows are built once, a portrait one (sections stacked)
// and a landscape one (two columns), and the panel's shape picks the one on screen; the tree on
// screen keeps its rows in the framework's metric rows, the other in `_offscreen_rows`, and a
// layout switch swaps the two maps. Each row has a pin toggle that puts it into the top bar, whose
// pills the sidebar supplies with text and colour after every frame.
//
// The sidebar is fed every frame, also while hidden: it then formats only its pinned rows and
// replays the last frame when shown. Every label write is skipped when the text or style equals
// what the row last got, so an unchanged frame touches no widget. A plain value keeps one style
// sheet and takes a new colour as its label's own, so a recolour restyles nothing; a rich one
// takes its colour by sheet. The panel is repainted every frame, so its labels and pin toggles
// keep their pictures (cached_text_label.h) and a value cell measures a new text itself and
// re-runs the layouts only when that changes its size hints. The DAILY VRP statistics
// follow the daily series by identity; a stored pair dated the live day is that day's slot, which
// the live value takes, so no day counts twice.
//
// GUI thread only. update_data lets a failure reach its caller, which logs it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include "core/utc_time.h"
#include "gui/charts/daily_vrp_chart.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/metrics_sidebar_format.h"
#include "gui/widgets/cached_text_label.h"
#include "gui/widgets/pixel_replay.h"
#include "managers/history_series.h"

class QStackedLayout;
class QGridLayout;
class QToolButton;
class QVBoxLayout;

namespace pelko {

namespace detail {
struct MetricsSidebarProbe;

// A section's clickable title with a chevron painted left of it (right: collapsed, down:
// expanded) in the title's own colour, so a theme switch re-tints both. A press of any button
// runs `on_press` and goes no further.
class SectionHeader final : public CachedTextLabel {
public:
    static constexpr int CHEVRON_PX = 9;
    static constexpr int GAP = 4;

    SectionHeader(const QString& title, bool collapsed, std::function<void()> on_press, QWidget* parent = nullptr);
    void set_collapsed(bool collapsed);
    bool collapsed() const { return _collapsed; }
    int repaint_requests() const { return _repaint_requests; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Everything the title and its chevron are drawn from.
    struct Look {
        Key title;
        bool collapsed = false;
        QRgb chevron = 0;
        bool operator==(const Look&) const = default;
    };

    bool _collapsed;
    std::function<void()> _on_press;
    int _repaint_requests = 0;
    // The title and chevron together, replayed while the look and the pixels beneath hold.
    PixelReplay _replay;
    std::optional<Look> _replayed;
};
}  // namespace detail

// Every widget write of the sidebar, for tests and benchmarks.
struct SidebarWrites {
    int texts = 0;
    int styles = 0;
    int tooltips = 0;
    int colours = 0;  // a plain value's own text colour
};

namespace detail {

// The viewport's scroll bar. Its thumb and hover are drawn from state the parent panel's replay
// key does not read, so every such move tells the replay.
class RowsScrollBar final : public QScrollBar {
public:
    explicit RowsScrollBar(QWidget* parent);

protected:
    void sliderChange(SliderChange change) override;
    bool event(QEvent* event) override;
};

// Holds the sidebar's rows at their own height inside a shorter column; never asks the column for
// more than nothing. Rows that do not all fit scroll with the wheel and with a thin bar that stands
// in the panel's right padding, so it takes no width from the values; the rows shown end on whole
// rows (a row cut by the column's edges is left out) while the column is at least a row tall.
class RowsViewport final : public QWidget {
public:
    static constexpr int ROW_STEP = 40;  // pixels per wheel notch
    static constexpr int BAR_PX = PANEL_PADDING_H - 1;

    RowsViewport(QWidget* rows, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How far the rows reach below the column.
    int scroll_room() const;
    int offset() const { return _offset; }
    QScrollBar* bar() const { return _bar; }
    // The shown band of the column: whole rows only, or all of it.
    QRect shown() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _place();
    // After the rows' layouts have moved them: their spans are read again.
    void _post_place();
    QWidget* _rows;
    QWidget* _clip;  // the shown band; the rows move inside it
    RowsScrollBar* _bar;
    int _offset = 0;
    bool _place_posted = false;
};

}  // namespace detail

class MetricsSidebar final : public BasePanel {
    Q_OBJECT

public:
    static constexpr int PCT_WINDOW = DAILY_VRP_WINDOW;
    static constexpr int VALUE_FONT_PX = 12;
    // Pin toggle 10 + grid spacing 3 + name margin 4 + grid spacing 3: all of a row but its texts.
    static constexpr int ROW_CHROME = 20;
    // The most the rows ask of the column's height; a shorter column scrolls them.
    static constexpr int SCROLLED_MIN_HEIGHT = 240;
    static constexpr int PIN_PX = 10;
    static constexpr int FLASH_MS = 1000;
    static constexpr double LANDSCAPE_RATIO = 1.3;

    // `clock` dates the live day and "today" of a print time; empty: the system clock.
    explicit MetricsSidebar(QWidget* parent = nullptr, std::optional<std::string> panel_id = std::nullopt,
                            WallClock clock = {});
    ~MetricsSidebar() override;

    void update_data(const ChartParamsPtr& chart_params, const PanelView& view) override;
    // The main window's answer when the top bar did not take a pin.
    void revert_pin(const std::string& key);
    // After a reset to defaults: re-reads the pins and the collapsed sections; emits and saves nothing.
    void reload_from_config();
    // After a change of chart colours: the gradient reads its end colours again; replays the last frame.
    void refresh_colors();
    // The VRP gradient is derived again and the last frame formatted anew.
    void redraw_last_frame() override { refresh_colors(); }

    QSize minimumSizeHint() const override;

signals:
    // (row key, row label, section title, pinned): a user's pin toggle.
    void metric_pinned(const std::string& key, const std::string& label, const std::string& section, bool pinned);
    // Row key -> (label, pill text, colour hex, section) for the pinned rows.
    void pinned_metrics_updated(const pelko::PinnedPills& data);

protected:
    void _init_ui() override;
    void _apply_theme() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend struct detail::MetricsSidebarProbe;

    using Rows = std::map<std::string, MetricRow>;
    using LabelKey = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>;

    static const PanelClass CLASS;

    // ---- trees
    static int _compute_min_width();
    QGridLayout* _build_section_rows(const SidebarSectionSpec& section, Rows& rows, const std::string& tree);
    void _add_section(QVBoxLayout* layout, const SidebarSectionSpec& section, const std::string& tree);
    QWidget* _build_portrait_widget();
    QWidget* _build_landscape_widget();
    void _apply_pin_button_style(QToolButton* btn, bool is_pinned);
    Rows& _rows_of(const std::string& tree);
    std::vector<detail::SectionHeader*>& _headers_of(const std::string& tree);
    std::map<std::string, QWidget*>& _containers_of(const std::string& tree);

    // ---- pinning
    void _on_pin_clicked(const std::string& key, bool checked, QToolButton* btn);
    void _save_pinned_config();
    void _flash_pin_warning(QToolButton* btn);
    void _end_pin_flash(QToolButton* btn);
    void _set_pin_checked(QToolButton* btn, bool checked);
    std::string _label_of(const std::string& key) const;
    std::string _section_of(const std::string& key) const;
    std::string _color_hex(const std::string& color, const IndexedMap<std::string>& palette) const;

    // ---- volatility-index label and tooltip
    void _update_vol_index_label(const std::string& symbol, const std::optional<std::string>& tag);
    void _reset_vol_index_label();
    void _update_vol_index_tooltip(const SidebarParams& params);

    // ---- update cycle
    struct DailyStats {
        std::optional<double> mean;  // of the window; none without a series
        std::optional<double> lo, hi;
        std::optional<double> percentile;
    };
    DailyStats _daily_stats(const ChartParams& params, std::optional<double> live);
    const std::string& _live_day(const ChartParams& params);
    static std::tuple<std::optional<double>, std::optional<double>, std::optional<double>> _compute_exposure_nets(
        const ChartParams& params);
    UtcTime _now() const;
    // After a value write: the row's cell asks for a layout only if the value's size hints moved.
    static void _refit(const MetricRow& row);
    static bool _rich(std::string_view key);
    // The value's colour `color` (a semantic key or "#rrggbb"), written only when it moved.
    void _write_value_look(MetricRow& row, std::string_view key, const std::string& color,
                           const IndexedMap<std::string>& palette);

    // ---- collapse, switch, size
    void _apply_section_collapsed(const std::string& section_title, bool collapsed);
    void _on_section_header_clicked(const std::string& section_title);
    void _switch_layout_mode(const std::string& mode);
    void _replay_last_frame();

    WallClock _clock;

    // Update cycle.
    ChartParamsPtr _last_chart_params;
    std::optional<SidebarParams> _last_local_params;
    DailyVrpSeries _last_daily_series = empty_series<std::pair<std::string, double>>();
    double _last_daily_mean = 0.0;  // of the newest stored window, as stored
    // The data session the stored series came with: a frame of another one without a series of
    // its own no longer keeps it.
    std::uint64_t _daily_series_session = 0;
    std::optional<double> _vrp_data_min, _vrp_data_max;
    VrpGradientCache _gradient;
    std::optional<std::string> _vol_index_symbol, _vol_index_tag;
    LabelKey _vol_index_label_key;
    std::map<std::string, std::optional<std::string>> _last_tooltip;  // tree -> last vol-index tooltip
    std::optional<double> _live_day_close;
    std::string _live_day_text;
    // The statistics with the live slot, kept while the series, the live value and the day are the same.
    std::tuple<const void*, std::optional<double>, std::string> _stats_key;
    DailyStats _stats;

    // Pins and sections.
    std::vector<std::string> _pinned_keys;
    std::map<std::pair<std::string, std::string>, QPointer<QToolButton>> _pin_buttons;
    std::map<std::string, std::string> _key_labels;
    std::map<std::string, std::string> _key_to_section;
    std::map<std::string, SidebarFormatter> _row_formatters;
    std::set<std::string> _collapsed_sections;

    // Trees.
    Rows _offscreen_rows;
    std::vector<detail::SectionHeader*> _portrait_headers, _landscape_headers;
    std::map<std::string, QWidget*> _portrait_section_containers, _landscape_section_containers;
    QWidget* _portrait_widget = nullptr;
    QWidget* _landscape_widget = nullptr;
    QWidget* _stacked_host = nullptr;
    QStackedLayout* _stacked = nullptr;
    detail::RowsViewport* _rows_view = nullptr;
    std::string _layout_mode = "portrait";
    std::string _rows_tree = "portrait";  // the tree whose rows metric_rows() holds

    SidebarWrites _writes;
};

}  // namespace pelko
