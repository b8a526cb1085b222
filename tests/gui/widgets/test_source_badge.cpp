/*
 * Checks a badge that names the current data feed by text or banner image, explains it in a
 * tooltip and reports left clicks. Each test drives a real widget through set_source and reads
 * back its text, pixmap and tooltip. The feed id picks the displayed name and the banner, and the
 * detail goes only into the tooltip. The banner test swaps the artwork root, which outlives any
 * one badge, so it has to be put back before other tests run.
 */
#include "gui/widgets/source_badge.h"

#include <filesystem>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pelko {
namespace {

// Ends the tooltip after each set_source; a badge that was never given a feed has no tooltip at
// all.
const QString CLICK_LINE = QStringLiteral("\n\nClick to manage the data feed.");

TEST(SourceBadge, NewBadgeIsEmptyYetClickable) {
    SourceBadge badge;
    EXPECT_TRUE(badge.text().isEmpty());
    EXPECT_TRUE(badge.toolTip().isEmpty());
    EXPECT_EQ(badge.cursor().shape(), Qt::PointingHandCursor);
    // Gives the badge known bounds: (5, 5) lies inside 60x20, and the release at x = 200 lies
    // outside.
    badge.resize(60, 20);
    QSignalSpy clicked(&badge, &SourceBadge::clicked);
    QTest::mouseClick(&badge, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(&badge, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
    // A release off the badge is no click.
    QTest::mousePress(&badge, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&badge, Qt::LeftButton, {}, QPoint(200, 5));
    EXPECT_EQ(clicked.count(), 1);
}

// Ids match by exact case: "ibkr" gets its full name, while "IBKR" is unknown and shown as the
// upper-cased id. An empty id shows a dash, and an empty detail adds no line to the tooltip.
TEST(SourceBadge, NamesTextAndTooltipPerFeed) {
    struct Case {
        const char* id;
        const char* detail;
        const char* text;
        const char* tip;
    } cases[] = {
        {"", "", "Powered by \u2014", "Powered by \u2014"},
        {"ibkr", "Live", "Powered by Interactive Brokers", "Powered by Interactive Brokers\nLive"},
        {"gexbot", "Recorded 2026-12-24", "Powered by GexBot", "Powered by GexBot\nRecorded 2026-12-24"},
        {"IBKR", "History", "Powered by IBKR", "Powered by IBKR\nHistory"},
        {"tradier", "", "Powered by TRADIER", "Powered by TRADIER"},
    };
    SourceBadge badge(28);
    // One badge serves all rows, so every call must also replace what the last one left: the
    // "tradier" row fails if "History" lingers.
    for (const auto& c : cases) {
        // No banner artwork ships: the badge falls back to its text.
        badge.set_source(QString::fromUtf8(c.id), true, QString::fromUtf8(c.detail));
        EXPECT_EQ(badge.text(), QString::fromUtf8(c.text)) << c.id;
        EXPECT_EQ(badge.toolTip(), QString::fromUtf8(c.tip) + CLICK_LINE) << c.id;
        EXPECT_TRUE(badge.pixmap().isNull());
    }
}

TEST(SourceBadge, AFeedIdFromAFileIsNeverMarkup) {
    SourceBadge badge;
    badge.set_source(QStringLiteral("<img src=x><b>evil</b>"), false, QStringLiteral("Recorded <i>day</i>"));
    // With automatic format detection, QLabel could take these tags for rich text.
    EXPECT_EQ(badge.textFormat(), Qt::PlainText);
    EXPECT_EQ(badge.text(), QStringLiteral("Powered by <IMG SRC=X><B>EVIL</B>"));
    // The tooltip keeps every character visible instead of rendering them.
    EXPECT_TRUE(badge.toolTip().contains(QStringLiteral("&lt;IMG SRC=X&gt;&lt;B&gt;EVIL&lt;/B&gt;")));
    EXPECT_FALSE(badge.toolTip().contains(QStringLiteral("<B>")));
    // Text without markup comes back unchanged, line break included.
    EXPECT_EQ(plain_tooltip(QStringLiteral("plain\ntext")), QStringLiteral("plain\ntext"));
}

TEST(SourceBadge, ShowsTheBannerScaledToItsHeightAndFallsBackWithout) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "assets/images");
    QImage art(300, 60, QImage::Format_ARGB32);
    art.fill(QColor("#336699"));
    ASSERT_TRUE(art.save(QString::fromStdString((dir.path() / "assets/images/powered_by_IBKR.png").string())));
    detail::set_badge_art_root_for_testing(dir.path());
    SourceBadge badge(28);
    badge.set_source("ibkr", true, "Live");
    EXPECT_TRUE(badge.text().isEmpty());
    ASSERT_FALSE(badge.pixmap().isNull());
    const double dpr = badge.devicePixelRatioF();
    EXPECT_EQ(badge.pixmap().height(), static_cast<int>(28 * dpr));
    // The art is 300x60, five times as wide as high: at a ratio of 1.5 the height is 42 device
    // pixels and the width 210.
    EXPECT_EQ(badge.pixmap().width(), static_cast<int>(28 * dpr) * 5);
    EXPECT_DOUBLE_EQ(badge.pixmap().devicePixelRatio(), dpr);
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Powered by Interactive Brokers\nLive") + CLICK_LINE);
    // To a feed without a banner: the old pixmap goes, the text comes back.
    badge.set_source("gexbot", false, "History");
    EXPECT_TRUE(badge.pixmap().isNull());
    EXPECT_EQ(badge.text(), QStringLiteral("Powered by GexBot"));
    detail::set_badge_art_root_for_testing({});
}

}  // namespace
}  // namespace pelko
