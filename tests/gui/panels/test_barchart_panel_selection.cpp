// The exposure panel's selection: the Source and Expiry lists a frame offers, the reset of a
// State source on a raw feed, the expiry intent against the 0DTE fallback, the Weight gate and
// the Source, Expiry, Weight and Bars setters with what they store and log.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "gui/panels/settings_drawer_probe.h"
#include "gui/charts/barchart_chart.h"
#include "gui/charts/barchart_chart_probe.h"
#include "gui/panels/barchart_panel_fixture.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using DrawerProbe = detail::SettingsDrawerProbe;

using barchart_spec::axis_tag_vocabulary;
using test::ExposureFrame;
using test::LogCapture;
using test::PanelBench;
using test::Probe;
using test::table;

// A NaN is unequal to every number, zero included, so a column filled with it tests whether "has
// data" means "some value is not zero". The tests below expect yes: a NaN column still offers its
// source and still allows volume.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The caption is compared word for word with the label in the Weight row, so rewording it in the
// panel breaks each test that expects a greyed row.
constexpr const char* NO_VOLUME = "No volume for this expiry. OI only.";

// The first steps of a frame update: keep the frame, then the Source and Expiry rows.
void select(BarChartPanel& panel, const ChartParamsPtr& frame) {
    // The frame is kept first because later setter calls work from it: set_category judges the new
    // expiry's volume against this frame's bundles, and one test hands it back to
    // refresh_expiries.
    Probe::last_chart_params(panel) = frame;
    // Sources go before expiries because this call may move the panel from "gex_state" to "gex",
    // and the expiry list is looked up under the panel's source. The other way round, the list
    // would be chosen for a source the panel is about to leave.
    Probe::refresh_sources(panel, *frame);
    Probe::refresh_expiries(panel, *frame);
}

// The frame's gex_data with one column replaced by `fill` (or dropped when `fill` is none).
void set_column(ChartParams& p, std::string_view name, std::optional<double> fill) {
    // A new table is built and swapped in, so other holders of the old table keep what they had.
    // The frame must have a gex_data table, as it is read without a null check; a name the table
    // lacks is added when there is a fill.
    StrikeTable t;
    for (const std::string& column : p.frame.gex_data->column_names())
        if (column != name) t.set_column(column, p.frame.gex_data->column(column));
    // The length comes from the table being replaced, so this has to run before the pointer is
    // reassigned. The fill then has one value per existing strike.
    if (fill) t.set_column(name, std::vector<double>(p.frame.gex_data->row_count(), *fill));
    p.frame.gex_data = share(std::move(t));
}

// A raw feed's frame: no State columns, the connected feed a raw one.
ChartParams raw_frame() {
    // Both State columns go and the flag is cleared too, so the table and the feed description
    // agree. A test that needs another feed family overrides feed_precomputed on the result.
    ChartParams p = ExposureFrame{}.build();
    set_column(p, "net_gex_state", std::nullopt);
    set_column(p, "gamma_state", std::nullopt);
    p.feed.gex_has_state = false;
    return p;
}

ExpiryBundlePtr gex_bundle(StrikeTablePtr gex_data) {
    auto b = std::make_shared<ExpiryBundle>();
    b->gex_data = std::move(gex_data);
    return b;
}

// A frame offering `categories` for "gex", with a "next" bundle whose volume column is `next_vol`.
ChartParamsPtr with_expiries(std::vector<std::string> categories, std::optional<double> next_vol = 1.0) {
    // Expiries are listed for "gex" alone, so a panel on another source finds no entry and shows
    // 0DTE. The "next" bundle is there even when `categories` leaves "next" out, which lets a test
    // show that the offered list decides, not the presence of a bundle.
    ChartParams p = raw_frame();
    p.expiry.available_expiries = {{"gex", std::move(categories)}};
    // The first strike's volume is fixed at 0, so `next_vol` alone decides the gate: 1.0 gives {0,
    // 1} and volume is allowed, 0.0 gives {0, 0} and it is not, NaN counts as data, and none
    // leaves the column out altogether.
    StrikeTablePtr next = next_vol ? table({{"strike", {5000, 5005}}, {"net_gex", {1, 2}}, {"net_gex_vol", {0, *next_vol}}})
                                   : table({{"strike", {5000, 5005}}, {"net_gex", {1, 2}}});
    p.expiry.expiry_bundles = ExpiryBundleMap{{{"gex", "next"}, gex_bundle(std::move(next))}};
    return test::shared(std::move(p));
}

QComboBox* combo(BarChartPanel& panel, const std::string& key) { return Probe::drawer(panel)->dropdown(key); }

std::vector<std::string> items(BarChartPanel& panel, const std::string& key) {
    std::vector<std::string> out;
    QComboBox* c = combo(panel, key);
    for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
    return out;
}

