/*
 * Builds condensed header cells of a name and a value, and keeps their texts, styles and columns
 * current. add_condensed_cell makes the two labels and records them in a MetricRow;
 * write_metric_row later updates them together with the row's ordinary value label, skipping what
 * equals the last write. In a CondensedGrid, add_cell only registers a cell, and reflow puts it in
 * the grid when a resize or layout request arrives.
 */
#include "gui/panels/condensed_header.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>

#include "gui/widgets/parts_label.h"

namespace pelko {

// The host owns the layout, which is handed back through the reference. It starts hidden, so the
// caller has to show it.
QWidget* make_compact_host(QWidget* parent, QVBoxLayout*& layout) {
    auto* host = new QWidget(parent);
    host->hide();
    layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    return host;
}

QHBoxLayout* make_condensed_row() {
    // Made without a parent: the caller must add it to a layout or widget, which then owns it.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(0);
    return row;
}

namespace {

// An inline cell's name and value side by side, centred in the cell: when the cell is too narrow
// for both, the value leaves out its last parts first, down to its first part, and only then does
// the name shorten. Neither label is ever placed past the cell, so no glyph is cut.
class InlinePair final : public QWidget {
public:
    // Takes both labels as children, so they are deleted with the cell. There is no layout to move
    // them, so _place must run after each change of size or hint.
    InlinePair(PartsLabel* name, PartsLabel* value) : _name(name), _value(value) {
        _name->setParent(this);
        _value->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override {
        const QSize n = _name->sizeHint(), v = _value->sizeHint();
        return {n.width() + GAP + v.width(), std::max(n.height(), v.height())};
    }
    // The name may shorten to nothing; the value keeps its first part.
    QSize minimumSizeHint() const override {
        const QSize v = _value->minimumSizeHint();
        return {GAP + v.width(), std::max(_name->minimumSizeHint().height(), v.height())};
    }

protected:
    bool event(QEvent* event) override {
        // A label's new text or style asks its parent, which has no layout of its own.
        if (event->type() == QEvent::LayoutRequest) {
            // Tells the outer layout about the new hints. _place is still needed, because if the
            // cell keeps its size no resize event follows.
            updateGeometry();
            _place();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        _place();
    }

private:
    static constexpr int GAP = 6;

    // Serves the name first, but never below the value's minimum. With hints of 60 for the name
    // and 100 for the value and a value minimum of 40, a room of 200 gives both in full, starting
    // at x = 17. A room of 120 gives the name 60 and the value 54; a room of 80 leaves the value
    // 40 and the name 34.
    void _place() {
        const int room = width();
        const int name_hint = _name->sizeHint().width();
        const int value_hint = _value->sizeHint().width();
        // The inner min keeps the lower bound from passing the upper one, which std::clamp
        // requires.
        const int value_w = std::clamp(room - GAP - name_hint, std::min(_value->minimumSizeHint().width(), value_hint),
                                       value_hint);
        const int name_w = std::clamp(room - GAP - value_w, 0, name_hint);
        // Matters once the name is down to 0: with a room of 30 and a value minimum of 40, the
        // value gets 24. It can go negative in a tiny cell, hence the max with 0 in setGeometry.
        const int value_room = std::min(value_w, room - GAP - name_w);
        const int left = std::max(0, (room - name_w - GAP - value_room) / 2);
        _name->setGeometry(left, 0, name_w, height());
        _value->setGeometry(left + name_w + GAP, 0, std::max(0, value_room), height());
    }

    PartsLabel* _name;
    PartsLabel* _value;
};

}  // namespace

// Appends one cell to `header` and stores its labels in `row`, where write_metric_row finds them.
// `name_text` wins over the text of the row's own name label; with neither, the name is empty.
void add_condensed_cell(QHBoxLayout* header, const std::string& key, MetricRow& row, CondensedNameRole role,
                        const std::string& initial_style, const std::optional<QString>& name_text) {
    const QString qkey = QString::fromStdString(key);
    // Both labels show whole parts or shorten with "…": a tight cell never cuts a glyph.
    auto* name = new PartsLabel(name_text ? *name_text : row.name ? row.name->text() : QString());
    name->setObjectName(QStringLiteral("full_name_") + qkey);
    // A value may be a rich text written every frame: its own document serves its hints and paint.
    auto* value = new PartsLabel(row.value ? row.value->text() : QStringLiteral("--"));
    value->setObjectName(QStringLiteral("full_value_") + qkey);
    value->setStyleSheet(QString::fromStdString(initial_style));
    // Records the sheet just set, so the first write_metric_row sets another only if it differs.
    row.last_full_style = initial_style;

    auto* cell = new QHBoxLayout();
    cell->setContentsMargins(8, 0, 8, 0);
    cell->setSpacing(6);
    if (role == CondensedNameRole::Inline) {
        name->setProperty("role", CONDENSED_NAME_INLINE_ROLE);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        cell->addWidget(new InlinePair(name, value));
    } else {
        name->setProperty("role", CONDENSED_NAME_ROLE);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // A tight cell shortens the caption, never the value.
        name->setMinimumWidth(1);
        // Makes the value's size hint its minimum, so the layout takes missing width from the
        // name.
        value->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        cell->addWidget(name);
        cell->addWidget(value);
    }
    header->addLayout(cell, 1);
    row.full_name = name;
    row.full_value = value;
}

CondensedGrid* make_caption_grid(std::map<std::string, MetricRow>& rows, const std::vector<std::string>& keys,
                                 QWidget* parent, const std::string& initial_style) {
    auto* grid = new CondensedGrid(parent);
    for (const std::string& key : keys) {
        auto it = rows.find(key);
        // A key without a row gets no cell. The cells follow the order of `keys`, not the sorted
        // order of the map.
        if (it == rows.end()) continue;
        add_condensed_cell(grid->add_cell(), it->first, it->second, CondensedNameRole::Caption, initial_style);
    }
    return grid;
}

QFrame* make_divider(const QString& object_name, bool vertical, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(object_name);
    line->setProperty("role", "divider");
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

// Cuts the text at the given starts. "12.5 (+3%)" with starts 0 and 5 gives "12.5 " and "(+3%)":
// the 0 is skipped because it would make an empty part. An empty text gives one empty part. The
// starts are byte offsets into UTF-8, so each must fall on a character boundary.
std::vector<QString> header_parts(const FormattedValue& value) {
    std::vector<QString> parts;
    std::size_t from = 0;
    for (std::size_t start : value.part_starts) {
        if (start <= from || start >= value.text.size()) continue;
        parts.push_back(QString::fromStdString(value.text.substr(from, start - from)));
        from = start;
    }
    parts.push_back(QString::fromStdString(value.text.substr(from)));
    return parts;
}

RowWrites write_metric_row(MetricRow& row, const FormattedValue& value, const ValueStyleFn& style_of, int full_size) {
    RowWrites writes;
    // Taken once, before last_text is overwritten, because that one cache serves both the ordinary
    // and the condensed label.
    const bool text_changed = !row.last_text || *row.last_text != value.text;
    if (text_changed) {
        row.last_text = value.text;
        if (row.value) {
            row.value->setText(QString::fromStdString(value.text));
            ++writes.texts;
        }
    }
    const std::string style = style_of(value.color, row.hero_font_size.value_or(16));
    if (!row.last_style || *row.last_style != style) {
        row.last_style = style;
        if (row.value) {
            row.value->setStyleSheet(QString::fromStdString(style));
            ++writes.styles;
        }
    }
    if (row.full_value) {
        if (text_changed) {
            row.full_value->set_parts(header_parts(value));
            ++writes.texts;
        }
        // The two labels differ in font size, so their sheets differ for the same colour and each
        // needs its own cache.
        const std::string full_style = style_of(value.color, full_size);
        if (!row.last_full_style || *row.last_full_style != full_style) {
            row.last_full_style = full_style;
            row.full_value->setStyleSheet(QString::fromStdString(full_style));
            ++writes.styles;
        }
    }
    return writes;
}

CondensedGrid::CondensedGrid(QWidget* parent) : QWidget(parent) {
    _grid = new QGridLayout(this);
    _grid->setContentsMargins(4, 2, 4, 2);
    _grid->setSpacing(0);
    // Ignored lets the parent make the grid narrower than its cells ask for, which is what gives
    // reflow a reason to use fewer columns.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QHBoxLayout* CondensedGrid::add_cell() {
    // One divider for each cell after the first, so _dividers[i - 1] belongs to cell i.
    if (!_cells.empty()) _dividers.push_back(make_divider(QStringLiteral("condensed_divider"), true, this));
    auto* cell = new QWidget(this);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _cells.push_back(cell);
    // No fitting count is 0, so this forces the next reflow to place the cells again, the new one
    // included.
    _columns = 0;
    return row;
}

// Tries all cells in one row, then two rows, and falls back to a single column. Each row needs its
// cells' hints plus 1 px per divider: five cells of 60 px need 304 in one row, or 182 with (5 + 1)
// / 2 = 3 columns, so a room of 200 gives 3.
int CondensedGrid::_fitting_columns() const {
    const int n = static_cast<int>(_cells.size());
    const QMargins m = _grid->contentsMargins();
    const int room = width() - m.left() - m.right();
    for (int columns : {n, (n + 1) / 2}) {
        bool fits = columns > 0;
        for (int start = 0; fits && start < n; start += columns) {
            int need = 0;
            for (int i = start; i < std::min(n, start + columns); ++i) need += _cells[i]->sizeHint().width() + (i > start);
            fits = need <= room;
        }
        if (fits) return columns;
    }
    return 1;
}

bool CondensedGrid::_equal_shares(int columns) const {
    // Equal shares while the widest cell fits its share; else each cell its own width, so no text is cut.
    int widest = 0;
    for (QWidget* cell : _cells) widest = std::max(widest, cell->sizeHint().width());
    const QMargins m = _grid->contentsMargins();
    // Three cells of 40, 40 and 100 need 3 * 100 + 2 = 302 for equal shares; with a room of 250
    // they fit only at their own widths.
    return columns * widest + (columns - 1) <= width() - m.left() - m.right();
}

void CondensedGrid::_place(int columns, bool equal) {
    for (QWidget* cell : _cells) _grid->removeWidget(cell);
    for (QFrame* d : _dividers) _grid->removeWidget(d);
    // Stretches outlive the removal of widgets, so those of an earlier, wider placement must be
    // cleared.
    for (int c = 0; c < 2 * static_cast<int>(_cells.size()); ++c) _grid->setColumnStretch(c, 0);
    for (int i = 0; i < static_cast<int>(_cells.size()); ++i) {
        // Even grid columns hold cells and odd ones dividers. With 3 columns, cell 4 goes to row
        // 1, grid column 2, with its divider in grid column 1.
        const int r = i / columns, c = i % columns;
        _grid->addWidget(_cells[i], r, 2 * c);
        _grid->setColumnStretch(2 * c, equal ? 1 : 0);
        if (i == 0) continue;
        QFrame* d = _dividers[i - 1];
        // A cell that starts a row has nothing to its left, so its divider is hidden and stays out
        // of the grid.
        d->setVisible(c > 0);
        if (c > 0) _grid->addWidget(d, r, 2 * c - 1);
    }
    _columns = columns;
    _equal = equal;
    _placed_width = width();
    updateGeometry();
}

void CondensedGrid::reflow() {
    if (_cells.empty()) return;
    const int columns = _fitting_columns();
    const bool equal = _equal_shares(columns);
    // Places only on a difference: _place itself causes a layout request, which leads back here
    // through event(), and without this test that would not end.
    if (columns != _columns || equal != _equal || width() != _placed_width) _place(columns, equal);
}

bool CondensedGrid::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A cell's new text changes its size hint, and a wider text may no longer fit the row.
    if (event->type() == QEvent::LayoutRequest) reflow();
    return handled;
}

void CondensedGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reflow();
}

void forget_full_styles(std::map<std::string, MetricRow>& rows) {
    // Makes the next write_metric_row set the condensed label's sheet even if the string is the
    // same; the labels are not touched here.
    for (auto& [key, row] : rows) row.last_full_style.reset();
}

}  // namespace pelko
