// The Overall View's catalogue and readings without a widget: the tables of rows and samples, each
// formatter against its worked examples, the colour levels and their bounds, the pill text, the
// gradient cache, the volatility-index label and tooltip texts, and the saved-list readers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QFontMetrics>
#include <QTextDocument>

#include "analytics/skew_data.h"
#include "support/chain_fixtures.h"
#include "config/config_manager.h"
#include "gui/fonts.h"
#include "gui/number_format.h"
#include "gui/panels/metrics_sidebar_format.h"
#include "gui/panels/metrics_sidebar_format_probe.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "gui/theme/theme_test_support.h"
#include "managers/chart_params.h"

namespace pelko::test {
namespace {

namespace F = metrics_sidebar_format;
using P = detail::MetricsSidebarFormatProbe;
using Json = nlohmann::ordered_json;
// Stands for a reading that is present but unusable. The percentile, risk premium and regime
// formatters below must treat it like no reading at all and show a gray "--".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Passed uncalled into Case::color, so the theme lookup happens inside run_cases, after the
// fixture's sandbox exists and after a test has changed its settings.
std::string pos() { return data_color(true); }
std::string neg() { return data_color(false); }
// The metric level colours are looked up apart from pos and neg. The volatility index uses them
// even for its daily change, where a rise is shown in normal rather than pos.
std::string normal() { return chart_color("metric_normal_color"); }
std::string elevated() { return chart_color("metric_elevated_color"); }
std::string alert() { return chart_color("metric_alert_color"); }
std::string muted() { return get_theme_color("text_secondary"); }

struct FormatBench : ::testing::Test {
    ThemeSandbox theme;
    ChartParams frame;
    // The result points at the fixture's frame instead of copying it, so a SidebarParams taken
    // earlier sees later writes to frame, and it must not outlive the test.
    SidebarParams params() const { return SidebarParams{.frame = &frame}; }
};

// One formatter case: the value, the expected text and the colour (a function, since colours are
// read from the sandboxed theme).
struct Case {
    // An empty optional means no reading. Some formatters ignore this value and read the frame
    // instead, and their cases pass nullopt or a misleading number on purpose.
    Reading value;
    std::string text;
    std::function<std::string()> color;
};

// Runs one formatter over its cases. The key matters because one formatter can serve several rows
// and behave differently for each: pct judges session_rv by level but leaves hv20 neutral. The
// checks are non-fatal, so one wrong case does not hide the ones after it.
void run_cases(const char* name, SidebarFormatter fmt, std::string_view key, const SidebarParams& p,
               const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const FormattedValue out = fmt(c.value, key, p);
        const std::string v = c.value ? std::to_string(*c.value) : std::string("none");
        EXPECT_EQ(out.text, c.text) << name << " " << v;
        EXPECT_EQ(out.color, c.color()) << name << " " << v;
    }
}
// For colours that formatters return as fixed words, "gray" and "neutral", instead of a theme
// lookup. The lambda keeps only the pointer, so pass a string literal.
auto word(const char* w) {
    return [w] { return std::string(w); };
}

TEST(MetricsSidebarCatalogue, SixSectionsOfTwentyThreeDistinctRowsWithAResolvedFormatter) {
    // Keys go into a set, so a duplicated key lowers the count below 23, the sum of the section
    // sizes 4+4+4+4+6+1.
    std::set<std::string_view> keys, titles;
    std::vector<std::size_t> sizes;
    for (const SidebarSectionSpec& s : F::SECTIONS) {
        titles.insert(s.title);
        sizes.push_back(s.rows.size());
        for (const SidebarRowSpec& r : s.rows) {
            keys.insert(r.key);
            EXPECT_NE(F::formatter_of(r.formatter), nullptr) << r.key;
            // A sample of "--" would be no wider than the text for a missing reading, so a row
            // needs a real sample of its own.
            EXPECT_NE(F::widest_sample(r.formatter), "--") << r.key;
            EXPECT_FALSE(r.tooltip.empty());
            EXPECT_NE(r.tooltip.back(), '\n');
        }
    }
    EXPECT_EQ(keys.size(), 23u);
    EXPECT_EQ(titles, (std::set<std::string_view>{"MARKET", "VOLATILITY", "RISK PREMIUM", "DAILY VRP", "EXPOSURE", "SKEW"}));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 4, 4, 6, 1}));
    // Pins the place of this row as well as its presence: second in the first section.
    EXPECT_EQ(F::SECTIONS[0].rows[1].key, "vol_index_price");
    // Changing the order of the enum or of the table alone breaks this match, so a new formatter
    // must take the same position in both.
    for (std::size_t i = 0; i < F::FORMATTERS.size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(F::FORMATTERS[i].id), i) << "the table is indexed by id";
}

