// The assembled program on the shipped sample day: the real main window over the shipped feeds and
// the real store, in fresh data and configuration folders, with one panel of every registered type
// on screen. At three moments of the day every panel must hold the frame of that moment and have
// drawn its data; then the feed is switched away and back through the Settings dialog, and the
// same holds again. The window is reached as a user reaches it (its timeline, its launchers, its
// Settings button) and each panel is read through its own probe.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <DockWidgetTab.h>
#include <gtest/gtest.h>

#include "gui/charts/backdrop_team.h"
#include "data/history_probe.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/about_dialog_probe.h"
#include "gui/dialogs/empty_state_overlay.h"
#include "gui/window/main_window_probe.h"
#include "gui/window/top_control_bar_probe.h"
#include "screen_composition_fixture.h"
#include "support/fake_http_server.h"

namespace pelko::composition {
namespace {

bool is_placeholder(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() || t == QStringLiteral("\u2014") || t == QStringLiteral("--") || t == QStringLiteral("-");
}

// ---- what one panel holds and has drawn, by panel type


std::string plain(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().toStdString();
}

// Every row on screen: the sample day carries what each of them reads. The volatility index's
// daily change is measured from the close before the file's last (11.48 to 10.43).
void sidebar_shows_values(MetricsSidebar& s, Faults& out) {
    const auto& rows = detail::MetricsSidebarProbe::on_screen_rows(s);
    if (rows.empty()) out.push_back("the sidebar has no rows on screen");
    for (const auto& [key, row] : rows)
        if (!row.value || is_placeholder(row.value->text())) out.push_back("sidebar row " + key + " shows no value");
    const auto vol = rows.find("vol_index_price");
    if (vol == rows.end() || !vol->second.value) {
        out.push_back("the sidebar shows no Vol Index row");
        return;
    }
    if (const std::string text = plain(vol->second.value->text()); text != "10.43 (-9.1%) (R9 P15)")
        out.push_back("the Vol Index row reads " + text);
    if (const QString tip = vol->second.value->toolTip();
        !tip.contains(QStringLiteral("\nPrev Close: 11.48  |  Change: -1.05 (-9.1%)")))
        out.push_back("the Vol Index tooltip reads " + tip.toStdString());
}

// The market levels the source borrows are drawn as level lines at the frame's values.
void bar_chart_draws_borrowed_levels(BarChartPanel& p, const ChartParams& cp, Faults& out) {
    BarChart& chart = *detail::BarChartPanelProbe::chart(p);
    const auto& overlays = detail::BarChartProbe::level_overlays(chart);
    if (detail::BarChartProbe::strikes(chart).empty()) out.push_back(p.PANEL_ID + " draws no bars");
    for (const MarketLevel& m : barchart_spec::borrowed_market_levels(*detail::BarChartPanelProbe::traits(p))) {
        const std::optional<double> want = m.element == "zero_gamma" ? cp.levels.zero_gamma : cp.levels.max_pain;
        const auto it = std::find_if(overlays.begin(), overlays.end(),
                                     [&](const auto& e) { return e.first == m.element; });
        if (!want) out.push_back(p.PANEL_ID + ": the frame has no " + std::string(m.element));
        else if (it == overlays.end() || it->second == nullptr || !it->second->wants())
            out.push_back(p.PANEL_ID + " draws no borrowed " + std::string(m.element));
        else if (it->second->value() != want)
            out.push_back(p.PANEL_ID + " draws borrowed " + std::string(m.element) + " off the frame's value");
    }
}

std::size_t points_of(const HeatmapPath& path) { return path.values ? path.values->size() : 0; }

// The spot path moves with the day, and every level the source draws as a path has points.
void heatmap_draws_paths(HeatmapPanel& p, Faults& out) {
    HeatmapChart& chart = *detail::HeatmapPanelProbe::chart(p);
    auto& s = detail::HeatmapChartProbe::state(chart);
    if (s._image.isNull()) out.push_back(p.PANEL_ID + " draws no surface");
    if (!s._overlay_spot || points_of(*s._overlay_spot) < 2) {
        out.push_back(p.PANEL_ID + " spot path has no points");
    } else {
        const auto& v = *s._overlay_spot->values;
        if (std::all_of(v.begin(), v.end(), [&](double x) { return x == v.front(); }))
            out.push_back(p.PANEL_ID + " spot path is flat");
    }
    for (const auto& [name, column] : heatmap_spec::path_columns_of(*detail::HeatmapPanelProbe::traits(p))) {
        if (name == "spot_price") continue;
        const auto it = std::find_if(s._overlay_levels.begin(), s._overlay_levels.end(),
                                     [&](const auto& e) { return e.first == name; });
        if (it == s._overlay_levels.end() || points_of(it->second) < 2)
            out.push_back(p.PANEL_ID + " level path " + name + " has no points");
    }
}

// The rows a time-series panel's chart was handed last.
const TimeseriesRowsPtr& chart_rows(TimeseriesPanelBase& p) {
    return detail::TimeSeriesChartProbe::series(*detail::TimeseriesPanelBaseProbe::chart(p));
}

void timeseries_draws_rows(TimeseriesPanelBase& p, Faults& out) {
    if (const TimeseriesRowsPtr& rows = chart_rows(p); !rows || rows->size() < 2)
        out.push_back(p.PANEL_ID + " draws no series");
}

// Options Activity: the sample's recorded sell shares, both sides, in every row drawn.
void options_activity_draws_sell_shares(TimeseriesPanel& p, Faults& out) {
    const TimeseriesRowsPtr& rows = chart_rows(p);
    if (!rows || rows->size() < 2) {
        out.push_back(p.PANEL_ID + " draws no series");
        return;
    }
    for (const TimeseriesRow& row : *rows)
        if (!row.field(1) || !row.field(2)) {
            out.push_back(p.PANEL_ID + " draws a row without its call and put sell shares");
            return;
        }
}

void straddle_draws_path(ATMStraddlePanel& p, Faults& out) {
    if (detail::StraddleChartProbe::spot_t(*detail::ATMStraddlePanelProbe::chart(p)).size() < 2)
        out.push_back(p.PANEL_ID + " draws no path");
}

void skew_draws_smile(VolSkewPanel& p, Faults& out) {
    const SkewChart& chart = *detail::VolSkewPanelProbe::chart(p);
    const auto& ivs = detail::SkewChartProbe::call_ivs(chart);
    if (detail::SkewChartProbe::strikes(chart).size() < 2 ||
        std::none_of(ivs.begin(), ivs.end(), [](double x) { return std::isfinite(x) && x > 0.0; }))
        out.push_back(p.PANEL_ID + " draws no smile");
}

void daily_vrp_draws_bars(DailyVRPPanel& p, Faults& out) {
    const auto& bars = detail::DailyVRPChartProbe::bars(*detail::DailyVRPPanelProbe::chart(p));
    if (!bars || bars->empty()) out.push_back(p.PANEL_ID + " draws no daily bars");
}

void spread_draws_daily_series(VolatilitySpreadPanel& p, Faults& out) {
    const auto& daily = detail::IVvsHVChartProbe::daily_series(*p.iv_hv_chart());
    if (!daily || daily->empty()) out.push_back(p.PANEL_ID + " draws no daily series");
}

// What `p` still shows of a day: none when it shows nothing of one.
Faults kept_of_a_day(BasePanel& p) {
    Faults out;
    const auto kept = [&](bool shows, const std::string& what) {
        if (shows) out.push_back(p.PANEL_ID + " still shows " + what);
    };
    if (auto* s = dynamic_cast<MetricsSidebar*>(&p)) {
        // A placeholder may carry its unit ("--%"): a reading has a digit.
        const auto reads = [](const QString& text) { return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }); };
        for (const auto& [key, row] : detail::MetricsSidebarProbe::on_screen_rows(*s))
            kept(row.value && reads(row.value->text()), "row " + key + " " + row.value->text().toStdString());
    } else if (auto* b = dynamic_cast<BarChartPanel*>(&p)) {
        kept(!detail::BarChartProbe::strikes(*detail::BarChartPanelProbe::chart(*b)).empty(), "bars");
    } else if (auto* h = dynamic_cast<HeatmapPanel*>(&p)) {
        const auto& st = detail::HeatmapChartProbe::state(*detail::HeatmapPanelProbe::chart(*h));
        kept(!st._image.isNull(), "a surface");
        kept(st._overlay_spot && points_of(*st._overlay_spot) > 0, "a spot path");
    } else if (auto* t = dynamic_cast<TimeseriesPanelBase*>(&p)) {
        const TimeseriesRowsPtr& rows = chart_rows(*t);
        kept(rows && !rows->empty(), "a series");
    } else if (auto* a = dynamic_cast<ATMStraddlePanel*>(&p)) {
        kept(!detail::StraddleChartProbe::spot_t(*detail::ATMStraddlePanelProbe::chart(*a)).empty(), "a path");
    } else if (auto* v = dynamic_cast<VolSkewPanel*>(&p)) {
        kept(!detail::SkewChartProbe::strikes(*detail::VolSkewPanelProbe::chart(*v)).empty(), "a smile");
    } else if (auto* d = dynamic_cast<DailyVRPPanel*>(&p)) {
        const auto& bars = detail::DailyVRPChartProbe::bars(*detail::DailyVRPPanelProbe::chart(*d));
        kept(bars && !bars->empty(), "daily bars");
    } else if (auto* r = dynamic_cast<VolatilitySpreadPanel*>(&p)) {
        const auto& daily = detail::IVvsHVChartProbe::daily_series(*r->iv_hv_chart());
        kept(daily && !daily->empty(), "the daily IV/HV series");
    }
    return out;
}

}  // namespace

