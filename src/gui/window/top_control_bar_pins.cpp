// The pinned metric pills: the pinned set and its stored order, the per-update writes (only what
// changed), the section separators, the drag reorder, and the fit that shows the pins box only
// where one whole pill fits beside the bar's minimum width.
#include <algorithm>
#include <string>
#include <vector>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "gui/fonts.h"
#include "gui/theme/qss_color.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "gui/window/top_control_bar.h"

namespace pelko {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* PINNED_KEY = "pinned_metrics";

QString value_sheet(const std::string& color) {
    // The colour is read as a colour and written back plain, so it can never add rules.
    return q("QLabel { color: " + qss_color(color) + "; font-family: " + std::string(FONT_FAMILY_CSS) +
             "; font-size: 9pt; font-weight: bold; background: transparent; border: none; padding: 0px; margin: 0px; }");
}

QLabel* pill_label(const QString& text, const char* role, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Names come from config.json and values from the feed: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setProperty("role", role);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// Each stored entry is an array of three strings: key, label, section. A malformed entry is
// skipped alone and the rest still load. The fit is not run here; reload_pinned_from_config does
// it afterwards.
void TopControlBar::_init_pinned_from_config() {
    if (!has_config_manager()) return;
    const Section::Json stored = config::UI_SETTINGS().get(PINNED_KEY, Section::Json::array());
    if (!stored.is_array() || stored.empty()) return;
    for (const auto& entry : stored) {
        if (!entry.is_array() || entry.size() != 3) continue;
        if (!std::all_of(entry.begin(), entry.end(), [](const auto& e) { return e.is_string(); })) continue;
        const std::string key = entry[0].get<std::string>();
        if (_pinned_widgets.contains(key)) continue;  // the first occurrence wins
        _build_pill(key, entry[1].get<std::string>(), entry[2].get<std::string>());
    }
    // Separators depend on neighbouring pills, so they are placed once, after the whole row
    // stands.
    _rebuild_pill_separators();
}

// Callers check first that the key is not pinned: a second build would overwrite the map entry and
// leave the old card in the row. Separators and the fit are also left to the caller.
void TopControlBar::_build_pill(const std::string& key, const std::string& label, const std::string& section) {
    auto* card = new detail::DraggablePill(key, *this);
    card->setProperty("role", "pinned-pill");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(6, 3, 6, 3);
    column->setSpacing(1);
    QLabel* name = pill_label(q(label), "pinned-pill-name", card);
    QLabel* value = pill_label("--", "pinned-pill-value", card);
    column->addWidget(name);
    column->addWidget(value);
    card->setFixedWidth(PINNED_PILL_WIDTH);
    _pinned_widgets[key] = PillEntry{.container = card, .name = name, .value = value, .label = label, .section = section, .last_color_hex = std::nullopt};
    // The stretch must stay the last item, so a new pill goes just before it: with two pills and
    // the stretch the count is 3 and the index 2. The clamp covers an empty row.
    _pinned_metrics_layout->insertWidget(std::max(0, _pinned_metrics_layout->count() - 1), card);
}

bool TopControlBar::add_pinned_metric(const std::string& key, const std::string& label, const std::string& section) {
    // A key already pinned keeps its label and section; the call reports false. Nothing is written
    // to the configuration on success either.
    if (_pinned_widgets.contains(key)) return false;
    _build_pill(key, label, section);
    _rebuild_pill_separators();
    _fit_pins();
    return true;
}

void TopControlBar::remove_pinned_metric(const std::string& key) {
    auto it = _pinned_widgets.find(key);
    if (it == _pinned_widgets.end()) return;
    // Copied out first, since erasing the entry destroys the record that holds the pointer.
    detail::DraggablePill* card = it->second.container;
    _pinned_widgets.erase(it);
    // The card leaves the row before the separators are rebuilt, because that scan reads the
    // layout and would still count it. Hiding it covers the time until the deferred deletion.
    _pinned_metrics_layout->removeWidget(card);
    card->hide();
    card->deleteLater();
    _rebuild_pill_separators();
    _fit_pins();
}

void TopControlBar::reload_pinned_from_config() {
    // The keys are copied because each removal erases from the map, which would invalidate the
    // loop's iterator.
    std::vector<std::string> keys;
    for (const auto& [key, entry] : _pinned_widgets) keys.push_back(key);
    for (const auto& key : keys) remove_pinned_metric(key);
    _init_pinned_from_config();
    _fit_pins();
}

void TopControlBar::update_all_pinned_metrics(const PinnedMetricsData& data) {
    bool sections_changed = false;
    for (auto& [key, entry] : _pinned_widgets) {
        const PinnedMetricValue* found = data.find(key);
        // A pinned metric missing from the update keeps its last text and colour.
        if (found == nullptr) continue;
        const PinnedMetricValue& v = *found;
        // An empty section means "not given" and leaves the known one in place. A new section is
        // held in memory and reaches the configuration when a reorder saves the list.
        if (!v.section.empty() && v.section != entry.section) {
            entry.section = v.section;
            sections_changed = true;
        }
        const QString text = q(v.display_text);
        if (entry.value->text() != text) {
            entry.value->setText(text);
            ++_pill_text_writes;
        }
        // A sheet write re-polishes the label: only for a colour that changed.
        if (entry.last_color_hex != v.color_hex) {
            entry.last_color_hex = v.color_hex;
            entry.value->setStyleSheet(value_sheet(v.color_hex));
            ++_pill_style_writes;
        }
    }
    // Done once after the loop, so several changed sections cost one rebuild.
    if (sections_changed) _rebuild_pill_separators();
}

void TopControlBar::_apply_all_pinned_styles() {
    // An empty cache differs from every colour, so the next update that carries a pill rewrites
    // its sheet even if the colour is the same. Until then the old sheet stays.
    for (auto& [key, entry] : _pinned_widgets) entry.last_color_hex.reset();
    _apply_pill_separator_styles();
}

void TopControlBar::_rebuild_pill_separators() {
    // The old separators must leave the row before the pills' positions are collected below, or
    // those positions would be off by the separators in front of them.
    for (detail::PillSeparator* sep : _pill_separators) {
        _pinned_metrics_layout->removeWidget(sep);
        sep->hide();
        sep->deleteLater();
    }
    _pill_separators.clear();

    std::vector<std::pair<int, detail::DraggablePill*>> pills;
    for (int i = 0; i < _pinned_metrics_layout->count(); ++i)
        if (auto* pill = qobject_cast<detail::DraggablePill*>(_pinned_metrics_layout->itemAt(i)->widget()))
            pills.emplace_back(i, pill);
    if (pills.size() < 2) return;

    auto section_of = [this](const detail::DraggablePill* pill) -> std::string {
        auto it = _pinned_widgets.find(pill->key());
        // A pill without a map entry counts as having no section, so it gets no separator.
        return it == _pinned_widgets.end() ? std::string() : it->second.section;
    };
    std::vector<int> positions;
    for (std::size_t i = 0; i + 1 < pills.size(); ++i) {
        const std::string a = section_of(pills[i].second);
        const std::string b = section_of(pills[i + 1].second);
        // A pill without a section never gets a separator on either side.
        if (!a.empty() && !b.empty() && a != b) positions.push_back(pills[i + 1].first);
    }
    // Inserted from the right so that the positions still to come stay valid. Sections A, A, B, C
    // give positions 2 and 3; inserting at 3 and then at 2 yields A A . B . C. From the left, the
    // second dot would land before B, next to the first.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        auto* sep = new detail::PillSeparator();
        _pinned_metrics_layout->insertWidget(*it, sep);
        _pill_separators.push_back(sep);
    }
    // New separators start with their built-in colour and need the theme's accent at once.
    _apply_pill_separator_styles();
}

void TopControlBar::_apply_pill_separator_styles() {
    if (_pill_separators.empty()) return;
    const QColor accent(q(get_theme_color("accent")));
    for (detail::PillSeparator* sep : _pill_separators) sep->set_dot_color(accent);
}

// The target is a row position counted before the move, separators included, as the drop zone
// reports it. An unknown key, or a drop on the pill's own position, changes and saves nothing.
void TopControlBar::_reorder_pill(const std::string& dragged_key, int target_index) {
    auto it = _pinned_widgets.find(dragged_key);
    if (it == _pinned_widgets.end()) return;
    detail::DraggablePill* card = it->second.container;
    const int position = _pinned_metrics_layout->indexOf(card);
    if (position < 0 || position == target_index) return;
    // In the row A, B, C, moving A (0) before C (2) gives index 1 once A is out, so the row
    // becomes B, A, C. A move to the left needs no correction.
    if (position < target_index) --target_index;  // taking the card out shifts the later items left
    _pinned_metrics_layout->removeWidget(card);
    _pinned_metrics_layout->insertWidget(target_index, card);
    // The old separators may now stand between the wrong neighbours.
    _rebuild_pill_separators();
    _persist_pinned_order();
}

void TopControlBar::_persist_pinned_order() {
    if (!has_config_manager()) return;
    Section::Json order = Section::Json::array();
    // The order is read from the row because the map is sorted by key and knows nothing of the
    // display order. Separators and the stretch fail the cast and are skipped.
    for (int i = 0; i < _pinned_metrics_layout->count(); ++i) {
        auto* pill = qobject_cast<detail::DraggablePill*>(_pinned_metrics_layout->itemAt(i)->widget());
        if (!pill) continue;
        auto entry = _pinned_widgets.find(pill->key());
        if (entry == _pinned_widgets.end()) continue;
        // The same three strings in the same order that _init_pinned_from_config expects; change
        // both together.
        order.push_back(Section::Json::array({pill->key(), entry->second.label, entry->second.section}));
    }
    config::UI_SETTINGS().put(PINNED_KEY, std::move(order));
    config::save_config();
}

QSize TopControlBar::minimumSizeHint() const {
    const QSize base = QFrame::minimumSizeHint();
    // Qt may ask before the row has been built; the frame's own hint serves until then.
    if (!_main_layout || !_pins_group) return base;
    const int kept = _chips_kept();
    const bool folds = static_cast<int>(_chips_in_order().size()) > kept;
    // The pins box is not counted, so pinned pills never keep the window from narrowing.
    return QSize(_row_width(kept, folds), base.height());
}

void TopControlBar::_fit_pins() {
    if (!_pins_group) return;
    bool show = !_pinned_widgets.empty();
    if (show) {
        // The scroll area reports a minimum width of 0, so one pill's width is added by hand. If
        // the box needs 14 px and the spacing is 6, the need is 14 + 110 + 6 = 130: beside a full
        // row of 1200 the box shows from a bar width of 1330.
        const int need = _pins_group->minimumSizeHint().width() + PINNED_PILL_WIDTH + _main_layout->spacing();
        show = width() - full_row_width() >= need;
    }
    // isHidden reports the box's own flag, so the test also holds while the window itself is not
    // shown. Acting only on a change matters: showing or hiding requests a new layout, which
    // starts the fit timer again, and an unconditional call could keep that going.
    if (_pins_group->isHidden() == show) _pins_group->setVisible(show);
}

void TopControlBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Chips fold only below the full row's width, while the pins box needs more than that width,
    // so the box is gone before the first chip folds.
    _fit_launchers();
    _fit_pins();
}

bool TopControlBar::event(QEvent* event) {
    // A child's changed size can alter the fit without a resize. Restarting the zero timer merges
    // a burst of requests into one timeout after the current events; the null test covers requests
    // that arrive before the timer exists.
    if (event->type() == QEvent::LayoutRequest && _fit_pins_timer) _fit_pins_timer->start(0);
    return QFrame::event(event);
}

}  // namespace pelko
