// The Volatility Spread panel: the header's widgets, the three readings and their colours, what
// reaches the chart (the keyless frame clears it), writes only on change and the theme pass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>

#include "gui/charts/iv_hv_chart.h"
#include "gui/charts/iv_hv_chart_probe.h"
#include "gui/panels/panel_view.h"
#include "gui/panels/risk_premium_panel.h"
#include "gui/panels/risk_premium_panel_probe.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_test_support.h"
#include "managers/chart_params.h"

namespace pelko::test {
namespace {

using Probe = detail::VolatilitySpreadPanelProbe;
using ChartProbe = detail::IVvsHVChartProbe;
using Points = std::vector<IvHvPoint>;
// A reading can be present and still unusable, which is a different path from nullopt; NaN stands
// for that one.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

IvHvSeries days(int n, double iv = 0.18) {
    Points out;
    for (int i = 0; i < n; ++i) out.emplace_back("2025-03-" + std::to_string(10 + i), iv + 0.001 * i, 0.15);
    return std::make_shared<const Points>(std::move(out));
}

// Only the daily fields are filled, the rest of ChartParams keeps its defaults. A call that leaves
// the series out gets a new one each time, so two such frames differ by pointer even when their
// points are equal.
ChartParamsPtr frame(std::optional<double> iv, std::optional<double> hv, IvHvSeries series = days(30)) {
    auto p = std::make_shared<ChartParams>();
    p->daily.live_vol_index_decimal = iv;
    p->daily.live_hv20 = hv;
    p->daily.iv_hv_daily_series = std::move(series);
    return p;
}

// Declare the bench before the panel taken from it: locals are destroyed in reverse order, so the
// panel goes first and the theme sandbox is still in place while it does.
struct SpreadBench {
    ThemeSandbox theme;
    std::unique_ptr<VolatilitySpreadPanel> panel() {
        auto p = BasePanel::create<VolatilitySpreadPanel>();
        p->resize(600, 300);
        return p;
    }
};

std::string text_of(VolatilitySpreadPanel& p, const std::string& key) {
    return Probe::row(p, key).full_value->text().toStdString();
}
std::string style_of(VolatilitySpreadPanel& p, const std::string& key) {
    return Probe::row(p, key).full_value->styleSheet().toStdString();
}
// The match runs through the semicolon, so a longer colour value that merely begins with the
// expected one does not count.
bool in_color(const std::string& style, const std::string& color) {
    return style.find("color: " + color + ";") != std::string::npos;
}

TEST(VolatilitySpreadPanel, HeaderWidgets) {
    SpreadBench bench;
    auto panel = bench.panel();
    EXPECT_EQ(panel->PANEL_ID, "vol_spread");
    EXPECT_EQ(panel->PANEL_TITLE, "Volatility Spread");
    EXPECT_EQ(panel->PANEL_CATEGORY, PanelCategory::BigPicture);
    EXPECT_FALSE(panel->HAS_SETTINGS_COG);
    EXPECT_EQ(panel->minimumSizeHint().width(), 160);
    const std::vector<std::pair<std::string, QString>> names = {
        {"live_vol_index_decimal", "IV (30D)"}, {"live_hv20", "HV (20D)"}, {"iv_hv_spread", "IV-HV SPREAD"}};
    for (const auto& [key, name] : names) {
        MetricRow& row = Probe::row(*panel, key);
        EXPECT_EQ(row.full_name->text(), name);
        EXPECT_EQ(row.full_name->objectName(), QString::fromStdString("full_name_" + key));
        EXPECT_EQ(row.full_name->property("role").toString(), "condensed-name");
        EXPECT_EQ(row.full_name->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        // No frame has arrived yet, so the placeholder comes from building the panel and not from
        // an update.
        EXPECT_EQ(row.full_value->text(), "--");
        EXPECT_EQ(row.hero_font_size, 13);
    }
    // The size has to be asserted first, because the next check indexes into the list.
    ASSERT_EQ(Probe::dividers(*panel).size(), 2u);
    EXPECT_EQ(Probe::dividers(*panel)[0]->width(), 1);
    EXPECT_NE(panel->findChild<QFrame*>("vs_chart_separator"), nullptr);
    ASSERT_NE(panel->iv_hv_chart(), nullptr);
    EXPECT_EQ(panel->charts(), (std::vector<CrosshairHost*>{panel->iv_hv_chart()}));
    EXPECT_TRUE(Probe::row(*panel, "iv_hv_spread").value->parentWidget()->toolTip().startsWith("IV - HV Spread"));
}

TEST(VolatilitySpreadPanel, Readings) {
    SpreadBench bench;
    const std::string pos = data_color(true), neg = data_color(false);
    const std::string primary = get_theme_color("text_primary"), secondary = get_theme_color("text_secondary");
    struct Case {
        std::optional<double> iv, hv;
        std::string iv_text, hv_text, spread_text, spread_color;
    };
    // Readings are fractions shown as percentages with one decimal, and the spread is IV minus HV:
    // 0.185 - 0.152 = 0.033 gives "+3.3%". The colour follows the unrounded sign, so 0.1520 -
    // 0.1524 = -0.0004 shows "-0.0%" in the negative colour while an exact zero counts as
    // positive. An IV of zero or below is treated as missing, like nullopt and NaN, and one
    // missing side blanks the spread.
    const std::vector<Case> cases = {
        {0.185, 0.152, "18.5%", "15.2%", "+3.3%", pos},
        {0.15, 0.18, "15.0%", "18.0%", "-3.0%", neg},
        {0.17, 0.17, "17.0%", "17.0%", "+0.0%", pos},
        {0.1520, 0.1524, "15.2%", "15.2%", "-0.0%", neg},
        {std::nullopt, 0.152, "--", "15.2%", "--", secondary},
        {0.0, 0.152, "--", "15.2%", "--", secondary},
        {-0.1, 0.152, "--", "15.2%", "--", secondary},
        {NaN, 0.152, "--", "15.2%", "--", secondary},
        {0.185, std::nullopt, "18.5%", "--", "--", secondary},
        {0.185, NaN, "18.5%", "--", "--", secondary},
    };
    // One panel takes all the cases in turn, so a "--" has to overwrite the number left by the
    // case before it, and the IV number has to come back after its own blank cases.
    auto panel = bench.panel();
    for (const Case& c : cases) {
        const std::string what = c.iv_text + " / " + c.hv_text;
        panel->update_data(frame(c.iv, c.hv), PanelView{});
        EXPECT_EQ(text_of(*panel, "live_vol_index_decimal"), c.iv_text) << what;
        EXPECT_EQ(text_of(*panel, "live_hv20"), c.hv_text) << what;
        EXPECT_EQ(text_of(*panel, "iv_hv_spread"), c.spread_text) << what;
        EXPECT_TRUE(in_color(style_of(*panel, "iv_hv_spread"), c.spread_color)) << what;
        // A placeholder is dimmed to the secondary colour; the two plain readings otherwise use
        // the primary text colour and leave the data colours to the spread.
        EXPECT_TRUE(in_color(style_of(*panel, "live_vol_index_decimal"), c.iv_text == "--" ? secondary : primary))
            << what;
        EXPECT_NE(style_of(*panel, "live_hv20").find("font-size: 14px"), std::string::npos);
        EXPECT_NE(style_of(*panel, "live_hv20").find("font-weight: 400"), std::string::npos);
    }
}

// A frame without a daily series leaves the chart as it is; only the keyless frame clears it.
TEST(VolatilitySpreadPanel, ChartAndTheKeylessFrame) {
    SpreadBench bench;
    auto panel = bench.panel();
    IVvsHVChart& chart = *panel->iv_hv_chart();
    const IvHvSeries series = days(40);
    panel->update_data(frame(0.19, 0.14, series), PanelView{});
    // This compares pointers: the panel hands the series on without copying its points.
    EXPECT_EQ(ChartProbe::daily_series(chart), series);
    EXPECT_EQ(ChartProbe::live_iv(chart), 0.19);
    EXPECT_EQ(ChartProbe::live_hv(chart), 0.14);

    // The count is taken after the first frame, so that anything the next frame causes in the
    // chart shows up as a difference.
    const int repaints = ChartProbe::repaints(chart);
    // The IV moves to 0.2 along with the empty series. The label follows, but the chart is skipped
    // altogether and does not even repaint for the new live value.
    panel->update_data(frame(0.2, 0.14, empty_series<IvHvPoint>()), PanelView{});
    EXPECT_EQ(ChartProbe::daily_series(chart), series);
    EXPECT_EQ(ChartProbe::repaints(chart), repaints);
    EXPECT_EQ(text_of(*panel, "live_vol_index_decimal"), "20.0%");

    panel->update_data(ChartParams::keyless(), PanelView{});
    // After the clear the chart holds an empty series and not a null one, so the pointer can still
    // be followed.
    EXPECT_TRUE(ChartProbe::daily_series(chart)->empty());
    EXPECT_FALSE(ChartProbe::live_iv(chart));
    for (const char* key : {"live_vol_index_decimal", "live_hv20", "iv_hv_spread"}) {
        EXPECT_EQ(text_of(*panel, key), "--") << key;
        EXPECT_TRUE(in_color(style_of(*panel, key), get_theme_color("text_secondary"))) << key;
    }
    EXPECT_TRUE(panel->last_chart_params()->is_keyless());
}

TEST(VolatilitySpreadPanel, WritesOnlyOnChange) {
    SpreadBench bench;
    auto panel = bench.panel();
    const ChartParamsPtr f = frame(0.185, 0.152);
    panel->update_data(f, PanelView{});
    // The baseline is the running total after the first frame, including whatever was written
    // while the panel was built.
    const RowWrites first = Probe::label_writes(*panel);
    const int repaints = ChartProbe::repaints(*panel->iv_hv_chart());
    panel->update_data(f, PanelView{});
    EXPECT_EQ(Probe::label_writes(*panel).texts, first.texts);
    EXPECT_EQ(Probe::label_writes(*panel).styles, first.styles);
    EXPECT_EQ(ChartProbe::repaints(*panel->iv_hv_chart()), repaints);
    EXPECT_EQ(panel->last_chart_params(), f);

    // After a theme pass the same frame writes every style again and no text.
    Probe::apply_theme(*panel);
    panel->update_data(f, PanelView{});
    EXPECT_EQ(Probe::label_writes(*panel).texts, first.texts);
    // The total doubles because the second round writes as many styles as there were up to the
    // baseline.
    EXPECT_EQ(Probe::label_writes(*panel).styles, 2 * first.styles);

    // A new positive data colour restyles the spread alone.
    bench.theme.chart().put("data_positive_color", "#13579b");
    const RowWrites before = Probe::label_writes(*panel);
    panel->update_data(f, PanelView{});
    EXPECT_EQ(Probe::label_writes(*panel).texts, before.texts);
    // One row changes colour and the count rises by 2; a row has both a value and a full_value
    // label.
    EXPECT_EQ(Probe::label_writes(*panel).styles, before.styles + 2);
    EXPECT_TRUE(in_color(style_of(*panel, "iv_hv_spread"), "#13579b"));
}

}  // namespace
}  // namespace pelko::test