Faults drawn_faults(BasePanel& p) {
    Faults out;
    const ChartParams* cp = frame_of(p);
    if (cp == nullptr) return {p.PANEL_ID + " holds no frame"};
    if (auto* s = dynamic_cast<MetricsSidebar*>(&p)) sidebar_shows_values(*s, out);
    else if (auto* b = dynamic_cast<BarChartPanel*>(&p)) bar_chart_draws_borrowed_levels(*b, *cp, out);
    else if (auto* h = dynamic_cast<HeatmapPanel*>(&p)) heatmap_draws_paths(*h, out);
    else if (auto* t = dynamic_cast<TimeseriesPanel*>(&p)) options_activity_draws_sell_shares(*t, out);
    else if (auto* g = dynamic_cast<GammaRegimePanel*>(&p)) timeseries_draws_rows(*g, out);
    else if (auto* a = dynamic_cast<ATMStraddlePanel*>(&p)) straddle_draws_path(*a, out);
    else if (auto* v = dynamic_cast<VolSkewPanel*>(&p)) skew_draws_smile(*v, out);
    else if (auto* d = dynamic_cast<DailyVRPPanel*>(&p)) daily_vrp_draws_bars(*d, out);
    else if (auto* r = dynamic_cast<VolatilitySpreadPanel*>(&p)) spread_draws_daily_series(*r, out);
    else out.push_back(p.PANEL_ID + " is a panel type these checks do not know");
    return out;
}

