// The futures drift gauge (severity colours, drift text, the painted bar) and the instrument card:
// the index/futures switch, the futures button's states, the Resync rules, the rich-text label
// built only from escaped text and checked colours, the theme pass and the writes that happen
// only on change.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>

#include "gui/theme/app_stylesheet.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/instrument_widget.h"
#include "gui/window/instrument_widget_probe.h"
#include "support/log_capture.h"
#include "gui/window/window_test_support.h"

namespace pelko::test {
namespace {

using BarProbe = detail::DriftBarProbe;
using CardProbe = detail::InstrumentCardProbe;
using Card = pelko::InstrumentCard;

// Brings configured colour text to the lower case that QColor::name() and the blended colours use,
// so comparisons don't hang on letter case. The cast to unsigned char is needed because
// std::tolower is undefined for negative char values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---------------------------------------------------------------- drift gauge

class DriftGauge : public ::testing::Test {
protected:
    // Declared before the bar, so it is constructed first and destroyed last.
    WindowSandbox sandbox;
    detail::DriftBar bar;

    void SetUp() override {
        // A width of 100 leaves 96 pixels for the fill at full scale, which the sampled x
        // positions below rely on.
        bar.resize(100, detail::DriftBar::BAR_HEIGHT);
        bar.set_bg_color("#202020");
    }
    // The bar painted over opaque black.
    QImage paint() {
        // A new QImage holds uninitialised pixels, so the fill must come before the render. Opaque
        // black also gives the half-transparent disabled painting a known colour to blend with.
        QImage img(bar.size(), QImage::Format_ARGB32);
        img.fill(Qt::black);
        // Passing DrawChildren alone drops the default DrawWindowBackground flag. With it, the
        // palette's background would cover the black and shift the blended colours.
        bar.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    }
    // QColor::name() gives lower-case "#rrggbb" without alpha, so expected values must be lower
    // case too.
    static std::string at(const QImage& img, int x, int y) { return img.pixelColor(x, y).name().toStdString(); }
};

// The bands are: below 2 the good colour, 2 to 5 a blend from good to warning, 5 to 8 a blend from
// warning to danger, and from 8 on plain danger. At 6.5 the blend is half way, (6.5 - 5) / 3 =
// 0.5, so red is 249.5 cut to 249, green 130 and blue 30.5 cut to 30, which is #f9821e.
TEST_F(DriftGauge, SeverityColourFollowsTheBandsWithTheInitialColours) {
    struct Case {
        double bps;
        const char* colour;
    };
    // Letter case shows which path was taken: 1.99 returns the passed "#4CAF50" untouched, while
    // 2.0 is already a blend at fraction 0 and comes back reformatted as "#4caf50".
    const std::vector<Case> cases = {
        {0.0, "#4CAF50"},  {1.99, "#4CAF50"}, {2.0, "#4caf50"}, {3.5, "#a5b82b"},
        {5.0, "#ffc107"},  {6.5, "#f9821e"},  {8.0, "#f44336"}, {12.5, "#f44336"}, {40.0, "#f44336"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_drift_color(c.bps, "#4CAF50", "#FFC107", "#F44336"), c.colour) << c.bps;
    // Below the good threshold the text comes back exactly as passed, not normalised.
    EXPECT_EQ(_drift_color(0.5, "green", "#FFC107", "#F44336"), "green");
}

TEST_F(DriftGauge, BlendTruncatesEveryChannel) {
    // Half way between the two: red runs from 76 to 255, green from 175 to 193 and blue from 80 to
    // 7, so red and blue land on a half and tell cutting from rounding.
    const QColor half = _interpolate_color("#4CAF50", "#FFC107", 0.5);
    EXPECT_EQ(half.red(), 165);  // 165.5 cut, not rounded
    EXPECT_EQ(half.green(), 184);
    EXPECT_EQ(half.blue(), 43);  // 43.5 cut
    EXPECT_EQ(half.alpha(), 255);
    // The theme's blend rounds; the gauge must not.
    EXPECT_NE(blend_toward("#4CAF50", "#FFC107", 0.5), _interpolate_color_hex("#4CAF50", "#FFC107", 0.5));
    EXPECT_EQ(_interpolate_color_hex("#4CAF50", "#FFC107", 0.5), "#a5b82b");
    EXPECT_EQ(_interpolate_color_hex("#000000", "#FFFFFF", 1.0), "#ffffff");
    // Equal ends must give the same colour back at a fraction that has no exact binary form. With
    // truncation, a sum landing just under 16 would turn into 15.
    EXPECT_EQ(_interpolate_color_hex("#102030", "#102030", 0.7), "#102030");
}

// The sign and the number come from the drift, while the severity decides only whether a second
// plus follows the number, from 12.5 on: 12.49 has none.
TEST_F(DriftGauge, DriftTextCarriesItsSignAndTheFullScaleMark) {
    struct Case {
        double drift;
        double bps;
        const char* text;
    };
    // One decimal is rounded from the exact binary value. 0.25 and -3.25 are true ties and go to
    // the even digit, giving 0.2 and -3.2, whereas 1.35 is stored slightly above the tie and gives
    // 1.4. A small negative such as -0.04 keeps its minus sign as "-0.0".
    const std::vector<Case> cases = {
        {23.4, 3.0, "+23.4 pts"},   {31.2, 12.5, "+31.2+ pts"},  {31.2, 12.49, "+31.2 pts"},
        {0.0, 0.0, "+0.0 pts"},     {-0.04, 0.1, "-0.0 pts"},   {-31.2, 40.0, "-31.2+ pts"},
        {-3.25, 2.0, "-3.2 pts"},   {0.25, 0.1, "+0.2 pts"},    {1.35, 0.5, "+1.4 pts"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_drift(c.drift, c.bps), c.text) << c.drift << " " << c.bps;
}

TEST_F(DriftGauge, EmptyPartialAndFullFills) {
    // Row 4, sampled throughout, is the middle one of these nine, away from the top and bottom
    // edges.
    EXPECT_EQ(bar.height(), 9);
    QImage img = paint();
    EXPECT_EQ(at(img, 1, 4), "#202020");
    EXPECT_EQ(at(img, 50, 4), "#202020");

    // Fill width (100 - 4) * severity / 12.5 <= 1 px: the track only.
    bar.set_abs_display(0.13);
    // 96 * 0.13 / 12.5 is about 0.998 px, just under the one-pixel limit, so even the first column
    // a fill would cover keeps the track colour.
    EXPECT_EQ(at(paint(), 2, 4), "#202020");

    bar.set_abs_display(12.5);
    img = paint();
    EXPECT_EQ(at(img, 1, 4), "#202020");  // the track's inset
    // At full scale the fill is 96 px wide and starts after a two-pixel inset, so 50 and 96 lie
    // inside it and 98 is already in the inset on the right.
    EXPECT_EQ(at(img, 50, 4), "#f44336");
    EXPECT_EQ(at(img, 96, 4), "#f44336");
    EXPECT_EQ(at(img, 98, 4), "#202020");

    // Half scale in the warning-to-danger band; a negative severity paints like its absolute value.
    bar.set_abs_display(-6.25);
    EXPECT_DOUBLE_EQ(BarProbe::abs_display(bar), 6.25);
    img = paint();
    // 6.25 is (6.25 - 5) / 3, or about 0.417, of the way from warning to danger, which cuts to
    // #fa8c1a.
    const std::string fill = lower(_drift_color(6.25, "#4CAF50", "#FFC107", "#F44336"));
    EXPECT_EQ(at(img, 20, 4), fill);
    // Half of 96 is 48 px, so the fill ends near x = 50. Sampling at 47 and 52 stays clear of the
    // edge, where a pixel may be a mix of both colours.
    EXPECT_EQ(at(img, 47, 4), fill);
    EXPECT_EQ(at(img, 52, 4), "#202020");
}

TEST_F(DriftGauge, DisabledBarPaintsAtAThirdOpacity) {
    bar.set_abs_display(12.5);
    bar.setEnabled(false);
    const QImage img = paint();
    // Two steps of tolerance per channel absorb the rounding of 8-bit alpha blending.
    auto near = [](const QColor& got, int r, int g, int b) {
        return std::abs(got.red() - r) <= 2 && std::abs(got.green() - g) <= 2 && std::abs(got.blue() - b) <= 2;
    };
    // Track and fill both at 35 %: the fill lies over the dimmed track.
    auto over_track = [](int c) { return static_cast<int>(std::lround(0x20 * 0.35 * 0.65 + c * 0.35)); };
    // Worked for red: the track leaves 32 * 0.35 = 11.2 over black, the fill lets 65 % of that
    // through, 7.28, and adds 244 * 0.35 = 85.4, so about 93 is expected. Green comes to 31 and
    // blue to 26 the same way.
    const QColor fill = img.pixelColor(50, 4);
    EXPECT_TRUE(near(fill, over_track(0xF4), over_track(0x43), over_track(0x36))) << fill.name().toStdString();
    // Column 1 lies in the inset, so only the dimmed track is there: 32 * 0.35 over black, about
    // 11 in each channel.
    const QColor track = img.pixelColor(1, 4);
    EXPECT_TRUE(near(track, std::lround(0x20 * 0.35), std::lround(0x20 * 0.35), std::lround(0x20 * 0.35)))
        << track.name().toStdString();
}

// ---------------------------------------------------------------- instrument card

class InstrumentCard : public ::testing::Test {
protected:
    // Must stay above the card: the card's construction already runs a theme pass, and members are
    // built in declaration order and destroyed in reverse.
    WindowSandbox sandbox;
    // The alias is needed here because in this namespace the name InstrumentCard means the
    // fixture, which hides the widget class.
    Card card{"SPX", "ES"};

    QLabel* label() const { return CardProbe::drift_label(card); }
    QPushButton* resync() const { return CardProbe::resync_btn(card); }
    // Parses the label's markup as rich text and returns what a reader would see: tags vanish and
    // entities are decoded. Text that wasn't escaped would therefore go missing here, whereas
    // html() shows the raw markup.
    std::string label_plain() const {
        QTextDocument doc;
        doc.setHtml(label()->text());
        return doc.toPlainText().toStdString();
    }
    std::string html() const { return label()->text().toStdString(); }
    static std::string theme_hex(const char* token) { return get_theme_color(token); }
    // The level is passed on its own and not derived from the severity, so a test can pair any
    // level with any number. The display value keeps its sign.
    static DriftInfo drift(double display, double bps, std::string level = "good", bool pending = false) {
        return DriftInfo{.drift_display = display, .abs_bps = bps, .level = std::move(level), .pending_update = pending};
    }
};

TEST_F(InstrumentCard, BuildsTheFixedCardInItsStartingState) {
    EXPECT_EQ(card.size(), QSize(230, 40));
    EXPECT_EQ(card.minimumSize(), card.maximumSize());
    // Qt style sheets select by this class name and by the object names checked below, so renaming
    // one detaches any rule keyed to it.
    EXPECT_EQ(std::string(card.metaObject()->className()), "pelko::InstrumentCard");
    EXPECT_EQ(CardProbe::toggle_container(card)->objectName(), "instr_toggle_container");
    EXPECT_EQ(CardProbe::toggle_container(card)->width(), Card::TOGGLE_WIDTH);
    EXPECT_EQ(CardProbe::divider(card)->objectName(), "instr_divider");
    EXPECT_EQ(label()->objectName(), "instr_drift_label");
    EXPECT_EQ(resync()->objectName(), "instr_resync_btn");
    EXPECT_EQ(resync()->text(), "Resync");
    EXPECT_EQ(resync()->height(), Card::RESYNC_BTN_HEIGHT);
    // With no drift record yet there is nothing to resync to, so the button starts disabled.
    EXPECT_FALSE(resync()->isEnabled());
    EXPECT_EQ(resync()->toolTip(), "Resync offset to current spread");

    EXPECT_EQ(card.index_button()->text(), "SPX");
    EXPECT_TRUE(card.index_button()->isChecked());
    EXPECT_EQ(card.futures_button()->text(), "ES");
    EXPECT_FALSE(card.futures_button()->isChecked());
    // Futures stays off until set_futures_availability reports data, and the starting tooltip
    // differs from the ones that call sets.
    EXPECT_FALSE(card.futures_button()->isEnabled());
    EXPECT_EQ(card.futures_button()->toolTip(), "Futures conversion (requires API connection or history mode)");
    EXPECT_EQ(card.index_button()->focusPolicy(), Qt::NoFocus);

    // The first theme pass already replaced the initial colours.
    EXPECT_EQ(CardProbe::accent(card), theme_hex("accent"));
    EXPECT_EQ(BarProbe::bg_color(*CardProbe::drift_bar(card)), theme_hex("bg_main"));
    EXPECT_EQ(CardProbe::good(card), chart_color("metric_normal_color"));
    EXPECT_EQ(label()->textFormat(), Qt::RichText);
    EXPECT_EQ(html(), "<span style=\"color: " + theme_hex("accent") + "; font-weight: bold;\">FUT</span> Drift: --");
}

TEST_F(InstrumentCard, SwitchEmitsOnEveryEffectiveChangeAndLogsOnlyANewMode) {
    LogCapture logs;
    QSignalSpy toggled(&card, &Card::futures_toggled);
    card.index_button()->click();  // already on
    EXPECT_TRUE(card.index_button()->isChecked());
    EXPECT_EQ(toggled.count(), 0);

    // Needed first, because click() does nothing on a disabled button.
    card.set_futures_availability({.futures = true});
    card.futures_button()->click();
    card.futures_button()->click();  // already on
    EXPECT_TRUE(card.futures_button()->isChecked());
    EXPECT_FALSE(card.index_button()->isChecked());
    card.index_button()->click();
    // Four clicks have been made, but only two changed the mode: to futures, then back to index.
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled[0][0].toBool());
    EXPECT_FALSE(toggled[1][0].toBool());
    EXPECT_EQ(logs.count("[UI] Switched to ES mode"), 1);
    EXPECT_EQ(logs.count("[UI] Switched to SPX mode"), 1);

    // The owner puts the switch back without a signal; futures is still the mode last logged.
    card.set_futures_availability({.futures = true});
    card.futures_button()->click();
    card.futures_button()->setChecked(false);
    card.index_button()->setChecked(true);
    // Drops the line logged by the first click of this round, so the count below covers only the
    // click after the silent reset.
    logs.clear();
    card.futures_button()->click();
    // Two signals came from the first part, one from the click before the reset and one from the
    // click after it. The two setChecked calls added none, so index 3 is the last click.
    ASSERT_EQ(toggled.count(), 4);
    EXPECT_TRUE(toggled[3][0].toBool());
    EXPECT_EQ(logs.count("Switched to"), 0);
    EXPECT_EQ(CardProbe::last_mode(card), "futures");
}

// The order of the checks matters: delayed data wins over everything, missing futures data comes
// next whatever the history flag, and only an enabled button's tooltip depends on history.
TEST_F(InstrumentCard, FuturesButtonStateFollowsAvailabilityDelayAndHistory) {
    struct Case {
        bool futures, delayed, history;
        bool enabled;
        const char* tip;
    };
    const std::vector<Case> cases = {
        {true, true, false, false, "Futures conversion unavailable (using delayed data feed)"},
        {false, true, true, false, "Futures conversion unavailable (using delayed data feed)"},
        {true, false, true, true, "Futures conversion (using historical price)"},
        {true, false, false, true, "Futures conversion (using live data)"},
        {false, false, false, false, "Futures conversion unavailable (no data in this snapshot)"},
        {false, false, true, false, "Futures conversion unavailable (no data in this snapshot)"},
    };
    for (const auto& c : cases) {
        // One card serves all cases and keeps its state between them, so each case sets all three
        // inputs anew.
        card.set_history_mode(c.history, false);
        card.set_futures_availability({.futures = c.futures, .delayed_data = c.delayed});
        EXPECT_EQ(card.futures_button()->isEnabled(), c.enabled) << c.tip;
        EXPECT_EQ(card.futures_button()->toolTip().toStdString(), c.tip);
        EXPECT_EQ(card.is_history_mode(), c.history);
    }
    // Disabling keeps the checked state: returning to index is the owner's business.
    card.set_futures_availability({.futures = true});
    card.futures_button()->click();
    card.set_futures_availability({});
    EXPECT_TRUE(card.futures_button()->isChecked());
    EXPECT_FALSE(card.futures_button()->isEnabled());
}

TEST_F(InstrumentCard, NoRecordShowsTheNoDataState) {
    // Fills the label, the bar and the tooltips first, so that the empty record has something to
    // clear. The label must also drop "ES" and go back to "FUT".
    card.update_drift(drift(4.0, 6.0, "poor"), true, "ES");
    const QString tip = card.toolTip();
    card.update_drift(std::nullopt);
    EXPECT_EQ(label_plain(), "FUT Drift: --");
    EXPECT_DOUBLE_EQ(BarProbe::abs_display(*CardProbe::drift_bar(card)), 0.0);
    EXPECT_FALSE(resync()->isEnabled());
    EXPECT_EQ(resync()->toolTip(), "No drift data available");
    EXPECT_EQ(card.toolTip(), tip);  // the card's own tooltip keeps its last text
}

// History mode is decided first and disables Resync even for a pending update. Live, a pending
// update enables it even at a good level; otherwise any level except "good" does, including an
// unknown one such as "strange", and a missing level counts as good.
TEST_F(InstrumentCard, ResyncIsOfferedLiveForNewerParametersOrAWorseThanGoodDrift) {
    struct Case {
        DriftInfo info;
        bool live;
        bool enabled;
        const char* tip;
    };
    const std::vector<Case> cases = {
        {drift(1.0, 1.0), true, false, "Drift is accurate (+1.0 pts) - no resync needed"},
        {DriftInfo{.drift_display = 1.0, .abs_bps = 1.0}, true, false,
         "Drift is accurate (+1.0 pts) - no resync needed"},  // no level counts as "good"
        {drift(1.0, 1.0, "good", true), true, true, "Newer MESZ5 conversion received - Resync to apply (+1.0 pts)"},
        {drift(-3.0, 3.0, "acceptable"), true, true, "Resync MESZ5 offset to current spread"},
        {drift(9.0, 9.0, "poor"), true, true, "Resync MESZ5 offset to current spread"},
        {drift(9.0, 9.0, "strange"), true, true, "Resync MESZ5 offset to current spread"},
        {drift(9.0, 9.0, "poor", true), false, false, "Resync not available in history mode"},
        {drift(1.0, 1.0), false, false, "Resync not available in history mode"},
    };
    for (const auto& c : cases) {
        card.update_drift(c.info, c.live, "MESZ5");
        EXPECT_EQ(resync()->isEnabled(), c.enabled) << c.tip;
        EXPECT_EQ(resync()->toolTip().toStdString(), c.tip);
    }
    // The last cases ran in history mode and left Resync disabled. This live record enables it
    // again, without which the click below would do nothing.
    card.update_drift(drift(-3.0, 3.0, "acceptable"), true, "MESZ5");
    EXPECT_EQ(card.toolTip().toStdString(), "MESZ5 Drift: -3.0 pts (acceptable)");
    EXPECT_DOUBLE_EQ(BarProbe::abs_display(*CardProbe::drift_bar(card)), 3.0);

    QSignalSpy resynced(&card, &Card::resync_requested);
    LogCapture logs;
    resync()->click();
    EXPECT_EQ(resynced.count(), 1);
    EXPECT_TRUE(logs.contains("[INSTRUMENT_CARD] Resync requested", "INFO"));
}

TEST_F(InstrumentCard, LabelIsTheSymbolSpanThenTheColouredDrift) {
    card.update_drift(drift(31.2, 12.5, "poor", true), true, "ESZ25");
    const std::string accent = theme_hex("accent");
    // At 12.5 the severity is past 8, so the danger colour reaches the markup in lower case
    // however the setting spells it. The accent goes in as it stands.
    const std::string danger = lower(chart_color("metric_alert_color"));
    EXPECT_EQ(html(), "<span style=\"color: " + accent + "; font-weight: bold;\">ESZ25</span> Drift: <span style=\"color: " +
                          danger + "; font-weight: bold;\">+31.2+ pts</span>");
    // At full scale every drift text the card shows says that the number went on.
    EXPECT_EQ(label_plain(), "ESZ25 Drift: +31.2+ pts");
    EXPECT_TRUE(card.toolTip().contains("+31.2+ pts"));
    EXPECT_TRUE(resync()->toolTip().contains("+31.2+ pts"));
    EXPECT_DOUBLE_EQ(BarProbe::abs_display(*CardProbe::drift_bar(card)), 12.5);

    // An empty symbol reads "FUT"; set_symbols relabels only the buttons.
    card.update_drift(drift(0.5, 0.5), true, "");
    EXPECT_EQ(label_plain(), "FUT Drift: +0.5 pts");
    // The label's symbol comes from the last update_drift call, so new button texts leave "FUT" in
    // place until the next record.
    card.set_symbols("NDX", "NQ");
    EXPECT_EQ(card.index_button()->text(), "NDX");
    EXPECT_EQ(card.futures_button()->text(), "NQ");
    EXPECT_EQ(label_plain(), "FUT Drift: +0.5 pts");
    card.set_has_futures(false);
    // The card is never shown in this test, so isVisible() would be false either way. isHidden()
    // reports the explicit hide alone.
    EXPECT_TRUE(card.futures_button()->isHidden());
    card.set_has_futures(true);
    EXPECT_FALSE(card.futures_button()->isHidden());
}

// The card as the window shows it (the application's style sheet, laid out): the widest drift
// text the card shows, at full scale and with the longest futures symbol, fits the label whole in
// the label's own font, and "Resync" fits its button, while the card keeps its fixed size.
TEST_F(InstrumentCard, TheWidestDriftTextFitsTheFixedCardWhole) {
    card.setStyleSheet(QString::fromStdString(generate_app_stylesheet(get_theme_manager().get_current_theme().colors)));
    card.show();
    // Polishing and activating the layouts by hand applies the style sheet's fonts and final
    // widths at once. Otherwise the measurements below could be taken before either is settled.
    card.ensurePolished();
    for (QWidget* w : card.findChildren<QWidget*>()) w->ensurePolished();
    card.layout()->activate();
    for (QLayout* l : card.findChildren<QLayout*>()) l->activate();
    ASSERT_EQ(card.size(), QSize(Card::CARD_WIDTH, Card::CARD_HEIGHT));

    // Taken after polishing, so it is the font the style sheet gives. The bold copy is for the
    // symbol and the value, which the markup sets in bold, while " Drift: " between them stays
    // regular.
    QFont regular = label()->font();
    QFont bold = regular;
    bold.setBold(true);
    const QFontMetricsF fm(regular), bm(bold);
    for (const char* symbol : {"ES", "RTY", "FUT"}) {
        for (const double display : {99.9, -99.9}) {
            // 40 is past full scale, so the text gains its trailing plus, as in "+99.9+ pts". Both
            // signs are tried because their glyphs may differ in width.
            const DriftInfo d = drift(display, 40.0, "poor");
            card.update_drift(d, true, symbol);
            const std::string value = format_drift(d.drift_display, d.abs_bps);
            SCOPED_TRACE(symbol + std::string(" Drift: ") + value);
            // Makes sure the label shows the very text measured next; otherwise a fit would prove
            // nothing.
            ASSERT_EQ(label_plain(), symbol + std::string(" Drift: ") + value);
            const double need = bm.horizontalAdvance(QString::fromUtf8(symbol)) +
                                fm.horizontalAdvance(QStringLiteral(" Drift: ")) +
                                bm.horizontalAdvance(QString::fromStdString(value));
            EXPECT_LE(need, label()->contentsRect().width());
            // The label's own size hint is a second check, covering what the sum of text widths
            // leaves out, such as margins.
            EXPECT_LE(label()->sizeHint().width(), label()->width());
        }
    }
    const QFontMetricsF rm(resync()->font());
    EXPECT_LE(rm.horizontalAdvance(resync()->text()), resync()->contentsRect().width());
    EXPECT_LE(resync()->sizeHint().width(), resync()->width());
    // The texts must fit without the card growing to make room.
    EXPECT_EQ(card.size(), QSize(Card::CARD_WIDTH, Card::CARD_HEIGHT));
}

TEST_F(InstrumentCard, FeedTextIsShownAsTextAndOnlyPlainColoursReachTheStyle) {
    // The symbol mixes tags with a ready-made entity. The ampersand has to be escaped too, or
    // "&amp;" would come back as a bare "&" in the plain text.
    card.update_drift(drift(1.0, 6.0, "poor"), true, "<b>ES</b>&amp;<img src=x>");
    EXPECT_EQ(label_plain(), "<b>ES</b>&amp;<img src=x> Drift: +1.0 pts");
    EXPECT_EQ(html().find("<b>"), std::string::npos);
    EXPECT_EQ(html().find("<img"), std::string::npos);

    // Colour texts that would leave the style attribute fall back to the initial colours.
    sandbox.store->CHART_SETTINGS.put("metric_alert_color", "red\"><img src=x>");
    // Five hex digits, so not a full colour even though it starts like one.
    sandbox.store->CHART_SETTINGS.put("metric_elevated_color", "#FFC10");
    CardProbe::set_accent(card, "#123456; font-size: 40px");
    // A severity of 9 selects the danger colour, so the rejected setting would show up in the
    // markup. The fallback appears there in lower case, as blended colours do, while the stored
    // one keeps its upper case.
    card.update_drift(drift(1.0, 9.0, "poor"), true, "ES");
    EXPECT_EQ(CardProbe::danger(card), "#F44336");
    EXPECT_EQ(CardProbe::warning(card), "#FFC107");
    EXPECT_EQ(html(), "<span style=\"color: #F1754F; font-weight: bold;\">ES</span> Drift: <span style=\"color: "
                      "#f44336; font-weight: bold;\">+1.0 pts</span>");
    // The bar gets the checked colour as well, not the raw setting.
    EXPECT_EQ(BarProbe::danger(*CardProbe::drift_bar(card)), "#F44336");
}

TEST_F(InstrumentCard, ThemeChangeRecoloursWithoutANewFrame) {
    // 3.5 lies half way between good and warning, so the drift's colour depends on two chart
    // colours at once.
    card.update_drift(drift(2.0, 3.5, "acceptable"), true, "ES");
    const std::string before = html();
    get_theme_manager().apply_theme("light");
    const std::string accent = get_theme_color("accent");
    // No update_drift call follows the theme change, so the card must have rebuilt the label from
    // the record it kept.
    ASSERT_NE(before, html());
    // rfind with position 0 can only match at the very start, which makes this a prefix test: the
    // symbol span comes first and carries the new accent.
    EXPECT_EQ(html().rfind("<span style=\"color: " + accent + ";", 0), 0u) << html();
    // Computed after the switch, so it uses the chart colours now in force.
    const std::string c = _drift_color(3.5, chart_color("metric_normal_color"), chart_color("metric_elevated_color"),
                                       chart_color("metric_alert_color"));
    EXPECT_NE(html().find(c), std::string::npos);
    EXPECT_EQ(BarProbe::bg_color(*CardProbe::drift_bar(card)), get_theme_color("bg_main"));
}

TEST_F(InstrumentCard, AnUnchangedRecordWritesNothing) {
    // The pending flag matters to the count below: only then does the Resync tooltip quote the
    // points. For a plain "poor" record its text would stay the same when the drift moves.
    const DriftInfo d = drift(-4.2, 5.5, "poor", true);
    card.update_drift(d, true, "ES");
    // Taken after the first update, which has to write, so the repeats are measured on their own.
    const auto writes = CardProbe::writes(card);
    for (int i = 0; i < 5; ++i) card.update_drift(d, true, "ES");
    EXPECT_EQ(CardProbe::writes(card), writes);
    // A change of the drift rewrites the label, the Resync tooltip and the card's tooltip.
    card.update_drift(drift(-4.3, 5.5, "poor", true), true, "ES");
    // Only the points moved, from -4.2 to -4.3. Severity, level and symbol are the same, so the
    // bar and the button's enabled state add no writes to the three texts.
    EXPECT_EQ(CardProbe::writes(card), writes + 3);
}

}  // namespace
}  // namespace pelko::test
