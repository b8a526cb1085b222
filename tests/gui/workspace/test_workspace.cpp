// The workspace: first-run arrangement and registration, spawn and close, and the frame fan-out.
#include <stdexcept>
#include <string>
#include <vector>

#include <QScrollArea>
#include <QSplitter>
#include <gtest/gtest.h>

#include "gui/panels/base_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/workspace/dock_widgets.h"
#include "support/log_capture.h"
#include "workspace_fixture.h"

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;
using test::WorkspaceBench;
using test::WsProbe;

// Drives a whole workspace on a test bench and checks what it builds, stores, logs and feeds to
// its panels. A test first seeds the stored lists of open slots, then builds, then acts through
// docks, launcher clicks or frames; the effects are read back from the settings sections, the stub
// panels, the fake host window and the captured log. Settings must be seeded before the build, as
// that is when they are read. Closing a dock is finished in a later event loop turn, so those
// tests run one turn before they look.
std::vector<std::string> tab_ids(ads::CDockAreaWidget* area) {
    std::vector<std::string> out;
    // A dock's object name has five characters ahead of the panel id, which substr(5) cuts off; on
    // a name shorter than that it would throw.
    for (int i = 0; i < area->dockWidgetsCount(); ++i)
        out.push_back(area->dockWidget(i)->objectName().toStdString().substr(5));
    return out;
}

// Builds a stored open-slots list with one record per id. For example, list({"heatmap_2"},
// "source", "gamma") gives [{"id":"heatmap_2","source":"gamma"}]; without entry_key a record holds
// just its id. Json keeps keys in insertion order and compares them in that order, so the id has
// to go in first.
Json list(std::initializer_list<const char*> ids, const char* entry_key = nullptr, const char* source = "x") {
    Json out = Json::array();
    for (const char* id : ids) {
        Json rec{{"id", id}};
        if (entry_key) rec[entry_key] = source;
        out.push_back(rec);
    }
    return out;
}

// ---- construction and first-run arrangement

TEST(WorkspaceBuild, NothingStoredGivesTheDefaultArrangement) {
    WorkspaceBench b;
    // With the keys gone there is no open-slots list at all, which differs from lists that are
    // present but empty: only the former leads to the default arrangement.
    for (const auto& k : b.state().keys()) b.state().erase(k);
    Workspace& ws = b.build(false);

    ads::CDockWidget* sidebar = ws.dock("metrics");
    ASSERT_NE(sidebar, nullptr);
    EXPECT_FALSE(sidebar->isClosed());
    ads::CDockAreaWidget* centre = ws.dock("exposure_1")->dockAreaWidget();
    ASSERT_NE(centre, nullptr);
    EXPECT_FALSE(same_object(centre, sidebar->dockAreaWidget()));
    EXPECT_EQ(tab_ids(centre), (std::vector<std::string>{"exposure_1", "exposure_2", "heatmap_1", "heatmap_2",
                                                         "timeseries_1", "gamma_regime", "atm_straddle", "vol_skew",
                                                         "vol_spread", "daily_vrp"}));
    EXPECT_EQ(centre->currentIndex(), 0);
    // The sidebar's area left of the tabs, at the sidebar's own width.
    auto* splitter = qobject_cast<QSplitter*>(sidebar->dockAreaWidget()->parentWidget());
    // A failed cast means the two areas do not share a splitter, and the lines below would
    // dereference null.
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->indexOf(sidebar->dockAreaWidget()), 0);
    BasePanel* sp = ws.panel("metrics");
    const int w = std::max(sp->sizeHint().width(), sp->minimumSizeHint().width());
    // The splitter has not had its first layout yet and holds the sizes scaled to its width.
    const QList<int> sizes = splitter->sizes();
    ASSERT_EQ(sizes.size(), 2);
    // Compares shares, not pixels, because the splitter's sizes are scaled. Sizes of 300 and 900
    // give 0.25, which matches a 300 px sidebar in a 1200 px window.
    const double share = static_cast<double>(sizes[0]) / (sizes[0] + sizes[1]);
    EXPECT_NEAR(share, static_cast<double>(w) / b.host.window.width(), 0.01);

    // Every launcher, in order, with its title and category.
    std::vector<std::string> ids, titles;
    for (const auto& l : b.bar.launchers) {
        ids.push_back(l.id);
        titles.push_back(l.title);
    }
    EXPECT_EQ(ids, LAUNCHER_ORDER());
    EXPECT_EQ(titles, (std::vector<std::string>{"Overall View", "Exposure Panel", "Heatmap Panel", "Timeseries Panel",
                                                "Regime", "ATM Volatility", "Volatility Skew", "Volatility Spread",
                                                "Daily Volatility Risk Premium"}));
    // Index 7 is Volatility Spread and index 1 is Exposure Panel in the title list above.
    EXPECT_EQ(b.bar.launchers[7].category, "big_picture");
    EXPECT_EQ(b.bar.launchers[1].category, "intraday");
}

