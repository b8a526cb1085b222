/*
 * Builds the frame of the Settings window and moves values between the configuration store and the
 * controls. A showing begins in prepare_for_show, which takes a snapshot, opens the preview and
 * refreshes the controls without their notifications. It ends either in on_save, which gathers the
 * control values, writes them and commits the preview, or in reject, which rolls the preview back
 * and announces the snapshot's values again. The _saved flag tells reject whether there is
 * anything to undo. The tab bar's look and the window's fixed height are worked out here too, and
 * the look is redone when the theme changes.
 */
#include "gui/dialogs/settings_dialog.h"

#include <algorithm>
#include <exception>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QSysInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "core/logger.h"
#include "data/job_mailbox.h"
#include "gui/dialogs/settings_database_page.h"
#include "gui/appearance_registry.h"
#include "gui/dialogs/settings_appearance_page.h"
#include "gui/dialogs/settings_general_page.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/theme/theme_manager.h"
#include "gui/workspace/tab_bar_painter.h"

namespace pelko {

namespace {
Logger dialog_log() { return get_logger("gui.settings_dialog"); }

// Applied when the setting is read and again when it is saved, so a stored 0 is shown and kept as
// 1, and a stored 9 as 3.
int clamp_thickness(int v) { return std::clamp(v, 1, 3); }
}  // namespace

namespace detail {

// The dialog's tabs sit above their pages; the bar draws the content's top edge itself (the base
// line), leaving the gap under the selected tab.
class SettingsTabBarPainter final : public ConnectedTabBarPainter {
public:
    // The colour comes as a function, not a value: border_color calls it each time, so a theme
    // change reaches the line without a new painter.
    SettingsTabBarPainter(std::function<std::string()> border_color_getter, QObject* parent = nullptr)
        : ConnectedTabBarPainter(parent), _border(std::move(border_color_getter)) {}

    std::string_view edge() const override { return EDGE_TOP; }
    QColor border_color(QTabBar*) override { return QColor(QString::fromStdString(_border())); }