std::string current(BarChartPanel& panel, const std::string& key) { return combo(panel, key)->currentText().toStdString(); }

// What the Weight row shows: hidden, greyed, its caption (empty while none shows) and its choice.
struct WeightRow {
    // The defaults describe a visible, enabled row without a caption, so an expected value names
    // just what differs: WeightRow{.checked = "OI"} also asserts that the row is shown, not greyed
    // and has no caption.
    bool hidden = false;
    bool enabled = true;
    std::string caption{};
    std::string checked{};
    bool operator==(const WeightRow&) const = default;
    // GoogleTest prints through this operator when a comparison fails; without it the message
    // would show the struct's raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const WeightRow& r) {
        return os << "{hidden " << r.hidden << ", enabled " << r.enabled << ", caption '" << r.caption << "', "
                  << r.checked << "}";
    }
};

WeightRow weight_row(BarChartPanel& panel) {
    SettingsDrawer& d = *Probe::drawer(panel);
    WeightRow row;
    // isHidden reports the widget's own hidden state, whereas isVisible would also be false
    // whenever a parent window has not been shown.
    row.hidden = d.row("weighting").value().container->isHidden();
    row.enabled = d.row("weighting").value().enabled;
    // Text left in a hidden caption is treated as no caption, since the user cannot see it. A row
    // may also have no caption label at all, hence the null test.
    if (const QLabel* cap = d.row("weighting").value().caption; cap && !cap->isHidden())
        row.caption = cap->text().toStdString();
    // The choice is read from the buttons and not from the panel's spec, so a drawer out of step
    // with the spec shows up. If no button is checked, the result stays empty.
    for (QPushButton* b : d.choice("weighting")->buttons)
        if (b->isChecked()) row.checked = b->text().toStdString();
    return row;
}

// Both states must hold: a row that is hidden but still enabled, or greyed but still on screen,
// gives false.
bool bars_row_hidden_and_greyed(BarChartPanel& panel) {
    SettingsDrawer& d = *Probe::drawer(panel);
    return d.row("bar_mode").value().container->isHidden() && !d.row("bar_mode").value().enabled;
}

// An absent key and a stored empty string both come back as "". A test that must prove nothing was
// written asks ui().get(...).is_null() instead.
std::string stored(PanelBench& bench, const std::string& key) { return bench.ui().value<std::string>(key, ""); }

// A panel in slot "exposure_1" restored on `exposure` at 0DTE with open interest.
std::unique_ptr<BarChartPanel> panel_on(PanelBench& bench, const std::string& exposure) {
    // The setting has to be in place before the panel is built, because the panel restores itself
    // from it. Its last three parts are source, expiry and weighting, so "vanna" gives
    // "classic/vanna/zero/oi".
    bench.ui().put("exposure_1_spec", "classic/" + exposure + "/zero/oi");
    return bench.panel("exposure_1");
}

std::vector<QString> qstrings(const std::vector<std::string>& names) {
    std::vector<QString> out;
    for (const std::string& n : names) out.push_back(QString::fromStdString(n));
    return out;
}

// ---------------------------------------------------------------- the Source list

