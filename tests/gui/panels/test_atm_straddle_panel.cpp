// ATM straddle panel: the widget tree, the stored legend, drawer and proportions per slot, the
// frame update feeding the chart before the readouts, the header line and the theme pass.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>

#include "gui/charts/crosshair_host_probe.h"
#include "gui/number_format.h"
#include "gui/theme/theme_manager.h"
#include "gui/panels/atm_straddle_fixture.h"

namespace pelko::test {
namespace {

using Json = nlohmann::ordered_json;

SettingsDrawer& drawer(ATMStraddlePanel& p) { return *StraddleProbe::drawer(p); }
StraddleChart& chart(ATMStraddlePanel& p) { return *StraddleProbe::chart(p); }
QString legend_value(ATMStraddlePanel& p, const std::string& name) {
    return drawer(p).legend_row(name).value().readout->text();
}
QString header_text(ATMStraddlePanel& p) { return StraddleProbe::row(p).full_value->text(); }
// Adds text and style writes together, so one before-and-after comparison catches either kind of
// label write.
int writes(ATMStraddlePanel& p) { return StraddleProbe::label_writes(p).texts + StraddleProbe::label_writes(p).styles; }

// The pixels are thrown away. Painting is called for what it does to the chart: the backdrop check
// in TheSameFrameTwiceWritesNothing asserts a valid backdrop right after it.
void paint(StraddleChart& c) {
    QImage img(c.width(), c.height(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&img);
    detail::CrosshairHostProbe::paint(c, painter, {c.width(), c.height(), 1.0});
}

// Going through QColor::name() turns any spelling of the theme colour into lower-case #rrggbb, the
// form the header markup is compared with as an exact string.
QString sec() { return QColor(QString::fromStdString(get_theme_color("text_secondary"))).name(); }
QString span_in(const QString& c, const QString& t) { return "<span style=\"color:" + c + "\">" + t + "</span>"; }

// ---------------------------------------------------------------- construction and settings

TEST(ATMStraddlePanel, DefaultsWithNothingStored) {
    StraddleBench b;
    auto p = b.panel();
    EXPECT_EQ(p->PANEL_ID, "atm_straddle");
    EXPECT_EQ(p->PANEL_TITLE, "ATM Volatility");
    EXPECT_TRUE(p->HAS_SETTINGS_COG);
    EXPECT_EQ(p->minimumSizeHint().width(), 160);
    EXPECT_TRUE(drawer(*p).isHidden());
    EXPECT_EQ(StraddleProbe::series_visible(*p), straddle::DEFAULT_VISIBLE());
    EXPECT_EQ(StraddleProbe::series_styles(*p), straddle::DEFAULT_STYLES());
    // Both readings start out shown in their own pane, with "--" as the value until a frame
    // supplies one.
    for (const char* name : {"straddle", "iv"}) {
        EXPECT_EQ(legend_value(*p, name), "--");
        EXPECT_EQ(drawer(*p).legend_row(name).value().mode->currentText(), "Pane");
        EXPECT_TRUE(drawer(*p).legend_row(name).value().visible);
    }
    EXPECT_EQ(drawer(*p).legend_row("straddle").value().title->text(), "Straddle");
    EXPECT_EQ(drawer(*p).legend_row("iv").value().title->text(), "IV");
    EXPECT_EQ(drawer(*p).legend_pin_button(), nullptr);

    MetricRow& row = StraddleProbe::row(*p);
    // Construction leaves this upper-case text. A frame replaces it with "ATM Straddle" or "ATM
    // Straddle (Implied)", so the check also shows that no frame has been applied yet.
    EXPECT_EQ(row.name->text(), "ATM STRADDLE");
    EXPECT_EQ(row.full_name->text(), "ATM STRADDLE");
    EXPECT_EQ(row.full_name->property("role").toString(), "condensed-name-inline");
    EXPECT_EQ(row.full_value->text(), "--");
    EXPECT_EQ(row.name->parentWidget()->toolTip().toStdString(), straddle::TIP_STRADDLE);
    auto* sep = p->findChild<QFrame*>("straddle_chart_separator");
    // Asserted, not merely expected, because the next line dereferences the pointer.
    ASSERT_NE(sep, nullptr);
    EXPECT_EQ(sep->property("role").toString(), "divider");
    ASSERT_EQ(p->charts().size(), 1u);
}

TEST(ATMStraddlePanel, StoredValuesAreReadWithTheirFallbacks) {
    StraddleBench b;
    b.ui().put("atm_straddle_legend_straddle_visible", false);
    // The number 0 has to count as hidden, just like false. If it read as shown, the straddle
    // alone would stay hidden and the check against the default visibility would fail.
    b.ui().put("atm_straddle_legend_iv_visible", 0);
    // Style names match by exact case: "Ribbon" is unknown and falls back to "pane", while
    // "ribbon" below is taken as it stands.
    b.ui().put("atm_straddle_legend_straddle_style", "Ribbon");
    b.ui().put("atm_straddle_legend_iv_style", "ribbon");
    b.ui().put("atm_straddle_drawer_open", true);
    b.ui().put("atm_straddle_split_pane-ribbon", Json::array({0.7, 0.3}));
    // A share of 0.0 would leave one pane without height, and this is the split the chart does not
    // take over.
    b.ui().put("atm_straddle_split_pane-pane", Json::array({0.0, 1.0}));
    auto p = b.panel();
    // Nothing shown is not a state: both come back.
    EXPECT_EQ(StraddleProbe::series_visible(*p), straddle::DEFAULT_VISIBLE());
    EXPECT_TRUE(drawer(*p).legend_row("straddle").value().visible);
    EXPECT_EQ(StraddleProbe::series_styles(*p).at("straddle"), "pane");
    EXPECT_EQ(StraddleProbe::series_styles(*p).at("iv"), "ribbon");
    EXPECT_EQ(drawer(*p).legend_row("iv").value().mode->currentText(), "Ribbon");
    EXPECT_FALSE(drawer(*p).isHidden());
    // The malformed split stays stored; the chart keeps only the one that fits.
    EXPECT_EQ(StraddleProbe::splits(*p).size(), 2u);
    // The panel's own map still counts two splits, so it is the chart's copy that shows which of
    // them was accepted.
    const auto& held = detail::StraddleChartProbe::splits(chart(*p));
    EXPECT_TRUE(held.contains("pane-ribbon"));
    EXPECT_FALSE(held.contains("pane-pane"));
}

TEST(ATMStraddlePanel, LegendDrawerAndSplitsRoundTripThroughTheStore) {
    StraddleBench b;
    b.ui().put("atm_straddle_legend_straddle_visible", false);
    auto p = b.panel();
    // Baseline for the dirty checks below: neither the direct put nor building the panel leaves
    // the store dirty, so a later dirty flag comes from one of the panel's own handlers.
    ASSERT_FALSE(b.theme.store->save_dirty());

    // Hiding the last shown reading is refused: the row comes back and nothing is written.
    StraddleProbe::on_legend_toggle(*p, "iv", false);
    EXPECT_TRUE(drawer(*p).legend_row("iv").value().visible);
    // Checks that the key is absent, not that its value is true: a refused toggle must not store
    // even the unchanged state.
    EXPECT_FALSE(b.ui().contains("atm_straddle_legend_iv_visible"));
    EXPECT_FALSE(b.theme.store->save_dirty());
    EXPECT_FALSE(detail::StraddleChartProbe::visible(chart(*p)).at("straddle"));

    // With the straddle shown again two readings are visible, which is what lets the same request
    // to hide IV succeed a few lines down.
    StraddleProbe::on_legend_toggle(*p, "straddle", true);
    EXPECT_EQ(b.ui().get("atm_straddle_legend_straddle_visible"), Json(true));
    EXPECT_TRUE(b.theme.store->save_dirty());
    EXPECT_TRUE(detail::StraddleChartProbe::visible(chart(*p)).at("straddle"));
    StraddleProbe::on_legend_toggle(*p, "iv", false);  // both shown: accepted
    EXPECT_EQ(b.ui().get("atm_straddle_legend_iv_visible"), Json(false));
    EXPECT_FALSE(detail::StraddleChartProbe::visible(chart(*p)).at("iv"));

    StraddleProbe::on_legend_style(*p, "iv", "ribbon");
    EXPECT_EQ(b.ui().get("atm_straddle_legend_iv_style"), Json("ribbon"));
    EXPECT_EQ(detail::StraddleChartProbe::styles(chart(*p)).at("iv"), "ribbon");
    // "line" is not a style this legend knows, so the call leaves the stored "ribbon" untouched
    // instead of overwriting it with a fallback.
    StraddleProbe::on_legend_style(*p, "iv", "line");
    EXPECT_EQ(b.ui().get("atm_straddle_legend_iv_style"), Json("ribbon"));

    // Shares are stored with four decimals: 0.3333333 becomes 0.3333 and 0.6666667 becomes 0.6667.
    StraddleProbe::on_split_changed(*p, "pane-ribbon", {0.3333333, 0.6666667});
    EXPECT_EQ(b.ui().get("atm_straddle_split_pane-ribbon"), Json::array({0.3333, 0.6667}));
    // These shares are replaced by the next call on the same key. The replacement adds up to
    // 0.4568, not 1, and is stored that way, so the handler rounds but does not normalise.
    StraddleProbe::on_split_changed(*p, "ribbon-pane", {0.25, 0.75});
    // Each share rounds on its own binary value: 0.33335 lies below its tie, 0.12345 above.
    StraddleProbe::on_split_changed(*p, "ribbon-pane", {0.33335, 0.12345});
    EXPECT_EQ(b.ui().get("atm_straddle_split_ribbon-pane"), Json::array({0.3333, 0.1235}));
    // Writing the other style pair's split must leave this one alone, since each pair has its own
    // key.
    EXPECT_EQ(b.ui().get("atm_straddle_split_pane-ribbon"), Json::array({0.3333, 0.6667}));

    // The drawer starts hidden because nothing is stored for it, so the first toggle opens it and
    // the second closes it. Both states are written, not just the open one.
    StraddleProbe::toggle_drawer(*p);
    EXPECT_EQ(b.ui().get("atm_straddle_drawer_open"), Json(true));
    StraddleProbe::toggle_drawer(*p);
    EXPECT_EQ(b.ui().get("atm_straddle_drawer_open"), Json(false));

    // A second slot reads and writes only its own keys.
    b.ui().put("atm_straddle#2_split_pane-pane", Json::array({0.4, 0.6}));
    // The panel id is the key prefix: "atm_straddle#2" followed by "_split_pane-pane" gives the
    // key stored just above, which is in place before the panel is built.
    auto second = b.panel("atm_straddle#2");
    EXPECT_EQ(second->PANEL_ID, "atm_straddle#2");
    // The first slot has stored "ribbon" for IV by now, so "pane" here shows that the second slot
    // does not fall back to the first slot's keys.
    EXPECT_EQ(StraddleProbe::series_styles(*second).at("iv"), "pane");
    EXPECT_EQ(StraddleProbe::splits(*second).size(), 1u);
    // The first panel still holds its two splits, pane-ribbon and ribbon-pane. The pane-pane split
    // of the second slot has not reached it.
    EXPECT_EQ(StraddleProbe::splits(*p).size(), 2u);
    StraddleProbe::toggle_drawer(*second);
    EXPECT_EQ(b.ui().get("atm_straddle#2_drawer_open"), Json(true));
    EXPECT_EQ(b.ui().get("atm_straddle_drawer_open"), Json(false));
}

TEST(ATMStraddlePanel, ChartStepsAreReEmitted) {
    StraddleBench b;
    auto p = b.panel();
    // The spy listens to the panel while the chart emits, so a count of one means the signal was
    // passed on exactly once. The negative step must keep its sign.
    QSignalSpy spy(p.get(), &ATMStraddlePanel::time_window_step);
    emit chart(*p).time_window_step(-2);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), -2);
}

// ---------------------------------------------------------------- header line

TEST(ATMStraddlePanel, FullHeaderLineReadsTheChartsLastPoint) {
    StraddleBench b;
    auto p = b.panel();
    // Over half an hour of run: the z-score is past settling.
    const ChartParamsPtr f = StraddleFrame{.series = straddle_day(2400), .spot = 5900.0, .atm_straddle = 30.0}.build();
    // The frame's own straddle is 30.0 while the series ends at 24.94. A header of $24.94
    // therefore proves that the chart is fed first and that its last point wins over the frame's
    // number.
    p->update_data(f, straddle_view());
    StraddleChart& c = chart(*p);
    const auto z = c.latest_z();
    // Has to hold before going on, because the expected text below dereferences z.
    ASSERT_TRUE(z);
    ASSERT_FALSE(c.z_settling_now());
    const QString iv_color = QColor(QString::fromStdString(chart_color("ivhv_iv_color"))).name();
    // The move is the straddle as a share of spot: 24.94 / 5900 = 0.4227 %, shown as 0.42%.
    // Punctuation and captions take the secondary colour, the straddle and move stay in uncoloured
    // spans, and IV and Z carry the chart's colours. The comparison is exact, down to the
    // non-breaking spaces.
    const QString expected = "<span>$24.94</span>" + span_in(sec(), "&nbsp;(") + "<span>\u00b10.42%</span>" +
                             span_in(sec(), ")") + span_in(sec(), "&nbsp;\u00b7&nbsp;IV ") + span_in(iv_color, "18.3%") +
                             span_in(sec(), "&nbsp;\u00b7&nbsp;Z ") +
                             span_in(c.level_text_color(z, false).name(), StraddleChart::fmt_z(*z));
    EXPECT_EQ(header_text(*p), expected);
    // The row has two value labels, and both must receive the same markup.
    EXPECT_EQ(StraddleProbe::row(*p).value->text(), expected);
    EXPECT_EQ(StraddleProbe::last_chart_params(*p), f);
    EXPECT_EQ(legend_value(*p, "straddle"), "$24.94");
    EXPECT_EQ(legend_value(*p, "iv"), "18.3%");
}

TEST(ATMStraddlePanel, SettlingZAndThePlainAndMissingCases) {
    StraddleBench b;
    auto p = b.panel();
    // Ten minutes of run: a z-score, still settling.
    p->update_data(StraddleFrame{.series = straddle_day(600), .spot = 5900.0}.build(), straddle_view());
    StraddleChart& c = chart(*p);
    const auto z = c.latest_z();
    ASSERT_TRUE(z);
    ASSERT_TRUE(c.z_settling_now());
    // Only the tail is compared, since the settling state changes just the colour of the z-score
    // and the word after it.
    EXPECT_TRUE(header_text(*p).endsWith(span_in(c.level_text_color(z, true).name(), StraddleChart::fmt_z(*z)) +
                                         span_in(sec(), " settling")));
    // Without this the check above would also pass if settling had no colour of its own.
    EXPECT_NE(c.level_text_color(z, true), c.level_text_color(z, false));

    // No chart data, no spot: the frame's straddle as plain text.
    p->update_data(StraddleFrame{.atm_straddle = 24.94}.build(), straddle_view());
    // Without a spot there is no percentage to show, and with no further part the text carries no
    // markup at all.
    EXPECT_EQ(header_text(*p), "$24.94");
    // The legend reads the chart's last point and not the frame's straddle, so it shows "--" even
    // while the header still has $24.94.
    EXPECT_EQ(legend_value(*p, "straddle"), "--");
    EXPECT_EQ(legend_value(*p, "iv"), "--");

    // The last point without IV: straddle and move only.
    p->update_data(StraddleFrame{.series = straddle_day(600, 24.94, 0.183, false), .spot = 5900.0}.build(),
                   straddle_view());
    // The last argument of straddle_day drops the IV from the series. The z-score disappears from
    // the line along with it, and the closing bracket becomes the end of the text.
    EXPECT_EQ(header_text(*p), "<span>$24.94</span>" + span_in(sec(), "&nbsp;(") + "<span>\u00b10.42%</span>" +
                                   span_in(sec(), ")"));

    // Zero and negative straddles count as missing even though a spot is there, so neither "$0.00"
    // nor a 0% move is ever shown for them.
    for (double bad : {0.0, -1.0}) {
        p->update_data(StraddleFrame{.spot = 5900.0, .atm_straddle = bad}.build(), straddle_view());
        EXPECT_EQ(header_text(*p), "--");
        // The style remembered for skipping repeat writes must match what the label really has. If
        // the two drifted apart, a later frame could skip a style it needed to set.
        EXPECT_EQ(StraddleProbe::row(*p).full_value->styleSheet().toStdString(),
                  StraddleProbe::row(*p).last_full_style.value());
    }
}

TEST(ATMStraddlePanel, CurrencySymbolIsEscapedInMarkup) {
    StraddleBench b;
    auto p = b.panel();
    p->update_data(StraddleFrame{.spot = 5900.0, .atm_straddle = 24.94, .currency = "<b>&"}.build(), straddle_view());
    // Only the start is compared because the move follows. The symbol "<b>&" must become
    // "&lt;b&gt;&amp;", or the label would take it for a tag.
    EXPECT_TRUE(header_text(*p).startsWith("<span>&lt;b&gt;&amp;24.94</span>"));
    // Without any part the symbol still shows literally.
    p->update_data(StraddleFrame{.atm_straddle = 24.94, .currency = "<b>"}.build(), straddle_view());
    // A plain "$" gives bare text in this situation, but a symbol with markup characters still
    // gets the escaped span. A label that detects its own format could otherwise read "<b>" as
    // bold.
    EXPECT_EQ(header_text(*p), "<span>&lt;b&gt;24.94</span>");
}

// ---------------------------------------------------------------- frame writes

TEST(ATMStraddlePanel, NameFollowsTheStraddlesSource) {
    StraddleBench b;
    auto p = b.panel();
    p->update_data(StraddleFrame{.implied = true}.build(), straddle_view());
    EXPECT_EQ(StraddleProbe::row(*p).full_name->text(), "ATM Straddle (Implied)");
    EXPECT_EQ(StraddleProbe::row(*p).name->text(), "ATM Straddle (Implied)");
    const int before = StraddleProbe::label_writes(*p).texts;
    // A newly built frame with equal content, so the name has to be compared by its text for the
    // write to be skipped.
    p->update_data(StraddleFrame{.implied = true}.build(), straddle_view());
    EXPECT_EQ(StraddleProbe::label_writes(*p).texts, before);
    p->update_data(StraddleFrame{}.build(), straddle_view());
    EXPECT_EQ(StraddleProbe::row(*p).full_name->text(), "ATM Straddle");
}

TEST(ATMStraddlePanel, TheSameFrameTwiceWritesNothing) {
    StraddleBench b;
    auto p = b.panel();
    const ChartParamsPtr f = StraddleFrame{.series = straddle_day(900), .spot = 5900.0}.build();
    p->update_data(f, straddle_view());
    // The backdrop is valid only once it has been drawn. Without a paint here the last check would
    // have nothing to preserve.
    paint(chart(*p));
    ASSERT_TRUE(chart(*p).backdrop_valid());
    const int label_writes = writes(*p);
    const auto legend_writes = drawer(*p).legend_widget_writes();
    p->update_data(f, straddle_view());
    // This frame is equal in content but is a different object from f. Skipping on pointer
    // identity alone would pass the line above and fail here.
    p->update_data(StraddleFrame{.series = straddle_day(900), .spot = 5900.0}.build(), straddle_view());
    EXPECT_EQ(writes(*p), label_writes);
    EXPECT_EQ(drawer(*p).legend_widget_writes(), legend_writes);
    // An unchanged frame must leave the cached drawing in place, otherwise each repeated update
    // would cost a full redraw.
    EXPECT_TRUE(chart(*p).backdrop_valid());
}

TEST(ATMStraddlePanel, AppearanceChangeRestylesOnlyTheChangedRowAndTheme) {
    StraddleBench b;
    auto p = b.panel();
    const ChartParamsPtr f = StraddleFrame{.series = straddle_day(900), .spot = 5900.0}.build();
    p->update_data(f, straddle_view());
    b.theme.chart().put("ivhv_iv_color", "#123456");
    // The same frame object again, with no theme pass in between. The new colour must get through
    // anyway, so an unchanged frame is no reason on its own to skip the legend and header.
    p->update_data(f, straddle_view());
    // Entry 1 of the legend colours is the IV row. Its colour is held as a string alternative,
    // which std::get requires.
    EXPECT_EQ(std::get<std::string>(StraddleProbe::legend_colors(*p)[1].second.first), "#123456");
    EXPECT_TRUE(header_text(*p).contains(span_in("#123456", "18.3%")));

    // The theme pass forgets the header's style, so the next frame sets it again.
    StraddleProbe::apply_theme(*p);
    EXPECT_FALSE(StraddleProbe::row(*p).last_full_style);
    const int styles = StraddleProbe::label_writes(*p).styles;
    p->update_data(f, straddle_view());
    // A repeated frame normally writes no style. Two writes here show that the theme pass really
    // made the row forget what it had set.
    EXPECT_EQ(StraddleProbe::label_writes(*p).styles, styles + 2);
}

TEST(ATMStraddlePanel, KeylessFrameEmptiesTheChart) {
    StraddleBench b;
    auto p = b.panel();
    // The chart is filled first, so that the empty readings afterwards come from clearing and not
    // from a chart that never held data.
    p->update_data(StraddleFrame{.series = straddle_day(900), .spot = 5900.0}.build(), straddle_view());
    ASSERT_TRUE(chart(*p).latest().straddle);
    // A frame without a key must wipe the old readings everywhere. If the chart kept them, the
    // header and legend, which read its last point, would go on showing the previous instrument's
    // numbers.
    p->update_data(ChartParams::keyless(), PanelView{});
    EXPECT_FALSE(chart(*p).latest().straddle);
    EXPECT_EQ(header_text(*p), "--");
    EXPECT_EQ(legend_value(*p, "straddle"), "--");
}

}  // namespace
}  // namespace pelko::test
