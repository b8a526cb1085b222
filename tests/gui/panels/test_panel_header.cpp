// The header bar: layout, pill width, state kept across rebuilds, teardown under deferred delete,
// and the title's accent separators.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>

#include "gui/fonts.h"
#include "gui/panels/panel_header.h"
#include "gui/theme/theme_manager.h"
#include "gui/panels/sample_panel.h"

namespace pelko::test {
namespace {

// Builds header bars with create_panel_header and reads their widgets back through the panel, its
// Probe and findChild. A bar comes out with no parent, so the test that made it must delete it,
// while the panel keeps references to the current bar's widgets and state, such as futures mode,
// that outlasts the bar. The title tests need no panel: one checks the separator geometry, the
// other uses it to sort painted pixels.
const PanelClass FULL_CLASS{.PANEL_ID = "full", .PANEL_TITLE = "Gamma | Regime", .USES_FUTURES_SCALE = true,
                            .HAS_SETTINGS_COG = true};

// deleteLater only posts an event, and no event loop runs inside a test body. A null receiver with
// this event type delivers the pending deletes of all objects at once.
void flush_deferred_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(PanelHeader, BuildsTheBarWithItsWidgets) {
    auto panel = BasePanel::create<SamplePanel>(FULL_CLASS);
    std::unique_ptr<detail::HeaderBar> bar(panel->create_panel_header());
    EXPECT_EQ(bar->parent(), nullptr);
    EXPECT_EQ(bar->objectName(), "panel_header_bar");
    EXPECT_EQ(bar->sizeHint().height(), 26);
    EXPECT_EQ(bar->minimumSizeHint().height(), 26);
    EXPECT_EQ(bar->layout()->contentsMargins(), QMargins(7, 0, 7, 0));
    auto* title = bar->findChild<detail::HeaderTitle*>("panel_header_title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "GAMMA | REGIME");  // one segment until set_segments
    EXPECT_EQ(title->segments().size(), 1u);
    EXPECT_TRUE(title->styleSheet().isEmpty());

    ASSERT_TRUE(Probe::settings_btn(*panel));
    QFont font = Probe::settings_btn(*panel)->font();
    EXPECT_EQ(font.pixelSize(), 10);
    // The advance is truncated before the fixed 18 pixels are added: a text 52.7 wide gives 52 +
    // 18 = 70.
    const int expected = static_cast<int>(QFontMetricsF(font).horizontalAdvance("SETTINGS")) + 18;
    EXPECT_EQ(Probe::settings_btn(*panel)->width(), expected);
    EXPECT_EQ(Probe::settings_btn(*panel)->toolTip(), "Panel settings");
    ASSERT_TRUE(Probe::settings_divider(*panel));
    EXPECT_EQ(Probe::settings_divider(*panel)->size(), QSize(1, 11));
    ASSERT_TRUE(Probe::futures_pill(*panel));
    // isHidden reads the widget's own flag. isVisible would be false here whatever the mode, as
    // the bar is never shown.
    EXPECT_TRUE(Probe::futures_pill(*panel)->isHidden());
    EXPECT_EQ(panel->maximize_button()->size(), QSize(20, 20));
    EXPECT_TRUE(panel->maximize_button()->icon().isNull());  // icons come from the theme pass

    auto plain = BasePanel::create<SamplePanel>();
    std::unique_ptr<detail::HeaderBar> plain_bar(plain->create_panel_header());
    EXPECT_FALSE(Probe::settings_btn(*plain));
    EXPECT_FALSE(Probe::settings_divider(*plain));
    EXPECT_FALSE(Probe::futures_pill(*plain));
}

TEST(PanelHeader, StateRecordedWithoutHeaderReachesTheNextOne) {
    auto panel = BasePanel::create<SamplePanel>(FULL_CLASS);
    panel->set_futures_mode(true);
    panel->update_maximize_icon(true);
    // Repeating the call must keep the restore icon: the argument sets the state and does not
    // toggle it.
    panel->update_maximize_icon(true);
    EXPECT_EQ(Probe::maximize_icon_name(*panel), Probe::RESTORE_ICON);
    std::unique_ptr<detail::HeaderBar> bar(panel->create_panel_header());
    EXPECT_FALSE(Probe::futures_pill(*panel)->isHidden());
    panel->set_header_docked(true);
    EXPECT_FALSE(panel->maximize_button()->icon().isNull());
    EXPECT_FALSE(panel->close_button()->icon().isNull());
    panel->set_futures_mode(false);
    EXPECT_TRUE(Probe::futures_pill(*panel)->isHidden());
}

TEST(PanelHeader, DeferredDeleteOfAnOldBarLeavesTheNewOne) {
    auto panel = BasePanel::create<SamplePanel>(FULL_CLASS);
    panel->with_toggle = true;
    // Raw pointers, since deleteLater below takes over the deletion and a unique_ptr would delete
    // a second time.
    auto* old_bar = panel->create_panel_header();
    auto* new_bar = panel->create_panel_header();
    old_bar->deleteLater();
    flush_deferred_deletes();
    // The panel already referred to new_bar when the old bar died, so that death must not clear
    // references that have moved on.
    EXPECT_EQ(Probe::header_bar(*panel), new_bar);
    EXPECT_TRUE(Probe::settings_btn(*panel));
    EXPECT_TRUE(panel->_toggle);
    EXPECT_EQ(panel->close_button()->parentWidget(), new_bar);

    new_bar->deleteLater();
    flush_deferred_deletes();
    EXPECT_FALSE(Probe::header_bar(*panel));
    EXPECT_FALSE(Probe::futures_pill(*panel));
    EXPECT_FALSE(Probe::settings_btn(*panel));
    EXPECT_FALSE(Probe::settings_divider(*panel));
    EXPECT_FALSE(panel->maximize_button());
    EXPECT_FALSE(panel->close_button());
    EXPECT_FALSE(panel->_toggle);
    const int before = panel->theme_passes;
    panel->apply_theme();  // touches no header widget
    panel->set_header_docked(false);
    EXPECT_EQ(panel->theme_passes, before + 1);
}

TEST(PanelHeader, SeparatorSlotsRoundInward) {
    QFont font = ui_font(10);
    const std::vector<QString> segments{"VANNA", "OI", "0DTE"};
    const QRectF rect(3, 0, 400, 20);
    const QRegion seps = detail::HeaderTitle::separator_slots(segments, font, rect);
    const QFontMetricsF m(font);
    // Starts round up and ends round down, so a slot stays out of the pixel columns shared with
    // neighbouring letters. With the text at 3, prefixes of 40.3 and 52.6 give 43.3 up to 44 and
    // 55.6 down to 55, a slot 11 wide.
    const int s1 = static_cast<int>(std::ceil(3 + m.horizontalAdvance("VANNA")));
    const int e1 = static_cast<int>(std::floor(3 + m.horizontalAdvance("VANNA | ")));
    const int s2 = static_cast<int>(std::ceil(3 + m.horizontalAdvance("VANNA | OI")));
    const int e2 = static_cast<int>(std::floor(3 + m.horizontalAdvance("VANNA | OI | ")));
    QRegion expected = QRegion(s1, 0, e1 - s1, 20) + QRegion(s2, 0, e2 - s2, 20);
    EXPECT_EQ(seps, expected);
    EXPECT_TRUE(detail::HeaderTitle::separator_slots({"ONE"}, font, rect).isEmpty());
}

// Accent pixels appear only inside the separator slots; a one-part title never shows the accent.
TEST(PanelHeader, TitlePaintsSeparatorsInTheAccent) {
    // Accent red and text green share no channel, so red above 100 with green below 50 marks the
    // accent even on softened glyph edges: 60% cover over black gives red 153 and counts, 30%
    // gives about 76 and is ignored.
    const QColor accent("#ff0000");
    for (const auto& segments : {std::vector<QString>{"VANNA", "OPEN INTEREST", "0DTE"}, std::vector<QString>{"ALONE"}}) {
        detail::HeaderTitle title(segments.front());
        title.setStyleSheet("QLabel { color: #00ff00; background: #000000; font-size: 14px; }");
        title.set_segments(segments, accent);
        title.resize(400, 20);
        // The sheet's 14px font reaches title.font() when the label is polished. Slots measured
        // with an earlier font would not match the painted text.
        title.ensurePolished();
        QImage img(title.size(), QImage::Format_ARGB32);
        img.fill(Qt::black);
        title.render(&img);
        const QRegion seps = detail::HeaderTitle::separator_slots(segments, title.font(), QRectF(title.contentsRect()));
        int accent_inside = 0, accent_outside = 0;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.red() > 100 && c.green() < 50) (seps.contains(QPoint(x, y)) ? accent_inside : accent_outside)++;
            }
        }
        EXPECT_EQ(accent_outside, 0);
        if (segments.size() > 1) {
            EXPECT_GT(accent_inside, 0);
        } else {
            EXPECT_EQ(accent_inside, 0);
        }
    }
}

}  // namespace
}  // namespace pelko::test
