// The heatmap panel's selection: the Source list and the stored reset of a State source, the
// vocabulary switch, the user's source switch, the Expiry list with the intent's fallback and
// return, and the one-way Weight freeze.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/panels/heatmap_panel_fixture.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::HmBench;
using test::HmProbe;
using test::chart_of;
using test::drawer_of;
using test::dropdown_current;
using test::dropdown_items;
using test::hm_view;
using test::row_enabled;
using test::row_shown;
using test::shared;
using Strings = std::vector<std::string>;
using Spec = heatmap_spec::HeatmapSpec;

// Keeps the INFO lines of the panel's own logger in the order they came. An empty result therefore
// says that the panel reported nothing at that level, not that nothing was logged at all.
Strings info_lines(const test::LogCapture& log) {
    Strings out;
    for (const test::CapturedLine& l : log.lines())
        if (l.logger == "gui.panels.heatmap_panel" && l.level == "INFO") out.push_back(l.message);
    return out;
}

// Gives an empty text when the row, its caption label or the label's visibility is missing. It
// asks isHidden and not isVisible because these panels are never shown: isVisible would be false
// for every label in them.
std::string caption(HeatmapPanel& p, const std::string& key) {
    const auto row = drawer_of(p).row(key);
    const QLabel* cap = row ? row->caption : nullptr;
    return !cap || cap->isHidden() ? std::string() : cap->text().toStdString();
}

// ---------------------------------------------------------------- sources

TEST(HeatmapPanelSelection, StoredStateSourceAgainstTheActiveFeed) {
    // Each case gives the frame and whether the stored State source must be replaced by gamma. The
    // frame is handed to the panel twice.
    struct Case {
        const char* what;
        ChartParamsPtr frame;  // null: the keyless frame
        bool reset;
    };
    ChartParams raw = test::raw_frame();                 // raw feed active
    ChartParams replay = test::raw_frame();              // a raw day replayed while the pre-computed feed is active
    // The frame's content stays raw and only the family of the active feed changes. This separates
    // the two facts: the reset goes by the feed that is active, so replaying a raw day does not
    // cost the user the State source.
    replay.feed.feed_precomputed = FeedFamily::Precomputed;
    const Case cases[] = {
        {"raw feed active", shared(raw), true},
        {"pre-computed feed active", shared(replay), false},
        {"keyless frame", nullptr, false},
    };
    for (const Case& c : cases) {
        HmBench bench;
        // The far expiry is stored along with the State source to show that a reset rewrites just
        // the source part of the text and leaves the other two parts alone.
        bench.ui().put("heatmap_1_spec", "gex_state/oi/weekly");
        auto p = bench.panel();
        // Starts after construction, so the lines counted below come from the two updates alone.
        test::LogCapture log;
        p->update_data(c.frame, hm_view());
        // The second update must find nothing left to reset. The expected log has exactly one
        // line, so a reset repeated on each frame would show up here.
        p->update_data(c.frame, hm_view());
        if (c.reset) {
            // The displayed spec and the stored one part here. From gex_state/oi/weekly the source
            // becomes gamma in both, but the display goes to zero because this frame has no weekly
            // surface, while the store keeps weekly.
            EXPECT_EQ(HmProbe::spec(*p), (Spec{"gamma", "oi", "zero"})) << c.what;
            EXPECT_EQ(bench.ui().get("heatmap_1_spec"), "gamma/oi/weekly") << c.what;  // the intent kept
            EXPECT_EQ(info_lines(log), Strings{"[HEATMAP] heatmap_1: source reset to gamma (feed lacks State)"}) << c.what;
            EXPECT_EQ(dropdown_items(*p, "source"), (Strings{"Gamma", "Vanna", "Delta", "Charm"})) << c.what;
            EXPECT_EQ(dropdown_current(*p, "source"), "Gamma") << c.what;
            // The State source has no Weight row and gamma has one, so the reset also has to bring
            // the row back.
            EXPECT_TRUE(row_shown(*p, "weighting")) << c.what;
            EXPECT_EQ(HmProbe::traits(*p)->key, "gamma") << c.what;
        } else {
            // A State source is kept both when the pre-computed feed is active and when there is
            // no frame to tell which feed it is. A null frame must not be taken for a raw feed.
            EXPECT_EQ(HmProbe::spec(*p).source, "gex_state") << c.what;
            EXPECT_EQ(bench.ui().get("heatmap_1_spec"), "gex_state/oi/weekly") << c.what;
            EXPECT_TRUE(info_lines(log).empty()) << c.what;
            EXPECT_EQ(dropdown_current(*p, "source"), "GEX Profile") << c.what;
        }
    }
}

