// The window's side of the Settings dialog and of the settings facade (which charts each
// appearance value reaches, the element-colour tiers and their cool-down, the theme switch, Save,
// reset to defaults, the connection identity around the dialog), and the onboarding: the welcome
// card over the dock area, the fly-to-home dot, the demo badge, the About dialog and the sample
// day opened from the card.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "controllers/session_probe.h"
#include "config/settings_manager.h"
#include "gui/charts/crosshair_host.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/about_dialog_probe.h"
#include "managers/update_checker.h"
#include "gui/dialogs/empty_state_overlay.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/panels/barchart_panel.h"
#include "gui/panels/daily_vrp_panel.h"
#include "gui/panels/timeseries_panel_base.h"
#include "gui/sliders/refresh_rate_slider.h"
#include "gui/sliders/strike_range_slider.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/theme/chart_colors.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "gui/workspace/panel_families.h"
#include "gui/workspace/workspace_probe.h"
#include "main_window_fixture.h"
#include "managers/chart_params.h"
#include "support/history_fixtures.h"
#include "support/pump_until.h"

namespace pelko::test {
namespace {

using detail::TopControlBarProbe;
using detail::WorkspaceProbe;

// The one configuration key FakeChart records when it is re-themed. The theme staging test picks a
// theme whose default for this key differs from the current value, so a recorded value shows
// whether the old or the new defaults were in force.
constexpr const char* WATCHED_KEY = "data_positive_color";

// A chart that counts its theme and colour passes and notes what the configuration held when it
// was asked to re-theme.
class FakeChart final : public CrosshairHost {
public:
    // Runs in the constructor body, when the counters below already have their starting zeros, so
    // a pass made during construction is counted and kept. For that reason the tests compare
    // differences between two readings and not absolute counts.
    explicit FakeChart(QWidget* parent) : CrosshairHost(parent) { _crosshair_init(); }
    // The value is read before the base pass runs, so it is what the configuration held at the
    // moment of the call. The base pass rebuilds the paint objects too. A full theme pass
    // therefore raises both counters, while a colour-only change raises colored and leaves themed
    // as it was.
    void refresh_theme() override {
        ++themed;
        seen_at_theme = chart_value(WATCHED_KEY);
        CrosshairHost::refresh_theme();
    }
    int themed = 0;
    int colored = 0;  // every paint-object rebuild, also the one inside refresh_theme
    nlohmann::ordered_json seen_at_theme;

protected:
    void _refresh_colors() override { ++colored; }
    std::optional<CrosshairFrame> _paint_backdrop(QPainter&) override { return std::nullopt; }
};

// A panel with a main chart and a second chart, counting frames, redraws and theme passes.
class FakePanel final : public BasePanel {
public:
    // The slot name serves as both the panel's id and its title, so a failure message that prints
    // PANEL_ID names the slot the factory was asked to fill.
    explicit FakePanel(std::string_view id)
        : BasePanel(PanelClass{.PANEL_ID = std::string(id), .PANEL_TITLE = std::string(id)}) {}
    void update_data(const ChartParamsPtr& params, const PanelView&) override {
        last = params;
        ++fed;
    }
    // The main chart comes first, the same order the test on the program's own panels expects.
    // Both pointers are null until _init_ui has run.
    std::vector<CrosshairHost*> charts() const override { return {main, second}; }
    CrosshairHost* main_chart() const override { return main; }
    // The two counters tell a request from its effect: redraws goes up on each call, fed only when
    // a frame with keys is held. A panel that was never fed ends one call with redraws 1 and fed
    // 0; one that holds such a frame ends it with 1 and 1.
    void redraw_last_frame() override {
        ++redraws;
        if (last && !last->is_keyless()) update_data(last, PanelView{});
    }
    FakeChart* main = nullptr;
    FakeChart* second = nullptr;
    ChartParamsPtr last;
    int fed = 0;
    int redraws = 0;
    int themed = 0;

protected:
    void _init_ui() override {
        // Both charts are children of the panel, so Qt deletes them with it. The raw pointers are
        // good only while the panel lives.
        main = new FakeChart(this);
        second = new FakeChart(this);
        main_layout()->addWidget(main);
        main_layout()->addWidget(second);
    }
    // Counts the panel's own pass apart from those of its charts, so a test can see that a theme
    // switch reached both levels, and each just once.
    void _apply_theme() override {
        BasePanel::_apply_theme();
        ++themed;
    }
};

class SettingsRouting : public MainWindowFixture {
public:
    // The factories are swapped before a test builds its window, because panels are made from
    // whatever factory is registered at that time. Each replace call hands back the previous
    // factory, which is kept under its key for the way back.
    void SetUp() override {
        MainWindowFixture::SetUp();
        for (const auto& f : FAMILIES())
            _families[f.key] = detail::replace_family_factory(
                f.key, [](std::string_view slot, const std::optional<std::string>&) -> std::unique_ptr<BasePanel> {
                    return BasePanel::create<FakePanel>(slot);
                });
        for (const auto& s : SINGLETON_FAMILIES())
            _singletons[s.base] = detail::replace_singleton_factory(
                s.base, [](std::string_view slot) -> std::unique_ptr<BasePanel> { return BasePanel::create<FakePanel>(slot); });
    }
    // The base tears down first, while the fakes are still registered, and then the saved
    // factories go back so that later tests get the program's own panels. Moving them out leaves
    // the map entries without a usable value, which is fine only because this is the fixture's
    // last step.
    void TearDown() override {
        MainWindowFixture::TearDown();
        for (auto& [k, f] : _families) detail::replace_family_factory(k, std::move(f));
        for (auto& [k, f] : _singletons) detail::replace_singleton_factory(k, std::move(f));
    }

    // The program's own panels from here on, in place of the fakes.
    void use_real_panels() {
        // Has to run before build_with_panels, as panels that already exist are not exchanged. The
        // factories are copied here and not moved, because TearDown still needs the saved ones.
        for (const auto& [k, f] : _families) detail::replace_family_factory(k, f);
        for (const auto& [k, f] : _singletons) detail::replace_singleton_factory(k, f);
    }