namespace {

TEST_F(ScreenComposition, EveryPanelTypeDrawsTheSampleDayBeforeAndAfterAFeedSwitch) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    ASSERT_NO_FATAL_FAILURE(open_every_panel_type());
    ASSERT_NO_FATAL_FAILURE(check_every_panel_at_every_moment("on the sample day"));
    ASSERT_NO_FATAL_FAILURE(check_local_database_page());

    ASSERT_NO_FATAL_FAILURE(switch_feed("gexbot"));
    ASSERT_TRUE(pump_until([&] { return !timeline().has_history_data(); }))
        << "the other feed opened a day it has not recorded";
    ASSERT_NO_FATAL_FAILURE(switch_feed("ibkr"));
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened again";
    ASSERT_NO_FATAL_FAILURE(open_every_panel_type());
    ASSERT_NO_FATAL_FAILURE(check_every_panel_at_every_moment("after a feed switch and back"));
    ASSERT_NO_FATAL_FAILURE(check_local_database_page());
}

// ---- absurd values

// Every text on screen that reads a non-finite number ("inf", "nan" in any case), with its place.
std::vector<std::string> non_finite_texts(const MainWindow& window) {
    static const QRegularExpression word(QStringLiteral("\\b(inf|nan)\\b"), QRegularExpression::CaseInsensitiveOption);
    std::vector<std::string> out;
    const auto look = [&](const QString& text, const std::string& where) {
        if (word.match(text).hasMatch()) out.push_back(where + ": \"" + text.toStdString() + "\"");
    };
    for (const CrosshairHost* c : window.findChildren<CrosshairHost*>())
        for (const TextMark& m : detail::CrosshairHostProbe::text_marks(*c)) look(m.text, c->class_name());
    for (const QLabel* l : window.findChildren<QLabel*>()) {
        look(l->text(), "label " + l->objectName().toStdString());
        look(l->toolTip(), "tooltip of " + l->objectName().toStdString());
    }
    for (const QAbstractButton* b : window.findChildren<QAbstractButton*>()) look(b->text(), "button");
    return out;
}

