// The instrument menu (sections, entry texts, marks that follow the session, a choice that
// switches) and the routing of the top bar's sliders and the panels' wheel steps into settings,
// per-panel overrides, retuned feeds and re-renders.

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <QAction>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>
#include <QWidgetAction>

#include "controllers/session_probe.h"
#include "config/config_manager.h"
#include "controllers/live_mode_controller.h"
#include "gui/panels/barchart_panel.h"
#include "gui/sliders/refresh_rate_slider.h"
#include "gui/sliders/strike_range_slider.h"
#include "gui/sliders/time_window_slider.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "gui/workspace/workspace_probe.h"
#include "main_window_fixture.h"
#include "routing_services_fixtures.h"
#include "managers/data_coordinator.h"

namespace pelko::test {
namespace {

// Checks how choices made in the instrument menu, the top bar and on a panel's wheel travel
// through the main window. The menu tests flatten a QMenu into lines of text, so that a whole menu
// is compared at once, and then trigger entries and watch the session, the marks and the label.
// The slider tests call the window's handlers through P, or emit a panel's signals, and look at
// the stored settings, the override maps, the connected feed and whether the workspace got new
// chart parameters. A window has to be built before the accessors are used.
InstrumentConfig instrument(const std::string& id, const std::string& category, const std::string& description = "D") {
    return InstrumentConfig(id, description, MarketSession{}, IndexConfig(id), OptionsConfig(id, 100, 5.0), category);
}

// What a person reads in a menu item ("&&" shows one ampersand; a lone "&" is a mnemonic).
std::string shown(const QString& text) {
    QString t = text;
    // Paired ampersands are parked as a control character first, so that one still left over must
    // be a mnemonic. "S&&P" therefore reads as "S&P", while "S&P" fails the check below.
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    EXPECT_FALSE(t.contains(QLatin1Char('&'))) << "mnemonic in " << text.toStdString();
    return t.replace(QStringLiteral("\x01"), QStringLiteral("&")).toStdString();
}

// An entry as "SYMBOL | description": the leading spaces and the padding that lines the
// descriptions up (spaces, hair spaces) are read as the column they make.
std::string entry_shown(const QString& text) {
    // The pattern needs the two leading spaces and at least one padding character. "  ES   E-mini"
    // becomes "ES | E-mini"; a text without them is left as it is and so fails to match the
    // expected line.
    static const QRegularExpression padded(QStringLiteral("^  (\\S*)[ \\x{200A}]+"));
    QString t = QString::fromStdString(shown(text));
    return t.replace(padded, QStringLiteral("\\1 | ")).toStdString();
}

// The menu as lines: "---" for a separator, "(caption)" for a disabled item, "{widget text}" for
// a widget item, and entries as shown by entry_shown with "[x]" or "[ ]".
std::vector<std::string> listing(QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* a : menu.actions()) {
        // The order of these tests matters. The "Coming soon" item is both a widget item and
        // disabled, so asking isEnabled before the cast would list it as a section caption.
        if (a->isSeparator()) {
            out.push_back("---");
        } else if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
            auto* label = qobject_cast<QLabel*>(wa->defaultWidget());
            // The leading "!" marks a disabled widget item, and "?" stands for one whose widget is
            // not a QLabel, so a wrong widget shows up as a readable mismatch instead of a null
            // dereference.
            out.push_back(std::string(a->isEnabled() ? "" : "!") + "{" +
                          (label ? label->text().toStdString() : std::string("?")) + "}");
        } else if (!a->isEnabled()) {
            out.push_back("(" + shown(a->text()) + ")");
        } else {
            // An enabled entry that cannot be checked is written "<plain>". No expected listing
            // holds that word, so an entry that lost its check mark fails the comparison.
            out.push_back(entry_shown(a->text()) + (a->isCheckable() ? (a->isChecked() ? " [x]" : " [ ]") : " <plain>"));
        }
    }
    return out;
}

