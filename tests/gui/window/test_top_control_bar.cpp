// The top bar's construction (tree, object names, roles), the home button's logo and its
// fallback, the launcher chips (groups, clicks, the flash and its timer, icons, square sizing)
// and the relays to and from the instrument card.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>

#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QAction>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "gui/window/window_test_support.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

using Bar = pelko::TopControlBar;
using Probe = detail::TopControlBarProbe;

// Every call builds a new pixmap and icon, so two icons of the same colour still differ in
// cacheKey(). A test that compares keys must keep the icon it passed in.
QIcon solid_icon(const QColor& c) {
    QPixmap px(16, 16);
    px.fill(c);
    return QIcon(px);
}

// The flash's timer, held by the test instead of the event loop.
struct ScheduledCall {
    // Goes null by itself when the object is destroyed, so a call held past its chip's life can
    // tell that the chip is gone.
    QPointer<QObject> context;
    int ms;
    std::function<void()> fn;
    // Runs the callback at once, whatever ms says, and only while the context lives, as a Qt
    // single-shot timer with a context object would. The entry stays in the list, so a second
    // fire() would run it again.
    void fire() const {
        if (context) fn();
    }
};

// Fixture that owns one bar and records the delayed calls it asks for. The sandbox is declared
// first, so it is set up before any bar exists and outlives it. No bar is built until a test calls
// make(), which leaves room to hide resources or start a log capture beforehand.
class TopControlBar : public ::testing::Test {
protected:
    WindowSandbox sandbox;
    std::unique_ptr<Bar> bar;
    std::vector<ScheduledCall> scheduled;

    // Builds the bar without a parent, so the unique_ptr is its only owner, and swaps in a
    // scheduler that just records. No test then waits for real time: a flash ends when the test
    // fires the recorded call.
    Bar& make() {
        bar = std::make_unique<Bar>(nullptr, "SPX", "ES");
        Probe::set_schedule(*bar, [this](QObject* ctx, int ms, std::function<void()> fn) {
            scheduled.push_back({ctx, ms, std::move(fn)});
        });
        return *bar;
    }
};