TEST(HeatmapPanelSelection, ResetFallbackStaysListedWhenItHasNoData) {
    HmBench bench;
    bench.ui().put("heatmap_1_spec", "gamma_state/vol/zero");
    auto p = bench.panel();
    ChartParams f = test::raw_frame();
    // Both gamma surfaces, by volume and by open interest, are emptied, so the data no longer
    // offers the entry. It is listed because it is the source being drawn, and so it comes last
    // here instead of first.
    f.heatmaps.gex_heatmap_series = {};
    f.heatmaps.gex_heatmap_series_oi = {};
    p->update_data(shared(f), hm_view());
    EXPECT_EQ(HmProbe::spec(*p).source, "gamma");
    // The dropdown names what is drawn, not another entry.
    EXPECT_EQ(dropdown_items(*p, "source"), (Strings{"Vanna", "Delta", "Charm", "Gamma"}));
    EXPECT_EQ(dropdown_current(*p, "source"), "Gamma");
}

TEST(HeatmapPanelSelection, VocabularyFollowsTheFramesFamily) {
    HmBench bench;
    auto p = bench.panel();
    p->update_data(shared(test::raw_frame()), hm_view());
    EXPECT_EQ(dropdown_items(*p, "source"), (Strings{"Gamma", "Vanna", "Delta", "Charm"}));
    EXPECT_EQ(p->PANEL_TITLE, "Gamma Heatmap | Volume | 0DTE");
    // Kept to show further down that a new vocabulary replaces the items of this combo box and not
    // the box itself.
    QComboBox* box = drawer_of(*p).dropdown("source");

    // A copy, not a reference, so the comparison after the next update is against the old state.
    // Equal signatures for an equal frame mean the list has no reason to be filled again.
    const auto sig = HmProbe::source_sig(*p);
    p->update_data(shared(test::raw_frame()), hm_view());
    EXPECT_EQ(HmProbe::source_sig(*p), sig);

    p->update_data(shared(test::pre_frame()), hm_view());
    EXPECT_TRUE(HmProbe::precomputed(*p));
    EXPECT_EQ(dropdown_items(*p, "source"),
              (Strings{"Classic", "GEX Profile", "State Gamma", "State Vanna", "State Delta", "State Charm"}));
    // The entry on display turns from Gamma into Classic, in the dropdown as in the title, with no
    // choice by the user: the source stays and only its name follows the family.
    EXPECT_EQ(dropdown_current(*p, "source"), "Classic");
    EXPECT_EQ(p->PANEL_TITLE, "Classic Heatmap | Volume | 0DTE");
    EXPECT_EQ(box, drawer_of(*p).dropdown("source"));

    // The keyless frame keeps the vocabulary.
    p->update_data(nullptr, hm_view());
    EXPECT_TRUE(HmProbe::precomputed(*p));
}

