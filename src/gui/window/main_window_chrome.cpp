// MainWindow chrome: construction (toolbars, rows, edge margins), the bar toggles, where the window
// opens, its first show restoring the saved layout at the final geometry, the stored geometry at
// close, always on top; for now also sidebar pins, the usage state and the update notice flags.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include <QColor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "config/config_manager.h"
#include "config/settings_manager.h"
#include "controllers/history_controller.h"
#include "core/resource_path.h"
#include "data/providers/factory.h"
#include "gui/charts/crosshair_host.h"
#include "gui/charts/crosshair_sync.h"
#include "gui/dialogs/empty_state_overlay.h"
#include "gui/dialogs/sample_download.h"
#include "gui/panels/metrics_sidebar.h"
#include "gui/sliders/time_slider.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "gui/window/main_window.h"

#include "gui/charts/crosshair_host.h"
#include "gui/window/main_window_onboarding.h"
#include "gui/window/paint_order.h"
#include "gui/window/restore_geometry.h"
#include "gui/window/top_control_bar.h"
#include "version.h"

namespace pelko {

namespace {

// A start that could not read config.json tells the user once, over the window; not modal, so
// the window can be used while the note stands.
void tell_of_config_recovery(QWidget* window) {
    if (!has_config_manager()) return;
    const std::optional<ConfigRecovery> recovery = config_manager().take_recovery();
    if (!recovery) return;
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(APP_NAME),
                                QString::fromStdString(recovery_notice_text(*recovery)), QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("config_recovery_notice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

constexpr const char* TOOLBAR_STYLE = "QToolBar { border: none; spacing: 0px; margin: 0px; padding: 0px; }";
// The deferred first show: the wait after a maximizing show, and after each resize of it.
constexpr int FIRST_SHOW_WAIT_MS = 400;
constexpr int FIRST_SHOW_SETTLE_MS = 30;

// A bar toggle's two rules; hovering either look shows the hover colour.
QString toggle_sheet(const QString& ground, const QString& border) {
    return QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2; border-radius: 3px; outline: none; }\n"
                          "QPushButton:hover { background-color: %3; border: 1px solid %3; border-radius: 3px; "
                          "outline: none; }")
        .arg(ground, border, get_theme_qcolor_text("button_hover"));
}

bool on_wayland() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

std::optional<int> stored_int(const Section& state, std::string_view key) {
    const auto v = state.get(key);
    if (v.is_number_integer()) return v.get<int>();
    if (v.is_number_float()) return static_cast<int>(v.get<double>());
    return std::nullopt;
}

// The workspace's launcher chips on the top bar.
class TopBarLaunchers final : public LauncherBar {
public:
    explicit TopBarLaunchers(TopControlBar& bar) : _bar(&bar) {}
    void register_launcher(const std::string& launcher_id, const QIcon& icon, const std::string& title,
                           const std::string& category) override {
        if (_bar) _bar->register_launcher(launcher_id, icon, title, category);
    }
    void flash_launcher(const std::string& launcher_id) override {
        if (_bar) _bar->flash_launcher(launcher_id);
    }
    void set_button_icon(const std::string& launcher_id, const QIcon& icon) override {
        if (_bar) _bar->set_button_icon(launcher_id, icon);
    }
    int toolbar_button_size() const override {
        return _bar ? _bar->toolbar_button_size() : TopControlBar::TOOLBAR_BTN_FALLBACK;
    }
    void on_launcher_clicked(std::function<void(const std::string& launcher_id)> handler) override {
        if (!_bar) return;
        QObject::connect(_bar.data(), &TopControlBar::launcher_clicked, _bar.data(),
                         [handler = std::move(handler)](const QString& id) { handler(id.toStdString()); });
    }
    void reload_pinned_from_config() override {
        if (_bar) _bar->reload_pinned_from_config();
    }
    void update_pinned_metrics(const PinnedPills& pills) override {
        if (_bar) _bar->update_all_pinned_metrics(pills);
    }

private:
    QPointer<TopControlBar> _bar;
};

}  // namespace

// ============================================================================================
// Construction
// ============================================================================================

void MainWindow::init_ui() {
    setWindowTitle(QString::fromUtf8(APP_WINDOW_TITLE));
    const std::filesystem::path icon_path = get_resource_path(APP_ICON_RESOURCE);
    if (std::filesystem::exists(icon_path)) setWindowIcon(QIcon(QString::fromStdString(icon_path.string())));
    else _log->warn("[UI] App icon not found: {}", icon_path.string());
    // The terminal sits beside the trader's other programs: its tooltips show on hover while one of
    // them has the focus too (Qt shows a tooltip only over the active window otherwise).
    setAttribute(Qt::WA_AlwaysShowToolTips);

    // Before the top bar exists: on a theme change the window's handler runs before the bar's.
    connect_theme_listener(this, "main window theme", [this](const std::string& id) { _on_app_theme_changed(id); });
    setContentsMargins(COMPONENT_GAP, 0, COMPONENT_GAP, 0);

    const auto make_toolbar = [this](const char* title, const char* object_name, QWidget* content,
                                     Qt::ToolBarArea area) {
        auto* bar = new QToolBar(QString::fromUtf8(title), this);
        bar->setObjectName(QString::fromUtf8(object_name));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setStyleSheet(QString::fromUtf8(TOOLBAR_STYLE));
        bar->addWidget(content);
        addToolBar(area, bar);
        return bar;
    };

    QWidget* control_row = _create_control_panel();
    _control_toolbar = make_toolbar("Controls", "toolbar_controls", control_row, Qt::TopToolBarArea);
    // The bar's own layout requests come reliably; the row's follow when the home button changes.
    top_control_bar->installEventFilter(this);
    control_row->installEventFilter(this);
    installEventFilter(this);  // the window's own layout requests: the panels' minimum height

    setMinimumHeight(MIN_WINDOW_HEIGHT);
    _restore_window_geometry(1920, 1080);

    // The sample download must not replace a day file the open store holds.
    EmptyStateOverlay::Options overlay_options;
    overlay_options.files_in_use = [self = QPointer<MainWindow>(this)] {
        return self && self->_session ? self->_session->files_in_use() : std::vector<std::filesystem::path>{};
    };
    empty_state_overlay = new EmptyStateOverlay(this, std::move(overlay_options));
    QObject::connect(empty_state_overlay.data(), &EmptyStateOverlay::sample_downloaded, this,
                     [this](const QString& path) { _onboarding->_on_sample_downloaded(path.toStdString()); });
    QObject::connect(empty_state_overlay.data(), &EmptyStateOverlay::dismissed, this,
                     [this] { _onboarding->_on_empty_state_dismissed(); });
    empty_state_overlay->hide();
    _demo_badge_active = false;
    // A sample download cut short by a crash left its staging file in the history folder.
    sweep_unfinished_sample_downloads(_options.data_dir.value_or(get_historical_data_dir()));

    time_slider = new TimeSlider();
    QObject::connect(time_slider.data(), &TimeSlider::position_changed, this, [this](int p) { _on_slider_moved(p); });
    // A forward key on the last position (only in the history view): the history controller looks
    // at the file, as every step does. A scrub still pending steps first, and looks itself.
    QObject::connect(time_slider.data(), &TimeSlider::step_past_end, this, [this] {
        if (_session && !is_live_mode() && !_pending_slider_pos) _session->history_controller().look_at_file();
    });
    QObject::connect(time_slider.data(), &TimeSlider::live_mode_toggled, this,
                     [this](bool live) { _on_live_mode_toggled(live); });
    // A release owes nothing: the scrub throttle already renders the last pending position.
    _session->set_live_mode(time_slider->is_live);

    QWidget* slider_row = _create_slider_panel();
    _slider_toolbar = make_toolbar("Timeline", "toolbar_timeline", slider_row, Qt::BottomToolBarArea);
    // The window's keys (Home, End, the arrows) are the timeline's from the first show.
    time_slider->setFocus(Qt::OtherFocusReason);

    // Gives back the timeline row's gap above the status bar while the timeline is hidden.
    auto* spacer = new QWidget();
    spacer->setFixedHeight(COMPONENT_GAP);
    spacer->setAttribute(Qt::WA_NoSystemBackground);
    _bottom_spacer_toolbar = make_toolbar("BottomSpacer", "toolbar_bottom_spacer", spacer, Qt::BottomToolBarArea);
    _bottom_spacer_toolbar->setFixedHeight(COMPONENT_GAP);
    _bottom_spacer_toolbar->hide();

    _zero_toolbar_margins();
    _create_status_bar();

    // The saved visibility, set without a click so nothing is written back at start-up.
    const Section& ui = config::UI_SETTINGS();
    const bool timeline_visible = ui.value<bool>("history_bar_visible", true);
    _slider_toolbar->setVisible(timeline_visible);
    if (_history_bar_toggle) _history_bar_toggle->setChecked(timeline_visible);
    _apply_history_bar_toggle_style();
    const bool controls_visible = ui.value<bool>("control_bar_visible", true);
    _control_toolbar->setVisible(controls_visible);
    if (_ctrl_bar_toggle) _ctrl_bar_toggle->setChecked(controls_visible);
    _apply_ctrl_bar_toggle_style();
    _update_window_edge_margins();

    menuBar()->hide();

    _launcher_bar = std::make_unique<TopBarLaunchers>(*top_control_bar);
    if (_options.build_panels) workspace->create_panels(_launcher_bar.get());
    QObject::connect(top_control_bar->instrument_card(), &InstrumentCard::resync_requested, this,
                     [this] { _on_resync_offset(); });
}

QWidget* MainWindow::_create_control_panel() {
    // Built with the window's first session, which always exists here.
    const InstrumentConfig& instrument = _session->instrument();
    const std::string idx = instrument.index().symbol();
    const bool has_futures = instrument.has_futures();
    // Without a futures contract the card stays hidden; the bar still gets a symbol for it.
    const std::string fut = has_futures ? instrument.futures()->symbol() : idx;
    top_control_bar = new TopControlBar(nullptr, idx, fut);
    TopControlBar* bar = top_control_bar.data();
    if (!has_futures) {
        bar->instrument_card()->set_has_futures(false);
        bar->set_instrument_card_visible(false);
    }

    QObject::connect(bar, &TopControlBar::strike_range_changed, this,
                     [this](StrikePosition p) { _on_strike_range_slider_changed(p.value); });
    QObject::connect(bar, &TopControlBar::strike_range_released, this, [this] { _on_strike_range_slider_released(); });
    QObject::connect(bar, &TopControlBar::time_window_changed, this, [this](int s) { _on_time_window_changed(s); });
    QObject::connect(bar, &TopControlBar::time_window_released, this, [this] { _on_time_window_released(); });
    QObject::connect(bar, &TopControlBar::refresh_rate_changed, this,
                     [this](int s) { _on_refresh_rate_slider_changed(s); });
    QObject::connect(bar, &TopControlBar::futures_toggled, this, [this](bool on) { settings_ctrl->toggle_futures(on); });

    // The group asks the bar's toggle every time; once the bar is gone, sharing counts as off.
    CrosshairSync& sync = crosshair_sync();
    sync.set_enabled_source([bar = QPointer<TopControlBar>(bar)] { return bar && bar->get_crosshair_sync(); }, bar);
    QObject::connect(bar, &TopControlBar::crosshair_sync_toggled, this, [] { crosshair_sync().refresh(); });

    // A feed that pushes ready-made frames gets no streaming stop; the display never runs slower
    // than the recording.
    _apply_feed_ui_state();
    bar->set_recording_ceiling(settings_ctrl->get_current_snapshot_interval());

    QToolButton* home = bar->main_button();
    QObject::connect(home, &QToolButton::clicked, this, [this] { _onboarding->_on_home_button_clicked(); });
    bar->set_active_symbol(idx);

    // The home button and the launcher chips take the bar's height, square.
    bar->set_toolbar_button_size(bar->sizeHint().height());
    const int btn = bar->toolbar_button_size();
    home->setFixedSize(btn, btn);
    const int icon = bar->icon_px();
    if (QLabel* logo = bar->icon_label())
        logo->setPixmap(bar->logo_pixmap().scaled(icon, icon, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        home->setIconSize(QSize(icon, icon));

    auto* row = new QWidget();
    row->setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, COMPONENT_GAP, 0, COMPONENT_GAP);
    layout->setSpacing(COMPONENT_GAP);
    layout->addWidget(home, 0, Qt::AlignVCenter);
    layout->addWidget(bar, 1);
    return row;
}

QWidget* MainWindow::_create_slider_panel() {
    auto* row = new QWidget();
    row->setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, COMPONENT_GAP, 0, COMPONENT_GAP);
    layout->setSpacing(0);
    layout->addWidget(time_slider);
    return row;
}

QIcon colored_icon(const QString& icon_path, const QString& color) {
    const QPixmap source(icon_path);
    if (source.isNull()) {
        // Painting on a null pixmap only warns; a missing icon leaves the button bare, said once.
        static std::mutex lock;
        static std::set<QString> reported;
        std::lock_guard guard(lock);
        if (reported.insert(icon_path).second)
            get_logger("gui.main_window")->warn("[UI] Icon not found: {}", icon_path.toStdString());
        return QIcon();
    }
    QPixmap tinted(source.size());
    tinted.setDevicePixelRatio(source.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(0, 0, source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), QColor(color));
    painter.end();
    return QIcon(tinted);
}

void MainWindow::_update_window_edge_margins() {
    // Each toolbar row carries the gap on the side facing the dock area; a hidden bar takes its
    // gap along, and this gives it back. isVisible is false for every child until the first show,
    // which runs this again.
    const int top = _control_toolbar && _control_toolbar->isVisible() ? 0 : COMPONENT_GAP;
    setContentsMargins(COMPONENT_GAP, top, COMPONENT_GAP, 0);
    // A bottom contents margin would lie below the status bar; the spacer strip sits above it.
    if (_bottom_spacer_toolbar) _bottom_spacer_toolbar->setVisible(!(_slider_toolbar && _slider_toolbar->isVisible()));
}

void MainWindow::_zero_toolbar_margins() {
    // An application style sheet gives a toolbar's own layout 4 px per side, out of reach of the
    // toolbar's sheet; it comes back with every newly applied sheet.
    for (QToolBar* bar : {_control_toolbar.data(), _slider_toolbar.data(), _bottom_spacer_toolbar.data()}) {
        if (!bar || !bar->layout()) continue;
        bar->layout()->setContentsMargins(0, 0, 0, 0);
        bar->layout()->setSpacing(0);
    }
    _fit_minimum_size();
}

void MainWindow::_fit_minimum_size() {
    // A toolbar left to itself shrinks below its widget and tucks the rest behind an extension
    // button; the bar's controls would then overlap at a narrow window.
    // The row holds the home button and the bar, whose minimum leaves the pins box out. Summed
    // here rather than asked of the row's layout, whose cached minimum follows the bar only after
    // further posted events.
    QWidget* row = top_control_bar ? top_control_bar->parentWidget() : nullptr;
    if (_control_toolbar && row && row->layout()) {
        const QMargins m = _control_toolbar->layout() ? _control_toolbar->layout()->contentsMargins() : QMargins();
        const QMargins rm = row->layout()->contentsMargins();
        int width = m.left() + m.right() + rm.left() + rm.right() + top_control_bar->minimumSizeHint().width();
        QToolButton* home = top_control_bar->main_button();
        if (home && home->parentWidget() == row && !home->isHidden())
            width += std::max(home->minimumWidth(), home->minimumSizeHint().width()) + row->layout()->spacing();
        if (_control_toolbar->minimumWidth() != width) _control_toolbar->setMinimumWidth(width);
    }
    // The set height must not squeeze the panels below their own minimum: the Overall View's rows
    // would lie over each other.
    const int height = std::max(MIN_WINDOW_HEIGHT, layout() ? layout()->totalMinimumSize().height() : 0);
    if (minimumHeight() != height) setMinimumHeight(height);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool bar_row =
        top_control_bar && (watched == top_control_bar.data() || watched == top_control_bar->parentWidget());
    if (event->type() == QEvent::LayoutRequest && (watched == this || bar_row)) _fit_minimum_size();
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::event(QEvent* event) {
    if (event->type() != QEvent::UpdateRequest) return QMainWindow::event(event);
    put_gui_work_first(CrosshairHost::team_charts(this));
    CrosshairHost::start_stale_backdrops(this);
    const bool handled = QMainWindow::event(event);
    CrosshairHost::finish_stale_backdrops();
    return handled;
}

QMenu* MainWindow::createPopupMenu() { return nullptr; }

// ============================================================================================
// Bar toggles
// ============================================================================================

void MainWindow::_on_ctrl_bar_toggle_clicked() {
    _on_bar_toggle_clicked(_ctrl_bar_toggle, _control_toolbar, "control_bar_visible",
                           &MainWindow::_apply_ctrl_bar_toggle_style);
}

void MainWindow::_on_history_bar_toggle_clicked() {
    _on_bar_toggle_clicked(_history_bar_toggle, _slider_toolbar, "history_bar_visible",
                           &MainWindow::_apply_history_bar_toggle_style);
}

void MainWindow::_on_bar_toggle_clicked(QPushButton* toggle, QToolBar* bar, const char* key,
                                        void (MainWindow::*restyle)()) {
    if (!toggle || !bar) return;
    // Qt has already flipped the check state for the click.
    const bool visible = toggle->isChecked();
    bar->setVisible(visible);
    (this->*restyle)();
    _update_window_edge_margins();
    config::UI_SETTINGS().put(key, visible);
    config::save_config();
}

void MainWindow::_apply_ctrl_bar_toggle_style() {
    if (!_ctrl_bar_toggle) return;
    if (_ctrl_bar_toggle->isChecked()) {
        _apply_filled_toggle_style(_ctrl_bar_toggle, get_theme_qcolor_text("accent"));
        _ctrl_bar_toggle->setIcon(colored_icon(_ctrl_bar_icon_path, get_theme_qcolor_text("on_accent")));
    } else {
        _apply_muted_toggle_style(_ctrl_bar_toggle);
        _ctrl_bar_toggle->setIcon(colored_icon(_ctrl_bar_icon_path, get_theme_qcolor_text("text_secondary")));
    }
}

void MainWindow::_apply_history_bar_toggle_style() {
    if (!_history_bar_toggle) return;
    const bool checked = _history_bar_toggle->isChecked();
    QString tint;
    if (_history_mode_active && checked) {
        _apply_filled_toggle_style(_history_bar_toggle, get_theme_qcolor_text("accent_history"));
        tint = get_theme_qcolor_text("on_history");
    } else if (_history_mode_active) {
        // Hidden in history mode: never muted, so the colour still says which data is on screen.
        _apply_filled_toggle_style(_history_bar_toggle,
                                   dimmed_history_color(QColor(get_theme_qcolor_text("accent_history")),
                                                         QColor(get_theme_qcolor_text("bg_overlay"))));
        tint = get_theme_qcolor_text("accent_history");
    } else if (checked) {
        _apply_filled_toggle_style(_history_bar_toggle, get_theme_qcolor_text("accent"));
        tint = get_theme_qcolor_text("on_accent");
    } else {
        _apply_muted_toggle_style(_history_bar_toggle);
        tint = get_theme_qcolor_text("text_secondary");
    }
    _history_bar_toggle->setIcon(colored_icon(_history_bar_icon_path, tint));
}

QString dimmed_history_color(const QColor& history, const QColor& background) {
    const auto third = [](int h, int b) { return (h + 2 * b) / 3; };
    return QString::asprintf("#%02x%02x%02x", third(history.red(), background.red()),
                             third(history.green(), background.green()), third(history.blue(), background.blue()));
}

void MainWindow::_apply_filled_toggle_style(QPushButton* btn, const QString& fill_color) {
    if (btn) btn->setStyleSheet(toggle_sheet(fill_color, fill_color));
}

void MainWindow::_apply_muted_toggle_style(QPushButton* btn) {
    if (btn) btn->setStyleSheet(toggle_sheet(get_theme_qcolor_text("bg_overlay"), get_theme_qcolor_text("ui_panel_border")));
}

void MainWindow::_set_history_mode(bool h, bool has_data) {
    if (top_control_bar) top_control_bar->set_history_mode(h, has_data);
    _history_mode_active = h;
    _apply_history_bar_toggle_style();
}

// ============================================================================================
// Geometry, first show, always on top
// ============================================================================================

void MainWindow::_apply_always_on_top() {
    const bool enabled = config::UI_SETTINGS().value<bool>("always_on_top", false);
    const char* flag = enabled ? "True" : "False";
    if (on_wayland()) {
        // The compositor decides stacking there; a client cannot keep itself above others.
        _log->info("[WINDOW] Always on top: {} (not supported on Wayland)", flag);
        return;
    }
    QWindow* handle = windowHandle();
    if (!handle) {
        _log->debug("[WINDOW] Always on top: {} (no native window)", flag);
        return;
    }
    // On the native window only: the widget's own flags would re-create and hide the window.
    handle->setFlag(Qt::WindowStaysOnTopHint, enabled);
    _log->info("[WINDOW] Always on top: {}", flag);
}

void MainWindow::_restore_window_geometry(int default_width, int default_height) {
    const Section& state = config::UI_STATE();
    _pending_maximize = state.get("window_maximized").is_boolean() && state.get("window_maximized").get<bool>();
    const StoredWindowGeometry stored{stored_int(state, "window_x"), stored_int(state, "window_y"),
                                      stored_int(state, "window_width"), stored_int(state, "window_height"),
                                      _pending_maximize};
    std::vector<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen()) screens.push_back(primary->availableGeometry());
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen()) screens.push_back(s->availableGeometry());
    const WindowPlacement placed = restore_window_placement(stored, screens, QSize(default_width, default_height),
                                                            minimumSize());
    if (placed.saved_position_offscreen) _log->info("[MAIN] Saved position off-screen, using default placement");
    // Each stored corner is restored as what it is: a maximized window's normal geometry places
    // its client area, any other the frame (a move before the first show places the frame).
    if (placed.move_to && placed.client_origin) {
        setGeometry(QRect(*placed.move_to, placed.size));
    } else {
        resize(placed.size);
        if (placed.move_to) move(*placed.move_to);
    }
    _first_launch_placement = placed.first_launch;
    // Off screen (tests, headless renders) no user sees a frame, and a window may be larger than
    // the stand-in screen on purpose.
    _frame_fit_pending = QGuiApplication::platformName() != QStringLiteral("offscreen");
    _log->debug("[MAIN] Window geometry restored");
}

