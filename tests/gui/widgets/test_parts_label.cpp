// A line made of parts: as many whole parts as the room holds, from the first; a first part too
// wide by itself shortened with "…"; the whole line kept, and in the tooltip as it reads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QApplication>
#include <QFontMetricsF>
#include <QTextDocument>

#include "gui/widgets/parts_label.h"
#include "gui/widgets/source_badge.h"

namespace pelko::test {
namespace {

double rich_width(const QString& html, const QFont& font) {
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    return doc.idealWidth();
}

TEST(PartsLabel, SplitBeforeASeparatorKeepsTheTextWhole) {
    struct Case {
        const char* text;
        std::vector<QString> parts;
    };
    const Case cases[] = {
        {"a - b - c", {"a", " - b", " - c"}},
        {"no separator", {"no separator"}},
        {" - leading", {" - leading"}},
        {"", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_before(QString::fromUtf8(c.text), u" - "), c.parts) << c.text;
}

// The header line of a straddle: the move, IV and Z parts go from the end as the room narrows.
TEST(PartsLabel, ARichLineLeavesOutWholePartsFromItsEnd) {
    const std::vector<QString> parts = {
        "<span>$15.64</span>", "<span style=\"color:#888888\">&nbsp;(</span><span>\u00b10.26%</span><span style=\"color:#888888\">)</span>",
        "<span style=\"color:#888888\">&nbsp;\u00b7&nbsp;IV </span><span style=\"color:#4488ff\">13.0%</span>",
        "<span style=\"color:#888888\">&nbsp;\u00b7&nbsp;Z </span><span style=\"color:#cccccc\">+0.1\u03c3</span>"};
    PartsLabel label;
    label.set_parts(parts);
    label.show();
    QString whole;
    std::vector<double> widths;  // of each run of whole parts from the first
    for (const QString& p : parts) {
        whole += p;
        widths.push_back(rich_width(whole, label.font()));
    }
    EXPECT_EQ(label.text(), whole);
    EXPECT_NEAR(label.sizeHint().width(), widths.back(), 1.0);
    EXPECT_NEAR(label.minimumSizeHint().width(), widths.front(), 1.0);

    QString shown_prefix;
    for (std::size_t n = parts.size(); n > 0; --n) {
        SCOPED_TRACE(n);
        label.resize(static_cast<int>(std::ceil(widths[n - 1])) + 1, label.height());
        QApplication::processEvents();
        shown_prefix.clear();
        for (std::size_t i = 0; i < n; ++i) shown_prefix += parts[i];
        EXPECT_EQ(label.shown(), shown_prefix);
        EXPECT_EQ(label.text(), whole);
        if (n == parts.size()) {
            EXPECT_TRUE(label.toolTip().isEmpty());
        } else {
            QTextDocument doc;
            doc.setHtml(whole);
            EXPECT_EQ(label.toolTip(), plain_tooltip(doc.toPlainText()));
        }
    }
    // Narrower than the straddle itself: its words shortened, as text, never as markup.
    label.resize(static_cast<int>(widths.front() / 2), label.height());
    QApplication::processEvents();
    QTextDocument doc;
    doc.setHtml(label.shown());
    EXPECT_TRUE(doc.toPlainText().endsWith(QChar(0x2026))) << label.shown().toStdString();
    EXPECT_LE(rich_width(label.shown(), label.font()), label.contentsRect().width() + 0.5);
}

}  // namespace
}  // namespace pelko::test
