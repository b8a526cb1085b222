// MainWindow routing: the instrument menu and selector, the top bar's sliders (update rate,
// strike range, time window) and the panels' wheel zoom steps.

#include <algorithm>
#include <limits>
#include <vector>

#include <QAction>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

#include "config/config_manager.h"
#include "config/settings_manager.h"
#include "controllers/live_mode_controller.h"
#include "data/providers/factory.h"
#include "gui/sliders/strike_range_slider.h"
#include "gui/sliders/time_window_slider.h"
#include "gui/window/main_window.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/wheel_steps.h"

namespace pelko {

namespace {

// The menu's sections, in the order they are shown.
enum class MenuSection { Indices, Futures, Etfs, Stocks };

MenuSection section_of(const std::string& category) {
    if (category == "index") return MenuSection::Indices;
    if (category == "future") return MenuSection::Futures;
    if (category == "etf") return MenuSection::Etfs;
    return MenuSection::Stocks;
}

// A menu item's text takes "&" as a mnemonic marker; descriptions such as "S&P 500 Index" keep
// their ampersand on screen.
QString menu_text(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

// ============================================================================================
// Instrument menu and selector
// ============================================================================================

double instrument_description_column(const std::vector<std::string>& symbols, const QFontMetricsF& fm) {
    double widest = 0.0;
    for (const std::string& s : symbols)
        widest = std::max(widest, fm.horizontalAdvance(QStringLiteral("  ") + QString::fromStdString(s)));
    return widest + fm.horizontalAdvance(QStringLiteral("  "));
}

QString instrument_entry_text(const std::string& symbol, const std::string& description, const QFontMetricsF& fm,
                              double column) {
    QString text = QStringLiteral("  ") + QString::fromStdString(symbol);
    // Each step measures the whole prefix, so kerning and rounding never add up.
    for (const QChar pad : {QChar(u' '), QChar(u'\u200A')}) {
        double width = fm.horizontalAdvance(text);
        while (true) {
            const double next = fm.horizontalAdvance(text + pad);
            if (next > column || next <= width) break;  // past the column, or a pad that takes no room
            text += pad;
            width = next;
        }
    }
    return text + QString::fromStdString(description);
}

void MainWindow::_build_instrument_menu() { _fill_instrument_menu(list_instruments_for_feed()); }

void MainWindow::_fill_instrument_menu(const std::vector<InstrumentConfig>& instruments) {
    if (!_instrument_menu) return;
    std::vector<const InstrumentConfig*> sections[4];
    for (const InstrumentConfig& inst : instruments)
        sections[static_cast<int>(section_of(inst.category()))].push_back(&inst);

    // Taken out at once but deleted later: a rebuild can run inside the trigger of one of them.
    for (QAction* old : _instrument_menu->actions()) {
        _instrument_menu->removeAction(old);
        if (old->parent() == _instrument_menu) old->deleteLater();
    }
    _instrument_actions.clear();

    const std::string active_id = _session ? _session->instrument().id() : std::string();
    QFont item_font = _instrument_menu->font();
    item_font.setPixelSize(INSTRUMENT_MENU_ITEM_FONT_PX);
    const QFontMetricsF fm(item_font);
    std::vector<std::string> symbols;
    for (int s = 0; s < static_cast<int>(MenuSection::Stocks); ++s)
        for (const InstrumentConfig* inst : sections[s]) symbols.push_back(inst->index().symbol());
    const double column = instrument_description_column(symbols, fm);
    static constexpr const char* CAPTIONS[4] = {"Indices", "Futures", "ETFs", "Stocks"};
    for (int s = 0; s < 4; ++s) {
        if (sections[s].empty()) continue;
        _instrument_menu->addAction(QString::fromLatin1(CAPTIONS[s]))->setEnabled(false);
        if (s == static_cast<int>(MenuSection::Stocks)) {
            auto* label = new QLabel(QStringLiteral("  Coming soon"));
            label->setObjectName(QStringLiteral("inst_coming_soon"));
            label->setContentsMargins(16, 4, 16, 4);
            auto* coming = new QWidgetAction(_instrument_menu);
            coming->setDefaultWidget(label);
            coming->setEnabled(false);
            _instrument_menu->addAction(coming);
            continue;  // the last section: no separator after it
        }
        for (const InstrumentConfig* inst : sections[s]) {
            const QString text = instrument_entry_text(inst->index().symbol(), inst->description(), fm, column);
            QAction* entry = _instrument_menu->addAction(menu_text(text));
            entry->setCheckable(true);
            entry->setChecked(inst->id() == active_id);
            QObject::connect(entry, &QAction::triggered, this,
                             [this, id = inst->id()](bool) { _on_instrument_menu_selected(id); });
            _instrument_actions[inst->id()] = entry;
        }
        _instrument_menu->addSeparator();
    }
}

void MainWindow::_sync_instrument_marks() {
    for (auto& [id, action] : _instrument_actions)
        if (action) action->setChecked(_session && id == _session->instrument().id());
}

void MainWindow::_on_instrument_menu_selected(const std::string& instrument_id) {
    if ((!_session || instrument_id != _session->instrument().id()) && get_registry().contains(instrument_id)) {
        try {
            _switch_instrument(get_registry().get(instrument_id));
        } catch (const std::exception& e) {
            _log->error("[MAIN] Instrument switch failed: {}", e.what());
        }
    }
    // A checkable entry flips its own mark when triggered; the marks follow the session only, so a
    // choice that switched nothing (the current entry, a refused or failed switch) leaves them as
    // they were.
    _sync_instrument_marks();
}

void MainWindow::_update_instrument_selector(const std::string& display_symbol) {
    if (_inst_label) _inst_label->setText(QString::fromStdString(display_symbol));
    _sync_instrument_marks();
}

void MainWindow::_show_viewed_instrument() {
    // The coordinator names what is on screen (a viewed file of another instrument included);
    // the marks keep showing the session's instrument.
    if (!_session) return;
    const std::string symbol = _session->viewed_index_symbol();
    if (_inst_label) _inst_label->setText(QString::fromStdString(symbol));
    if (top_control_bar) top_control_bar->set_active_symbol(symbol);
}

// ============================================================================================
// Update rate and recording interval
// ============================================================================================

void MainWindow::_on_refresh_rate_slider_changed(int value_seconds) {
    pending_refresh_rate = value_seconds;
    slider_debounce_timer.start(DEBOUNCE_DELAY_MS);
}

void MainWindow::_apply_refresh_rate_change() {
    if (!pending_refresh_rate) return;
    // The value stays: it is the last rate the slider reported, and only the timer applies it.
    settings_ctrl->set_refresh_rate(*pending_refresh_rate, true);
}

void MainWindow::_on_refresh_rate_applied(int value_seconds) {
    if (_session) _session->apply_refresh_rate(value_seconds);
}

void MainWindow::_on_snapshot_interval_applied(int seconds) {
    if (_session) _session->set_snapshot_interval(seconds);
    // Caps the update-rate slider; a slider above the cap clamps, and its change signal saves
    // and applies the lower rate through the debounce.
    if (top_control_bar) top_control_bar->set_recording_ceiling(seconds);
}

// ============================================================================================
// Strike range and time window
// ============================================================================================

void MainWindow::_on_strike_range_slider_changed(int value) {
    // A preview while the handle moves: in memory only, saved on release.
    settings_ctrl->set_strike_range(value, false);
}

void MainWindow::_on_strike_range_slider_released() {
    if (!top_control_bar) return;
    if (top_control_bar->get_link_range()) {
        // Every panel snaps back to the shared sliders.
        _panel_strike_overrides.clear();
        _panel_time_overrides.clear();
    }
    settings_ctrl->set_strike_range(top_control_bar->get_strike_range_value().value, true);
}

void MainWindow::_on_time_window_changed(int /*seconds*/) { update_chart_display(); }

void MainWindow::_on_time_window_released() {
    if (!top_control_bar) return;
    if (top_control_bar->get_link_range()) _panel_time_overrides.clear();
    config::APP_SETTINGS().put("time_window_seconds", top_control_bar->get_time_window_seconds());
    config::save_config();
    update_chart_display();
}

// ============================================================================================
// Wheel zoom
// ============================================================================================

void MainWindow::_on_chart_strike_range_step(int step) {
    if (!top_control_bar) return;
    QSlider& slider = *top_control_bar->strike_range_slider();
    // A forward notch shows fewer strikes.
    const int delta = step == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -step;
    const int next = wheel_steps::slider_value(slider.value(), delta, slider.minimum(), slider.maximum());
    if (next == slider.value()) return;
    slider.setValue(next);  // previews through the top bar's change signal
    _on_strike_range_slider_released();
}

void MainWindow::_on_panel_strike_range_step(const std::string& panel_id, int step) {
    if (!top_control_bar) return;
    if (top_control_bar->get_link_range()) {
        _on_chart_strike_range_step(step);
        return;
    }
    const QSlider& slider = *top_control_bar->strike_range_slider();
    const auto own = _panel_strike_overrides.find(panel_id);
    const int current = own != _panel_strike_overrides.end() ? own->second : slider.value() * 10;
    const int next = wheel_steps::panel_strike_count(current, step, slider.maximum() * 10);
    if (next == current) return;
    _panel_strike_overrides[panel_id] = next;
    update_chart_display();
}

void MainWindow::_on_chart_time_window_step(int step) {
    if (!top_control_bar) return;
    QSlider& slider = *top_control_bar->time_window_slider();
    // A forward notch shows more time.
    const int next = wheel_steps::slider_value(slider.value(), step, slider.minimum(), slider.maximum());
    if (next == slider.value()) return;
    slider.setValue(next);
    _on_time_window_released();
}

void MainWindow::_on_panel_time_window_step(const std::string& panel_id, int step) {
    if (!top_control_bar) return;
    if (top_control_bar->get_link_range()) {
        _on_chart_time_window_step(step);
        return;
    }
    const auto own = _panel_time_overrides.find(panel_id);
    const int current = own != _panel_time_overrides.end() ? own->second : top_control_bar->get_time_window_seconds();
    const int next = wheel_steps::panel_time_window(current, step);
    if (next == current) return;
    _panel_time_overrides[panel_id] = next;
    update_chart_display();
}

}  // namespace pelko