void MainWindow::_fit_frame_to_screen() {
    if (!_frame_fit_pending || !_first_show_done || !isVisible()) return;
    // A maximized or full-screen window is the window system's to place; its normal geometry is
    // the one that was stored.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
        _frame_fit_pending = false;
        return;
    }
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    // Under X11 the window manager tells the frame after the window is mapped; until then there
    // is nothing to fit (without a window manager there is no frame at all).
    if (margins.isNull() && QGuiApplication::platformName() == QStringLiteral("xcb")) return;
    _frame_fit_pending = false;
    QScreen* on = QGuiApplication::screenAt(frame.center());
    if (!on) on = screen();
    if (!on) return;
    const QRect target = fitted_frame(frame, margins, on->availableGeometry(), minimumSize(), _first_launch_placement);
    if (target == frame) return;
    _log->info("[MAIN] Window frame fitted to the screen: {}x{} at {},{}", target.width(), target.height(), target.x(),
               target.y());
    resize(target.size().shrunkBy(margins));
    move(target.topLeft());
}

void MainWindow::_save_window_geometry() {
    // A window never shown has no geometry of its own to keep.
    if (!_first_show_done) return;
    Section& state = config::UI_STATE();
    const bool maximized = isMaximized();
    state.put("window_maximized", maximized);
    const QRect g = maximized ? normalGeometry() : QRect(pos(), size());
    state.put("window_x", g.x());
    state.put("window_y", g.y());
    state.put("window_width", g.width());
    state.put("window_height", g.height());
    _log->debug("[MAIN] Window geometry saved");
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (_first_show_done) return;
    _first_show_done = true;
    // The saved layout holds absolute sizes: it is applied once the window has its final size.
    if (!_pending_maximize) {
        _complete_first_show();
        return;
    }
    // Shown maximized: this event comes while the window still has its normal size.
    _awaiting_first_geometry = true;
    // Opaque until the first show has restored the saved layout: without a compositor the
    // window's opacity does nothing, and the half-restored panels would show.
    if (!_first_show_cover) {
        auto* cover = new QWidget(this);
        cover->setObjectName(QStringLiteral("first_show_cover"));
        cover->setAttribute(Qt::WA_StyledBackground);
        cover->setStyleSheet(
            QStringLiteral("QWidget#first_show_cover { background-color: %1; }").arg(get_theme_qcolor_text("bg_main")));
        cover->setGeometry(_dock_area_rect());
        cover->show();
        cover->raise();
        _first_show_cover = cover;
    }
    _first_show_timer = new QTimer(this);
    _first_show_timer->setSingleShot(true);
    QObject::connect(_first_show_timer.data(), &QTimer::timeout, this, [this] { _complete_first_show(); });
    _first_show_timer->start(FIRST_SHOW_WAIT_MS);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The maximize transition may resize more than once: finish 30 ms after the last.
    if (_awaiting_first_geometry && _first_show_timer) _first_show_timer->start(FIRST_SHOW_SETTLE_MS);
    if (empty_state_overlay && empty_state_overlay->isVisible()) empty_state_overlay->setGeometry(_dock_area_rect());
    if (_first_show_cover) _first_show_cover->setGeometry(_dock_area_rect());
    if (_frame_fit_pending) _fit_frame_to_screen();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The window manager's placement after the map is the first time X11 tells the frame.
    if (_frame_fit_pending) _fit_frame_to_screen();
}