TEST(BarChartPanel, SelectionSourceListFollowsTheFrameAndTheWeighting) {
    struct Case {
        const char* name;
        std::string exposure;
        std::string weighting;
        // Applied to a full frame before the panel sees it; it takes away or blanks the data whose
        // absence the case is about.
        std::function<void(ChartParams&)> strip;
        std::vector<std::string> labels;
    };
    // A source is listed in a fixed order while it has data. Delta has two ways in: its curve, or
    // the option chain together with a spot price. The panel's own source is never dropped:
    // without data it moves to the end. So with neither table nor curves, a vanna panel lists
    // "Delta" from the chain and then "Vanna".
    const std::vector<Case> cases = {
        {"every source with data", "vanna", "oi", [](ChartParams&) {},
         {"Gamma", "GEX Profile", "State Gamma", "Vanna", "Delta", "Charm"}},
        {"no table, no curves: delta from the chain, the current source last", "vanna", "oi",
         [](ChartParams& p) { p.frame.gex_data = nullptr; p.curves = {}; }, {"Delta", "Vanna"}},
        {"an empty table: only the curves", "charm", "oi",
         [](ChartParams& p) { p.frame.gex_data = share(StrikeTable{}); p.frame.options_data = nullptr; },
         {"Vanna", "Delta", "Charm"}},
        {"no delta curve and no spot: no delta", "vanna", "oi",
         [](ChartParams& p) { p.curves.delta_curve = nullptr; p.frame.spot_price.reset(); },
         {"Gamma", "GEX Profile", "State Gamma", "Vanna", "Charm"}},
        {"net_gex all zero: gex listed last as the current source", "gex", "oi",
         [](ChartParams& p) { set_column(p, "net_gex", 0.0); },
         {"GEX Profile", "State Gamma", "Vanna", "Delta", "Charm", "Gamma"}},
        {"a NaN counts as data", "gex", "oi", [](ChartParams& p) { set_column(p, "net_gex", NaN); },
         {"Gamma", "GEX Profile", "State Gamma", "Vanna", "Delta", "Charm"}},
        {"volume zero under oi: gex offered", "vanna", "oi", [](ChartParams& p) { set_column(p, "net_gex_vol", 0.0); },
         {"Gamma", "GEX Profile", "State Gamma", "Vanna", "Delta", "Charm"}},
        {"volume zero under vol: gex last", "gex", "vol", [](ChartParams& p) { set_column(p, "net_gex_vol", 0.0); },
         {"GEX Profile", "State Gamma", "Vanna", "Delta", "Charm", "Gamma"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelBench bench;
        auto panel = panel_on(bench, c.exposure);
        // Written straight into the spec because panel_on restores open interest, and this way the
        // setter's storing and logging stay out of the test.
        Probe::spec(*panel).weighting = c.weighting;
        ChartParams p = ExposureFrame{}.build();
        c.strip(p);
        select(*panel, test::shared(std::move(p)));
        EXPECT_EQ(items(*panel, "source"), c.labels);
        // The dropdown stays on the panel's source in all the cases, including those where that
        // source has no data and was appended at the end.
        EXPECT_EQ(current(*panel, "source"), barchart_spec::source_label(c.exposure, false));
        // The loop below would pass on an empty map, so the size is checked first. Together they
        // show that the labels lead back to keys that produce them.
        ASSERT_EQ(Probe::source_labels(*panel).size(), c.labels.size());
        for (const auto& [label, key] : Probe::source_labels(*panel))
            EXPECT_EQ(barchart_spec::source_label(key, false), label);
    }
}

TEST(BarChartPanel, SelectionRestoredStateSourceResetsToGexOnceOnARawFeed) {
    // The reset goes to "gex" whether or not gex has data; the second round blanks net_gex to
    // prove it does not look for a source that can be drawn.
    for (const bool gex_has_data : {true, false}) {
        SCOPED_TRACE(gex_has_data ? "gex has data" : "gex has no data");
        PanelBench bench;
        bench.ui().put("exposure_1_spec", "classic/gex_state/zero/oi");
        auto panel = bench.panel("exposure_1");
        // The panel must really start on the State source, otherwise the reset checked below would
        // have nothing to reset.
        ASSERT_EQ(Probe::spec(*panel).exposure, "gex_state");
        ChartParams p = raw_frame();
        if (!gex_has_data) set_column(p, "net_gex", 0.0);
        const ChartParamsPtr frame = test::shared(std::move(p));

        LogCapture log;
        select(*panel, frame);
        // An equal frame in a new object plays the next tick. The log count of 1 below covers both
        // calls, so a reset repeated on this one would fail the test.
        select(*panel, test::shared(ChartParams(*frame)));

        EXPECT_EQ(log.count(": source reset to gex (feed lacks State)"), 1) << log.dump();
        EXPECT_TRUE(log.contains("[EXPOSURE] exposure_1: source reset to gex (feed lacks State)", "INFO"));
        // Fields not named here keep the spec's defaults, so this also pins the expiry to "zero"
        // and the weighting to "oi", as in the stored string below.
        EXPECT_EQ(Probe::spec(*panel), (barchart_spec::BarChartSpec{.exposure = "gex"}));
        EXPECT_EQ(Probe::traits(*panel)->key, "gex");
        EXPECT_EQ(stored(bench, "exposure_1_spec"), "classic/gex/zero/oi");
        EXPECT_EQ(panel->PANEL_TITLE, "Gamma Exposure | Open Interest | 0DTE");
        // The dropdown names what is drawn: "gex", listed last while it has no data.
        const std::vector<std::string> expected =
            gex_has_data ? std::vector<std::string>{"Gamma", "Vanna", "Delta", "Charm"}
                         : std::vector<std::string>{"Vanna", "Delta", "Charm", "Gamma"};
        EXPECT_EQ(items(*panel, "source"), expected);
        EXPECT_EQ(current(*panel, "source"), "Gamma");
        EXPECT_EQ(weight_row(*panel), (WeightRow{.checked = "OI"}));
        EXPECT_TRUE(bars_row_hidden_and_greyed(*panel));
        EXPECT_FALSE(Probe::split_supported(*panel).has_value());
        EXPECT_FALSE(Probe::legend_sig(*panel).has_value());
    }
}

TEST(BarChartPanel, SelectionStateSourceStaysWhileTheConnectedFeedIsNotRaw) {
    // The table lacks the State columns in both rounds, exactly as in the reset test. What differs
    // is the connected feed's family, so missing columns alone must not cause a reset; the feed
    // has to be known to be raw.
    for (const std::optional<FeedFamily> connected : {std::optional<FeedFamily>{}, std::optional(FeedFamily::Precomputed)}) {
        SCOPED_TRACE(connected ? "pre-computed feed" : "feed undetermined");
        PanelBench bench;
        bench.ui().put("exposure_1_spec", "classic/gex_state/zero/oi");
        auto panel = bench.panel("exposure_1");
        ChartParams p = raw_frame();
        p.feed.feed_precomputed = connected;
        LogCapture log;
        select(*panel, test::shared(std::move(p)));
        EXPECT_EQ(log.count("source reset"), 0);
        EXPECT_EQ(Probe::spec(*panel).exposure, "gex_state");
        // "GEX Profile" is the label of "gex_state": it has no data here and is listed last as the
        // current source. "State Gamma" has none either, but it is not the panel's source, so it
        // is left out.
        EXPECT_EQ(items(*panel, "source"), (std::vector<std::string>{"Gamma", "Vanna", "Delta", "Charm", "GEX Profile"}));
        EXPECT_EQ(current(*panel, "source"), "GEX Profile");
        EXPECT_EQ(stored(bench, "exposure_1_spec"), "classic/gex_state/zero/oi");
    }
}

TEST(BarChartPanel, SelectionFeedFamilyChangeRelabelsRetitlesAndSwapsTheTagVocabulary) {
    PanelBench bench;
    auto panel = panel_on(bench, "vanna");
    ASSERT_FALSE(Probe::precomputed(*panel));
    // If the two vocabularies were equal, the check below could not tell which one the tags hold.
    ASSERT_NE(axis_tag_vocabulary(true), axis_tag_vocabulary(false));
    // The question is asked by trying to set the vocabulary, so it is not a pure read: on a
    // mismatch the tags may be left with the probed list, and checks after a failed one mean
    // little.
    const auto vocabulary_is = [&](bool precomputed) {
        // The tags report a change only for a vocabulary other than the one they hold.
        return !detail::BarChartProbe::tags(*Probe::chart(*panel))
                    .set_vocabulary(qstrings(axis_tag_vocabulary(precomputed)));
    };

    ChartParams pre = ExposureFrame{.precomputed = true}.build();
    select(*panel, test::shared(pre));
    EXPECT_TRUE(Probe::precomputed(*panel));
    EXPECT_EQ(items(*panel, "source"),
              (std::vector<std::string>{"Classic", "GEX Profile", "State Gamma", "State Vanna", "State Delta", "State Charm"}));
    EXPECT_EQ(current(*panel, "source"), "State Vanna");
    // The label changes with the feed family but the key behind it does not: "State Vanna" and
    // "Vanna" both stand for "vanna", so the panel's source survives the switch.
    EXPECT_EQ(Probe::source_labels(*panel).at("State Vanna"), "vanna");
    EXPECT_EQ(panel->PANEL_TITLE, "State Vanna Exposure | 0DTE");
    EXPECT_TRUE(vocabulary_is(true));

    // A keyless frame names no family: nothing changes.
    select(*panel, ChartParams::keyless());
    EXPECT_TRUE(Probe::precomputed(*panel));

    select(*panel, ExposureFrame{}.ptr());
    EXPECT_FALSE(Probe::precomputed(*panel));
    EXPECT_EQ(items(*panel, "source"),
              (std::vector<std::string>{"Gamma", "GEX Profile", "State Gamma", "Vanna", "Delta", "Charm"}));
    EXPECT_EQ(current(*panel, "source"), "Vanna");
    EXPECT_EQ(panel->PANEL_TITLE, "Vanna Exposure | 0DTE");
    EXPECT_TRUE(vocabulary_is(false));
}

TEST(BarChartPanel, SelectionIdenticalFramesLeaveTheDrawerAlone) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    Probe::set_category(*panel, "next");
    // No volume column, so the Weight row is greyed and its caption is showing, which gives the
    // test a caption to mark.
    const ChartParamsPtr first = with_expiries({"zero", "next"}, std::nullopt);
    select(*panel, first);
    ASSERT_EQ(items(*panel, "expiration"), (std::vector<std::string>{"0DTE", "NEXT"}));
    ASSERT_EQ(weight_row(*panel), (WeightRow{.enabled = false, .caption = NO_VOLUME, .checked = "OI"}));

    // Mark every widget the selection writes; any drawer call on the next frame would undo a mark.
    SettingsDrawer& d = *Probe::drawer(*panel);
    for (const char* key : {"source", "expiration"}) {
        QComboBox* c = d.dropdown(key);
        // Adding an item and moving the index would emit change signals, just as a user's pick
        // does; blocked, the mark stays a change to the widget alone.
        const QSignalBlocker block(c);
        c->addItem("mark");
        c->setCurrentIndex(c->count() - 1);
    }
    d.row("weighting").value().container->hide();
    d.row("weighting").value().caption->setText("mark");
    d.choice("weighting")->buttons.at(1)->setChecked(true);

    // The copy is a different object with equal content, so the drawer is left alone because
    // nothing changed, not because the same pointer came back.
    select(*panel, test::shared(ChartParams(*first)));
    EXPECT_EQ(current(*panel, "source"), "mark");
    EXPECT_EQ(current(*panel, "expiration"), "mark");
    EXPECT_TRUE(d.row("weighting").value().container->isHidden());
    EXPECT_EQ(d.row("weighting").value().caption->text(), "mark");
    EXPECT_TRUE(d.choice("weighting")->buttons.at(1)->isChecked());
}

// ---------------------------------------------------------------- the Expiry list

TEST(BarChartPanel, SelectionExpiryIntentFallsBackToZeroAndReturnsByItself) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    LogCapture log;
    Probe::set_category(*panel, "next");
    ASSERT_EQ(Probe::last_user_category(*panel), "next");
    // Drops the "expiry -> next" line of the setter call above, so that the count at the end
    // covers just what follows.
    log.clear();

    select(*panel, with_expiries({"zero"}));
    EXPECT_EQ(Probe::spec(*panel).category, "zero");
    EXPECT_EQ(Probe::last_user_category(*panel), "next");
    EXPECT_EQ(items(*panel, "expiration"), std::vector<std::string>{"0DTE"});
    EXPECT_EQ(current(*panel, "expiration"), "0DTE");
    EXPECT_EQ(panel->PANEL_TITLE, "Gamma Exposure | Open Interest | 0DTE");
    // The stored spec keeps the user's expiry and not the one shown. Saving "zero" here would lose
    // the intent at the next restore.
    EXPECT_EQ(stored(bench, "exposure_1_spec"), "classic/gex/next/oi");

    // The user picking 0DTE while it only stands in for "next" changes nothing.
    Probe::set_category(*panel, "zero");
    EXPECT_EQ(Probe::last_user_category(*panel), "next");

    select(*panel, with_expiries({"zero", "next"}));
    EXPECT_EQ(Probe::spec(*panel).category, "next");
    EXPECT_EQ(items(*panel, "expiration"), (std::vector<std::string>{"0DTE", "NEXT"}));
    EXPECT_EQ(current(*panel, "expiration"), "NEXT");
    EXPECT_EQ(Probe::expiry_labels(*panel).at("NEXT"), "next");
    EXPECT_EQ(panel->PANEL_TITLE, "Gamma Exposure | Open Interest | NEXT");
    // The signature holds source, expiry and whether volume is allowed. It is true because the
    // default `next_vol` of 1.0 puts a non-zero volume in the "next" bundle.
    EXPECT_EQ(Probe::weight_gate_sig(*panel), std::make_tuple(std::string("gex"), std::string("next"), true));
    EXPECT_EQ(stored(bench, "exposure_1_spec"), "classic/gex/next/oi");
    // The return is the frame's doing, not a user's pick: nothing is logged.
    EXPECT_EQ(log.count("expiry ->"), 0);
}