TEST_F(FormatBench, MetricsSidebarFormatGamma) {
    const SidebarParams p = params();
    // The unit is chosen before rounding: 999.6 million is below a billion, so it stays in M and
    // rounds to 1000M. There is no K step, so 999.6 becomes a whole number with a thousands
    // separator. Zero counts as no reading.
    run_cases("gamma", F::formatter_of(SidebarFormat::gamma), "net_gamma", p,
              {{1'234'567'890.0, "+$1.2B", pos},
               {-999'600'000.0, "-$1000M", neg},
               {999.6, "+$1,000", pos},
               {-12.0, "-$12", neg},
               {0.0, "--", word("gray")},
               {std::nullopt, "--", word("gray")}});
    // The symbol comes from the frame's instrument and goes between the sign and the digits.
    frame.instrument.currency_symbol = "€";
    run_cases("gamma €", F::formatter_of(SidebarFormat::gamma), "net_gamma", params(), {{5'000'000.0, "+€5M", pos}});
}

TEST_F(FormatBench, MetricsSidebarFormatLargeNumber) {
    // Here zero is a number, "+0", so rows that want "--" for zero must test for it before calling
    // this. The unit is again picked before rounding: 999,999 is under a million and prints as
    // 1000.0K, while exactly 1000 already takes the K.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "+0"}, {-999.4, "-999"}, {1000.0, "+1.0K"}, {999'999.0, "+1000.0K"}, {2.5e9, "+2.5B"}, {-1000.0, "-1.0K"}};
    for (const auto& [v, text] : cases) EXPECT_EQ(P::fmt_large_number(v), text) << v;
}

TEST_F(FormatBench, MetricsSidebarFormatDailyChangeZscoreDvpPctVrpIv) {
    const SidebarParams p = params();
    // The placeholder keeps its percent sign, and zero is a real, positive change here, unlike in
    // the gamma row.
    run_cases("daily", F::formatter_of(SidebarFormat::daily_change), "daily_change_pct", p,
              {{std::nullopt, "--%", word("gray")}, {0.0, "+0.00%", pos}, {-1.234, "-1.23%", neg}});
    // The level follows the magnitude, so -1.5 is elevated just as a positive score would be. Both
    // bounds are exclusive: 1.0 is still neutral and 2.0 still only elevated, while -2.01 is
    // alert.
    run_cases("zscore", F::formatter_of(SidebarFormat::zscore), "vrp_zscore", p,
              {{2.0, "+2.00", elevated},
               {-2.01, "-2.01", alert},
               {1.0, "+1.00", word("neutral")},
               {-1.5, "-1.50", elevated},
               {std::nullopt, "--", word("gray")}});
    // The percentile arrives on a 0 to 100 scale and is not multiplied. Both outer bounds are
    // inclusive: exactly 80 is already pos and exactly 20 already neg.
    run_cases(
        "dvp pct", F::formatter_of(SidebarFormat::dvp_pct), "dvp_percentile", p,
        {{80.0, "80.0%", pos}, {20.0, "20.0%", neg}, {50.04, "50.0%", word("neutral")}, {NaN, "--", word("gray")}});
    // The input is a fraction: 0.0321 prints as 3.2%. Sign and colour come from the value before
    // rounding, so -0.0004 shows "-0.0%" in the negative colour.
    run_cases("vrp", F::formatter_of(SidebarFormat::vrp), "vrp_global", p,
              {{0.0321, "+3.2%", pos}, {-0.0004, "-0.0%", neg}, {NaN, "--", word("gray")}});
    // An implied volatility of zero is treated as missing, not as a reading of 0.00%.
    run_cases("iv", F::formatter_of(SidebarFormat::iv), "atm_iv", p,
              {{0.0, "--", word("gray")}, {0.3735, "37.35%", word("neutral")}});
    // Zero falls on the overvalued side, so just NaN and no reading are left without a regime in
    // this check of the sign.
    run_cases("dvp regime", F::formatter_of(SidebarFormat::dvp_regime), "dvp_regime", p,
              {{0.0, "OVERVALUED", pos}, {-0.001, "UNDERVALUED", neg}, {NaN, "--", word("gray")}});
    run_cases("straddle", F::formatter_of(SidebarFormat::straddle), "atm_straddle", p,
              {{12.345, "$12.35", word("neutral")}, {0.0, "--", word("gray")}});
}

TEST_F(FormatBench, MetricsSidebarFormatPctJudgesSessionRvAgainstItsReference) {
    // The colour follows the ratio of value to reference: 0.20 / 0.10 = 2.0, which reaches the
    // alert bound of 1.8.
    frame.daily.session_rv_reference = 0.10;
    run_cases("rv ref 0.10", F::formatter_of(SidebarFormat::pct), "session_rv", params(), {{0.20, "20.00%", alert}});
    // The same reading against 0.15 gives a ratio of about 1.33, between the bounds 1.2 and 1.8,
    // so it drops to elevated.
    frame.daily.session_rv_reference = 0.15;
    run_cases("rv ref 0.15", F::formatter_of(SidebarFormat::pct), "session_rv", params(), {{0.20, "20.00%", elevated}});
    // The reference is still set here, yet hv20 stays neutral, because the comparison is tied to
    // the session_rv key.
    run_cases("hv20", F::formatter_of(SidebarFormat::pct), "hv20", params(),
              {{0.20, "20.00%", word("neutral")}, {0.0, "--", word("gray")}});
    // With no reference there is no ratio to judge, so the value is still printed but in the
    // neutral colour.
    frame.daily.session_rv_reference.reset();
    run_cases("rv no ref", F::formatter_of(SidebarFormat::pct), "session_rv", params(),
              {{0.20, "20.00%", word("neutral")}});
}

TEST_F(FormatBench, MetricsSidebarFormatSpreadReadsTheLiveInputs) {
    frame.daily.live_vol_index_decimal = 0.185;
    // A historical volatility of zero means not yet known. Without this rule the spread would show
    // the whole index level, +18.5%.
    frame.daily.live_hv20 = 0.0;
    run_cases("spread hv 0", F::formatter_of(SidebarFormat::spread), "iv_hv_spread", params(),
              {{std::nullopt, "--", word("gray")}});
    // The passed value is empty, so the text can come only from the frame: 0.185 - 0.12 = 0.065,
    // shown as +6.5%.
    frame.daily.live_hv20 = 0.12;
    run_cases("spread", F::formatter_of(SidebarFormat::spread), "iv_hv_spread", params(),
              {{std::nullopt, "+6.5%", pos}});
}

TEST_F(FormatBench, MetricsSidebarFormatExposureRowsAndUnits) {
    const SidebarParams p = params();
    // A zero exposure shows "--" in all four formatters, although the large-number text for zero
    // is "+0".
    for (SidebarFormat id : {SidebarFormat::net_exposure, SidebarFormat::vanna_regime, SidebarFormat::charm_flow,
                             SidebarFormat::delta_tilt})
        EXPECT_EQ(F::formatter_of(id)(0.0, "ov_net_charm", p).text, "--") << static_cast<int>(id);
    // The "/day" suffix depends on the key: the same formatter prints ov_net_delta without one.
    run_cases("charm", F::formatter_of(SidebarFormat::net_exposure), "ov_net_charm", p,
              {{350'000.0, "+350.0K/day", pos}});
    // The sign is turned round for this row: a negative value is a buying drift in the positive
    // colour, a positive one a selling drift.
    run_cases("charm flow", F::formatter_of(SidebarFormat::charm_flow), "ov_charm_flow", p,
              {{-1.0, "BUY DRIFT", pos}, {1.0, "SELL DRIFT", neg}});
    run_cases("delta", F::formatter_of(SidebarFormat::net_exposure), "ov_net_delta", p, {{3'000'000.0, "+3.0M", pos}});
    run_cases("tilt", F::formatter_of(SidebarFormat::delta_tilt), "ov_delta_tilt", p,
              {{3'000'000.0, "LONG Δ", pos}, {-2.0, "SHORT Δ", neg}});
    run_cases("vanna regime", F::formatter_of(SidebarFormat::vanna_regime), "ov_vanna_regime", p,
              {{5.0, "STICKY", pos}, {-5.0, "SLIPPERY", neg}, {NaN, "--", word("gray")}});
    // When the feed states its units, values are scaled before formatting: 224 times a million
    // dollars gives +224.0M. The charm period also comes from here, so "/hr" replaces the default
    // "/day", while vanna takes no period.
    frame.feed.exposure_units = ExposureUnits{.dollars_per_unit = 1'000'000.0, .charm_per = "hr"};
    run_cases("vanna pre", F::formatter_of(SidebarFormat::net_exposure), "ov_net_vanna", params(),
              {{224.0, "+224.0M", pos}});
    run_cases("charm pre", F::formatter_of(SidebarFormat::net_exposure), "ov_net_charm", params(),
              {{-2.5, "-2.5M/hr", neg}});
}

TEST_F(FormatBench, MetricsSidebarFormatRegimeFollowsNetGamma) {
    // The passed 1.0 is ignored. Without net gamma in the frame's levels there is no regime to
    // show.
    run_cases("regime none", F::formatter_of(SidebarFormat::regime), "gamma_regime", params(),
              {{1.0, "--", word("gray")}});
    // Zero net gamma counts as positive here, whereas the net gamma row shows zero as "--".
    frame.levels.net_gamma = 0.0;
    run_cases("regime zero", F::formatter_of(SidebarFormat::regime), "gamma_regime", params(),
              {{std::nullopt, "POS", pos}});
    frame.levels.net_gamma = -5.0;
    run_cases("regime neg", F::formatter_of(SidebarFormat::regime), "gamma_regime", params(), {{1.0, "NEG", neg}});
}

// The Regime row reads the sign of net gamma, and its tooltip says so (not the spot against the flip).
TEST(MetricsSidebarFormat, RegimeTooltipNamesTheRuleTheValueFollows) {
    // Stays empty if no row has this key, so a removed or renamed row fails the comparison below.
    std::string_view tip;
    for (const SidebarSectionSpec& s : F::SECTIONS)
        for (const SidebarRowSpec& r : s.rows)
            if (r.key == "gamma_regime") tip = r.tooltip;
    EXPECT_EQ(tip,
              "Gamma Regime: the sign of net dealer gamma\n"
              "(net GEX across strikes; PFlip marks where it changes sign)\n"
              "POSITIVE: Dealer hedging stabilizes (mean-reverting)\n"
              "NEGATIVE: Dealer hedging amplifies moves (trending)");
}

TEST_F(FormatBench, MetricsSidebarFormatLevelBoundsAreInclusive) {
    // The flag picks the scale. False reads a ratio to the mean, elevated from 1.2 and alert from
    // 1.8; true reads a percentile as a fraction, elevated from 0.5 and alert from 0.8. NaN ends
    // up as normal.
    const std::vector<std::tuple<double, bool, std::function<std::string()>>> cases = {
        {1.2, false, elevated}, {1.1999, false, normal}, {1.8, false, alert}, {NaN, false, normal},
        {0.5, true, elevated},  {0.7999, true, elevated}, {0.8, true, alert}, {0.4999, true, normal}};
    for (const auto& [ratio, pct, color] : cases) EXPECT_EQ(P::metric_level_hex(ratio, pct), color()) << ratio << pct;
    EXPECT_EQ(P::metric_sign_hex(true), normal());
    EXPECT_EQ(P::metric_sign_hex(false), alert());
}

TEST_F(FormatBench, MetricsSidebarFormatVolIndexTextColourAndSuffix) {
    // The mean is a fraction while the price is in index points, so 0.185 matches 18.5 and the
    // ratio is 1.0, a normal level.
    frame.daily.vol_index_30d_mean = 0.185;
    // The change is (18.5 - 18.0) / 18.0, which rounds to +2.8%.
    frame.daily.vol_index_prev_close = 18.0;
    const std::string m = muted();
    const std::string change = "18.50 <span style='color:" + m + "'>(</span><span style='color:" + normal() +
                               "'>+2.8%</span><span style='color:" + m + "'>)</span>";
    FormattedValue v = F::formatter_of(SidebarFormat::vol_index)(18.5, "vol_index_price", params());
    EXPECT_EQ(v.text, change);
    EXPECT_EQ(v.color, normal());
    // The percentile alone turns the value alert, though the ratio to the mean is still 1.0. The
    // colour of the daily change inside the text does not move with it.
    frame.daily.iv_percentile = 0.85;
    v = F::formatter_of(SidebarFormat::vol_index)(18.5, "vol_index_price", params());
    EXPECT_EQ(v.color, alert());
    EXPECT_EQ(v.text, change) << "no suffix without the rank";
    // The suffix needs both rank and percentile. Each is stored as a fraction and shown as a whole
    // percent, so 0.45 and 0.85 become R45 P85.
    frame.daily.iv_rank = 0.45;
    v = F::formatter_of(SidebarFormat::vol_index)(18.5, "vol_index_price", params());
    EXPECT_EQ(v.text, change + " <span style='color:" + m + "'>(R45 P85)</span>");
    EXPECT_EQ(F::formatter_of(SidebarFormat::vol_index)(0.0, "vol_index_price", params()).text, "--");
    // A previous close of zero means unknown, so the change is left out and nothing is divided by
    // it. Rank and percentile are still set, which shows that this inner function does not add the
    // suffix.
    frame.daily.vol_index_prev_close = 0.0;
    EXPECT_EQ(P::fmt_vol_index_value(18.5, "vol_index_price", params()).text, "18.50");
    // Falling: the sign comes with the number.
    frame.daily.vol_index_prev_close = 20.0;
    EXPECT_NE(P::fmt_price(18.0, "vol_index_price", params()).text.find(">-10.0%<"), std::string::npos);
}

// The dock floor is measured from the sample: the whole reading, daily change and rank suffix
// with its closing parenthesis, must fit in it.
TEST_F(FormatBench, MetricsSidebarFormatVolIndexSampleHoldsItsWidestReading) {
    const QFontMetrics fm(ui_font(12));
    const std::string_view sample = F::widest_sample(SidebarFormat::vol_index);
    // The sample is a string_view, so its length is passed explicitly. Its width in pixels is the
    // limit for the readings below.
    const int room = fm.horizontalAdvance(QString::fromUtf8(sample.data(), static_cast<qsizetype>(sample.size())));
    frame.daily.vol_index_30d_mean = 0.185;
    // Rank and percentile at 100 give the longest suffix, three digits each.
    frame.daily.iv_rank = 1.0;
    frame.daily.iv_percentile = 1.0;
    struct Row {
        double price, prev_close;
        const char* plain;
    };
    // The rows use two-digit prices with one- and two-digit changes of both signs. For example,
    // 88.88 / 48.0 - 1 is +85.2%.
    for (const Row& r : {Row{10.43, 11.48, "10.43 (-9.1%) (R100 P100)"}, Row{99.99, 199.0, "99.99 (-49.8%) (R100 P100)"},
                         Row{88.88, 48.0, "88.88 (+85.2%) (R100 P100)"}}) {
        frame.daily.vol_index_prev_close = r.prev_close;
        QTextDocument doc;
        // The reading is rich text. Rendering it through a document drops the span tags, which
        // take no room on screen and would otherwise inflate the measured width.
        doc.setHtml(QString::fromStdString(F::formatter_of(SidebarFormat::vol_index)(r.price, "vol_index_price", params()).text));
        EXPECT_EQ(doc.toPlainText().toStdString(), r.plain);
        EXPECT_LE(fm.horizontalAdvance(doc.toPlainText()), room) << r.plain;
    }
}

TEST_F(FormatBench, MetricsSidebarFormatPillTextDropsTheRankSuffixOnlyForTheVolIndex) {
    frame.levels.vol_index_price = 18.5;
    frame.daily.iv_rank = 0.45;
    frame.daily.iv_percentile = 0.85;
    // For the volatility index the text passed in is ignored and rebuilt from the frame's price,
    // without the suffix even though rank and percentile are set. Other keys return their text
    // unchanged.
    EXPECT_EQ(F::pill_text("vol_index_price", "whatever", params()), "18.50");
    EXPECT_EQ(F::pill_text("atm_iv", "37.35%", params()), "37.35%");
}

TEST_F(FormatBench, MetricsSidebarFormatPutSkewIsTheSharedDefinition) {
    // The default frame holds no option chain, so there is nothing to compute a skew from.
    EXPECT_EQ(F::formatter_of(SidebarFormat::put_skew)(std::nullopt, "ov_put_skew", params()).text, "--");
    frame.frame.options_data = share(raw_option_chain(60, 5000.0));
    frame.frame.spot_price = 5000.0;
    frame.levels.atm_iv = 0.13;
    // The expected value comes from the shared function with the same chain, spot and ATM
    // volatility, so the row cannot drift to a definition of its own.
    const std::optional<double> skew = _compute_put_skew(frame.frame.options_data, 5000.0, 0.13);
    // Must be fatal, since the lines below dereference the result.
    ASSERT_TRUE(skew.has_value());
    const FormattedValue out = F::formatter_of(SidebarFormat::put_skew)(std::nullopt, "ov_put_skew", params());
    // The plus is added by hand because format_fixed supplies only the minus.
    EXPECT_EQ(out.text, (*skew >= 0 ? "+" : "") + format_fixed(*skew, 1) + "%") << "vol points, not multiplied";
    EXPECT_EQ(out.color, data_color(*skew >= 0));
    frame.levels.atm_iv = 0.0;
    EXPECT_EQ(F::formatter_of(SidebarFormat::put_skew)(std::nullopt, "ov_put_skew", params()).text, "--")
        << "no ATM IV, no skew";
}

TEST_F(FormatBench, MetricsSidebarFormatGradientEndsEqualRangeAndCache) {
    // Black and white ends make the blend easy to read: each channel is simply the position in the
    // range times 255.
    theme.chart().put("vrp_bar_undervalued_color", "#000000");
    theme.chart().put("vrp_bar_overvalued_color", "#ffffff");
    VrpGradientCache cache;
    // Halfway is 127.5, which is cut down to 127, hex 7f, not rounded up to 80.
    EXPECT_EQ(cache.vrp_gradient_hex(0.5, 0.0, 1.0), "#7f7f7f");
    // With equal bounds the position would be zero divided by zero, so this case has a fixed
    // answer.
    EXPECT_EQ(cache.vrp_gradient_hex(0.3, 0.3, 0.3), "#ffffff") << "equal range: overvalued";
    // Values outside the range are held at its ends instead of being extrapolated.
    EXPECT_EQ(cache.vrp_gradient_hex(-1.0, 0.0, 1.0), "#000000");
    EXPECT_EQ(cache.vrp_gradient_hex(2.0, 0.0, 1.0), "#ffffff");
    // A theme change does not reach the cache by itself: whoever changes the colours must call
    // reset before the next lookup.
    theme.chart().put("vrp_bar_overvalued_color", "#ff0000");
    EXPECT_EQ(cache.vrp_gradient_hex(2.0, 0.0, 1.0), "#ffffff") << "kept until reset";
    cache.reset();
    EXPECT_EQ(cache.vrp_gradient_hex(2.0, 0.0, 1.0), "#ff0000");
}

TEST_F(FormatBench, MetricsSidebarFormatVolIndexLabelEscapesTheSymbol) {
    // The three colours are, in order, for the symbol, for the muted punctuation and for a stale
    // state.
    const std::string plain = F::vol_index_label_text("VIX", std::nullopt, "#112233", "#445566", "#ff0000");
    EXPECT_EQ(plain,
              "Vol Index <span style='color:#445566'>(</span><span style='color:#112233'>VIX</span>"
              "<span style='color:#445566'>)</span>");
    // With a state, the words "Vol Index" give way to the symbol and the state takes the
    // parentheses. The upper-case colour returns in lower case because it is parsed and written
    // out again.
    EXPECT_EQ(F::vol_index_label_text("VIX", "stale", "#112233", "#445566", "#FF0000"),
              "<span style='color:#112233'>VIX</span> <span style='color:#445566'>(</span><span "
              "style='color:#ff0000'>stale</span><span style='color:#445566'>)</span>");
    // A delayed quote keeps the muted colour; the third colour is not used for it.
    EXPECT_NE(F::vol_index_label_text("VIX", "delayed", "#112233", "#445566", "#ff0000").find("color:#445566'>delayed"),
              std::string::npos);
    // The label is rich text, so markup in a symbol has to be shown as characters rather than
    // interpreted.
    const std::string hostile = F::vol_index_label_text("<b>X</b>&'", std::nullopt, "#112233", "#445566", "#ff0000");
    EXPECT_EQ(hostile.find("<b>"), std::string::npos);
    EXPECT_NE(hostile.find("&lt;b&gt;X&lt;/b&gt;&amp;"), std::string::npos);
    // A colour text is written back as a colour, never as it came.
    const std::string odd = F::vol_index_label_text("VIX", std::nullopt, "#abc'><b>", "#445566", "#ff0000");
    EXPECT_EQ(odd.find("<b>"), std::string::npos);
}

// 2026-03-16 (Monday) 14:15 EDT = 18:15 UTC.
constexpr double MON_1415 = 1'773'684'900.0;
// Three days back and two hours later. Both times fall in daylight saving time, so plain
// arithmetic on seconds gives the right wall clock.
constexpr double FRI_1615 = MON_1415 - 3 * 86400 + 2 * 3600;

TEST_F(FormatBench, MetricsSidebarFormatPrintTimeAndTooltipLines) {
    // Ten minutes after the Monday print, so that one is from the same day and the Friday one is
    // not. Only a print from another day gets its weekday in front.
    const UtcTime now = UtcTime::from_seconds(MON_1415 + 600);
    EXPECT_EQ(P::print_time_text(MON_1415, now), "14:15 ET");
    EXPECT_EQ(P::print_time_text(FRI_1615, now), "Fri 16:15 ET");
    // A zero time means unknown, the same as an empty one, and is not shown as the start of the
    // epoch.
    EXPECT_EQ(P::print_time_text(0.0, now), std::nullopt);
    EXPECT_EQ(P::print_time_text(std::nullopt, now), std::nullopt);
    // A feed's absurd print time reads as unknown instead of overflowing the clock conversion.
    for (const double absurd : {std::numeric_limits<double>::infinity(), -1e300, 1e300})
        EXPECT_EQ(P::print_time_text(absurd, now), std::nullopt) << absurd;

    // The tooltip with no quote, mean or previous close set. The checks below compare against it
    // plus one line, so each optional line must be appended after it.
    const std::string base = F::vol_index_tooltip(params(), now);
    EXPECT_EQ(base.substr(0, 42), "Volatility index price with daily change %");
    EXPECT_EQ(std::count(base.begin(), base.end(), '\n'), 2);

    frame.daily.vol_index_quote = VolQuoteStatus{.as_of = MON_1415, .current = true};
    EXPECT_EQ(F::vol_index_tooltip(params(), now), base + "\nDelayed quote  |  Last print 14:15 ET");
    // A quote that is not current changes the wording, so the reader knows that the value shown is
    // an older one.
    frame.daily.vol_index_quote = VolQuoteStatus{.as_of = MON_1415, .current = false};
    EXPECT_EQ(F::vol_index_tooltip(params(), now), base + "\nNo new print since 14:15 ET: showing the latest value");
    // Without a print time the line keeps its first half and drops the separator too.
    frame.daily.vol_index_quote = VolQuoteStatus{.as_of = std::nullopt, .current = true};
    EXPECT_EQ(F::vol_index_tooltip(params(), now), base + "\nDelayed quote");
    // Cleared so that the quote line does not mix with the lines tested next.
    frame.daily.vol_index_quote.reset();

    // Shown in index points as 20.00. The ratios follow from it: 37 / 20 = 1.85 is alert, and 24 /
    // 20 = 1.20 sits exactly on the inclusive elevated bound.
    frame.daily.vol_index_30d_mean = 0.20;
    const std::vector<std::pair<double, std::string>> levels = {
        {37.0, "\n30D Mean: 20.00  |  Ratio: 1.85x  |  Alert"},
        {30.0, "\n30D Mean: 20.00  |  Ratio: 1.50x  |  Elevated"},
        {21.0, "\n30D Mean: 20.00  |  Ratio: 1.05x  |  Normal"},
        {24.0, "\n30D Mean: 20.00  |  Ratio: 1.20x  |  Elevated"}};
    for (const auto& [price, line] : levels) {
        frame.levels.vol_index_price = price;
        EXPECT_EQ(F::vol_index_tooltip(params(), now), base + line) << price;
    }
    // Dropping the mean removes its line, leaving the previous close line to be checked alone.
    frame.daily.vol_index_30d_mean.reset();
    // The percentage is relative to the previous close, so the same two points are -10.0% from 20
    // but +11.1% from 18. No change is written with a plus.
    const std::vector<std::tuple<double, double, std::string>> changes = {
        {18.0, 20.0, "\nPrev Close: 20.00  |  Change: -2.00 (-10.0%)"},
        {20.0, 18.0, "\nPrev Close: 18.00  |  Change: +2.00 (+11.1%)"},
        {20.0, 20.0, "\nPrev Close: 20.00  |  Change: +0.00 (+0.0%)"}};
    for (const auto& [price, prev, line] : changes) {
        frame.levels.vol_index_price = price;
        frame.daily.vol_index_prev_close = prev;
        EXPECT_EQ(F::vol_index_tooltip(params(), now), base + line) << price;
    }
}

TEST(MetricsSidebarSavedLists, MalformedEntriesAreSkippedInOrder) {
    // An entry counts only as a list of exactly three strings, the first being the key. That skips
    // the two- and four-item lists, the bare "d" and the one starting with a number. The second
    // "a" is a duplicate and is dropped.
    const Json pins = Json::parse(R"j([["a","A","S"],["b","B"],["c","C","S","x"],"d",["e","E","S"],["a","A","S"],[1,"x","y"]])j");
    EXPECT_EQ(F::pinned_keys_of(pins), (std::vector<std::string>{"a", "e"}));
    // Null, a number and an object are not lists, and each gives an empty result instead of an
    // error.
    EXPECT_TRUE(F::pinned_keys_of(Json()).empty());
    EXPECT_TRUE(F::pinned_keys_of(Json(3)).empty());
    EXPECT_TRUE(F::pinned_keys_of(Json::object()).empty());

    EXPECT_EQ(F::collapsed_sections_of(Json::parse(R"j([3, "SKEW", null])j")), (std::set<std::string>{"SKEW"}));
    EXPECT_TRUE(F::collapsed_sections_of(Json("SKEW")).empty());
    // Names are not checked against the catalogue, so an unknown section is kept as saved.
    EXPECT_EQ(F::collapsed_sections_of(Json::parse(R"j(["NOPE"])j")), (std::set<std::string>{"NOPE"}));
}

TEST(MetricsSidebarSavedLists, ReadFromUiSettingsWithEmptyDefaults) {
    ThemeSandbox theme;
    // These reads must come before the puts, as they check what an untouched settings store gives.
    EXPECT_TRUE(F::saved_pinned_keys().empty());
    EXPECT_TRUE(F::saved_collapsed_sections().empty());
    theme.store->UI_SETTINGS.put(PINNED_METRICS_KEY, Json::parse(R"j([["atm_iv","ATM IV","VOLATILITY"]])j"));
    theme.store->UI_SETTINGS.put(COLLAPSED_SECTIONS_KEY, Json::parse(R"j(["SKEW"])j"));
    // The lists were already read once as empty, so getting the new entries here shows that each
    // call reads the settings again.
    EXPECT_EQ(F::saved_pinned_keys(), (std::vector<std::string>{"atm_iv"}));
    EXPECT_EQ(F::saved_collapsed_sections(), (std::set<std::string>{"SKEW"}));
}

}  // namespace
}  // namespace pelko::test