TEST(WorkspaceBuild, SidebarListDecidesOnlyItsVisibility) {
    WorkspaceBench b;
    // The sidebar is not among the open ids here, yet its panel and dock must exist, closed and
    // already placed in an area.
    b.open_only({{"exposure_open_slots", list({"exposure_2"}, "exposure", "delta")}});
    Workspace& ws = b.build(false);
    ads::CDockWidget* sidebar = ws.dock("metrics");
    ASSERT_NE(sidebar, nullptr);
    EXPECT_TRUE(sidebar->isClosed());
    EXPECT_NE(sidebar->dockAreaWidget(), nullptr);
    EXPECT_NE(ws.panel("metrics"), nullptr);
    // The value under the record's "exposure" key arrives as the panel's source.
    EXPECT_EQ(b.stub("exposure_2")->source, std::optional<std::string>("delta"));

    // A second pass keeps the one sidebar where it is and follows its list again.
    ads::CDockAreaWidget* area = sidebar->dockAreaWidget();
    // Takes the other docks away through their entries, so this has to come before the entries are
    // erased; entries left behind would still name docks that are gone.
    for (auto& [id, e] : WsProbe::entries(ws))
        if (id != "metrics") e.dock->deleteDockWidget();
    std::erase_if(WsProbe::entries(ws), [](const auto& kv) { return kv.first != "metrics"; });
    b.state().put("metrics_open_slots", list({"metrics"}));
    // The second pass finds the sidebar's entry still there and must reuse it, now open because
    // its list names it.
    WsProbe::create_instances(ws);
    EXPECT_EQ(ws.dock("metrics"), sidebar);
    EXPECT_FALSE(sidebar->isClosed());
    EXPECT_TRUE(same_object(sidebar->dockAreaWidget(), area));
    int sidebars = 0;
    // Adds 1 for each panel with the sidebar's id, so a duplicate that the lookup by id would hide
    // shows up as 2.
    for (BasePanel* p : ws.panels()) sidebars += p->PANEL_ID == "metrics";
    EXPECT_EQ(sidebars, 1);
}

TEST(WorkspaceBuild, OnlyTheSidebarOpenMakesNoRightHandArea) {
    WorkspaceBench b;
    b.open_only({{"metrics_open_slots", list({"metrics"})}});
    Workspace& ws = b.build(false);
    // One area means that no empty second area was made for tabs that do not exist.
    EXPECT_EQ(ws.manager()->dockAreaCount(), 1);
    EXPECT_EQ(ws.panels().size(), 1u);
    // The accessors answer none for ids never registered; the list handed out is a copy.
    EXPECT_EQ(ws.panel("exposure_1"), nullptr);
    EXPECT_EQ(ws.dock("nothing"), nullptr);
    auto copy = ws.panels();
    copy.clear();
    EXPECT_EQ(ws.panels().size(), 1u);
}

TEST(WorkspaceBuild, RecordWithoutSourceBuildsWithNone) {
    WorkspaceBench b;
    // Slot 3 is open without slots 1 and 2: the stored id is used as it stands and slots are not
    // renumbered.
    b.open_only({{"heatmap_open_slots", Json::parse(R"([{"id":"heatmap_3"}])")}});
    b.build(false);
    ASSERT_NE(b.stub("heatmap_3"), nullptr);
    // A missing key must come through as no source, not as an empty string.
    EXPECT_EQ(b.stub("heatmap_3")->source, std::nullopt);
}