TEST(BarChartPanel, SelectionExpiryListIsZeroOnlyWithoutAnEntryForTheSource) {
    // Three ways for gex to have no expiries: no map at all, a map with a different key, and a key
    // with nothing in it. All must end in the same list, with 0DTE in it.
    const std::vector<std::pair<const char*, OfferedExpiries>> cases = {
        {"no map", {}},
        {"another source only", {{"vanna", {"zero", "next"}}}},
        {"an empty list", {{"gex", {}}}},
    };
    for (const auto& [name, offered] : cases) {
        SCOPED_TRACE(name);
        PanelBench bench;
        auto panel = panel_on(bench, "gex");
        ChartParams p = raw_frame();
        p.expiry.available_expiries = offered;
        select(*panel, test::shared(std::move(p)));
        EXPECT_EQ(items(*panel, "expiration"), std::vector<std::string>{"0DTE"});
        EXPECT_EQ(Probe::expiry_sig(*panel), std::vector<std::string>{"zero"});
    }
}

// ---------------------------------------------------------------- the Weight gate

TEST(BarChartPanel, SelectionVolumeGateOfThePanelsSource) {
    PanelBench bench;
    auto gex = panel_on(bench, "gex");
    auto vanna = bench.panel("exposure_2", "vanna");
    // The "next" volumes are {0, 0} here. For gex, "zero" is allowed even without a frame, while
    // any other expiry tested needs a bundle with a volume that is not zero.
    const ChartParamsPtr frame = with_expiries({"zero", "next"}, 0.0);
    EXPECT_TRUE(Probe::category_allows_volume(*gex, "zero", nullptr));  // before the first frame
    EXPECT_FALSE(Probe::category_allows_volume(*gex, "next", nullptr));
    EXPECT_FALSE(Probe::category_allows_volume(*gex, "next", frame.get()));  // only zeros
    EXPECT_TRUE(Probe::category_allows_volume(*gex, "next", with_expiries({"zero", "next"}, NaN).get()));
    // Vanna has no weightings, so volume is refused even on 0DTE, where gex has it.
    EXPECT_FALSE(Probe::category_allows_volume(*vanna, "zero", frame.get()));
}