class InstrumentMenu : public MainWindowFixture {
protected:
    QMenu& menu() { return *P::instrument_menu(*window); }
    // Gives null for an id without an entry, which lets a test assert that an instrument is not
    // offered. A test that triggers an entry relies on the id being in the list.
    QAction* entry(const std::string& id) {
        auto& actions = P::instrument_actions(*window);
        const auto it = actions.find(id);
        return it == actions.end() ? nullptr : it->second.data();
    }
    std::vector<std::string> checked() {
        std::vector<std::string> out;
        for (auto& [id, a] : P::instrument_actions(*window))
            if (a && a->isChecked()) out.push_back(id);
        return out;
    }
    std::string label() { return P::inst_label(*window)->text().toStdString(); }
    // The raw feed serves only these catalogue ids.
    static void serve_only(std::vector<std::string> ids) {
        // Both lambdas hold the ids by value, because the lookup is made and used after this
        // function has returned. Tests call this before build(), since the window fills its menu
        // while it is being built.
        register_raw_contract_registry([ids] {
            return ContractSpecLookup(
                [ids](std::string_view id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
        });
    }
};

TEST_F(InstrumentMenu, DescriptionsStartAtOneMeasuredColumn) {
    // The menu's own item font: proportional, so "IIII" and "WWWW" differ by far more than a space.
    MainWindow& w = build();
    // The widths are measured with the menu's font at the item's pixel size; measured at another
    // size, the computed padding would not line up.
    QFont font = menu().font();
    font.setPixelSize(INSTRUMENT_MENU_ITEM_FONT_PX);
    const QFontMetricsF fm(font);
    const std::vector<std::string> symbols = {"SPX", "IIII", "WWWW", "I", "ES", "RUT", "NDX", "ABCDEFGHIJ"};
    const double column = instrument_description_column(symbols, fm);
    // The column is the widest symbol behind its two leading spaces, plus the width of two more
    // spaces as a gap. Here ABCDEFGHIJ is the widest, so it alone decides the column for all eight
    // symbols.
    EXPECT_DOUBLE_EQ(column, fm.horizontalAdvance(QStringLiteral("  ABCDEFGHIJ")) + fm.horizontalAdvance(QStringLiteral("  ")));

    const double hair = fm.horizontalAdvance(QStringLiteral("\u200A"));
    ASSERT_GT(hair, 0.0);
    for (const std::string& symbol : symbols) {
        SCOPED_TRACE(symbol);
        const QString text = P::entry_text(symbol, "Example Index", fm, column);
        ASSERT_TRUE(text.endsWith(QStringLiteral("Example Index")));
        ASSERT_TRUE(text.startsWith(QStringLiteral("  ") + QString::fromStdString(symbol)));
        // Cutting off the description leaves the symbol and its padding, and the width of that is
        // the point where the description starts.
        const double start = fm.horizontalAdvance(text.chopped(QStringLiteral("Example Index").size()));
        EXPECT_LE(start, column);
        // The hair space is the finest filler, so the padding may stop short of the column by less
        // than one hair space, but it may not run past it.
        EXPECT_GT(start, column - hair);
    }

    // A symbol wider than the column runs into its description; an empty one pads from "  ".
    EXPECT_EQ(P::entry_text("ABCDEFGHIJ", "Test", fm, 10.0), QStringLiteral("  ABCDEFGHIJTest"));
    EXPECT_EQ(P::entry_text("", "", fm, 0.0), QStringLiteral("  "));

    // The menu built from a list uses that column for each of its entries.
    P::fill_instrument_menu(w, {instrument("WWWW", "index", "Wide"), instrument("I", "index", "Narrow"),
                                instrument("ES", "future", "E-mini")});
    std::vector<double> starts;
    for (QAction* a : menu().actions()) {
        if (!a->isCheckable()) continue;
        QString prefix = a->text();  // up to the description, which here has no space
        while (!prefix.isEmpty() && !prefix.back().isSpace() && prefix.back() != QChar(u'\u200A')) prefix.chop(1);
        starts.push_back(fm.horizontalAdvance(prefix));
    }
    ASSERT_EQ(starts.size(), 3U);
    // Each start lies less than one hair space before the same column, so the leftmost and the
    // rightmost differ by less than that too.
    const auto [lo, hi] = std::minmax_element(starts.begin(), starts.end());
    EXPECT_LT(*hi - *lo, hair) << "every description starts at one column";
}

TEST_F(InstrumentMenu, SectionsComeInFixedOrderWithEntriesInCatalogueOrder) {
    MainWindow& w = build();
    struct Case {
        const char* name;
        std::vector<InstrumentConfig> list;
        std::vector<std::string> want;
    };
    // The lists are given out of section order on purpose: QQQ comes before RUT, yet the indices
    // are listed first. XYZ has the category "Index" with a capital and appears nowhere, as the
    // comparison is exact. A stock gets no entry of its own and only brings in the placeholder
    // section, while the empty category of MSFT adds nothing.
    const std::vector<Case> cases = {
        {"every section; categories compared exactly",
         {instrument("ES", "future", "E-mini"), instrument("SPX", "index", "S&P 500 Index"),
          instrument("SPY", "etf"), instrument("AAPL", "stock"), instrument("NDX", "index"),
          instrument("XYZ", "Index")},
         {"(Indices)", "SPX | S&P 500 Index [x]", "NDX | D [ ]", "---", "(Futures)", "ES | E-mini [ ]",
          "---", "(ETFs)", "SPY | D [ ]", "---", "(Stocks)", "!{  Coming soon}"}},
        {"indices and ETFs only: the last separator is the menu's edge",
         {instrument("QQQ", "etf"), instrument("RUT", "index")},
         {"(Indices)", "RUT | D [ ]", "---", "(ETFs)", "QQQ | D [ ]", "---"}},
        {"only other categories: nothing to choose", {instrument("AAPL", "stock"), instrument("MSFT", "")},
         {"(Stocks)", "!{  Coming soon}"}},
        {"a feed that serves nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        P::fill_instrument_menu(w, c.list);
        EXPECT_EQ(listing(menu()), c.want);
        std::vector<std::string> entries;
        for (const auto& [id, a] : P::instrument_actions(w)) entries.push_back(id);
        std::vector<std::string> want_entries;
        for (const InstrumentConfig& i : c.list)
            if (i.category() == "index" || i.category() == "future" || i.category() == "etf")
                want_entries.push_back(i.id());
        // The action map is walked in the order of its ids, not in menu order, so the expected ids
        // are sorted before the two are compared.
        std::sort(want_entries.begin(), want_entries.end());
        EXPECT_EQ(entries, want_entries);
    }
    // Collapsible separators are what make the trailing "---" harmless: Qt does not draw a
    // separator at the edge of such a menu.
    EXPECT_TRUE(menu().separatorsCollapsible());
    EXPECT_EQ(label(), "SPX") << "an empty menu leaves the label alone";
}

TEST_F(InstrumentMenu, TheComingSoonLineIsAStyledDisabledLabel) {
    MainWindow& w = build();
    P::fill_instrument_menu(w, {instrument("AAPL", "stock")});
    ASSERT_EQ(menu().actions().size(), 2);
    // Action 0 is the section caption, so the placeholder is action 1.
    auto* wa = qobject_cast<QWidgetAction*>(menu().actions()[1]);
    ASSERT_NE(wa, nullptr);
    auto* label = qobject_cast<QLabel*>(wa->defaultWidget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->objectName(), "inst_coming_soon");
    EXPECT_EQ(label->text(), "  Coming soon");
    EXPECT_EQ(label->contentsMargins(), QMargins(16, 4, 16, 4));
    EXPECT_FALSE(wa->isEnabled());
}

TEST_F(InstrumentMenu, TheWindowListsWhatTheActiveFeedServes) {
    serve_only({"SPX", "SPY", "NDX"});
    MainWindow& w = build();
    EXPECT_EQ(listing(menu()), (std::vector<std::string>{"(Indices)", "SPX | S&P 500 Index [x]",
                                                         "NDX | Nasdaq-100 Index [ ]", "---", "(ETFs)",
                                                         "SPY | SPDR S&P 500 ETF [ ]", "---"}));
    EXPECT_EQ(P::instrument_selector(w)->menu(), &menu());

    // A feed change rebuilds from the new feed's list before it switches.
    config::DATA_FEEDS().put("active_feed", "gexbot");
    P::feed_changed(w, "gexbot");
    EXPECT_NE(entry("ES"), nullptr) << "the other feed serves futures";
    EXPECT_NE(entry("SLV"), nullptr);
    EXPECT_EQ(entry("CL"), nullptr) << "no ticker on that feed";
    // The mark is compared with the instrument the session really ended on, not with a fixed id,
    // so the menu and the session are held to each other.
    EXPECT_EQ(checked(), std::vector<std::string>{SessionProbe::instrument(*w.session()).id()});
}

TEST_F(InstrumentMenu, AChoiceSwitchesAndTheMarksFollowTheSessionOnly) {
    serve_only({"SPX", "NDX", "RUT"});
    MainWindow& w = build();
    ASSERT_NE(entry("NDX"), nullptr);

    entry("NDX")->trigger();
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "NDX");
    EXPECT_EQ(checked(), std::vector<std::string>{"NDX"});
    EXPECT_EQ(label(), "NDX");

    // The checked entry again: no switch, and it stays checked although Qt flips it.
    journal->clear();
    entry("NDX")->trigger();
    EXPECT_TRUE(journal->empty()) << "no new session objects";
    EXPECT_EQ(checked(), std::vector<std::string>{"NDX"});

    // A choice while a switch runs is refused; the marks end on the instrument switched to.
    mgr().cancel_script = [&] { entry("RUT")->trigger(); };
    entry("SPX")->trigger();
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "SPX");
    EXPECT_TRUE(logs.contains("[MAIN] Switch to RUT ignored: a switch is in progress"));
    EXPECT_EQ(checked(), std::vector<std::string>{"SPX"});

    // An id the catalogue does not hold does nothing, and its entry does not keep the flip.
    P::fill_instrument_menu(w, {instrument("SPX", "index"), instrument("ZZZ", "index")});
    // The journal is cleared after the menu is refilled, so that anything found in it comes from
    // the trigger alone.
    journal->clear();
    entry("ZZZ")->trigger();
    EXPECT_TRUE(journal->empty());
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "SPX");
    EXPECT_EQ(checked(), std::vector<std::string>{"SPX"});
}