TEST(HeatmapPanelSelection, UserSourceSwitch) {
    HmBench bench;
    auto p = bench.panel();
    int refreshes = 0;
    QObject::connect(p.get(), &HeatmapPanel::refresh_requested, [&] { ++refreshes; });
    test::LogCapture log;

    // Before any frame: stored, logged, rebound, refresh asked; no frame update.
    HmProbe::set_weighting(*p, "oi");
    HmProbe::set_source(*p, "vanna");
    // The weighting stays in the stored text although vanna has no use for it. That is how the
    // later switch back to gamma comes up with OI checked.
    EXPECT_EQ(bench.ui().get("heatmap_1_spec"), "vanna/oi/zero");
    EXPECT_EQ(HmProbe::traits(*p)->key, "vanna");
    EXPECT_FALSE(row_shown(*p, "weighting"));
    EXPECT_EQ(p->PANEL_TITLE, "Vanna Heatmap | 0DTE");
    EXPECT_EQ(refreshes, 1);
    // The switch works without a frame and does not make one up: the last parameters stay null,
    // and the refresh signal is what asks for data.
    EXPECT_EQ(HmProbe::last_chart_params(*p), nullptr);

    // The source already shown and an unknown key: nothing at all.
    log.clear();
    HmProbe::set_source(*p, "vanna");
    HmProbe::set_source(*p, "nosuch");
    EXPECT_TRUE(info_lines(log).empty());
    EXPECT_EQ(refreshes, 1);

    // With a frame held the update runs before the refresh is asked.
    const ChartParamsPtr frame = shared(test::raw_frame());
    p->update_data(frame, hm_view());
    // The slot connected next reads the panel at the moment of the signal. Within one thread Qt
    // calls it directly inside the emit, so the flag tells whether the traits were already gamma
    // by then, not merely at the end.
    bool updated_first = false;
    QObject::connect(p.get(), &HeatmapPanel::refresh_requested,
                     [&] { updated_first = HmProbe::legend_sig(*p).has_value() && HmProbe::traits(*p)->key == "gamma"; });
    HmProbe::drawer_set(*p, "source", std::string("Gamma"));
    EXPECT_TRUE(updated_first);
    // One more than before: the frame update in between asked for no refresh, and the switch asked
    // for exactly one.
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(row_shown(*p, "weighting"));
    EXPECT_EQ(test::drawer_of(*p).choice("weighting")->buttons[0]->isChecked(), true);  // "OI"
    EXPECT_EQ(info_lines(log), (Strings{"[HEATMAP] heatmap_1: source -> gamma"}));
}

// ---------------------------------------------------------------- expiry and weighting

TEST(HeatmapPanelSelection, ExpiriesInOrderAndTheIntentsReturn) {
    HmBench bench;
    bench.ui().put("heatmap_1_spec", "gamma/oi/next");
    auto p = bench.panel();
    p->update_data(shared(test::raw_frame()), hm_view());
    EXPECT_EQ(dropdown_items(*p, "expiration"), Strings{"0DTE"});

    ChartParams f = test::raw_frame();
    // The keys pair a series name with an expiry category. For gamma either series will do, so 90d
    // counts through open interest and next through volume, while weekly belongs to vanna and does
    // not count.
    f.heatmaps.expiry_heatmap_series[{"gex_heatmap_series_oi", "90d"}] = test::far_surface();
    f.heatmaps.expiry_heatmap_series[{"gex_heatmap_series", "next"}] = test::far_surface(0);  // empty still counts
    f.heatmaps.expiry_heatmap_series[{"vanna_heatmap_series", "weekly"}] = test::far_surface();  // another source
    // The order is neither that of insertion, where 90d came first, nor that of the text, where
    // 90d sorts before next.
    EXPECT_EQ(HmProbe::available_categories(*p, f), (Strings{"zero", "next", "90d"}));
    p->update_data(shared(f), hm_view());
    EXPECT_EQ(dropdown_items(*p, "expiration"), (Strings{"0DTE", "NEXT", "90D"}));
    // Next was stored before the panel was built and could not be displayed with the first frame.
    // It takes effect as soon as a frame offers it, without any action by the user.
    EXPECT_EQ(HmProbe::spec(*p).category, "next");
    EXPECT_EQ(dropdown_current(*p, "expiration"), "NEXT");
    EXPECT_EQ(p->PANEL_TITLE, "Gamma Heatmap | Open Interest | NEXT");

    // Missing again: 0DTE on display, nothing stored; then back by itself.
    test::LogCapture log;
    p->update_data(shared(test::raw_frame()), hm_view());
    EXPECT_EQ(HmProbe::spec(*p).category, "zero");
    EXPECT_EQ(p->PANEL_TITLE, "Gamma Heatmap | Open Interest | 0DTE");
    // The fallback must stay out of the store. If zero were written here, the stored choice would
    // be lost and the next frame could not bring it back.
    EXPECT_EQ(bench.ui().get("heatmap_1_spec"), "gamma/oi/next");
    p->update_data(shared(f), hm_view());
    EXPECT_EQ(HmProbe::spec(*p).category, "next");
    // Neither the fallback nor the return is a choice by the user, so neither of them writes an
    // INFO line.
    EXPECT_TRUE(info_lines(log).empty());

    // The intent survives a reconstruction.
    auto again = bench.panel();
    EXPECT_EQ(HmProbe::last_user_category(*again), "next");
    again->update_data(shared(f), hm_view());
    EXPECT_EQ(HmProbe::spec(*again).category, "next");
}