    // The returned reference is good only while the fixture's window pointer holds this window.
    // Calling this again builds the new window first and destroys the old one after that, so for a
    // moment both exist.
    MainWindow& build_with_panels() {
        std::filesystem::create_directories(data_dir());
        MainWindow::Options o = options();
        o.build_panels = true;
        window = std::make_unique<MainWindow>(o);
        return *window;
    }

    // Only fakes pass the cast, so the list is empty once use_real_panels has been called. It is
    // gathered afresh on each call, since the workspace may replace its panels, and the pointers
    // in it own nothing.
    std::vector<FakePanel*> panels() const {
        std::vector<FakePanel*> out;
        for (BasePanel* p : P::workspace(*window)->panels())
            if (auto* f = dynamic_cast<FakePanel*>(p)) out.push_back(f);
        return out;
    }
    // Every panel holds a frame, so the label pass has something to draw again.
    void feed_all() {
        // One empty frame is shared by all the panels and written straight into last. As
        // update_data is not called, fed stays where it was and later differences count redraws
        // only.
        const auto frame = std::make_shared<const ChartParams>();
        for (FakePanel* p : panels()) p->last = frame;
    }
    // Sums over all the fake panels. With n panels, one full theme pass adds n to main_themed and
    // n to second_themed, while one colour pass adds 2n to colored, as that field takes in both
    // charts of a panel.
    struct Totals {
        int main_themed = 0, second_themed = 0, colored = 0, redraws = 0, fed = 0, panel_themed = 0;
    };
    Totals totals() const {
        Totals t;
        for (FakePanel* p : panels()) {
            t.main_themed += p->main->themed;
            t.second_themed += p->second->themed;
            t.colored += p->main->colored + p->second->colored;
            t.redraws += p->redraws;
            t.fed += p->fed;
            t.panel_themed += p->themed;
        }
        return t;
    }
    // Serial number of the workspace's rendered frames. The tests use it as a difference, to tell
    // a rendered frame from charts that merely repaint themselves.
    std::uint64_t frames() const { return WorkspaceProbe::frame_serial(*P::workspace(*window)); }

private:
    std::map<std::string, FamilyPanelFactory> _families;
    std::map<std::string, SingletonPanelFactory> _singletons;
};

// ---------------------------------------------------------------- appearance values

TEST_F(SettingsRouting, EachAppearanceValueReachesItsChartsAfterTheFacadeStoredIt) {
    MainWindow& w = build_with_panels();
    const int n = static_cast<int>(panels().size());
    // With no panels the expected differences of n would all be 0 and the loop would pass without
    // testing a thing, so the test stops here instead.
    ASSERT_GT(n, 0);
    SettingsManager& s = *P::settings(w);
    // Each row gives a change and the value expected in storage, which need not be the value
    // passed in: a bar fill of 150 is stored as 100 and a thickness of 0.2 as 1, while a grid
    // value of 0.3 stays 0.3. main_only marks the bar settings, which must leave each panel's
    // second chart alone.
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* key;
        nlohmann::ordered_json stored;
        bool main_only;
    } cases[] = {
        {"bar style", [&] { s.set_bar_style(false); }, "bar_rounded_caps", false, true},
        {"bar fill", [&] { s.set_bar_fill(150); }, "bar_fill_pct", 100, true},
        {"line thickness", [&] { s.set_line_thickness(0.2); }, "line_thickness", 1, false},
        {"grid", [&] { s.update_grid(0.3); }, "grid_alpha", 0.3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Totals before = totals();
        const std::uint64_t frames_before = frames();
        c.change();
        // Stored (and clamped) by the facade before the hook asked the charts to re-read it.
        EXPECT_EQ(config::CHART_SETTINGS().get(c.key), c.stored);
        const Totals after = totals();
        EXPECT_EQ(after.main_themed - before.main_themed, n);
        EXPECT_EQ(after.second_themed - before.second_themed, c.main_only ? 0 : n);
        EXPECT_EQ(after.redraws, before.redraws) << "no label pass";
        EXPECT_EQ(frames(), frames_before) << "the charts repaint themselves; no frame is rendered";
    }
}

TEST_F(SettingsRouting, FuturesSwitchReachesThePanelsAndRendersOnlyAShownFrame) {
    MainWindow& w = build_with_panels();
    // No frame has been shown at this point, so the switch has nothing to render again. Once a
    // package has been displayed, the same call must add exactly one frame. Switching on first and
    // off later also shows that the flag follows the argument both ways.
    const std::uint64_t before = frames();
    P::futures_applied(w, true);
    EXPECT_TRUE(P::futures_enabled(w));
    EXPECT_EQ(frames(), before) << "nothing shown yet: only the pills change";

    w.update_chart_display(std::make_shared<DataPackage>());
    const std::uint64_t shown = frames();
    P::futures_applied(w, false);
    EXPECT_FALSE(P::futures_enabled(w));
    EXPECT_EQ(frames(), shown + 1);
}

TEST_F(SettingsRouting, AClosedPanelForgetsItsOwnZoom) {
    MainWindow& w = build();
    // exposure_1 stands in both maps, so forgetting it has to erase two entries, one strike range
    // and one time range. exposure_2 and timeseries_1 each stand in one map and must survive.
    P::strike_overrides(w) = {{"exposure_1", 80}, {"exposure_2", 60}};
    P::time_overrides(w) = {{"exposure_1", 900}, {"timeseries_1", 300}};
    P::forget_panel_view(w, "exposure_1");
    P::forget_panel_view(w, "heatmap_3");  // in neither: no error
    EXPECT_EQ(P::strike_overrides(w), (PanelOverrides{{"exposure_2", 60}}));
    EXPECT_EQ(P::time_overrides(w), (PanelOverrides{{"timeseries_1", 300}}));
}

TEST_F(SettingsRouting, TheProgramsPanelsNameTheirMainChartAndRedrawOnlyAFrameTheyHold) {
    // The order matters here: the real factories and the day file must both be in place before the
    // window is built, because it creates its panels and opens the day as it starts up.
    use_real_panels();
    std::filesystem::create_directories(data_dir());
    make_day_file(data_dir() / "SPX_Pelko_IBKR_07012026.db", DaySpec{}.with_rows(6).with_strikes({5990, 6000, 6010}));
    MainWindow& w = build_with_panels();
    // Asked of the workspace directly, as the fixture's panels() returns only fakes and would be
    // empty here.
    const auto all = P::workspace(w)->panels();
    ASSERT_FALSE(all.empty());
    int with_main = 0;
    for (BasePanel* p : all) {
        SCOPED_TRACE(p->PANEL_ID);
        // The bar or series chart is the main one; the other panels have none, so the bar style
        // and thickness pass them by.
        const bool has_main = dynamic_cast<BarChartPanel*>(p) || dynamic_cast<TimeseriesPanelBase*>(p) ||
                              dynamic_cast<DailyVRPPanel*>(p);
        if (has_main) {
            ASSERT_FALSE(p->charts().empty());
            EXPECT_EQ(p->main_chart(), p->charts().front());
            ++with_main;
        } else {
            EXPECT_EQ(p->main_chart(), nullptr);
        }
    }
    // Makes sure the first branch was taken at least once. Without it, a list in which no panel
    // matched the casts could pass on null main charts alone.
    EXPECT_GT(with_main, 0);
    // The day opened at start-up: the colour pass and the theme's label pass redraw it without a
    // failure, panels fed or not.
    ASSERT_NE(P::last_snapshot(w), nullptr);
    P::data_coloring_changed(w);
    P::end_recolor_cooldown(w);
    // With the snapshot taken away, the theme switch has no frame to render and falls back on the
    // label pass. That is the path this test wants the real panels to go through.
    P::last_snapshot(w) = nullptr;
    P::app_theme_changed(w, "tallmere");
    EXPECT_FALSE(logs.contains("recolour failed")) << logs.dump();
    EXPECT_FALSE(logs.contains("refresh failed")) << logs.dump();
}

// ---------------------------------------------------------------- element colours

TEST_F(SettingsRouting, ColourBurstRebuildsPaintObjectsEachTimeAndLabelsOncePerCooldown) {
    MainWindow& w = build_with_panels();
    feed_all();
    const int n = static_cast<int>(panels().size());
    const Totals start = totals();
    EXPECT_EQ(P::recolor_timer(w), nullptr) << "created on the first colour change";

    // Three changes 20 ms apart, all inside one cool-down.
    for (int i = 1; i <= 3; ++i) {
        P::data_coloring_changed(w);
        const Totals t = totals();
        EXPECT_EQ(t.colored - start.colored, 2 * n * i) << "change " << i;
        EXPECT_EQ(t.redraws - start.redraws, n) << "labels recoloured at the first change only";
        EXPECT_EQ(t.main_themed, start.main_themed) << "no full theme pass";
    }
    // Fetched only after the loop, since the timer does not exist before the first colour change.
    // As its parent is the window, it is destroyed with it and no one else may delete it.
    QTimer* timer = P::recolor_timer(w);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->parent(), &w);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 100);
    // The flag remembers that changes came in during the cool-down. It decides whether the end of
    // the cool-down owes another label pass, and that pass clears it.
    EXPECT_TRUE(P::recolor_pending(w));