// A frame whose aggregates overflowed (as a feed's +-1e308 exposures do once scaled) reaches the
// panels like any refused frame; no number on screen reads "inf" or "nan".
TEST_F(ScreenComposition, AFrameWithOverflowedValuesShowsNoInfOrNan) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    ASSERT_NO_FATAL_FAILURE(open_every_panel_type());
    const UtcTime moment = scrub_to(0.5);
    ASSERT_TRUE(pump_until([&] { return not_holding(moment).empty(); }));
    ASSERT_TRUE(pump_until([&] { return heatmaps_settled(); }));
    const DataPackagePtr shown = MainWindowProbe::last_snapshot(*window);
    ASSERT_NE(shown, nullptr);

    const double inf = std::numeric_limits<double>::infinity();
    const DataPackagePtr absurd = with_changes(*shown, [&](DataPackage& f, Metrics& m) {
        for (Tri<double>* v : {&m.net_gamma, &m.net_gamma_vol, &m.gex_by_oi, &m.gex_abs_oi, &m.daily_change_pct,
                               &m.atm_iv, &m.hv20, &m.session_rv, &m.vpr, &m.vrp_global, &m.vrp_zscore,
                               &m.atm_straddle, &m.vol_index_price, &m.charm_total})
            *v = inf;
        m.net_gamma_vol = -inf;
        m.vrp_zscore = std::nan("");
        f.unfit_reason = std::string("non_finite");
    });
    window->update_chart_display(absurd);
    test::pump_qt_events();
    ASSERT_TRUE(pump_until([&] { return not_holding(moment).empty(); }));
    ASSERT_TRUE(pump_until([&] { return heatmaps_settled(); }));
    (void)window->grab();
    for (const std::string& text : non_finite_texts(*window)) ADD_FAILURE() << text;
}

// ---- backdrops painted side by side

