/*
 * Shows a small fixed-size card: a switch between an index and its futures beside a drift text, a
 * drift bar and a Resync button. Drift data comes in through update_drift, which stores it, picks
 * the button's state and tooltip, and redraws the text and the bar with the same status colours.
 * Clicks change only the switch's look and leave as signals, so whoever listens does the
 * conversion or the resync. A theme change redraws the text from the stored drift, without waiting
 * for new data. Setters compare before they write, so a frame that changes nothing costs no
 * repaint or layout.
 */
#include "gui/window/instrument_widget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "contract/futures_converter.h"
#include "core/logger.h"
#include "gui/number_format.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "gui/widgets/cached_text_label.h"

namespace pelko {

namespace {

Logger card_log() { return get_logger("gui.instrument_widget"); }

// The length is passed because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// One colour channel at t of the way from c1 to c2: 76 to 255 at 0.5 gives 165.5, so 165. The
// finite test comes before the cast, since converting NaN or infinity to int is undefined; such a
// value gives 0.
int channel(int c1, int c2, double t) {
    const double v = c1 + (c2 - c1) * t;
    if (!std::isfinite(v)) return 0;
    return std::clamp(static_cast<int>(v), 0, 255);  // truncated toward zero, then held to 8 bits
}

// Takes exactly a hash and six hex digits of either case. Colour names and the three-digit form
// fail, although QColor would read them, because the text goes into markup as it stands.
bool is_hex6(std::string_view s) {
    if (s.size() != 7 || s[0] != '#') return false;
    return std::all_of(s.begin() + 1, s.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    });
}

// A colour enters the label's style attribute only as "#rrggbb"; anything else is replaced.
const std::string& hex_or(const std::string& text, const std::string& fallback) {
    // The result refers to one of the two arguments, so a temporary passed in must be copied
    // within the same expression, as the assignments to the colour members do.
    return is_hex6(text) ? text : fallback;
}

const std::string INITIAL_ACCENT = "#F1754F";
const std::string INITIAL_GOOD = "#4CAF50";
const std::string INITIAL_WARNING = "#FFC107";
const std::string INITIAL_DANGER = "#F44336";

// Neither argument is checked here: the caller passes a colour through hex_or and text that is
// already HTML-escaped.
QString span(const std::string& color, const QString& escaped_text) {
    return QStringLiteral("<span style=\"color: ") + q(color) + QStringLiteral("; font-weight: bold;\">") +
           escaped_text + QStringLiteral("</span>");
}

// A missing symbol and an empty one read the same, so the label and tooltips never start with a
// blank.
std::string symbol_text(const std::optional<std::string>& symbol) {
    return symbol && !symbol->empty() ? *symbol : std::string("FUT");
}

}  // namespace

// At t = 0 this gives the first colour, at t = 1 the second. A t outside that range is not
// refused; each channel is held to 0..255 on its own.
QColor _interpolate_color(std::string_view hex1, std::string_view hex2, double t) {
    const QColor c1(q(hex1));
    const QColor c2(q(hex2));
    return QColor(channel(c1.red(), c2.red(), t), channel(c1.green(), c2.green(), t), channel(c1.blue(), c2.blue(), t));
}

std::string _interpolate_color_hex(std::string_view hex1, std::string_view hex2, double t) {
    const QColor c = _interpolate_color(hex1, hex2, t);
    // Room for the hash, six digits and the ending null. It is enough because each channel is at
    // most 255, so two digits. Halfway from "#4CAF50" to "#FFC107" gives "#a5b82b".
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red(), c.green(), c.blue());
    return buf;
}

// The sign is always written, so 2.3 reads "+2.3 pts". From DRIFT_MAX_BPS on, a second plus
// follows the number ("+2.3+ pts"): the bar is full at that same limit and can't show more.
std::string format_drift(double drift_display, double abs_bps) {
    return finite_or_placeholder([&] {
        std::string text = format_fixed(drift_display, 1);
        if (text.empty() || text.front() != '-') text.insert(text.begin(), '+');
        if (abs_bps >= IndexToFuturesConverter::DRIFT_MAX_BPS) text += '+';
        return text + " pts";
    });
}

