// MainWindow status bar: the source badge, the status text, the loading bar, the version label,
// the bar toggles, the screenshot and settings buttons, the instrument selector and the connect
// button. The bar's static look comes from the application style sheet (keyed by object names and
// the `role` property); only what depends on state is styled here, from the theme's tokens read at
// the moment of styling, and re-applied after every theme switch.

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include "core/resource_path.h"
#include "data/providers/factory.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/main_window.h"
#include "gui/window/top_control_bar.h"
#include "version.h"

namespace pelko {

namespace {

// Builds the window's status bar and keeps its state-dependent texts and colours current.
// _create_status_bar reads the open session and the status line object, so both must exist before
// it runs. Afterwards status texts go through that status line object instead of being set on the
// label here. The connect button keeps its state in a dynamic property and the loading bar in a
// flag, which lets _refresh_status_bar_theme restyle both from the new theme's tokens without
// knowing how they got there. The updaters check their widgets first, so a call made before the
// bar is built changes nothing on screen.
QString resource_text(const std::string& relative) {
    return QString::fromStdString(get_resource_path(relative).string());
}

QString status_icon_path(const char* file) { return resource_text(std::string("assets/icons/") + file); }

// A thin vertical line between control groups; the style sheet colours it by its role.
QFrame* create_separator(int height) {
    // Made without a parent: adding it to the layout installed on the controls widget reparents it
    // there, and that settles who deletes it.
    auto* line = new QFrame();
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedWidth(1);
    line->setFixedHeight(height);
    line->setProperty("role", QStringLiteral("divider"));
    return line;
}

// A square status-bar button: never takes keyboard focus, shows the pointing hand.
void make_bar_button(QPushButton& b, int side, int icon, const QString& tooltip) {
    b.setIconSize(QSize(icon, icon));
    b.setFixedSize(side, side);
    b.setFocusPolicy(Qt::NoFocus);
    b.setCursor(Qt::PointingHandCursor);
    b.setToolTip(tooltip);
}

// One look of the connect button: which token paints what. An empty hover text keeps the plain
// rule's text colour; an empty focus border sets none.
struct ConnectLook {
    // connect_button_style fills these by position and they all have the same type, so a changed
    // order would still compile and swap colours.
    QString bg, fg, border, hover_bg, hover_fg, hover_border, focus_border;
};

// The focus rule stands last on purpose of precedence: hover and focus weigh the same in a style
// sheet, so when both apply the later rule's border wins.
QString connect_button_sheet(const ConnectLook& l) {
    QString s = QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; "
                               "border-radius: 3px; outline: none; }\n")
                    .arg(l.bg, l.fg, l.border);
    s += QStringLiteral("QPushButton:hover { background-color: %1; ").arg(l.hover_bg);
    if (!l.hover_fg.isEmpty()) s += QStringLiteral("color: %1; ").arg(l.hover_fg);
    s += QStringLiteral("border: 1px solid %1; outline: none; }\n").arg(l.hover_border);
    s += QStringLiteral("QPushButton:focus { outline: none; ");
    if (!l.focus_border.isEmpty()) s += QStringLiteral("border: 1px solid %1; ").arg(l.focus_border);
    s += QStringLiteral("}");
    return s;
}

}  // namespace

// ============================================================================================
// Construction
// ============================================================================================

