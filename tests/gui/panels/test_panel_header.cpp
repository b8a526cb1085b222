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

const PanelClass FULL_CLASS{.PANEL_ID = "full", .PANEL_TITLE = "Gamma | Regime", .USES_FUTURES_SCALE = true,
                            .HAS_SETTINGS_COG = true};

void flush_deferred_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(PanelHeader, BuildsTheBarWithItsWidgets) {
    auto panel = BasePanel::create<SamplePanel>(FULL_CLASS);
    std::unique_ptr<detail::HeaderBar> bar(panel->_create_panel_header());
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

    ASSERT_TRUE(panel->_settings_btn);
    QFont font = panel->_settings_btn->font();
    EXPECT_EQ(font.pixelSize(), 10);
    const int expected = static_cast<int>(QFontMetricsF(font).horizontalAdvance("SETTINGS")) + 18;
    EXPECT_EQ(panel->_settings_btn->width(), expected);
    EXPECT_EQ(panel->_settings_btn->toolTip(), "Panel settings");
    ASSERT_TRUE(panel->_settings_divider);
    EXPECT_EQ(panel->_settings_divider->size(), QSize(1, 11));
    ASSERT_TRUE(panel->_futures_pill);
    EXPECT_TRUE(panel->_futures_pill->isHidden());
    EXPECT_EQ(panel->_maximize_btn->size(), QSize(20, 20));
    EXPECT_TRUE(panel->_maximize_btn->icon().isNull());  // icons come from the theme pass

    auto plain = BasePanel::create<SamplePanel>();
    std::unique_ptr<detail::HeaderBar> plain_bar(plain->_create_panel_header());
    EXPECT_FALSE(plain->_settings_btn);
    EXPECT_FALSE(plain->_settings_divider);
    EXPECT_FALSE(plain->_futures_pill);
}

TEST(PanelHeader, StateRecordedWithoutHeaderReachesTheNextOne) {
    auto panel = BasePanel::create<SamplePanel>(FULL_CLASS);
    panel->set_futures_mode(true);
    panel->_update_maximize_icon(true);
    panel->_update_maximize_icon(true);
    EXPECT_EQ(panel->_maximize_icon_name(), BasePanel::RESTORE_ICON);
    std::unique_ptr<detail::HeaderBar> bar(panel->_create_panel_header());
    EXPECT_FALSE(panel->_futures_pill->isHidden());
    panel->_set_header_docked(true);
    EXPECT_FALSE(panel->_maximize_btn->icon().isNull());
    EXPECT_FALSE(panel->_close_btn->icon().isNull());
    panel->set_futures_mode(false);
    EXPECT_TRUE(panel->_futures_pill->isHidden());
}

TEST(PanelHeader, DeferredDeleteOfAnOldBarLeavesTheNewOne) {
    auto panel = BasePanel::create<SamplePanel>(FULL_CLASS);
    panel->with_toggle = true;
    auto* old_bar = panel->_create_panel_header();
    auto* new_bar = panel->_create_panel_header();
    old_bar->deleteLater();
    flush_deferred_deletes();
    EXPECT_EQ(panel->_header_bar.data(), new_bar);
    EXPECT_TRUE(panel->_settings_btn);
    EXPECT_TRUE(panel->_toggle);
    EXPECT_EQ(panel->_close_btn->parentWidget(), new_bar);

    new_bar->deleteLater();
    flush_deferred_deletes();
    EXPECT_FALSE(panel->_header_bar);
    EXPECT_FALSE(panel->_futures_pill);
    EXPECT_FALSE(panel->_settings_btn);
    EXPECT_FALSE(panel->_settings_divider);
    EXPECT_FALSE(panel->_maximize_btn);
    EXPECT_FALSE(panel->_close_btn);
    EXPECT_FALSE(panel->_toggle);
    const int before = panel->theme_passes;
    panel->_apply_theme();  // touches no header widget
    panel->_set_header_docked(false);
    EXPECT_EQ(panel->theme_passes, before + 1);
}

TEST(PanelHeader, SeparatorSlotsRoundInward) {
    QFont font = ui_font(10);
    const std::vector<QString> segments{"VANNA", "OI", "0DTE"};
    const QRectF rect(3, 0, 400, 20);
    const QRegion seps = detail::HeaderTitle::separator_slots(segments, font, rect);
    const QFontMetricsF m(font);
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
    const QColor accent("#ff0000");
    for (const auto& segments : {std::vector<QString>{"VANNA", "OPEN INTEREST", "0DTE"}, std::vector<QString>{"ALONE"}}) {
        detail::HeaderTitle title(segments.front());
        title.setStyleSheet("QLabel { color: #00ff00; background: #000000; font-size: 14px; }");
        title.set_segments(segments, accent);
        title.resize(400, 20);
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
