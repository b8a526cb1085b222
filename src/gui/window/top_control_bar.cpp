// The top bar's construction, its launcher chips, the chip sizing and the small relays to the
// instrument card.
#include "gui/window/top_control_bar.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <tuple>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/logger.h"
#include "core/resource_path.h"
#include "gui/theme/qss.h"
#include "gui/theme/qss_color.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "version.h"

namespace pelko {

namespace {

Logger bar_log() { return get_logger("gui.top_control_bar"); }

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TopControlBar::TopControlBar(QWidget* parent, std::string index_symbol, std::string futures_symbol)
    : QFrame(parent), _index_symbol(std::move(index_symbol)), _futures_symbol(std::move(futures_symbol)) {
    // Makes StrikePosition known to Qt's meta-type system, which a queued signal or a QVariant
    // needs to carry it.
    qRegisterMetaType<StrikePosition>();
    // The context object ties each callback to a widget's life: Qt drops the call if that widget
    // is destroyed before the time is up.
    _schedule = [](QObject* context, int ms, std::function<void()> fn) {
        QTimer::singleShot(ms, context, std::move(fn));
    };
    // Must run before a launcher is registered or resized: those methods use the rows and the
    // overflow button made here, mostly without a null check.
    _init_ui();
    _apply_theme();
    _init_pinned_from_config();
    connect_theme_listener(this, "top bar theme", [this](const std::string&) { _apply_theme(); });
}

// The home button is created without a parent and joins no layout here, so Qt's parent-child
// deletion would not reach it. The guarded pointer turns null if an adopter has already deleted
// the button, and a button with a parent is left to that parent.
TopControlBar::~TopControlBar() {
    // The main window normally adopts the home button; one nobody placed goes with the bar.
    if (_main_button && !_main_button->parent()) delete _main_button.data();
}

// Builds the row from left to right: divider, intraday chips, big-picture chips, divider,
// controls, pins box, stretch. _row_width walks these same items, so whatever is added to the main
// layout also counts towards the width at which chips fold.
void TopControlBar::_init_ui() {
    _main_layout = new QHBoxLayout(this);
    // The bar's minimum is its own (chips folded), not the laid-out row's: the row follows the
    // fold at the next resize.
    _main_layout->setSizeConstraint(QLayout::SetNoConstraint);
    _main_layout->setContentsMargins(0, 0, 0, 0);
    _main_layout->setSpacing(COMPONENT_GAP);

    _main_button = new QToolButton();
    _main_button->setObjectName("pelko_home_btn");
    _main_button->setCursor(Qt::PointingHandCursor);
    _main_button->setToolTip(QString("About ") + APP_NAME);
    _load_logo();

    _main_layout->addWidget(_create_separator());
    std::tie(_intraday_group, _intraday_toggles_layout) = _create_toggle_group("intraday_group");
    _main_layout->addWidget(_intraday_group);
    std::tie(_big_picture_group, _big_picture_toggles_layout) = _create_toggle_group("big_picture_group");
    _main_layout->addWidget(_big_picture_group);
    _main_layout->addWidget(_create_separator());
    // Last in the big-picture group, shown only while a chip is folded.
    _launcher_overflow = new QToolButton();
    _launcher_overflow->setObjectName("launcher_overflow_btn");
    _launcher_overflow->setProperty("role", "toolbar-chip");
    _launcher_overflow->setText(QString::fromUtf8("\u00BB"));
    _launcher_overflow->setToolTip("More panels");
    // The fixed size also sets the minimum width, which _row_width adds up for this button and for
    // the chips.
    _launcher_overflow->setFixedSize(_toolbar_btn_px, _toolbar_btn_px);
    _launcher_overflow->setCursor(Qt::PointingHandCursor);
    auto* overflow_menu = new QMenu(_launcher_overflow);
    // _fill_overflow_menu finds the menu by this name among the button's children, so the two
    // strings must stay the same.
    overflow_menu->setObjectName("launcher_overflow_menu");
    // Filled as it opens, so the entries match the fold of that moment and no other code has to
    // keep the menu up to date.
    connect(overflow_menu, &QMenu::aboutToShow, this, [this] { _fill_overflow_menu(); });
    connect(_launcher_overflow, &QToolButton::clicked, this, [this, overflow_menu] {
        // The point (0, height) is the button's lower left corner, so the menu drops down from
        // under it.
        overflow_menu->popup(_launcher_overflow->mapToGlobal(QPoint(0, _launcher_overflow->height())));
    });
    _big_picture_toggles_layout->addWidget(_launcher_overflow);
    // Hidden explicitly, because _fit_launchers and flash_launcher read the widget's own hidden
    // flag to tell whether a fold is in force.
    _launcher_overflow->hide();

    auto [controls, controls_row] = _create_group_frame("controls_group");
    _controls_group = controls;
    // The card's expanding toggle buttons would make the group take a share of the spare width;
    // only the trailing stretch (or the pins box) may.
    _controls_group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    controls_row->addWidget(_create_strike_range_slider());
    controls_row->addWidget(_create_time_window_slider());
    _link_range_btn = _create_link_range_button();
    controls_row->addWidget(_link_range_btn);
    _crosshair_sync_btn = _create_crosshair_sync_button();
    controls_row->addWidget(_crosshair_sync_btn);
    controls_row->addWidget(_create_separator());
    controls_row->addWidget(_create_refresh_rate_slider());
    // Kept in a member because it is shown and hidden together with the card.
    _instrument_sep_left = _create_separator();
    controls_row->addWidget(_instrument_sep_left);
    _instrument_card = new InstrumentCard(_index_symbol, _futures_symbol, _controls_group);
    connect(_instrument_card, &InstrumentCard::futures_toggled, this, &TopControlBar::_on_futures_toggled);
    controls_row->addWidget(_instrument_card);
    _main_layout->addWidget(_controls_group, 0);

    auto [pins, pins_row] = _create_group_frame("pins_group");
    _pins_group = pins;
    _pinned_scroll = new detail::HScrollArea();
    // Lets the scroll area stretch the zone to the viewport, which gives the stretch inside it
    // spare width to take.
    _pinned_scroll->setWidgetResizable(true);
    _pinned_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _pinned_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _pinned_scroll->setFrameShape(QFrame::NoFrame);
    _pinned_scroll->setStyleSheet("QScrollArea { background: transparent; border: none; }");
    _pinned_scroll->setFixedHeight(40);
    _drop_zone = new detail::PillDropZone(*this);
    // Scoped to the zone: a sheet without a selector would reach the pills too and hide their
    // themed card ground.
    _drop_zone->setStyleSheet(q(qss_type_selector(detail::PillDropZone::staticMetaObject) + " { background: transparent; }"));
    _pinned_metrics_layout = new QHBoxLayout(_drop_zone);
    _pinned_metrics_layout->setContentsMargins(0, 0, 0, 0);
    _pinned_metrics_layout->setSpacing(PILL_SPACING);
    // Takes the zone's spare width, so pills placed before it stay packed to the left.
    _pinned_metrics_layout->addStretch(1);
    _pinned_scroll->setWidget(_drop_zone);
    pins_row->addWidget(_pinned_scroll, 1);
    // Factor 1 against the 0 of the trailing stretch: while the box is visible it gets the spare
    // width and the stretch gets none.
    _main_layout->addWidget(_pins_group, 1);
    // Takes the spare width while the pins box is hidden, so the groups stay packed left.
    _main_layout->addStretch(0);

    // Single shot, and starting a running timer restarts it, so a burst of requests ends in one
    // _fit_pins call.
    _fit_pins_timer = new QTimer(this);
    _fit_pins_timer->setSingleShot(true);
    connect(_fit_pins_timer, &QTimer::timeout, this, [this] { _fit_pins(); });
    _pins_group->hide();
}

// Tries the picture and falls back to a letter. A missing file, an unreadable image and a thrown
// exception all end as text in `failure`, so one branch logs and sets the fallback, and a bad
// resource never stops the bar's construction.
void TopControlBar::_load_logo() {
    std::string failure;
    try {
        const std::filesystem::path path = get_resource_path(LOGO_FILE);
        if (!std::filesystem::is_regular_file(path)) {
            failure = "no file at " + path.string();
        } else {
            // QIcon reports no error for a file it cannot decode; it just yields a null pixmap,
            // hence the check that follows.
            _logo_pixmap = QIcon(QString::fromStdString(path.string())).pixmap(256, 256);
            if (_logo_pixmap.isNull()) failure = "no image in " + path.string();
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        bar_log()->warn("[TOP_BAR] Failed to load Pelko logo: {}", failure);
        _logo_pixmap = QPixmap();
        // The 1 counts bytes, not characters, so this gives a whole letter as long as the name
        // starts with an ASCII one.
        _main_button->setText(QString::fromUtf8(PRODUCT_NAME, 1));
        return;
    }
    auto* label = new QLabel(_main_button);
    label->setStyleSheet("QLabel { background: transparent; border: none; }");
    label->setAlignment(Qt::AlignCenter);
    // The label lies over the button, so without this it would take the hover and the clicks meant
    // for the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    auto* layout = new QVBoxLayout(_main_button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    _icon_label = label;
}

// The fixed horizontal policy holds the group to the width its visible chips ask for, so it
// shrinks as chips fold and never takes spare width.
std::pair<QFrame*, QHBoxLayout*> TopControlBar::_create_toggle_group(const char* object_name) {
    auto* frame = new QFrame(this);
    frame->setObjectName(object_name);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(COMPONENT_GAP);
    return {frame, row};
}

std::pair<QFrame*, QHBoxLayout*> TopControlBar::_create_group_frame(const char* object_name) {
    auto* frame = new QFrame(this);
    frame->setObjectName(object_name);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(TOOLBAR_PADDING_H, ELEMENT_MARGIN, TOOLBAR_PADDING_H, ELEMENT_MARGIN);
    row->setSpacing(6);
    return {frame, row};
}

// Returns a chip without a parent; the row it is added to gives it one. With a null icon the icon
// size stays unset, and set_button_icon sets it once an icon comes.
QToolButton* TopControlBar::_create_toggle_button(const QIcon& icon) {
    auto* chip = new QToolButton();
    chip->setProperty("role", "toolbar-chip");
    if (!icon.isNull()) {
        chip->setIcon(icon);
        chip->setIconSize(QSize(_icon_px(), _icon_px()));
    }
    chip->setFixedSize(_toolbar_btn_px, _toolbar_btn_px);
    chip->setCursor(Qt::PointingHandCursor);
    return chip;
}

QFrame* TopControlBar::_create_separator() {
    auto* line = new QFrame();
    line->setProperty("role", "divider");
    line->setFixedWidth(1);
    line->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    return line;
}

// Leaves the inset free on both sides: a 36 px button with an inset of 6 would give 36 - 12 = 24.
// The floor of 1 keeps the size valid when the button is smaller than its two insets.
int TopControlBar::_icon_px() const { return std::max(1, _toolbar_btn_px - 2 * ICON_INSET); }

// Any category other than "big_picture" lands in the intraday row. A repeated id adds another chip
// and points _launchers at it; the earlier chip stays in its row, and its click still emits the
// id.
void TopControlBar::register_launcher(const std::string& launcher_id, const QIcon& icon, const std::string& title,
                                      const std::string& category) {
    QToolButton* chip = _create_toggle_button(icon);
    chip->setToolTip(q(title) + "\nOpens a new panel instance.");
    if (category == "big_picture")
        _big_picture_toggles_layout->insertWidget(_big_picture_toggles_layout->indexOf(_launcher_overflow), chip);
    else
        _intraday_toggles_layout->addWidget(chip);
    _launchers[launcher_id] = chip;
    _chip_launchers[chip] = {launcher_id, title};
    // Captured by value in the click handler, which outlives the caller's string.
    const QString id = q(launcher_id);
    connect(chip, &QToolButton::clicked, this, [this, id] { emit launcher_clicked(id); });
    // One more chip can push the row past the bar's width, so the fold is worked out again at each
    // registration.
    _fit_launchers();
}

// Lists chips from left to right, intraday before big-picture, folded ones included. This order
// decides the fold: chips drop out from its end, so the big-picture ones go first. The overflow
// button is left out because it is not a launcher.
std::vector<QToolButton*> TopControlBar::_chips_in_order() const {
    std::vector<QToolButton*> out;
    for (QHBoxLayout* row : {_intraday_toggles_layout, _big_picture_toggles_layout})
        for (int i = 0; i < row->count(); ++i)
            if (auto* chip = qobject_cast<QToolButton*>(row->itemAt(i)->widget()); chip && chip != _launcher_overflow)
                out.push_back(chip);
    return out;
}

// Answers how wide the row would be with the first `shown` chips, without touching any widget, so
// _fit_launchers can try several folds before applying one. The count runs over both groups: with
// 4 intraday and 5 big-picture chips, 6 means all 4 and the first 2.
int TopControlBar::_row_width(int shown, bool overflow) const {
    // Summed from the items themselves: the layouts' cached minimums follow a visibility change
    // only after a posted event. The pins box never counts; a chip group counts its first chips.
    const auto chips = _chips_in_order();
    const auto group_width = [&](QHBoxLayout* row, bool with_overflow) -> std::optional<int> {
        int n = 0;
        int w = 0;
        for (int i = 0; i < static_cast<int>(chips.size()) && i < shown; ++i)
            if (row->indexOf(chips[i]) >= 0) {
                w += chips[i]->minimumWidth();
                ++n;
            }
        if (with_overflow) {
            w += _launcher_overflow->minimumWidth();
            ++n;
        }
        // A group with nothing to show is hidden by _fit_launchers, so it must add neither width
        // nor a gap. Otherwise n items have n - 1 gaps: three 36 px chips with a spacing of 4 make
        // 108 + 8 = 116.
        if (n == 0) return std::nullopt;
        const QMargins m = row->contentsMargins();
        return w + row->spacing() * (n - 1) + m.left() + m.right();
    };
    int width = 0;
    int kept = 0;
    for (int i = 0; i < _main_layout->count(); ++i) {
        QLayoutItem* item = _main_layout->itemAt(i);
        QWidget* w = item->widget();
        if (w == _pins_group) continue;
        if (w == _intraday_group || w == _big_picture_group) {
            const bool is_big = w == _big_picture_group;
            const auto g = group_width(is_big ? _big_picture_toggles_layout : _intraday_toggles_layout, is_big && overflow);
            if (!g) continue;
            width += *g;
            ++kept;
            continue;
        }
        // Hidden widgets and the trailing stretch count as empty, and the layout puts no gap
        // beside them either.
        if (item->isEmpty()) continue;
        width += item->minimumSize().width();
        ++kept;
    }
    const QMargins m = _main_layout->contentsMargins();
    return width + _main_layout->spacing() * std::max(0, kept - 1) + m.left() + m.right();
}

// Counts every chip as shown and no overflow button, so the answer does not depend on the present
// fold.
int TopControlBar::full_row_width() const { return _row_width(static_cast<int>(_chips_in_order().size()), false); }

int TopControlBar::_chips_kept() const {
    // The first half stays: what the bar then needs beside a laptop screen's panels fits it, and
    // the most used panels keep their chips.
    return (static_cast<int>(_chips_in_order().size()) + 1) / 2;
}

void TopControlBar::_fit_launchers() {
    if (!_launcher_overflow) return;
    const auto chips = _chips_in_order();
    const int total = static_cast<int>(chips.size());
    int shown = total;
    bool overflow = false;
    // A bar never laid out has no width of its own to fit. Its first layout comes while it is
    // still hidden, as its window shows.
    const int kept = _chips_kept();
    // Say 8 chips need 900 px, the bar has 800 and 4 are kept. The count starts at 4 and grows
    // while the row with the overflow button still fits: 6 chips at 800 pass, 7 at 840 do not, so
    // 2 fold. If even the kept chips are too wide, they stay. The count cannot reach the total
    // here, since the full row plus the overflow button is wider still.
    if (testAttribute(Qt::WA_Resized) && total > kept && width() < _row_width(total, false)) {
        overflow = true;
        shown = kept;
        while (shown < total && _row_width(shown + 1, true) <= width()) ++shown;
    }
    bool changed = false;
    const auto set_shown = [&changed](QWidget* w, bool show) {
        // isHidden is the widget's own flag, whereas isVisible would be false for everything while
        // the window is not shown. Unequal values mean the widget is already in the wanted state.
        if (w->isHidden() != show) return;
        w->setVisible(show);
        changed = true;
    };
    for (int i = 0; i < total; ++i) set_shown(chips[i], i < shown);
    set_shown(_launcher_overflow, overflow);
    const auto group_has = [&](QHBoxLayout* row) {
        for (int i = 0; i < row->count(); ++i)
            if (QWidget* w = row->itemAt(i)->widget(); w && !w->isHidden()) return true;
        return false;
    };
    // The groups come after the chips and the overflow button because group_has reads the flags
    // just set on them.
    set_shown(_intraday_group, group_has(_intraday_toggles_layout));
    set_shown(_big_picture_group, group_has(_big_picture_toggles_layout));
    // A resize that leaves the fold as it was ends here, without forcing a layout pass.
    if (!changed) return;
    // Laid out now, so the row never shows a chip over the controls group.
    _intraday_toggles_layout->activate();
    _big_picture_toggles_layout->activate();
    // The inner rows are settled first; then the outer layout drops its cached sizes, so it places
    // the groups by their new widths.
    _main_layout->invalidate();
    _main_layout->activate();
}

void TopControlBar::_fill_overflow_menu() {
    QMenu* menu = _launcher_overflow ? _launcher_overflow->findChild<QMenu*>("launcher_overflow_menu") : nullptr;
    if (!menu) return;
    // Deletes the actions the menu owns, and their connections with them, so reopening does not
    // pile up entries.
    menu->clear();
    for (QToolButton* chip : _chips_in_order()) {
        if (!chip->isHidden()) continue;
        const auto it = _chip_launchers.find(chip);
        if (it == _chip_launchers.end()) continue;
        const QString id = q(it->second.first);
        QAction* action = menu->addAction(chip->icon(), q(it->second.second));
        // Emits the same signal as a click on the chip, so a folded launcher opens its panel by
        // the same path.
        connect(action, &QAction::triggered, this, [this, id] { emit launcher_clicked(id); });
    }
}

// Gives the button a warning-coloured border for 200 ms; an unknown id does nothing. The button is
// chosen once, at the start, so a refit during the flash still clears the sheet from the button
// that got it.
void TopControlBar::flash_launcher(const std::string& launcher_id) {
    auto it = _launchers.find(launcher_id);
    if (it == _launchers.end()) return;
    // A folded chip flashes through the overflow button, which the user sees.
    QToolButton* chip = it->second->isHidden() && !_launcher_overflow->isHidden() ? _launcher_overflow : it->second;
    const std::string warn = qss_color(get_theme_color("accent_warning"));
    chip->setStyleSheet(q("QToolButton { background: transparent; color: " + warn + "; border: 1px solid " + warn +
                          "; border-radius: " + std::to_string(CONTROL_BORDER_RADIUS) +
                          "px; padding: 0px; font-size: 12px; font-weight: 900; }"));
    // Cleared, not restored: the themed chip rule shows again even after a theme switch.
    QPointer<QToolButton> guard(chip);
    _schedule(chip, 200, [guard] {
        if (guard) guard->setStyleSheet(QString());
    });
}

// A null icon or an unknown id leaves things as they are. The overflow menu copies the chip's icon
// when it opens, so a folded launcher shows the new one too.
void TopControlBar::set_button_icon(const std::string& button_id, const QIcon& icon) {
    if (icon.isNull()) return;
    auto it = _launchers.find(button_id);
    if (it == _launchers.end()) return;
    it->second->setIcon(icon);
    // Needed as well as the icon, because a chip created without an icon never had its icon size
    // set.
    it->second->setIconSize(QSize(_icon_px(), _icon_px()));
}

void TopControlBar::set_toolbar_button_size(int bar_height) {
    // A height of zero or less becomes 1, so the fixed size stays valid.
    const int px = std::max(1, bar_height);
    if (px == _toolbar_btn_px) return;
    _toolbar_btn_px = px;
    const int icon = _icon_px();
    // Every chip ever registered, the ones a repeated id replaced in the map included.
    for (QHBoxLayout* row : {_intraday_toggles_layout, _big_picture_toggles_layout})
        for (int i = 0; i < row->count(); ++i)
            if (auto* chip = qobject_cast<QToolButton*>(row->itemAt(i)->widget())) {
                // The overflow button sits in the big-picture row, so this loop resizes it too and
                // it stays level with the chips.
                chip->setFixedSize(px, px);
                if (!chip->icon().isNull()) chip->setIconSize(QSize(icon, icon));
            }
}

void TopControlBar::update_offset_gauge(const std::optional<DriftInfo>& drift_info, bool is_live,
                                        const std::optional<std::string>& symbol) {
    _instrument_card->update_drift(drift_info, is_live, symbol);
}

void TopControlBar::set_history_mode(bool is_history, bool has_data) {
    _instrument_card->set_history_mode(is_history, has_data);
}

void TopControlBar::set_futures_availability(const FuturesAvailability& status) {
    _instrument_card->set_futures_availability(status);
}

// The divider goes with the card; otherwise it would stand alone at the end of the controls group.
void TopControlBar::set_instrument_card_visible(bool visible) {
    _instrument_card->setVisible(visible);
    _instrument_sep_left->setVisible(visible);
}

}  // namespace pelko