void MainWindow::_create_status_bar() {
    // setStatusBar hands the bar to the window, which deletes it; widgets added to the bar below
    // become its children in turn.
    status_bar = new QStatusBar();
    setStatusBar(status_bar);
    status_bar->setSizeGripEnabled(false);

    loading_bar = new QProgressBar();
    loading_bar->setMaximum(100);
    loading_bar->setValue(0);
    loading_bar->setFixedSize(180, 18);
    loading_bar->setTextVisible(false);
    loading_bar->setFormat(QStringLiteral("%p%"));
    // Hides the bar and clears the active flag, so the first _update_loading_bar call is the one
    // that styles and shows it.
    _set_loading_bar_look(false);

    // The colour goes into the icons as they are made, so a theme switch has to make them again,
    // as _refresh_status_bar_theme does.
    const QString icon_color = get_theme_qcolor_text("accent");
    const auto make_icon_btn = [&](const char* icon_file, const QString& tooltip, void (MainWindow::*handler)()) {
        auto* b = new QPushButton();
        b->setObjectName(QStringLiteral("status_icon_btn"));
        b->setIcon(colored_icon(status_icon_path(icon_file), icon_color));
        make_bar_button(*b, SB_BTN, SB_ICON, tooltip);
        // The handler is captured by value: the enclosing lambda's parameter is gone long before
        // the first click.
        QObject::connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    screenshot_button = make_icon_btn("capture.png", QStringLiteral("Screenshot"), &MainWindow::take_screenshot);
    setup_button = make_icon_btn("settings.png", QStringLiteral("Settings"), &MainWindow::_on_settings_clicked);

    connect_button = new QPushButton(QStringLiteral("Connect"));
    connect_button->setObjectName(QStringLiteral("connect_button"));
    connect_button->setFixedHeight(SB_CONNECT_H);
    connect_button->setFocusPolicy(Qt::NoFocus);
    connect_button->setCursor(Qt::PointingHandCursor);
    // Must be set before _size_connect_button runs, because the style sheet picks the font to be
    // measured by this role.
    connect_button->setProperty("role", QStringLiteral("primary"));
    // The theme refresh reads this property back to choose the look, so it has to match the style
    // applied below from the start.
    connect_button->setProperty("connect_state", QStringLiteral("idle"));
    QObject::connect(connect_button.data(), &QPushButton::clicked, this, [this] { toggle_connection(); });
    _size_connect_button();
    connect_button->setStyleSheet(connect_button_style(QStringLiteral("idle")));

    auto* controls = new QWidget();
    controls->setAttribute(Qt::WA_NoSystemBackground);
    auto* controls_layout = new QHBoxLayout(controls);
    controls_layout->setContentsMargins(0, SB_PAD, 0, SB_PAD);
    controls_layout->setSpacing(SB_SPACING);

    // The plain version is kept because the label holds markup with colours written into it; a
    // theme switch builds that markup again from this string.
    _version_string = QString::fromUtf8(VERSION);
    version_label = new QLabel();
    version_label->setObjectName(QStringLiteral("version_label"));
    version_label->setTextFormat(Qt::RichText);
    version_label->setText(version_label_html(_version_string));
    controls_layout->addWidget(version_label);
    controls_layout->addWidget(create_separator(SB_SEP_H));

    _ctrl_bar_icon_path = resource_text("assets/icons/home.png");
    _history_bar_icon_path = resource_text("assets/icons/history.png");
    _history_mode_active = false;

    const auto make_toggle = [&](const QString& tooltip, void (MainWindow::*handler)()) {
        auto* b = new QPushButton();
        b->setCheckable(true);
        // Set before the connection is made, and setChecked doesn't emit clicked in any case, so
        // no handler runs during construction.
        b->setChecked(true);
        make_bar_button(*b, SB_BTN, SB_ICON, tooltip);
        QObject::connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    _ctrl_bar_toggle = make_toggle(QStringLiteral("Toggle Control Bar"), &MainWindow::_on_ctrl_bar_toggle_clicked);
    _history_bar_toggle = make_toggle(QStringLiteral("Toggle Timeline"), &MainWindow::_on_history_bar_toggle_clicked);

    controls_layout->addWidget(_ctrl_bar_toggle);
    controls_layout->addWidget(_history_bar_toggle);
    controls_layout->addWidget(create_separator(SB_SEP_H));
    controls_layout->addWidget(screenshot_button);
    controls_layout->addWidget(setup_button);
    controls_layout->addWidget(create_separator(SB_SEP_H));

    _instrument_selector = new QToolButton();
    _instrument_selector->setObjectName(QStringLiteral("instrument_selector"));
    _instrument_selector->setFixedSize(90, SB_CONNECT_H);
    _instrument_selector->setCursor(Qt::PointingHandCursor);
    _instrument_selector->setFocusPolicy(Qt::NoFocus);
    // A press opens the menu at once, as the button has no default action of its own.
    _instrument_selector->setPopupMode(QToolButton::InstantPopup);
    auto* sel_layout = new QHBoxLayout(_instrument_selector);
    sel_layout->setContentsMargins(2, 0, 2, 0);
    sel_layout->setSpacing(0);
    // Reads the session without a test, so the bar can only be built while one is open.
    _inst_label = new QLabel(QString::fromStdString(_session->instrument().index().symbol()));
    _inst_label->setObjectName(QStringLiteral("inst_label"));
    _inst_label->setAlignment(Qt::AlignCenter);
    // The label, line and arrow lie on top of the tool button. Each lets mouse events through,
    // otherwise a press on them would not reach the button and open the menu.
    _inst_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _inst_sep = new QFrame();
    _inst_sep->setObjectName(QStringLiteral("inst_sep"));
    _inst_sep->setFrameShape(QFrame::VLine);
    _inst_sep->setFixedSize(1, 16);
    _inst_sep->setAttribute(Qt::WA_TransparentForMouseEvents);
    _inst_arrow = new IconLabel(ICON_CHEVRON_DOWN, 10);
    _inst_arrow->setObjectName(QStringLiteral("inst_arrow"));
    _inst_arrow->setFixedWidth(20);
    _inst_arrow->setAlignment(Qt::AlignCenter);
    _inst_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stretch gives the text what the others leave: 90 wide less 4 of margins, 1 for the line
    // and 20 for the arrow is 65 pixels.
    sel_layout->addWidget(_inst_label, 1);
    sel_layout->addWidget(_inst_sep);
    sel_layout->addWidget(_inst_arrow);

    // Owned by the window through its parent; setMenu on a tool button does not take ownership.
    _instrument_menu = new QMenu(this);
    _instrument_menu->setObjectName(QStringLiteral("instrument_menu"));
    _instrument_actions.clear();
    _build_instrument_menu();
    _instrument_selector->setMenu(_instrument_menu);

    controls_layout->addWidget(_instrument_selector);
    controls_layout->addWidget(connect_button);

    _source_badge = new SourceBadge(28);
    QObject::connect(_source_badge.data(), &SourceBadge::clicked, this, [this] { _on_settings_clicked(); });
    status_bar->addWidget(_source_badge);

    // Plain text (feed and error texts are never markup) that elides instead of pushing the
    // connect button out of a narrow window.
    _status_label = new ElidedLabel(_status_line->text());
    _status_label->setObjectName(QStringLiteral("status_text_label"));
    _status_label->setMinimumWidth(0);
    // The stretch gives the text the free width between the badge and the permanent widgets.
    status_bar->addWidget(_status_label, 1);

    _update_source_badge();

    // Permanent widgets sit at the right end in the order they are added, so the loading bar
    // appears to the left of the controls and is not covered by temporary messages.
    status_bar->addPermanentWidget(loading_bar);
    status_bar->addPermanentWidget(controls);
}

// ============================================================================================
// Status text and loading bar
// ============================================================================================

namespace {

// No separator around an empty part; a status without a detail is not shown.
QString status_text(const std::string& main, const std::string& detail, const std::string& status) {
    // "Live Update", "Market open" and "LIVE" give "[LIVE] Live Update - Market open".
    std::string text;
    if (detail.empty()) text = main;
    else if (main.empty()) text = detail;
    else text = main + " - " + detail;
    if (!status.empty() && !detail.empty()) text = "[" + status + "] " + text;
    return QString::fromStdString(text);
}

}  // namespace

// Tells which view a status belongs to: live or not, instrument, trading day and file. Without a
// session it returns a default view instead of reading through a null pointer.
MainWindow::StatusView MainWindow::_status_view() const {
    if (!_session) return {};
    return StatusView{is_live_mode(), _session->instrument().id(), _session->current_trading_day(),
                      _session->viewed_file()};
}

void MainWindow::update_status(const std::string& main, const std::string& detail, const std::string& status) {
    if (!_status_label) return;
    _status_line->view_status(status_text(main, detail, status));
}

// Takes no status word, so a passing text never gets the bracketed tag that update_status can add.
void MainWindow::show_passing_status(const std::string& main, const std::string& detail, Passing kind) {
    if (!_status_label) return;
    _status_line->passing(status_text(main, detail, {}), kind);
}

void MainWindow::_update_loading_bar(int value, const std::string& status_message) {
    if (!loading_bar) return;
    // Styles and shows the bar on the first step only; later steps skip rebuilding the style
    // sheet.
    if (!_loading_bar_active) _set_loading_bar_look(true);
    // Out-of-range progress is pinned, so -5 shows as 0 and 130 as 100.
    loading_bar->setValue(std::clamp(value, 0, 100));
    // An empty message moves the bar and leaves the text as it was.
    if (!status_message.empty() && _status_label) _status_line->connection_step(QString::fromStdString(status_message));
    // Each connection step shows at once, also while the GUI thread goes on working.
    loading_bar->repaint();
    if (_status_label) _status_label->repaint();
}

void MainWindow::_set_loading_bar_look(bool active) {
    // Recorded before the widget check, so the flag follows the request even when there is no bar
    // yet.
    _loading_bar_active = active;
    if (!loading_bar) return;
    if (!active) {
        loading_bar->setTextVisible(false);
        loading_bar->hide();
        return;
    }
    loading_bar->setTextVisible(true);
    loading_bar->setFormat(QStringLiteral("%p%"));
    loading_bar->setAlignment(Qt::AlignCenter);
    // The colours are read on each active call, so calling again with true after a theme switch is
    // enough to recolour a visible bar.
    loading_bar->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid %1; border-radius: 2px; "
                                              "background-color: %2; color: %3; text-align: center; "
                                              "font-size: 11px; }\n"
                                              "QProgressBar::chunk { background-color: %4; border-radius: 2px; }")
                                   .arg(get_theme_qcolor_text("ui_panel_border"), get_theme_qcolor_text("bg_overlay"), get_theme_qcolor_text("text_primary"),
                                        get_theme_qcolor_text("accent_success")));
    loading_bar->show();
}