    // Draws the base line in two pieces around the selected tab. In a bar 400 wide with the
    // selected tab at x 80 and 100 wide, the pieces run from 0 to 80 and from 180 to 400. A piece
    // of no length is skipped when the tab touches that end of the bar. With no valid selection
    // the line runs the full width.
    void before_tabs(QPainter* p, QTabBar* bar, int sel, const QPen& pen) override {
        const int w = bar->width();
        // The last pixel row inside the bar: a height of 30 gives row 29, while row 30 would be
        // clipped.
        const int yb = bar->height() - 1;
        p->setPen(pen);
        if (sel >= 0 && sel < bar->count()) {
            const QRect tr = bar->tabRect(sel);
            const int sl = tr.x();
            const int sr = tr.x() + tr.width();
            if (sl > 0) p->drawLine(QPoint(0, yb), QPoint(sl, yb));
            if (sr < w) p->drawLine(QPoint(sr, yb), QPoint(w, yb));
        } else {
            p->drawLine(QPoint(0, yb), QPoint(w, yb));
        }
    }

private:
    std::function<std::string()> _border;
};

}  // namespace detail

// Qt reports the kernel type "winnt" on Windows; other systems get the Trash wording.
TrashWording platform_trash_wording() {
    return QSysInfo::kernelType() == QLatin1String("winnt") ? TrashWording::RecycleBin : TrashWording::Trash;
}

QString trash_name(TrashWording wording) {
    return wording == TrashWording::RecycleBin ? QStringLiteral("Recycle Bin") : QStringLiteral("Trash");
}

// The keys are the ids stored under active_feed, the values what the user reads. The map is built
// on the first call and lives until the program ends, so references and iterators into it stay
// valid.
const std::map<std::string, QString>& SettingsDialog::FEED_NAMES() {
    static const std::map<std::string, QString> names{{"ibkr", "IBKR"}, {"gexbot", "GEXBOT"}};
    return names;
}

SettingsDialog::SettingsDialog(QWidget* parent, SettingsDialogOptions options)
    : QDialog(parent),
      _options(std::move(options)),
      _theme_manager(get_theme_manager()),
      _parent_window(parent),
      _jobs(JobMailbox::create()) {
    // Taken before the pages are built, so original_values() is filled from the start;
    // prepare_for_show replaces it for each showing.
    _original = _take_snapshot();
    setWindowTitle("Settings");
    setModal(true);
    _saved = false;
    _ui_ready = false;
    init_ui();
    setFixedWidth(450);
    adjustSize();
    // The height fits the tallest page, so changing tabs needs no resize.
    setFixedSize(450, _content_height());
    _ui_ready = true;
    _style_tabs();
    // Connected last: the handler uses the tab widget and the swatches, which exist once init_ui
    // has run.
    connect(&_theme_manager, &ThemeManager::theme_changed, this, &SettingsDialog::_on_app_theme_changed);
}

// Jobs on the file pool can outlast the dialog, so both steps must happen here, before the members
// go.
SettingsDialog::~SettingsDialog() {
    _stop_trash_moves();
    _jobs->close();
}

// The fallback values must match those in _update_controls_from_config. If they differed, a
// missing key would show one value in its control and be restored as another on cancel.
SettingsSnapshot SettingsDialog::_take_snapshot() const {
    SettingsSnapshot s;
    auto& cfg = config_manager();
    s.feed = cfg.DATA_FEEDS.value("active_feed", std::string("ibkr"));
    // The fallback above covers a missing key; a key that is present but empty needs this second
    // step.
    if (s.feed.empty()) s.feed = "ibkr";
    s.gexbot_api_key.value = cfg.get_gexbot_key();
    s.client_id = cfg.IBKR_CONFIG.value("client_id", 5);
    s.port = cfg.IBKR_CONFIG.value("port", 7497);
    s.theme = cfg.UI_SETTINGS.value("theme", std::string(DEFAULT_THEME_ID));
    s.always_on_top = cfg.UI_SETTINGS.value("always_on_top", false);
    s.multi_expiration_enabled = cfg.UI_SETTINGS.value("multi_expiration_enabled", false);
    s.grid_alpha = cfg.CHART_SETTINGS.value("grid_alpha", 0.1);
    s.bar_rounded_caps = cfg.CHART_SETTINGS.value("bar_rounded_caps", true);
    s.line_thickness = clamp_thickness(cfg.CHART_SETTINGS.value("line_thickness", 1));
    s.bar_fill_pct = cfg.CHART_SETTINGS.value("bar_fill_pct", config::DEFAULT_BAR_FILL_PCT);
    s.market_data_line_limit = cfg.APP_SETTINGS.value("market_data_line_limit", 100);
    s.snapshot_interval = cfg.HISTORY_SETTINGS.value("snapshot_interval_seconds", 10);
    return s;
}

void SettingsDialog::init_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(12, 12, 12, 12);
    _tab_widget = new QTabWidget(this);
    layout->addWidget(_tab_widget);

    auto* general = new QFrame;
    general->setObjectName("settings_page");
    auto* general_layout = new QVBoxLayout(general);
    general_layout->setSpacing(15);
    general_layout->setContentsMargins(8, 12, 8, 8);
    _build_connection_group(general_layout);
    _build_display_groups(general_layout);
    general_layout->addStretch();
    _tab_widget->addTab(general, "General");
    // The index is kept so that the reset button's visibility does not depend on the order of the
    // tabs.
    _appearance_tab_index = _tab_widget->addTab(_build_appearance_page(), "Appearance");
    _tab_widget->addTab(_build_local_database_page(), "Local Database");