TEST_F(InstrumentMenu, AFailedSwitchFromTheMenuIsLoggedAndLeavesTheMarks) {
    serve_only({"SPX", "NDX"});
    MainWindow& w = build();
    refuse_provider = [](const InstrumentConfig& i) { return i.id() == "NDX"; };
    entry("NDX")->trigger();
    // Qt has already checked the NDX entry by the time the switch fails. The session has to stay
    // on SPX, and the marks have to be put back to match it.
    EXPECT_EQ(SessionProbe::instrument(*w.session()).id(), "SPX");
    EXPECT_TRUE(logs.contains("[MAIN] Instrument switch failed: ", "ERROR"));
    EXPECT_EQ(checked(), std::vector<std::string>{"SPX"});
}

TEST_F(InstrumentMenu, TheLabelNamesWhatIsOnScreenTheMarksTheSession) {
    serve_only({"SPX", "NDX"});
    MainWindow& w = build();
    DataCoordinator& coordinator = *SessionProbe::coordinator(*w.session());

    // Only the coordinator's facts change here; the session keeps SPX. This is the one state in
    // which the label and the marks should disagree.
    coordinator.update_instrument_info("NDX");  // a stored NDX day viewed on the SPX session
    P::show_viewed_instrument(w);
    EXPECT_EQ(label(), "NDX");
    EXPECT_EQ(checked(), std::vector<std::string>{"SPX"});

    coordinator.restore_instrument_info();  // back to live
    P::show_viewed_instrument(w);
    EXPECT_EQ(label(), "SPX");

    // Facts without an index symbol name the session's instrument.
    for (const std::optional<std::string>& missing : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        // The label is first set to NDX, so that reading SPX afterwards proves the call changed
        // it. A missing symbol and an empty one must give the same result.
        P::update_instrument_selector(w, "NDX");
        const_cast<InstrumentFacts&>(coordinator.instrument_info()).index_symbol = missing;
        P::show_viewed_instrument(w);
        EXPECT_EQ(label(), "SPX");
    }

    // Re-syncing after a switch sets the label and checks the session's entry only.
    entry("NDX")->setChecked(true);
    P::update_instrument_selector(w, "SPX");
    EXPECT_EQ(checked(), std::vector<std::string>{"SPX"});

    // A session instrument the feed does not serve: nothing checked.
    P::fill_instrument_menu(w, {instrument("NDX", "index")});
    EXPECT_TRUE(checked().empty());
}