void MainWindow::_hide_loading_bar() {
    _set_loading_bar_look(false);
    // Hiding keeps the value, so it is reset here; otherwise the next connection would start out
    // showing the last one's progress.
    if (loading_bar) loading_bar->setValue(0);
}

// ============================================================================================
// Version label, source badge, feed-dependent controls, theme
// ============================================================================================

QString version_label_html(const QString& version) {
    const QString text_color = get_theme_qcolor_text("text_secondary");
    const QString accent = get_theme_qcolor_text("accent");
    const auto span = [](const QString& color, const QString& body) {
        return QStringLiteral("<span style=\"color: %1;\">%2</span>").arg(color, body);
    };
    QString html;
    // The match is case-sensitive. "1.4 Beta" loses the word and the space left behind, then
    // becomes "1.4 " in the secondary colour followed by "beta" in the accent colour. A version
    // without the word is shown whole in one colour.
    if (version.contains(QStringLiteral("Beta"))) {
        QString base = version;
        base.remove(QStringLiteral("Beta"));
        while (!base.isEmpty() && base.back().isSpace()) base.chop(1);
        html = span(text_color, base.toHtmlEscaped() + QStringLiteral(" ")) + span(accent, QStringLiteral("beta"));
    } else {
        // Escaped because the label renders rich text, where a "<" or "&" in the version would be
        // read as markup.
        html = span(text_color, version.toHtmlEscaped());
    }
    return html;
}