    auto* buttons = new QHBoxLayout;
    _reset_colors_btn = new QPushButton("Reset colors to theme");
    _reset_colors_btn->setToolTip(
        "Clear the colors, opacities and line styles you set yourself\nand re-apply the current theme's defaults.");
    _reset_colors_btn->setCursor(Qt::PointingHandCursor);
    _reset_colors_btn->setFocusPolicy(Qt::NoFocus);
    _reset_colors_btn->setProperty("role", "caution");
    connect(_reset_colors_btn, &QPushButton::clicked, this, [this] { _on_reset_to_theme_defaults(); });
    buttons->addWidget(_reset_colors_btn);
    buttons->addStretch();
    _cancel_btn = new QPushButton("Cancel");
    _cancel_btn->setCursor(Qt::PointingHandCursor);
    _cancel_btn->setFocusPolicy(Qt::NoFocus);
    _cancel_btn->setProperty("role", "neutral");
    connect(_cancel_btn, &QPushButton::clicked, this, [this] { on_cancel(); });
    buttons->addWidget(_cancel_btn);
    _save_btn = new QPushButton("Save");
    _save_btn->setCursor(Qt::PointingHandCursor);
    _save_btn->setFocusPolicy(Qt::NoFocus);
    // Enter presses Save even though the button takes no focus of its own.
    _save_btn->setDefault(true);
    _save_btn->setProperty("role", "accent");
    connect(_save_btn, &QPushButton::clicked, this, [this] { on_save(); });
    buttons->addWidget(_save_btn);
    layout->addLayout(buttons);

    connect(_tab_widget, &QTabWidget::currentChanged, this, &SettingsDialog::_sync_reset_colors_visibility);
    // The first page became current before the signal was connected, so the button's first state
    // is set by hand.
    _sync_reset_colors_visibility(_tab_widget->currentIndex());
}

void SettingsDialog::_refresh_controls_silently(bool retention_notifies) {
    std::vector<QObject*> controls{_grid_opacity_slider,   _line_thickness_slider,     _bar_fill_slider,
                                   _theme_combo,           _always_on_top_checkbox,    _multi_expiration_checkbox,
                                   _line_limit_slider,     _snapshot_interval_combo};
    if (!retention_notifies) controls.push_back(_retention_slider);
    std::vector<bool> was;
    // The earlier blocking state is remembered and put back, not simply cleared, so a control that
    // a caller had already blocked stays blocked afterwards.
    for (QObject* o : controls) was.push_back(o->blockSignals(true));
    _update_controls_from_config();
    for (std::size_t i = 0; i < controls.size(); ++i) controls[i]->blockSignals(was[i]);
}

void SettingsDialog::prepare_for_show() {
    // Read before the preview opens, so that it holds the values from before any previewed change.
    _original = _take_snapshot();
    config_manager().begin_preview();
    _saved = false;
    _user_set_this_showing.clear();
    _refresh_controls_silently(false);
    _gexbot_key_reveal->setChecked(false);
    // done() gave up waiting for any session list, so each showing has to ask for it again.
    _refresh_local_database();
    _update_element_swatches();
}