void MainWindow::_complete_first_show() {
    if (_first_show_completed) return;
    _first_show_completed = true;
    try {
        _finish_first_show();
    } catch (const std::exception& e) {
        _log->error("[ERROR] Finishing the first show failed: {}", e.what());
    } catch (...) {
        _log->error("[ERROR] Finishing the first show failed: unknown error");
    }
    // Whatever happened above, the window must not stay covered or transparent. Only a window
    // the start-up made transparent is touched: some platforms warn on every opacity call.
    if (_first_show_cover) delete _first_show_cover.data();
    if (windowOpacity() != 1.0) setWindowOpacity(1.0);
}

void MainWindow::_finish_first_show() {
    _awaiting_first_geometry = false;
    if (_first_show_timer) _first_show_timer->stop();
    _apply_always_on_top();
    _zero_toolbar_margins();
    _update_window_edge_margins();
    if (workspace) workspace->restore_state();
    // The restored panels' own minimum height, while the window is still being shown.
    _fit_minimum_size();
    _fit_frame_to_screen();
    tell_of_config_recovery(this);
    // Built on the next turns of the event loop, then reused on every opening.
    _schedule(0, [self = QPointer<MainWindow>(this)] {
        if (self) self->_prebuild_settings_dialog();
    });
    _schedule(0, [self = QPointer<MainWindow>(this)] {
        if (self) self->_onboarding->_prebuild_about_dialog();
    });
}

void MainWindow::_on_metric_pinned(const std::string& key, const std::string& label, const std::string& section,
                                   bool is_pinned) {
    if (!top_control_bar) return;
    if (!is_pinned) {
        top_control_bar->remove_pinned_metric(key);
        return;
    }
    if (top_control_bar->add_pinned_metric(key, label, section)) return;
    if (!workspace) return;
    if (auto* sidebar = qobject_cast<MetricsSidebar*>(workspace->panel("metrics"))) sidebar->revert_pin(key);
}

nlohmann::ordered_json MainWindow::usage_snapshot() const {
    std::string mode = "idle";
    if (is_live_mode() && _session->has_received_live_data()) mode = "live";
    else if (!is_live_mode() && time_slider && time_slider->has_history_data()) mode = "replay";
    const std::string instrument = _session ? _session->instrument().id() : std::string();
    return nlohmann::ordered_json{{"feed", get_active_feed()}, {"instrument", instrument}, {"mode", mode}};
}

TopControlBar* MainWindow::control_bar() const { return top_control_bar.data(); }

void MainWindow::set_update_notice(const std::optional<std::string>& latest_version) {
    _update_available = true;
    _latest_version = latest_version;
    _update_dialog_shown_this_session = true;
}

}  // namespace pelko