    // 100 ms after the first: one more pass takes in the two later changes; no further cycle.
    P::end_recolor_cooldown(w);
    EXPECT_EQ(totals().redraws - start.redraws, 2 * n);
    EXPECT_EQ(totals().fed - start.fed, 2 * n) << "every fed panel drew its frame again";
    EXPECT_FALSE(P::recolor_pending(w));
    // The closing pass must not start a cool-down of its own. The next change would then wait for
    // it, whereas the lines below expect that change to recolour the labels at once.
    EXPECT_FALSE(timer->isActive());

    // A change after the timer fired starts a new cycle at once.
    P::data_coloring_changed(w);
    EXPECT_EQ(totals().redraws - start.redraws, 3 * n);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(P::recolor_pending(w));
}

TEST_F(SettingsRouting, TheDialogsColourSignalReachesTheWindow) {
    MainWindow& w = build_with_panels();
    feed_all();
    // The dialog has to exist before its signal can be sent, and this builds it without running
    // it. The checks below ask only for an increase, since this test is about the connection and
    // the burst test covers the exact counts.
    P::prebuild_settings_dialog(w);
    const Totals before = totals();
    emit P::settings_dialog(w)->data_coloring_changed();
    EXPECT_GT(totals().colored, before.colored);
    EXPECT_GT(totals().redraws, before.redraws);
}

// ---------------------------------------------------------------- theme switch

TEST_F(SettingsRouting, ThemeSwitchRethemesPanelsAndChartsThenRendersOnce) {
    MainWindow& w = build_with_panels();
    const int n = static_cast<int>(panels().size());
    // The order of the rows matters: once a frame has been displayed the window keeps it as its
    // last snapshot, so the row without a frame has to come first.
    struct Case {
        const char* what;
        bool shown;
    } cases[] = {{"before any frame", false}, {"with a frame on screen", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.shown) w.update_chart_display(std::make_shared<DataPackage>());
        ASSERT_EQ(P::last_snapshot(w) != nullptr, c.shown);
        const Totals before = totals();
        const std::uint64_t frames_before = frames();
        P::app_theme_changed(w, "tallmere");
        const Totals after = totals();
        EXPECT_EQ(after.panel_themed - before.panel_themed, n);
        EXPECT_EQ(after.main_themed - before.main_themed, n);
        // Exactly n for panels, main charts and second charts alike. A chart themed once by its
        // panel and again by the window would show up here as 2n.
        EXPECT_EQ(after.second_themed - before.second_themed, n);
        // Either the render or the label pass brings the labels up to date, not both. Without a
        // frame the switch adds 0 frames and n redraws; with one it adds 1 frame and 0 redraws.
        EXPECT_EQ(frames() - frames_before, c.shown ? 1u : 0u) << "one render of the frame on screen";
        EXPECT_EQ(after.redraws - before.redraws, c.shown ? 0 : n) << "the label pass stands in for the render";
        if (!c.shown) {
            EXPECT_EQ(after.fed, before.fed) << "panels never fed keep their empty state";
        }
    }
}