void SettingsDialog::_update_controls_from_config() {
    auto& cfg = config_manager();
    const int grid = settings_page::grid_alpha_position(cfg.CHART_SETTINGS.value("grid_alpha", 0.1));
    _grid_opacity_slider->setValue(grid);
    // The value labels are set by hand here and below, because the sliders' notifications may be
    // blocked and their handlers would then not run.
    _grid_opacity_value->setText(QString::number(grid) + "%");
    _sync_bar_type(cfg.CHART_SETTINGS.value("bar_rounded_caps", true));
    const int thickness = clamp_thickness(cfg.CHART_SETTINGS.value("line_thickness", 1));
    _line_thickness_slider->setValue(thickness);
    _line_thickness_value->setText(QString::number(thickness) + "px");
    const int fill = cfg.CHART_SETTINGS.value("bar_fill_pct", config::DEFAULT_BAR_FILL_PCT);
    _bar_fill_slider->setValue(fill);
    _bar_fill_value->setText(QString::number(fill) + "%");
    _select_theme(cfg.UI_SETTINGS.value("theme", std::string(DEFAULT_THEME_ID)));
    _always_on_top_checkbox->setChecked(cfg.UI_SETTINGS.value("always_on_top", false));
    _multi_expiration_checkbox->setChecked(cfg.UI_SETTINGS.value("multi_expiration_enabled", false));
    const int limit = cfg.APP_SETTINGS.value("market_data_line_limit", 100);
    _line_limit_slider->setValue(limit);
    _line_limit_value->setText(limit == 0 ? QString("Unlimited") : QString::number(limit));
    // Cleared after setValue, so that placing the slider here does not count as a move by the
    // user.
    _line_limit_moved = false;
    const int interval = cfg.HISTORY_SETTINGS.value("snapshot_interval_seconds", 10);
    // Matched on the entry's data, not its text. An interval that has no entry leaves the
    // selection as it was.
    for (int i = 0; i < _snapshot_interval_combo->count(); ++i)
        if (_snapshot_interval_combo->itemData(i).toInt() == interval) {
            _snapshot_interval_combo->setCurrentIndex(i);
            break;
        }
    // The raw JSON value is passed on because retention_index also accepts null or text. A stored
    // 10 lies nearer to 7 than to 14 and so lands on position 3.
    _retention_slider->setValue(settings_page::retention_index(
        cfg.HISTORY_SETTINGS.get("retention_days", config::DEFAULT_RETENTION_DAYS)));
    _update_retention_label();
    _client_id_spin->setValue(cfg.IBKR_CONFIG.value("client_id", 5));
    _port_spin->setValue(cfg.IBKR_CONFIG.value("port", 7497));
    _selected_feed = cfg.DATA_FEEDS.value("active_feed", std::string("ibkr"));
    if (_selected_feed.empty()) _selected_feed = "ibkr";
    const auto it = FEED_NAMES().find(_selected_feed);
    // For an unknown id only the label falls back to IBKR; _selected_feed keeps the stored id.
    _feed_btn_label->setText(it == FEED_NAMES().end() ? QString("IBKR") : it->second);
    _gexbot_key_edit->setText(QString::fromStdString(cfg.get_gexbot_key()));
    _on_feed_changed();
    _update_element_swatches();
    // These combos are not in the list _refresh_controls_silently blocks, so each is blocked here.
    // The position in LINE_STYLE_OPTIONS is used as the combo index, so the entries must keep that
    // order; an unknown style selects the first.
    for (auto& [style_key, combo] : _element_combos) {
        const auto& options = LINE_STYLE_OPTIONS;
        const auto pos = std::find(options.begin(), options.end(), settings_page::current_style(style_key));
        const bool was = combo->blockSignals(true);
        combo->setCurrentIndex(pos == options.end() ? 0 : static_cast<int>(pos - options.begin()));
        combo->blockSignals(was);
    }
}

// Used by both Save and cancel. If the dialog opened with 0 and the untouched slider stands at
// 100, the answer is 0; once the user moves it to 80, the answer is 80.
int SettingsDialog::_effective_line_limit() const {
    // A stored budget of 0 ("Unlimited") has no slider position; it stays until the user moves it.
    if (_original.market_data_line_limit == 0 && !_line_limit_moved) return 0;
    return _line_limit_slider->value();
}

// With no message function set, no box appears and the answer is NoButton, which a caller must not
// take as consent.
QMessageBox::StandardButton SettingsDialog::_message(const MessageRequest& request) {
    if (!_options.seam.message) return QMessageBox::NoButton;
    return _options.seam.message(this, request);
}