// A screen update paints the stale backdrops of every chart on screen side by side (those that
// may, on the backdrop team's threads); each must come out as its own paint event paints it.
TEST_F(ScreenComposition, ConcurrencyChartsPaintedSideBySideShowThePixelsOfTheirOwnPaint) {
    if (BackdropTeam::shared().size() == 0) GTEST_SKIP() << "a machine this small paints every backdrop on the GUI thread";
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    ASSERT_NO_FATAL_FAILURE(open_every_panel_type());
    const UtcTime moment = scrub_to(0.5);
    ASSERT_TRUE(pump_until([&] { return not_holding(moment).empty(); }));
    ASSERT_TRUE(pump_until([&] { return heatmaps_settled(); }));
    test::pump_qt_events();

    // The charts in the window itself (a floating panel has a window of its own).
    std::vector<CrosshairHost*> charts;
    for (CrosshairHost* c : window->findChildren<CrosshairHost*>())
        if (c->window() == window.get() && c->isVisible() && c->width() > 0 && c->height() > 0) charts.push_back(c);
    const auto off_gui = std::count_if(charts.begin(), charts.end(),
                                       [](CrosshairHost* c) { return c->crosshair_class().PAINTS_OFF_GUI_THREAD; });
    ASSERT_GE(off_gui, 2) << "too few charts on screen paint off the GUI thread";

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (CrosshairHost* c : charts) {
            // A heatmap samples its surface coarser for a moment after a scrub: not in between the
            // two paints compared here.
            if (auto* h = qobject_cast<HeatmapChart*>(c)) detail::HeatmapChartProbe::state(*h)._scrub_hot_until = 0.0;
            c->update();
        }
        CrosshairHost::start_stale_backdrops(window.get());
        CrosshairHost::finish_stale_backdrops();
        std::vector<QImage> side_by_side;
        for (CrosshairHost* c : charts) {
            ASSERT_TRUE(c->backdrop_valid()) << c->class_name() << " was left stale";
            side_by_side.push_back(c->backdrop()->copy());
        }
        // Each chart that went to a team thread alone, on this thread, as its paint event renders it.
        for (std::size_t i = 0; i < charts.size(); ++i) {
            CrosshairHost& c = *charts[i];
            if (!c.crosshair_class().PAINTS_OFF_GUI_THREAD) continue;
            c.update();
            QImage canvas(side_by_side[i].size(), QImage::Format_ARGB32_Premultiplied);
            canvas.setDevicePixelRatio(side_by_side[i].devicePixelRatio());
            QPainter painter(&canvas);
            ASSERT_TRUE(detail::CrosshairHostProbe::paint(c, painter, {c.width(), c.height(), c.devicePixelRatioF()}));
            painter.end();
            EXPECT_TRUE(*c.backdrop() == side_by_side[i]) << c.class_name() << " painted other pixels side by side";
        }
    }
}

// Every splitter's branches that paint on the GUI thread alone lie below, in z-order, those that
// hold a chart the team paints, once the window has painted a frame with those charts stale.
TEST_F(ScreenComposition, ConcurrencyBranchesWithoutTeamChartsArePaintedFirst) {
    if (BackdropTeam::shared().size() == 0) GTEST_SKIP() << "a machine this small paints every backdrop on the GUI thread";
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    const UtcTime moment = scrub_to(0.5);
    ASSERT_TRUE(pump_until([&] { return not_holding(moment).empty(); }));
    test::pump_qt_events();

    const auto holds_team_chart = [&](const QWidget& w) {
        for (const CrosshairHost* c : w.findChildren<CrosshairHost*>())
            if (c->crosshair_class().PAINTS_OFF_GUI_THREAD && c->window() == window.get() && c->isVisible()) return true;
        return false;
    };
    int mixed = 0;
    for (const QSplitter* s : window->findChildren<QSplitter*>()) {
        bool team_seen = false, counted = false;
        for (QObject* o : s->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w == nullptr || s->indexOf(w) < 0 || s->widget(s->indexOf(w)) != w || !w->isVisible()) continue;
            if (holds_team_chart(*w)) {
                team_seen = true;
            } else {
                EXPECT_FALSE(team_seen) << w->metaObject()->className() << " paints after a team chart beside it";
                if (!counted) ++mixed, counted = true;
            }
        }
        if (!team_seen && counted) --mixed;  // no team chart beside it: nothing to order
    }
    EXPECT_GE(mixed, 1) << "no splitter on screen holds both kinds of branch";
}