// ============================================================================================
// Slider and wheel routing
// ============================================================================================


TEST_F(SliderRouting, UnlinkedWheelStepsMoveOnlyThatPanel) {
    MainWindow& w = build_showing();
    set_linked(false);
    strikes().setValue(4);  // 40 strikes, ceiling 60
    times().setValue(5);    // the full day
    // One pointer serves all the steps below. rerendered(seen) must answer for the latest step
    // alone, since steps that render are followed by steps that must not.
    const ChartParams* seen = shown_params();
    struct Step {
        const char* what;
        bool strike;
        std::string panel;
        int step;
        std::optional<int> want;  // the panel's override afterwards
        bool renders;
    };
    // The steps build on one another, so their order counts. A positive strike step means fewer
    // strikes, ten for each notch: 40 - 10 = 30, then three notches back give 30 + 30 = 60, the
    // ceiling. For exposure_2, 40 - 90 stops at the floor of 10. Time runs the other way: a
    // positive step means more, so from the full day one step back gives 14400 seconds and nine
    // more stop at 1800.
    const std::vector<Step> steps = {
        {"no override: from the global count", true, "exposure_1", 1, 30, true},
        {"a coalesced event of three notches", true, "exposure_1", -3, 60, true},
        {"backward at the ceiling", true, "exposure_1", -1, 60, false},
        {"forward past the floor", true, "exposure_2", 9, 10, true},
        {"forward at the floor", true, "exposure_2", 1, 10, false},
        {"full day stays on a forward step", false, "timeseries_1", 1, std::nullopt, false},
        {"full day to 4 h backward", false, "timeseries_1", -1, 14400, true},
        {"down to 30 min", false, "timeseries_1", -9, 1800, true},
        {"30 min stays on a backward step", false, "timeseries_1", -1, 1800, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.strike) P::panel_strike_step(w, s.panel, s.step);
        else P::panel_time_step(w, s.panel, s.step);
        const PanelOverrides& map = s.strike ? P::strike_overrides(w) : P::time_overrides(w);
        const auto it = map.find(s.panel);
        // A missing entry is read as no override. A panel left on the full day must have no entry
        // at all, not one that holds 0.
        EXPECT_EQ(it == map.end() ? std::nullopt : std::optional<int>(it->second), s.want);
        EXPECT_EQ(rerendered(seen), s.renders);
    }
    EXPECT_EQ(strikes().value(), 4) << "the shared sliders never move while unlinked";
    EXPECT_EQ(times().value(), 5);
    // The maps are also checked in the view handed to the workspace; an override that stayed in
    // the window's own maps would never reach its panel.
    const PanelView& view = *detail::WorkspaceProbe::last_view(*P::workspace(w));
    EXPECT_EQ(view.panel_strike_overrides, (PanelOverrides{{"exposure_1", 60}, {"exposure_2", 10}}));
    EXPECT_EQ(view.panel_time_overrides, (PanelOverrides{{"timeseries_1", 1800}}));
}

