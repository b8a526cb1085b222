#pragma once
// The instrument card of the top bar and its futures drift gauge. On the left the index/futures
// switch (two stacked toggle buttons); on the right a one-line rich-text label with the futures
// symbol and the drift, a "Resync" button and a thin painted bar whose length grows with the
// drift's severity. The card only shows state and reports the user's two actions; the main window
// feeds it per displayed frame through the top bar.
//
// The severity thresholds are the futures converter's class constants, read at every use.
// Colour blends truncate each channel (they are not blend_toward, which rounds).
//
// Per frame, update_drift writes a label text, a tooltip or a bar value only when it changed, so
// an unchanged record costs no re-layout and no repaint.
//
// GUI thread only; nothing is locked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class QPaintEvent;
class QPushButton;

namespace pelko {

// The drift record of one displayed frame that has a futures price; the main window builds it.
// Only the four fields the card reads; their defaults stand for a missing key.
struct DriftInfo {
    double drift_display = 0.0;   // signed drift in futures points
    double abs_bps = 0.0;         // severity: |drift| in basis points of the futures price
    std::string level = "good";  // the converter's grade: "good", "acceptable" or "poor"
    bool pending_update = false;  // newer conversion parameters than the locked ones exist
};

// Whether the displayed frame carries a usable futures conversion, and whether the conversion is
// blocked because the quotes are delayed.
struct FuturesAvailability {
    bool futures = false;
    bool delayed_data = false;
};

// c1 + (c2 - c1) * t per channel, truncated toward zero; opaque.
QColor _interpolate_color(std::string_view hex1, std::string_view hex2, double t);
// The same as "#rrggbb" in lower-case digits.
std::string _interpolate_color_hex(std::string_view hex1, std::string_view hex2, double t);
// The drift with an explicit sign and one decimal, "+" once at or past the gauge's full scale,
// then " pts": "+23.4 pts", "+31.2+ pts", "-0.0 pts".
std::string format_drift(double drift_display, double abs_bps);
// The severity colour: `good` unchanged below the good threshold, then blends toward `warning`
// and on toward `danger`.
std::string _drift_color(double abs_bps, std::string_view good, std::string_view warning, std::string_view danger);

namespace detail {

struct DriftBarProbe;
struct InstrumentCardProbe;

// The thin pill-shaped gauge: track in the background colour, a fill from the left whose length
// is the severity against the full scale, in the severity colour. 35 % opacity when disabled.
class DriftBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int BAR_HEIGHT = 9;

    explicit DriftBar(QWidget* parent = nullptr);

    // Each setter repaints only when the value changed.
    void set_bg_color(const std::string& bg);
    void set_status_colors(const std::string& good, const std::string& warning, const std::string& danger);
    void set_abs_display(double abs_bps);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend struct DriftBarProbe;

    double _abs_display = 0.0;
    std::string _bg_color = "#2d2d2d";
    std::string _color_good = "#4CAF50";
    std::string _color_warning = "#FFC107";
    std::string _color_danger = "#F44336";
};

}  // namespace detail

class InstrumentCard final : public QFrame {
    Q_OBJECT

public:
    static constexpr int CARD_WIDTH = 230;
    static constexpr int CARD_HEIGHT = 40;
    static constexpr int TOGGLE_WIDTH = 58;
    static constexpr int GAUGE_MARGIN = 3;
    static constexpr int GAUGE_SPACING = 3;
    static constexpr int RESYNC_BTN_HEIGHT = 20;
    // Between the drift label and "Resync". With the label's 8 pt text and the button's 4 px side
    // padding (the style sheet's), the widest drift text, "RTY Drift: +99.9+ pts", fits the fixed
    // card whole.
    static constexpr int GAUGE_ROW_SPACING = 4;

    explicit InstrumentCard(std::string index_symbol = "SPX", std::string futures_symbol = "ES",
                            QWidget* parent = nullptr);

    // The switch's buttons: the main window puts the switch back to index directly, without a
    // signal, when a frame no longer carries a usable conversion.
    QPushButton* index_button() const { return _index_button; }
    QPushButton* futures_button() const { return _futures_button; }

    bool is_history_mode() const { return _history_mode; }
    bool futures_available() const { return _futures_available; }
    bool delayed_data_mode() const { return _delayed_data; }

    // Per displayed frame: the drift record (none: the frame has no futures price), whether the
    // window is live, and the live instrument's futures symbol (none or empty: "FUT").
    void update_drift(const std::optional<DriftInfo>& drift_info, bool is_live = true,
                      const std::optional<std::string>& symbol = std::nullopt);
    void set_futures_availability(const FuturesAvailability& status);
    // `has_data` is accepted for the callers and changes nothing shown.
    void set_history_mode(bool is_history, bool has_data = true);
    // Relabels the two buttons; the gauge label keeps the symbol update_drift was given.
    void set_symbols(std::string index_symbol, std::string futures_symbol);
    void set_has_futures(bool has_futures);

    // The settings' live colour preview: re-read the three severity colours, then re-render.
    void refresh_status_colors() { _refresh_status_colors(); }
    void render_label() { _render_label(); }

signals:
    void futures_toggled(bool futures);
    void resync_requested();

private:
    friend struct detail::InstrumentCardProbe;

    void _build();
    void _refresh_status_colors();
    void _render_label();
    void _apply_theme();
    void _update_futures_button_state();
    void _on_index_clicked();
    void _on_futures_clicked();
    void _switch_to(bool futures);
    void _on_resync_clicked();
    // Change-gated writes; each real write counts.
    void _set_label_text(const QString& html);
    void _set_tooltip(QWidget* w, const QString& tip);

    std::string _index_symbol;
    std::string _futures_symbol;
    std::string _accent_color = "#F1754F";
    bool _history_mode = false;
    bool _futures_available = false;
    bool _delayed_data = false;
    std::optional<std::string> _last_mode;  // "index" or "futures", as last logged
    std::optional<DriftInfo> _current_drift_info;
    std::optional<std::string> _current_symbol;
    std::string _color_good = "#4CAF50";
    std::string _color_warning = "#FFC107";
    std::string _color_danger = "#F44336";

    QWidget* _toggle_container = nullptr;
    QPushButton* _index_button = nullptr;
    QPushButton* _futures_button = nullptr;
    QWidget* _divider = nullptr;
    QLabel* _drift_label = nullptr;
    QPushButton* _resync_btn = nullptr;
    detail::DriftBar* _drift_bar = nullptr;

    std::uint64_t _writes = 0;  // label texts and tooltips actually written
};

}  // namespace pelko