// ---- a panel behind a tab

// Presses a dock's tab as the pointer would.
void press_tab(ads::CDockWidget& dock) {
    QWidget* tab = dock.tabWidget();
    const QPointF at(tab->width() / 2.0, tab->height() / 2.0);
    const QPointF global = tab->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tab, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tab, &release);
}

// Behind its tab a panel takes no frame; when its tab is pressed it takes the frame on screen at
// once, and draws exactly what it draws after taking every frame of the same road in front.
TEST_F(ScreenComposition, APanelBehindATabCatchesUpWhenItsTabIsPressed) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    // A tab behind another is off the window's widget tree: the workspace names every dock.
    Workspace& workspace = *MainWindowProbe::workspace(*window);
    ads::CDockWidget* behind = nullptr;
    for (const std::string& id : workspace.get_open_panel_ids())
        if (ads::CDockWidget* d = workspace.dock(id); d != nullptr && !d->isCurrentTab() &&
                                                       d->dockAreaWidget() != nullptr && d->dockAreaWidget()->isVisible())
            behind = d;
    ASSERT_NE(behind, nullptr) << "the default layout has no panel behind a tab";
    auto* hidden = qobject_cast<BasePanel*>(behind->widget());
    auto* front = qobject_cast<BasePanel*>(behind->dockAreaWidget()->currentDockWidget()->widget());
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(front, nullptr);
    SCOPED_TRACE(hidden->PANEL_ID + " behind " + front->PANEL_ID);

    // Scrubs to `fraction` of the day until the panel in front of the area shows it.
    const auto show_moment = [&](double fraction, BasePanel& in_front) {
        const UtcTime moment = scrub_to(fraction);
        EXPECT_TRUE(pump_until([&] { return holds_frame_at(in_front, moment); })) << "the front panel never took the frame";
        return moment;
    };
    const ChartParams* taken = frame_of(*hidden);
    const UtcTime first = show_moment(0.10, *front);
    const UtcTime moment = show_moment(0.50, *front);
    EXPECT_NE(first, moment);
    EXPECT_EQ(frame_of(*hidden), taken) << "the panel behind the tab took frames";

    press_tab(*behind);
    ASSERT_TRUE(behind->isCurrentTab()) << "the tab press did not bring the panel to the front";
    EXPECT_TRUE(holds_frame_at(*hidden, moment)) << "the panel did not catch up when its tab was pressed";
    ASSERT_TRUE(pump_until([&] { return heatmaps_settled(); }));
    test::pump_qt_events();
    const QImage caught_up = hidden->grab().toImage();

    // The same road with the panel in front all along.
    show_moment(0.10, *hidden);
    show_moment(0.50, *hidden);
    ASSERT_TRUE(holds_frame_at(*hidden, moment));
    ASSERT_TRUE(pump_until([&] { return heatmaps_settled(); }));
    test::pump_qt_events();
    EXPECT_TRUE(caught_up == hidden->grab().toImage()) << "the caught-up panel draws other pixels";
}

// ---- Settings → General → "Reset to Defaults", answered through the real message boxes

std::vector<std::string> panel_ids(const MainWindow& w) {
    std::vector<std::string> out;
    for (BasePanel* p : w.findChildren<BasePanel*>()) out.push_back(p->PANEL_ID);
    std::sort(out.begin(), out.end());
    return out;
}

