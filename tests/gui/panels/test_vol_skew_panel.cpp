// The Volatility Skew panel: the widget tree, the two header metrics and their colours, label
// writes only on change, what reaches the chart, and the Surface mode across replayed and live
// frames, clicks and header rebuilds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>

#include "data/multi_expiry_manager.h"
#include "gui/charts/skew_chart.h"
#include "gui/charts/skew_chart_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/panel_view.h"
#include "gui/panels/vol_skew_panel.h"
#include "gui/panels/vol_skew_panel_probe.h"
#include "gui/theme/theme_test_support.h"
#include "managers/chart_params.h"

namespace pelko::test {
namespace {

using Probe = detail::VolSkewPanelProbe;
using ChartProbe = detail::SkewChartProbe;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Strikes 5700..5900 every 10 around a spot of 5800; the put at 5780 carries delta -0.25.
StrikeTablePtr chain(double put_25d_iv = 0.22, std::vector<double> extra_strikes = {}) {
    std::vector<double> strikes;
    for (double s = 5700; s <= 5900; s += 10) strikes.push_back(s);
    // Extra strikes go in after the regular ones, unsorted, and the columns below are filled in
    // this same order, so row i of each column belongs to strikes[i].
    for (double s : extra_strikes) strikes.push_back(s);
    auto t = std::make_shared<StrikeTable>(StrikeTable::from_strikes(strikes));
    std::vector<double> call, put, delta;
    for (double s : strikes) {
        // IV rises with the distance from 5800 in thousands: 5780 gives d = 0.02 and so a call IV
        // of 0.20. A non-finite strike takes d = 0, which keeps the IV columns finite and leaves
        // the strike itself as the only junk in its row.
        const double d = std::isfinite(s) ? std::abs(s - 5800) / 1000.0 : 0.0;
        call.push_back(0.18 + d);
        // Only the put at 5780 takes the caller's IV, and the tests steer the put skew through it.
        put.push_back(s == 5780 ? put_25d_iv : 0.19 + 2 * d);
        // No other row comes near -0.25: strikes below 5800 sit at -0.45, and the rest at -0.6, a
        // NaN strike included because its comparison is false. The 25-delta put is therefore
        // unambiguous.
        delta.push_back(s == 5780 ? -0.25 : s < 5800 ? -0.45 : -0.6);
    }
    t->set_column("call_iv", call);
    t->set_column("put_iv", put);
    t->set_column("put_delta", delta);
    return t;
}

// Without data the manager still exists but holds no expiration, a case the Surface test keeps
// apart from a null manager. With data it holds two expirations of nine strikes each, 5700 to 5900
// every 25.
std::shared_ptr<const MultiExpiryManager> manager(bool with_data) {
    auto m = std::make_shared<MultiExpiryManager>();
    if (with_data)
        for (const char* exp : {"20990105", "20990106"}) {
            ExpiryStrikeData data;
            for (double s = 5700; s <= 5900; s += 25) data[s] = ExpiryChainStrike{.call_iv = 0.2, .put_iv = 0.24};
            m->store_expiration(exp, data);
        }
    return m;
}

// The defaults make a replayed frame, which the Surface test marks by a null expiry manager. A
// Frame made from the defaults builds a chain of its own, while copies and repeated build() calls
// share one table inside a new ChartParams; that is how a test sends the same chain twice.
struct Frame {
    StrikeTablePtr options = chain();
    std::optional<double> spot = 5800.0;
    double atm = 0.20;
    std::shared_ptr<const MultiExpiryManager> expiry_manager{};
    std::optional<FuturesTransform> xf{};
    std::optional<int> decimals{};