TEST(BarChartPanel, SelectionVolumeForcedToOiStaysOi) {
    for (const std::optional<double> next_vol : {std::optional<double>{}, std::optional(0.0)}) {
        SCOPED_TRACE(next_vol ? "volume all zero" : "no volume column");
        PanelBench bench;
        auto panel = panel_on(bench, "gex");
        select(*panel, with_expiries({"zero", "next"}, next_vol));
        // Goes through the drawer's own choice handler instead of the setter, so the path from
        // button to spec is covered too. Button 1 is "Vol".
        DrawerProbe::on_choice(*Probe::drawer(*panel), "weighting", 1);  // the user picks "Vol" on 0DTE
        ASSERT_EQ(Probe::spec(*panel).weighting, "vol");
        ASSERT_EQ(weight_row(*panel), (WeightRow{.checked = "Vol"}));

        // Capture starts after the user's pick of "Vol", which would otherwise add a "weighting
        // ->" line to the counts below.
        LogCapture log;
        Probe::set_category(*panel, "next");
        EXPECT_EQ(Probe::spec(*panel).weighting, "oi");
        EXPECT_EQ(stored(bench, "exposure_1_spec"), "classic/gex/next/oi");
        EXPECT_EQ(weight_row(*panel), (WeightRow{.enabled = false, .caption = NO_VOLUME, .checked = "OI"}));
        EXPECT_EQ(log.count("weighting ->"), 0);  // the forcing is not a user's change

        // Greyed: "vol" cannot be picked on this expiry.
        Probe::set_weighting(*panel, "vol");
        EXPECT_EQ(Probe::spec(*panel).weighting, "oi");
        EXPECT_EQ(log.count("weighting ->"), 0);

        // Back on 0DTE the row is enabled again but stays on "OI": the earlier "vol" is not
        // remembered, unlike the expiry, which has an intent of its own.
        Probe::set_category(*panel, "zero");
        EXPECT_EQ(weight_row(*panel), (WeightRow{.checked = "OI"}));
        EXPECT_EQ(Probe::spec(*panel).weighting, "oi");
        // Running the refresh again on the kept frame must not bring "vol" back either.
        Probe::refresh_expiries(*panel, *Probe::last_chart_params(*panel));
        EXPECT_EQ(Probe::spec(*panel).weighting, "oi");
    }
}