TEST_F(SettingsRouting, ThemeStagesItsChartDefaultsBeforeAnnouncingItself) {
    MainWindow& w = build_with_panels();
    // The test needs the value to come from the theme. If an override for this key were set, the
    // charts could read that instead of the new theme's default.
    ASSERT_FALSE(appearance_overrides().contains(WATCHED_KEY));
    std::string other;
    // The loop does not stop at the first match, so the last theme in the list with a different
    // value is the one used. Which one it is does not matter, only that its default can be told
    // from the present value.
    for (const auto& [id, label] : get_theme_manager().get_themes_list())
        if (get_chart_defaults(id).at(WATCHED_KEY) != chart_value(WATCHED_KEY)) other = id;
    ASSERT_FALSE(other.empty()) << "every theme has the same " << WATCHED_KEY;

    P::theme_applied(w, other);
    EXPECT_EQ(get_theme_manager().current_theme_id, other);
    // Had the theme been announced before its defaults were in place, the charts would have
    // recorded the previous theme's value, which the choice of theme above guarantees to be a
    // different one.
    for (FakePanel* p : panels()) EXPECT_EQ(p->main->seen_at_theme, get_chart_defaults(other).at(WATCHED_KEY));
    EXPECT_TRUE(logs.contains("[THEME] Applied theme: " + other)) << logs.dump();

    // An unknown id: the engine falls back with its own warning; the requested id is logged.
    P::theme_applied(w, "no_such_theme");
    EXPECT_TRUE(logs.contains("[THEME] Applied theme: no_such_theme"));
    EXPECT_FALSE(logs.contains("[THEME] Failed to apply theme"));
}

TEST_F(SettingsRouting, ThemeSwitchTakesTheToolbarMarginsBackToZero) {
    MainWindow& w = build();
    QToolBar* top = P::dock_top_toolbar(w);
    if (!top) GTEST_SKIP() << "this window builds no control toolbar of its own";
    // The margins are first set to something other than zero, so that the zeros found afterwards
    // can only come from the theme switch.
    top->layout()->setContentsMargins(5, 5, 5, 5);
    P::app_theme_changed(w, "tallmere");
    EXPECT_EQ(top->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
}

// ---------------------------------------------------------------- Save, reset, the dialog

TEST_F(SettingsRouting, SaveStoresEverythingAndRetunesTheSnapshotInterval) {
    MainWindow& w = build();
    // The stored interval is always one the dialog offers: 500 comes down to 60 and 0 goes up to
    // 10. 45 lies 15 seconds from both 30 and 60, and the lower one is stored.
    struct Case {
        int given;
        int stored;
    } cases[] = {{30, 30}, {500, 60}, {0, 10}, {45, 30}};  // the offered intervals only
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        SavedSettings saved;
        saved.snapshot_interval = c.given;
        P::settings_saved(w, saved);
        // The fallback of -1 matches none of the rows, so a missing key fails the comparison
        // instead of passing for a stored interval.
        EXPECT_EQ(config::HISTORY_SETTINGS().value<int>("snapshot_interval_seconds", -1), c.stored);
        // Searching backwards from position 0 can only match at the very start, so a result of 0
        // means that the status begins with this text, whatever follows it.
        EXPECT_EQ(status().rfind("Settings saved", 0), 0u) << status();
    }
}

