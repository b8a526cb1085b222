// The time-series family panel: construction from the stored spec, the SOURCE section and title,
// the per-frame source and expiry reconciliation with its log lines, the user's choices, the
// series memo, and per-slot storage.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/panels/timeseries_panel_fixture.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::BaseProbe;
using test::TimeseriesFrame;
using test::TsBench;
using test::TsProbe;
using test::chart_of;
using test::chart_rows;
using test::drawer_of;
using test::dropdown_current;
using test::dropdown_items;
using test::ts_view;
using Strings = std::vector<std::string>;
using Panel = std::unique_ptr<TimeseriesPanel>;

// The raw feed's frame: order flow only.
ChartParamsPtr raw_frame(int n = 5) { return TimeseriesFrame{.order_flow = n}.ptr(); }
// The pre-computed feed's frame: delta and gamma flows, optionally the delta flow's next expiry.
ChartParamsPtr pre_frame(int n = 5, int next = 0) {
    return TimeseriesFrame{.precomputed = true, .delta_flow = n, .gamma_flow = n, .next_delta = next}.ptr();
}

Strings info_lines(const test::LogCapture& log) {
    Strings out;
    for (const test::CapturedLine& l : log.lines())
        if (l.logger == "gui.panels.timeseries_panel" && l.level == "INFO") out.push_back(l.message);
    return out;
}

bool expiry_row_shown(TimeseriesPanel& p) { return !drawer_of(p).row("expiration").value().container->isHidden(); }

std::string title(TimeseriesPanel& p) { return p.PANEL_TITLE; }

// ---------------------------------------------------------------- construction

TEST(TimeseriesPanel, ConstructionFromSlotDefaultAndStoredSpec) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::optional<std::string> default_source;
        TimeseriesSpec displayed;
        std::string remembered;
        std::string title;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, {"sell_pressure", "zero"}, "zero", "Options Activity"},
        {"unknown default", std::nullopt, "nonsense", {"sell_pressure", "zero"}, "zero", "Options Activity"},
        {"known default", std::nullopt, "gamma_flow", {"gamma_flow", "zero"}, "zero", "Gamma Flow | 0DTE"},
        {"stored wins", "delta_flow/next", "gamma_flow", {"delta_flow", "zero"}, "next", "Delta Flow | 0DTE"},
        {"bare source", "delta_flow", std::nullopt, {"delta_flow", "zero"}, "zero", "Delta Flow | 0DTE"},
        {"unknown category", "delta_flow/weekly", std::nullopt, {"delta_flow", "zero"}, "zero", "Delta Flow | 0DTE"},
        {"unknown source", "bogus/next", "gamma_flow", {"sell_pressure", "zero"}, "zero", "Options Activity"},
        {"empty text", "", "gamma_flow", {"sell_pressure", "zero"}, "zero", "Options Activity"},
    };
    for (const Case& c : cases) {
        TsBench bench;
        if (c.stored) bench.ui().put("timeseries_2_spec", *c.stored);
        Panel p = bench.panel("timeseries_2", c.default_source);
        EXPECT_EQ(p->PANEL_ID, "timeseries_2") << c.what;
        EXPECT_EQ(TsProbe::spec(*p), c.displayed) << c.what;
        EXPECT_EQ(TsProbe::intent_source(*p), c.displayed.source) << c.what;
        EXPECT_EQ(TsProbe::last_user_category(*p), c.remembered) << c.what;
        EXPECT_EQ(title(*p), c.title) << c.what;
        EXPECT_EQ(expiry_row_shown(*p), c.displayed.source != "sell_pressure") << c.what;
        EXPECT_EQ(TsProbe::spec_key(*p), "timeseries_2_spec");
        // Reading never rewrites the stored text.
        EXPECT_EQ(bench.ui().get("timeseries_2_spec"), c.stored ? Section::Json(*c.stored) : Section::Json());
    }
    TsBench bench;
    EXPECT_THROW(bench.panel("timeseries_4"), FamilyPanelError);
    EXPECT_EQ(TimeseriesPanel::SLOTS.size(), 3u);
    EXPECT_EQ(TsProbe::slot("timeseries_3").default_source, "sell_pressure");
}

