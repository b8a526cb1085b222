// The Regime panel: money texts, the header's total and regime, the traits each frame shows, the
// Curves choice and its stored value, the series memo and the theme pass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>

#include "config/config_manager.h"
#include "gui/charts/timeseries_chart_probe.h"
#include "gui/charts/timeseries_family_chart.h"
#include "gui/panels/gamma_regime_panel.h"
#include "gui/panels/gamma_regime_panel_probe.h"
#include "gui/panels/panel_view.h"
#include "gui/panels/settings_drawer.h"
#include "gui/panels/timeseries_panel_probe.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_test_support.h"
#include "managers/chart_params.h"

namespace pelko::test {
namespace {

using Probe = detail::GammaRegimePanelProbe;
using BaseProbe = detail::TimeseriesPanelBaseProbe;
using Combined = std::vector<NetGammaVolPoint>;
using Legacy = std::vector<GammaRegimePoint>;
// Epoch seconds of the first point; the generators below place later points 10 seconds apart.
constexpr double T0 = 1'767'000'600.0;

// The inputs of one chart record. The fields are aggregate-initialised in this order, so the tests
// write {combined, legacy, currency} and may leave the tail out.
struct Frame {
    Combined combined;
    Legacy legacy;
    std::string currency = "$";

    // Copies the points into new shared vectors on every call, so two builds of one Frame hold
    // equal points in different storage. Copying a built record instead keeps the same vectors,
    // which the series test depends on.
    ChartParamsPtr build() const {
        auto p = std::make_shared<ChartParams>();
        p->series.net_gamma_vol_series = SeriesSlice<NetGammaVolPoint>(std::make_shared<const Combined>(combined));
        p->series.gamma_regime_series = SeriesSlice<GammaRegimePoint>(std::make_shared<const Legacy>(legacy));
        p->instrument.currency_symbol = currency;
        return p;
    }
};

// n combined points whose totals swing through zero; the OI total of the last one is `last_oi`.
Combined combined_points(int n, std::optional<double> last_oi = 2.0e9) {
    Combined out;
    for (int i = 0; i < n; ++i) {
        // The volume total and the OI total below use a sine and a cosine of different periods,
        // while spot climbs by 1 per point, so a swapped column shows up in the row comparisons.
        const double vol = 1.5e9 * std::sin(i / 7.0);
        out.emplace_back(T0 + 10.0 * i, vol, 5800.0 + i, 1.0e9 * std::cos(i / 9.0));
    }
    // Slot 3 is the OI total. Passing nullopt removes it from the last point only; the earlier
    // points keep theirs, so a header that fell back to an older point would fail the "no OI"
    // cases. With n = 0 there is nothing to overwrite.
    if (!out.empty()) std::get<3>(out.back()) = last_oi;
    return out;
}

// Legacy points carry just a time and an OI total, with no spot. The last total is set to a known
// value because that is the one the header shows.
Legacy legacy_points(int n, double last = -3.0e8) {
    Legacy out;
    for (int i = 0; i < n; ++i) out.emplace_back(T0 + 10.0 * i, 4.0e8 * std::sin(i / 5.0));
    if (!out.empty()) std::get<1>(out.back()) = last;
    return out;
}

// Holds the sandboxed settings that the panels read. Tests declare it before their panels, so the
// panels are destroyed first. A stored view must be put into ui() before panel() is called to be
// seen at creation.
struct RegimeBench {
    ThemeSandbox theme;
    Section& ui() { return theme.store->UI_SETTINGS; }