TEST_F(SettingsRouting, ResetToDefaultsPutsTheControlsBackFromTheConfiguration) {
    MainWindow& w = build_with_panels();
    TopControlBar& bar = *P::top_bar(w);
    // Enough strikes for the widest row, so that a range of 120 is not limited by what is
    // available.
    bar.set_available_strikes(200);
    // In these rows the slider position is the range divided by ten and rounded down: 45 gives 4
    // and 120 gives 12. The label keeps the exact number, so 45 and 40 share position 4 but read
    // differently. Without a stored range the reset falls back to 40.
    struct Case {
        std::optional<int> strike_range;
        int position;
        const char* label;
    } cases[] = {{45, 4, "45 strikes"}, {std::nullopt, 4, "40 strikes"}, {120, 12, "120 strikes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both maps are filled again in each pass, so finding them empty afterwards is the work of
        // this reset and not a leftover of the one before.
        P::strike_overrides(w) = {{"exposure_1", 80}};
        P::time_overrides(w) = {{"timeseries_1", 900}};
        if (c.strike_range) config::APP_SETTINGS().put("strike_range", *c.strike_range);
        else config::APP_SETTINGS().erase("strike_range");
        // One bar is stored as hidden and the other has no entry at all, so the reset has to cope
        // with a stored value and with a missing key.
        config::UI_SETTINGS().put("control_bar_visible", false);
        config::UI_SETTINGS().erase("history_bar_visible");
        config::REFRESH_SETTINGS().put("default_interval_seconds", 10);
        config::HISTORY_SETTINGS().put("snapshot_interval_seconds", 30);
        logs.clear();

        P::factory_reset_done(w);
        EXPECT_TRUE(P::strike_overrides(w).empty());
        EXPECT_TRUE(P::time_overrides(w).empty());
        // The reset rebuilds the panels (each themes itself once as it is built); then the
        // workspace re-themes them all.
        ASSERT_FALSE(panels().empty());
        // The panels are asked for again after the reset. Pointers taken before it would refer to
        // panels that have since been replaced.
        for (FakePanel* p : panels()) EXPECT_GE(p->themed, 2) << p->PANEL_ID;
        EXPECT_EQ(bar.strike_range_slider()->value(), c.position);
        EXPECT_EQ(bar.strike_range_value_label()->text().toStdString(), c.label);
        EXPECT_EQ(bar.get_refresh_rate_seconds(), 10);
        EXPECT_TRUE(logs.contains("[SETTINGS] Factory reset applied to UI controls"));
    }
}

TEST_F(SettingsRouting, TheDialogsResetAndSaveSignalsReachTheWindow) {
    MainWindow& w = build();
    P::prebuild_settings_dialog(w);
    SettingsDialog& d = *P::settings_dialog(w);
    SavedSettings saved;
    saved.snapshot_interval = 60;
    emit d.settings_saved(saved);
    EXPECT_EQ(config::HISTORY_SETTINGS().value<int>("snapshot_interval_seconds", -1), 60);
    emit d.factory_reset_done();
    EXPECT_TRUE(logs.contains("[SETTINGS] Factory reset applied to UI controls"));
}

TEST_F(SettingsRouting, OpeningSettingsCentresTheDialogAndDropsAConnectionWhoseIdentityChanged) {
    MainWindow& w = build();
    w.setGeometry(100, 80, 1300, 900);
    const char* DROPPED = "[MAIN] Connection settings changed — dropping the live connection";
    // The message appears when the identity changed while the feed stayed the same; the disconnect
    // needs a live connection as well. So the second row logs but drops nothing, and the last row
    // does neither although its port changes, because the feed changed along with it.
    struct Case {
        const char* what;
        bool connected;
        bool identity_changes;
        bool feed_changes;
        bool logged;
        bool dropped;
    } cases[] = {
        {"port changed while connected", true, true, false, true, true},
        {"port changed while not connected", false, true, false, true, false},
        {"cancelled: identity unchanged", true, false, false, false, false},
        {"feed changed: the session was rebuilt", true, true, true, false, false},
    };
    // Lives outside the loop and only goes up, so a changed port is new each time. The rows go
    // from 7497 to 7498, from 7498 to 7499, stay at 7499, and go from 7499 to 7500.
    int port = 7497;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config::DATA_FEEDS().put("active_feed", "ibkr");
        if (c.connected && !mgr().is_connected()) connect_live();
        if (!c.connected && mgr().is_connected()) mgr().disconnect();
        mgr().api_config = {{"host", "127.0.0.1"}, {"port", port}, {"client_id", 5}};
        logs.clear();
        // Cleared after the row has set its connection state, since the disconnect made just above
        // for the second row would otherwise be taken for one caused by the dialog.
        journal->clear();
        std::optional<QPoint> placed;
        // Takes the place of the dialog's run. The changes are made inside it, because the window
        // compares the identity from before the dialog with the one after it. The lambda refers to
        // locals of this pass, so each row installs its own.
        P::run_dialog(w) = [&](QWidget& dialog) {
            placed = dialog.pos();
            // Rounding down matters for odd and for negative differences. A window of 1300 and a
            // dialog of 601 give 349.5 and so 349. A dialog one pixel wider than the window gives
            // -0.5 and so -1, where integer division would give 0.
            EXPECT_EQ(dialog.x(), w.x() + static_cast<int>(std::floor((w.width() - dialog.width()) / 2.0)));
            EXPECT_EQ(dialog.y(), w.y() + static_cast<int>(std::floor((w.height() - dialog.height()) / 2.0)));
            if (c.identity_changes) mgr().api_config["port"] = ++port;
            if (c.feed_changes) config::DATA_FEEDS().put("active_feed", "gexbot");
            return 0;
        };
        P::settings_clicked(w);
        EXPECT_TRUE(placed.has_value()) << "the dialog ran";
        EXPECT_EQ(logs.contains(DROPPED), c.logged) << logs.dump();
        const bool disconnected = std::find(journal->begin(), journal->end(), mgr().tag + ".disconnect") != journal->end();
        EXPECT_EQ(disconnected, c.dropped);
    }
    config::DATA_FEEDS().put("active_feed", "ibkr");
}

// Tells each window of the program shown while it stands.
class WindowShows final : public QObject {
public:
    explicit WindowShows(std::function<void(QWidget&)> told) : _told(std::move(told)) {
        // A filter on the application object sees the events of all objects in its thread before
        // they do, so windows are noticed without knowing them in advance. The destructor takes it
        // off again, after which the callback is no longer called.
        qApp->installEventFilter(this);
    }
    ~WindowShows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type check is what makes the static cast valid. Child widgets receive show events
        // too, so only those that are windows are reported. The filter returns false in all cases,
        // so the event still reaches its widget.
        if (event->type() == QEvent::Show && watched->isWidgetType())
            if (auto* widget = static_cast<QWidget*>(watched); widget->isWindow()) _told(*widget);
        return false;
    }

private:
    std::function<void(QWidget&)> _told;
};

// The first turns after the window's show build the Settings and About dialogs ahead of use:
// nothing of them comes on screen, on either feed's connection page, and the window keeps the
// activation it had, with the keys on the timeline.
TEST_F(SettingsRouting, TheDialogsBuiltAheadOfUseShowNothingAndTheWindowKeepsTheKeys) {
    for (const char* feed : {"gexbot", "ibkr"}) {
        SCOPED_TRACE(feed);
        // Set before the window is built, so that the Settings dialog it prepares starts out on
        // this feed's connection page.
        config::DATA_FEEDS().put("active_feed", feed);
        MainWindow& w = build();
        w.show();
        w.activateWindow();
        // Activation is up to the window system and comes some time after the request, so the test
        // pumps events until it has happened. The checks further down mean nothing unless the
        // window was active to begin with.
        ASSERT_TRUE(pump_until([&] { return QApplication::activeWindow() == &w; }));
        TimeSlider& timeline = *P::time_slider(w);
        const auto timeline_has_keys = [&] {
            QWidget* focus = QApplication::focusWidget();
            return focus != nullptr && (focus == &timeline || timeline.isAncestorOf(focus));
        };
        ASSERT_TRUE(timeline_has_keys()) << "the timeline takes the keys at the show";
        // Every window that comes on screen meanwhile, even for a moment.
        std::vector<std::string> shown;
        // Set up before the dialogs are built, so that even a window shown and hidden again at
        // once leaves an entry. It is declared after the list it writes to and is therefore
        // destroyed before it.
        WindowShows watch([&](QWidget& top) {
            if (&top != &w)
                shown.push_back(std::string(top.metaObject()->className()) + " " + std::to_string(top.width()) + "x" +
                                std::to_string(top.height()));
        });
        P::complete_first_show(w);
        EXPECT_GE(run_scheduled(0), 2) << "the Settings and About dialogs, built on the next turns";
        pump_qt_events();
        ASSERT_NE(P::settings_dialog(w), nullptr);
        // A second look from another side: the watcher records windows as they are shown, while
        // this finds those that are still visible when all the work is done.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &w && top->isVisible()) shown.push_back(std::string("still shown: ") + top->metaObject()->className());
        // The message is evaluated only when the check fails, which is when the list has an entry,
        // so front() is not called on an empty list.
        EXPECT_TRUE(shown.empty()) << shown.front();
        EXPECT_EQ(QApplication::activeWindow(), &w);
        EXPECT_TRUE(timeline_has_keys()) << (QApplication::focusWidget()
                                                 ? QApplication::focusWidget()->metaObject()->className()
                                                 : "nothing focused");
        // Destroyed inside the loop, so the window for the second feed is built with none left
        // over from the first to compete for the activation.
        window.reset();
    }
    config::DATA_FEEDS().put("active_feed", "ibkr");
}