class ResetInTheWindow : public ScreenComposition {
protected:
    // The window as a user leaves it: more panels, another theme and strike range, a drawer
    // setting changed; and what the reset keeps: the feed's port, the recording interval.
    void change_what_a_user_changes() {
        emit window->control_bar()->launcher_clicked(QString::fromStdString(FAMILIES().at("exposure").launcher_id));
        const auto before = defaults.size();
        ASSERT_TRUE(pump_until([&] { return panel_ids(*window).size() > before; }));
        config::UI_SETTINGS().put("theme", std::string("forest"));
        config::APP_SETTINGS().put("strike_range", 120);
        config::IBKR_CONFIG().put("port", 4002);
        config::HISTORY_SETTINGS().put("snapshot_interval_seconds", 30);
        config::save_config();
    }
    // Presses the button in the open dialog and answers the boxes; the dialog is left by Cancel.
    void press_reset(QMessageBox::StandardButton answer) {
        in_settings_dialog([&](SettingsDialog& d) {
            QObject scope;
            bool confirmed = false, told = false;
            answer_box(&scope, QStringLiteral("Reset to Defaults"), answer, &confirmed);
            if (answer == QMessageBox::Yes) answer_box(&scope, QStringLiteral("Reset Complete"), QMessageBox::Ok, &told);
            detail::SettingsDialogProbe::factory_reset_btn(d)->click();
            EXPECT_TRUE(confirmed) << "no confirmation box";
            EXPECT_EQ(told, answer == QMessageBox::Yes);
            test::pump_qt_events();
        });
        test::pump_qt_events();
    }
    std::vector<std::string> defaults;
};

TEST_F(ResetInTheWindow, YesPutsTheInterfaceBackAndKeepsTheFeedAndRecordingAfterARestart) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    defaults = panel_ids(*window);
    ASSERT_NO_FATAL_FAILURE(change_what_a_user_changes());
    ASSERT_NO_FATAL_FAILURE(press_reset(QMessageBox::Yes));

    const auto check = [&](const MainWindow& w, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(panel_ids(w), defaults);
        EXPECT_EQ(config::UI_SETTINGS().value<std::string>("theme", ""), "tallmere");
        EXPECT_EQ(config::APP_SETTINGS().value<int>("strike_range", 0), 40);
        EXPECT_EQ(config::IBKR_CONFIG().value<int>("port", 0), 4002);
        EXPECT_EQ(config::HISTORY_SETTINGS().value<int>("snapshot_interval_seconds", 0), 30);
    };
    check(*window, "at once");
    const auto stored_layout = config::UI_STATE().value<std::string>("workspace_state", "");
    EXPECT_FALSE(stored_layout.empty());

    // A restart: the window closes as a user closes it (its close saves and flushes the
    // configuration), the configuration is read again from its file.
    window->close();
    MainWindowProbe::close_question(*window).wait_over();  // the half second of a user's close
    test::pump_qt_events();
    window.reset();
    test::pump_qt_events();
    set_config_manager(previous_store);
    store = cfg.make();
    set_config_manager(store.get());
    MainWindow::Options options;
    options.data_dir = tmp.path() / "historical_data";
    window = std::make_unique<MainWindow>(options);
    window->resize(1600, 900);
    window->show();
    ASSERT_TRUE(pump_until([&] { return window->first_show_completed(); }));
    check(*window, "after a restart");
}

TEST_F(ResetInTheWindow, NoChangesNothing) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    defaults = panel_ids(*window);
    ASSERT_NO_FATAL_FAILURE(change_what_a_user_changes());
    const auto opened = panel_ids(*window);
    ASSERT_NO_FATAL_FAILURE(press_reset(QMessageBox::No));
    EXPECT_EQ(panel_ids(*window), opened);
    EXPECT_EQ(config::UI_SETTINGS().value<std::string>("theme", ""), "forest");
    EXPECT_EQ(config::APP_SETTINGS().value<int>("strike_range", 0), 120);
}

// ---- Settings → Local Database → "Delete ALL sessions", answered through the real message boxes

