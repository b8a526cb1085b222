// The Overall View panel: the two trees as built, the update cycle (skipped writes, the hidden
// gate, the DAILY VRP statistics with today's slot, the keyless frame), pinning with both
// signals, the volatility-index label, collapsing, the layout switch and sizing, and the reset.
#include <gtest/gtest.h>

#include <QWheelEvent>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>

#include "config/config_manager.h"
#include "gui/fonts.h"
#include "gui/panels/metrics_sidebar.h"
#include "gui/panels/metrics_sidebar_probe.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "gui/theme/theme_test_support.h"
#include "gui/widgets/subtree_replay_probe.h"
#include "managers/chart_params.h"

namespace pelko::test {
namespace {

using Probe = detail::MetricsSidebarProbe;
using Json = nlohmann::ordered_json;
using Pairs = std::vector<std::pair<std::string, double>>;
// 2026-03-16 20:00 UTC: the close of the session of Monday 16 March.
constexpr double CLOSE_0316 = 1'773'691'200.0;

// Counts in months of 28 days so that each index gives a valid date: 0 is 2025-01-01, 28 is
// 2025-02-01, 99 is 2025-04-16. The zero padding keeps text order equal to date order. Indexes up
// to 335 stay inside 2025, so a generated day cannot be the live day of 2026-03-16; a test that
// wants that day passes it to series_of.
std::string day_text(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2025-%02d-%02d", 1 + i / 28, 1 + i % 28);
    return buf;
}
// Pairs each value with its generated day; last_day, when given, replaces the date of the last
// pair alone. No values give an empty series, not a null pointer. Each call allocates a new
// vector, so two calls with equal values still differ in identity, which the replaced-series test
// relies on.
std::shared_ptr<const Pairs> series_of(const std::vector<double>& values, const std::string& last_day = {}) {
    auto p = std::make_shared<Pairs>();
    for (std::size_t i = 0; i < values.size(); ++i) p->emplace_back(day_text(static_cast<int>(i)), values[i]);
    if (!last_day.empty() && !p->empty()) p->back().first = last_day;
    return p;
}

// Builds a frame with its session close preset, so the live day is 2026-03-16 unless the fill
// changes it. The fill runs last and may overwrite the whole record, as the equal-content test
// does with an assignment from another frame. Without a fill the remaining fields keep their
// defaults, and the rows then show their missing-value text.
ChartParamsPtr make_frame(const std::function<void(ChartParams&)>& fill = {}) {
    auto p = std::make_shared<ChartParams>();
    p->gtbr.session_close_epoch = CLOSE_0316;
    if (fill) fill(*p);
    return p;
}

// Collects what the panel emits. The two payload lists are separate, so the relative order of the
// two signals would be lost without the third list.
struct Spies {
    struct Pinned {
        std::string key, label, section;
        bool pinned;
    };
    std::vector<Pinned> pinned;
    std::vector<PinnedPills> updates;
    // One pin click after a frame has to read {"pin", "update"}: the toggle goes out before the
    // pill map.
    std::vector<std::string> order;  // "pin" / "update", in emission order
};

// Shared set-up: a sandboxed theme and configuration, a host widget and the signal spies. A test
// puts saved pins or collapsed sections into ui() before it calls make(), because the panel picks
// them up while it is built.
struct SidebarTest : ::testing::Test {
    ThemeSandbox theme;
    PanelView view;
    Spies spies;
    // The sidebar sits in a plain parent, as in its dock: a window would take its layout's minimum.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();