TEST(TimeseriesPanel, SourceSectionShareOneWidthBeforeAnyFrame) {
    TsBench bench;
    Panel p = bench.panel();
    EXPECT_EQ(dropdown_items(*p, "source"), Strings{"Options Activity"});
    EXPECT_EQ(dropdown_items(*p, "expiration"), Strings{"0DTE"});
    QComboBox* source = drawer_of(*p).dropdown("source");
    QComboBox* expiry = drawer_of(*p).dropdown("expiration");
    EXPECT_EQ(source->minimumWidth(), source->maximumWidth());
    EXPECT_EQ(source->maximumWidth(), expiry->maximumWidth());
    // Wide enough for every name the list can ever hold.
    const QFontMetricsF fm(source->font());
    for (const TimeseriesTraits& t : TIMESERIES_TRAITS)
        EXPECT_GE(source->maximumWidth(), fm.horizontalAdvance(QString::fromStdString(t.display_name))) << t.key;
    EXPECT_EQ(TsProbe::drawer_get(*p, "other", DrawerValue{std::int64_t{7}}), DrawerValue{std::int64_t{7}});
    EXPECT_EQ(TsProbe::drawer_get(*p, "source", {}), DrawerValue{std::string("Options Activity")});
    EXPECT_EQ(TsProbe::drawer_get(*p, "expiration", {}), DrawerValue{std::string("0DTE")});
}

// ---------------------------------------------------------------- source reconciliation

TEST(TimeseriesPanel, FamilyFallbackAndReturnWithTheirLogLines) {
    TsBench bench;
    test::LogCapture log;
    Panel p = bench.panel("timeseries_1");
    p->update_data(pre_frame(), ts_view());
    EXPECT_EQ(TsProbe::spec(*p).source, "delta_flow");
    EXPECT_EQ(TsProbe::intent_source(*p), "sell_pressure");
    EXPECT_EQ(bench.ui().get("timeseries_1_spec"), "sell_pressure/zero");
    EXPECT_EQ(title(*p), "Delta Flow | 0DTE");
    EXPECT_TRUE(expiry_row_shown(*p));
    EXPECT_EQ(chart_of(*p).render_mode(), "signed");
    EXPECT_EQ(drawer_of(*p).legend_row("call").value().title->text(), "Call Flow");
    EXPECT_EQ(dropdown_items(*p, "source"), (Strings{"Delta Flow", "Gamma Flow", "Delta Flow Rate", "Gamma Flow Rate"}));
    EXPECT_EQ(dropdown_current(*p, "source"), "Delta Flow");
    EXPECT_EQ(info_lines(log), Strings{"[TIMESERIES] timeseries_1: displaying delta_flow (intent sell_pressure \u2014 "
                                       "family fallback, re-engages when its data returns)"});

    log.clear();
    p->update_data(pre_frame(6), ts_view());  // steady: nothing new
    EXPECT_TRUE(info_lines(log).empty());
    p->update_data(raw_frame(), ts_view());
    EXPECT_EQ(TsProbe::spec(*p).source, "sell_pressure");
    EXPECT_EQ(title(*p), "Options Activity");
    EXPECT_FALSE(expiry_row_shown(*p));
    EXPECT_EQ(chart_of(*p).render_mode(), "split");
    EXPECT_EQ(dropdown_items(*p, "source"), Strings{"Options Activity"});
    EXPECT_EQ(info_lines(log), Strings{"[TIMESERIES] timeseries_1: displaying sell_pressure (intent sell_pressure)"});
    EXPECT_EQ(bench.ui().get("timeseries_1_spec"), "sell_pressure/zero");
}