TEST(BarChartPanel, SelectionSourceWithoutWeightingsHidesTheRowAndForcesNothing) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    Probe::set_category(*panel, "next");
    select(*panel, with_expiries({"zero", "next"}, std::nullopt));
    ASSERT_EQ(weight_row(*panel), (WeightRow{.enabled = false, .caption = NO_VOLUME, .checked = "OI"}));

    Probe::set_exposure(*panel, "vanna");
    // Set directly to get a state that would be forced to "oi" on a gex panel; the sync below has
    // to leave it alone because the source has no weightings.
    Probe::spec(*panel).weighting = "vol";  // a weighting the row does not apply to
    Probe::sync_weighting_for_category(*panel);
    // Hidden, with its greying and caption left as they were.
    EXPECT_EQ(weight_row(*panel), (WeightRow{.hidden = true, .enabled = false, .caption = NO_VOLUME, .checked = "OI"}));
    EXPECT_EQ(Probe::spec(*panel).weighting, "vol");
}

// ---------------------------------------------------------------- setters

TEST(BarChartPanel, SelectionSettersIgnoreInvalidAndUnchangedValues) {
    struct Case {
        const char* name;
        std::function<void(BarChartPanel&)> call;
    };
    // Keys are matched exactly: "ZERO" and "VOL" fail on case, and "gamma" fails because it
    // resembles a label while the key is "gex". The other values are either empty, unknown or
    // already set, and must have no effect at all.
    const std::vector<Case> cases = {
        {"category shown", [](BarChartPanel& p) { Probe::set_category(p, "zero"); }},
        {"category unknown", [](BarChartPanel& p) { Probe::set_category(p, "ZERO"); }},
        {"category empty", [](BarChartPanel& p) { Probe::set_category(p, ""); }},
        {"source current", [](BarChartPanel& p) { Probe::set_exposure(p, "gex"); }},
        {"source unknown", [](BarChartPanel& p) { Probe::set_exposure(p, "gamma"); }},
        {"weighting current", [](BarChartPanel& p) { Probe::set_weighting(p, "oi"); }},
        {"weighting in capitals", [](BarChartPanel& p) { Probe::set_weighting(p, "VOL"); }},
        {"bar mode current", [](BarChartPanel& p) { Probe::set_bar_mode(p, "split"); }},
        {"bar mode unknown", [](BarChartPanel& p) { Probe::set_bar_mode(p, "both"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelBench bench;
        auto panel = panel_on(bench, "gex");
        // The frame offers both expiries and has volume, so a refused value is refused for itself
        // and not for want of data. The spy, the snapshots and the log are set up after it to
        // leave its effects out.
        select(*panel, with_expiries({"zero", "next"}));
        QSignalSpy refresh(panel.get(), &BarChartPanel::refresh_requested);
        const auto spec = Probe::spec(*panel);
        const auto ui = bench.ui().get("exposure_1_spec");
        LogCapture log;
        c.call(*panel);
        EXPECT_EQ(Probe::spec(*panel), spec);
        EXPECT_EQ(Probe::last_user_category(*panel), "zero");
        EXPECT_EQ(Probe::bar_mode_pref(*panel), "split");
        EXPECT_EQ(bench.ui().get("exposure_1_spec"), ui);
        // The "split" preference is a default that was never written; a setter called with the
        // current value must not create the key.
        EXPECT_TRUE(bench.ui().get("exposure_1_bar_mode").is_null());
        EXPECT_TRUE(log.lines().empty()) << log.dump();
        EXPECT_EQ(refresh.count(), 0);
    }
}

TEST(BarChartPanel, SelectionSettersBeforeTheFirstFramePersistAndLog) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    LogCapture log;

    // Without a frame there is no offered list to test against, so a known expiry is taken as it
    // is.
    Probe::set_category(*panel, "weekly");
    EXPECT_EQ(stored(bench, "exposure_1_spec"), "classic/gex/weekly/oi");
    EXPECT_TRUE(log.contains("[EXPOSURE] exposure_1: expiry -> weekly", "INFO"));
    EXPECT_EQ(panel->PANEL_TITLE, "Gamma Exposure | Open Interest | WEEKLY");
    // No frame yet: no bundle, so no volume on WEEKLY.
    EXPECT_EQ(weight_row(*panel), (WeightRow{.enabled = false, .caption = NO_VOLUME, .checked = "OI"}));

    // The expiry has to return to "zero" first: on "weekly" volume is not allowed and "vol" would
    // be refused.
    Probe::set_category(*panel, "zero");
    Probe::set_weighting(*panel, "vol");
    EXPECT_EQ(stored(bench, "exposure_1_spec"), "classic/gex/zero/vol");
    EXPECT_TRUE(log.contains("[EXPOSURE] exposure_1: weighting -> vol", "INFO"));
    EXPECT_EQ(panel->PANEL_TITLE, "Gamma Exposure | Volume | 0DTE");

    // The bar mode is stored under a key of its own and is not part of the spec string.
    Probe::set_bar_mode(*panel, "net");
    EXPECT_EQ(stored(bench, "exposure_1_bar_mode"), "net");
    EXPECT_EQ(Probe::bar_mode_pref(*panel), "net");
    EXPECT_TRUE(log.contains("[EXPOSURE] exposure_1: bar mode -> net", "INFO"));
    EXPECT_FALSE(Probe::last_chart_params(*panel));
}

TEST(BarChartPanel, SelectionSourceChangeStartsOnTheIntentWithOpenInterest) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    QSignalSpy refresh(panel.get(), &BarChartPanel::refresh_requested);
    Probe::set_weighting(*panel, "vol");
    // Stands in for a chart that could be split, with its Bars row shown and enabled, so the
    // source change has something to clear.
    Probe::split_available(*panel) = true;
    Probe::split_supported(*panel) = true;
    Probe::drawer(*panel)->set_row_visible("bar_mode", true);
    Probe::drawer(*panel)->set_row_enabled("bar_mode", true);
    LogCapture log;

    Probe::set_exposure(*panel, "delta");
    EXPECT_EQ(Probe::spec(*panel), (barchart_spec::BarChartSpec{.exposure = "delta"}));
    EXPECT_EQ(Probe::traits(*panel)->key, "delta");
    EXPECT_EQ(stored(bench, "exposure_1_spec"), "classic/delta/zero/oi");
    EXPECT_TRUE(log.contains("[EXPOSURE] exposure_1: source -> delta", "INFO"));
    EXPECT_EQ(panel->PANEL_TITLE, "Delta Exposure | 0DTE");
    EXPECT_EQ(current(*panel, "source"), "Delta");
    EXPECT_TRUE(weight_row(*panel).hidden);
    EXPECT_TRUE(bars_row_hidden_and_greyed(*panel));
    EXPECT_FALSE(Probe::split_available(*panel));
    EXPECT_FALSE(Probe::split_supported(*panel).has_value());
    // The spy has been counting from the start, so 1 also shows that set_weighting asked for no
    // refresh. In the same way, the 2 at the end shows that set_category asked for none.
    EXPECT_EQ(refresh.count(), 1);

    // The intent goes with the source; back on gex the weighting is open interest again.
    Probe::set_category(*panel, "next");
    Probe::set_exposure(*panel, "gex");
    EXPECT_EQ(Probe::spec(*panel), (barchart_spec::BarChartSpec{.exposure = "gex", .category = "next"}));
    EXPECT_EQ(stored(bench, "exposure_1_spec"), "classic/gex/next/oi");
    EXPECT_FALSE(weight_row(*panel).hidden);
    EXPECT_EQ(weight_row(*panel).checked, "OI");
    EXPECT_EQ(refresh.count(), 2);
}

TEST(BarChartPanel, SelectionDrawerLabelsReachTheSetters) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    select(*panel, with_expiries({"zero", "next"}));
    // The drawer passes the visible text, which must be turned into a key: "NEXT" into "next",
    // "Vol" into "vol". The order matters: "Vol" is accepted because the frame has volume on
    // "next", and the source comes last because changing it returns the weighting to open
    // interest.
    Probe::drawer_set(*panel, "expiration", std::string("NEXT"));
    EXPECT_EQ(Probe::spec(*panel).category, "next");
    Probe::drawer_set(*panel, "weighting", std::string("Vol"));
    EXPECT_EQ(Probe::spec(*panel).weighting, "vol");
    Probe::drawer_set(*panel, "bar_mode", std::string("Net"));
    EXPECT_EQ(Probe::bar_mode_pref(*panel), "net");
    Probe::drawer_set(*panel, "source", std::string("Charm"));
    EXPECT_EQ(Probe::spec(*panel).exposure, "charm");
}