TEST_F(SliderRouting, LinkedWheelStepsMoveTheSharedSliderAndSave) {
    MainWindow& w = build_showing();
    set_linked(true);
    strikes().setValue(4);
    times().setValue(2);
    P::strike_overrides(w) = {{"exposure_1", 80}};
    P::time_overrides(w) = {{"timeseries_1", 900}};

    P::panel_strike_step(w, "exposure_1", 1);  // fewer strikes
    EXPECT_EQ(strikes().value(), 3);
    // The stored count is the slider position times ten, so moving from 4 to 3 stores 30.
    EXPECT_EQ(stored("strike_range"), 30);
    EXPECT_TRUE(P::strike_overrides(w).empty());
    EXPECT_TRUE(P::time_overrides(w).empty()) << "a linked strike zoom clears both maps";

    // Both maps are filled again because the strike step has just emptied them; otherwise the
    // check that a time step keeps the strikes would prove nothing.
    P::time_overrides(w) = {{"timeseries_1", 900}};
    P::strike_overrides(w) = {{"exposure_1", 80}};
    P::panel_time_step(w, "timeseries_1", 2);  // more time
    // A positive step raises the time position, 2 + 2 = 4, which stands for 14400 seconds, while
    // the same sign lowered the strike position above.
    EXPECT_EQ(times().value(), 4);
    EXPECT_EQ(stored("time_window_seconds"), 14400);
    EXPECT_TRUE(P::time_overrides(w).empty());
    EXPECT_EQ(P::strike_overrides(w), (PanelOverrides{{"exposure_1", 80}})) << "a linked time zoom keeps strikes";

    // Clamped to the slider's range; at the edge nothing is saved again.
    P::panel_time_step(w, "timeseries_1", INT_MAX);
    EXPECT_EQ(times().value(), times().maximum());
    EXPECT_EQ(stored("time_window_seconds"), 0);
    // No slider position yields 12345, so any save at the edge would overwrite it and be noticed.
    config::APP_SETTINGS().put("time_window_seconds", 12345);
    P::panel_time_step(w, "timeseries_1", 1);
    EXPECT_EQ(stored("time_window_seconds"), 12345) << "no change, no save";
    P::panel_strike_step(w, "exposure_1", INT_MIN);
    EXPECT_EQ(strikes().value(), strikes().maximum());
    EXPECT_EQ(stored("strike_range"), strikes().maximum() * 10);
}

