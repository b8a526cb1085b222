#pragma once
// The base of every dockable analytics panel: identity and titles, the root layout, the card it is
// painted as (whose bottom border opens over the selected dock tab), the header bar the docking
// chrome shows, the theme pass and compact metric rows.
//
// Panels are built in two steps: the constructor sets identity, fields and the root layout and
// calls nothing virtual; BasePanel::create (or a most-derived constructor's own call of
// finish_build) then runs _init_ui and the theme pass once the whole object exists.
//
// GUI thread only; nothing is locked. Nothing thrown leaves a paint handler or the theme pass.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QFrame>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRectF>
#include <QVBoxLayout>

#include "gui/panels/metric_rows.h"
#include "gui/ui_constants.h"
#include "gui/theme/indexed_map.h"

class QLabel;

namespace pelko {

class CrosshairHost;

namespace detail {
class HeaderBar;
struct BasePanelProbe;
}  // namespace detail

struct ChartParams;
// The same alias as the chart record's header declares: a panel needs only the pointer.
using ChartParamsPtr = std::shared_ptr<const ChartParams>;
struct PanelView;

// Big-picture panels get a header and border in the secondary text colour; every other panel is
// an intraday panel.
enum class PanelCategory : std::uint8_t { Intraday, BigPicture };

// The values a panel class declares. PANEL_ID and PANEL_TITLE may be overridden per instance.
struct PanelClass {
    std::string PANEL_ID;
    std::string PANEL_TITLE;
    PanelCategory PANEL_CATEGORY = PanelCategory::Intraday;
    bool USES_FUTURES_SCALE = false;
    bool HAS_SETTINGS_COG = false;
    int DOCK_MIN_WIDTH = 0;  // 0: none declared
};

// Where the selected dock tab opens the card's bottom border, in panel coordinates.
struct TabGapSpan {
    double x1 = 0.0;
    double x2 = 0.0;
    bool flush_l = false;
    bool flush_r = false;
    bool operator==(const TabGapSpan&) const = default;
};

class BasePanel : public QFrame {
    Q_OBJECT

public:
    // Constructs a panel and finishes its build.
    template <class P, class... Args>
    static std::unique_ptr<P> create(Args&&... args) {
        auto panel = std::make_unique<P>(std::forward<Args>(args)...);
        static_cast<BasePanel*>(panel.get())->finish_build();
        return panel;
    }

    ~BasePanel() override;

    // Identity: the class's values, with the instance's own where set.
    std::string PANEL_ID;
    std::string PANEL_TITLE;
    std::optional<std::string> DOCK_TAB_TITLE;
    PanelCategory PANEL_CATEGORY = PanelCategory::Intraday;
    bool USES_FUTURES_SCALE = false;
    bool HAS_SETTINGS_COG = false;

    // One frame: the record every panel of the display step shares, and this panel's view keys.
    virtual void update_data(const ChartParamsPtr& chart_params, const PanelView& view) = 0;
    // The charts the panel holds, so the window can refresh their theme; none by default.
    virtual std::vector<CrosshairHost*> charts() const { return {}; }
    // The one chart that draws the panel's bars or main series: the bar style and the bar
    // thickness reach it alone. None by default.
    virtual CrosshairHost* main_chart() const { return nullptr; }
    // Draws the last frame again, so labels, value texts and legends built from element colours
    // take the new colours; nothing before the first frame or after an empty one.
    virtual void redraw_last_frame() {}
    // A frame the panel does not draw (its tab lies behind another): only what names the data
    // follows it (the title and the source list), so a tab never reads the words of another
    // feed's data than the one on screen. Nothing by default.
    virtual void follow_undrawn_frame(const ChartParamsPtr& /*chart_params*/) {}

    // ---- what the workspace and the docking chrome call
    // The theme pass, on a theme switch.
    void apply_theme() { _apply_theme(); }
    // A fresh header bar without a parent; the caller takes ownership.
    detail::HeaderBar* create_panel_header() { return _create_panel_header(); }
    // The current header's buttons the chrome wires; null while there is no header.
    QPushButton* maximize_button() const { return _maximize_btn.data(); }
    QPushButton* close_button() const { return _close_btn.data(); }
    // Whether the panel's area sits in the main window (true) or in a floating window.
    bool header_is_docked() const { return _header_is_docked; }
    void set_header_docked(bool docked) { _set_header_docked(docked); }
    void update_maximize_icon(bool is_maximized) { _update_maximize_icon(is_maximized); }
    virtual void set_tabified(bool tabified);
    void set_tab_gap(std::optional<TabGapSpan> span);
    void set_futures_mode(bool enabled);
    void refresh_title();