// Below g the colour is plain good; from g to a it blends to warning, and then to danger over a
// second stretch of the same width. If g were 2 and a 5, 3.5 would be halfway to warning, 5
// exactly warning, and 8 or more danger. Both blends give warning at a, so the colour doesn't jump
// there. Expects a magnitude without sign: a negative drift would count as good.
std::string _drift_color(double abs_bps, std::string_view good, std::string_view warning, std::string_view danger) {
    const double g = IndexToFuturesConverter::DRIFT_GOOD_BPS;
    const double a = IndexToFuturesConverter::DRIFT_ACCEPTABLE_BPS;
    if (abs_bps < g) return std::string(good);
    if (abs_bps < a) return _interpolate_color_hex(good, warning, (abs_bps - g) / (a - g));
    return _interpolate_color_hex(warning, danger, std::min((abs_bps - a) / (a - g), 1.0));
}

namespace detail {

DriftBar::DriftBar(QWidget* parent) : QWidget(parent) { setFixedHeight(BAR_HEIGHT); }

void DriftBar::set_bg_color(const std::string& bg) {
    if (bg == _bg_color) return;
    _bg_color = bg;
    update();
}

// update_drift brings the colours here each time it runs, so the comparison is what keeps
// unchanged ones from causing a repaint.
void DriftBar::set_status_colors(const std::string& good, const std::string& warning, const std::string& danger) {
    if (good == _color_good && warning == _color_warning && danger == _color_danger) return;
    _color_good = good;
    _color_warning = warning;
    _color_danger = danger;
    update();
}

// The bar shows size only, so the sign is dropped. NaN equals nothing, itself included, so it is
// stored and repainted each time; paintEvent then leaves the bar empty.
void DriftBar::set_abs_display(double abs_bps) {
    const double v = std::abs(abs_bps);
    if (v == _abs_display) return;
    _abs_display = v;
    update();
}

void DriftBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Set before anything is drawn, so the track and the fill fade together.
    if (!isEnabled()) p.setOpacity(0.35);
    p.setPen(Qt::NoPen);
    const double w = width();
    const double h = height();
    p.setBrush(QColor(q(_bg_color)));
    p.drawRoundedRect(QRectF(0, 0, w, h), h / 2.0, h / 2.0);

    const double full = IndexToFuturesConverter::DRIFT_MAX_BPS;
    // The share of the bar to fill, capped at full. A limit of zero or a drift that isn't finite
    // gives 0, which leaves the bare track.
    const double fraction = full > 0 && std::isfinite(_abs_display) ? std::min(_abs_display / full, 1.0) : 0.0;
    if (!(fraction > 0)) return;
    constexpr double inset = 2.0;
    // Two pixels of track stay visible around the fill. A bar 104 wide at half the limit gets (104
    // - 4) * 0.5 = 50 pixels; a fill of one pixel or less is not drawn.
    const double fill_w = (w - 2 * inset) * fraction;
    if (!(fill_w > 1.0)) return;
    const double radius = std::max(1.0, (h - 2 * inset) / 2.0);
    p.setBrush(QColor(q(_drift_color(_abs_display, _color_good, _color_warning, _color_danger))));
    p.drawRoundedRect(QRectF(inset, inset, fill_w, h - 2 * inset), radius, radius);
}

}  // namespace detail

InstrumentCard::InstrumentCard(std::string index_symbol, std::string futures_symbol, QWidget* parent)
    : QFrame(parent), _index_symbol(std::move(index_symbol)), _futures_symbol(std::move(futures_symbol)) {
    setFixedSize(CARD_WIDTH, CARD_HEIGHT);
    // The widgets must exist before the theme is applied, because _apply_theme writes to the label
    // and the bar and returns at once without a label.
    _build();
    _apply_theme();
    connect_theme_listener(this, "instrument card theme", [this](const std::string&) { _apply_theme(); });
}