// ---------------------------------------------------------------- onboarding

// One window on screen per test, with the toolbars the dock area lies between. The onboarding
// cases share their suite with the fly-frame arithmetic, so they build it themselves.
class OnboardingWindow final : public MainWindowFixture {
public:
    // GoogleTest wants all tests of a suite to use the same fixture class, so these plain tests
    // hold the fixture as a local object. Constructor and destructor stand in for the framework's
    // calls, and the clean-up also runs when an ASSERT leaves the test early. The empty TestBody
    // is there because the base declares it pure virtual.
    OnboardingWindow() { SetUp(); }
    ~OnboardingWindow() override { TearDown(); }
    void TestBody() override {}

    MainWindow& shown() {
        MainWindow& w = build();
        w.resize(1400, 900);
        w.show();
        QApplication::processEvents();
        // Fills in the window's toolbar pointers only where they are still null. The first toolbar
        // found in the top or bottom area is taken, and a pointer the window has set itself is
        // left alone.
        for (QToolBar* bar : w.findChildren<QToolBar*>()) {
            if (!P::dock_top_toolbar(w) && w.toolBarArea(bar) == Qt::TopToolBarArea) P::dock_top_toolbar(w) = bar;
            if (!P::dock_bottom_toolbar(w) && w.toolBarArea(bar) == Qt::BottomToolBarArea)
                P::dock_bottom_toolbar(w) = bar;
        }
        return w;
    }
    std::string tooltip() { return P::top_bar(*window)->main_button()->toolTip().toStdString(); }
    bool dot_source(const char* s) { return TopControlBarProbe::notif_sources(*P::top_bar(*window)).contains(s); }
};

// Only the latest flight can be reached this way. The result is null when there is none, so
// callers check it before use.
QVariantAnimation* anim(MainWindow& w) { return qobject_cast<QVariantAnimation*>(P::dismiss_anim(w).data()); }
QWidget* dot_of(QVariantAnimation* a) { return qobject_cast<QWidget*>(a->property("dot").value<QObject*>()); }
// The way goes through screen coordinates, so it holds however deeply the button is nested inside
// the window.
QPoint home_centre(MainWindow& w) {
    QToolButton* home = P::top_bar(w)->main_button();
    return w.mapFromGlobal(home->mapToGlobal(home->rect().center()));
}
// Objects given to deleteLater stay alive until a deferred delete event is handled, which a plain
// processEvents call at the same loop level does not do. Sending these events by hand lets a test
// check for the deletion at a point of its choosing.
void drop_deleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(Onboarding, TheDotFliesFromItsSourceToTheHomeButtonShrinkingAndFading) {
    OnboardingWindow env;
    MainWindow& w = env.shown();
    auto* source = new QWidget(&w);
    source->setGeometry(600, 400, 200, 100);
    int landed = 0;
    P::fly_to_home(w, source, [&] { ++landed; });
    QVariantAnimation* a = anim(w);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->duration(), 600);
    EXPECT_EQ(a->easingCurve().type(), QEasingCurve::InCubic);
    QPointer<QWidget> dot = dot_of(a);
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->parentWidget(), &w);
    // The dot is 60 pixels wide, so stepping back by 30 centres it on the source. QRect puts the
    // centre of a 200 by 100 widget at (99, 49), which is (699, 449) in the window, so the dot
    // starts at (669, 419).
    EXPECT_EQ(dot->pos(), source->mapTo(&w, source->rect().center()) - QPoint(30, 30));
    EXPECT_EQ(dot->size(), QSize(60, 60));

    struct Step {
        // Halfway through, the size of 34 is the middle between 60 and 9, which is 34.5, cut to
        // whole pixels. It matches progress that is linear in time; the cubic curve would have
        // covered only an eighth of the way by then and left the dot at about 53.
        int ms;
        int size;
        double opacity;
    } steps[] = {{300, 34, 0.6}, {600, 9, 0.4}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ms);
        // Moves the animation by hand, so no real time passes. Reaching 600 ends it and runs the
        // landing callback before the call returns, while the dot itself lives on until its
        // deferred deletion, which is why its position can still be read below.
        a->setCurrentTime(s.ms);
        ASSERT_TRUE(dot);
        EXPECT_EQ(dot->size(), QSize(s.size, s.size));
        EXPECT_NEAR(dot->property("dot_opacity").toDouble(), s.opacity, 1e-9);
    }
    EXPECT_EQ(dot->pos(), home_centre(w) - QPoint(30, 30)) << "its top-left corner lands 30 px off the centre";
    EXPECT_EQ(landed, 1);
    drop_deleted();
    EXPECT_FALSE(dot) << "the proxy is deleted once it landed";
    EXPECT_EQ(landed, 1);
}

TEST(Onboarding, ASecondFlightRunsAlongsideTheFirst) {
    OnboardingWindow env;
    MainWindow& w = env.shown();
    auto* source = new QWidget(&w);
    source->setGeometry(100, 300, 40, 40);
    int first = 0, second = 0;
    P::fly_to_home(w, source, [&] { ++first; });
    // Has to be taken before the second flight starts, since the window then keeps only the newer
    // animation. The guarded pointers turn null once their objects are deleted, so they can be
    // tested after that.
    QPointer<QVariantAnimation> a1 = anim(w);
    P::fly_to_home(w, source, [&] { ++second; });
    QPointer<QVariantAnimation> a2 = anim(w);
    ASSERT_TRUE(a1 && a2);
    EXPECT_NE(a1.data(), a2.data()) << "the latest flight is the one kept";
    QPointer<QWidget> d1 = dot_of(a1), d2 = dot_of(a2);
    a1->setCurrentTime(600);
    drop_deleted();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(d1);
    EXPECT_TRUE(d2);
    a2->setCurrentTime(600);
    drop_deleted();
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(d2);
}