TEST_F(ScreenComposition, AfterDeleteAllNoPanelShowsAnythingOfTheDeletedDay) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    ASSERT_NO_FATAL_FAILURE(open_every_panel_type());
    check_every_panel_at_every_moment("before the delete");
    ASSERT_NO_FATAL_FAILURE(delete_all_sessions());
    EXPECT_FALSE(timeline().has_history_data());
    for (BasePanel* p : panels())
        for (const std::string& fault : kept_of_a_day(*p)) ADD_FAILURE() << fault;

    // A redraw of what is left, as a change of the time window asks, brings nothing back.
    emit window->control_bar()->time_window_changed(1800);
    test::pump_qt_events();
    for (BasePanel* p : panels())
        for (const std::string& fault : kept_of_a_day(*p)) ADD_FAILURE() << "after a redraw: " << fault;
}

// With no day left the window is where a first start without data is: the welcome card over the
// dock area with its "Try Demo"; closed, its dot lands on the home button, whose About box offers
// the demo again; "Try Demo" brings the sample day back.
TEST_F(ScreenComposition, AfterDeleteAllTheWelcomeCardAndItsDemoComeBack) {
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
    // The demo's address: a server of the test's own on 127.0.0.1 with the shipped day.
    test::FakeHttpServer server;
    const std::string path = std::string("/") + SHIPPED_SAMPLE_NAME;
    server.serve(path, test::TempDir::read(fs::path(PELKO_SAMPLE_DAY)), "application/octet-stream");
    ScopedEnv sample_url("TL_PELKO_SAMPLE_URL", server.base_url() + path);
    auto* card = window->findChild<EmptyStateOverlay*>();
    ASSERT_NE(card, nullptr);
    QToolButton* home = window->control_bar()->main_button();
    ASSERT_NE(home, nullptr);
    const auto demo_dot = [&] { return detail::TopControlBarProbe::notif_sources(*window->control_bar()).contains("demo"); };
    const auto offers_the_demo = [&] {
        return card->isVisible() && card->geometry() == MainWindowProbe::dock_area_rect(*window) &&
               card->download_btn->isVisible() && card->download_btn->isEnabled() &&
               card->download_btn->text() == QStringLiteral("Try Demo");
    };
    EXPECT_FALSE(card->isVisible());

    ASSERT_NO_FATAL_FAILURE(delete_all_sessions());
    ASSERT_TRUE(pump_until(offers_the_demo)) << "no welcome card with its Try Demo after Delete ALL";
    // The status line's last word comes after every redraw the window may still run: the ones
    // its panels and a change of the time window ask for, queued or direct, in that order.
    const std::string first_start = "No data - Connect an IBKR or GexBot feed, or try the demo";
    EXPECT_EQ(MainWindowProbe::status_label(*window)->text().toStdString(), first_start);
    for (BasePanel* p : panels()) emit p->refresh_requested();
    test::pump_qt_events();
    emit window->control_bar()->time_window_changed(1800);
    test::pump_qt_events();
    EXPECT_EQ(MainWindowProbe::status_label(*window)->text().toStdString(), first_start) << "after a redraw";

    card->close_btn->click();
    ASSERT_TRUE(pump_until([&] { return demo_dot() && home->toolTip() == QStringLiteral("Try Demo"); }))
        << "no demo dot on the home button";
    in_dialog<AboutDialog>(home, [&](AboutDialog& about) {
        QPushButton* demo = AboutDialogProbe::demo_btn(about);
        ASSERT_TRUE(demo->isVisible()) << "About offers no Try Demo Mode";
        demo->click();
    });
    ASSERT_TRUE(pump_until(offers_the_demo)) << "Try Demo Mode did not bring the card back";
    EXPECT_FALSE(demo_dot());

    card->download_btn->click();
    ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "Try Demo did not open the sample day";
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(home->toolTip(), QStringLiteral("About Tallmere Pelko"));
    check_every_panel_at_every_moment("after the demo came back");
}

}  // namespace
}  // namespace pelko::composition