TEST_F(TopControlBar, BuildsTheRowOfGroupsWithTheirNamesAndRoles) {
    Bar& b = make();
    // The name comes from the meta-object: without Q_OBJECT in the class this would be the base
    // class's name.
    EXPECT_EQ(std::string(b.metaObject()->className()), "pelko::TopControlBar");
    QHBoxLayout* row = Probe::main_layout(b);
    EXPECT_EQ(row->spacing(), 4);
    EXPECT_EQ(row->contentsMargins(), QMargins(0, 0, 0, 0));
    // divider, intraday, big picture, divider, controls, pins box, trailing stretch
    ASSERT_EQ(row->count(), 7);
    EXPECT_EQ(row->itemAt(0)->widget()->property("role").toString(), "divider");
    EXPECT_EQ(row->itemAt(1)->widget(), Probe::intraday_group(b));
    EXPECT_EQ(row->itemAt(2)->widget(), Probe::big_picture_group(b));
    EXPECT_EQ(row->itemAt(3)->widget()->property("role").toString(), "divider");
    EXPECT_EQ(row->itemAt(4)->widget(), Probe::controls_group(b));
    EXPECT_EQ(row->itemAt(5)->widget(), Probe::pins_group(b));
    // The pins box has the row's only stretch factor, so once shown it takes the spare width.
    // While it is hidden the layout skips it, and the spacer with factor 0 behind it takes that
    // width instead.
    EXPECT_EQ(row->stretch(5), 1);
    EXPECT_NE(row->itemAt(6)->spacerItem(), nullptr);
    EXPECT_EQ(row->stretch(6), 0);
    EXPECT_EQ(Probe::intraday_group(b)->objectName(), "intraday_group");
    EXPECT_EQ(Probe::big_picture_group(b)->objectName(), "big_picture_group");
    EXPECT_EQ(Probe::controls_group(b)->objectName(), "controls_group");
    EXPECT_EQ(Probe::pins_group(b)->objectName(), "pins_group");
    EXPECT_EQ(Probe::controls_group(b)->layout()->contentsMargins(), QMargins(6, 2, 6, 2));
    EXPECT_TRUE(Probe::pins_group(b)->isHidden());

    // The controls group's row: strike, time, link, crosshair, divider, rate, divider, card.
    auto* controls = static_cast<QHBoxLayout*>(Probe::controls_group(b)->layout());
    ASSERT_EQ(controls->count(), 8);
    // Slider blocks keep their base width, wider only where the caption and the widest value
    // the slider can show would not fit in the font in use.
    const auto fits = [](QWidget* block, int base, const char* widest_value) {
        // Relies on the block holding exactly two labels, the caption first and the value second;
        // with any other number the check fails rather than reading a wrong label.
        const auto labels = block->findChildren<QLabel*>();
        if (labels.size() != 2 || block->width() < base) return false;
        // Measured, not fixed, because the font differs between machines. With a 60 px caption and
        // a 75 px value the need is 60 + 8 + 75 + 8 = 151, so a base of 160 is enough; with a 90
        // px value it is 166 and the block must be wider than its base.
        const int need = QFontMetrics(labels[0]->font()).horizontalAdvance(labels[0]->text()) + 8 +
                         QFontMetrics(labels[1]->font()).horizontalAdvance(widest_value) + 8;
        return block->width() >= need;
    };
    EXPECT_TRUE(fits(controls->itemAt(0)->widget(), 160, "100 strikes"));
    EXPECT_TRUE(fits(controls->itemAt(1)->widget(), 140, "Full Day"));
    EXPECT_EQ(controls->itemAt(2)->widget(), Probe::link_btn(b));
    EXPECT_EQ(controls->itemAt(3)->widget(), Probe::crosshair_btn(b));
    EXPECT_TRUE(fits(controls->itemAt(5)->widget(), 160, "1 sec"));
    EXPECT_EQ(controls->itemAt(6)->widget(), Probe::instrument_sep_left(b));
    EXPECT_EQ(controls->itemAt(7)->widget(), b.instrument_card());

    // The pinned band: an HScrollArea of fixed height around the drop zone and its row.
    EXPECT_EQ(Probe::pinned_scroll(b)->height(), 40);
    EXPECT_EQ(Probe::pinned_scroll(b)->widget(), Probe::drop_zone(b));
    EXPECT_EQ(Probe::pill_row(b)->count(), 1);
    EXPECT_EQ(Probe::pill_row(b)->spacing(), Bar::PILL_SPACING);

    // The home button stays outside the bar.
    QToolButton* home = b.main_button();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->objectName(), "pelko_home_btn");
    // With no parent the button is neither laid out in the bar nor deleted as one of its children.
    EXPECT_EQ(home->parent(), nullptr);
    EXPECT_EQ(home->toolTip(), "About Tallmere Pelko");
    // The starting sizes: the icon is 8 px smaller than the square chip, 4 px on each side.
    EXPECT_EQ(b.toolbar_button_size(), 40);
    EXPECT_EQ(b.icon_px(), 32);
}