// ---------------------------------------------------------------- through the frame update

TEST(BarChartPanel, SelectionFrameUpdateReturnsToTheIntentAndSkipsTheDrawerOnARepeat) {
    PanelBench bench;
    auto panel = panel_on(bench, "gex");
    Probe::set_category(*panel, "next");
    panel->update_data(with_expiries({"zero"}), test::panel_view());
    EXPECT_EQ(current(*panel, "expiration"), "0DTE");
    EXPECT_EQ(Probe::last_user_category(*panel), "next");

    const ChartParamsPtr both = with_expiries({"zero", "next"});
    panel->update_data(both, test::panel_view());
    EXPECT_EQ(current(*panel, "expiration"), "NEXT");
    EXPECT_EQ(panel->PANEL_TITLE, "Gamma Exposure | Open Interest | NEXT");

    QComboBox* c = combo(*panel, "source");
    {
        // The block scope ends the signal blocking before the next update, so that update runs
        // with the dropdown's signals working as usual.
        const QSignalBlocker block(c);
        c->addItem("mark");
        c->setCurrentIndex(c->count() - 1);
    }
    panel->update_data(test::shared(ChartParams(*both)), test::panel_view());
    EXPECT_EQ(current(*panel, "source"), "mark");
}

TEST(BarChartPanel, SelectionSourceChangeRerendersTheLastFrame) {
    PanelBench bench;
    auto panel = panel_on(bench, "vanna");
    Probe::set_category(*panel, "next");
    panel->update_data(with_expiries({"zero", "next"}, std::nullopt), test::panel_view());
    ASSERT_EQ(Probe::spec(*panel).category, "zero");  // vanna offers only 0DTE here

    // No new frame is passed in: the setter renders the kept one again, and it is in that frame
    // that gex offers "next".
    Probe::set_exposure(*panel, "gex");
    // The re-render tested the intent against gex's list and synced the Weight row.
    EXPECT_EQ(Probe::spec(*panel).category, "next");
    // The last value is false because the "next" bundle was built without a volume column.
    EXPECT_EQ(Probe::weight_gate_sig(*panel), std::make_tuple(std::string("gex"), std::string("next"), false));
    EXPECT_EQ(weight_row(*panel), (WeightRow{.enabled = false, .caption = NO_VOLUME, .checked = "OI"}));
    EXPECT_EQ(current(*panel, "expiration"), "NEXT");
}

}  // namespace
}  // namespace pelko