// Arguments that are passed win and the omitted ones are worked out from the session. An empty
// feed counts as omitted, whereas an empty detail is used as given.
void MainWindow::_update_source_badge(std::optional<bool> live, std::optional<std::string> detail,
                                      std::optional<std::string> feed) {
    if (!_source_badge) return;
    // A given false forces the history view, whatever mode the window is in. Only when the
    // argument is omitted does the window's own mode decide.
    const bool history_view = live.has_value() ? !*live : !is_live_mode();
    if (history_view) {
        // A file without a provenance marker still shows a real banner: the configured feed.
        std::string f = feed.value_or(std::string());
        // The feed is looked for in order: the caller's, the one recorded in the day file, then
        // the active one. A failed read is logged and leaves the name empty, so the last step
        // still supplies one.
        if (f.empty() && _session) {
            try {
                f = _session->recorded_feed().value_or(std::string());
            } catch (const std::exception& e) {
                _log->warn("[UI] Reading the day file's feed failed: {}", e.what());
            }
        }
        if (f.empty()) f = get_active_feed();
        std::string d;
        if (detail) {
            d = *detail;
        } else {
            const TradingDay day = _session ? _session->current_trading_day() : TradingDay{};
            // A valid day gives "Recorded 2025-03-07"; without a session or a valid day the text
            // is plain "History".
            d = day.ok() ? "Recorded " + day_text(day) : "History";
        }
        // The second argument is false, so a history view never shows as connected, even while the
        // session still is.
        _source_badge->set_source(QString::fromStdString(f), false, QString::fromStdString(d));
        return;
    }
    const std::string f = (feed && !feed->empty()) ? *feed : get_active_feed();
    // Here the argument is either true or omitted, since false has returned above. True therefore
    // counts as connected without asking the session.
    const bool connected = live.value_or(_session && _session->is_connected());
    std::string d;
    // The connection is tested before the delay, so a session that is not connected reads "Not
    // connected" even if its data were delayed.
    if (detail) d = *detail;
    else if (!connected) d = "Not connected";
    else if (_session && _session->using_delayed_data()) d = "Delayed";
    else d = "Live";
    _source_badge->set_source(QString::fromStdString(f), connected, QString::fromStdString(d));
}

