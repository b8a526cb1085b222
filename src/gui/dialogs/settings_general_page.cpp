/*
 * Builds the Settings dialog's connection, chart display and application groups from the values in
 * _original, and handles their controls. Chart controls change their own label and emit a signal,
 * so listeners can preview the value; the multi-expiration and always-on-top boxes write to the
 * config at once instead. _original is the shared baseline: the feed hint and the theme handler
 * compare against it, and a reset to defaults moves it. The builders set a control's starting
 * value before connecting its handler, so opening the page does not count as a change by the user.
 */
#include "gui/dialogs/settings_general_page.h"

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "config/config_model.h"
#include "core/logger.h"
#include "data/providers/gexbot/rest_client.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/control_styles.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "gui/widgets/icon_label.h"

namespace pelko {

namespace {
Logger page_log() { return get_logger("gui.settings_dialog"); }
const char* py_bool(bool b) { return b ? "True" : "False"; }

// The example's 49 strikes come from taking off the 2 reserved lines and halving the rest: (100 -
// 2) / 2 = 49. By the same sum the slider's ends, 50 and 150, give 24 and 74.
constexpr const char* LINE_LIMIT_TIP =
    "Total market data lines (spot + futures + options strikes).\n"
    "Paper/free accounts: typically 100 lines max.\n"
    "Funded accounts: typically 100+ lines.\n"
    "Gateway: up to 238 lines.\n"
    "\n"
    "Each option strike uses 2 lines (call + put).\n"
    "Spot + Futures reserve 2 lines.\n"
    "Example: 100 lines \u2192 ~49 strikes streamed.";
constexpr const char* MULTI_EXPIRATION_TIP =
    "Fetch OI+IV for multiple expirations on connect.\n"
    "Adds NEXT and WEEKLY to the exposure panel's Expiration menu.\n"
    "Uses additional market-data lines and lengthens connect time.";
constexpr const char* BAR_FILL_TIP =
    "Thickness of every bar in the app \u2014 exposure bars and\n"
    "order-flow bars alike.\n"
    "Bars keep this thickness as you zoom: changing the strike\n"
    "range or the time window no longer resizes them. They thin\n"
    "out only where the range is too dense to fit them.";
// How a key begins: the prefix the GexBot feed puts in front of a key that lacks it.
QString gexbot_key_placeholder() {
    // The length is passed explicitly, so the conversion does not rely on a terminating null after
    // the prefix.
    return QString::fromUtf8(GEXBOT_KEY_PREFIX.data(), static_cast<qsizetype>(GEXBOT_KEY_PREFIX.size())) + "...";
}
}  // namespace

ComboBoxDelegate::ComboBoxDelegate(QObject* parent, int item_height)
    : QStyledItemDelegate(parent), _item_height(item_height) {}

QSize ComboBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The base class still works out the width from the item's text and font; only the height is
    // replaced.
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(_item_height);
    return s;
}

// Rounds instead of truncating, because a product can land just under a whole number: 0.29 * 100
// is 28.999... in a double, which a plain cast would turn into 28 and lround turns into 29. NaN
// and infinity have no usable percent and give 10, the position of the default alpha 0.1. The
// clamp to -1..1 bounds the product before it is converted to int.
int settings_page::grid_alpha_position(double alpha) {
    if (!std::isfinite(alpha)) return 10;
    return static_cast<int>(std::lround(std::clamp(alpha, -1.0, 1.0) * 100.0));
}

// ---------------------------------------------------------------- API connection