void InstrumentCard::_build() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _toggle_container = new QWidget(this);
    _toggle_container->setObjectName("instr_toggle_container");
    _toggle_container->setFixedWidth(TOGGLE_WIDTH);
    auto* column = new QVBoxLayout(_toggle_container);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(2);

    auto toggle = [this](const std::string& text) {
        auto* b = new QPushButton(q(text), _toggle_container);
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    _index_button = toggle(_index_symbol);
    _index_button->setChecked(true);
    // clicked is not emitted by setChecked, so the handlers can correct either button's check
    // without calling themselves again.
    connect(_index_button, &QPushButton::clicked, this, [this] { _on_index_clicked(); });
    _futures_button = toggle(_futures_symbol);
    // Stays off until _update_futures_button_state finds futures available and the data not
    // delayed.
    _futures_button->setEnabled(false);
    _futures_button->setToolTip("Futures conversion (requires API connection or history mode)");
    connect(_futures_button, &QPushButton::clicked, this, [this] { _on_futures_clicked(); });
    column->addWidget(_index_button, 1);
    column->addWidget(_futures_button, 1);
    row->addWidget(_toggle_container);

    _divider = new QWidget(this);
    _divider->setObjectName("instr_divider");
    _divider->setFixedWidth(1);
    row->addWidget(_divider);

    auto* gauge = new QWidget(this);
    gauge->setObjectName("instr_gauge_container");
    auto* gauge_layout = new QVBoxLayout(gauge);
    gauge_layout->setContentsMargins(GAUGE_MARGIN, GAUGE_MARGIN, GAUGE_MARGIN, GAUGE_MARGIN);
    gauge_layout->setSpacing(GAUGE_SPACING);
    auto* top = new QHBoxLayout();
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(GAUGE_ROW_SPACING);
    // Its rich text moves every frame: its own document serves its hints and paint.
    _drift_label = new CachedTextLabel(gauge);
    _drift_label->setObjectName("instr_drift_label");
    // Built only from escaped text and checked colours (see _render_label).
    _drift_label->setTextFormat(Qt::RichText);
    // An explicit minimum takes the place of the one the text asks for, so a long drift text gives
    // way and the Resync button keeps its width.
    _drift_label->setMinimumWidth(10);
    top->addWidget(_drift_label, 1);
    _resync_btn = new QPushButton("Resync", gauge);
    _resync_btn->setObjectName("instr_resync_btn");
    _resync_btn->setToolTip("Resync offset to current spread");
    _resync_btn->setCursor(Qt::PointingHandCursor);
    _resync_btn->setFocusPolicy(Qt::NoFocus);
    _resync_btn->setFixedHeight(RESYNC_BTN_HEIGHT);
    // There is nothing to resync to yet; update_drift turns it on.
    _resync_btn->setEnabled(false);
    connect(_resync_btn, &QPushButton::clicked, this, [this] { _on_resync_clicked(); });
    top->addWidget(_resync_btn, 0);
    gauge_layout->addLayout(top);
    _drift_bar = new detail::DriftBar(gauge);
    gauge_layout->addWidget(_drift_bar);
    row->addWidget(gauge, 1);
}

// A checkable button flips before clicked arrives, so finding it unchecked here means it was
// already on. The check is put back and no signal goes out.
void InstrumentCard::_on_index_clicked() {
    if (!_index_button->isChecked()) {  // the button that was already on
        _index_button->setChecked(true);
        return;
    }
    _switch_to(false);
}

void InstrumentCard::_on_futures_clicked() {
    if (!_futures_button->isEnabled()) {
        _futures_button->setChecked(false);
        return;
    }
    if (!_futures_button->isChecked()) {
        _futures_button->setChecked(true);
        return;
    }
    _switch_to(true);
}

// The buttons don't exclude each other by themselves, so both checks are set here. The signal
// comes last: a directly connected slot finds the card already in its new mode.
void InstrumentCard::_switch_to(bool futures) {
    (futures ? _futures_button : _index_button)->setChecked(true);
    (futures ? _index_button : _futures_button)->setChecked(false);
    const char* mode = futures ? "futures" : "index";
    // The signal goes out on every switch, the log line only for a mode not logged last.
    if (_last_mode != mode) {
        card_log()->info("[UI] Switched to {} mode", futures ? _futures_symbol : _index_symbol);
        _last_mode = mode;
    }
    emit futures_toggled(futures);
}

void InstrumentCard::_on_resync_clicked() {
    card_log()->info("[INSTRUMENT_CARD] Resync requested");
    emit resync_requested();
}

void InstrumentCard::set_futures_availability(const FuturesAvailability& status) {
    _futures_available = status.futures;
    _delayed_data = status.delayed_data;
    _update_futures_button_state();
}

void InstrumentCard::set_history_mode(bool is_history, bool) {
    _history_mode = is_history;
    _update_futures_button_state();
}

void InstrumentCard::_update_futures_button_state() {
    // Delayed data outweighs availability: with both true the button stays off. History mode
    // changes only the tooltip. The check is left alone and no signal is sent, so the chosen mode
    // stays as it was.
    _futures_button->setEnabled(!_delayed_data && _futures_available);
    const char* tip = _delayed_data                            ? "Futures conversion unavailable (using delayed data feed)"
                      : _futures_available && _history_mode ? "Futures conversion (using historical price)"
                      : _futures_available                    ? "Futures conversion (using live data)"
                                                              : "Futures conversion unavailable (no data in this snapshot)";
    _set_tooltip(_futures_button, QString::fromUtf8(tip));
}