// With no session open streaming counts as allowed. A switch calls this after installing the new
// session, since the answer depends on that session.
void MainWindow::_apply_feed_ui_state() {
    // A feed that delivers pre-computed exposure has no sub-second ticks: no streaming stop.
    if (top_control_bar) top_control_bar->set_streaming_allowed(!(_session && _session->precomputed()));
}

// An exception ends the refresh at the step that threw: it is logged, later widgets keep their
// former look, and the theme switch itself goes on.
void MainWindow::_refresh_status_bar_theme() {
    try {
        const QString icon_color = get_theme_qcolor_text("accent");
        // Passing the current flag back restyles a visible bar and keeps a hidden one hidden.
        _set_loading_bar_look(_loading_bar_active);
        if (_source_badge) _source_badge->refresh_theme();
        if (screenshot_button)
            screenshot_button->setIcon(colored_icon(status_icon_path("capture.png"), icon_color));
        if (setup_button) setup_button->setIcon(colored_icon(status_icon_path("settings.png"), icon_color));
        _apply_ctrl_bar_toggle_style();
        _apply_history_bar_toggle_style();
        if (connect_button)
            connect_button->setStyleSheet(connect_button_style(connect_button->property("connect_state").toString()));
        if (version_label) version_label->setText(version_label_html(_version_string));
    } catch (const std::exception& e) {
        _log->error("Failed to refresh status bar theme: {}", e.what());
    }
}

// ============================================================================================
// Connect button
// ============================================================================================

void MainWindow::_size_connect_button() {
    // Fixes one width for all listed labels, so the controls beside the button don't shift when
    // its text changes. SB_CONNECT_W is the lower bound, exceeded only if the widest label plus
    // its allowance needs more.
    if (!connect_button) return;
    // The font the style sheet gives the primary role, so the measure is the one drawn.
    connect_button->ensurePolished();
    const QFontMetrics fm = connect_button->fontMetrics();
    int widest = 0;
    // Only labels in this list are measured; a new button text has to be added there or it may be
    // cut off.
    for (const char* label : CONNECT_BUTTON_LABELS) widest = std::max(widest, fm.horizontalAdvance(QString::fromUtf8(label)));
    connect_button->setFixedWidth(std::max(SB_CONNECT_W, widest + CONNECT_TEXT_ALLOWANCE));
}

// Maps a state name to colours from the current theme. The tokens are read on every call, so the
// result must be applied again after a theme switch.
QString connect_button_style(const QString& state) {
    const QString bg_overlay = get_theme_qcolor_text("bg_overlay");
    const QString button_hover = get_theme_qcolor_text("button_hover");
    const QString text_primary = get_theme_qcolor_text("text_primary");
    const QString panel_border = get_theme_qcolor_text("ui_panel_border");
    const QString success = get_theme_qcolor_text("accent_success");
    const QString warning = get_theme_qcolor_text("accent_warning");
    const QString history_c = get_theme_qcolor_text("accent_history");
    const QString on_success = get_theme_qcolor_text("on_success");
    const QString on_warning = get_theme_qcolor_text("on_warning");
    const QString on_history = get_theme_qcolor_text("on_history");
    ConnectLook look;
    if (state == QStringLiteral("connected")) {
        // Hovering a live connection warns that a click ends it.
        look = {success, on_success, success, warning, on_warning, warning, {}};
    } else if (state == QStringLiteral("connecting") || state == QStringLiteral("stale")) {
        // Both states share one look. Hovering changes nothing, and this is the only look that
        // sets a focus border.
        look = {warning, on_warning, warning, warning, {}, warning, warning};
    } else if (state == QStringLiteral("disconnecting")) {
        // Hovering changes only the border, to the primary text colour.
        look = {history_c, on_history, history_c, history_c, {}, text_primary, {}};
    } else {
        // "idle" has no branch of its own and lands here, as does any name not listed above.
        look = {bg_overlay, text_primary, panel_border, button_hover, {}, button_hover, {}};
    }
    return connect_button_sheet(look);
}

// Text, property and style change together. If the property were left out, the next theme switch
// would bring back the previous state's colours. The width is not touched, as it was sized
// beforehand for the listed labels.
void MainWindow::_set_connect_button(const char* text, const char* state) {
    if (!connect_button) return;
    connect_button->setText(QString::fromUtf8(text));
    connect_button->setProperty("connect_state", QString::fromUtf8(state));
    connect_button->setStyleSheet(connect_button_style(QString::fromUtf8(state)));
}

}  // namespace pelko
