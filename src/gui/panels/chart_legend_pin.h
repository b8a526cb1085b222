#pragma once
// The pinned legend card: a small floating copy of a panel's drawer legend laid over its chart,
// one row per chart element (line sample, title, live value), anchored at the top-left corner of
// the chart's plot rect so that it keeps clear of the axis gutters and of the newest data at the
// right-hand end. A press on a row goes to the panel, which runs the drawer's own toggle flow and
// reports the result back through set_row_visible, so drawer, chart and card show one state.
//
// The card is a view: it keeps only display caches. It is a child of the chart, moved
// explicitly and sized to its own size hint; the host shows and hides it. The chart's plot rect
// reaches it through a callable the host passes, since no chart knows about panels.
//
// The value column is as wide as the widest value the card shows (at least VALUE_W): per-frame
// updates grow it only when a text is wider, so a frame of unchanged widths touches no layout.
//
// GUI thread only; nothing is locked. Nothing thrown by on_toggle leaves a press handler.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QFont>
#include <QFrame>
#include <QWidget>

#include "gui/charts/strike_axis.h"
#include "gui/panels/legend_text_widths.h"
#include "gui/panels/settings_drawer.h"
#include "gui/theme/indexed_map.h"

class QLabel;
class QMouseEvent;
class QVBoxLayout;

namespace pelko {

namespace detail {

struct ChartLegendPinProbe;

// One row of the card: a press with any button anywhere on it (its cells included) calls
// on_press with the row's name, once, and goes no further.
class LegendPinRow final : public QWidget {
    Q_OBJECT

public:
    LegendPinRow(std::string name, std::function<void(const std::string&)> on_press);
    const std::string& name() const { return _name; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::string _name;
    std::function<void(const std::string&)> _on_press;
};

}  // namespace detail

class ChartLegendPin final : public QFrame {
    Q_OBJECT

public:
    static constexpr int MARGIN = 10;   // gap between the plot rect's top-left corner and the card
    static constexpr int SYM_W = 24;    // width of the glyph column
    static constexpr int VALUE_W = 44;  // least width of the value column
    static constexpr int COL_GAP = 8;   // spacing between the three columns of a row

    using ToggleFn = std::function<void(const std::string&)>;
    // The host chart's published plot rect; none before its first paint that lays out a plot.
    using PlotRectFn = std::function<std::optional<PlotEdges>()>;
    // name -> value text; none or "" leaves the value cell blank.
    using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // name -> (colour, glyph), the map the host gives the drawer's update_legend_styles.
    using Styles = std::vector<std::pair<std::string, std::pair<LegendColor, std::string>>>;

    // An empty, themed, hidden card over `parent`. An empty plot_rect reads as no plot rect.
    ChartLegendPin(QWidget* parent, ToggleFn on_toggle, PlotRectFn plot_rect);

    // Rebuilds every row from the drawer's items, resizes the card and re-anchors it. The card
    // shows one colour per row: a gradient row shows its first colour. The mode is ignored.
    void set_items(const std::vector<LegendItem>& items);
    // Per frame: writes only the value cells whose text changed; no layout pass unless a text is
    // wider than the value column.
    void set_values(const Values& values);
    // Records the element's visibility and recolours its row; the row stays in place.
    void set_row_visible(const std::string& name, bool visible);
    // Recolours or re-glyphs the rows whose colour or glyph changed, without a rebuild.
    void update_styles(const Styles& styles);
    // Moves the card to its anchor over the parent's plot rect.
    void reposition();
    // Rebuilds the card's sheet from the current theme and recolours every row. A hidden card
    // (an empty one, one on a closed tab) does so on its next show, before it paints: the sheets
    // differ in colours only, so its size holds meanwhile.
    void apply_theme();

    // Whether the card has any row: a host shows the card only then.
    bool has_rows() const { return !_rows.empty(); }

    // The card font: FONT_FAMILY at 10 px, a fresh object on every call.
    static QFont pin_font(bool bold = false);

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend struct detail::ChartLegendPinProbe;

    void _apply_theme_now();

    struct Meta {
        std::string label{};
        std::string color_hex{};
        std::string symbol{};
    };

    void _restyle_row(const std::string& name);
    // Sets the value column to fit the widest shown value (at least VALUE_W) and re-lays the
    // card when that changed the width.
    void _fit_value_column();
    int _value_width_for(const std::string& text) const;

    ToggleFn _on_toggle;
    PlotRectFn _plot_rect;
    bool _theme_pending = false;
    QVBoxLayout* _layout = nullptr;
    // Every row the card ever made, by element: those of the current items and those waiting,
    // hidden, for their element's return.
    struct Cells {
        detail::LegendPinRow* row = nullptr;
        QLabel* sym = nullptr;
        QLabel* title = nullptr;
        QLabel* value = nullptr;
    };
    IndexedMap<Cells> _spare;
    IndexedMap<detail::LegendPinRow*> _rows;
    IndexedMap<QLabel*> _syms;
    IndexedMap<QLabel*> _titles;
    IndexedMap<QLabel*> _vals;
    IndexedMap<Meta> _meta;
    IndexedMap<std::string> _values;
    IndexedMap<bool> _visible_state;
    // What each glyph cell was last drawn with; a row keeps its cells for life, spare or not.
    struct Sample {
        std::string color_hex{};
        std::string symbol{};
        double dpr = 0.0;
        bool operator==(const Sample&) const = default;
    };
    IndexedMap<Sample> _samples;
    mutable LegendTextWidths _widths;  // a cache: measuring changes nothing the card shows
    int _title_w = 0;
    int _value_w = VALUE_W;
    // Writes to cells of existing rows (texts, sheets, pixmaps, widths): an update that changes
    // nothing leaves it unchanged.
    std::uint64_t _label_writes = 0;
};

}  // namespace pelko