TEST_F(TopControlBar, LogoLoadsAsA256PixelPictureInALabel) {
    Bar& b = make();
    ASSERT_NE(b.icon_label(), nullptr);
    EXPECT_EQ(b.icon_label()->parent(), b.main_button());
    // The label lies on top of the button; without this attribute it would receive the mouse
    // events meant for the button below.
    EXPECT_TRUE(b.icon_label()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(b.logo_pixmap().size(), QSize(256, 256));
    EXPECT_TRUE(b.main_button()->text().isEmpty());
}

TEST_F(TopControlBar, MissingArtworkFallsBackToLetters) {
    LogCapture logs;
    // Must stand before make(): the bar loads its artwork while it is constructed, so hiding the
    // files later would change nothing. The log capture comes first for the same reason.
    ResourcesHidden hidden({Bar::LOGO_FILE, Bar::LINK_ICON, Bar::CROSSHAIR_ICON});
    Bar& b = make();
    EXPECT_EQ(b.icon_label(), nullptr);
    EXPECT_TRUE(b.logo_pixmap().isNull());
    EXPECT_EQ(b.main_button()->text(), "P");
    EXPECT_TRUE(logs.contains("[TOP_BAR] Failed to load Pelko logo: ", "WARNING"));
    EXPECT_EQ(Probe::link_btn(b)->text(), "L");
    EXPECT_TRUE(Probe::link_btn(b)->icon().isNull());
    EXPECT_TRUE(logs.contains("[TOP_BAR] Failed to load link icon: ", "WARNING"));
    EXPECT_EQ(Probe::crosshair_btn(b)->text(), "Sync");
    EXPECT_EQ(logs.count("crosshair"), 0);  // silently
    // The toggles work as before.
    EXPECT_TRUE(b.get_link_range());
    EXPECT_TRUE(b.get_crosshair_sync());
}

TEST_F(TopControlBar, ArtworkFilesAreReadWhenPresent) {
    Bar& b = make();
    // The counterpart of the letter fallback: a button with its artwork carries no text, so icon
    // and letters never show together here.
    EXPECT_FALSE(Probe::link_btn(b)->icon().isNull());
    EXPECT_EQ(Probe::link_btn(b)->iconSize(), QSize(18, 18));
    EXPECT_TRUE(Probe::link_btn(b)->text().isEmpty());
    EXPECT_FALSE(Probe::crosshair_btn(b)->icon().isNull());
    EXPECT_TRUE(Probe::crosshair_btn(b)->text().isEmpty());
}

TEST_F(TopControlBar, LaunchersGoToTheirGroupInRegistrationOrderAndEmitTheirId) {
    Bar& b = make();
    QSignalSpy clicks(&b, &Bar::launcher_clicked);
    b.register_launcher("exposure", solid_icon(Qt::red), "Exposure", "intraday");
    b.register_launcher("vrp", solid_icon(Qt::blue), "Daily VRP", "big_picture");
    // An empty category and an omitted one both land in the intraday group, which is why that row
    // ends up with three chips: exposure, odd and skew.
    b.register_launcher("odd", QIcon(), "Odd", "");
    b.register_launcher("skew", solid_icon(Qt::green), "Skew");
    EXPECT_EQ(Probe::intraday_row(b)->count(), 3);
    // The chip, then the overflow button, which stays last.
    EXPECT_EQ(Probe::big_picture_row(b)->count(), 2);
    EXPECT_EQ(Probe::big_picture_row(b)->itemAt(0)->widget(), Probe::launcher(b, "vrp"));
    EXPECT_EQ(Probe::big_picture_row(b)->itemAt(1)->widget()->objectName(), "launcher_overflow_btn");
    EXPECT_EQ(Probe::intraday_row(b)->itemAt(0)->widget(), Probe::launcher(b, "exposure"));
    EXPECT_EQ(Probe::intraday_row(b)->itemAt(1)->widget(), Probe::launcher(b, "odd"));
    EXPECT_EQ(Probe::intraday_row(b)->itemAt(2)->widget(), Probe::launcher(b, "skew"));

    QToolButton* chip = Probe::launcher(b, "exposure");
    EXPECT_EQ(chip->property("role").toString(), "toolbar-chip");
    EXPECT_EQ(chip->size(), QSize(40, 40));
    EXPECT_EQ(chip->iconSize(), QSize(32, 32));
    EXPECT_FALSE(chip->isCheckable());
    EXPECT_TRUE(chip->text().isEmpty());
    EXPECT_EQ(chip->toolTip(), "Exposure\nOpens a new panel instance.");
    EXPECT_TRUE(Probe::launcher(b, "odd")->icon().isNull());

    // Two clicks in a row must give two signals: a chip opens a panel each time and is no toggle,
    // so it also stays unchecked afterwards.
    chip->click();
    chip->click();
    Probe::launcher(b, "vrp")->click();
    ASSERT_EQ(clicks.count(), 3);
    EXPECT_EQ(clicks[0][0].toString(), "exposure");
    EXPECT_EQ(clicks[2][0].toString(), "vrp");
    EXPECT_FALSE(chip->isChecked());
}

TEST_F(TopControlBar, ARepeatedIdAddsAChipAndTheMapFollowsTheNewer) {
    Bar& b = make();
    QSignalSpy clicks(&b, &Bar::launcher_clicked);
    b.register_launcher("exposure", solid_icon(Qt::red), "Exposure");
    // Has to be fetched before the second registration; from then on the lookup by id returns only
    // the newer chip.
    QToolButton* first = Probe::launcher(b, "exposure");
    b.register_launcher("exposure", solid_icon(Qt::red), "Exposure");
    QToolButton* second = Probe::launcher(b, "exposure");
    EXPECT_NE(first, second);
    EXPECT_EQ(Probe::intraday_row(b)->count(), 2);
    // The older chip is out of the map but still in the row, and its click still sends the id it
    // was registered with.
    first->click();
    second->click();
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks[0][0].toString(), "exposure");
    EXPECT_EQ(clicks[1][0].toString(), "exposure");
    // Flashing looks the chip up by id, so only the newer of the two gets the outline.
    b.flash_launcher("exposure");
    EXPECT_TRUE(first->styleSheet().isEmpty());
    EXPECT_FALSE(second->styleSheet().isEmpty());
}