// Renames the buttons only. The drift text and tooltips take their symbol from the last
// update_drift.
void InstrumentCard::set_symbols(std::string index_symbol, std::string futures_symbol) {
    _index_symbol = std::move(index_symbol);
    _futures_symbol = std::move(futures_symbol);
    _index_button->setText(q(_index_symbol));
    _futures_button->setText(q(_futures_symbol));
}

void InstrumentCard::set_has_futures(bool has_futures) { _futures_button->setVisible(has_futures); }

void InstrumentCard::update_drift(const std::optional<DriftInfo>& drift_info, bool is_live,
                                  const std::optional<std::string>& symbol) {
    // Comes first so that the text and the bar below are drawn with the same, current colours.
    _refresh_status_colors();
    _current_drift_info = drift_info;
    _current_symbol = symbol;
    const std::string s = symbol_text(symbol);
    if (!drift_info) {
        _render_label();
        _drift_bar->set_abs_display(0.0);
        _resync_btn->setEnabled(false);
        _set_tooltip(_resync_btn, "No drift data available");
        return;
    }
    const DriftInfo& d = *drift_info;
    const std::string text = format_drift(d.drift_display, d.abs_bps);
    // The order decides: history mode turns Resync off even with an update pending, and a pending
    // update turns it on even when the level is "good", since a newer conversion is there to
    // apply.
    if (!is_live) {
        _resync_btn->setEnabled(false);
        _set_tooltip(_resync_btn, "Resync not available in history mode");
    } else if (d.pending_update) {
        _resync_btn->setEnabled(true);
        _set_tooltip(_resync_btn, q("Newer " + s + " conversion received - Resync to apply (" + text + ")"));
    } else if (d.level == "good") {
        _resync_btn->setEnabled(false);
        _set_tooltip(_resync_btn, q("Drift is accurate (" + text + ") - no resync needed"));
    } else {
        _resync_btn->setEnabled(true);
        _set_tooltip(_resync_btn, q("Resync " + s + " offset to current spread"));
    }
    _render_label();
    _drift_bar->set_abs_display(d.abs_bps);
    _set_tooltip(this, q(s + " Drift: " + text + " (" + d.level + ")"));
}

// Builds the text from the stored symbol and drift alone, so update_drift must store both before
// calling it, and a theme change can call it at any time. The symbol comes from outside and is
// escaped before it enters the markup.
void InstrumentCard::_render_label() {
    const QString sym = q(symbol_text(_current_symbol)).toHtmlEscaped();
    QString html = span(hex_or(_accent_color, INITIAL_ACCENT), sym);
    if (!_current_drift_info) {
        html += QStringLiteral(" Drift: --");
    } else {
        const DriftInfo& d = *_current_drift_info;
        const std::string color = _drift_color(d.abs_bps, _color_good, _color_warning, _color_danger);
        html += QStringLiteral(" Drift: ") +
                span(hex_or(color, INITIAL_DANGER), q(format_drift(d.drift_display, d.abs_bps)).toHtmlEscaped());
    }
    _set_label_text(html);
}

void InstrumentCard::_refresh_status_colors() {
    _color_good = hex_or(chart_color("metric_normal_color"), INITIAL_GOOD);
    _color_warning = hex_or(chart_color("metric_elevated_color"), INITIAL_WARNING);
    _color_danger = hex_or(chart_color("metric_alert_color"), INITIAL_DANGER);
    _drift_bar->set_status_colors(_color_good, _color_warning, _color_danger);
}

void InstrumentCard::_apply_theme() {
    if (!_drift_label) return;
    try {
        // Read before any member changes, so a throw here leaves the card's colours as they were.
        // It needs no hex_or because it goes to QColor and never into markup.
        const std::string track = get_theme_color("bg_main");
        _accent_color = hex_or(get_theme_color("accent"), INITIAL_ACCENT);
        _refresh_status_colors();
        _drift_bar->set_bg_color(track);
        _render_label();
    } catch (const std::exception& e) {
        card_log()->error("[INSTRUMENT_CARD] Theme error: {}", e.what());
    }
}

// Setting rich text makes the label lay it out again, so equal text is skipped. _writes counts
// only the label and tooltip changes really made.
void InstrumentCard::_set_label_text(const QString& html) {
    if (_drift_label->text() == html) return;
    _drift_label->setText(html);
    ++_writes;
}

void InstrumentCard::_set_tooltip(QWidget* w, const QString& tip) {
    if (w->toolTip() == tip) return;
    w->setToolTip(tip);
    ++_writes;
}

}  // namespace pelko