TEST_F(SliderRouting, ReleasesSaveClearOverridesWhenLinkedAndReRender) {
    MainWindow& w = build_showing();
    struct Case {
        const char* what;
        bool linked;
        bool strike;
        bool strikes_kept, times_kept;
    };
    const std::vector<Case> cases = {
        {"linked strike release clears both", true, true, false, false},
        {"linked time release clears the time windows only", true, false, true, false},
        {"unlinked strike release keeps every override", false, true, true, true},
        {"unlinked time release keeps every override", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_linked(c.linked);
        const PanelOverrides s{{"exposure_1", 80}}, t{{"timeseries_1", 3600}};
        // Both maps are filled anew in each round, because a linked release in the round before
        // may have emptied them.
        P::strike_overrides(w) = s;
        P::time_overrides(w) = t;
        const ChartParams* seen = shown_params();
        if (c.strike) {
            strikes().setValue(5);
            P::strike_slider_released(w);
            EXPECT_EQ(stored("strike_range"), 50);
        } else {
            times().setValue(3);
            P::time_window_released(w);
            EXPECT_EQ(stored("time_window_seconds"), 7200);
        }
        EXPECT_TRUE(rerendered(seen));
        EXPECT_EQ(P::strike_overrides(w), c.strikes_kept ? s : PanelOverrides{});
        EXPECT_EQ(P::time_overrides(w), c.times_kept ? t : PanelOverrides{});
    }
}

TEST_F(SliderRouting, SliderChangesPreviewAndRenderOnlyWithAFrame) {
    MainWindow& w = build();
    const ChartParams* seen = shown_params();
    P::strike_slider_changed(w, 7);
    EXPECT_EQ(stored("strike_range"), 70) << "previewed in memory";
    P::time_window_changed(w, 3600);
    P::strike_slider_released(w);
    P::time_window_released(w);
    EXPECT_FALSE(rerendered(seen)) << "nothing shown yet: nothing rendered";
    // The handlers above were called directly and not by moving a slider, so the stored value is
    // compared with what the top bar itself holds.
    EXPECT_EQ(stored("time_window_seconds"), P::top_bar(w)->get_time_window_seconds()) << "but stored";

    // Even an empty package counts as a shown frame. It is what separates the two halves of this
    // test: the same change handlers now render.
    w.update_chart_display(std::make_shared<DataPackage>());
    seen = shown_params();
    P::strike_slider_changed(w, 2);
    EXPECT_TRUE(rerendered(seen));
    P::time_window_changed(w, 3600);
    EXPECT_TRUE(rerendered(seen));
}

TEST_F(SliderRouting, APanelsWheelSignalReachesTheWindowWithItsId) {
    MainWindow& w = build_showing();
    set_linked(false);
    strikes().setValue(4);
    ASSERT_TRUE(P::workspace(w)->spawn_family_instance("exposure", "gex"));
    auto* panel = qobject_cast<BarChartPanel*>(P::workspace(w)->panel("exposure_1"));
    ASSERT_NE(panel, nullptr);
    // The signals carry only the step. The id that ends up in the maps has to come from the way
    // the window is connected to a newly spawned panel.
    emit panel->strike_range_step(2);
    emit panel->time_window_step(-1);
    // Two notches forward from 40 strikes leave 20. The time slider was not touched in this test,
    // and one step back from where it starts gives 14400 seconds.
    EXPECT_EQ(P::strike_overrides(w), (PanelOverrides{{"exposure_1", 20}}));
    EXPECT_EQ(P::time_overrides(w), (PanelOverrides{{"exposure_1", 14400}}));
}

TEST_F(SliderRouting, AnUpdateRateGoesToTheConnectedFeedByItsCapability) {
    struct Case {
        const char* feed;
        bool connected;
        std::vector<double> manager_rates;
        bool streaming;
    };
    // The raw feed takes the rate by streaming and its manager is told nothing; the pre-computed
    // feed passes it to the manager and does not stream. Without a connection neither happens.
    const std::vector<Case> cases = {
        {"ibkr", false, {}, false},
        {"ibkr", true, {}, true},
        {"gexbot", false, {}, false},
        {"gexbot", true, {0.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.feed) + (c.connected ? " connected" : " disconnected"));
        config::DATA_FEEDS().put("active_feed", c.feed);
        config::REFRESH_SETTINGS().put("default_interval_seconds", 2);
        MainWindow& w = build();
        if (c.connected) connect_live();
        // Connecting can set a rate by itself, so the list is emptied to leave only what the
        // applied rate adds.
        mgr().rates_set.clear();
        P::refresh_rate_applied(w, 0);
        EXPECT_EQ(mgr().rates_set, c.manager_rates);
        EXPECT_EQ(SessionProbe::live_ctrl(*w.session())->is_streaming(), c.streaming);
        // The window is destroyed at the end of the round, so that the next feed setting is made
        // with no window from this round still alive.
        window.reset();
    }
}

TEST_F(SliderRouting, ALowerRecordingIntervalPullsTheUpdateRateDownAndSavesIt) {
    MainWindow& w = build();
    RefreshRateSlider& rate = *bar().refresh_slider();
    // The maximum is raised before the value is set, because a lower cap could hold the slider
    // under 5 and leave the later clamp nothing to pull down.
    rate.set_max_seconds(10);
    rate.set_value_seconds(5);
    // Setting up the slider may itself have started the delayed save. Stopping the timer and
    // dropping the pending rate ensures that what follows comes from the new recording interval.
    P::debounce(w).stop();
    P::pending_refresh_rate(w).reset();

    P::snapshot_interval_applied(w, 2);
    EXPECT_EQ(SessionProbe::coordinator(*w.session())->history_save_interval(), 2);
    EXPECT_EQ(rate.get_value_seconds(), 2);
    EXPECT_TRUE(P::debounce(w).isActive()) << "the clamp runs the debounced save";
    // The save is called directly in place of waiting for the timer to run out.
    P::apply_refresh_rate(w);
    EXPECT_EQ(config::REFRESH_SETTINGS().value<int>("default_interval_seconds", -1), 2);

    // A rate under the new cap stays where it is.
    P::debounce(w).stop();
    // The new interval of 5 is above the current rate of 2, so there is nothing to clamp and no
    // save may be started.
    P::snapshot_interval_applied(w, 5);
    EXPECT_EQ(rate.get_value_seconds(), 2);
    EXPECT_FALSE(P::debounce(w).isActive());
}

TEST_F(SliderRouting, ABurstOfRateChangesSavesOnceWithTheLast) {
    MainWindow& w = build();
    const int before = config::REFRESH_SETTINGS().value<int>("default_interval_seconds", -1);
    // The burst ends on 4, which is neither its largest nor its smallest value, so storing 4 shows
    // that the last change wins.
    for (int s : {1, 5, 3, 8, 4}) P::refresh_rate_slider(w, s);
    EXPECT_TRUE(P::debounce(w).isActive());
    EXPECT_EQ(P::debounce(w).interval(), DEBOUNCE_DELAY_MS);
    EXPECT_EQ(config::REFRESH_SETTINGS().value<int>("default_interval_seconds", -1), before) << "nothing saved yet";
    // Stopping the timer and calling the save by hand plays the part of the timeout and keeps it
    // from firing a second time.
    P::debounce(w).stop();
    P::apply_refresh_rate(w);
    EXPECT_EQ(config::REFRESH_SETTINGS().value<int>("default_interval_seconds", -1), 4);
}

}  // namespace
}  // namespace pelko::test