    QSize minimumSizeHint() const override;

signals:
    void title_changed(const QString& dock_tab_text);
    // A chart's wheel requests, re-emitted (signed notch counts): the strike window and the time
    // window. Panels without such a chart never emit them.
    void strike_range_step(int steps);
    void time_window_step(int steps);
    // A choice changed what the panel shows of the last frame: the workspace reruns the display.
    void refresh_requested();

protected:
    explicit BasePanel(const PanelClass& cls, QWidget* parent = nullptr,
                       std::optional<std::string> panel_id = std::nullopt);

    // Runs the subclass hooks once the most-derived object exists; a second call does nothing.
    void finish_build();

    // ---- subclass hooks
    virtual void _init_ui() = 0;
    virtual std::vector<std::string> _title_parts() const;
    // The theme pass. An override calls the base version first.
    virtual void _apply_theme();
    // Overrides call this first, then adjust the bar.
    virtual detail::HeaderBar* _create_panel_header();

    // ---- for subclasses
    QVBoxLayout* main_layout() const { return _main_layout; }
    QPushButton* settings_button() const { return _settings_btn.data(); }
    std::map<std::string, MetricRow>& metric_rows() { return _metric_rows; }
    const std::map<std::string, MetricRow>& metric_rows() const { return _metric_rows; }
    std::string _full_title() const;
    QWidget* _create_compact_row(const std::string& key, const std::string& label, MetricFormatter fmt_func,
                                 const std::string& tooltip, int font_size = 13);
    void _build_compact_list(QVBoxLayout* parent_layout, const std::vector<MetricDescriptor>& metrics);
    // `color_type`: a semantic key or "#rrggbb"; none gives the grey fallback.
    std::string _get_value_style(const std::optional<std::string>& color_type, int font_size = 13,
                                 bool bold = false, bool centered = false);
    void _style_header_toggle(QPushButton* btn, const std::string& obj_name, bool active);
    static std::string _accent_tint_bg(const std::string& accent_hex, int opacity = 30);
    static IndexedMap<std::string> _get_semantic_colors();

    // The width floor asked of the dock host; a panel may set it from its content while it builds.
    int DOCK_MIN_WIDTH = 0;

    void paintEvent(QPaintEvent* event) override;

private:
    friend struct detail::BasePanelProbe;

    static constexpr const char* SETTINGS_LABEL = "SETTINGS";
    static constexpr int HEADER_BTN_PX = 20;
    static constexpr int HEADER_ICON_PX = 14;
    static constexpr const char* MAXIMIZE_ICON = "assets/icons/header-maximize.svg";
    static constexpr const char* RESTORE_ICON = "assets/icons/header-restore.svg";
    static constexpr const char* CLOSE_ICON = "assets/icons/header-close.svg";
    static constexpr int PILL_PADDING_H = HEADER_PILL_PADDING_H;

    std::string _dock_tab_title() const;
    void _set_header_docked(bool docked);
    void _update_maximize_icon(bool is_maximized);
    std::string _maximize_icon_name() const;
    void _paint_header_icon(QPushButton* btn, const std::string& asset, const std::string& color);
    static QPainterPath _card_path(const QRectF& rect, double top_r, double bot_rl,
                                   std::optional<double> bot_rr = std::nullopt);
    // The card: `by_rows` fills its straight middle rows as rectangles where the pixels allow.
    void _paint_card(QPainter& painter, bool by_rows) const;

    // Dock state and card: written by the dock-state calls and the theme pass, read by paintEvent.
    bool _is_tabified = false;
    bool _header_is_docked = true;
    bool _is_maximized = false;
    bool _futures_mode = false;
    std::string _header_icon_color;
    std::map<std::string, MetricRow> _metric_rows;
    std::optional<QColor> _card_bg;
    std::optional<QColor> _card_border_color;
    double _card_top_r = 0.0;
    double _card_bot_r = 0.0;
    std::optional<QColor> _seam_wedge_color;
    std::optional<TabGapSpan> _tab_gap_span;
    ValueStyleCache _style_cache;
    QVBoxLayout* _main_layout = nullptr;

    // Header references: guarded, so they read as null once their bar is gone.
    QPointer<detail::HeaderBar> _header_bar;
    QPointer<QLabel> _futures_pill;
    QPointer<QPushButton> _settings_btn;
    QPointer<QFrame> _settings_divider;
    QPointer<QPushButton> _maximize_btn;
    QPointer<QPushButton> _close_btn;

    bool _built = false;
};

}  // namespace pelko