TEST(WorkspaceBuild, FailingOnceOpensAtFactorySettingsFailingTwiceIsSkipped) {
    for (int failures : {1, 2}) {
        SCOPED_TRACE(failures);
        WorkspaceBench b;
        b.open_only({{"heatmap_open_slots", list({"heatmap_1", "heatmap_2"}, "source", "gamma")}});
        // Both sections get settings for both heatmaps. Only those of heatmap_1 may be wiped; the
        // heatmap_2 key shows that the reset goes by panel and does not clear the section.
        for (Section* s : {&b.ui(), &b.chart()}) {
            s->put("heatmap_1_spec", 5);
            s->put("heatmap_1_zoom", 2);
            s->put("heatmap_2_spec", "charm/oi/zero");
        }
        // The number of builds that fail in a row. With 1 the retry at factory settings succeeds;
        // with 2 the retry fails too and the panel is left out.
        b.stubs.fail_builds["heatmap_1"] = failures;
        test::LogCapture logs;
        Workspace& ws = b.build(false);
        EXPECT_EQ(logs.count("[WORKSPACE] 'heatmap_1' could not be built from its saved settings - reset to factory settings"), 1);
        EXPECT_EQ(logs.count("[WORKSPACE] 'heatmap_1' could not be built at factory settings either - skipped"),
                  failures == 2 ? 1 : 0);
        // The saved settings are gone in both rounds, whether or not the retry then worked.
        for (Section* s : {&b.ui(), &b.chart()}) {
            EXPECT_FALSE(s->contains("heatmap_1_spec"));
            EXPECT_FALSE(s->contains("heatmap_1_zoom"));
            EXPECT_TRUE(s->contains("heatmap_2_spec"));
        }
        EXPECT_EQ(ws.dock("heatmap_1") != nullptr, failures == 1);
        ASSERT_NE(ws.dock("heatmap_2"), nullptr);
        // The neighbour must still find a place when the first heatmap, which would have opened
        // the area, was skipped.
        EXPECT_NE(ws.dock("heatmap_2")->dockAreaWidget(), nullptr);
    }
}

TEST(WorkspaceBuild, RegistrationWiresTheSharedSignalsToTheWindow) {
    for (bool handlers : {true, false}) {
        WorkspaceBench b;
        // Without handlers the window offers nothing to call, and the signals must then end
        // quietly instead of calling an empty function.
        b.host.with_handlers = handlers;
        b.open_only({{"exposure_open_slots", list({"exposure_1"}, "exposure", "gex")}});
        b.build(false);
        test::StubPanel* p = b.stub("exposure_1");
        emit p->strike_range_step(2);
        emit p->time_window_step(-1);
        EXPECT_EQ(b.host.strike_steps.size(), handlers ? 1u : 0u);
        EXPECT_EQ(b.host.time_steps.size(), handlers ? 1u : 0u);
        if (handlers) {
            // The panel emits only the step; the wiring adds the panel's id, so the window knows
            // who asked.
            EXPECT_EQ(b.host.strike_steps[0], std::make_pair(std::string("exposure_1"), 2));
            EXPECT_EQ(b.host.time_steps[0], std::make_pair(std::string("exposure_1"), -1));
        }
        // A refresh reaches the display step only when the host has a snapshot, so it is set
        // before the signal is sent.
        b.host.snapshot = true;
        emit p->refresh_requested();
        EXPECT_EQ(b.host.displays, 1);
        emit p->title_changed("Renamed");
        // The title goes to the dock, with or without window handlers.
        EXPECT_EQ(b.ws->dock("exposure_1")->windowTitle(), "Renamed");
    }
}

TEST(WorkspaceBuild, TheSidebarDockHoldsThePanelItselfAtItsOwnMinimum) {
    WorkspaceBench b;
    b.open_only({{"metrics_open_slots", list({"metrics"})}, {"vol_skew_open_slots", list({"vol_skew"})}});
    Workspace& ws = b.build();
    ads::CDockWidget* d = ws.dock("metrics");
    BasePanel* sidebar = ws.panel("metrics");
    // The panel is the dock's direct content. A scroll area in between would report its own
    // minimum size and not the panel's.
    EXPECT_EQ(d->widget(), sidebar);
    EXPECT_TRUE(d->findChildren<QScrollArea*>().isEmpty());
    for (QSize window : {QSize(900, 1400), QSize(1600, 900)}) {
        b.host.window.resize(window);
        // Lets the layout settle after the resize before the hint is read.
        test::next_turn();
        EXPECT_EQ(d->minimumSizeHint(), sidebar->minimumSizeHint()) << window.width();
    }
}

// ---- spawn, placement and close

