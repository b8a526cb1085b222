#pragma once
// The condensed header of the metric panels: one cell per metric row (its name and value label
// side by side, or the name above the value), 1 px dividers between cells, and the per-frame
// write of one row that touches a label only when its text or style text changed. The hidden
// compact rows stay the panel's record; the header labels are registered in them as "full_name"
// and "full_value".
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/panels/metric_rows.h"

namespace pelko {

// How a cell shows its name: a 14 px name ("condensed-name-inline") sized to its text, the pair
// centred by stretches; or a 9 px caption ("condensed-name") sharing the cell with its value, the
// name aligned right and the value left, so both meet in the middle.
enum class CondensedNameRole : std::uint8_t { Inline, Caption };

inline constexpr const char* CONDENSED_NAME_INLINE_ROLE = "condensed-name-inline";
inline constexpr const char* CONDENSED_NAME_ROLE = "condensed-name";
inline constexpr int CONDENSED_VALUE_FONT_PX = 14;

// The value style of a label for a colour key at a font size (the panel's cached style texts).
using ValueStyleFn = std::function<std::string(const std::string& color_key, int font_size)>;

// The hidden host of a panel's compact rows (they stay the panel's per-metric record); `layout`
// receives its zero-margin column.
QWidget* make_compact_host(QWidget* parent, QVBoxLayout*& layout);
// The header row the cells go into: margins 4, 2, 4, 2, no spacing.
QHBoxLayout* make_condensed_row();

// Adds one cell for `row` (registered under `key`) to `header` with stretch 1: the name label
// (object name "full_name_" + key; `name_text`, else the compact row's name) and the value label
// ("full_value_" + key) with the compact row's value text, styled `initial_style` (also stored as
// "last_full_style"). Both are PartsLabels: a cell too narrow for its texts leaves out whole
// parts of the value from its end (an inline cell's name shortens only once the value shows its
// first part alone), never cutting a glyph.
void add_condensed_cell(QHBoxLayout* header, const std::string& key, MetricRow& row, CondensedNameRole role,
                        const std::string& initial_style, const std::optional<QString>& name_text = std::nullopt);

class CondensedGrid;

// A wrapping header (a child of `parent`) with one caption cell for each of `keys` that has a row
// in `rows`, in that order, a vertical divider ("condensed_divider") before every cell but the
// first. The value labels carry `initial_style` (none: no style until the first write).
CondensedGrid* make_caption_grid(std::map<std::string, MetricRow>& rows, const std::vector<std::string>& keys,
                                 QWidget* parent, const std::string& initial_style = std::string());

// A 1 px line of the shared "divider" look: horizontal between header and chart, vertical
// between two cells.
QFrame* make_divider(const QString& object_name, bool vertical = false, QWidget* parent = nullptr);

// What one row write did to its labels.
struct RowWrites {
    int texts = 0;
    int styles = 0;
    RowWrites& operator+=(const RowWrites& o) {
        texts += o.texts;
        styles += o.styles;
        return *this;
    }
};

// The parts of a formatted value, cut at its part starts.
std::vector<QString> header_parts(const FormattedValue& value);

// Writes one formatted value into `row`: the text into "value" and "full_value" (its parts) when
// it differs from "last_text"; the compact style (the row's "hero_font_size", 16 when absent) when it differs
// from "last_style"; the header style at `full_size` when it differs from "last_full_style".
RowWrites write_metric_row(MetricRow& row, const FormattedValue& value, const ValueStyleFn& style_of,
                           int full_size = CONDENSED_VALUE_FONT_PX);

// A condensed header that wraps: its cells stand in one row while they fit the width, else in
// rows of half as many, else one under another, so no value is ever cut at a narrow dock. A
// vertical divider stands between two cells of a row. Its width asks nothing of the panel.
// A cell whose texts change asks for a new layout, and the grid places its cells again then.
class CondensedGrid final : public QWidget {
public:
    explicit CondensedGrid(QWidget* parent = nullptr);
    // A new cell's row layout (no margins); a divider goes before every cell but the first.
    QHBoxLayout* add_cell();
    // Places the cells for the current width, when the width, the row length or the sharing changed.
    void reflow();
    int columns() const { return _columns; }
    const std::vector<QFrame*>& dividers() const { return _dividers; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int _fitting_columns() const;
    bool _equal_shares(int columns) const;
    void _place(int columns, bool equal);

    QGridLayout* _grid = nullptr;
    std::vector<QWidget*> _cells;
    std::vector<QFrame*> _dividers;  // _dividers[i] stands before _cells[i + 1]
    int _columns = 0;
    bool _equal = false;
    int _placed_width = -1;
};

// After a theme pass: the next write sets every header value style again.
void forget_full_styles(std::map<std::string, MetricRow>& rows);

}  // namespace pelko