    ChartParamsPtr build() const {
        auto p = std::make_shared<ChartParams>();
        p->frame.options_data = options;
        p->frame.spot_price = spot;
        p->levels.atm_iv = atm;
        p->expiry.expiry_manager = expiry_manager;
        p->futures.futures_transform = xf;
        p->instrument.strike_decimals = decimals;
        return p;
    }
};

struct PanelBench {
    // The tests declare the bench before their panels, so the theme is set up first and destroyed
    // last and outlives the widgets that read it.
    ThemeSandbox theme;
    std::unique_ptr<VolSkewPanel> panel() {
        auto p = BasePanel::create<VolSkewPanel>();
        p->resize(600, 400);
        return p;
    }
};

QLabel* value(VolSkewPanel& p, const char* key) { return Probe::row(p, key).full_value; }
// Text and style writes are added up, so an unchanged total rules out both kinds.
int writes(VolSkewPanel& p) { return Probe::label_writes(p).texts + Probe::label_writes(p).styles; }
void feed(VolSkewPanel& p, const Frame& f) { p.update_data(f.build(), PanelView{}); }

TEST(VolSkewPanel, LayoutAndEmptyHeader) {
    PanelBench b;
    auto p = b.panel();
    EXPECT_EQ(p->PANEL_ID, "vol_skew");
    EXPECT_EQ(p->PANEL_TITLE, "Volatility Skew");
    EXPECT_TRUE(p->USES_FUTURES_SCALE);
    EXPECT_EQ(p->minimumSizeHint().width(), 160);
    EXPECT_EQ(Probe::chart(*p)->minimumHeight(), 80);
    ASSERT_EQ(Probe::header_dividers(*p).size(), 1u);
    EXPECT_EQ(Probe::header_dividers(*p)[0]->objectName(), QStringLiteral("condensed_divider"));
    EXPECT_TRUE(p->findChild<QFrame*>(QStringLiteral("skew_chart_separator")));
    // The checks below compare the whole style text, so a change of size or flags fails as well as
    // a change of colour.
    const std::string gray = value_style_text(get_theme_color("text_secondary"), 14, false, false);
    for (const auto& [key, name] : {std::pair{VolSkewPanel::KEY_ATM_IV, "ATM IV"}, {VolSkewPanel::KEY_PUT_SKEW, "PUT SKEW"}}) {
        EXPECT_EQ(Probe::row(*p, key).full_name->text(), QString::fromLatin1(name));
        EXPECT_EQ(value(*p, key)->text(), QStringLiteral("--"));
        EXPECT_EQ(value(*p, key)->styleSheet().toStdString(), gray);
    }
    EXPECT_TRUE(ChartProbe::smile_points(*Probe::chart(*p)).empty());
    // The caller owns the header that the panel builds, hence the unique_ptr.
    std::unique_ptr<detail::HeaderBar> bar(p->create_panel_header());
    QPushButton* btn = Probe::surface_button(*p);
    ASSERT_TRUE(btn);
    EXPECT_EQ(btn->text(), QStringLiteral("0DTE"));
    EXPECT_TRUE(btn->isHidden());
    EXPECT_EQ(bar->layout()->indexOf(btn), 1);
    EXPECT_TRUE(btn->toolTip().startsWith(QStringLiteral("0DTE: Single composite OTM smile")));
    bar.reset();
    // The button is gone with its header, and the panel has to report none instead of keeping a
    // dangling pointer.
    EXPECT_FALSE(Probe::surface_button(*p));
}

// Put skew is the IV of the 25-delta put minus the ATM IV, shown in signed percentage points:
// 0.2296 - 0.20 is 2.96 points and prints as +3.0%. Each case gets a new panel, so no label state
// carries over from the one before.
TEST(VolSkewPanel, HeaderValuesAndColours) {
    PanelBench b;
    const std::string primary = get_theme_color("text_primary");
    const std::string secondary = get_theme_color("text_secondary");
    const std::string pos = data_color(true), neg = data_color(false);
    struct Case {
        const char* name;
        double atm;
        double put_iv;
        const char* atm_text;
        std::string atm_color;
        const char* skew_text;
        std::string skew_color;
    };
    // The colour follows the sign before rounding: 0.1996 against 0.20 is -0.04 points, which
    // prints as -0.0% yet takes the negative colour, while exactly zero counts as positive. An ATM
    // IV of 0.02 still shows and 0.015 does not. Without a usable ATM IV the skew falls back to
    // dashes too, although its put IV of 0.22 is there.
    const std::vector<Case> cases = {
        {"skew 2.96", 0.20, 0.2296, "20.0%", primary, "+3.0%", pos},
        {"skew 0", 0.20, 0.20, "20.0%", primary, "+0.0%", pos},
        {"skew -1.26", 0.20, 0.1874, "20.0%", primary, "-1.3%", neg},
        {"skew -0.04", 0.20, 0.1996, "20.0%", primary, "-0.0%", neg},
        {"ATM 0.1534", 0.1534, 0.1534, "15.3%", primary, "+0.0%", pos},
        {"ATM at the floor", 0.02, 0.02, "2.0%", primary, "+0.0%", pos},
        {"no ATM IV", 0.0, 0.22, "--", secondary, "--", secondary},
        {"ATM below the floor", 0.015, 0.22, "--", secondary, "--", secondary},
        {"NaN ATM", NaN, 0.22, "--", secondary, "--", secondary},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto p = b.panel();
        Frame f;
        f.atm = k.atm;
        f.options = chain(k.put_iv);
        feed(*p, f);
        EXPECT_EQ(value(*p, VolSkewPanel::KEY_ATM_IV)->text(), QString::fromLatin1(k.atm_text));
        EXPECT_EQ(value(*p, VolSkewPanel::KEY_PUT_SKEW)->text(), QString::fromLatin1(k.skew_text));
        EXPECT_TRUE(value(*p, VolSkewPanel::KEY_ATM_IV)->styleSheet().contains(QString::fromStdString(k.atm_color)));
        EXPECT_TRUE(value(*p, VolSkewPanel::KEY_PUT_SKEW)->styleSheet().contains(QString::fromStdString(k.skew_color)));
        // The compact row shows the same text.
        EXPECT_EQ(Probe::row(*p, VolSkewPanel::KEY_PUT_SKEW).value->text(), QString::fromLatin1(k.skew_text));
    }
    // No chain: no put skew.
    auto p = b.panel();
    Frame f;
    f.options = nullptr;
    feed(*p, f);
    EXPECT_EQ(value(*p, VolSkewPanel::KEY_PUT_SKEW)->text(), QStringLiteral("--"));
}

TEST(VolSkewPanel, RepeatedFramesTouchNoLabelAndAThemeRestylesWithTheNext) {
    PanelBench b;
    auto p = b.panel();
    const Frame f;
    feed(*p, f);
    const int after_first = writes(*p);
    // build() makes a new ChartParams each time, so the panel cannot spare the labels by
    // recognising the params object; it has to notice that what they show is the same.
    feed(*p, f);
    EXPECT_EQ(writes(*p), after_first);
    const int chart_repaints = ChartProbe::repaints(*Probe::chart(*p));
    Probe::apply_theme(*p);
    EXPECT_GT(ChartProbe::repaints(*Probe::chart(*p)), chart_repaints);  // the chart at once
    const int texts = Probe::label_writes(*p).texts;
    feed(*p, f);
    EXPECT_EQ(Probe::label_writes(*p).texts, texts);
    // The count starts from after_first, so it spans the theme switch as well as the frame after
    // it.
    EXPECT_EQ(writes(*p), after_first + 4);  // both styles of both rows, no text
}

TEST(VolSkewPanel, WhatReachesTheChart) {
    PanelBench b;
    auto p = b.panel();
    SkewChart& chart = *Probe::chart(*p);
    Frame f;
    f.xf = FuturesTransform(1.0, 15.0);
    f.decimals = 1;
    feed(*p, f);
    // 5700 to 5900 in steps of 10 makes 21 strikes, the count that later checks use to tell that
    // the old smile is still there.
    ASSERT_EQ(ChartProbe::strikes(chart).size(), 21u);
    // The spot arrives unconverted; the futures transform is handed over beside it.
    EXPECT_EQ(ChartProbe::spot(chart), 5800.0);
    EXPECT_EQ(ChartProbe::transform(chart), FuturesTransform(1.0, 15.0));
    EXPECT_EQ(ChartProbe::decimals(chart), 1);
    const int rebuilds = ChartProbe::rebuilds(chart);
    feed(*p, f);
    EXPECT_EQ(ChartProbe::rebuilds(chart), rebuilds);  // the same chain costs no rebuild

    // One strike, or a spot of 0: the chart keeps the last smile.
    auto one = std::make_shared<StrikeTable>(StrikeTable::from_strikes({5800}));
    one->set_column("call_iv", std::vector<double>{0.2});
    one->set_column("put_iv", std::vector<double>{0.2});
    Frame single = f;
    single.options = one;
    feed(*p, single);
    Frame zero = f;
    // Zero is present and finite, so it is treated differently from a missing or infinite spot:
    // those empty the chart further down, this one leaves it alone.
    zero.spot = 0.0;
    feed(*p, zero);
    EXPECT_EQ(ChartProbe::strikes(chart).size(), 21u);
    EXPECT_EQ(ChartProbe::rebuilds(chart), rebuilds);

    // Junk strikes never reach the chart's window: an infinite one is dropped, 1e9 is kept.
    Frame junk = f;
    // Of the three extras only 1e9 survives, giving 21 + 1 = 22 strikes; NaN is dropped like the
    // infinite one.
    junk.options = chain(0.22, {INF, NaN, 1e9});
    feed(*p, junk);
    EXPECT_EQ(ChartProbe::strikes(chart).size(), 22u);
    EXPECT_EQ(ChartProbe::strikes(chart).back(), 1e9);

    // No chain, no spot, a non-finite spot, the keyless frame: the chart is emptied.
    for (const auto& empty : {[] { Frame e; e.options = nullptr; return e.build(); }(),
                              [] { Frame e; e.spot.reset(); return e.build(); }(),
                              [] { Frame e; e.spot = INF; return e.build(); }(), ChartParams::keyless()}) {
        // The full frame goes in first each time, so the chart has something to lose and the
        // emptiness checked below comes from this one frame and not from the one before.
        feed(*p, f);
        p->update_data(empty, PanelView{});
        EXPECT_TRUE(ChartProbe::strikes(chart).empty());
        EXPECT_EQ(ChartProbe::spot(chart), 0.0);
    }
}

// The chosen mode and what the chart draws are separate states. Clicks change the choice, and
// frames leave it alone; the chart shows the surface only while that choice meets an expiry
// manager with data. The steps build on one another on a single panel, so their order matters.
TEST(VolSkewPanel, SurfaceModeAcrossFramesClicksAndHeaders) {
    PanelBench b;
    auto p = b.panel();
    SkewChart& chart = *Probe::chart(*p);
    std::unique_ptr<detail::HeaderBar> bar(p->create_panel_header());
    p->set_header_docked(true);
    QPushButton* btn = Probe::surface_button(*p);
    ASSERT_TRUE(btn);

    Frame live;
    live.expiry_manager = manager(true);
    feed(*p, live);
    EXPECT_FALSE(btn->isHidden());
    EXPECT_FALSE(ChartProbe::surface_mode(chart));  // offered, not chosen

    // A click switches at once with the last frame and leaves the header values alone.
    const int texts = Probe::label_writes(*p).texts;
    // No frame follows the click, so the panel can fill the surface only from the frame it kept
    // from the last update.
    btn->click();
    EXPECT_TRUE(Probe::surface_enabled(*p));
    EXPECT_EQ(btn->text(), QStringLiteral("Surface"));
    EXPECT_TRUE(btn->styleSheet().contains(QString::fromStdString(get_theme_color("accent"))));
    EXPECT_TRUE(ChartProbe::surface_mode(chart));
    ASSERT_TRUE(ChartProbe::surface(chart));
    // One entry for each of the two expirations that manager(true) stores.
    EXPECT_EQ(ChartProbe::surface(chart)->size(), 2u);
    EXPECT_EQ(Probe::label_writes(*p).texts, texts);

    // A replayed frame: the button goes, the mode stays, the chart returns to the single smile.
    Frame replay;
    feed(*p, replay);
    EXPECT_TRUE(btn->isHidden());
    EXPECT_TRUE(Probe::surface_enabled(*p));
    EXPECT_FALSE(ChartProbe::surface_mode(chart));
    // Live again: the button reads "Surface" and the surface is back.
    feed(*p, live);
    EXPECT_FALSE(btn->isHidden());
    EXPECT_EQ(btn->text(), QStringLiteral("Surface"));
    EXPECT_TRUE(ChartProbe::surface_mode(chart));

    // A header rebuild (a tab switch): the new button shows the mode in the active style.
    bar.reset(p->create_panel_header());
    p->set_header_docked(true);
    // The old button went with the old header, so the pointer has to be fetched again before it is
    // used.
    btn = Probe::surface_button(*p);
    ASSERT_TRUE(btn);
    EXPECT_EQ(btn->text(), QStringLiteral("Surface"));
    EXPECT_FALSE(btn->isHidden());
    EXPECT_TRUE(btn->styleSheet().contains(QString::fromStdString(get_theme_color("accent"))));
    EXPECT_TRUE(ChartProbe::surface_mode(chart));

    // A frame with no strikes empties the smile but keeps the surface.
    Frame no_chain = live;
    // The smile comes from the options table and the surface from the expiry manager, so losing
    // the table clears only the smile.
    no_chain.options = nullptr;
    feed(*p, no_chain);
    EXPECT_TRUE(ChartProbe::strikes(chart).empty());
    EXPECT_TRUE(ChartProbe::surface_mode(chart));

    // A live manager without data: offered, but the single smile shows.
    Frame empty_manager = live;
    // The button depends on a manager being present, the surface on that manager holding data;
    // this frame tells the two conditions apart.
    empty_manager.expiry_manager = manager(false);
    feed(*p, empty_manager);
    EXPECT_FALSE(btn->isHidden());
    EXPECT_FALSE(ChartProbe::surface_mode(chart));

    // Back to "0DTE" by a click: cleared at once.
    feed(*p, live);
    EXPECT_TRUE(ChartProbe::surface_mode(chart));
    btn->click();
    EXPECT_EQ(btn->text(), QStringLiteral("0DTE"));
    EXPECT_FALSE(ChartProbe::surface_mode(chart));
    EXPECT_FALSE(btn->styleSheet().contains(QString::fromStdString(get_theme_color("accent"))));

    // A new panel starts in "0DTE" with the button hidden.
    auto fresh = b.panel();
    std::unique_ptr<detail::HeaderBar> fresh_bar(fresh->create_panel_header());
    EXPECT_FALSE(Probe::surface_enabled(*fresh));
    EXPECT_TRUE(Probe::surface_button(*fresh)->isHidden());
}

TEST(VolSkewPanel, AClickBeforeAnyFrameWaitsForTheNext) {
    PanelBench b;
    auto p = b.panel();
    std::unique_ptr<detail::HeaderBar> bar(p->create_panel_header());
    // With no stored frame there is nothing to draw, so the click only records the choice. The
    // first live frame then has to honour it without a second click.
    Probe::click_surface(*p);
    EXPECT_FALSE(ChartProbe::surface_mode(*Probe::chart(*p)));
    Frame live;
    live.expiry_manager = manager(true);
    feed(*p, live);
    EXPECT_TRUE(ChartProbe::surface_mode(*Probe::chart(*p)));
}

}  // namespace
}  // namespace pelko::test