void SettingsDialog::on_save() {
    try {
        // All controls are read before the first write, so the stored values come from one
        // consistent reading.
        SavedSettings s;
        s.feed = _selected_feed;
        s.gexbot_api_key.value = _gexbot_key_edit->text().trimmed().toStdString();
        s.client_id = _client_id_spin->value();
        s.port = _port_spin->value();
        s.market_data_line_limit = _effective_line_limit();
        s.theme = _theme_combo->currentData().toString().toStdString();
        // The slider counts in percent and the store holds a fraction: 12 is saved as 0.12.
        s.grid_opacity = _grid_opacity_slider->value() / 100.0;
        s.bar_rounded_caps = bar_type_is_rounded();
        s.line_thickness = clamp_thickness(_line_thickness_slider->value());
        s.bar_fill_pct = _bar_fill_slider->value();
        s.snapshot_interval = _snapshot_interval_combo->currentData().toInt();
        s.retention_days = _retention_days();

        auto& cfg = config_manager();
        cfg.set("DATA_FEEDS", "active_feed", s.feed);
        // The result is only remembered here; the warning waits until the other settings are
        // written and committed, so an open box does not hold them up.
        const bool key_stored = cfg.set_gexbot_key(s.gexbot_api_key.value);
        cfg.set("IBKR_CONFIG", "client_id", s.client_id);
        cfg.set("IBKR_CONFIG", "port", s.port);
        // Skips the write only for an untouched "Unlimited", where the stored 0 is already right.
        if (s.market_data_line_limit != 0 || _line_limit_moved)
            cfg.set("APP_SETTINGS", "market_data_line_limit", s.market_data_line_limit);
        cfg.set("HISTORY_SETTINGS", "snapshot_interval_seconds", s.snapshot_interval);
        cfg.set("HISTORY_SETTINGS", "retention_days", s.retention_days);
        cfg.set("UI_SETTINGS", "theme", s.theme);
        cfg.set("CHART_SETTINGS", "grid_alpha", s.grid_opacity);
        cfg.set("CHART_SETTINGS", "line_thickness", s.line_thickness);
        cfg.set("CHART_SETTINGS", "bar_rounded_caps", s.bar_rounded_caps);
        cfg.set("CHART_SETTINGS", "bar_fill_pct", s.bar_fill_pct);
        cfg.end_preview(true);
        dialog_log()->info("[SETTINGS] Saved all settings to config");
        if (!key_stored)
            _message({QMessageBox::Warning, "API Key Not Stored",
                      "The system's credential store refused the GexBot API key.\n\n"
                      "It is kept for this session only: enter it again after the next start."});
        _saved = true;
        emit settings_saved(s);
        // Compared with the snapshot, so saving without changing the feed does not announce a
        // change.
        if (s.feed != _original.feed) emit feed_changed(QString::fromStdString(s.feed));
        // The snapshot's copy of the key is dropped on both ways out, here and in reject;
        // prepare_for_show reads it again.
        _original.gexbot_api_key.clear();
        accept();
    } catch (const std::exception& e) {
        dialog_log()->error(std::string("Failed to save settings: ") + e.what());
        _saved = false;
        reject();
    }
}

void SettingsDialog::on_cancel() {
    _saved = false;
    reject();
}

// In Qt both accept() and reject() end in done(), so one reset covers them.
void SettingsDialog::done(int result) {
    _sessions_awaited = 0;
    QDialog::done(result);
}

// Escape and the window's close button come here without passing through on_cancel, which is why
// the restore belongs here. A failed restore is logged and the dialog still closes.
void SettingsDialog::reject() {
    if (!_saved) {
        try {
            _restore_original_values();
        } catch (const std::exception& e) {
            dialog_log()->error(std::string("Failed to restore settings: ") + e.what());
        }
    }
    _original.gexbot_api_key.clear();
    QDialog::reject();
}