TEST_F(TopControlBar, FlashIsAWarningOutlineClearedAfter200Ms) {
    Bar& b = make();
    b.register_launcher("exposure", solid_icon(Qt::red), "Exposure");
    QToolButton* chip = Probe::launcher(b, "exposure");
    // An id nobody registered is ignored: no style is set and, just as important, no timer is
    // started.
    b.flash_launcher("unknown");
    EXPECT_TRUE(scheduled.empty());
    EXPECT_TRUE(chip->styleSheet().isEmpty());

    b.flash_launcher("exposure");
    // Passing the theme's colour through QColor::name() gives the #rrggbb form, so the comparison
    // does not depend on how the theme spells the colour.
    const std::string warn = QColor(QString::fromStdString(get_theme_color("accent_warning"))).name().toStdString();
    EXPECT_EQ(chip->styleSheet().toStdString(),
              "QToolButton { background: transparent; color: " + warn + "; border: 1px solid " + warn +
                  "; border-radius: 2px; padding: 0px; font-size: 12px; font-weight: 900; }");
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].ms, 200);
    // The chip itself is the context, not the bar, so the pending call dies with the chip.
    EXPECT_EQ(scheduled[0].context, chip);

    // A second flash within the time ends with the first one's timer.
    b.flash_launcher("exposure");
    ASSERT_EQ(scheduled.size(), 2u);
    // Each flash schedules its own clearing and does not cancel the earlier one. A chip flashed at
    // 0 and again at 150 ms loses its outline at 200 ms, 50 ms into the second flash.
    scheduled[0].fire();
    EXPECT_TRUE(chip->styleSheet().isEmpty());
}

TEST_F(TopControlBar, FlashOfAChipThatIsGoneRunsNothing) {
    Bar& b = make();
    b.register_launcher("exposure", solid_icon(Qt::red), "Exposure");
    b.flash_launcher("exposure");
    ASSERT_EQ(scheduled.size(), 1u);
    // Deletes the chip while its clearing call is pending. The callback would touch a dead button
    // if the context did not guard it.
    delete Probe::launcher(b, "exposure");
    EXPECT_EQ(scheduled[0].context, nullptr);
    scheduled[0].fire();  // nothing to touch
}

