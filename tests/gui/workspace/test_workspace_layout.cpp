// The maximize of a panel, and the docking library's behaviour the workspace builds on.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <DockContainerWidget.h>
#include <DockSplitter.h>
#include <FloatingDockContainer.h>

#include "config/config_files.h"
#include "gui/panels/base_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/workspace/dock_widgets.h"
#include "gui/workspace/layout_settling.h"
#include "support/log_capture.h"
#include "support/qt_messages.h"
#include "broken_layouts.h"
#include "workspace_fixture.h"

namespace pelko {
namespace {

using Json = nlohmann::ordered_json;
using test::WorkspaceBench;
using test::WsProbe;

// Gives the form the stored open-slot lists take, an array of objects with one id each:
// ids({"metrics"}) is [{"id": "metrics"}]. Order is kept and repeats are not dropped, so the
// result can also be compared with a stored list as a whole.
Json ids(std::initializer_list<const char*> list) {
    Json out = Json::array();
    for (const char* id : list) out.push_back(Json{{"id", id}});
    return out;
}

// Reads the state of a panel's maximize button from the name of its icon. The panel is
// dereferenced unchecked, so the id must be that of an open panel.
bool shows_restore(Workspace& ws, const char* id) {
    return detail::BasePanelProbe::maximize_icon_name(*ws.panel(id)) == detail::BasePanelProbe::RESTORE_ICON;
}

// Three areas: the sidebar on the left, three tabs in the centre, one area split off at the bottom.
struct ThreeAreas : WorkspaceBench {
    // The lists are stored before build(), because build() creates the panels from them.
    // restore_state() is not called here, so tests on this bench start from the arrangement made
    // at creation, changed only by the move below.
    ThreeAreas() {
        open_only({{"metrics_open_slots", ids({"metrics"})},
                   {"vol_skew_open_slots", ids({"vol_skew", "vol_skew#2", "vol_skew#3"})},
                   {"daily_vrp_open_slots", ids({"daily_vrp"})}});
        build();
        // daily_vrp joined the centre tabs; move it into an area of its own below.
        ads::CDockWidget* vrp = ws->dock("daily_vrp");
        // Adding a dock that already sits in an area moves it, which takes the bench from two
        // visible areas to three. The turn of the loop after it lets pending layout work finish
        // before a test counts areas.
        ws->manager()->addDockWidget(ads::BottomDockWidgetArea, vrp);
        test::next_turn();
    }
    ads::CDockAreaWidget* area_of(const char* id) { return ws->dock(id)->dockAreaWidget(); }
};

// Every splitter that shows has something visible in it: no stray handle beside a lone area.
bool no_empty_splitter_shown(ads::CDockManager* manager) {
    // isVisibleTo(manager) asks whether the splitter would show if the manager did, so the answer
    // does not depend on the window being on screen. Splitters hidden together with their areas
    // are passed over; a shown one without visible content fails the check.
    for (auto* s : manager->findChildren<ads::CDockSplitter*>())
        if (s->isVisibleTo(manager) && !s->hasVisibleContent()) return false;
    return true;
}

TEST(WorkspaceMaximize, HidesTheOtherAreasAndTheSecondClickRestores) {
    ThreeAreas b;
    Workspace& ws = *b.ws;
    ASSERT_EQ(ws.manager()->visibleDockAreaCount(), 3);
    // The second tab goes in front so that the last check means something: index 1 after the
    // restore shows that the current tab was kept, where index 0 could also come from a rebuilt
    // area.
    b.area_of("vol_skew")->setCurrentIndex(1);  // vol_skew#2 in front
    test::next_turn();
    WsProbe::toggle_maximize(ws, ws.dock("vol_skew#2"));
    ASSERT_TRUE(WsProbe::maximized(ws).has_value());
    // The record lists the areas that were hidden, not the maximized one: three visible areas less
    // the one kept gives 2.
    EXPECT_EQ(WsProbe::maximized(ws)->area_ptrs.size(), 2u);
    EXPECT_FALSE(WsProbe::maximized(ws)->snapshot.isEmpty());
    EXPECT_EQ(ws.manager()->visibleDockAreaCount(), 1);
    EXPECT_EQ(b.area_of("vol_skew")->dockWidgetsCount(), 3);
    EXPECT_TRUE(shows_restore(ws, "vol_skew#2"));
    // The icon belongs to the panel whose button was clicked, not to the area: the neighbouring
    // tab keeps its maximize icon although it shares the enlarged area.
    EXPECT_FALSE(shows_restore(ws, "vol_skew"));
    EXPECT_TRUE(no_empty_splitter_shown(ws.manager()));
    // Hidden panels stay open for the compute gates.
    EXPECT_TRUE(ws.get_open_panel_ids().contains("daily_vrp"));

    // Another tab's button of the same area only restores.
    WsProbe::toggle_maximize(ws, ws.dock("vol_skew"));
    EXPECT_FALSE(WsProbe::maximized(ws).has_value());
    EXPECT_EQ(ws.manager()->visibleDockAreaCount(), 3);
    EXPECT_FALSE(shows_restore(ws, "vol_skew#2"));
    EXPECT_FALSE(shows_restore(ws, "vol_skew"));
    EXPECT_TRUE(no_empty_splitter_shown(ws.manager()));
    EXPECT_EQ(b.area_of("vol_skew")->currentIndex(), 1);
}

// Counts frames per stub. daily_vrp gets 0 of the 3 frames while hidden and 1 on restore, so
// missed frames are not replayed one by one. metrics stays at 3 across the restore, which shows
// that the catch-up goes to a panel that missed something and not to one already fed.
TEST(WorkspaceMaximize, HiddenPanelsMissFramesAndCatchUpOnceOnRestore) {
    ThreeAreas b;
    Workspace& ws = *b.ws;
    WsProbe::toggle_maximize(ws, ws.dock("vol_skew"));
    for (int i = 0; i < 3; ++i) ws.update_panels(test::frame(), PanelView{});
    EXPECT_EQ(b.stub("daily_vrp")->frames, 0);
    EXPECT_EQ(b.stub("metrics")->frames, 3);  // the sidebar is fed whatever its state
    EXPECT_EQ(b.stub("vol_skew")->frames, 3);
    WsProbe::toggle_maximize(ws, ws.dock("vol_skew"));
    EXPECT_EQ(b.stub("daily_vrp")->frames, 1);
    EXPECT_EQ(b.stub("metrics")->frames, 3);
}

// With nothing else to hide, the maximize is still recorded, only with an empty area list. Code
// that asks whether a panel is maximized therefore has to test the optional and not the list; the
// icon follows the optional too.
TEST(WorkspaceMaximize, TheOnlyVisibleAreaRecordsNothing) {
    WorkspaceBench b;
    b.open_only({{"vol_skew_open_slots", ids({"vol_skew"})}});
    Workspace& ws = b.build();
    WsProbe::toggle_maximize(ws, ws.dock("vol_skew"));
    ASSERT_TRUE(WsProbe::maximized(ws).has_value());
    EXPECT_TRUE(WsProbe::maximized(ws)->area_ptrs.empty());
    EXPECT_TRUE(shows_restore(ws, "vol_skew"));
    WsProbe::toggle_maximize(ws, ws.dock("vol_skew"));
    EXPECT_FALSE(shows_restore(ws, "vol_skew"));
}

// Each half has a bench in its own scope, so the second starts again from three areas and from the
// real factories put back by the first. In both halves the maximized area leaves the main
// container, so 3 - 1 = 2 areas must show once the maximize has ended.
TEST(WorkspaceMaximize, ClosingOrFloatingTheMaximizedPanelBringsTheAreasBack) {
    {
        ThreeAreas b;
        Workspace& ws = *b.ws;
        WsProbe::toggle_maximize(ws, ws.dock("daily_vrp"));
        ASSERT_EQ(ws.manager()->visibleDockAreaCount(), 1);
        ws.dock("daily_vrp")->closeDockWidget();
        // The checks come after a turn of the loop, by which time the workspace must have dropped
        // the closed panel and its maximize record.
        test::next_turn();
        EXPECT_FALSE(WsProbe::maximized(ws).has_value());
        EXPECT_EQ(ws.panel("daily_vrp"), nullptr);
        EXPECT_EQ(ws.manager()->visibleDockAreaCount(), 2);
    }
    {
        ThreeAreas b;
        Workspace& ws = *b.ws;
        WsProbe::toggle_maximize(ws, ws.dock("daily_vrp"));
        // Floating the dock empties its area in the main container just as closing does, but the
        // panel lives on in a window of its own.
        ws.dock("daily_vrp")->setFloating();
        test::next_turn();
        EXPECT_FALSE(WsProbe::maximized(ws).has_value());
        EXPECT_EQ(ws.manager()->visibleDockAreaCount(), 2);
    }
}

// A floating panel's button acts on its window and leaves the record of the docked maximize alone.
// The two states are independent, which is why both panels can show the restore icon at the same
// time and why restoring the window does not bring the docked areas back.
TEST(WorkspaceMaximize, AFloatingPanelMaximizesItsWindowBesideADockedMaximize) {
    ThreeAreas b;
    Workspace& ws = *b.ws;
    ASSERT_TRUE(ws.spawn_singleton_instance("gamma_regime"));
    test::next_turn();
    WsProbe::toggle_maximize(ws, ws.dock("vol_skew"));
    WsProbe::toggle_maximize(ws, ws.dock("gamma_regime"));
    EXPECT_TRUE(ws.dock("gamma_regime")->dockContainer()->floatingWidget()->isMaximized());
    EXPECT_TRUE(WsProbe::maximized(ws).has_value());
    EXPECT_TRUE(shows_restore(ws, "gamma_regime"));
    EXPECT_TRUE(shows_restore(ws, "vol_skew"));
    WsProbe::toggle_maximize(ws, ws.dock("gamma_regime"));
    EXPECT_FALSE(ws.dock("gamma_regime")->dockContainer()->floatingWidget()->isMaximized());
    EXPECT_FALSE(shows_restore(ws, "gamma_regime"));
}

TEST(WorkspaceMaximize, ReShowingTheSidebarEndsAnotherPanelsMaximize) {
    ThreeAreas b;
    Workspace& ws = *b.ws;
    // Closing the sidebar only hides its dock: the same id is looked up again at the end. The
    // visible areas go from 3 to 2 here, to 1 with the maximize, and back to 3 when the launcher
    // click shows the sidebar and ends the maximize.
    ws.dock("metrics")->closeDockWidget();
    test::next_turn();
    WsProbe::toggle_maximize(ws, ws.dock("vol_skew"));
    ASSERT_TRUE(WsProbe::maximized(ws).has_value());
    b.click("metrics");
    EXPECT_FALSE(WsProbe::maximized(ws).has_value());
    EXPECT_FALSE(ws.dock("metrics")->isClosed());
    EXPECT_EQ(ws.manager()->visibleDockAreaCount(), 3);
}

// ---- what the workspace relies on of the docking library

TEST(DockLibraryFacts, ClosedFiresOnEveryToggleViewFalseAndAFloatingWindowsClose) {
    // Covers two routes to the closed signal: toggleView(false) on a docked widget, and closing
    // the window around a floating one. A handler connected to closed therefore sees both and
    // needs no separate hook on the window.
    WorkspaceBench b;
    b.open_only({{"vol_skew_open_slots", ids({"vol_skew"})}});
    Workspace& ws = b.build();
    ads::CDockWidget* docked = ws.dock("vol_skew");
    QSignalSpy docked_closed(docked, &ads::CDockWidget::closed);
    docked->toggleView(false);
    EXPECT_EQ(docked_closed.count(), 1);
    docked->toggleView(true);

    ASSERT_TRUE(ws.spawn_singleton_instance("daily_vrp"));
    ads::CDockWidget* floating = ws.dock("daily_vrp");
    QSignalSpy floating_closed(floating, &ads::CDockWidget::closed);
    floating->dockContainer()->floatingWidget()->close();
    // The signal is counted before the loop turns, so it must have been emitted during close()
    // itself. The panel is looked up only after the turn, when its removal has to be complete.
    EXPECT_EQ(floating_closed.count(), 1);
    test::next_turn();
    EXPECT_EQ(ws.panel("daily_vrp"), nullptr);
}

// Feeds one saved state back in three forms: whole, with a space in front, and without its
// declaration. Only the first may restore, so a saved layout has to be stored and handed back
// without any change to its start.
TEST(DockLibraryFacts, RestoreStateReadsXmlOnlyFromADeclarationAtByteZero) {
    WorkspaceBench b;
    b.open_only({{"vol_skew_open_slots", ids({"vol_skew", "vol_skew#2"})}});
    Workspace& ws = b.build();
    const QByteArray state = ws.manager()->saveState();
    ASSERT_TRUE(state.startsWith("<?xml"));
    EXPECT_TRUE(ws.manager()->restoreState(state));
    // Anything before the declaration sends the text to qUncompress, and the restore fails.
    test::ExpectQtWarning corrupt("qUncompress", 0);
    EXPECT_FALSE(ws.manager()->restoreState(" " + state));
    const qsizetype root = state.indexOf("<QtAdvancedDockingSystem");
    // Guards the last check: with the root element at 0, mid(root) would return the whole text,
    // and nothing would have been cut off.
    ASSERT_GT(root, 0);
    EXPECT_FALSE(ws.manager()->restoreState(state.mid(root)));
}

// ---- the saved layout

struct Persisted : WorkspaceBench {
    // Only stores the lists and leaves build() to the test, so that a saved layout or other
    // settings can be put in the store before the workspace exists.
    Persisted() {
        open_only({{"metrics_open_slots", ids({"metrics"})},
                   {"vol_skew_open_slots", ids({"vol_skew", "vol_skew#2"})},
                   {"daily_vrp_open_slots", ids({"daily_vrp"})}});
    }
    // A layout saved at version 1 and the marker, then the workspace built and restored over them.
    Workspace& restored_from(const std::string& saved, const char* marker, test::LogCapture& logs) {
        // The order matters: the store is filled first, then the panels are built, then the layout
        // is restored over them. Clearing the log after build() leaves only the lines of the
        // restore for the caller to check. A null marker stores no maximized key.
        state().put(STATE_KEY, saved);
        state().put(STATE_VERSION_KEY, 1);
        if (marker != nullptr) state().put(MAXIMIZED_KEY, marker);
        build();
        logs.clear();
        ws->restore_state();
        return *ws;
    }
};

// Follows the save gate through its three stages. Before the first restore save_state() returns
// false and leaves the stored value alone, so a half-built workspace cannot overwrite a good
// layout. restore_state() opens the gate, even though "stored" is no layout. shut_down() closes it
// again and leaves the save timer stopped.
TEST(WorkspaceLayout, NothingIsSavedBeforeTheFirstRestoreNorAfterShutDown) {
    Persisted b;
    b.state().put(STATE_KEY, "stored");
    Workspace& ws = b.build();
    test::LogCapture logs;
    EXPECT_FALSE(ws.save_state());
    EXPECT_EQ(b.state().get(STATE_KEY), "stored");
    EXPECT_TRUE(logs.contains("[WORKSPACE] Layout save skipped: not restored yet this session", "DEBUG"));
    ws.restore_state();
    EXPECT_TRUE(ws.save_state());
    EXPECT_EQ(b.state().get(STATE_VERSION_KEY), 1);
    EXPECT_TRUE(b.state().get(STATE_KEY).get<std::string>().starts_with("<?xml"));
    ws.shut_down();
    EXPECT_FALSE(ws.save_state());
    EXPECT_FALSE(WsProbe::save_timer(ws)->isActive());
}

// Only the saved text crosses from the first bench to the second, which has a store of its own;
// the marker is therefore passed in by hand. The first workspace is gone before the second is
// built, so nothing can carry over through live objects.
TEST(WorkspaceLayout, SaveRebuildRestoreRoundTripKeepsTheArrangementAndTheMaximize) {
    std::string saved;
    {
        Persisted b;
        Workspace& ws = b.build();
        ws.restore_state();
        b.ws->manager()->addDockWidget(ads::BottomDockWidgetArea, ws.dock("daily_vrp"));
        test::next_turn();
        WsProbe::toggle_maximize(ws, ws.dock("vol_skew"));
        ASSERT_TRUE(ws.save_state());
        EXPECT_EQ(b.state().get(MAXIMIZED_KEY), "vol_skew");
        saved = b.state().get(STATE_KEY).get<std::string>();
        EXPECT_TRUE(saved.starts_with("<?xml"));
        // The saved sizes are those from before the maximize: no area of size zero.
        EXPECT_EQ(saved.find("<Sizes>0 "), std::string::npos);
    }
    Persisted b;
    test::LogCapture logs;
    Workspace& ws = b.restored_from(saved, "vol_skew", logs);
    EXPECT_FALSE(logs.contains("was not in the layout")) << logs.dump();
    // daily_vrp would share the centre tabs in a new arrangement, so separate areas here can only
    // come from the restored layout.
    EXPECT_FALSE(same_object(ws.dock("daily_vrp")->dockAreaWidget(), ws.dock("vol_skew")->dockAreaWidget()));
    ASSERT_TRUE(WsProbe::maximized(ws).has_value());
    EXPECT_TRUE(same_object(WsProbe::maximized(ws)->dock.data(), ws.dock("vol_skew")));
    EXPECT_TRUE(logs.contains("[WORKSPACE] Restored 'vol_skew' to its maximized state", "INFO"));
}

TEST(WorkspaceLayout, BadSavedLayoutsFallBackAndNeverReachTheFramework) {
    // A null xml or version means that the key is not stored at all, which differs from storing an
    // empty string or a wrong type.
    struct Case {
        Json xml;
        Json version;
        const char* line;
    };
    // The same element appears with version 2, with no version and with version 1. Only the last
    // is reported as damaged, which shows that the version is judged before the content.
    const std::vector<Case> cases{
        {nullptr, 1, "[WORKSPACE] No saved layout"},
        {"", 1, "[WORKSPACE] No saved layout"},
        {42, 1, "[WORKSPACE] The saved layout is not text (number) - ignored"},
        {"<QtAdvancedDockingSystem/>", 2, "[WORKSPACE] The saved layout is version 2, this workspace reads 1"},
        {"<QtAdvancedDockingSystem/>", nullptr, "[WORKSPACE] The saved layout is version none, this workspace reads 1"},
        {"<QtAdvancedDockingSystem/>", 1, "[WORKSPACE] The saved layout is damaged (no container) - ignored"},
        {"not xml", 1, "[WORKSPACE] The saved layout is damaged (no container) - ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Persisted b;
        if (!c.xml.is_null()) b.state().put(STATE_KEY, c.xml);
        if (!c.version.is_null()) b.state().put(STATE_VERSION_KEY, c.version);
        // A marker is stored in each case so that its removal can be checked: a maximize marker
        // must not outlive the layout it was saved with.
        b.state().put(MAXIMIZED_KEY, "vol_skew");
        Workspace& ws = b.build();
        test::LogCapture logs;
        ws.restore_state();
        EXPECT_TRUE(logs.contains(c.line)) << logs.dump();
        // The sandbox's defaults hold no layout: the first-run arrangement stands, the gate opens.
        EXPECT_TRUE(logs.contains("[WORKSPACE] No default layout", "INFO")) << logs.dump();
        EXPECT_FALSE(b.state().contains(MAXIMIZED_KEY));
        EXPECT_FALSE(WsProbe::maximized(ws).has_value());
        EXPECT_TRUE(ws.save_state());
    }
}

// Layouts the library's own check lets through and its restore builds into a broken tree (the
// saved layout a fuzzer found among them): refused before the library sees them, the default
// tried, and every panel placed in a sound tree that saves again.
TEST(WorkspaceLayout, LayoutsTheFrameworkWouldRestoreBrokenAreRefused) {
    std::vector<test::BrokenLayout> cases = test::broken_layouts();
    {
        std::ifstream in(std::string(PELKO_TEST_SOURCE_DIR) + "/fuzz/regressions/layout/layout-orientation-crash.bin",
                         std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened leaves the stream failed and the text empty; without this
        // stop the case would run on an empty layout and test something else.
        ASSERT_FALSE(raw.empty());
        // As a JSON file holds it: invalid UTF-8 replaced.
        cases.push_back({"the fuzzer's finding", QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toStdString()});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Persisted b;
        test::LogCapture logs;
        // The marker names a panel that is open, so the missing maximize further down is due to
        // the refused layout and not to an unknown id.
        Workspace& ws = b.restored_from(c.xml, "vol_skew", logs);
        EXPECT_TRUE(logs.contains("[WORKSPACE] The framework rejected the saved layout", "WARNING")) << logs.dump();
        EXPECT_TRUE(logs.contains("[WORKSPACE] No default layout", "INFO")) << logs.dump();
        EXPECT_FALSE(WsProbe::maximized(ws).has_value());
        for (const char* id : {"metrics", "vol_skew", "vol_skew#2", "daily_vrp"}) {
            ads::CDockWidget* d = ws.dock(id);
            ASSERT_NE(d, nullptr) << id;
            // A panel counts as placed when it sits in a dock area or floats; one with neither
            // would exist without being reachable.
            EXPECT_TRUE(d->dockAreaWidget() != nullptr || d->isFloating()) << id;
        }
        // Another panel still docks: the tree under the main container is sound.
        ASSERT_TRUE(ws.spawn_singleton_instance("atm_straddle"));
        test::next_turn();
        ASSERT_TRUE(ws.save_state());
        EXPECT_TRUE(restores_whole(QByteArray::fromStdString(b.state().get(STATE_KEY).get<std::string>())));
    }
    // The sound form of the same layout is the library's to restore.
    Persisted b;
    // This control case shows that the refusals above come from the damage in those layouts and
    // not from a check that turns down each layout it is given. No marker is passed, since only
    // the arrangement matters here.
    test::LogCapture logs;
    Workspace& ws = b.restored_from(test::SOUND_LAYOUT, nullptr, logs);
    EXPECT_TRUE(logs.contains("[WORKSPACE] The saved layout is restored", "DEBUG")) << logs.dump();
    EXPECT_TRUE(same_object(ws.dock("vol_skew")->dockAreaWidget(), ws.dock("daily_vrp")->dockAreaWidget()));
}

TEST(WorkspaceLayout, ALayoutAboveItsCapIsNotSavedAndTheRestOfTheSettingsIs) {
    // With twice the layout's cap below the file's limit, a layout at its cap takes less than half
    // of the file and leaves the rest for other settings.
    EXPECT_LT(MAX_STATE_BYTES * 2, config::MAX_CONFIG_FILE_BYTES);
    Persisted b;
    Workspace& ws = b.build();
    ws.restore_state();
    ASSERT_TRUE(ws.save_state());
    const Json previous = b.state().get(STATE_KEY);
    const std::size_t size = previous.get<std::string>().size();
    // The arrangement changes, and its layout no longer fits a cap just above the old one.
    WsProbe::set_max_state_bytes(ws, size + 10);
    ws.manager()->addDockWidget(ads::BottomDockWidgetArea, ws.dock("daily_vrp"));
    test::next_turn();
    WsProbe::toggle_maximize(ws, ws.dock("vol_skew"));
    test::LogCapture logs;
    EXPECT_FALSE(ws.save_state());
    // The second attempt fails like the first but must stay silent: the count below expects one
    // warning for the two refusals, so repeated saves do not fill the log.
    EXPECT_FALSE(ws.save_state());
    EXPECT_EQ(b.state().get(STATE_KEY), previous);
    // The marker is held back together with the layout. Written alone, it would describe a
    // maximize that the stored layout was not saved with.
    EXPECT_FALSE(b.state().contains(MAXIMIZED_KEY));
    int warnings = 0;
    for (const auto& line : logs.lines()) warnings += line.level == "WARNING";
    EXPECT_EQ(warnings, 1) << logs.dump();
    EXPECT_TRUE(logs.contains("[WORKSPACE] Layout not saved: ", "WARNING")) << logs.dump();
    // Everything else still reaches the file, beside the layout saved before.
    b.theme.store->set("APP_SETTINGS", "marker_for_the_test", 7);
    ASSERT_TRUE(config::flush_config());
    const Json file = Json::parse(b.theme.cfg.read(b.theme.cfg.config_file()));
    EXPECT_EQ(file["APP_SETTINGS"]["marker_for_the_test"], 7);
    EXPECT_EQ(file["UI_STATE"][STATE_KEY], previous);
    // Once a layout fits again it is saved, and a later one too big warns again.
    WsProbe::set_max_state_bytes(ws, MAX_STATE_BYTES);
    // A successful save also arms the warning again. That is why the later refusal at a cap of 10
    // bytes is expected to log, and why the log is cleared first: the earlier line must not
    // satisfy the check.
    EXPECT_TRUE(ws.save_state());
    EXPECT_NE(b.state().get(STATE_KEY), previous);
    EXPECT_EQ(b.state().get(MAXIMIZED_KEY), "vol_skew");
    WsProbe::set_max_state_bytes(ws, 10);
    logs.clear();
    EXPECT_FALSE(ws.save_state());
    EXPECT_TRUE(logs.contains("[WORKSPACE] Layout not saved: ", "WARNING")) << logs.dump();
}

// The layout is saved with two panels and restored over four, which leaves exactly two to be added
// as tabs. They must join the area of vol_skew and not the sidebar, and vol_skew must stay the
// current tab, so that a late addition does not cover what the user had in front.
TEST(WorkspaceLayout, PanelsTheLayoutDoesNotNameJoinTheLargestAreaBehindItsFrontTab) {
    std::string saved;
    {
        WorkspaceBench b;
        b.open_only({{"metrics_open_slots", ids({"metrics"})}, {"vol_skew_open_slots", ids({"vol_skew"})}});
        b.build();
        b.ws->restore_state();
        ASSERT_TRUE(b.ws->save_state());
        saved = b.state().get(STATE_KEY).get<std::string>();
    }
    Persisted b;  // adds vol_skew#2 and daily_vrp, which the layout does not name
    test::LogCapture logs;
    Workspace& ws = b.restored_from(saved, nullptr, logs);
    EXPECT_EQ(logs.count("was not in the layout: added as a tab"), 2);
    ads::CDockAreaWidget* host = ws.dock("vol_skew")->dockAreaWidget();
    EXPECT_TRUE(same_object(ws.dock("daily_vrp")->dockAreaWidget(), host));
    EXPECT_TRUE(same_object(ws.dock("vol_skew#2")->dockAreaWidget(), host));
    EXPECT_TRUE(ws.dock("vol_skew")->isCurrentTab());
    EXPECT_FALSE(ws.dock("daily_vrp")->isClosed());
}

TEST(WorkspaceLayout, AMarkerThatNoLongerAppliesIsRemoved) {
    std::string saved;
    {
        Persisted b;
        b.build();
        b.ws->restore_state();
        ASSERT_TRUE(b.ws->save_state());
        saved = b.state().get(STATE_KEY).get<std::string>();
    }
    Persisted b;
    test::LogCapture logs;
    // The layout itself is sound and only the marker names a panel that is not open here. The
    // restore must drop the marker from the store, or the same stale id would come up again at the
    // next start.
    Workspace& ws = b.restored_from(saved, "heatmap_3", logs);
    EXPECT_TRUE(logs.contains("[WORKSPACE] Maximized-panel marker 'heatmap_3' no longer applies", "INFO"));
    EXPECT_FALSE(b.state().contains(MAXIMIZED_KEY));
    EXPECT_FALSE(WsProbe::maximized(ws).has_value());
}

// A layout saved with its floating window on a monitor that is gone since, and one larger than
// the screen: both come back whole inside the screen, the size cut before the window moves in.
TEST(WorkspaceLayout, FloatingWindowsComeBackInsideTheScreen) {
    struct Case {
        const char* what;
        QPoint at;      // the saved frame position, beyond the screen's right and bottom edges
        QSize size;     // grown past the screen when `wider` is set
        bool wider;
    };
    const Case cases[] = {
        {"off to the lower right", {4000, 3000}, {420, 340}, false},
        {"off to the upper left", {-3000, -2000}, {420, 340}, false},
        {"wider than the screen", {100, 50}, {0, 340}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string saved;
        QRect available;
        {
            Persisted b;
            Workspace& ws = b.build();
            ws.restore_state();
            ASSERT_TRUE(ws.spawn_singleton_instance("atm_straddle"));
            ads::CFloatingDockContainer* fw = ws.dock("atm_straddle")->dockContainer()->floatingWidget();
            ASSERT_NE(fw, nullptr);
            // The screen's usable area is taken from the saving window and kept for the check on
            // the restored one, so both benches are assumed to run on the same screen.
            available = fw->screen()->availableGeometry();
            // The wide case is sized from the real screen, 300 pixels over its usable width, so it
            // is too wide on whatever display the test runs. The width of 0 in the table is not
            // used then; the height of 340 is.
            fw->resize(c.wider ? QSize(available.width() + 300, c.size.height()) : c.size);
            fw->move(c.at);
            test::next_turn();
            ASSERT_TRUE(ws.save_state());
            saved = b.state().get(STATE_KEY).get<std::string>();
        }
        Persisted b;
        // Persisted stored this list as empty. Without the entry no panel would be built for the
        // floating window in the layout, and the lookup after the restore would find no dock.
        b.state().put("atm_straddle_open_slots", ids({"atm_straddle"}));
        test::LogCapture logs;
        Workspace& ws = b.restored_from(saved, nullptr, logs);
        ads::CDockWidget* d = ws.dock("atm_straddle");
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->isFloating());
        ads::CFloatingDockContainer* fw = d->dockContainer()->floatingWidget();
        // Joins the position of the window with its frame to the size without it, the same two
        // values that move() and resize() set when the layout was made.
        const QRect now(fw->frameGeometry().topLeft(), fw->size());
        EXPECT_TRUE(available.contains(now)) << now.x() << "," << now.y() << " " << now.width() << " x " << now.height();
        if (c.wider) EXPECT_EQ(now.width(), available.width());
        else EXPECT_EQ(now.size(), c.size);
    }
}

// Checks the arithmetic without any window. The lower right case lands at 1920 - 400 = 1520 and
// 1080 - 300 = 780. The 2500 wide rectangle shows why the cut comes first: no position could hold
// it on a screen of 1920, but once cut to 1920 it fits at x = 0. The last row does the same for
// the height and leaves x at 10, since each axis is treated by itself.
TEST(WorkspaceLayout, PlacementOntoTheScreenCutsTheSizeFirst) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        QRect in, out;
    };
    const Case cases[] = {
        {{100, 100, 400, 300}, {100, 100, 400, 300}},    // inside: untouched
        {{1800, 1000, 400, 300}, {1520, 780, 400, 300}}, // moved in from the lower right
        {{-50, -60, 400, 300}, {0, 0, 400, 300}},        // and from the upper left
        {{-50, 500, 2500, 300}, {0, 500, 1920, 300}},    // cut to the width, then moved in
        {{10, 10, 400, 2000}, {10, 0, 400, 1080}},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::clamped_into(c.in, screen), c.out) << c.in.x() << "," << c.in.y();
    // An empty screen rectangle gives nothing to fit into, so the input comes back unchanged
    // instead of being cut to no size.
    EXPECT_EQ(detail::clamped_into({5000, 5000, 10, 10}, QRect()), QRect(5000, 5000, 10, 10)) << "no screen";
}

// Shutting down must not be taken for the user closing the panel. A closed panel is gone after a
// turn of the loop; here the panel, its stored setting and its entry in the open list must all
// survive that turn, so that the next session can bring it back.
TEST(WorkspaceLayout, ShutDownKeepsAFloatingPanelThroughATurnOfTheLoop) {
    Persisted b;
    Workspace& ws = b.build();
    ws.restore_state();
    ASSERT_TRUE(ws.spawn_singleton_instance("atm_straddle"));
    b.ui().put("atm_straddle_zoom", 2);
    ws.shut_down();
    test::next_turn();
    EXPECT_NE(ws.panel("atm_straddle"), nullptr);
    EXPECT_TRUE(b.ui().contains("atm_straddle_zoom"));
    EXPECT_EQ(b.state().get("atm_straddle_open_slots"), ids({"atm_straddle"}));
}

// The curated default in the shipped defaults file: the default set's first-run arrangement at
// 1920 x 1080, applied over a fresh install's lists with every panel named and nothing to warn of.
TEST(WorkspaceLayout, TheShippedDefaultLayoutAppliesWithNoOrphanAndNoWarning) {
    std::ifstream in(std::string(PELKO_RESOURCE_DIR) + "/default_config.json");
    const Json shipped = Json::parse(in);
    ASSERT_TRUE(shipped.at("UI_STATE").at(STATE_KEY).is_string());
    WorkspaceBench b;
    b.theme.cfg.write_defaults(shipped);
    for (const auto& k : b.state().keys()) b.state().erase(k);
    // Copies the shipped lists but leaves out the layout and its version. With no saved layout in
    // the live store, restore_state() has to fall back on the defaults written above, which is the
    // path under test.
    for (const auto& [k, v] : shipped.at("UI_STATE").items())
        if (k != STATE_KEY && k != STATE_VERSION_KEY) b.state().put(k, v);
    b.host.window.resize(1920, 1080);
    Workspace& ws = b.build();
    test::LogCapture logs;
    ws.restore_state();
    EXPECT_TRUE(logs.contains("[WORKSPACE] The default layout is restored", "DEBUG")) << logs.dump();
    EXPECT_FALSE(logs.contains("was not in the layout")) << logs.dump();
    for (const auto& line : logs.lines()) EXPECT_NE(line.level, "WARNING") << line.message;
    EXPECT_TRUE(ws.dock("exposure_1")->isCurrentTab());
    EXPECT_FALSE(ws.dock("metrics")->isClosed());
}

// Sets up things a reset must undo: an extra floating panel, a maximize, and two panels that the
// new lists do not name. The checks follow the call with no turn of the loop between, so the work
// must be complete when reset_to_default() returns.
TEST(WorkspaceReset, RebuildsTheDefaultSetKeepsTheSidebarAndSavesAtOnce) {
    Persisted b;
    Workspace& ws = b.build();
    ws.restore_state();
    ASSERT_TRUE(ws.spawn_family_instance("heatmap", "gamma"));
    WsProbe::toggle_maximize(ws, ws.dock("vol_skew"));
    BasePanel* sidebar = ws.panel("metrics");
    // QPointer turns null when its object is destroyed, which proves that the old vol_skew was
    // deleted and not reused. The sidebar is held by plain pointer because it must stay the same
    // object.
    QPointer<BasePanel> old_skew = ws.panel("vol_skew");
    // The configuration's own reset has put the default lists back.
    b.open_only({{"metrics_open_slots", ids({"metrics"})}, {"vol_skew_open_slots", ids({"vol_skew"})}});
    // With the layout erased beforehand, a string found under this key afterwards can only have
    // been written by the reset itself.
    b.state().erase(STATE_KEY);
    test::LogCapture logs;
    ws.reset_to_default();
    EXPECT_TRUE(old_skew.isNull());
    EXPECT_EQ(ws.panel("metrics"), sidebar);
    EXPECT_EQ(ws.get_open_panel_ids(), (std::set<std::string>{"metrics", "vol_skew"}));
    EXPECT_EQ(ws.manager()->floatingWidgets().size(), 0);
    EXPECT_FALSE(WsProbe::maximized(ws).has_value());
    EXPECT_FALSE(b.state().contains(MAXIMIZED_KEY));
    EXPECT_TRUE(b.state().get(STATE_KEY).is_string());
    EXPECT_EQ(b.state().get(STATE_VERSION_KEY), 1);
    // Exactly one dock may carry this object name; an old one left beside the new would make the
    // lookup by name ambiguous.
    EXPECT_EQ(ws.manager()->findChildren<ads::CDockWidget*>(QStringLiteral("dock_vol_skew")).size(), 1);
    EXPECT_TRUE(logs.contains("[WORKSPACE] Workspace reset to the default arrangement", "INFO"));
}

}  // namespace
}  // namespace pelko