void SettingsDialog::_restore_original_values() {
    auto& cfg = config_manager();
    cfg.HISTORY_SETTINGS.put("snapshot_interval_seconds", _original.snapshot_interval);
    cfg.end_preview(false);
    if (_theme_manager.current_theme_id != _original.theme) _theme_manager.apply_theme(_original.theme);
    // Sent after the preview has ended, so a listener that reads the configuration again finds the
    // restored values. data_coloring_changed carries no value and depends on this.
    emit grid_changed(_original.grid_alpha);
    emit bar_style_changed(_original.bar_rounded_caps);
    emit line_thickness_changed(static_cast<double>(_original.line_thickness));
    emit bar_fill_changed(_original.bar_fill_pct);
    emit data_coloring_changed();
    // The controls still show what the user left, so a difference from the snapshot marks a
    // setting to write back; equal ones cause no write.
    if (_always_on_top_checkbox->isChecked() != _original.always_on_top)
        cfg.set("UI_SETTINGS", "always_on_top", _original.always_on_top);
    if (_multi_expiration_checkbox->isChecked() != _original.multi_expiration_enabled)
        cfg.set("UI_SETTINGS", "multi_expiration_enabled", _original.multi_expiration_enabled);
    // Opened with 0 and left alone, both sides are 0 and nothing is written. Moved to 80, the 0 is
    // put back.
    if (_effective_line_limit() != _original.market_data_line_limit)
        cfg.set("APP_SETTINGS", "market_data_line_limit", _original.market_data_line_limit);
}

// ---------------------------------------------------------------- chrome

void SettingsDialog::_style_tabs() {
    QTabBar* bar = _tab_widget->tabBar();
    bar->setDocumentMode(true);
    // The painter draws the base line itself, so Qt's own must be off.
    bar->setDrawBase(false);
    bar->setExpanding(false);
    bar->setUsesScrollButtons(false);
    // This method runs again on every theme change; the check keeps a second event filter from
    // being installed.
    if (!_tabbar_painter) {
        _tabbar_painter =
            new detail::SettingsTabBarPainter([] { return get_theme_color("ui_panel_border"); }, this);
        bar->installEventFilter(_tabbar_painter);
    }
    bar->update();
    _refresh_themed_styles();
}

void SettingsDialog::_refresh_themed_styles() {
    if (_storage_summary_label) _apply_storage_color();
    if (!_bar_type_buttons.empty()) _style_bar_type();
}

void SettingsDialog::_on_app_theme_changed(const QString&) {
    // Runs as a slot, and Qt does not support exceptions passing through its signal delivery, so
    // they end here.
    try {
        _style_tabs();
        _update_element_swatches();
    } catch (const std::exception& e) {
        dialog_log()->error(std::string("[SETTINGS] Theme restyle failed: ") + e.what());
    }
}

void SettingsDialog::_sync_reset_colors_visibility(int index) {
    _reset_colors_btn->setVisible(index == _appearance_tab_index);
}

// Returns the height the whole window needs with its tallest page in front. Page hints of 300, 420
// and 380 pick index 1; on a tie the earlier page wins. The page hint only chooses the page: the
// result is the dialog's own hint, which adds the tab bar, margins and buttons.
int SettingsDialog::_content_height() {
    QTabWidget* tw = _tab_widget;
    if (tw->count() == 0) return sizeHint().height();
    int tallest = 0;
    int best = -1;
    for (int i = 0; i < tw->count(); ++i) {
        // A page never shown has not met the style sheet yet; its hint would be too small.
        tw->widget(i)->ensurePolished();
        const int h = tw->widget(i)->sizeHint().height();
        if (h > best) {
            best = h;
            tallest = i;
        }
    }
    const int cur = tw->currentIndex();
    if (tallest == cur) return sizeHint().height();
    setUpdatesEnabled(false);
    // The brief page switch must not reach currentChanged, which would show or hide the reset
    // button during the measurement; updates are off so that it is not seen.
    const bool was = tw->blockSignals(true);
    tw->setCurrentIndex(tallest);
    const int h = sizeHint().height();
    tw->setCurrentIndex(cur);
    tw->blockSignals(was);
    setUpdatesEnabled(true);
    return h;
}

void SettingsDialog::_refit_height() {
    // setFixedHeight pinned the minimum and maximum to the old height. Both are released and the
    // layout is activated again before measuring, so that the new height follows the present
    // content. The fixed width is left alone.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    updateGeometry();
    if (layout()) layout()->activate();
    setFixedHeight(_content_height());
}

}  // namespace pelko