TEST_F(TopControlBar, ChipsAreSquaresOfTheBarHeight) {
    Bar& b = make();
    b.register_launcher("exposure", solid_icon(Qt::red), "Exposure");
    b.register_launcher("blank", QIcon(), "Blank", "big_picture");
    struct Case {
        int height;
        int edge;
        int icon;
    };
    // The edge is the height but at least 1, and the icon is the edge less 8, also at least 1. So
    // 48 gives 48 and 40, 9 gives 9 and 1, while 0 and -5 both give 1 and 1. The row for 52 comes
    // last because the steps after the loop build on that size.
    for (const Case& c : std::vector<Case>{{48, 48, 40}, {9, 9, 1}, {10, 10, 2}, {0, 1, 1}, {-5, 1, 1}, {52, 52, 44}}) {
        b.set_toolbar_button_size(c.height);
        EXPECT_EQ(b.toolbar_button_size(), c.edge) << c.height;
        EXPECT_EQ(b.icon_px(), c.icon) << c.height;
        EXPECT_EQ(Probe::launcher(b, "exposure")->size(), QSize(c.edge, c.edge));
        EXPECT_EQ(Probe::launcher(b, "exposure")->iconSize(), QSize(c.icon, c.icon));
        EXPECT_EQ(Probe::launcher(b, "blank")->size(), QSize(c.edge, c.edge));
    }
    // The current edge again touches no chip, also one registered since.
    b.register_launcher("later", solid_icon(Qt::blue), "Later");
    QToolButton* later = Probe::launcher(b, "later");
    // A chip registered after a size change starts at the current edge, 52, not at the initial 40.
    EXPECT_EQ(later->size(), QSize(52, 52));
    // Puts the chip at a size the bar would never give it now, so any resizing by the next call
    // would show. Since 52 is already the edge, the call must leave the 30 alone.
    later->setFixedSize(30, 30);
    b.set_toolbar_button_size(52);
    EXPECT_EQ(later->size(), QSize(30, 30));
}

TEST_F(TopControlBar, ButtonIconIsReplacedOnlyByARealIcon) {
    Bar& b = make();
    b.register_launcher("exposure", solid_icon(Qt::red), "Exposure");
    QToolButton* chip = Probe::launcher(b, "exposure");
    // The key names the icon's content: copies share it and a replaced icon has another, so equal
    // keys prove that the null icon passed next was ignored.
    const qint64 before = chip->icon().cacheKey();
    b.set_button_icon("exposure", QIcon());
    EXPECT_EQ(chip->icon().cacheKey(), before);
    b.set_button_icon("nobody", solid_icon(Qt::blue));
    // Changes the size before the icon is replaced: 30 - 8 = 22, and the new icon must be shown at
    // that size rather than bring its own.
    b.set_toolbar_button_size(30);
    const QIcon blue = solid_icon(Qt::blue);
    b.set_button_icon("exposure", blue);
    EXPECT_EQ(chip->icon().cacheKey(), blue.cacheKey());
    EXPECT_EQ(chip->iconSize(), QSize(22, 22));
}

TEST_F(TopControlBar, RelaysTheCardAndForwardsToIt) {
    Bar& b = make();
    QSignalSpy futures(&b, &Bar::futures_toggled);
    b.set_futures_availability({.futures = false, .delayed_data = true});
    EXPECT_TRUE(b.instrument_card()->delayed_data_mode());
    EXPECT_FALSE(b.instrument_card()->futures_available());
    EXPECT_EQ(b.instrument_card()->futures_button()->toolTip(), "Futures conversion unavailable (using delayed data feed)");
    b.set_futures_availability({.futures = true});
    // Enters history mode before the click, so the futures button is also shown to work there. The
    // first click emits true because futures were not yet selected.
    b.set_history_mode(true, false);
    EXPECT_TRUE(b.instrument_card()->is_history_mode());
    b.instrument_card()->futures_button()->click();
    ASSERT_EQ(futures.count(), 1);
    EXPECT_TRUE(futures[0][0].toBool());
    b.instrument_card()->futures_button()->click();  // already on: the card emits nothing, nor does the bar
    EXPECT_EQ(futures.count(), 1);

    // The tooltip shows the drift with its sign and one decimal, followed by the level; the 6.0
    // basis points do not appear in it.
    b.update_offset_gauge(DriftInfo{.drift_display = 2.0, .abs_bps = 6.0, .level = "poor"}, true, "ES");
    EXPECT_EQ(b.instrument_card()->toolTip(), "ES Drift: +2.0 pts (poor)");

    b.set_active_symbol("NDX");
    EXPECT_EQ(b.instrument_card()->index_button()->text(), "SPX");  // nothing on screen changes

    b.set_instrument_card_visible(false);
    // isHidden() reads the widget's own state. The bar is never shown in this test, so isVisible()
    // would be false both before and after and prove nothing.
    EXPECT_TRUE(b.instrument_card()->isHidden());
    // The divider to the left of the card follows it; left behind, it would end the group with a
    // line next to nothing.
    EXPECT_TRUE(Probe::instrument_sep_left(b)->isHidden());
    b.set_instrument_card_visible(true);
    EXPECT_FALSE(b.instrument_card()->isHidden());
    EXPECT_FALSE(Probe::instrument_sep_left(b)->isHidden());
}