TEST(WorkspaceSpawn, FloatingGeometryCascadesFloorsAndClamps) {
    const QPoint centre(1000, 600);
    // A null rectangle stands for no screen, so the cases that use it are not clamped.
    const QRect none;
    struct Case {
        int visible;
        int off;
    };
    // The step is 28 px for each window already visible and starts over after five: 4 gives 112, 5
    // gives 0 and 7 gives 2 * 28 = 56.
    for (Case c : {Case{0, 0}, {1, 28}, {2, 56}, {3, 84}, {4, 112}, {5, 0}, {7, 56}}) {
        QRect r = detail::float_centred_geometry({400, 400}, centre, c.visible, none);
        EXPECT_EQ(r, QRect(1000 - 200 + c.off, 600 - 200 + c.off, 400, 400)) << c.visible;
    }
    // Sizes below the floor of 380 by 320 are raised one dimension at a time: the width here, the
    // height on the next line.
    EXPECT_EQ(detail::float_centred_geometry({300, 500}, centre, 0, none).size(), QSize(380, 500));
    EXPECT_EQ(detail::float_centred_geometry({900, 200}, centre, 0, none).size(), QSize(900, 320));
    // Centring uses the size after the floor: the height 301 becomes 320, so the top is 600 - 160.
    // Half of 901 is cut to 450.
    EXPECT_EQ(detail::float_centred_geometry({901, 301}, centre, 0, none).topLeft(), QPoint(1000 - 450, 600 - 160));
    // Kept inside the screen: the size is cut first, then the window moved in.
    const QRect screen(0, 0, 1920, 1200);
    EXPECT_EQ(detail::float_centred_geometry({2500, 400}, {960, 600}, 0, screen), QRect(0, 400, 1920, 400));
    // Without the clamp the left would be 1900 - 200 + 112 = 1812 and the top 1102; they are
    // pulled back to 1920 - 400 = 1520 and 1200 - 400 = 800.
    EXPECT_EQ(detail::float_centred_geometry({400, 400}, {1900, 1190}, 4, screen), QRect(1520, 800, 400, 400));
    EXPECT_EQ(detail::float_centred_geometry({400, 400}, {10, 10}, 0, screen), QRect(0, 0, 400, 400));
}