    // Builds a panel inside the host, with a fixed clock and both signals wired to the spies. The
    // caller owns the panel although the host is its Qt parent: it dies at the end of the test
    // body, before the fixture's host, and a destroyed child leaves its parent's list, so it is
    // not deleted twice. With show false the host stays hidden, and the panel with it.
    std::unique_ptr<MetricsSidebar> make(bool show = true) {
        host->resize(1000, 1000);
        // The clock stands one hour before the close, at 19:00 UTC or 15:00 ET on 2026-03-16, so
        // no result depends on the day the test runs.
        auto s = BasePanel::create<MetricsSidebar>(host.get(), std::nullopt,
                                                   [] { return UtcTime::from_seconds(CLOSE_0316 - 3600); });
        // Connected before a test can add its own slot. Qt calls slots in the order of connection,
        // so "pin" is already recorded when a later slot answers the same emission.
        QObject::connect(s.get(), &MetricsSidebar::metric_pinned,
                         [this](const std::string& k, const std::string& l, const std::string& sec, bool p) {
                             spies.pinned.push_back({k, l, sec, p});
                             spies.order.push_back("pin");
                         });
        QObject::connect(s.get(), &MetricsSidebar::pinned_metrics_updated, [this](const PinnedPills& d) {
            spies.updates.push_back(d);
            spies.order.push_back("update");
        });
        // 260 by 700 is taller than wide, which keeps the portrait tree on screen until a test
        // resizes the panel.
        s->resize(260, 700);
        // Showing the host shows the child made before it. The show event arrives inside this
        // call, so no event loop has to run first.
        if (show) host->show();
        return s;
    }
    // The live section, not a copy: a put before make() is what the panel loads, and a get after a
    // click is what the panel saved.
    Section& ui() { return theme.store->UI_SETTINGS; }
    // Reads the label itself, not the panel's record of the last text, so a skipped write shows up
    // as an old text. The portrait tree is the default because make() starts in it.
    static std::string text(MetricsSidebar& s, const std::string& key, const std::string& tree = "portrait") {
        return Probe::row(s, tree, key).value->text().toStdString();
    }
    // Gives the colour as the panel recorded it: a palette name such as "gray", or a hex value for
    // the gradient rows. An empty string means that no colour has been recorded for the row.
    static std::string color(MetricsSidebar& s, const std::string& key) {
        return Probe::row(s, "portrait", key).last_color_type.value_or("");
    }
};

// ---------------------------------------------------------------- trees

TEST_F(SidebarTest, MetricsSidebarTreesFreshPanelHasBothTreesEmptyAndUnpinned) {
    auto s = make(false);
    EXPECT_EQ(s->PANEL_ID, "metrics");
    EXPECT_EQ(s->PANEL_TITLE, "Overall View");
    EXPECT_EQ(Probe::layout_mode(*s), "portrait");
    // Two trees of 23 rows, one pin button per row in each: 2 x 23 = 46.
    EXPECT_EQ(Probe::pin_count(*s), 46u);
    for (const char* tree : {"portrait", "landscape"}) {
        ASSERT_EQ(Probe::headers(*s, tree).size(), 6u);
        for (auto* h : Probe::headers(*s, tree)) EXPECT_FALSE(h->collapsed());
        ASSERT_EQ(Probe::rows(*s, tree).size(), 23u);
        for (auto& [key, row] : Probe::rows(*s, tree)) {
            EXPECT_EQ(row.value->text(), "--") << key;
            QToolButton* pin = Probe::pin(*s, tree, key);
            ASSERT_NE(pin, nullptr);
            EXPECT_FALSE(pin->isChecked());
            EXPECT_EQ(pin->toolTip(), "Pin to toolbar");
            EXPECT_TRUE(pin->styleSheet().contains("background: transparent")) << key;
            // These two rows are the ones whose values hold markup. The others stay plain text,
            // which lets them take a colour without a style sheet.
            const bool rich = key == "vol_index_price" || key == "atm_iv";
            EXPECT_EQ(row.value->textFormat() == Qt::RichText, rich) << key;
        }
    }
    std::vector<std::string> landscape;
    for (auto* h : Probe::headers(*s, "landscape")) landscape.push_back(h->text().toStdString());
    EXPECT_EQ(landscape, (std::vector<std::string>{"MARKET", "VOLATILITY", "EXPOSURE", "RISK PREMIUM", "DAILY VRP", "SKEW"}));

    // Counts the dividers by their role property and their direction, so other frames in the tree
    // do not count.
    const auto count = [](QWidget* root, QFrame::Shape shape) {
        int n = 0;
        for (QFrame* f : root->findChildren<QFrame*>())
            if (f->property("role") == "divider" && f->frameShape() == shape) ++n;
        return n;
    };
    // Six sections in one column need five lines between them. In landscape one vertical line
    // parts two columns, and six sections in two columns leave 6 - 2 = 4 horizontal lines.
    EXPECT_EQ(count(Probe::portrait_widget(*s), QFrame::HLine), 5);
    EXPECT_EQ(count(Probe::landscape_widget(*s), QFrame::HLine), 4);
    EXPECT_EQ(count(Probe::landscape_widget(*s), QFrame::VLine), 1);
}

// The saved state has to reach both trees at construction, not just the one on screen, because a
// later layout switch shows the other tree as it stands.
TEST_F(SidebarTest, MetricsSidebarTreesSavedPinAndCollapsedSectionApplyToBothTrees) {
    ui().put(PINNED_METRICS_KEY, Json::parse(R"j([["atm_iv","ATM IV","VOLATILITY"]])j"));
    ui().put(COLLAPSED_SECTIONS_KEY, Json::parse(R"j(["DAILY VRP"])j"));
    auto s = make(false);
    for (const char* tree : {"portrait", "landscape"}) {
        QToolButton* pin = Probe::pin(*s, tree, "atm_iv");
        EXPECT_TRUE(pin->isChecked());
        EXPECT_EQ(pin->toolTip(), "Unpin from toolbar");
        EXPECT_TRUE(pin->styleSheet().contains(QString::fromStdString("background: " + get_theme_color("accent"))));
        // isHidden is the right question here, not isVisible: the host was never shown, so
        // isVisible would be false for the open sections too.
        EXPECT_TRUE(Probe::container(*s, tree, "DAILY VRP")->isHidden());
        EXPECT_FALSE(Probe::container(*s, tree, "MARKET")->isHidden());
        for (auto* h : Probe::headers(*s, tree)) EXPECT_EQ(h->collapsed(), h->text() == "DAILY VRP");
    }
}

// Rebuilds the floor width from the same section table and the same 12 px font as the panel. A
// label of 100 px and a value of 80 px would give 20 + 100 + 80 + 2 + 20 = 222, even when the two
// come from different sections.
TEST_F(SidebarTest, MetricsSidebarTreesFloorWidthHoldsTheWidestLabelBesideTheWidestSample) {
    auto s = make(false);
    const QFontMetrics fm(ui_font(12));
    const auto width = [&fm](std::string_view t) {
        const QString text = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        // Takes the larger of the advance and the drawn box, since a glyph can reach past its
        // advance and would otherwise be cut at the edge.
        return std::max(fm.horizontalAdvance(text), fm.boundingRect(QRect(0, 0, 2000, 200), Qt::TextSingleLine, text).width());
    };
    int label = 0, value = 0;
    for (const SidebarSectionSpec& section : metrics_sidebar_format::SECTIONS)
        for (const SidebarRowSpec& r : section.rows) {
            label = std::max(label, width(r.label));
            value = std::max(value, width(metrics_sidebar_format::widest_sample(r.formatter)));
        }
    // A short-labelled section can hold the widest value (the Vol Index with its ranks): the
    // floor takes the widest of each column, and 2 px for the grid's split.
    const int expected = 20 + label + value + 2 + 20;
    EXPECT_EQ(Probe::dock_min_width(*s), expected);
    EXPECT_EQ(s->minimumSizeHint().width(), expected);
}

TEST_F(SidebarTest, MetricsSidebarTreesWritingOneTreeLeavesTheOther) {
    auto s = make(false);
    Probe::row(*s, "portrait", "atm_iv").value->setText("x");
    EXPECT_EQ(text(*s, "atm_iv", "landscape"), "--");
}

// Repeating a state must not ask for another paint, and a press with the right button has to
// toggle a section as well.
TEST_F(SidebarTest, MetricsSidebarTreesHeaderRepaintsOncePerChangeAndAnyButtonToggles) {
    auto s = make(false);
    detail::SectionHeader* h = Probe::headers(*s, "portrait")[0];
    h->set_collapsed(true);
    h->set_collapsed(true);
    EXPECT_EQ(h->repaint_requests(), 1);
    // Opens the header again before the press. set_collapsed changes the header alone, while the
    // event sent below goes through the panel, whose set of collapsed sections and other tree have
    // to follow.
    h->set_collapsed(false);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(h, &press);
    EXPECT_TRUE(Probe::collapsed_sections(*s).contains("MARKET"));
    EXPECT_TRUE(Probe::container(*s, "landscape", "MARKET")->isHidden());
}

// A header's kept picture follows its state: after a toggle, or a new colour of its title, it
// shows what a header built in that state shows, however often it was drawn before.
TEST_F(SidebarTest, MetricsSidebarTreesHeaderPictureFollowsItsStateAndColour) {
    // Compares one header that is toggled with two that keep their state. The flat background
    // makes their different positions in the pane irrelevant to the pictures.
    QWidget pane;
    pane.setObjectName("pane");
    const auto sheet = [&](const char* colour) {
        pane.setStyleSheet(QString("QWidget#pane { background: #1e1e2e; } QLabel { color: %1; font-size: 12px; }")
                               .arg(colour));
    };
    sheet("#c0c0c0");
    const auto header = [&](bool collapsed, int y) {
        auto* h = new detail::SectionHeader("MARKET", collapsed, {}, &pane);
        h->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        h->setGeometry(0, y, 120, 18);
        return h;
    };
    detail::SectionHeader* moving = header(false, 0);
    detail::SectionHeader* open = header(false, 20);
    detail::SectionHeader* shut = header(true, 40);
    pane.resize(140, 60);
    pane.show();
    const auto pic = [](QWidget* w) {
        return w->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage grey_open = pic(open);
    ASSERT_EQ(pic(moving), grey_open);
    // If the open and the collapsed header looked alike, the comparisons in the loop would pass
    // whatever picture was shown.
    ASSERT_NE(pic(shut), grey_open);
    // The second round goes back to states that have been drawn before, where an old kept picture
    // could be handed out for the wrong state.
    for (int i = 0; i < 2; ++i) {
        moving->set_collapsed(true);
        EXPECT_EQ(pic(moving), pic(shut)) << i;
        EXPECT_EQ(pic(moving), pic(shut)) << i << ": drawn again";
        moving->set_collapsed(false);
        EXPECT_EQ(pic(moving), pic(open)) << i;
    }
    sheet("#40a0e0");
    // Shows first that the colour change is visible at all. Without this, two headers that both
    // kept their grey picture would still compare equal below.
    EXPECT_NE(pic(open), grey_open);
    EXPECT_EQ(pic(moving), pic(open)) << "a new colour";
}

// ---------------------------------------------------------------- update cycle

TEST_F(SidebarTest, MetricsSidebarUpdateFormatsRowsAndAnIdenticalFrameWritesNothing) {
    auto s = make();
    const ChartParamsPtr f = make_frame([](ChartParams& p) {
        p.levels.atm_iv = 0.3735;
        p.levels.daily_change_pct = -1.234;
        p.levels.net_gamma = 1'234'567'890.0;
        p.curves.net_charm = 350'000.0;
        p.levels.vol_index_price = 18.5;
        p.daily.vol_index_symbol = "VIX";
    });
    s->update_data(f, view);
    EXPECT_EQ(text(*s, "atm_iv"), "37.35%");
    EXPECT_EQ(text(*s, "daily_change_pct"), "-1.23%");
    EXPECT_EQ(text(*s, "net_gamma"), "+$1.2B");
    EXPECT_EQ(text(*s, "gamma_regime"), "POS");
    EXPECT_EQ(text(*s, "ov_net_charm"), "+350.0K/day");
    EXPECT_EQ(text(*s, "ov_charm_flow"), "SELL DRIFT");
    EXPECT_EQ(text(*s, "hv20"), "--");
    EXPECT_EQ(color(*s, "hv20"), "gray");
    EXPECT_EQ(text(*s, "atm_iv", "landscape"), "--") << "the hidden tree is not written";
    const SidebarWrites before = Probe::writes(*s);
    for (int i = 0; i < 3; ++i) s->update_data(f, view);
    // A new pointer with equal content must cost no write either, so the skip has to rest on what
    // a row would show and not on the identity of the frame.
    s->update_data(make_frame([&](ChartParams& p) { p = *f; }), view);  // equal content, new record
    EXPECT_EQ(Probe::writes(*s).texts, before.texts);
    EXPECT_EQ(Probe::writes(*s).styles, before.styles);
    EXPECT_EQ(Probe::writes(*s).tooltips, before.tooltips);
    EXPECT_TRUE(spies.updates.empty()) << "no pins, no payload";
}

// A plain value's new colour is its label's own and costs no style sheet; a rich value's colour
// stays in its sheet, which QLabel's rich paint reads.
TEST_F(SidebarTest, MetricsSidebarUpdateAPlainValueTakesItsColourWithoutANewSheet) {
    // Changes the sign of the gamma and keeps the implied volatility at 0.25. The rich row
    // therefore keeps its colour and its sheet, and a rise in the style count could come only from
    // a plain row that was given a sheet.
    auto s = make();
    const auto frame = [](double gamma) {
        return make_frame([=](ChartParams& p) {
            p.levels.net_gamma = gamma;
            p.levels.atm_iv = 0.25;
        });
    };
    const IndexedMap<std::string> palette = get_theme_manager().get_current_theme().semantic_colors();
    // A recorded colour is either a hex value or a name in the palette. The caller must pass a
    // recorded colour: front() needs a non-empty string, and a name has to exist in the palette,
    // since the result of find is dereferenced.
    const auto hex_of = [&](const std::string& color) {
        return color.front() == '#' ? color : *palette.find(color);
    };
    s->update_data(frame(2.4e9), view);
    // Plain values are CachedTextLabel objects, which carry a colour of their own. The pointer is
    // kept across the updates below, so the test also needs the label to be reused and not
    // rebuilt.
    const auto* gamma = static_cast<const CachedTextLabel*>(Probe::row(*s, "portrait", "net_gamma").value.data());
    const QString sheet = gamma->styleSheet();
    EXPECT_FALSE(sheet.contains("color")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("font-size: 12px")) << sheet.toStdString();
    ASSERT_TRUE(gamma->text_colour().has_value());
    const QColor positive = *gamma->text_colour();
    EXPECT_EQ(positive.name().toStdString(), hex_of(color(*s, "net_gamma")));
    const QLabel& iv = *Probe::row(*s, "portrait", "atm_iv").value;
    EXPECT_TRUE(iv.styleSheet().contains(QString::fromStdString("color: " + hex_of(color(*s, "atm_iv")))))
        << iv.styleSheet().toStdString();

    const SidebarWrites before = Probe::writes(*s);
    s->update_data(frame(-2.4e9), view);
    EXPECT_EQ(Probe::writes(*s).styles, before.styles) << "no sheet for a new colour";
    EXPECT_GT(Probe::writes(*s).colours, before.colours);
    EXPECT_EQ(gamma->styleSheet(), sheet);
    EXPECT_NE(*gamma->text_colour(), positive);
    EXPECT_EQ(gamma->text_colour()->name().toStdString(), hex_of(color(*s, "net_gamma")));
    const SidebarWrites again = Probe::writes(*s);
    s->update_data(frame(-2.4e9), view);
    EXPECT_EQ(Probe::writes(*s).colours, again.colours) << "an unchanged colour is not written";
}

// While the panel is hidden, a frame writes the pinned rows, because the toolbar pills need them,
// and leaves the others untouched until the panel is shown.
TEST_F(SidebarTest, MetricsSidebarUpdateHiddenGateFormatsOnlyPinnedRowsAndShowReplays) {
    ui().put(PINNED_METRICS_KEY, Json::parse(R"j([["atm_iv","ATM IV","VOLATILITY"]])j"));
    auto s = make(false);
    EXPECT_FALSE(s->isVisible());
    const ChartParamsPtr f = make_frame([](ChartParams& p) {
        p.levels.atm_iv = 0.2;
        p.levels.hv20 = 0.15;
        p.levels.vol_index_price = 18.5;
        // The mean is a fraction and the index price is in points: 0.185 appears as 18.50 in the
        // tooltip, beside a price of 18.5.
        p.daily.vol_index_30d_mean = 0.185;
    });
    s->update_data(f, view);
    EXPECT_EQ(text(*s, "atm_iv"), "20.00%");
    EXPECT_EQ(text(*s, "hv20"), "--");
    // The text "--" alone could also come from a formatted missing value. An empty record shows
    // that the row was skipped.
    EXPECT_FALSE(Probe::row(*s, "portrait", "hv20").last_text.has_value());
    EXPECT_FALSE(Probe::row(*s, "portrait", "hv20").last_style.has_value());
    ASSERT_EQ(spies.updates.size(), 1u);
    EXPECT_EQ(spies.updates[0].at("atm_iv").display_text, "20.00%");
    EXPECT_TRUE(Probe::row(*s, "portrait", "vol_index_price").name->toolTip().contains("30D Mean: 18.50"))
        << "the tooltip runs while hidden";
    // No new frame is sent: the show replays the last one, which fills hv20 with 15.00%.
    host->show();
    EXPECT_EQ(text(*s, "hv20"), "15.00%");
    EXPECT_TRUE(Probe::row(*s, "portrait", "hv20").last_style.has_value());
}

// Showing, recolouring and the layout switch replay the last frame only when it is not empty.
TEST_F(SidebarTest, MetricsSidebarUpdateAnEmptyLastFrameIsNotReplayed) {
    ui().put(PINNED_METRICS_KEY, Json::parse(R"j([["atm_iv","ATM IV","VOLATILITY"]])j"));
    auto s = make(false);
    s->update_data(make_frame([](ChartParams& p) { p.levels.atm_iv = 0.2; }), view);
    s->update_data(ChartParams::keyless(), view);
    // One map for the first frame and one for the keyless frame, which counts as an update
    // although it is not replayed later.
    ASSERT_EQ(spies.updates.size(), 2u);
    host->show();
    s->refresh_colors();
    s->resize(1000, 200);  // wide enough for the landscape tree
    EXPECT_EQ(Probe::layout_mode(*s), "landscape");
    EXPECT_EQ(spies.updates.size(), 2u);
    // A frame with keys is replayed by each of them.
    s->update_data(make_frame([](ChartParams& p) { p.levels.atm_iv = 0.2; }), view);
    s->refresh_colors();
    s->resize(260, 700);
    EXPECT_EQ(Probe::layout_mode(*s), "portrait");
    // The two earlier maps, plus one each for the new frame, the recolouring and the switch back
    // to portrait: 2 + 3 = 5.
    EXPECT_EQ(spies.updates.size(), 5u);
}

// With no frame stored, the show has nothing to replay, so the rows keep the text they were built
// with.
TEST_F(SidebarTest, MetricsSidebarUpdateShowBeforeAnyFrameCallsNothing) {
    auto s = make();
    EXPECT_EQ(Probe::writes(*s).texts, 0);
    EXPECT_FALSE(Probe::last_local_params(*s).has_value());
}

// The percentile is the share of stored values at or below the live one. For 0.02 that is three of
// four, both ties included, so 75.0%; below the smallest value it is 0.0%, at the largest 100.0%.
TEST_F(SidebarTest, MetricsSidebarStatsPercentileWithTiesAndItsBounds) {
    auto s = make();
    const auto series = series_of({0.01, 0.02, 0.02, 0.03});
    const std::vector<std::pair<double, std::string>> cases = {{0.02, "75.0%"}, {0.001, "0.0%"}, {0.03, "100.0%"}};
    for (const auto& [live, pct] : cases) {
        s->update_data(make_frame([&](ChartParams& p) {
                           p.daily.vrp_daily_series = series;
                           p.levels.vrp_global = live;
                       }),
                       view);
        EXPECT_EQ(text(*s, "dvp_percentile"), pct) << live;
    }
}

TEST_F(SidebarTest, MetricsSidebarStatsWindowIsTheLast63WhileTheRangeSpansAllAndTheLiveValue) {
    auto s = make();
    std::vector<double> values;
    // The first 37 values are -0.5 and the last 63 run from 0.00 to 0.62, so the window's mean is
    // 0.31. Over all 100 values it would be (63 x 0.31 - 37 x 0.5) / 100, about 0.01, which tells
    // the two apart.
    for (int i = 0; i < 100; ++i) values.push_back(i < 37 ? -0.5 : 0.01 * (i - 37));
    const auto series = series_of(values);
    s->update_data(make_frame([&](ChartParams& p) {
                       p.daily.vrp_daily_series = series;
                       p.levels.vrp_global = 0.9;
                   }),
                   view);
    EXPECT_NEAR(Probe::last_daily_mean(*s), 0.31, 1e-12);
    // The minimum comes from a day outside the 63-day window. The stored maximum stays at 0.62:
    // the live 0.9 widens the range used for colours without being kept in it.
    EXPECT_EQ(Probe::vrp_data_min(*s), -0.5);
    EXPECT_EQ(Probe::vrp_data_max(*s), 0.62);
    EXPECT_EQ(text(*s, "dvp_percentile"), "100.0%");
    EXPECT_EQ(text(*s, "dvp_mean"), "+31.0%");
    EXPECT_EQ(text(*s, "dvp_regime"), "OVERVALUED");
    // Widened by the live value: the live VRP is the top of the range.
    EXPECT_EQ(color(*s, "dvp_vrp_daily"), vrp_gradient_hex(0.9, -0.5, 0.9));
    // 3M vs Mean is coloured by the live VRP's place, not by the difference.
    EXPECT_EQ(color(*s, "dvp_regime"), vrp_gradient_hex(0.9, -0.5, 0.9));
    EXPECT_EQ(color(*s, "dvp_mean"), vrp_gradient_hex(0.31, -0.5, 0.9));
    // A percentile is coloured by its place along the range: 100% of a span of 1.4 above -0.5
    // lands on 0.9, the top.
    EXPECT_EQ(color(*s, "dvp_percentile"), vrp_gradient_hex(-0.5 + 1.4 * 1.0, -0.5, 0.9));
}

// Both series hold three pairs with the same dates, so a check of the length or the last date
// would keep the old mean of 2.0%. The new mean is (0.02 + 0.03 + 0.07) / 3 = 4.0%.
TEST_F(SidebarTest, MetricsSidebarStatsSameLengthReplacedSeriesIsRecognisedByIdentity) {
    auto s = make();
    const auto first = series_of({0.01, 0.02, 0.03});
    s->update_data(make_frame([&](ChartParams& p) { p.daily.vrp_daily_series = first; }), view);
    EXPECT_EQ(text(*s, "dvp_mean"), "+2.0%");
    // The next day's refresh: the same length, shifted by a day.
    const auto shifted = series_of({0.02, 0.03, 0.07});
    s->update_data(make_frame([&](ChartParams& p) { p.daily.vrp_daily_series = shifted; }), view);
    EXPECT_EQ(text(*s, "dvp_mean"), "+4.0%");
    EXPECT_EQ(Probe::vrp_data_max(*s), 0.07);
    EXPECT_EQ(Probe::last_daily_series(*s), shifted);
}

// Two kinds of missing data behave differently: a frame without a series keeps the statistics of
// the last series, while the keyless frame drops them and blanks the rows.
TEST_F(SidebarTest, MetricsSidebarStatsEmptySeriesKeepsAndTheKeylessFrameClears) {
    auto s = make();
    const auto series = series_of({0.01, 0.03});
    s->update_data(make_frame([&](ChartParams& p) {
                       p.daily.vrp_daily_series = series;
                       p.levels.atm_iv = 0.2;
                   }),
                   view);
    s->update_data(make_frame([](ChartParams& p) { p.levels.atm_iv = 0.2; }), view);
    EXPECT_EQ(text(*s, "dvp_mean"), "+2.0%") << "no vrp_global: the mean still shows";
    EXPECT_EQ(text(*s, "dvp_vrp_daily"), "--");
    EXPECT_EQ(text(*s, "dvp_percentile"), "--");
    // Without a live value the range is the stored one alone, 0.01 to 0.03, with the mean of 0.02
    // in its middle.
    EXPECT_EQ(color(*s, "dvp_mean"), vrp_gradient_hex(0.02, 0.01, 0.03));
    s->update_data(ChartParams::keyless(), view);
    EXPECT_EQ(Probe::vrp_data_min(*s), std::nullopt);
    EXPECT_EQ(Probe::last_daily_mean(*s), 0.0);
    // The series is reset to an empty one and not to a null pointer, so it can still be
    // dereferenced.
    EXPECT_TRUE(Probe::last_daily_series(*s)->empty());
    for (auto& [key, row] : Probe::rows(*s, "portrait"))
        EXPECT_EQ(row.value->text(), key == "daily_change_pct" ? "--%" : "--") << key;
}

// The live day is the session day of the frame, here 2026-03-16. When the last stored pair has
// that date, the live value takes its place, so today is not counted with an outdated number.
TEST_F(SidebarTest, MetricsSidebarStatsAStoredPairOfTheLiveDayIsTheLiveValuesSlot) {
    auto s = make();
    // The producer's partial row for today (2026-03-16) carries 0.09; the live value is 0.03.
    const auto series = series_of({0.01, 0.02, 0.09}, "2026-03-16");
    s->update_data(make_frame([&](ChartParams& p) {
                       p.daily.vrp_daily_series = series;
                       p.levels.vrp_global = 0.03;
                   }),
                   view);
    EXPECT_EQ(text(*s, "dvp_mean"), "+2.0%");           // (0.01 + 0.02 + 0.03) / 3
    EXPECT_EQ(text(*s, "dvp_percentile"), "100.0%");    // 0.09 no longer counts
    // The stored 0.09 has left the range as well: its top is now the live 0.03.
    EXPECT_EQ(color(*s, "dvp_vrp_daily"), vrp_gradient_hex(0.03, 0.01, 0.03));
    // Another day's last pair is a completed day and counts as stored.
    const auto older = series_of({0.01, 0.02, 0.09}, "2026-03-13");
    s->update_data(make_frame([&](ChartParams& p) {
                       p.daily.vrp_daily_series = older;
                       p.levels.vrp_global = 0.03;
                   }),
                   view);
    // The mean is (0.01 + 0.02 + 0.09) / 3 = 4.0%, so the live value is not added as a fourth day,
    // which would give 3.75%. Two of the three stored values lie at or below 0.03, hence 66.7%.
    EXPECT_EQ(text(*s, "dvp_mean"), "+4.0%");
    EXPECT_EQ(text(*s, "dvp_percentile"), "66.7%");
}

// ---------------------------------------------------------------- volatility-index label

TEST_F(SidebarTest, MetricsSidebarLabelFollowsSymbolAndTagAndEscapesTheSymbol) {
    auto s = make();
    const auto name = [&](const char* tree) { return Probe::row(*s, tree, "vol_index_price").name->text().toStdString(); };
    s->update_data(make_frame([](ChartParams& p) { p.daily.vol_index_symbol = "VIX"; }), view);
    EXPECT_EQ(name("portrait").rfind("Vol Index <span", 0), 0u);
    EXPECT_EQ(name("landscape"), name("portrait"));
    const int texts = Probe::writes(*s).texts;
    s->update_data(make_frame([](ChartParams& p) {
                       p.daily.vol_index_symbol = "VIX";
                       // Two hours before the close is 18:00 UTC, which the tooltip has to give as
                       // 14:00 ET.
                       p.daily.vol_index_quote = VolQuoteStatus{.as_of = CLOSE_0316 - 7200, .current = false};
                   }),
                   view);
    EXPECT_NE(name("portrait").find("stale"), std::string::npos);
    // Passing the colour through QColor brings it to the lower-case #rrggbb form, so the search
    // does not depend on how the theme writes it.
    EXPECT_NE(name("portrait").find(QColor(QString::fromStdString(chart_color("metric_alert_color"))).name().toStdString()),
              std::string::npos);
    const int after_stale = Probe::writes(*s).texts;
    EXPECT_EQ(after_stale - texts, 2) << "both trees, once";
    s->update_data(make_frame([](ChartParams& p) {
                       p.daily.vol_index_symbol = "VIX";
                       p.daily.vol_index_quote = VolQuoteStatus{.as_of = CLOSE_0316 - 7200, .current = false};
                   }),
                   view);
    EXPECT_EQ(Probe::writes(*s).texts, after_stale);
    EXPECT_TRUE(Probe::row(*s, "portrait", "vol_index_price").name->toolTip().contains("No new print since 14:00 ET"));
    // The frame that follows equals the one before it. Only the colour differs, so the check for
    // an unchanged label has to take the colour into account.
    theme.chart().put("metric_alert_color", "#123456");
    s->update_data(make_frame([](ChartParams& p) {
                       p.daily.vol_index_symbol = "VIX";
                       p.daily.vol_index_quote = VolQuoteStatus{.as_of = CLOSE_0316 - 7200, .current = false};
                   }),
                   view);
    EXPECT_NE(name("portrait").find("#123456"), std::string::npos) << "a changed alert colour re-renders";

    // The label is rich text, so markup inside a symbol would be rendered if it were not escaped.
    s->update_data(make_frame([](ChartParams& p) { p.daily.vol_index_symbol = "<i>V&X</i>"; }), view);
    EXPECT_EQ(name("portrait").find("<i>"), std::string::npos);
    EXPECT_NE(name("portrait").find("&lt;i&gt;V&amp;X"), std::string::npos);

    s->update_data(make_frame(), view);
    // Without a symbol the row falls back to a fixed plain name. It holds no colours, so a theme
    // change has nothing to rewrite in it.
    EXPECT_EQ(name("portrait"), "IV (30d)");
    EXPECT_EQ(Probe::row(*s, "landscape", "vol_index_price").name->textFormat(), Qt::PlainText);
    const int before_theme = Probe::writes(*s).texts;
    Probe::apply_theme(*s);
    EXPECT_EQ(Probe::writes(*s).texts, before_theme) << "no symbol: the theme pass leaves the label";
}

// ---------------------------------------------------------------- pinning

TEST_F(SidebarTest, MetricsSidebarPinsPinningSyncsTheTwinSavesAndSendsOnePillMap) {
    auto s = make();
    s->update_data(make_frame([](ChartParams& p) { p.levels.atm_iv = 0.3735; }), view);
    Probe::pin(*s, "portrait", "atm_iv")->click();
    QToolButton* twin = Probe::pin(*s, "landscape", "atm_iv");
    // The twin is checked without a signal of its own: the count of one pin signal below would
    // otherwise be two.
    EXPECT_TRUE(twin->isChecked());
    EXPECT_EQ(twin->toolTip(), "Unpin from toolbar");
    EXPECT_EQ(ui().get(PINNED_METRICS_KEY), Json::parse(R"j([["atm_iv","ATM IV","VOLATILITY"]])j"));
    ASSERT_EQ(spies.pinned.size(), 1u);
    EXPECT_EQ(spies.pinned[0].key, "atm_iv");
    EXPECT_EQ(spies.pinned[0].label, "ATM IV");
    EXPECT_EQ(spies.pinned[0].section, "VOLATILITY");
    EXPECT_TRUE(spies.pinned[0].pinned);
    EXPECT_EQ(spies.order, (std::vector<std::string>{"pin", "update"}));
    ASSERT_EQ(spies.updates[0].size(), 1u);
    const PinnedPill& v = spies.updates[0].at("atm_iv");
    EXPECT_EQ(v.display_text, "37.35%");
    // The pill carries a finished hex colour, so its receiver needs no knowledge of the panel's
    // colour names.
    EXPECT_EQ(v.color_hex, get_theme_color("text_primary")) << "neutral resolved through the palette";
    EXPECT_EQ(v.section, "VOLATILITY");

    // Every later frame sends all pins.
    s->update_data(make_frame([](ChartParams& p) { p.levels.atm_iv = 0.3735; }), view);
    EXPECT_EQ(spies.updates.size(), 2u);

    // Unpinning from the landscape twin sends no pill map.
    twin->click();
    EXPECT_FALSE(Probe::pin(*s, "portrait", "atm_iv")->isChecked());
    EXPECT_FALSE(spies.pinned.back().pinned);
    // The count stays at two, one from the first click and one from the frame after it; the
    // removal is told by the pin signal alone.
    EXPECT_EQ(spies.updates.size(), 2u);
    EXPECT_EQ(ui().get(PINNED_METRICS_KEY), Json::array());
}

// A click before any frame has no value to show, so no pill map follows until data arrives.
TEST_F(SidebarTest, MetricsSidebarPinsBeforeTheFirstFrameOnlyTheToggleIsSent) {
    auto s = make();
    Probe::pin(*s, "portrait", "hv20")->click();
    EXPECT_EQ(spies.pinned.size(), 1u);
    EXPECT_TRUE(spies.updates.empty());
}

// The stored list defines the order of the pins. A key that no row carries is kept in the list, so
// loading and saving do not lose it, but it takes no part in the payload.
TEST_F(SidebarTest, MetricsSidebarPinsKeepTheStoredOrderAndAppendNewPins) {
    ui().put(PINNED_METRICS_KEY, Json::parse(R"j([["hv20","HV(20)","VOLATILITY"],["atm_iv","ATM IV","VOLATILITY"],["gone","x","y"]])j"));
    auto s = make();
    EXPECT_EQ(Probe::pinned_keys(*s), (std::vector<std::string>{"hv20", "atm_iv", "gone"}));
    Probe::pin(*s, "portrait", "vpr")->click();
    EXPECT_EQ(Probe::pinned_keys(*s), (std::vector<std::string>{"hv20", "atm_iv", "gone", "vpr"}));
    EXPECT_EQ(ui().get(PINNED_METRICS_KEY),
              Json::parse(R"j([["hv20","HV(20)","VOLATILITY"],["atm_iv","ATM IV","VOLATILITY"],["gone","gone",""],["vpr","VRP Intraday","RISK PREMIUM"]])j"));
    Probe::pin(*s, "portrait", "atm_iv")->click();
    EXPECT_EQ(Probe::pinned_keys(*s), (std::vector<std::string>{"hv20", "gone", "vpr"}));
    // A frame skips the key without a row.
    s->update_data(make_frame(), view);
    // Three pins are stored, but "gone" has no row, which leaves hv20 and vpr.
    EXPECT_EQ(spies.updates.back().size(), 2u);
    EXPECT_FALSE(spies.updates.back().contains("gone"));
    // The payload runs in pin order, whatever order the keys would hash into.
    Probe::pin(*s, "portrait", "atm_iv")->click();
    Probe::pin(*s, "portrait", "dvp_mean")->click();
    s->update_data(make_frame(), view);
    std::vector<std::string> sent;
    for (const auto& [key, pill] : spies.updates.back()) sent.push_back(key);
    EXPECT_EQ(sent, (std::vector<std::string>{"hv20", "vpr", "atm_iv", "dvp_mean"}));
}

// Covers a receiver that refuses a pin while the pin signal is still being delivered. revert_pin
// then runs inside the click, so the buttons, the pin list and the saved configuration must all be
// back to unpinned when click() returns.
TEST_F(SidebarTest, MetricsSidebarPinsARefusalInsideTheEmissionUndoesThePinAndFlashes) {
    auto s = make();
    s->update_data(make_frame([](ChartParams& p) { p.levels.hv20 = 0.15; }), view);
    MetricsSidebar* raw = s.get();
    // The panel is also the context object, so the connection ends with it. The slot answers new
    // pins only; an unpin needs no undoing.
    QObject::connect(raw, &MetricsSidebar::metric_pinned, raw,
                     [raw](const std::string& key, const std::string&, const std::string&, bool pinned) {
                         if (pinned) raw->revert_pin(key);
                     });
    QToolButton* btn = Probe::pin(*s, "portrait", "hv20");
    btn->click();
    EXPECT_FALSE(btn->isChecked());
    EXPECT_FALSE(Probe::pin(*s, "landscape", "hv20")->isChecked());
    EXPECT_TRUE(Probe::pinned_keys(*s).empty());
    EXPECT_EQ(ui().get(PINNED_METRICS_KEY), Json::array());
    const std::string warn = get_theme_color("accent_warning");
    EXPECT_TRUE(btn->styleSheet().contains(QString::fromStdString("background: " + warn)));
    EXPECT_EQ(btn->toolTip(), "Toolbar full - unpin a metric first");
    EXPECT_EQ(Probe::pin(*s, "landscape", "hv20")->toolTip(), "Pin to toolbar") << "only the visible tree flashes";
    // The one-entry map still follows the toggle; the top bar has no pill to update.
    EXPECT_EQ(spies.order, (std::vector<std::string>{"pin", "update"}));
    // Ends the flash by a direct call, so the test does not have to wait for it. Tooltip and
    // background must both go back to the unpinned state.
    Probe::end_pin_flash(*s, btn);
    EXPECT_EQ(btn->toolTip(), "Pin to toolbar");
    EXPECT_TRUE(btn->styleSheet().contains("background: transparent"));

    // In landscape the landscape button flashes and the portrait one is only unchecked.
    Probe::switch_layout_mode(*s, "landscape");
    QToolButton* land = Probe::pin(*s, "landscape", "hv20");
    land->click();
    EXPECT_EQ(land->toolTip(), "Toolbar full - unpin a metric first");
    EXPECT_EQ(Probe::pin(*s, "portrait", "hv20")->toolTip(), "Pin to toolbar");
}

// The mean of 0.01, 0.02 and 0.06 is 0.03, inside a range of 0.01 to 0.06 that the live 0.02 does
// not widen. The pill has to carry that gradient colour and follow a change of the two end
// colours.
TEST_F(SidebarTest, MetricsSidebarPinsADailyVrpPillCarriesItsGradientAndFollowsARecolour) {
    ui().put(PINNED_METRICS_KEY, Json::parse(R"j([["dvp_mean","3M Mean","DAILY VRP"]])j"));
    auto s = make();
    const ChartParamsPtr f = make_frame([](ChartParams& p) {
        p.daily.vrp_daily_series = series_of({0.01, 0.02, 0.06});
        p.levels.vrp_global = 0.02;
    });
    s->update_data(f, view);
    ASSERT_FALSE(spies.updates.empty());
    EXPECT_EQ(spies.updates.back().at("dvp_mean").color_hex, vrp_gradient_hex(0.03, 0.01, 0.06));
    // The cached end colours hold until the recolour pass drops them and replays the frame.
    theme.chart().put("vrp_bar_overvalued_color", "#ffffff");
    theme.chart().put("vrp_bar_undervalued_color", "#000000");
    s->update_data(f, view);
    // The same frame sent again still uses the old end colours, so changing the theme's values is
    // not enough without refresh_colors.
    EXPECT_NE(spies.updates.back().at("dvp_mean").color_hex, vrp_gradient_hex(0.03, 0.01, 0.06, QColor("#000000"), QColor("#ffffff")));
    s->refresh_colors();
    EXPECT_EQ(spies.updates.back().at("dvp_mean").color_hex, vrp_gradient_hex(0.03, 0.01, 0.06, QColor("#000000"), QColor("#ffffff")));
}

// The counterpart to the label without a symbol: here the text contains the accent colour, so a
// theme pass has to write it again in both trees.
TEST_F(SidebarTest, MetricsSidebarThemePassRendersTheLabelAgainWithASymbol) {
    auto s = make();
    s->update_data(make_frame([](ChartParams& p) { p.daily.vol_index_symbol = "VIX"; }), view);
    const int texts = Probe::writes(*s).texts;
    Probe::apply_theme(*s);
    EXPECT_EQ(Probe::writes(*s).texts - texts, 2) << "both trees";
    const std::string accent = QColor(QString::fromStdString(get_theme_color("accent"))).name().toStdString();
    EXPECT_NE(Probe::row(*s, "landscape", "vol_index_price").name->text().toStdString().find(accent), std::string::npos);
}

// ---------------------------------------------------------------- collapse, switch, size

TEST_F(SidebarTest, MetricsSidebarLayoutLandscapeRuleAndMinimumSize) {
    auto s = make();
    // The rows' height up to a cap: a shorter column (a laptop's screen) scrolls them.
    const auto rows_height = [](QWidget* tree) {
        return std::min(tree->minimumSizeHint().height(), MetricsSidebar::SCROLLED_MIN_HEIGHT) + 12;
    };
    // The two sizes bracket the switch: 400 / 300 is about 1.33 and gives landscape, 390 / 300 is
    // 1.30 and gives portrait.
    s->resize(400, 300);
    EXPECT_EQ(Probe::layout_mode(*s), "landscape");
    EXPECT_EQ(s->minimumSizeHint().height(), rows_height(Probe::landscape_widget(*s)));
    EXPECT_EQ(s->minimumSizeHint().width(), Probe::dock_min_width(*s));
    s->resize(390, 300);
    EXPECT_EQ(Probe::layout_mode(*s), "portrait");
    EXPECT_EQ(s->minimumSizeHint().height(), rows_height(Probe::portrait_widget(*s)));
    // Makes sure the portrait rows really exceed the cap. Otherwise the height check above would
    // not show that the cap takes effect.
    EXPECT_GT(Probe::portrait_widget(*s)->minimumSizeHint().height(), MetricsSidebar::SCROLLED_MIN_HEIGHT);
    // Held shorter than its rows, the column keeps the rows at their own height and scrolls them.
    s->resize(390, 300);
    s->show();
    QApplication::processEvents();
    ASSERT_EQ(Probe::layout_mode(*s), "portrait");
    auto* rows = s->findChild<detail::RowsViewport*>("metrics_sidebar_rows");
    ASSERT_NE(rows, nullptr);
    const int need = Probe::portrait_widget(*s)->minimumSizeHint().height();
    EXPECT_GE(Probe::portrait_widget(*s)->height(), need);
    EXPECT_EQ(rows->scroll_room(), need - rows->height());
    // A hundred wheel notches in one event ask for far more than there is to scroll, so the offset
    // has to stop at the scroll room.
    QWheelEvent down(QPointF(10, 10), rows->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120 * 100), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(rows, &down);
    EXPECT_EQ(rows->offset(), rows->scroll_room());
    EXPECT_EQ(Probe::portrait_widget(*s)->mapTo(rows, QPoint(0, 0)).y(), -rows->scroll_room());
    s->hide();
}

// A column shorter than its rows shows a thin bar in the panel's padding, beside the values; the
// rows shown end on whole rows, and the bar alone (no wheel) reaches the last row, shown whole. A
// column that holds every row shows no bar and every row.
TEST_F(SidebarTest, MetricsSidebarLayoutAShortColumnShowsABarAndOnlyWholeRows) {
    auto s = make();
    const std::string last_key(metrics_sidebar_format::SECTIONS.back().rows.back().key);
    // The first text of the portrait tree that the column shows in part, if any.
    const auto cut_text = [&] {
        for (const QLabel* label : Probe::portrait_widget(*s)->findChildren<QLabel*>()) {
            if (!label->isVisible()) continue;
            const QRegion shown = label->visibleRegion();
            if (!shown.isEmpty() && shown.boundingRect() != label->rect()) return label->text().toStdString();
        }
        return std::string();
    };
    struct Case {
        int height;
        bool scrolls;
    };
    // The host is 1000 px high, so even the tallest case is not clipped by it; visibleRegion takes
    // clipping by parents into account.
    for (const Case c : {Case{300, true}, Case{520, true}, Case{1000, false}}) {
        SCOPED_TRACE(c.height);
        s->resize(260, c.height);
        // Nested layouts settle over more than one pass of the event loop, and the geometry is
        // read right after this.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        ASSERT_EQ(Probe::layout_mode(*s), "portrait");
        auto* rows = s->findChild<detail::RowsViewport*>("metrics_sidebar_rows");
        auto* bar = s->findChild<QScrollBar*>("metrics_sidebar_rows_bar");
        ASSERT_NE(rows, nullptr);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(rows->scroll_room() > 0, c.scrolls);
        EXPECT_EQ(bar->isVisible(), c.scrolls);
        EXPECT_EQ(cut_text(), "");
        QLabel* last = Probe::row(*s, "portrait", last_key).name;
        if (!c.scrolls) {
            EXPECT_EQ(last->visibleRegion().boundingRect(), last->rect());
            continue;
        }
        EXPECT_TRUE(last->visibleRegion().isEmpty()) << "the last row starts below the column";
        // Beside the rows, inside the panel's border: no width is taken from the values.
        EXPECT_EQ(bar->x(), rows->geometry().right() + 1);
        EXPECT_EQ(rows->width(), Probe::portrait_widget(*s)->width());
        EXPECT_LE(bar->geometry().right(), s->width() - 1 - PANEL_BORDER_WIDTH);
        EXPECT_EQ(bar->height(), rows->height());
        // Clicks below the thumb page down to the end.
        for (int i = 0; i < 20 && bar->value() < bar->maximum(); ++i) {
            const QPoint at(bar->width() / 2, bar->height() - 2);
            QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            // Each press needs its release, since Qt's scroll bar keeps paging on a timer while
            // the button is held.
            QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(bar, &press);
            QApplication::sendEvent(bar, &release);
        }
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EXPECT_EQ(rows->offset(), rows->scroll_room());
        EXPECT_EQ(last->visibleRegion().boundingRect(), last->rect()) << "the last row shown whole";
        EXPECT_EQ(cut_text(), "");
        // The wheel moves the bar with the rows.
        QWheelEvent up(QPointF(10, 10), rows->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(rows, &up);
        EXPECT_EQ(bar->value(), rows->offset());
        // One notch moves the rows by one ROW_STEP. The lower bound of zero covers a column whose
        // whole scroll room is less than a step.
        EXPECT_EQ(rows->offset(), std::max(0, rows->scroll_room() - detail::RowsViewport::ROW_STEP));
        // The next height has to start at the top again, because it expects the last row to lie
        // below the column.
        bar->setValue(0);
    }
}

TEST_F(SidebarTest, MetricsSidebarLayoutSwitchReplaysIntoTheNewTreeAndCarriesTheCollapse) {
    auto s = make();
    s->update_data(make_frame([](ChartParams& p) { p.levels.atm_iv = 0.25; }), view);
    // Collapsed while portrait is on screen, then checked in landscape: the set of collapsed
    // sections belongs to the panel, not to one tree.
    Probe::click_header(*s, "MARKET");
    EXPECT_EQ(ui().get(COLLAPSED_SECTIONS_KEY), Json::parse(R"j(["MARKET"])j"));
    s->resize(800, 400);
    ASSERT_EQ(Probe::layout_mode(*s), "landscape");
    EXPECT_EQ(text(*s, "atm_iv", "landscape"), "25.00%");
    EXPECT_EQ(Probe::on_screen_rows(*s).at("atm_iv").value, Probe::row(*s, "landscape", "atm_iv").value);
    EXPECT_TRUE(Probe::container(*s, "landscape", "MARKET")->isHidden());
    EXPECT_TRUE(Probe::headers(*s, "landscape")[0]->collapsed());
    // A frame now writes the landscape tree only.
    s->update_data(make_frame([](ChartParams& p) { p.levels.atm_iv = 0.30; }), view);
    EXPECT_EQ(text(*s, "atm_iv", "landscape"), "30.00%");
    // The tree that has left the screen keeps its old 25.00%. It is brought up to date when a
    // switch replays the last frame into it.
    EXPECT_EQ(text(*s, "atm_iv", "portrait"), "25.00%");
    Probe::click_header(*s, "MARKET");
    EXPECT_FALSE(Probe::container(*s, "portrait", "MARKET")->isHidden());
    EXPECT_EQ(ui().get(COLLAPSED_SECTIONS_KEY), Json::array());
    // Zero height keeps the mode, whatever the width.
    s->resize(100, 0);
    EXPECT_EQ(Probe::layout_mode(*s), "landscape");
}

TEST_F(SidebarTest, MetricsSidebarLayoutReloadFromConfigEmitsAndSavesNothing) {
    ui().put(PINNED_METRICS_KEY, Json::parse(R"j([["hv20","HV(20)","VOLATILITY"]])j"));
    // The 3 is not a section title. It must be skipped without losing the valid entry beside it.
    ui().put(COLLAPSED_SECTIONS_KEY, Json::parse(R"j(["SKEW", 3])j"));
    auto s = make();
    EXPECT_TRUE(Probe::container(*s, "portrait", "SKEW")->isHidden());
    Probe::click_header(*s, "MARKET");
    // The reset: the configuration holds the defaults again.
    ui().put(PINNED_METRICS_KEY, Json::parse(R"j([["vpr","VRP Intraday","RISK PREMIUM"]])j"));
    ui().erase(COLLAPSED_SECTIONS_KEY);
    // Taken after the test's own changes, so a difference after the reload could come only from
    // the panel saving something.
    const auto generation = ui().generation();
    s->reload_from_config();
    EXPECT_EQ(ui().generation(), generation);
    EXPECT_TRUE(spies.pinned.empty());
    EXPECT_TRUE(spies.updates.empty());
    EXPECT_FALSE(Probe::pin(*s, "portrait", "hv20")->isChecked());
    EXPECT_TRUE(Probe::pin(*s, "landscape", "vpr")->isChecked());
    EXPECT_EQ(Probe::pin(*s, "landscape", "vpr")->toolTip(), "Unpin from toolbar");
    // SKEW came from the configuration and MARKET from a click. Both have to open, so the reload
    // replaces the collapsed set and does not add to it.
    for (const char* title : {"SKEW", "MARKET"}) {
        EXPECT_FALSE(Probe::container(*s, "portrait", title)->isHidden()) << title;
        EXPECT_FALSE(Probe::container(*s, "landscape", title)->isHidden()) << title;
    }
    EXPECT_TRUE(Probe::collapsed_sections(*s).empty());
}

TEST_F(SidebarTest, MetricsSidebarThemePassRestylesEveryPinAndClearsTheGradient) {
    auto s = make();
    s->update_data(make_frame([](ChartParams& p) {
                       p.daily.vrp_daily_series = series_of({0.01, 0.03});
                       p.levels.vrp_global = 0.02;
                   }),
                   view);
    EXPECT_TRUE(Probe::gradient(*s).pos().has_value());
    const int styles = Probe::writes(*s).styles;
    Probe::apply_theme(*s);
    EXPECT_FALSE(Probe::gradient(*s).pos().has_value());
    // One new sheet for each pin button in both trees, 2 x 23, and none for the value labels.
    EXPECT_EQ(Probe::writes(*s).styles - styles, 46);
}

// ---------------------------------------------------------------- kept pictures

// The picture of `label` as a plain QLabel of the same text, sheet, alignment and place paints it;
// a colour of the label's own is the twin's sheet colour.
QImage twin_picture(QLabel& label) {
    QLabel twin(label.parentWidget());
    // Name and role are copied because style sheet selectors can match on them; without them the
    // twin could be styled by other rules.
    twin.setObjectName(label.objectName());
    twin.setProperty("role", label.property("role"));
    QString sheet = label.styleSheet();
    if (const auto* cached = dynamic_cast<const CachedTextLabel*>(&label); cached && cached->text_colour())
        sheet += QStringLiteral("QLabel { color: %1; }").arg(cached->text_colour()->name());
    twin.setStyleSheet(sheet);
    twin.setTextFormat(label.textFormat());
    twin.setAlignment(label.alignment());
    twin.setContentsMargins(label.contentsMargins());
    twin.setText(label.text());
    twin.setGeometry(label.geometry());
    twin.show();
    return twin.grab().toImage();
}

// Paints real pixels under an application-wide theme. Each picture is compared with the earlier
// one, to prove the change shows, and with a fresh twin, to prove that it is the right one.
TEST_F(SidebarTest, MetricsSidebarPaintANewValueAndANewThemeReachTheKeptPictures) {
    // The sheet belongs to the application and outlives this test, so it is saved here and put
    // back at the end.
    const QString app_sheet = qApp->styleSheet();
    get_theme_manager().set_app(qobject_cast<QApplication*>(QCoreApplication::instance()));
    get_theme_manager().apply_theme("tallmere");
    auto s = make();
    const auto frame = [](double hv, double gamma) {
        return make_frame([=](ChartParams& p) {
            p.levels.hv20 = hv;
            p.levels.net_gamma = gamma;
        });
    };
    s->update_data(frame(0.12, 2.4e9), view);
    QCoreApplication::processEvents();
    QLabel& hv = *Probe::row(*s, "portrait", "hv20").value;
    QLabel& gamma = *Probe::row(*s, "portrait", "net_gamma").value;
    QLabel& name = *Probe::row(*s, "portrait", "hv20").name;
    const QImage hv_before = hv.grab().toImage(), gamma_before = gamma.grab().toImage();
    const QImage name_before = name.grab().toImage();
    EXPECT_EQ(hv_before, twin_picture(hv));

    // Same width, new digits; then a sign flip that recolours.
    s->update_data(frame(0.13, -2.4e9), view);
    QCoreApplication::processEvents();
    EXPECT_NE(hv.grab().toImage(), hv_before);
    EXPECT_EQ(hv.grab().toImage(), twin_picture(hv));
    EXPECT_NE(gamma.grab().toImage(), gamma_before);
    EXPECT_EQ(gamma.grab().toImage(), twin_picture(gamma));

    get_theme_manager().apply_theme("light");
    s->update_data(frame(0.13, -2.4e9), view);
    QCoreApplication::processEvents();
    EXPECT_NE(name.grab().toImage(), name_before) << "the row name takes the new theme";
    EXPECT_EQ(name.grab().toImage(), twin_picture(name));
    EXPECT_EQ(hv.grab().toImage(), twin_picture(hv));
    qApp->setStyleSheet(app_sheet);
}

// Two panels fed alike side by side on one ground, one without its replay: after each step and
// the repaints of the frame that made it, both show the same, the step shows, and a step that
// moved nothing is replayed without a paint.
TEST_F(SidebarTest, MetricsSidebarPaintTheReplayedPanelShowsWhatAPaintedOneShows) {
    using Replay = detail::SubtreeReplayProbe;
    host->setObjectName("ground");
    host->setStyleSheet("QWidget#ground { background: #101018; }");
    auto replayed = make();
    auto painted = make();
    // Landscape makes a panel 460 px wide in the last step, so an offset of 480 keeps the two
    // apart, and 480 + 460 still fits the host's 1000.
    painted->move(480, 0);
    // Qt deletes a widget's effect when it is set to null, so this panel is painted in the
    // ordinary way from here on and serves as the reference.
    painted->setGraphicsEffect(nullptr);
    painted->show();  // made after its parent was shown
    QCoreApplication::processEvents();
    const SubtreeReplay* replay = Replay::of(*replayed);
    ASSERT_NE(replay, nullptr);
    const auto frame = [](double hv, double gamma) {
        return make_frame([=](ChartParams& p) {
            p.levels.hv20 = hv;
            p.levels.net_gamma = gamma;
        });
    };
    // Whole repaints straight after the step, then the layouts settle and the panels repaint.
    const auto shot = [&] {
        for (int i = 0; i < 3; ++i) host->repaint();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        for (int i = 0; i < 2; ++i) host->repaint();
        return QGuiApplication::primaryScreen()->grabWindow(host->winId()).toImage();
    };
    const auto part = [](const QImage& img, const QWidget& w) {
        const qreal dpr = img.devicePixelRatio();
        // Widget positions are in logical pixels and the image is in device pixels, hence the
        // factor.
        return img.copy(QRect(w.pos() * dpr, w.size() * dpr));
    };
    // What each step does to both panels, and whether it moves a pixel.
    struct Step {
        const char* what;
        std::function<void(MetricsSidebar&)> apply;
        // False marks a step that must leave the picture unchanged. It keeps a comparison of two
        // equal but wrong panels from passing, because each step is also held against the picture
        // before it.
        bool shows = true;
    };
    // The steps build on one another and are applied to both panels in the same order, so their
    // order matters: a new one starts from the state the steps above it left.
    const Step steps[] = {
        {"a first frame", [&](MetricsSidebar& s) { s.update_data(frame(0.12, 2.4e9), view); }},
        {"the same frame", [&](MetricsSidebar& s) { s.update_data(frame(0.12, 2.4e9), view); }, false},
        {"new values", [&](MetricsSidebar& s) { s.update_data(frame(0.13, -2.4e9), view); }},
        {"a collapsed section", [](MetricsSidebar& s) { Probe::click_header(s, "VOLATILITY"); }},
        {"a pin", [](MetricsSidebar& s) { Probe::pin(s, "portrait", "net_gamma")->click(); }},
        {"a hovered pin", [](MetricsSidebar& s) {
             QToolButton* pin = Probe::pin(s, "portrait", "daily_change_pct");
             // Stands in for the mouse pointer. Setting the attribute does not ask for a paint, so
             // the update is requested by hand.
             pin->setAttribute(Qt::WA_UnderMouse, true);
             pin->update();
         }},
        {"tabified", [](MetricsSidebar& s) { s.set_tabified(true); }, false},
        {"a tab gap", [](MetricsSidebar& s) { s.set_tab_gap(TabGapSpan{.x1 = 20.0, .x2 = 120.0}); }},
        {"a new theme", [](MetricsSidebar& s) {
             get_theme_manager().apply_theme("light");
             Probe::apply_theme(s);
         }},
        {"landscape", [](MetricsSidebar& s) { s.resize(460, 300); }},
    };
    QImage before = part(shot(), *replayed);
    for (const Step& step : steps) {
        const int replays = Replay::replays(*replay);
        step.apply(*replayed);
        step.apply(*painted);
        const QImage after = shot();
        EXPECT_EQ(part(after, *replayed), part(after, *painted)) << step.what;
        if (step.shows) {
            EXPECT_NE(part(after, *replayed), before) << step.what << ": the step must show";
        } else {
            EXPECT_EQ(part(after, *replayed), before) << step.what;
        }
        if (std::string(step.what) == "the same frame") {
            // Three more repaints of the host must leave the paint count where it is and raise the
            // replay count by at least three, one for each repaint.
            const int paints = Replay::paints(*replay);
            for (int i = 0; i < 3; ++i) host->repaint();
            EXPECT_EQ(Replay::paints(*replay), paints) << "an unchanged panel is not painted again";
            EXPECT_GE(Replay::replays(*replay), replays + 3);
        }
        // The reference moves on with each step, so a step is compared with the state just before
        // it and not with the first picture.
        before = part(after, *replayed);
    }
}

// 12.00% and 10.00% take the same width, so the new value must not move its cell. A wider text has
// to enlarge the cell's size hint, or the value would be cut.
TEST_F(SidebarTest, MetricsSidebarPaintAValueOfTheSameWidthLeavesTheLayoutAlone) {
    auto s = make();
    s->update_data(make_frame([](ChartParams& p) { p.levels.hv20 = 0.12; }), view);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // the nested layouts settle
    QLabel& hv = *Probe::row(*s, "portrait", "hv20").value;
    QWidget* cell = hv.parentWidget();
    const QRect before = cell->geometry();
    s->update_data(make_frame([](ChartParams& p) { p.levels.hv20 = 0.1; }), view);
    EXPECT_EQ(Probe::row(*s, "portrait", "hv20").value->text().toStdString(), "10.00%");
    QCoreApplication::processEvents();
    EXPECT_EQ(cell->geometry(), before);
    EXPECT_EQ(hv.size(), cell->size()) << "the value fills its cell";
    // A longer text widens the hint, and the layout follows it.
    const QSize hint = cell->sizeHint();
    // This text is set directly on the label, past the panel's own update, so the cell has to be
    // refitted by an explicit call.
    hv.setText(QStringLiteral("0000000000000000000000.00%"));
    Probe::refit(*s, "portrait", "hv20");
    EXPECT_GT(cell->sizeHint().width(), hint.width());
}

}  // namespace
}  // namespace pelko::test