    std::unique_ptr<GammaRegimePanel> panel() {
        auto p = BasePanel::create<GammaRegimePanel>();
        p->resize(900, 500);
        return p;
    }
};

std::string header_text(GammaRegimePanel& p, const std::string& key) {
    return Probe::row(p, key).full_value->text().toStdString();
}
std::string header_style(GammaRegimePanel& p, const std::string& key) {
    return Probe::row(p, key).full_value->styleSheet().toStdString();
}
// Matches the exact spelling, including the closing semicolon, so a style written with other
// spacing does not count.
bool has_color(const std::string& style, const std::string& color) {
    return style.find("color: " + color + ";") != std::string::npos;
}
// Returns a copy, so the rows stay usable after a later update. A chart without a series reads as
// no rows, which makes a size assertion fail instead of dereferencing null.
TimeseriesRows chart_rows(GammaRegimePanel& p) {
    const TimeseriesRowsPtr& s = detail::TimeSeriesChartProbe::series(*BaseProbe::chart(p));
    return s ? *s : TimeseriesRows{};
}
SettingsDrawer& drawer_of(GammaRegimePanel& p) { return *BaseProbe::drawer(p); }
// The first button stands for the whole Curves choice.
bool curves_enabled(GammaRegimePanel& p) { return drawer_of(p).choice("regime_view")->buttons.front()->isEnabled(); }
std::vector<std::string> legend_labels(GammaRegimePanel& p) {
    std::vector<std::string> out;
    for (const LegendElement& e : BaseProbe::traits(p).legend_elements) out.push_back(e.label);
    return out;
}

TEST(GammaRegimePanel, MoneyTexts) {
    struct Case {
        std::optional<double> value;
        std::string plain;
        std::string signed_text;
    };
    // The unit is chosen before rounding: 999,600 is under a million, so it becomes 999.6K and
    // prints as "$1000K", not "$1M". Billions keep one decimal, the other units none. Exact halves
    // go to the even digit: 2.5M gives "$2M", 3.5M gives "$4M". A tiny value keeps its sign
    // although it prints as 0, while exact zero has none. A missing value and NaN both print "--".
    const std::vector<Case> cases = {
        {1'234'567'890.0, "$1.2B", "+$1.2B"},  {-45'600'000.0, "-$46M", "-$46M"},
        {7'800.0, "$8K", "+$8K"},              {999.0, "$999", "+$999"},
        {0.0, "$0", "$0"},                     {0.4, "$0", "+$0"},
        {-0.4, "-$0", "-$0"},                  {999'600.0, "$1000K", "+$1000K"},
        {999'999'999.0, "$1000M", "+$1000M"},  {999.7, "$1,000", "+$1,000"},
        {12'340'000'000.0, "$12.3B", "+$12.3B"}, {2'500'000.0, "$2M", "+$2M"},
        {3'500'000.0, "$4M", "+$4M"},          {std::nullopt, "--", "--"},
        {std::numeric_limits<double>::quiet_NaN(), "--", "--"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_format_currency(c.value), c.plain) << c.plain;
        EXPECT_EQ(_format_currency_signed(c.value), c.signed_text) << c.signed_text;
    }
    // The sign comes before the currency symbol, and the symbol may take several bytes.
    EXPECT_EQ(_format_currency_signed(-7'800.0, "\u20ac"), "-\u20ac8K");
    EXPECT_EQ(_format_currency(123'456.0, "\u00a3"), "\u00a3123K");
}

// The header reports the OI-weighted total, whatever is drawn; zero is positive.
TEST(GammaRegimePanel, HeaderTotalAndRegime) {
    RegimeBench bench;
    const std::string pos = data_color(true), neg = data_color(false);
    struct Case {
        const char* name;
        Frame frame;
        std::string total, regime, color;
    };
    // The sources are tried in order: the last combined point's OI total, then the last legacy
    // total, then "--". The regime follows the raw value and not its text, so -0.4 prints "-$0"
    // and is still NEG.
    const std::vector<Case> cases = {
        {"zero", {combined_points(20, 0.0), {}}, "$0", "POS", pos},
        {"below zero", {combined_points(20, -0.4), {}}, "-$0", "NEG", neg},
        {"billions", {combined_points(20, 1.234e9), {}, "\u20ac"}, "+\u20ac1.2B", "POS", pos},
        {"no OI, legacy present", {combined_points(20, std::nullopt), legacy_points(5, -3.0e8)}, "-$300M", "NEG", neg},
        {"no OI, no legacy", {combined_points(20, std::nullopt), {}}, "--", "--", ""},
        {"legacy only", {{}, legacy_points(5, 7'800.0)}, "+$8K", "POS", pos},
        {"empty", {}, "--", "--", ""},
    };
    for (const Case& c : cases) {
        auto panel = bench.panel();
        panel->update_data(c.frame.build(), PanelView{});
        EXPECT_EQ(header_text(*panel, "gr_net_gex"), c.total) << c.name;
        EXPECT_EQ(header_text(*panel, "gr_regime"), c.regime) << c.name;
        // With no total there is no sign to colour, so both values use the plain text colour.
        const std::string color = c.color.empty() ? get_theme_color("text_primary") : c.color;
        EXPECT_TRUE(has_color(header_style(*panel, "gr_net_gex"), color)) << c.name;
        EXPECT_TRUE(has_color(header_style(*panel, "gr_regime"), color)) << c.name;
        // Colour and font size share one style sheet, so writing a new colour must not drop the
        // size.
        EXPECT_NE(header_style(*panel, "gr_regime").find("font-size: 14px"), std::string::npos) << c.name;
    }
}

// No frame is passed here, so this is the state right after creation: "--" stands in for the total
// until data arrives.
TEST(GammaRegimePanel, HeaderWidgets) {
    RegimeBench bench;
    auto panel = bench.panel();
    EXPECT_EQ(panel->PANEL_ID, "gamma_regime");
    EXPECT_EQ(panel->PANEL_TITLE, "Regime");
    EXPECT_EQ(Probe::row(*panel, "gr_net_gex").full_name->text(), "NET GEX");
    EXPECT_EQ(Probe::row(*panel, "gr_regime").full_name->text(), "REGIME");
    EXPECT_EQ(Probe::row(*panel, "gr_regime").full_name->property("role").toString(), "condensed-name");
    EXPECT_EQ(header_text(*panel, "gr_net_gex"), "--");
    // Asserted, not just expected, because the next line indexes the list.
    ASSERT_EQ(Probe::dividers(*panel).size(), 1u);
    EXPECT_EQ(Probe::dividers(*panel)[0]->property("role").toString(), "divider");
    EXPECT_NE(panel->findChild<QFrame*>("gamma_regime_chart_separator"), nullptr);
    EXPECT_TRUE(Probe::row(*panel, "gr_net_gex").value->toolTip().isEmpty());
    // The tooltip sits on the widget around the value, so the value label itself has none.
    EXPECT_TRUE(Probe::row(*panel, "gr_net_gex").value->parentWidget()->toolTip().startsWith("Net GEX: notional"));
}

// Split draws the combined list as it is; a legacy-only frame draws (epoch, oi, 0) and greys the
// Curves choice; an empty frame keeps both.
TEST(GammaRegimePanel, TraitsFollowTheFrame) {
    RegimeBench bench;
    auto panel = bench.panel();
    const Combined combined = combined_points(30);
    panel->update_data(Frame{combined, {}}.build(), PanelView{});
    EXPECT_EQ(BaseProbe::traits(*panel).key, "net_gamma_vol");
    EXPECT_EQ(legend_labels(*panel), (std::vector<std::string>{"Net GEX (Vol)", "Net GEX (OI)"}));
    const TimeseriesRows split = chart_rows(*panel);
    ASSERT_EQ(split.size(), combined.size());
    // A split row holds the time, then volume total, spot and OI total, in the order of the
    // combined point.
    EXPECT_EQ(split[4], (TimeseriesRow{std::get<0>(combined[4]), {std::get<1>(combined[4]), std::get<2>(combined[4]),
                                                                    std::get<3>(combined[4])}}));
    EXPECT_TRUE(curves_enabled(*panel));

    const Legacy legacy = legacy_points(12);
    panel->update_data(Frame{{}, legacy}.build(), PanelView{});
    EXPECT_EQ(BaseProbe::traits(*panel).key, "net_gamma_oi_only");
    EXPECT_EQ(legend_labels(*panel), (std::vector<std::string>{"Net GEX (OI)"}));
    EXPECT_EQ(BaseProbe::traits(*panel).legend_elements[0].symbol, std::string(GLYPH_DOTTED));
    const TimeseriesRows oi_only = chart_rows(*panel);
    ASSERT_EQ(oi_only.size(), legacy.size());
    // The trailing 0.0 fills the place of spot, which legacy points do not have.
    EXPECT_EQ(oi_only[3], (TimeseriesRow{std::get<0>(legacy[3]), {std::get<1>(legacy[3]), 0.0}}));
    EXPECT_FALSE(curves_enabled(*panel));

    // Follows the legacy-only frame on purpose: with no points to judge by, the panel stays on the
    // OI-only traits and the choice stays grey, while the header does go back to "--".
    panel->update_data(ChartParams::keyless(), PanelView{});
    EXPECT_EQ(BaseProbe::traits(*panel).key, "net_gamma_oi_only");
    EXPECT_FALSE(curves_enabled(*panel));
    EXPECT_EQ(header_text(*panel, "gr_net_gex"), "--");
    EXPECT_EQ(Probe::display_traits(*panel, *ChartParams::keyless()).key, "net_gamma_oi_only");
}

// The drawer's Synthetic option: one summed line, the header unchanged, "synth" stored and the
// panel redrawn at once; choosing the shown view again stores nothing.
TEST(GammaRegimePanel, CurvesChoice) {
    RegimeBench bench;
    auto panel = bench.panel();
    Combined combined = combined_points(30);
    // One point without OI, to show that the sum then falls back to the volume total alone. Index
    // 2 is among the rows checked below.
    std::get<3>(combined[2]) = std::nullopt;
    panel->update_data(Frame{combined, {}}.build(), PanelView{});
    const std::string total = header_text(*panel, "gr_net_gex");

    // Button 1 is Synthetic. No update_data follows, so the new curve has to come from the frame
    // the panel already holds.
    drawer_of(*panel).choice("regime_view")->buttons[1]->click();
    EXPECT_EQ(bench.ui().value<std::string>("gamma_regime_regime_view", ""), "synth");
    EXPECT_EQ(Probe::view(*panel), "synth");
    EXPECT_EQ(legend_labels(*panel), (std::vector<std::string>{"Net GEX (Synthetic)"}));
    const TimeseriesRows synth = chart_rows(*panel);
    ASSERT_EQ(synth.size(), combined.size());
    // The first point, the one without OI and the last one.
    for (std::size_t i : {std::size_t{0}, std::size_t{2}, std::size_t{29}}) {
        const auto& [epoch, vol, spot, oi] = combined[i];
        EXPECT_EQ(synth[i], (TimeseriesRow{epoch, {vol + oi.value_or(0.0), spot}})) << i;
    }
    EXPECT_EQ(header_text(*panel, "gr_net_gex"), total);
    // The drawer speaks in labels ("Synthetic") while the settings store the short word ("synth").
    EXPECT_EQ(std::get<std::string>(Probe::drawer_get(*panel, "regime_view", DrawerValue())), "Synthetic");

    // The key is removed first, so that a second click which did store something would bring it
    // back.
    bench.ui().erase("gamma_regime_regime_view");
    drawer_of(*panel).choice("regime_view")->buttons[1]->click();
    EXPECT_FALSE(bench.ui().contains("gamma_regime_regime_view"));

    // A label other than "Synthetic" selects split, and the change is stored as "split", not as
    // the label given.
    Probe::drawer_set(*panel, "regime_view", std::string("Anything"));
    EXPECT_EQ(Probe::view(*panel), "split");
    EXPECT_EQ(bench.ui().value<std::string>("gamma_regime_regime_view", ""), "split");
    EXPECT_EQ(BaseProbe::traits(*panel).key, "net_gamma_vol");
    // The value would switch the view if the key were ignored; only "regime_view" may do that.
    Probe::drawer_set(*panel, "other_key", std::string("Synthetic"));
    EXPECT_EQ(Probe::view(*panel), "split");
}

// The view is read when the panel is created, so each case makes a new one. Only the exact word
// "synth" counts: the drawer's label "Synthetic", an unknown word and a number all read as split.
TEST(GammaRegimePanel, StoredViewReadsAsSplitUnlessSynth) {
    RegimeBench bench;
    struct Case {
        std::optional<Section::Json> stored;
        std::string view;
    };
    const std::vector<Case> cases = {{std::nullopt, "split"}, {"synth", "synth"}, {"split", "split"},
                                     {"Synthetic", "split"},  {"bogus", "split"}, {3, "split"}};
    for (const Case& c : cases) {
        // The bench is shared by the cases, so the previous case's value has to go before the
        // "absent" case can mean anything.
        bench.ui().erase("gamma_regime_regime_view");
        if (c.stored) bench.ui().put("gamma_regime_regime_view", *c.stored);
        auto panel = bench.panel();
        EXPECT_EQ(Probe::view(*panel), c.view) << (c.stored ? c.stored->dump() : "absent");
        const auto& buttons = drawer_of(*panel).choice("regime_view")->buttons;
        // The drawer must show the stored view as well, not just the chart.
        EXPECT_EQ(buttons[1]->isChecked(), c.view == "synth");
        panel->update_data(Frame{combined_points(10), {}}.build(), PanelView{});
        EXPECT_EQ(BaseProbe::traits(*panel).key, c.view == "synth" ? "net_gamma_synth" : "net_gamma_vol");
    }
}

// One resolution per frame and traits, however often the legend asks; a new frame over the same
// points reuses the rows without building them again.
TEST(GammaRegimePanel, SeriesResolvedOncePerFrameAndTraits) {
    RegimeBench bench;
    auto panel = bench.panel();
    // With the legend pinned, it asks for the series too, so the counts below cover both the chart
    // and the legend.
    BaseProbe::on_legend_pin_toggled(*panel, true);
    const Frame day{combined_points(40), {}};
    const ChartParamsPtr frame = day.build();
    // The counters are compared as differences from here, so work done during creation does not
    // matter.
    const std::uint64_t before = Probe::resolutions(*panel);
    panel->update_data(frame, PanelView{});
    EXPECT_EQ(Probe::resolutions(*panel), before + 1);
    // The same record under the same traits costs nothing more.
    panel->update_data(frame, PanelView{});
    EXPECT_EQ(Probe::resolutions(*panel), before + 1);

    Probe::drawer_set(*panel, "regime_view", std::string("Synthetic"));
    EXPECT_EQ(Probe::resolutions(*panel), before + 2);
    // Going back to Split resolves again: the result for the earlier traits is not kept once the
    // view has changed.
    Probe::drawer_set(*panel, "regime_view", std::string("Split"));
    EXPECT_EQ(Probe::resolutions(*panel), before + 3);

    // A new record over the same shared points: resolved, not rebuilt, the same rows handed on.
    const TimeseriesRowsPtr held = Probe::rs_series(*panel);
    const std::uint64_t builds = Probe::builds(*panel);
    // A copied record has a new address but shares the point vectors. That makes it a new frame to
    // resolve, with nothing new to build.
    auto again = std::make_shared<ChartParams>(*frame);
    panel->update_data(again, PanelView{});
    EXPECT_EQ(Probe::resolutions(*panel), before + 4);
    EXPECT_EQ(Probe::builds(*panel), builds);
    // Compares pointers, not contents: the panel, and the chart on the next line, must hold the
    // very same rows object.
    EXPECT_EQ(Probe::rs_series(*panel), held);
    EXPECT_EQ(detail::TimeSeriesChartProbe::series(*BaseProbe::chart(*panel)), held);

    // A grown series, or a new session over equal points, is built anew.
    Frame grown = day;
    // The 40 points end at T0 + 390, so T0 + 10,000 keeps the times ascending.
    grown.combined.emplace_back(T0 + 1e4, 1.0, 5800.0, 2.0);
    panel->update_data(grown.build(), PanelView{});
    EXPECT_EQ(Probe::builds(*panel), builds + 1);
    auto next_session = std::make_shared<ChartParams>(*grown.build());
    // The points equal those of the previous frame; the session token marks them as belonging to
    // another session, and the rows are built once more.
    next_session->frame.data_session_token = 7;
    panel->update_data(next_session, PanelView{});
    EXPECT_EQ(Probe::builds(*panel), builds + 2);
}

TEST(GammaRegimePanel, ThemePassReappliesHeaderStyles) {
    RegimeBench bench;
    auto panel = bench.panel();
    const ChartParamsPtr frame = Frame{combined_points(20, -5.0e8), {}}.build();
    panel->update_data(frame, PanelView{});
    // A copy of the write counters, so later writes do not change it. The repeated frame below
    // must add neither a text nor a style write.
    const RowWrites first = Probe::label_writes(*panel);
    panel->update_data(frame, PanelView{});
    EXPECT_EQ(Probe::label_writes(*panel).texts, first.texts);
    EXPECT_EQ(Probe::label_writes(*panel).styles, first.styles);

    // The texts are unchanged, yet every value style is written again in the theme's colours.
    Probe::apply_theme(*panel);
    panel->update_data(frame, PanelView{});
    EXPECT_EQ(Probe::label_writes(*panel).texts, first.texts);
    // Exactly double: the theme pass and the update after it together rewrite each style once, not
    // twice.
    EXPECT_EQ(Probe::label_writes(*panel).styles, 2 * first.styles);

    // Changes the colour without a theme pass. The total is -5.0e8, so both values use the
    // negative colour, and the next update must write it although the texts stay the same.
    bench.theme.chart().put("data_negative_color", "#123456");
    panel->update_data(frame, PanelView{});
    EXPECT_TRUE(has_color(header_style(*panel, "gr_regime"), "#123456"));
    EXPECT_TRUE(has_color(header_style(*panel, "gr_net_gex"), "#123456"));
}

}  // namespace
}  // namespace pelko::test