TEST(WorkspaceSpawn, SpawnTakesTheLowestFreeSlotAtFactorySettings) {
    WorkspaceBench b;
    // Slots 3 and 1 are open, in that order, which leaves 2 as the lowest free one.
    b.open_only({{"exposure_open_slots", Json::parse(R"([{"id":"exposure_3","exposure":"vanna"},
                                                       {"id":"exposure_1","exposure":"gex"}])")}});
    // Leftovers in the free slot. The new panel must not inherit them: the spec ends up naming gex
    // instead of charm and the colour is gone.
    b.ui().put("exposure_2_spec", "classic/charm/zero/oi");
    b.chart().put("exposure_2_color", "red");
    Workspace& ws = b.build();
    b.host.snapshot = true;
    test::LogCapture logs;
    b.click("launch_exposure");
    ASSERT_NE(ws.dock("exposure_2"), nullptr);
    EXPECT_TRUE(ws.dock("exposure_2")->isFloating());
    EXPECT_EQ(b.stub("exposure_2")->source, std::optional<std::string>("gex"));
    EXPECT_EQ(b.ui().get("exposure_2_spec"), "classic/gex/zero/oi");
    EXPECT_FALSE(b.chart().contains("exposure_2_color"));
    // The new record goes to the end; the list keeps the order of opening and is not sorted by
    // slot.
    EXPECT_EQ(b.state().get("exposure_open_slots"),
              Json::parse(R"([{"id":"exposure_3","exposure":"vanna"},{"id":"exposure_1","exposure":"gex"},
                               {"id":"exposure_2","exposure":"gex"}])"));
    // The spawn itself runs the display step once, because the host has a snapshot.
    EXPECT_EQ(b.host.displays, 1);
    EXPECT_TRUE(logs.contains("[WORKSPACE] Exposure instance spawned: exposure_2 -> gex", "INFO"));
    // A spawn starts the save timer.
    EXPECT_TRUE(WsProbe::save_timer(ws)->isActive());

    // At the cap: the line, the flash, nothing else.
    b.click("launch_exposure");
    EXPECT_TRUE(logs.contains("[WORKSPACE] Exposure instance cap (3) reached", "INFO"));
    EXPECT_EQ(b.bar.flashed, std::vector<std::string>{"launch_exposure"});
    EXPECT_EQ(b.state().get("exposure_open_slots").size(), 3u);
    EXPECT_EQ(ws.panels().size(), 4u);  // the sidebar's list is empty, but it is always built
}

TEST(WorkspaceSpawn, SpawnedWindowsOpenCentredAndCascade) {
    WorkspaceBench b;
    b.open_only({});
    // The first hint is below the minimum width and the second below the minimum height, so both
    // floors show up in real windows.
    b.stubs.hints["gamma_regime"] = {300, 500};
    b.stubs.hints["gamma_regime#2"] = {900, 200};
    Workspace& ws = b.build();
    b.host.window.move(100, 80);
    // The move has to take effect before the window's centre is read below.
    test::next_turn();
    const std::vector<std::string> slot_ids{"gamma_regime", "gamma_regime#2", "gamma_regime#3"};
    for (std::size_t i = 0; i < slot_ids.size(); ++i) {
        ASSERT_TRUE(ws.spawn_singleton_instance("gamma_regime"));
        test::next_turn();
        ads::CFloatingDockContainer* fw = ws.dock(slot_ids[i])->dockContainer()->floatingWidget();
        ASSERT_NE(fw, nullptr);
        // The helper's figures are checked in a test of their own. This one checks what the
        // workspace feeds it: the panel's hint, the window's centre, the number of windows already
        // floating (0, 1, 2) and the screen.
        const QRect expected = detail::float_centred_geometry(
            b.stubs.hint_for(slot_ids[i]), b.host.window.frameGeometry().center(), static_cast<int>(i),
            b.host.window.screen()->availableGeometry());
        EXPECT_EQ(fw->geometry().size(), expected.size()) << slot_ids[i];
        EXPECT_EQ(fw->geometry().topLeft(), expected.topLeft()) << slot_ids[i];
    }
    EXPECT_EQ(ws.dock("gamma_regime")->dockContainer()->floatingWidget()->size(), QSize(380, 500));
    // 900 px wide is cut to the screen when the screen is narrower.
    const int screen_w = b.host.window.screen()->availableGeometry().width();
    EXPECT_EQ(ws.dock("gamma_regime#2")->dockContainer()->floatingWidget()->size(), QSize(std::min(900, screen_w), 320));
    test::LogCapture logs;
    // The fourth instance is refused with false and a log line; an unknown family below gets false
    // too.
    EXPECT_FALSE(ws.spawn_singleton_instance("gamma_regime"));
    EXPECT_TRUE(logs.contains("[WORKSPACE] gamma_regime instance cap (3) reached", "INFO"));
    EXPECT_FALSE(ws.spawn_singleton_instance("not_a_family"));
}

TEST(WorkspaceSpawn, CloseIsDeferredThenDestroysWipesAndFreesTheSlot) {
    WorkspaceBench b;
    // The second instance of a singleton carries "#2" in its id, while the first has the bare
    // family name.
    b.open_only({{"gamma_regime_open_slots", list({"gamma_regime", "gamma_regime#2"})},
                 {"heatmap_open_slots", list({"heatmap_1", "heatmap_2"}, "source", "gamma")}});
    Workspace& ws = b.build();
    b.ui().put("gamma_regime_zoom", 3);
    b.chart().put("heatmap_1_color", "red");
    test::LogCapture logs;

    ws.dock("gamma_regime")->closeDockWidget();
    ws.dock("heatmap_1")->closeDockWidget();
    // Nothing runs inside the framework's close.
    EXPECT_NE(ws.panel("gamma_regime"), nullptr);
    // The deferred half of the close runs here: destroy the panel, wipe its settings, drop its
    // record.
    test::next_turn();
    EXPECT_EQ(ws.panel("gamma_regime"), nullptr);
    EXPECT_EQ(ws.panel("heatmap_1"), nullptr);
    EXPECT_FALSE(b.ui().contains("gamma_regime_zoom"));
    EXPECT_FALSE(b.chart().contains("heatmap_1_color"));
    // This key begins with the closed panel's id as well, but it lies in the state section and
    // must survive the wipe, shortened by one record.
    EXPECT_EQ(b.state().get("gamma_regime_open_slots"), list({"gamma_regime#2"}));
    EXPECT_EQ(b.state().get("heatmap_open_slots"), list({"heatmap_2"}, "source", "gamma"));
    // The host is told of each destroyed panel, in the order of closing.
    EXPECT_EQ(b.host.forgotten, (std::vector<std::string>{"gamma_regime", "heatmap_1"}));
    EXPECT_TRUE(logs.contains("[WORKSPACE] instance destroyed: gamma_regime", "INFO"));

    // The first free id in order comes back.
    ASSERT_TRUE(ws.spawn_singleton_instance("gamma_regime"));
    EXPECT_NE(ws.panel("gamma_regime"), nullptr);
    // The freed id is reused, but its record is added at the end, behind "#2".
    EXPECT_EQ(b.state().get("gamma_regime_open_slots"), list({"gamma_regime#2", "gamma_regime"}));
}

TEST(WorkspaceSpawn, CloseAndReopenInOneTurnKeepsTheInstance) {
    WorkspaceBench b;
    b.open_only({{"vol_skew_open_slots", list({"vol_skew"})}});
    Workspace& ws = b.build();
    BasePanel* p = ws.panel("vol_skew");
    // Only the state at the end of the turn matters here: the dock is open again when the deferred
    // close runs, so nothing is destroyed.
    ws.dock("vol_skew")->toggleView(false);
    ws.dock("vol_skew")->toggleView(true);
    test::next_turn();
    // Comparing pointers shows that the panel survived and was not destroyed and rebuilt under the
    // same id.
    EXPECT_EQ(ws.panel("vol_skew"), p);

    // Closed, opened and closed again: the first deferred close destroys, the second does nothing.
    ws.dock("vol_skew")->toggleView(false);
    ws.dock("vol_skew")->toggleView(true);
    ws.dock("vol_skew")->toggleView(false);
    test::LogCapture logs;
    test::next_turn();
    EXPECT_EQ(ws.panel("vol_skew"), nullptr);
    EXPECT_EQ(logs.count("[WORKSPACE] instance destroyed: vol_skew"), 1);
}

TEST(WorkspaceSpawn, TheSidebarIsHiddenAndShownNeverCopied) {
    WorkspaceBench b;
    b.open_only({{"metrics_open_slots", list({"metrics"})}, {"vol_skew_open_slots", list({"vol_skew"})}});
    Workspace& ws = b.build();
    BasePanel* sidebar = ws.panel("metrics");
    test::LogCapture logs;
    ws.dock("metrics")->closeDockWidget();
    test::next_turn();
    EXPECT_EQ(ws.panel("metrics"), sidebar);
    EXPECT_TRUE(ws.dock("metrics")->isClosed());
    // Hiding empties the stored list even though the panel lives on.
    EXPECT_EQ(b.state().get("metrics_open_slots"), Json::array());
    EXPECT_TRUE(logs.contains("[WORKSPACE] metrics hidden (kept alive for the pinned cards)", "INFO"));
    // The first click opens the hidden sidebar. The second finds it open and must leave it open
    // and in front, not toggle it shut or make a copy.
    for (int i = 0; i < 2; ++i) {
        b.click("metrics");
        EXPECT_FALSE(ws.dock("metrics")->isClosed());
        EXPECT_TRUE(ws.dock("metrics")->isCurrentTab());
    }
    EXPECT_TRUE(b.bar.flashed.empty());
    EXPECT_EQ(ws.panels().size(), 2u);
    EXPECT_EQ(b.state().get("metrics_open_slots"), list({"metrics"}));
}

TEST(WorkspaceSpawn, AClosingWindowWipesNothing) {
    WorkspaceBench b;
    b.open_only({});
    Workspace& ws = b.build();
    ASSERT_TRUE(ws.spawn_family_instance("timeseries", "sell_pressure"));
    b.ui().put("timeseries_1_zoom", 2);
    // Must be set before the hide: the closes that follow from it are then taken as part of the
    // shutdown.
    WsProbe::set_shutting_down(ws, true);
    // The library closes every panel of a floating window hidden from code.
    ws.dock("timeseries_1")->dockContainer()->floatingWidget()->hide();
    test::next_turn();
    EXPECT_NE(ws.panel("timeseries_1"), nullptr);
    EXPECT_TRUE(b.ui().contains("timeseries_1_zoom"));
    // The record stays in the list with its source, so the panel is still listed as open in the
    // stored state.
    EXPECT_EQ(b.state().get("timeseries_open_slots"), list({"timeseries_1"}, "source", "sell_pressure"));
}

// ---- fan-out

TEST(WorkspaceFanOut, FrontTabsAreFedAndABehindTabCatchesUpOnce) {
    WorkspaceBench b;
    b.open_only({{"vol_skew_open_slots", list({"vol_skew"})}, {"daily_vrp_open_slots", list({"daily_vrp"})}});
    Workspace& ws = b.build();
    test::StubPanel* a = b.stub("vol_skew");
    test::StubPanel* bb = b.stub("daily_vrp");
    ads::CDockAreaWidget* area = ws.dock("vol_skew")->dockAreaWidget();
    // Both panels share one area and this one is in front; the counts below depend on that.
    ASSERT_TRUE(ws.dock("vol_skew")->isCurrentTab());
    for (int i = 0; i < 5; ++i) ws.update_panels(test::frame(), PanelView{});
    EXPECT_EQ(a->frames, 5);
    EXPECT_EQ(bb->frames, 0);
    // The panel behind the tab is not drawn, but its tab's words follow every frame.
    EXPECT_EQ(bb->undrawn, 5);
    EXPECT_EQ(bb->last_undrawn, WsProbe::last_chart_params(ws));
    EXPECT_EQ(a->undrawn, 0);
    area->setCurrentIndex(1);
    // The panel gets the latest frame at once on coming forward, without waiting for the next one,
    // and gets it once, not once for each of the five it missed.
    EXPECT_EQ(bb->frames, 1);
    area->setCurrentIndex(0);
    // It was in front for the last frame already, so coming back feeds it nothing new; the same
    // goes for the other panel two lines on.
    EXPECT_EQ(a->frames, 5);
    area->setCurrentIndex(1);
    EXPECT_EQ(bb->frames, 1);

    // An empty frame is a frame: a panel brought forward afterwards gets it.
    ws.update_panels(ChartParams::keyless(), PanelView{});
    area->setCurrentIndex(0);
    // Five frames while in front plus the empty one on coming forward.
    EXPECT_EQ(a->frames, 6);
    EXPECT_TRUE(a->last_params->is_keyless());
}

TEST(WorkspaceFanOut, TheSidebarIsFedWhileClosedAndOpenIdsCountEveryOpenDock) {
    WorkspaceBench b;
    b.open_only({{"metrics_open_slots", Json::array()},
                 {"exposure_open_slots", list({"exposure_1", "exposure_2"}, "exposure", "gex")}});
    Workspace& ws = b.build();
    ws.update_panels(test::frame(), PanelView{});
    // The sidebar's list is empty and its dock closed, yet it is fed like a visible panel.
    EXPECT_EQ(b.stub("metrics")->frames, 1);
    // A tab behind another still counts as open, while the closed sidebar does not.
    EXPECT_EQ(ws.get_open_panel_ids(), (std::set<std::string>{"exposure_1", "exposure_2"}));
}

TEST(WorkspaceFanOut, OnlyAPanelWithAnOverrideGetsItsOwnCopy) {
    WorkspaceBench b;
    b.open_only({{"vol_skew_open_slots", list({"vol_skew"})}, {"gamma_regime_open_slots", list({"gamma_regime"})}});
    Workspace& ws = b.build();
    ws.spawn_singleton_instance("vol_skew");  // vol_skew#2, floating: on screen
    PanelView view;
    view.panel_strike_count = 40;
    view.time_window_seconds = 600;
    // The override is keyed by the full instance id, so it applies to the second instance and not
    // to the first.
    view.panel_strike_overrides = {{"vol_skew#2", 20}};
    auto params = test::frame();
    ws.update_panels(params, view);
    test::StubPanel* own = b.stub("vol_skew#2");
    test::StubPanel* shared = b.stub("gamma_regime");
    ASSERT_EQ(own->frames, 1);
    EXPECT_EQ(own->last_params, params);
    EXPECT_EQ(own->last_view->panel_strike_count.opt(), std::optional<int>(20));
    // The copy differs only in the overridden strike count: 20 in place of 40. The time window is
    // carried over from the shared view.
    EXPECT_EQ(own->last_view->time_window_seconds.opt(), std::optional<int>(600));
    ASSERT_EQ(shared->frames, 1);
    EXPECT_EQ(shared->last_view->panel_strike_count.opt(), std::optional<int>(40));
}

// A second exception type, needed to show that a change of type counts as a new error.
struct PlaceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(WorkspaceFanOut, ErrorsAreLoggedOncePerKeyAndTheRecoveryOnce) {
    WorkspaceBench b;
    b.open_only({{"vol_skew_open_slots", list({"vol_skew"})}});
    Workspace& ws = b.build();
    test::StubPanel* p = b.stub("vol_skew");
    int n = 0;
    // The text changes with each throw, value 1, value 2, value 3, and must not make three log
    // lines: the message is no part of the key.
    p->fail = [&n] { throw std::runtime_error("value " + std::to_string(++n)); };
    test::LogCapture logs;
    for (int i = 0; i < 3; ++i) ws.update_panels(test::frame(), PanelView{});
    EXPECT_EQ(logs.count("[WORKSPACE] Panel update error (vol_skew): value"), 1);
    // A failed update still marks the panel as fed with this frame, so the same frame is not tried
    // again.
    EXPECT_EQ(WsProbe::fed(ws).at("vol_skew"), WsProbe::frame_serial(ws));
    p->fail = [] { throw PlaceError("other"); };
    ws.update_panels(test::frame(), PanelView{});
    EXPECT_TRUE(logs.contains("[WORKSPACE] Panel update error (vol_skew): other", "ERROR"));
    p->fail = nullptr;
    ws.update_panels(test::frame(), PanelView{});
    // The second good frame must not repeat the recovery line.
    ws.update_panels(test::frame(), PanelView{});
    EXPECT_EQ(logs.count("[WORKSPACE] Panel vol_skew updates again"), 1);
    // The same type was logged before the recovery. It is logged again, so a recovery has to
    // forget the last key.
    p->fail = [] { throw PlaceError("again"); };
    ws.update_panels(test::frame(), PanelView{});
    EXPECT_TRUE(logs.contains("[WORKSPACE] Panel update error (vol_skew): again", "ERROR"));

    // The key is the type name, an "@" and a place; a plain standard exception has nothing after
    // the "@".
    EXPECT_EQ(WsProbe::error_key(std::make_exception_ptr(std::runtime_error("a"))), "std::runtime_error@");
    EXPECT_EQ(WsProbe::error_key(std::make_exception_ptr(PlaceError("b"))),
              WsProbe::error_key(std::make_exception_ptr(PlaceError("c"))));
    // Searches for a part of the key because the way a type in an unnamed namespace is spelled
    // differs between compilers.
    EXPECT_NE(WsProbe::error_key(std::make_exception_ptr(PlaceError("b"))).find("PlaceError@"), std::string::npos);
}

TEST(WorkspaceFanOut, RefreshRunsTheDisplayStepOnlyWithASnapshotAndSwallowsItsFailure) {
    WorkspaceBench b;
    b.open_only({});
    Workspace& ws = b.build(false);
    WsProbe::refresh_full_display(ws);
    // Without a snapshot the display step is not called at all.
    EXPECT_EQ(b.host.displays, 0);
    b.host.snapshot = true;
    b.host.display = [] { throw std::runtime_error("no chain"); };
    test::LogCapture logs;
    // An exception that got out of this call would fail the test here; it has to end as a log
    // line.
    WsProbe::refresh_full_display(ws);
    EXPECT_EQ(b.host.displays, 1);
    EXPECT_TRUE(logs.contains("[WORKSPACE] Gated-compute refresh failed: no chain", "ERROR"));
}

TEST(WorkspaceFanOut, FuturesModeReachesPanelsRegisteredLater) {
    WorkspaceBench b;
    b.open_only({});
    Workspace& ws = b.build(false);
    // No panel to receive it has been spawned yet, so the workspace must remember the mode and
    // hand it to a panel on registration.
    ws.set_futures_mode(true);
    ASSERT_TRUE(ws.spawn_singleton_instance("atm_straddle"));
    EXPECT_TRUE(detail::BasePanelProbe::futures_mode(*ws.panel("atm_straddle")));
    // The other direction: a change of mode also reaches panels that are already registered.
    ws.set_futures_mode(false);
    EXPECT_FALSE(detail::BasePanelProbe::futures_mode(*ws.panel("atm_straddle")));
}

}  // namespace
}  // namespace pelko