TEST(TimeseriesPanel, FallbackOnlyAcrossFamiliesAndOneStepDeep) {
    struct Case {
        const char* what;
        std::string intent;
        ChartParamsPtr frame;
        std::string displayed;
    };
    ChartParams gamma_only = TimeseriesFrame{.precomputed = true, .gamma_flow = 5}.build();
    ChartParams raw_claims_pre = TimeseriesFrame{.order_flow = 5}.build();
    raw_claims_pre.feed.precomputed_feed = FeedFamily::Precomputed;
    const Case cases[] = {
        {"pre-computed frame without delta flow", "sell_pressure", test::shared_frame(gamma_only), "sell_pressure"},
        {"the intent missing from its own family", "delta_flow", test::shared_frame(gamma_only), "delta_flow"},
        {"a raw frame serves the flow's fallback", "delta_flow", raw_frame(), "sell_pressure"},
        {"a raw frame without order flow", "delta_flow", test::shared_frame(TimeseriesFrame{}.build()), "delta_flow"},
        {"an available intent wins whatever the family", "sell_pressure", test::shared_frame(raw_claims_pre),
         "sell_pressure"},
        {"the keyless frame routes nothing", "delta_flow", ChartParams::keyless(), "delta_flow"},
    };
    for (const Case& c : cases) {
        TsBench bench;
        bench.ui().put("timeseries_1_spec", c.intent);
        Panel p = bench.panel();
        p->update_data(c.frame, ts_view());
        EXPECT_EQ(TsProbe::spec(*p).source, c.displayed) << c.what;
        EXPECT_EQ(TsProbe::intent_source(*p), c.intent) << c.what;
        // The displayed source is always offered, last when the frame does not serve it.
        EXPECT_EQ(dropdown_current(*p, "source"), find_traits(c.displayed)->display_name) << c.what;
        if (!source_available(c.displayed, *c.frame)) {
            EXPECT_EQ(dropdown_items(*p, "source").back(), find_traits(c.displayed)->display_name) << c.what;
        }
    }
}

TEST(TimeseriesPanel, EmptyFrameKeepsTheDisplay) {
    TsBench bench;
    bench.ui().put("timeseries_1_spec", "sell_pressure");
    Panel p = bench.panel();
    p->update_data(pre_frame(5, 5), ts_view());
    TsProbe::set_category(*p, "next");
    ASSERT_EQ(TsProbe::spec(*p), (TimeseriesSpec{"delta_flow", "next"}));
    ASSERT_FALSE(chart_rows(*p).empty());

    test::LogCapture log;
    p->update_data(ChartParams::keyless(), ts_view());
    EXPECT_EQ(TsProbe::spec(*p), (TimeseriesSpec{"delta_flow", "zero"}));
    EXPECT_EQ(TsProbe::last_user_category(*p), "next");
    EXPECT_EQ(dropdown_items(*p, "source"), Strings{"Delta Flow"});
    EXPECT_EQ(dropdown_items(*p, "expiration"), Strings{"0DTE"});
    EXPECT_EQ(title(*p), "Delta Flow | 0DTE");
    EXPECT_TRUE(chart_rows(*p).empty());
    EXPECT_EQ(test::drawer_value(*p, "value"), "");
    EXPECT_TRUE(info_lines(log).empty());
    // A null frame is read the same way.
    p->update_data(nullptr, ts_view());
    EXPECT_EQ(TsProbe::spec(*p).source, "delta_flow");
}

TEST(TimeseriesPanel, SourceListIsRebuiltOnlyWhenItChanges) {
    TsBench bench;
    Panel p = bench.panel();
    p->update_data(raw_frame(), ts_view());
    // A marker entry survives a frame that offers the same list.
    drawer_of(*p).dropdown("source")->addItem("marker");
    p->update_data(raw_frame(7), ts_view());
    EXPECT_EQ(dropdown_items(*p, "source"), (Strings{"Options Activity", "marker"}));
    ChartParams both = TimeseriesFrame{.order_flow = 5, .delta_flow = 5}.build();
    p->update_data(test::shared_frame(both), ts_view());
    EXPECT_EQ(dropdown_items(*p, "source"), (Strings{"Options Activity", "Delta Flow", "Delta Flow Rate"}));
    EXPECT_EQ(TsProbe::source_labels(*p).at("Delta Flow Rate"), "delta_flow_rate");
}

// ---------------------------------------------------------------- expiry