TEST_F(TopControlBar, GroupsStayPackedLeftWhileThePinsBoxIsHidden) {
    Bar& b = make();
    b.register_launcher("exposure", solid_icon(Qt::red), "Exposure");
    // Far wider than the row needs, so any gap or stretching among the groups would move the right
    // edge of the controls.
    b.resize(1800, 48);
    b.show();
    QApplication::processEvents();
    EXPECT_TRUE(Probe::pins_group(b)->isHidden());
    const QRect controls = Probe::controls_group(b)->geometry();
    // QRect::right() is the last pixel inside, hence the + 1. With a single chip, folding saves no
    // width, so the minimum width is the full row's and the controls must end exactly there.
    EXPECT_EQ(controls.right() + 1, b.minimumSizeHint().width());
    b.hide();
}

// Narrower than its full row (a laptop screen), the bar folds the second half of its launcher
// chips from the last one into an overflow button whose menu opens them; at the full row's width
// and above nothing folds.
// At every width the shown items keep their own widths, lie inside the bar and over no other.
TEST_F(TopControlBar, BelowItsFullRowTheLauncherChipsFoldIntoAnOverflowMenu) {
    Bar& b = make();
    const std::vector<std::pair<const char*, const char*>> launchers = {
        {"metrics", "intraday"},     {"launch_exposure", "intraday"}, {"launch_heatmap", "intraday"},
        {"launch_timeseries", "intraday"}, {"gamma_regime", "intraday"}, {"atm_straddle", "intraday"},
        {"vol_skew", "big_picture"}, {"vol_spread", "big_picture"},  {"daily_vrp", "big_picture"}};
    // The list names all intraday launchers before the big-picture ones, so its order is the order
    // on the bar. The checks on folded chips below index into it and depend on that.
    for (const auto& [id, category] : launchers) b.register_launcher(id, solid_icon(Qt::red), id, category);
    b.set_toolbar_button_size(40);
    auto* overflow = b.findChild<QToolButton*>("launcher_overflow_btn");
    ASSERT_NE(overflow, nullptr);
    QSignalSpy clicked(&b, &Bar::launcher_clicked);
    const int full = b.full_row_width();
    const int chip = 40 + 4;  // a chip and the gap before it
    // Nine chips let the last four fold. That frees 4 × 44 px, and the overflow button takes 44
    // back, leaving 3 × 44 = 132 px saved.
    EXPECT_EQ(b.minimumSizeHint().width(), full - 3 * chip);  // four chips fold behind one button
    b.show();
    struct Row {
        int width;
        int shown;  // chips left on the bar
    };
    // Folding one chip gains nothing, as the overflow button fills its place, so at full - 1 two
    // go and 7 stay, saving 44 px. At full - 45 three go, saving 88, and at full - 89 four go,
    // saving 132. The final row is wide again straight after the narrowest, which shows that the
    // chips come back.
    const std::vector<Row> rows = {
        {full + 300, 9}, {full, 9}, {full - 1, 7}, {full - chip, 7}, {full - chip - 1, 6},
        {full - 2 * chip - 1, 5}, {b.minimumSizeHint().width(), 5}, {full + 1, 9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("width " + std::to_string(r.width));
        b.resize(r.width, 48);
        // Lets the resize and the layout take effect before visibility and positions are read.
        QApplication::processEvents();
        int shown = 0;
        std::vector<std::string> folded;
        for (const auto& [id, category] : launchers) {
            QToolButton* c = Probe::launcher(b, id);
            if (c->isVisible()) ++shown;
            else folded.push_back(id);
        }
        EXPECT_EQ(shown, r.shown);
        // The first chips stay; the last ones fold.
        for (std::size_t i = 0; i < folded.size(); ++i) EXPECT_EQ(folded[i], launchers[r.shown + i].first);
        EXPECT_EQ(overflow->isVisible(), r.shown < 9);
        std::vector<QWidget*> items;
        for (QWidget* w : b.findChildren<QWidget*>())
            if (w->isVisible() && (qobject_cast<QToolButton*>(w) || w->property("role") == "divider" ||
                                   w == Probe::controls_group(b)))
                items.push_back(w);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The items sit in different groups, so each rectangle is first mapped to the bar's
            // coordinates; raw geometries would not be comparable.
            const QRect gi(items[i]->mapTo(&b, QPoint(0, 0)), items[i]->size());
            EXPECT_TRUE(b.rect().contains(gi)) << items[i]->objectName().toStdString();
            EXPECT_GE(items[i]->width(), items[i]->minimumSizeHint().width()) << items[i]->objectName().toStdString();
            for (std::size_t k = i + 1; k < items.size(); ++k) {
                // A group always covers its own children; only items that are not nested may count
                // as overlapping.
                if (items[k]->isAncestorOf(items[i]) || items[i]->isAncestorOf(items[k])) continue;
                const QRect gk(items[k]->mapTo(&b, QPoint(0, 0)), items[k]->size());
                EXPECT_FALSE(gi.intersects(gk)) << items[i]->objectName().toStdString() << " over "
                                                << items[k]->objectName().toStdString();
            }
        }
        if (folded.empty()) continue;
        // The menu lists the folded panels in order, and opens them as their chips would.
        QMenu* menu = overflow->findChild<QMenu*>("launcher_overflow_menu");
        ASSERT_NE(menu, nullptr);
        // Emitted by hand in place of opening the popup. The actions are read only after it, so
        // the list is the one for the width just set.
        emit menu->aboutToShow();
        const auto actions = menu->actions();
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(folded.size()));
        for (qsizetype i = 0; i < actions.size(); ++i) EXPECT_EQ(actions[i]->text().toStdString(), folded[i]);
        // The spy lives through all widths; without clearing it the count of 1 would hold only for
        // the first folded row.
        clicked.clear();
        actions.back()->trigger();
        ASSERT_EQ(clicked.count(), 1);
        EXPECT_EQ(clicked[0][0].toString().toStdString(), folded.back());
    }
    b.hide();
}