TEST(Onboarding, AFlightFromAClosedDialogStartsAtItsLastScreenGeometry) {
    OnboardingWindow env;
    MainWindow& w = env.shown();
    // A child of the window that lives on the stack. It is declared after the window's owner and
    // so destroyed first, which takes it off the window's list of children before the window
    // deletes those.
    QDialog dialog(&w);
    dialog.setGeometry(w.geometry().x() + 300, w.geometry().y() + 200, 400, 300);
    dialog.show();
    QApplication::processEvents();
    // Noted while the dialog is still open. The dialog is a window of its own, so this rectangle
    // is in screen coordinates and has to be mapped into the main window before it is compared
    // with the dot's position.
    const QRect last = dialog.geometry();
    dialog.hide();
    P::fly_to_home(w, &dialog);
    QWidget* dot = dot_of(anim(w));
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->pos(), w.mapFromGlobal(last.center()) - QPoint(30, 30));
}

TEST(Onboarding, TheDemoBadgeFollowsItsOwnSourceOnly) {
    OnboardingWindow env;
    MainWindow& w = env.shown();
    EXPECT_FALSE(P::demo_badge_active(w));
    P::show_demo_badge(w);
    EXPECT_TRUE(P::demo_badge_active(w));
    EXPECT_TRUE(env.dot_source("demo"));
    EXPECT_EQ(env.tooltip(), "Try Demo");

    // A second source is switched on before the demo one goes, to show that the dot is kept per
    // source and that the tooltip follows the demo alone.
    P::top_bar(w)->notify("update", true);
    P::remove_demo_badge(w);
    EXPECT_FALSE(P::demo_badge_active(w));
    EXPECT_FALSE(env.dot_source("demo"));
    EXPECT_TRUE(env.dot_source("update")) << "an available update keeps the dot";
    EXPECT_EQ(env.tooltip(), "About Tallmere Pelko");
}

TEST(Onboarding, TheCardCoversTheDockAreaAfterTheDelay) {
    OnboardingWindow env;
    MainWindow& w = env.shown();
    QToolBar* top = P::dock_top_toolbar(w);
    QToolBar* bottom = P::dock_bottom_toolbar(w);
    ASSERT_TRUE(top && bottom);
    // The first load of an empty data folder asked for the card; nothing shows before the delay.
    ASSERT_GE(env.scheduled_count(UI_UPDATE_DELAY_MS), 1);
    EXPECT_FALSE(P::overlay(w)->isVisible());
    env.run_scheduled(UI_UPDATE_DELAY_MS);
    ASSERT_TRUE(P::overlay(w)->isVisible());
    // QRect counts its bottom edge as the last row inside, hence the steps of one: if the toolbar
    // covers rows 0 to 39, its bottom is 39 and the card begins at row 40. The rows meet without a
    // gap or an overlap.
    const QRect r = P::overlay(w)->geometry();
    EXPECT_EQ(r.left(), 0);
    EXPECT_EQ(r.width(), w.width());
    EXPECT_EQ(r.top(), top->geometry().bottom() + 1) << "the first row below the control toolbar";
    EXPECT_EQ(r.bottom(), bottom->geometry().top() - 1) << "the last row above the timeline";
    EXPECT_EQ(P::dock_area_rect(w), r);
}