TEST(TimeseriesPanel, RememberedExpiryReengagesWhenRecorded) {
    TsBench bench;
    bench.ui().put("timeseries_1_spec", "delta_flow/next");
    test::LogCapture log;
    Panel p = bench.panel();
    p->update_data(pre_frame(5, 0), ts_view());
    EXPECT_EQ(title(*p), "Delta Flow | 0DTE");
    EXPECT_EQ(dropdown_items(*p, "expiration"), Strings{"0DTE"});
    EXPECT_TRUE(expiry_row_shown(*p));

    const ChartParamsPtr recorded = pre_frame(5, 4);
    p->update_data(recorded, ts_view());
    EXPECT_EQ(TsProbe::spec(*p).category, "next");
    EXPECT_EQ(title(*p), "Delta Flow | NEXT");
    EXPECT_EQ(dropdown_items(*p, "expiration"), (Strings{"0DTE", "NEXT"}));
    EXPECT_EQ(dropdown_current(*p, "expiration"), "NEXT");
    // The far expiry's own points reach the chart and the legend.
    EXPECT_EQ(chart_rows(*p).size(), 4u);
    const auto& far = recorded->series.orderflow_expiry_series.at({"delta_flow_series", "next"});
    EXPECT_EQ(test::drawer_value(*p, "value"), _fmt_money(far.back().value));
    EXPECT_TRUE(info_lines(log).empty());
    EXPECT_EQ(bench.ui().get("timeseries_1_spec"), "delta_flow/next");

    // Choosing the category on display only updates the remembered one.
    TsProbe::set_category(*p, "next");
    EXPECT_TRUE(info_lines(log).empty());
    TsProbe::drawer_set(*p, "expiration", DrawerValue{std::string("0DTE")});
    EXPECT_EQ(TsProbe::spec(*p).category, "zero");
    EXPECT_EQ(bench.ui().get("timeseries_1_spec"), "delta_flow/zero");
    EXPECT_EQ(info_lines(log), Strings{"[TIMESERIES] timeseries_1: expiry -> zero"});
    EXPECT_EQ(chart_rows(*p).size(), 5u);
}

TEST(TimeseriesPanel, AdoptionWhileTheExpiryWaitsStoresZero) {
    TsBench bench;
    bench.ui().put("timeseries_1_spec", "delta_flow/next");
    Panel p = bench.panel();
    p->update_data(raw_frame(), ts_view());  // falls back while "next" is not displayed
    EXPECT_EQ(TsProbe::spec(*p).source, "sell_pressure");
    EXPECT_EQ(bench.ui().get("timeseries_1_spec"), "delta_flow/zero");
    p->update_data(pre_frame(5, 3), ts_view());
    EXPECT_EQ(TsProbe::spec(*p), (TimeseriesSpec{"delta_flow", "next"}));
}

// ---------------------------------------------------------------- the user's source

TEST(TimeseriesPanel, ChoosingSourcesAndAdoptingTheDisplayedFallback) {
    TsBench bench;
    test::LogCapture log;
    Panel p = bench.panel();
    p->update_data(pre_frame(), ts_view());
    log.clear();

    // The displayed fallback chosen: it becomes the intent, nothing is redrawn.
    const std::uint64_t resolutions = TsProbe::resolutions(*p);
    TsProbe::drawer_set(*p, "source", DrawerValue{std::string("Delta Flow")});
    EXPECT_EQ(TsProbe::intent_source(*p), "delta_flow");
    EXPECT_EQ(bench.ui().get("timeseries_1_spec"), "delta_flow/zero");
    EXPECT_EQ(TsProbe::resolutions(*p), resolutions);
    EXPECT_EQ(info_lines(log),
              Strings{"[TIMESERIES] timeseries_1: source -> delta_flow (adopted the displayed fallback as intent)"});
    log.clear();
    TsProbe::set_source(*p, "delta_flow");  // once the intent, choosing it again says nothing
    EXPECT_TRUE(info_lines(log).empty());

    // Another source redraws at once on the last frame.
    TsProbe::drawer_set(*p, "source", DrawerValue{std::string("Gamma Flow Rate")});
    EXPECT_EQ(TsProbe::spec(*p).source, "gamma_flow_rate");
    EXPECT_EQ(chart_of(*p).render_mode(), "bars");
    EXPECT_EQ(chart_rows(*p).size(), 4u);  // the differenced flow
    EXPECT_EQ(bench.ui().get("timeseries_1_spec"), "gamma_flow_rate/zero");
    EXPECT_EQ(info_lines(log), Strings{"[TIMESERIES] timeseries_1: source -> gamma_flow_rate"});

    // Unknown labels and keys are ignored.
    TsProbe::drawer_set(*p, "source", DrawerValue{std::string("Nothing")});
    TsProbe::set_source(*p, "nothing");
    EXPECT_EQ(TsProbe::intent_source(*p), "gamma_flow_rate");

    // A choice the last frame cannot serve falls back at once, in the same call.
    log.clear();
    p->update_data(raw_frame(), ts_view());
    TsProbe::set_source(*p, "charm_flow");
    EXPECT_EQ(TsProbe::spec(*p).source, "sell_pressure");
    EXPECT_EQ(TsProbe::intent_source(*p), "charm_flow");
    EXPECT_EQ(bench.ui().get("timeseries_1_spec"), "charm_flow/zero");
}