// A window restored narrower than the bar's full row lays the bar out while it is still hidden,
// once: the chips fold then, without a later resize.
TEST_F(TopControlBar, ABarFirstLaidOutNarrowFoldsAsItsWindowShows) {
    Bar& b = make();
    for (const char* id : {"a", "b", "c", "d"}) b.register_launcher(id, solid_icon(Qt::red), id, "intraday");
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    row->setContentsMargins(0, 0, 0, 0);
    // Hands the bar to the host as a child, while the fixture's unique_ptr still points to it; the
    // last line of the test undoes this.
    row->addWidget(&b);
    // One pixel short of the full row, set before show() and never changed again, so the folding
    // has to come from the first layout alone.
    host.resize(b.full_row_width() - 1, 48);
    host.show();
    QApplication::processEvents();
    EXPECT_TRUE(Probe::launcher(b, "d")->isHidden());
    EXPECT_TRUE(host.findChild<QToolButton*>("launcher_overflow_btn")->isVisible());
    host.hide();
    // Must run before the host goes out of scope, or the host would delete the bar and the
    // unique_ptr would delete it again. The checks above are therefore EXPECT: a failing ASSERT
    // would return early and skip this line.
    b.setParent(nullptr);  // the fixture owns the bar
}

}  // namespace
}  // namespace pelko::test