TEST(HeatmapPanelSelection, WeightFreezeIsOneWay) {
    HmBench bench;
    auto p = bench.panel();
    ChartParams f = test::raw_frame();
    // Weekly exists by open interest only, which is the condition that freezes the Weight row once
    // this expiry is chosen.
    f.heatmaps.expiry_heatmap_series[{"gex_heatmap_series_oi", "weekly"}] = test::far_surface();
    const ChartParamsPtr frame = shared(f);
    p->update_data(frame, hm_view());
    EXPECT_EQ(dropdown_items(*p, "expiration"), (Strings{"0DTE", "WEEKLY"}));
    EXPECT_TRUE(row_enabled(*p, "weighting"));

    test::LogCapture log;
    HmProbe::drawer_set(*p, "expiration", std::string("WEEKLY"));
    // The panel started on vol, and picking WEEKLY changed two parts at once: an expiry without a
    // volume surface takes the weighting to oi. The stored text carries both changes, but the log
    // names just the expiry.
    EXPECT_EQ(HmProbe::spec(*p), (Spec{"gamma", "oi", "weekly"}));
    EXPECT_EQ(bench.ui().get("heatmap_1_spec"), "gamma/oi/weekly");
    EXPECT_EQ(info_lines(log), Strings{"[HEATMAP] heatmap_1: expiry -> weekly"});
    EXPECT_FALSE(row_enabled(*p, "weighting"));
    EXPECT_EQ(caption(*p, "weighting"), "No volume for this expiry. OI only.");
    EXPECT_EQ(p->PANEL_TITLE, "Gamma Heatmap | Open Interest | WEEKLY");

    // Vol refused on the OI-only expiry.
    log.clear();
    // The refusal is silent: no line is logged and the weighting stays as it is.
    HmProbe::set_weighting(*p, "vol");
    EXPECT_EQ(HmProbe::spec(*p).weighting, "oi");
    EXPECT_TRUE(info_lines(log).empty());

    // Back on 0DTE: the row is free again, the weighting stays OI.
    HmProbe::drawer_set(*p, "expiration", std::string("0DTE"));
    EXPECT_TRUE(row_enabled(*p, "weighting"));
    EXPECT_EQ(caption(*p, "weighting"), "");
    // The weighting before WEEKLY was vol, and leaving the expiry does not put it back. Only an
    // explicit choice does, as the next step shows.
    EXPECT_EQ(HmProbe::spec(*p).weighting, "oi");
    HmProbe::set_weighting(*p, "vol");
    EXPECT_EQ(HmProbe::spec(*p).weighting, "vol");
    EXPECT_EQ(bench.ui().get("heatmap_1_spec"), "gamma/vol/zero");

    // A source without weighting series: no volume anywhere, the row left alone.
    HmProbe::set_source(*p, "vanna");
    // The same expiry accepted vol a moment ago under gamma, so the answer depends on the source
    // as well as on the category.
    EXPECT_FALSE(HmProbe::category_allows_volume(*p, "zero", f));
    EXPECT_FALSE(row_shown(*p, "weighting"));
}

TEST(HeatmapPanelSelection, CategoryChoicesOutsideTheTableAreIgnored) {
    HmBench bench;
    auto p = bench.panel();
    // A category outside the table must not become the intent: no frame could ever offer it, and
    // the panel would wait for it for good.
    HmProbe::set_category(*p, "monthly");
    EXPECT_EQ(HmProbe::last_user_category(*p), "zero");
    // Without a frame there is nothing to check availability against, so a known category is
    // displayed at once. The first frame then moves the display to zero and leaves the intent at
    // next.
    HmProbe::set_category(*p, "next");  // before a frame: stored, shown, no frame update
    EXPECT_EQ(bench.ui().get("heatmap_1_spec"), "gamma/vol/next");
    EXPECT_EQ(HmProbe::spec(*p).category, "next");
    p->update_data(shared(test::raw_frame()), hm_view());
    EXPECT_EQ(HmProbe::spec(*p).category, "zero");  // not recorded: 0DTE shown
    EXPECT_EQ(HmProbe::last_user_category(*p), "next");
}

}  // namespace
}  // namespace pelko