// ---------------------------------------------------------------- memo

TEST(TimeseriesPanel, MemoResolvesOncePerFrameAndSpec) {
    TsBench bench;
    bench.ui().put("timeseries_1_spec", "delta_flow_rate");
    Panel p = bench.panel();
    // A whole frame update (legend colours, values, the chart) resolves once.
    const ChartParamsPtr first = pre_frame(50, 10);
    p->update_data(first, ts_view());
    EXPECT_EQ(TsProbe::resolutions(*p), 1u);
    p->update_data(first, ts_view());
    EXPECT_EQ(TsProbe::resolutions(*p), 1u);
    TsProbe::resolve_series(*p, first);
    EXPECT_EQ(TsProbe::resolutions(*p), 1u);

    // Equal contents in a new record resolve again.
    p->update_data(pre_frame(50, 10), ts_view());
    EXPECT_EQ(TsProbe::resolutions(*p), 2u);
    // The same record after a category change resolves again.
    const ChartParamsPtr second = BaseProbe::last_chart_params(*p);
    TsProbe::spec(*p).category = "next";
    EXPECT_EQ(TsProbe::resolve_series(*p, second)->size(), 9u);
    EXPECT_EQ(TsProbe::resolutions(*p), 3u);
}

TEST(TimeseriesPanel, MemoHoldsTheFrameSoAFreedAddressIsNeverTakenForIt) {
    TsBench bench;
    bench.ui().put("timeseries_1_spec", "delta_flow");
    Panel p = bench.panel();
    ChartParamsPtr frame = pre_frame(8);
    const std::weak_ptr<const ChartParams> watch = frame;
    EXPECT_EQ(TsProbe::resolve_series(*p, frame)->size(), 8u);
    frame.reset();
    // The caller let go; the memo's key keeps the record alive, so no new record can take its
    // address while it is the key.
    EXPECT_FALSE(watch.expired());
    const ChartParams* old_address = TsProbe::resolved_cp(*p).get();
    ChartParamsPtr next = pre_frame(3);
    EXPECT_NE(next.get(), old_address);
    EXPECT_EQ(TsProbe::resolve_series(*p, next)->size(), 3u);
    EXPECT_EQ(TsProbe::resolutions(*p), 2u);
    // Once the memo moves on, the old record is freed.
    EXPECT_TRUE(watch.expired());
}

// ---------------------------------------------------------------- per-slot storage

TEST(TimeseriesPanel, NoSlotTouchesAnotherSlotsKeys) {
    TsBench bench;
    bench.ui().put("timeseries_2_spec", "gamma_flow/next");
    bench.ui().put("timeseries_2_legend_spot_visible", false);
    Panel first = bench.panel("timeseries_1");
    Panel second = bench.panel("timeseries_2");
    const Section::Json before = bench.ui().snapshot();

    first->update_data(pre_frame(5, 3), ts_view());
    TsProbe::set_source(*first, "delta_flow");
    TsProbe::set_category(*first, "next");
    BaseProbe::on_legend_toggle(*first, "spot", false);
    BaseProbe::on_legend_pin_toggled(*first, true);
    BaseProbe::toggle_drawer(*first);
    first->update_data(raw_frame(), ts_view());

    const Section::Json after = bench.ui().snapshot();
    std::set<std::string> changed;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()) || before.at(it.key()) != it.value()) changed.insert(it.key());
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key())) changed.insert(it.key());
    EXPECT_FALSE(changed.empty());
    for (const std::string& key : changed) EXPECT_EQ(key.rfind("timeseries_1_", 0), 0u) << key;
    EXPECT_EQ(TsProbe::spec(*second).source, "gamma_flow");
}

}  // namespace
}  // namespace pelko