void SettingsDialog::_build_connection_group(QVBoxLayout* page) {
    auto* group = new QGroupBox("API Connection");
    // On the group from the start: each feed's connection widget is shown or hidden below, and one
    // without a parent yet would come up as a window of its own (taking the activation).
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(15);
    // The working choice starts at the saved feed. Menu picks change only _selected_feed, and
    // _on_feed_changed() compares the two.
    _selected_feed = _original.feed;

    auto* feed_row = new QHBoxLayout;
    feed_row->addWidget(new QLabel("Data Feed :"));
    _feed_button = new QToolButton;
    _feed_button->setObjectName("feed_button");
    _feed_button->setMinimumWidth(120);
    _feed_button->setCursor(Qt::PointingHandCursor);
    _feed_button->setFocusPolicy(Qt::NoFocus);
    _feed_button->setPopupMode(QToolButton::InstantPopup);
    auto* inner = new QHBoxLayout(_feed_button);
    inner->setContentsMargins(8, 0, 4, 0);
    inner->setSpacing(0);
    // The lookup uses find() so that an unknown stored feed doesn't throw. It is labelled IBKR,
    // which matches _on_feed_changed(): whatever isn't "gexbot" shows the IBKR fields.
    const auto it = FEED_NAMES().find(_selected_feed);
    _feed_btn_label = new QLabel(it == FEED_NAMES().end() ? QString("IBKR") : it->second);
    _feed_btn_label->setObjectName("feed_btn_label");
    _feed_btn_label->setAlignment(Qt::AlignCenter);
    _feed_btn_label->setTextFormat(Qt::PlainText);
    _feed_sep = new QFrame;
    _feed_sep->setObjectName("feed_sep");
    _feed_sep->setFixedSize(1, 16);
    _feed_arrow = new IconLabel(ICON_CHEVRON_DOWN, 10);
    _feed_arrow->setObjectName("feed_arrow");
    _feed_arrow->setFixedWidth(20);
    _feed_arrow->setAlignment(Qt::AlignCenter);
    // These three lie on top of the button as its children. Without this attribute they would
    // receive the mouse events themselves and the button under them would miss the clicks that
    // open its menu.
    for (QWidget* w : {static_cast<QWidget*>(_feed_btn_label), static_cast<QWidget*>(_feed_sep),
                       static_cast<QWidget*>(_feed_arrow)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    inner->addWidget(_feed_btn_label, 1);
    inner->addWidget(_feed_sep);
    inner->addWidget(_feed_arrow);
    // setMenu() does not take ownership, so the dialog is given as the menu's parent and deletes
    // it.
    _feed_menu = new QMenu(this);
    for (const char* id : {"ibkr", "gexbot"}) {
        // at() throws for a missing id, so each id in this list needs an entry in FEED_NAMES().
        QAction* a = _feed_menu->addAction(FEED_NAMES().at(id));
        const std::string feed = id;
        connect(a, &QAction::triggered, this, [this, feed] { _set_feed(feed); });
    }
    _feed_button->setMenu(_feed_menu);
    feed_row->addWidget(_feed_button);
    feed_row->addStretch();
    _feed_reconnect_hint = new QLabel;
    _feed_reconnect_hint->setObjectName("feed_reconnect_hint");
    _feed_reconnect_hint->setProperty("role", "hint-warning");
    _feed_reconnect_hint->setAlignment(Qt::AlignCenter);
    feed_row->addWidget(_feed_reconnect_hint);
    feed_row->addStretch();
    layout->addLayout(feed_row);

    _ibkr_conn_widget = new QWidget;
    auto* ibkr = new QVBoxLayout(_ibkr_conn_widget);
    ibkr->setContentsMargins(0, 0, 0, 0);
    ibkr->setSpacing(15);
    auto* client_row = new QHBoxLayout;
    client_row->addWidget(new QLabel("Client ID :"));
    _client_id_spin = new QSpinBox;
    _client_id_spin->setRange(1, 32767);
    _client_id_spin->setMaximumWidth(100);
    _client_id_spin->setValue(_original.client_id);
    client_row->addWidget(_client_id_spin);
    ibkr->addLayout(client_row);
    auto* port_row = new QHBoxLayout;
    port_row->addWidget(new QLabel("API Port :"));
    _port_spin = new QSpinBox;
    _port_spin->setRange(1024, 65535);
    _port_spin->setMaximumWidth(100);
    _port_spin->setValue(_original.port);
    port_row->addWidget(_port_spin);
    ibkr->addLayout(port_row);
    auto* limit_row = new QHBoxLayout;
    auto* limit_label = new QLabel("Market data subscriptions :");
    limit_label->setToolTip(LINE_LIMIT_TIP);
    limit_row->addWidget(limit_label);
    _line_limit_slider = new WheelSlider(Qt::Horizontal);
    _line_limit_slider->setRange(settings_page::LINE_LIMIT_MIN, settings_page::LINE_LIMIT_MAX);
    _line_limit_slider->setFixedSize(150, 20);
    // Set before the connect below. Otherwise loading the stored limit would run
    // on_line_limit_changed() and set _line_limit_moved although the user had touched nothing.
    _line_limit_slider->setValue(_original.market_data_line_limit);
    _line_limit_value = new QLabel(QString::number(_original.market_data_line_limit));
    connect(_line_limit_slider, &QSlider::valueChanged, this, &SettingsDialog::on_line_limit_changed);
    limit_row->addWidget(_line_limit_slider);
    limit_row->addWidget(_line_limit_value);
    ibkr->addLayout(limit_row);
    _line_limit_warning = new QLabel("Changes require reconnection. Check your IBKR max allowance.");
    _line_limit_warning->setProperty("role", "hint-warning");
    ibkr->addWidget(_line_limit_warning);
    auto* multi_row = new QHBoxLayout;
    auto* multi_label = new QLabel("Multi-Expiration :");
    multi_label->setMinimumWidth(120);
    multi_label->setToolTip(MULTI_EXPIRATION_TIP);
    multi_row->addWidget(multi_label);
    _multi_expiration_checkbox = new QCheckBox;
    // Checked before the connect for the same reason: the handler writes to the config, and
    // building the page must not.
    _multi_expiration_checkbox->setChecked(_original.multi_expiration_enabled);
    connect(_multi_expiration_checkbox, &QCheckBox::toggled, this, &SettingsDialog::_on_multi_expiration_changed);
    multi_row->addWidget(_multi_expiration_checkbox);
    multi_row->addStretch();
    ibkr->addLayout(multi_row);
    layout->addWidget(_ibkr_conn_widget);

    _gexbot_conn_widget = new QWidget;
    auto* gexbot = new QVBoxLayout(_gexbot_conn_widget);
    gexbot->setContentsMargins(0, 0, 0, 0);
    gexbot->setSpacing(8);
    auto* key_row = new QHBoxLayout;
    key_row->addWidget(new QLabel("API Key :"));
    _gexbot_key_edit = new QLineEdit;
    _gexbot_key_edit->setEchoMode(QLineEdit::Password);
    _gexbot_key_edit->setPlaceholderText(gexbot_key_placeholder());
    _gexbot_key_edit->setFixedWidth(190);
    _gexbot_key_edit->setText(QString::fromStdString(_original.gexbot_api_key.value));
    _gexbot_key_reveal = new QPushButton("Show");
    // Its text flips with each press: the name keeps it one control in both states.
    _gexbot_key_reveal->setObjectName("gexbot_key_reveal");
    _gexbot_key_reveal->setCheckable(true);
    _gexbot_key_reveal->setCursor(Qt::PointingHandCursor);
    _gexbot_key_reveal->setFocusPolicy(Qt::NoFocus);
    _gexbot_key_reveal->setToolTip("Show / hide the key");
    connect(_gexbot_key_reveal, &QPushButton::toggled, this, &SettingsDialog::_toggle_key_visibility);
    key_row->addWidget(_gexbot_key_edit);
    key_row->addWidget(_gexbot_key_reveal);
    key_row->addStretch();
    gexbot->addLayout(key_row);
    auto* info = new QLabel("Paste the API key from your GexBot account.");
    info->setWordWrap(true);
    gexbot->addWidget(info);
    layout->addWidget(_gexbot_conn_widget);

    // Runs once both connection widgets are in the group's layout, and so have a parent, and once
    // the hint label exists. It shows the widget for the stored feed and hides the other.
    _on_feed_changed();
    // One fixed height for the feed button and the input fields keeps the rows even, whatever size
    // hint each kind of widget has.
    for (QWidget* w : {static_cast<QWidget*>(_feed_button), static_cast<QWidget*>(_client_id_spin),
                       static_cast<QWidget*>(_port_spin), static_cast<QWidget*>(_gexbot_key_edit),
                       static_cast<QWidget*>(_gexbot_key_reveal)})
        w->setFixedHeight(API_ROW_HEIGHT);
    page->addWidget(group);
}

// An id without an entry in FEED_NAMES() is shown in capitals, so "abc" reads "ABC". The feed must
// be stored before _on_feed_changed() runs, since that method reads _selected_feed and not an
// argument.
void SettingsDialog::_set_feed(const std::string& feed) {
    _selected_feed = feed;
    const auto it = FEED_NAMES().find(feed);
    _feed_btn_label->setText(it == FEED_NAMES().end() ? QString::fromStdString(feed).toUpper() : it->second);
    _on_feed_changed();
}

// Exactly one of the two connection widgets is visible afterwards. The hint is cleared as well as
// set: going from "ibkr" to "gexbot" and back leaves it empty again, because the choice once more
// equals _original.feed.
void SettingsDialog::_on_feed_changed() {
    const bool precomputed = _selected_feed == "gexbot";
    _ibkr_conn_widget->setVisible(!precomputed);
    _gexbot_conn_widget->setVisible(precomputed);
    _feed_reconnect_hint->setText(_selected_feed != _original.feed ? QString("Applies on save") : QString());
    // Refitting waits for the next turn of the event loop, so the layout can take in the
    // visibility change first. With this as the context object, the call is dropped if the dialog
    // is destroyed before then. Until _ui_ready is set, no refit is queued.
    if (_ui_ready) QTimer::singleShot(0, this, [this] { _refit_height(); });
}

// Runs only when the slider's value really changes, so _line_limit_moved records a move and not
// merely a visit to the page.
void SettingsDialog::on_line_limit_changed(int value) {
    _line_limit_moved = true;
    _line_limit_value->setText(QString::number(value));
}

// Changes only how the text is drawn; the field's text() is the same in both modes.
void SettingsDialog::_toggle_key_visibility(bool on) {
    _gexbot_key_edit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    _gexbot_key_reveal->setText(on ? "Hide" : "Show");
}

// Written to the config on the toggle itself, without a signal. As the log line says, the
// connection picks it up only on its next connect.
void SettingsDialog::_on_multi_expiration_changed(bool checked) {
    config_manager().set("UI_SETTINGS", "multi_expiration_enabled", checked);
    page_log()->info(std::string("[SETTINGS] Multi-Expiration set to: ") + py_bool(checked) +
                     " (takes effect on next connect)");
}

// ---------------------------------------------------------------- reset to defaults

void SettingsDialog::on_factory_reset() {
    // No is the default button, so pressing Enter straight away keeps the settings. Any answer
    // other than Yes, including a dismissed box, ends the method before anything is changed.
    const auto answer = _message({QMessageBox::Warning, "Reset to Defaults",
                                  "This will reset the whole interface to its defaults:\n\n"
                                  "\u2022 Panel layout, open panels and each panel's settings\n"
                                  "\u2022 Theme, colors and chart appearance\n"
                                  "\u2022 Strike range and refresh rate\n\n"
                                  "Kept: your data feed and connection settings, the\n"
                                  "instrument, recording settings and history.\n\n"
                                  "Continue?",
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
    if (answer != QMessageBox::Yes) return;
    page_log()->info("[SETTINGS] UI reset requested by user");
    auto& cfg = config_manager();
    // On failure the method stops here, so the controls, _original and the listeners keep the
    // state they had.
    if (!cfg.reset_ui_to_defaults()) {
        _message({QMessageBox::Critical, "Reset Failed", "Failed to reset settings. Check log for details."});
        return;
    }
    _refresh_controls_silently(true);

    // The values are read back from the config after the reset and sent to the listeners one by
    // one. Each fallback serves a key the reset left absent: without "grid_alpha", for example,
    // listeners get 0.1.
    const std::string theme = cfg.UI_SETTINGS.value("theme", std::string(DEFAULT_THEME_ID));
    emit theme_changed(QString::fromStdString(theme));
    emit grid_changed(cfg.CHART_SETTINGS.value("grid_alpha", 0.1));
    emit bar_style_changed(cfg.CHART_SETTINGS.value("bar_rounded_caps", true));
    emit line_thickness_changed(cfg.CHART_SETTINGS.value("line_thickness", 1.0));
    emit bar_fill_changed(cfg.CHART_SETTINGS.value("bar_fill_pct", config::DEFAULT_BAR_FILL_PCT));
    emit data_coloring_changed();
    cfg.begin_preview();
    const SettingsSnapshot now = _take_snapshot();
    // Moves the baseline to the reset values, so that on_theme_changed() treats the reset theme as
    // the opening one. The fields are copied one by one because feed, client id, port and API key
    // must stay as they were: an unsaved feed choice still differs from _original.feed and keeps
    // its hint.
    _original.theme = now.theme;
    _original.grid_alpha = now.grid_alpha;
    _original.bar_rounded_caps = now.bar_rounded_caps;
    _original.line_thickness = now.line_thickness;
    _original.bar_fill_pct = now.bar_fill_pct;
    _original.always_on_top = now.always_on_top;
    _original.multi_expiration_enabled = now.multi_expiration_enabled;
    _original.market_data_line_limit = now.market_data_line_limit;
    _original.snapshot_interval = now.snapshot_interval;
    // Edits made before the reset are gone. If their keys stayed listed, a return to the opening
    // theme would mark them as the user's overrides again.
    _user_set_this_showing.clear();
    _saved = false;
    // Sent before the closing message, so listeners can react without waiting for the user to
    // dismiss the box.
    emit factory_reset_done();
    _message({QMessageBox::Information, "Reset Complete", "Settings have been reset to defaults."});
}

// ---------------------------------------------------------------- chart display and application

void SettingsDialog::_build_display_groups(QVBoxLayout* page) {
    using namespace settings_page;
    auto* group = new QGroupBox("Chart Display");
    auto* layout = new QVBoxLayout;
    layout->setSpacing(COMPONENT_GAP);
    // Hands back the row so the caller can append its control after the label. The fixed label
    // width makes the controls of all rows start at the same x.
    auto row = [layout](const QString& text, const QString& tip = {}) {
        auto* r = new QHBoxLayout;
        auto* label = new QLabel(text);
        label->setFixedWidth(LABEL_W);
        if (!tip.isEmpty()) label->setToolTip(tip);
        r->addWidget(label);
        layout->addLayout(r);
        return r;
    };
    // The value is set before the connect because the handlers write to members such as
    // _grid_opacity_value, and those are assigned by std::tie only after this lambda has returned.
    // A signal fired in here would reach a label pointer that isn't set yet. The pair's order,
    // slider then label, must match the order in each std::tie.
    auto slider = [&](const QString& text, int lo, int hi, int value, void (SettingsDialog::*on_change)(int),
                      const QString& value_text, const QString& tip = {}) {
        QHBoxLayout* r = row(text, tip);
        auto* s = new WheelSlider(Qt::Horizontal);
        s->setRange(lo, hi);
        s->setValue(value);
        s->setFixedSize(CONTROL_W, CONTROL_H);
        connect(s, &QSlider::valueChanged, this, on_change);
        if (!tip.isEmpty()) s->setToolTip(tip);
        auto* v = new QLabel(value_text);
        r->addWidget(s);
        r->addWidget(v);
        r->addStretch();
        return std::make_pair(s, v);
    };
    const int grid = grid_alpha_position(_original.grid_alpha);
    std::tie(_grid_opacity_slider, _grid_opacity_value) =
        slider("Grid Opacity :", 0, 50, grid, &SettingsDialog::on_opacity_changed, QString::number(grid) + "%");
    std::tie(_line_thickness_slider, _line_thickness_value) =
        slider("Lines thickness :", 1, 3, _original.line_thickness, &SettingsDialog::on_line_thickness_changed,
               QString::number(_original.line_thickness) + "px");

    QHBoxLayout* bar_row = row("Bar type :");
    auto* box = new QWidget;
    auto* box_layout = new QHBoxLayout(box);
    box_layout->setContentsMargins(0, 0, 0, 0);
    box_layout->setSpacing(COMPONENT_GAP);
    box->setFixedWidth(CONTROL_W);
    _bar_type_buttons.clear();
    for (const auto& [text, flag] : {std::pair<const char*, bool>{"Square", false}, {"Rounded", true}}) {
        auto* b = new QPushButton(text);
        b->setCursor(Qt::PointingHandCursor);
        b->setCheckable(true);
        b->setFixedHeight(CONTROL_H);
        b->setFont(segmented_button_font());
        // Ignored drops the text's width from the calculation, so the equal stretch of 1 gives
        // Square and Rounded the same share of the box although their words differ in length.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setChecked(flag == _original.bar_rounded_caps);
        // Copied to a plain variable because not every C++ standard lets a lambda capture a
        // structured binding.
        const bool rounded = flag;
        connect(b, &QPushButton::clicked, this, [this, rounded] { _set_bar_type(rounded); });
        box_layout->addWidget(b, 1);
        _bar_type_buttons.emplace_back(b, flag);
    }
    // The stylesheets depend on isChecked(), so they are applied once the buttons have their
    // starting state.
    _style_bar_type();
    bar_row->addWidget(box);
    bar_row->addStretch();

    std::tie(_bar_fill_slider, _bar_fill_value) =
        slider("Bar thickness :", config::BAR_FILL_PCT_MIN, config::BAR_FILL_PCT_MAX, _original.bar_fill_pct,
               &SettingsDialog::on_bar_fill_changed, QString::number(_original.bar_fill_pct) + "%", BAR_FILL_TIP);
    // The layout was filled without a widget behind it. Installing it here makes the group the
    // parent, and so the owner, of the widgets added so far.
    group->setLayout(layout);
    page->addWidget(group);

    auto* app = new QGroupBox("Application");
    auto* app_layout = new QVBoxLayout;
    auto app_label = [](const char* text) {
        auto* l = new QLabel(text);
        l->setMinimumWidth(120);
        return l;
    };
    auto* top_row = new QHBoxLayout;
    top_row->addWidget(app_label("Always on Top :"));
    _always_on_top_checkbox = new QCheckBox;
    _always_on_top_checkbox->setChecked(_original.always_on_top);
    connect(_always_on_top_checkbox, &QCheckBox::toggled, this, &SettingsDialog::on_always_on_top_changed);
    top_row->addWidget(_always_on_top_checkbox);
    app_layout->addLayout(top_row);
    auto* reset_row = new QHBoxLayout;
    reset_row->addWidget(app_label("Reset UI :"));
    _factory_reset_btn = new QPushButton("Reset to Defaults");
    _factory_reset_btn->setCursor(Qt::PointingHandCursor);
    _factory_reset_btn->setFocusPolicy(Qt::NoFocus);
    _factory_reset_btn->setProperty("role", "caution");
    connect(_factory_reset_btn, &QPushButton::clicked, this, [this] { on_factory_reset(); });
    reset_row->addWidget(_factory_reset_btn);
    reset_row->addStretch();
    app_layout->addLayout(reset_row);
    auto* theme_row = new QHBoxLayout;
    theme_row->addWidget(app_label("Theme :"));
    _theme_combo = new QComboBox;
    _theme_combo->setObjectName("theme_combo");
    const auto themes = _theme_manager.get_themes_list();
    int widest = 0;
    const QFontMetrics fm(_theme_combo->font());
    for (const auto& [id, label] : themes) {
        _theme_combo->addItem(QString::fromStdString(label), QString::fromStdString(id));
        widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(label)));
    }
    // The width follows the longest theme name in the combo's own font, plus 32 pixels beyond the
    // text. The popup gets the same minimum below, so both show the names in full.
    _theme_combo->setFixedWidth(widest + 32);
    // setItemDelegate() does not take ownership, so the combo is passed as the delegate's parent.
    // The size hint is read after the items are added.
    _theme_combo->setItemDelegate(new ComboBoxDelegate(_theme_combo, _theme_combo->sizeHint().height()));
    // The popup has room for every theme without scrolling: 6 themes give a limit of 10, 14 themes
    // give 14.
    _theme_combo->setMaxVisibleItems(std::max(static_cast<int>(themes.size()), 10));
    _theme_combo->view()->setMinimumWidth(widest + 32);
    // Selected before the connect: adding the first item and choosing the stored theme both change
    // the index, and neither may run on_theme_changed().
    _select_theme(_original.theme);
    connect(_theme_combo, &QComboBox::currentIndexChanged, this,
            [this](int i) { on_theme_changed(_theme_combo->itemData(i).toString().toStdString()); });
    theme_row->addWidget(_theme_combo);
    theme_row->addStretch();
    app_layout->addLayout(theme_row);
    app->setLayout(app_layout);
    page->addWidget(app);
}

// The slider counts whole percent while the signal carries a fraction: 25 shows "25%" and emits
// 0.25.
void SettingsDialog::on_opacity_changed(int value) {
    _grid_opacity_value->setText(QString::number(value) + "%");
    emit grid_changed(value / 100.0);
}

void SettingsDialog::on_line_thickness_changed(int value) {
    _line_thickness_value->setText(QString::number(value) + "px");
    emit line_thickness_changed(static_cast<double>(value));
}

// Unlike the grid opacity, the percent is emitted undivided: 80 stays 80.
void SettingsDialog::on_bar_fill_changed(int value) {
    _bar_fill_value->setText(QString::number(value) + "%");
    emit bar_fill_changed(value);
}

void SettingsDialog::_set_bar_type(bool rounded) {
    _sync_bar_type(rounded);
    emit bar_style_changed(rounded);
}

// The buttons are not in an exclusive group, so this method keeps exactly one of them checked. A
// click on the already chosen Rounded first unchecks it, then clicked leads here with true and
// checks it again. setChecked() does not emit clicked, so this cannot call itself back through
// _set_bar_type().
void SettingsDialog::_sync_bar_type(bool rounded) {
    for (auto& [button, flag] : _bar_type_buttons) button->setChecked(flag == rounded);
    _style_bar_type();
}

void SettingsDialog::_style_bar_type() {
    for (auto& [button, flag] : _bar_type_buttons)
        button->setStyleSheet(QString::fromStdString(segmented_button_qss(button->isChecked())));
}

// With no button checked the answer is false, the same as for Square.
bool SettingsDialog::bar_type_is_rounded() const {
    for (const auto& [button, flag] : _bar_type_buttons)
        if (button->isChecked() && flag) return true;
    return false;
}

// findData() gives -1 for an id that isn't in the list; the first theme is then selected. Once the
// combo is connected, a change of index made here runs on_theme_changed() like a pick by the user.
void SettingsDialog::_select_theme(const std::string& theme_id) {
    const int i = _theme_combo->findData(QString::fromStdString(theme_id));
    _theme_combo->setCurrentIndex(i < 0 ? 0 : i);
}

// Listeners hear about the theme first in each case. For a theme other than the opening one that
// is all; the restore below runs only on coming back to _original.theme.
void SettingsDialog::on_theme_changed(const std::string& theme_id) {
    emit theme_changed(QString::fromStdString(theme_id));
    if (theme_id != _original.theme) return;
    // Back at the opening theme: undo the defaults the previews on the way wrote, but keep what
    // the user set during this showing (colour edits are the user's data).
    auto& chart = config_manager().CHART_SETTINGS;
    // The user's values are copied out before the section is replaced, or they would be lost with
    // it. If the baseline has a=1 and b=2, the previews left a=5 and b=6, and only b is the
    // user's, the result is a=1 and b=6. A listed key that the section doesn't hold is skipped.
    std::vector<std::pair<std::string, Section::Json>> kept;
    for (const auto& key : _user_set_this_showing)
        if (chart.contains(key)) kept.emplace_back(key, chart.get(key));
    const Section::Json baseline = config_manager().preview_baseline();
    chart.update([&](Section::Json& data) {
        // Without an object as baseline the section restarts empty, since the loop below needs an
        // object to write its keys into.
        data = baseline.is_object() ? baseline : Section::Json::object();
        for (const auto& [key, value] : kept) data[key] = value;
    });
    for (const auto& key : _user_set_this_showing) mark_appearance_override({std::optional<std::string_view>(key)});
    // These values come from the controls, not from the config section just restored, so the chart
    // again matches what the page shows. The element rows are refreshed last, after the section
    // has its final contents.
    emit grid_changed(_grid_opacity_slider->value() / 100.0);
    emit bar_style_changed(bar_type_is_rounded());
    emit line_thickness_changed(static_cast<double>(_line_thickness_slider->value()));
    emit bar_fill_changed(_bar_fill_slider->value());
    emit data_coloring_changed();
    _refresh_element_rows();
}

// Stored immediately and without a signal; the window itself is not touched here while the dialog
// is open.
void SettingsDialog::on_always_on_top_changed(bool checked) {
    config_manager().set("UI_SETTINGS", "always_on_top", checked);
    page_log()->info(std::string("[SETTINGS] Always on Top set to: ") + py_bool(checked) +
                     " (will apply after dialog closes)");
}

}  // namespace pelko