TEST(Onboarding, ClosingTheCardFliesToHomeAndOffersTheDemoInAbout) {
    OnboardingWindow env;
    MainWindow& w = env.shown();
    env.run_scheduled(UI_UPDATE_DELAY_MS);
    EmptyStateOverlay& card = *P::overlay(w);
    ASSERT_TRUE(card.isVisible());
    card.close_btn->click();
    EXPECT_FALSE(card.isVisible());
    // The wiring of the card's signal is the window's construction; its handler is this.
    P::empty_state_dismissed(w);
    QVariantAnimation* a = anim(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(P::demo_badge_active(w)) << "the badge appears when the dot lands";
    // Jumps to the end of the flight, whose landing callback turns on the badge. Until then the
    // check above must find it off.
    a->setCurrentTime(600);
    EXPECT_TRUE(P::demo_badge_active(w));
    EXPECT_EQ(env.tooltip(), "Try Demo");

    // About, twice: built once, centred each time, the demo offered while the badge is on.
    std::vector<bool> demo_offered;
    std::vector<AboutDialog*> built;
    P::run_dialog(w) = [&](QWidget& dialog) {
        auto& about = dynamic_cast<AboutDialog&>(dialog);
        built.push_back(&about);
        // isHidden reports the button's own state. isVisible would also be false whenever the
        // dialog around it is not on screen, and so could not tell the two cases apart.
        demo_offered.push_back(!AboutDialogProbe::demo_btn(about)->isHidden());
        EXPECT_EQ(about.x(), w.x() + static_cast<int>(std::floor((w.width() - about.width()) / 2.0)));
        EXPECT_EQ(about.y(), w.y() + static_cast<int>(std::floor((w.height() - about.height()) / 2.0)));
        return 0;
    };
    P::home_clicked(w);
    // The window moves between the two openings, so a position remembered from the first one would
    // fail the centring check in the second.
    w.move(w.x() + 50, w.y() + 20);
    P::hide_empty_state(w);  // resolved: the badge goes
    P::home_clicked(w);
    ASSERT_EQ(built.size(), 2u);
    EXPECT_EQ(built[0], built[1]) << "one About dialog per run";
    EXPECT_EQ(demo_offered, (std::vector<bool>{true, false}));
}

TEST(Onboarding, AboutAfterAFailedCheckSaysSoAndAfterALaterGoodOneIsUpToDate) {
    OnboardingWindow env;
    MainWindow& w = env.shown();
    std::vector<std::string> texts, tips;
    P::run_dialog(w) = [&](QWidget& dialog) {
        const QPushButton* b = AboutDialogProbe::update_btn(dynamic_cast<AboutDialog&>(dialog));
        texts.push_back(b->text().toStdString());
        tips.push_back(b->toolTip().toStdString());
        return 0;
    };
    P::home_clicked(w);  // no check has finished yet
    UpdateInfo failed;
    failed.failure = "Failed to fetch versions: Could not resolve host";
    w.note_update_check(failed);  // the start-up check's road
    P::home_clicked(w);
    UpdateInfo current;
    current.latest_version = "1.0.0";
    P::update_result(w, current);  // a later periodic check
    P::home_clicked(w);
    P::update_result(w, std::nullopt);  // the check itself broke
    P::home_clicked(w);
    w.note_update_check(current);
    P::home_clicked(w);
    // One entry for each time About was opened: before any check, after a failure, after a good
    // result, after a result that is missing altogether, and after a good one again. The latest
    // result decides, whichever of the two calls brought it, and the tip is empty again once a
    // check succeeds.
    EXPECT_EQ(texts, (std::vector<std::string>{"Up to Date", "Update check failed", "Up to Date", "Update check failed",
                                               "Up to Date"}));
    EXPECT_EQ(tips, (std::vector<std::string>{"", UPDATE_CHECK_FAILED_TIP, "", UPDATE_CHECK_FAILED_TIP, ""}));
}

TEST(Onboarding, TryDemoFromAboutBringsTheCardBack) {
    OnboardingWindow env;
    MainWindow& w = env.shown();
    // Runs the card's first showing and so uses up its scheduled task. The count of 1 further down
    // can then only be the task that Try Demo scheduled.
    env.run_scheduled(UI_UPDATE_DELAY_MS);
    P::overlay(w)->hide();
    P::show_demo_badge(w);
    P::top_bar(w)->notify("update", true);
    P::prebuild_about(w);
    emit P::about_dialog(w)->try_demo_requested();
    EXPECT_FALSE(P::demo_badge_active(w)) << "removed at once";
    EXPECT_FALSE(env.dot_source("demo"));
    EXPECT_TRUE(env.dot_source("update"));
    EXPECT_FALSE(P::overlay(w)->isVisible());
    EXPECT_EQ(env.run_scheduled(UI_UPDATE_DELAY_MS), 1);
    EXPECT_TRUE(P::overlay(w)->isVisible());
    EXPECT_EQ(P::overlay(w)->geometry(), P::dock_area_rect(w));
}

// A Load (the Settings dialog's Local Database page) over the card shown in a fresh data folder:
// one that fails leaves the card; one that opens its day hides it, as the sample's does.
TEST(Onboarding, ALoadThatOpensItsDayHidesTheCard) {
    OnboardingWindow env;
    MainWindow& w = env.shown();
    env.run_scheduled(UI_UPDATE_DELAY_MS);
    ASSERT_TRUE(P::overlay(w)->isVisible());
    P::show_demo_badge(w);

    // The path is valid but no file is there yet, so the first load fails with a warning. Creating
    // the file afterwards and loading the same path again leaves the file itself as the only
    // difference between the two attempts.
    const auto day = env.data_dir() / "SPX_Pelko_IBKR_07012026.db";
    w.load_history_file(day);
    EXPECT_EQ(env.warnings, (std::vector<std::string>{"Load Failed"}));
    EXPECT_TRUE(P::overlay(w)->isVisible()) << "nothing opened";

    make_day_file(day, DaySpec{}.with_rows(5).with_strikes({5990, 6000, 6010}));
    w.load_history_file(day);
    // Still the one warning from the failed attempt; the load that worked added none.
    EXPECT_EQ(env.warnings.size(), 1u);
    EXPECT_EQ(env.status().rfind("History loaded", 0), 0u) << env.status();
    EXPECT_FALSE(P::overlay(w)->isVisible());
    EXPECT_FALSE(P::demo_badge_active(w)) << "the card's badge goes with it";
}

TEST(Onboarding, ADownloadedSampleOpensInTheHistoryViewAtItsLastSnapshot) {
    OnboardingWindow env;
    MainWindow& w = env.shown();
    env.run_scheduled(UI_UPDATE_DELAY_MS);
    ASSERT_TRUE(P::overlay(w)->isVisible());
    P::show_demo_badge(w);

    // A path with nothing behind it: only the line is logged; the card stays.
    const auto missing = env.data_dir() / "SPX_Pelko_IBKR_07012026_sample.db";
    emit P::overlay(w)->sample_downloaded(QString::fromStdString(missing.string()));
    EXPECT_TRUE(env.logs.contains("[SAMPLE] Loading downloaded sample: " + missing.string()));
    EXPECT_TRUE(P::overlay(w)->isVisible());
    EXPECT_TRUE(P::demo_badge_active(w));

    make_day_file(missing, DaySpec{}.with_rows(12).with_strikes({5990, 6000, 6010}));
    // The same path is announced a second time, now with a file of 12 rows behind it. Those rows
    // come back below as 12 snapshots in the status and 12 timestamps on the slider.
    emit P::overlay(w)->sample_downloaded(QString::fromStdString(missing.string()));
    EXPECT_FALSE(P::overlay(w)->isVisible());
    EXPECT_FALSE(P::demo_badge_active(w));
    EXPECT_EQ(env.tooltip(), "About Tallmere Pelko");
    EXPECT_EQ(env.status().rfind("History loaded", 0), 0u) << env.status();
    EXPECT_NE(env.status().find("12 snapshots"), std::string::npos) << env.status();
    EXPECT_FALSE(SessionProbe::is_live_mode(*w.session()));
    TimeSlider& slider = *P::time_slider(w);
    ASSERT_NE(slider.slider, nullptr);
    // Compared with the slider's own maximum, so the check holds whatever number its positions
    // start from.
    EXPECT_EQ(slider.slider->value(), slider.slider->maximum()) << "on the last snapshot";
    EXPECT_EQ(slider.timestamps.size(), 12u);
    ASSERT_NE(P::last_snapshot(w), nullptr);
    EXPECT_NE(P::last_snapshot(w)->gex_data, nullptr);
}

}  // namespace
}  // namespace pelko::test
