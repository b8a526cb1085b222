// The cached label draws what its plain twin draws, after every change that can
// move the picture, and draw an unchanged picture without building it again.
#include "gui/widgets/cached_text_label.h"

#include <functional>
#include <string>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>
#include <gtest/gtest.h>

namespace pelko {
namespace {

// The fixed format matters because the tests compare whole images with ==, so two pictures can
// differ by their pixels but not by their storage. Each call paints the widget, so a test uses it
// to force a repaint as well as to read one.
QImage picture(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }
// Sizes are compared as text so that a failed expectation prints values such as 120x18.
std::string str(QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

// The sheet each pair starts with. setStyleSheet replaces a sheet as a whole, so a property that a
// case leaves out of its own sheet is no longer set by this one.
constexpr const char* VALUE_SHEET =
    "QLabel { color: #e0a040; font-size: 12px; font-weight: 400; background: transparent; }";

// A cached label and a plain one, alike in all but the class, under one styled parent.
struct LabelPair {
    // The host owns both labels as their Qt parent and deletes them in its own destructor, so the
    // two raw pointers are good for as long as the pair lives.
    QWidget host;
    CachedTextLabel* cached = new CachedTextLabel(QStringLiteral("-82.1B"), &host);
    QLabel* plain = new QLabel(QStringLiteral("-82.1B"), &host);
    LabelPair() {
        // The selector names the host's object name, so the background rule applies to the host
        // alone and does not cascade into the labels.
        host.setStyleSheet("QWidget#pair { background: #1e1e2e; }");
        host.setObjectName("pair");
        // The cast gives the list one element type; a CachedTextLabel* next to a QLabel* would
        // leave the loop's type undeducible.
        for (QLabel* l : {static_cast<QLabel*>(cached), plain}) {
            l->setStyleSheet(VALUE_SHEET);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setContentsMargins(4, 0, 0, 0);
            // The host has no layout, so a label keeps the box a test gives it until the test
            // resizes it.
            l->resize(120, 18);
        }
        // The cached label stays at the origin and is 18 high, so starting at 20 keeps the two
        // apart, and both end inside the 40 rows of the host.
        plain->move(0, 20);
        host.resize(140, 40);
    }
    // The change sees a QLabel&, so a non-virtual setter such as setText or setAlignment is
    // QLabel's own even for the cached label. That label has to notice the change through what
    // QLabel does inside, not through a setter that shadows it.
    void both(const std::function<void(QLabel&)>& change) {
        change(*cached);
        change(*plain);
    }
    // Both show `text` placed by `alignment` in a box of `size`, the plain one below.
    void show_text(const QString& text, Qt::Alignment alignment, QSize size, int host_width) {
        both([&](QLabel& l) {
            l.setText(text);
            l.setAlignment(alignment);
            l.resize(size);
        });
        host.resize(host_width, 80);
        // With the plain label starting at row 40, a box of up to 40 rows fits above it without
        // overlap; the tallest one used here is 31 rows, or 34 after the later resize.
        plain->move(0, 40);
        host.show();
    }
};

// The pairs below style themselves; a sheet another test left on the application is set aside.
struct CachedTextLabelTest : ::testing::Test {
    // Member initialisers run before the constructor body, so the sheet is read before the body
    // clears it. The destructor puts it back even when an ASSERT ends the test early.
    QString app_sheet = qApp->styleSheet();
    CachedTextLabelTest() { qApp->setStyleSheet(QString()); }
    ~CachedTextLabelTest() override { qApp->setStyleSheet(app_sheet); }
};

// Each case gets a fresh pair, so a change is measured against the starting state and not against
// what an earlier case left behind.
TEST_F(CachedTextLabelTest, EveryChangeThatMovesThePictureReachesIt) {
    struct Case {
        const char* what;
        std::function<void(QLabel&)> change;
    } cases[] = {
        {"text", [](QLabel& l) { l.setText(QStringLiteral("+3.4%")); }},
        {"colour", [](QLabel& l) { l.setStyleSheet("QLabel { color: #40a0e0; font-size: 12px; background: transparent; }"); }},
        {"font size", [](QLabel& l) { l.setStyleSheet("QLabel { color: #e0a040; font-size: 15px; background: transparent; }"); }},
        {"bold", [](QLabel& l) { l.setStyleSheet("QLabel { color: #e0a040; font-size: 12px; font-weight: 700; }"); }},
        {"size", [](QLabel& l) { l.resize(90, 22); }},
        {"alignment", [](QLabel& l) { l.setAlignment(Qt::AlignLeft | Qt::AlignVCenter); }},
        {"margins", [](QLabel& l) { l.setContentsMargins(0, 0, 10, 0); }},
        {"palette", [](QLabel& l) {
             // A colour from a sheet wins over the palette, so the sheet goes first; otherwise the
             // new WindowText colour would not show.
             l.setStyleSheet(QString());
             QPalette p = l.palette();
             p.setColor(QPalette::WindowText, QColor("#ff00ff"));
             l.setPalette(p);
         }},
        {"disabled", [](QLabel& l) {
             // Without the sheet's colour, the disabled group of the palette decides how the text
             // looks.
             l.setStyleSheet(QString());
             l.setEnabled(false);
         }},
        {"rich text", [](QLabel& l) { l.setText("18.50 <span style='color:#ff0000'>(+1.2%)</span>"); }},
        {"back to plain", [](QLabel& l) {
             // Under the default AutoText format the tags make this a rich text; switching to
             // PlainText then has to show the same string with its tags as literal characters.
             l.setText("<b>x</b>");
             l.setTextFormat(Qt::PlainText);
         }},
    };
    for (const Case& c : cases) {
        LabelPair pair;
        pair.host.show();
        // This grab has to come before the change: it gives the cached label a kept picture, which
        // would show up as stale below if the change did not reach it.
        const QImage before = picture(*pair.cached);
        ASSERT_EQ(before, picture(*pair.plain)) << c.what;
        pair.both(c.change);
        const QImage after = picture(*pair.cached);
        // Matching the twin is not enough by itself, since both labels would also match after a
        // change that has no visible effect; the next check rules that out.
        EXPECT_EQ(after, picture(*pair.plain)) << c.what;
        EXPECT_NE(after, before) << c.what << ": the change must show";
    }
}

TEST_F(CachedTextLabelTest, AParentSheetChangeRestylesTheKeptPicture) {
    LabelPair pair;
    // The labels' own sheets are cleared so that the QLabel rule on the host decides their colour.
    pair.both([](QLabel& l) { l.setStyleSheet(QString()); });
    pair.host.setStyleSheet("QLabel { color: #00ff00; }");
    pair.host.show();
    const QImage before = picture(*pair.cached);
    // Only the host is touched here. No setter of the label runs, so the kept picture has to be
    // dropped because of the restyling that Qt passes down to the children.
    pair.host.setStyleSheet("QLabel { color: #ff0000; }");
    const QImage after = picture(*pair.cached);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, picture(*pair.plain));
}

TEST_F(CachedTextLabelTest, AnUnchangedLabelIsNotDrawnAgain) {
    LabelPair pair;
    pair.host.show();
    picture(*pair.cached);
    // The count is taken after a first grab and used as a baseline, so the test does not depend on
    // how many builds showing the label took.
    const int builds = pair.cached->cache_builds();
    picture(*pair.cached);
    // Setting the text it already has must not cost a build, even though the setter runs.
    pair.cached->setText(pair.cached->text());
    picture(*pair.cached);
    EXPECT_EQ(pair.cached->cache_builds(), builds);
    // A different text costs exactly one build, which shows that the counter does move and that
    // the equality above means something.
    pair.cached->setText(QStringLiteral("1.0"));
    picture(*pair.cached);
    EXPECT_EQ(pair.cached->cache_builds(), builds + 1);
}

// A colour of the label's own draws what a sheet naming that colour draws, without a new sheet.
TEST_F(CachedTextLabelTest, AnOwnTextColourDrawsAsTheSheetsColourWould) {
    // The same sheet as VALUE_SHEET without the colour, so that the text colour comes from the
    // palette until something else sets it.
    constexpr const char* NO_COLOUR = "QLabel { font-size: 12px; font-weight: 400; background: transparent; }";
    LabelPair pair;
    pair.cached->setStyleSheet(NO_COLOUR);
    pair.plain->setStyleSheet(NO_COLOUR);
    pair.host.show();
    const QImage palette_colour = picture(*pair.cached);
    ASSERT_EQ(palette_colour, picture(*pair.plain));
    for (const char* hex : {"#40a0e0", "#e04040"}) {
        // The cached label keeps its colourless sheet and takes the colour through the setter,
        // while the plain one gets a full sheet with the same colour; equal pictures show that the
        // two ways agree.
        pair.cached->set_text_colour(QColor(hex));
        pair.plain->setStyleSheet(QString("QLabel { color: %1; font-size: 12px; font-weight: 400; "
                                          "background: transparent; }").arg(hex));
        EXPECT_EQ(picture(*pair.cached), picture(*pair.plain)) << hex;
        EXPECT_NE(picture(*pair.cached), palette_colour) << hex;
    }
    // The loop ended on #e04040, so the next call sets the colour the label already has.
    const int builds = pair.cached->cache_builds();
    pair.cached->set_text_colour(QColor("#e04040"));
    picture(*pair.cached);
    EXPECT_EQ(pair.cached->cache_builds(), builds) << "the same colour again draws nothing anew";
    // Taking the own colour away has to bring back the picture drawn before the loop, not keep the
    // last colour.
    pair.cached->set_text_colour(std::nullopt);
    EXPECT_EQ(picture(*pair.cached), palette_colour);
    EXPECT_FALSE(pair.cached->text_colour().has_value());
}

// A rich text the label draws from its own document draws what QLabel draws, for every placement
// of the text in the label and after a new text, size or colour; a link, an image and a disabled
// label stay QLabel's own paint.
TEST_F(CachedTextLabelTest, ARichTextDrawsWhatQLabelDraws) {
    const QString ticker = "18.50 <span style='color:#808080'>(</span><span style='color:#40c040'>+2.8%</span>"
                           "<span style='color:#808080'>)</span> <span style='color:#808080'>(R45 P66)</span>";
    // The flag own tells whether the label is expected to draw the text from its own document;
    // where it is false, QLabel paints, and the pictures must match all the same.
    struct Case {
        const char* what;
        QString text;
        Qt::Alignment alignment;
        QSize size;
        bool own;
    } cases[] = {
        {"spans, right", ticker, Qt::AlignRight | Qt::AlignVCenter, {220, 18}, true},
        {"spans, clipped", ticker, Qt::AlignRight | Qt::AlignVCenter, {90, 18}, true},
        {"number, left, tall", "15.20%", Qt::AlignLeft | Qt::AlignVCenter, {120, 31}, true},
        {"centred, bold", "<b>Vol</b> Index <span style='color:#e04040'>(stale)</span>", Qt::AlignCenter, {160, 24},
         true},
        {"top, small span", "<span style='font-size:9px'>IV</span> 25.00%", Qt::AlignRight | Qt::AlignTop, {120, 25},
         true},
        {"bottom", "<i>x</i> 1", Qt::AlignLeft | Qt::AlignBottom, {120, 27}, true},
        {"short box", ticker, Qt::AlignRight | Qt::AlignVCenter, {220, 9}, true},
        {"link (QLabel's)", "<a href='x'>18.50</a>", Qt::AlignRight | Qt::AlignVCenter, {120, 18}, false},
        {"image (QLabel's)", "<img src='none.png' width=20> 1", Qt::AlignRight | Qt::AlignVCenter, {120, 18}, false},
    };
    for (const Case& c : cases) {
        LabelPair pair;
        // The format is forced to rich because a text such as 15.20% has no tags and would be
        // drawn as plain text under AutoText.
        pair.both([&](QLabel& l) { l.setTextFormat(Qt::RichText); });
        pair.show_text(c.text, c.alignment, c.size, 260);
        EXPECT_EQ(pair.cached->own_rich(), c.own) << c.what;
        EXPECT_EQ(picture(*pair.cached), picture(*pair.plain)) << c.what;
        // 18.50 becomes 18.70 here; a text without a 5 is set again as it was.
        pair.both([](QLabel& l) { l.setText(l.text().replace("5", "7")); });
        EXPECT_EQ(picture(*pair.cached), picture(*pair.plain)) << c.what << ": a new text";
        // Right-aligned, centred and bottom-aligned text moves with the box, so a position kept
        // from the old size would show as a difference.
        pair.both([](QLabel& l) { l.resize(l.width() + 13, l.height() + 3); });
        EXPECT_EQ(picture(*pair.cached), picture(*pair.plain)) << c.what << ": a new size";
        // This sheet changes the font size along with the colour, so new glyph positions are
        // needed and not just a new pen.
        pair.both([](QLabel& l) { l.setStyleSheet("QLabel { color: #40a0e0; font-size: 13px; }"); });
        EXPECT_EQ(picture(*pair.cached), picture(*pair.plain)) << c.what << ": a new sheet";
        pair.both([](QLabel& l) { l.setEnabled(false); });
        // Disabling hands the painting back to QLabel for all the cases, including those that were
        // drawn from the label's own document until now.
        EXPECT_FALSE(pair.cached->own_rich()) << c.what;
        EXPECT_EQ(picture(*pair.cached), picture(*pair.plain)) << c.what << ": disabled";
    }
}

// A rich text in a cell is parsed once per new text: the cell's measure and the paint after it
// read one document, and a repaint of the same text parses nothing.
TEST_F(CachedTextLabelTest, ARichTextIsParsedOncePerNewText) {
    QWidget host;
    host.setStyleSheet("QLabel { font-size: 12px; }");
    auto* label = new CachedTextLabel;
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* cell = new LabelCell(label, &host);
    host.resize(200, 24);
    cell->resize(200, 24);
    host.show();
    // Returns how many parses one write costs. The refit measures the text and the two grabs paint
    // it, so a result of 1 means that all three steps shared a single document.
    const auto write = [&](const char* text) {
        const int before = label->rich_fills();
        label->setText(QString::fromUtf8(text));
        cell->refit();
        picture(*label);
        picture(*label);
        return label->rich_fills() - before;
    };
    EXPECT_EQ(write("18.50 <span style='color:#ff0000'>(+1.2%)</span>"), 1);
    EXPECT_EQ(write("19.10 <span style='color:#00ff00'>(-0.4%)</span>"), 1);
    // The text is equal to the one before, so the document already filled has to serve the measure
    // and both paints.
    EXPECT_EQ(write("19.10 <span style='color:#00ff00'>(-0.4%)</span>"), 0) << "the same text again";
    cell->resize(150, 24);
    picture(*label);
    EXPECT_EQ(write("19.10 <span style='color:#00ff00'>(-0.4%)</span>"), 0) << "a new width lays out, parses nothing";
}

// The label's own reader makes the document the HTML importer makes (the same fragments in the same
// formats) for a text of spans, colours, a bold weight and the common entities, and leaves every
// other text, and every whitespace the importer folds, to the importer.
TEST_F(CachedTextLabelTest, ASimpleRichTextIsReadAsTheImporterReadsIt) {
    // The flag simple says whether the label's own reader is expected to take the text. Small
    // differences decide: #E04040 is read but the name red is not, and &nbsp; is accepted at the
    // start of a text but not at its end.
    struct Case {
        QString text;
        bool simple;
    } cases[] = {
        {"<span>$5,812.40</span><span style=\"color:#8a8fa3\">&nbsp;(</span><span>\u00b10.84%</span>"
         "<span style=\"color:#8a8fa3\">)</span><span style=\"color:#8a8fa3\">&nbsp;\u00b7&nbsp;IV </span>"
         "<span style=\"color:#40a0e0\">15.20%</span><span style=\"color:#8a8fa3\"> settling</span>",
         true},
        {"<span style=\"color: #40a0e0; font-weight: bold;\">ES</span> Drift: "
         "<span style=\"color: #E04040; font-weight: bold;\">+1.2 bps</span>",
         true},
        {"x &lt;&amp; y &gt; &quot;q&quot;", true},
        {"<span></span>b<span style='color:#00ff00'></span>", true},
        {"a&nbsp;&nbsp;b", true},
        {"plain", true},
        {" leading space", false},
        {"trailing space ", false},
        {"&nbsp;leading", true},
        {"trailing&nbsp;", false},
        {"two  spaces", false},
        {"a </span><span> b", false},
        {"a&nbsp; b", false},
        {"a\tb", false},
        {"a<br>b", false},
        {"<b>bold</b>", false},
        {"<SPAN>x</SPAN>", false},
        {"<span style=\"color:red\">named</span>", false},
        {"<span style=\"font-size:9px\">small</span>", false},
        {"<span><span>nested</span></span>", false},
        {"<span>open", false},
        {"&#39;quote", false},
        {"a > b", false},
    };
    const QFont font("DejaVu Sans", 9);
    for (const Case& c : cases) {
        // A new layout for each case, so that no document from the previous text can answer for
        // this one.
        RichTextLayout layout;
        const QTextDocument& own = layout.at(c.text, font, Qt::AlignLeft | Qt::AlignVCenter, -1);
        // The comparison below runs for both kinds of text: one that is not read simply must still
        // end up as the document the importer gives.
        EXPECT_EQ(layout.read_simply(), c.simple) << c.text.toStdString();
        QTextDocument imported;
        // The reference document gets a zero margin before the import, since QTextDocument
        // otherwise starts with a margin of its own.
        imported.setDocumentMargin(0);
        imported.setHtml(c.text);
        // The loop below steps through both documents but tests only the first for its end, so
        // unequal block counts have to stop the test here.
        ASSERT_EQ(own.blockCount(), imported.blockCount()) << c.text.toStdString();
        for (QTextBlock a = own.begin(), b = imported.begin(); a.isValid(); a = a.next(), b = b.next()) {
            EXPECT_EQ(a.blockFormat(), b.blockFormat()) << c.text.toStdString();
            EXPECT_EQ(a.charFormat(), b.charFormat()) << c.text.toStdString();
            QTextBlock::iterator i = a.begin(), j = b.begin();
            // The walk ends with the shorter block; the check after it then fails if the other
            // block still has fragments left.
            for (; !i.atEnd() && !j.atEnd(); ++i, ++j) {
                EXPECT_EQ(i.fragment().text(), j.fragment().text()) << c.text.toStdString();
                EXPECT_EQ(i.fragment().charFormat(), j.fragment().charFormat()) << c.text.toStdString();
            }
            EXPECT_TRUE(i.atEnd() && j.atEnd()) << c.text.toStdString() << ": as many fragments";
        }
    }
}

// The texts of the volatility header and the instrument card, read by the label's own reader,
// draw and measure as QLabel draws and measures them: every placement, a clipped box, two fonts,
// before and after a new text at a width already laid out, and at a new width.
TEST_F(CachedTextLabelTest, ARichTextReadWithoutTheImporterDrawsAndMeasuresAsQLabel) {
    const QString straddle = "<span>$5,812.40</span><span style=\"color:#8a8fa3\">&nbsp;(</span>"
                             "<span>\u00b10.84%</span><span style=\"color:#8a8fa3\">)</span>"
                             "<span style=\"color:#8a8fa3\">&nbsp;\u00b7&nbsp;IV </span>"
                             "<span style=\"color:#40a0e0\">15.20%</span>"
                             "<span style=\"color:#8a8fa3\">&nbsp;\u00b7&nbsp;Z </span>"
                             "<span style=\"color:#e04040\">+2.1</span><span style=\"color:#8a8fa3\"> settling</span>";
    const QString drift = "<span style=\"color: #40a0e0; font-weight: bold;\">ES</span> Drift: "
                          "<span style=\"color: #e04040; font-weight: bold;\">+1.2 bps</span>";
    // Holds escaped characters and a coloured span without text, which must leave no trace in the
    // picture or the measure.
    const QString escaped = "<span>A&lt;B &amp; C</span><span style=\"color:#00ff00\"></span> &quot;x&quot;";
    constexpr const char* MONO = "QLabel { color: #e0e0e0; font-family: 'DejaVu Sans Mono'; font-size: 15px; }";
    // The size is given in points here and in pixels in the other sheets, so both ways of setting
    // a font size are covered.
    constexpr const char* BOLD = "QLabel { color: #c0c0ff; font-size: 8pt; font-weight: 700; }";
    struct Case {
        const char* what;
        QString text;
        Qt::Alignment alignment;
        QSize size;
        const char* sheet;
    } cases[] = {
        {"straddle, left", straddle, Qt::AlignLeft | Qt::AlignVCenter, {360, 20}, VALUE_SHEET},
        {"straddle, right", straddle, Qt::AlignRight | Qt::AlignVCenter, {360, 20}, VALUE_SHEET},
        {"straddle, centred, mono", straddle, Qt::AlignCenter, {420, 26}, MONO},
        {"straddle, clipped", straddle, Qt::AlignLeft | Qt::AlignVCenter, {150, 11}, VALUE_SHEET},
        {"drift, left", drift, Qt::AlignLeft | Qt::AlignVCenter, {200, 16}, BOLD},
        {"drift, right, mono", drift, Qt::AlignRight | Qt::AlignTop, {230, 30}, MONO},
        {"drift, clipped", drift, Qt::AlignRight | Qt::AlignVCenter, {60, 16}, VALUE_SHEET},
        {"escaped, empty span", escaped, Qt::AlignCenter | Qt::AlignBottom, {200, 24}, BOLD},
    };
    for (const Case& c : cases) {
        LabelPair pair;
        // The text format stays at AutoText; the leading span tag is what makes QLabel treat these
        // texts as rich.
        pair.both([&](QLabel& l) { l.setStyleSheet(c.sheet); });
        pair.show_text(c.text, c.alignment, c.size, 460);
        // The hints are asked before the picture is taken, so measuring comes first and painting
        // second, as in a layout.
        const auto same = [&](const std::string& what) {
            EXPECT_EQ(str(pair.cached->sizeHint()), str(pair.plain->sizeHint())) << what;
            EXPECT_EQ(str(pair.cached->minimumSizeHint()), str(pair.plain->minimumSizeHint())) << what;
            EXPECT_EQ(picture(*pair.cached), picture(*pair.plain)) << what;
            // Equal sizes and pixels could also come from the importer or from QLabel's own paint;
            // this makes sure that the label's reader and its own drawing produced them.
            EXPECT_TRUE(pair.cached->own_rich() && pair.cached->rich_read_simply()) << what;
        };
        same(c.what);
        // The replacement reaches the markup too: $5,812.40 becomes $5,812.10 and #40a0e0 becomes
        // #10a0e0, so colours change along with the text.
        pair.both([](QLabel& l) { l.setText(l.text().replace("4", "1").replace("ES", "NQ")); });
        same(std::string(c.what) + ": a new text");
        // The steps add up: a label 360 wide is checked at 315 and then at 405.
        for (int dw : {-45, 90}) {
            pair.both([&](QLabel& l) { l.resize(l.width() + dw, l.height()); });
            same(std::string(c.what) + ": a new width " + std::to_string(dw));
        }
        // QLabel keeps its hints through a new minimum size: the minimum is set before a text.
        pair.both([](QLabel& l) {
            l.setMinimumWidth(400);
            // The &nbsp; is followed by a 7 and so does not end the text, which keeps it within
            // what the label's own reader accepts.
            l.setText(l.text() + "&nbsp;7");
        });
        same(std::string(c.what) + ": a minimum width");
    }
}

// A label in a layout answers the layout's questions after a new text from the document its paint
// then draws: one parse per new text, none for a repaint or a second question.
TEST_F(CachedTextLabelTest, ALabelsHintsAndPaintParseOncePerNewText) {
    QWidget host;
    host.setStyleSheet("QLabel { font-size: 12px; }");
    auto* layout = new QHBoxLayout(&host);
    auto* label = new CachedTextLabel;
    label->setTextFormat(Qt::RichText);
    layout->addWidget(label);
    // The stretch takes the spare width, so the label gets about what its hint asks for and a
    // wider text leads to a new geometry.
    layout->addStretch(1);
    host.resize(300, 30);
    host.show();
    const auto write = [&](const char* text) {
        const int before = label->rich_fills();
        label->setText(QString::fromUtf8(text));
        // A new text posts its layout request and its repaint; running them here lets the layout
        // ask its questions before the test asks again, and all of it counts towards the one
        // parse.
        QCoreApplication::processEvents();
        label->sizeHint();
        label->minimumSizeHint();
        picture(*label);
        picture(*label);
        return label->rich_fills() - before;
    };
    EXPECT_EQ(write("18.50 <span style=\"color:#ff0000\">(+1.2%)</span>"), 1);
    EXPECT_EQ(write("1,918.50 <span style=\"color:#00ff00\">(-0.4%)</span>"), 1) << "a wider text";
    // The b tag is outside what the label's own reader takes, and the import must be shared
    // between measure and paint in the same way.
    EXPECT_EQ(write("<b>18.50</b>"), 1) << "a text for the importer";
    EXPECT_EQ(write("<b>18.50</b>"), 0) << "the same text again";
}

// The cell's own measure gives the hints its label gives as a QLabel, for every kind of text it
// measures and for the labels it leaves to QLabel; after a new text and a refit, the new text's;
// after a font change, the new font's.
TEST_F(CachedTextLabelTest, ACellReportsTheHintsItsLabelWouldReport) {
    const auto right = [](QLabel& l) { l.setAlignment(Qt::AlignRight | Qt::AlignVCenter); };
    // The setup runs once; text and next are then written one after the other into the same label,
    // so the second has to replace the hints kept for the first.
    struct Case {
        const char* what;
        std::function<void(QLabel&)> setup;
        QString text, next;
    } cases[] = {
        {"digits", right, "+$1.2B", "-$12.48B"},
        {"empty", right, "", "--"},
        {"left, margins", [](QLabel& l) { l.setContentsMargins(4, 1, 3, 2); }, "SELL DRIFT", "BUY"},
        {"centred", [](QLabel& l) { l.setAlignment(Qt::AlignCenter); }, "37.35%", "7.3%"},
        {"tab and ampersand", right, "a\tb & c", "&&x"},
        {"two lines", right, "2.4\n-1.1", "1"},
        {"right to left", right, QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd 12"), "12"},
        {"minimum width", [](QLabel& l) { l.setMinimumWidth(90); }, "1.0", "123456789012345678"},
        {"own sheet", [](QLabel& l) { l.setStyleSheet("QLabel { font-size: 15px; font-weight: 700; }"); }, "POS", "NEG"},
        {"plain format", [](QLabel& l) { l.setTextFormat(Qt::PlainText); }, "<b>18.5</b>", "<i>x</i>"},
        {"rich", [](QLabel& l) { l.setTextFormat(Qt::RichText); },
         "18.50 <span style='color:#ff0000'>(+1.2%)</span>", "19.10 <span style='color:#00ff00'>(-0.4%)</span>"},
        {"rich, bold, right", [&](QLabel& l) {
             l.setTextFormat(Qt::RichText);
             right(l);
         },
         "25.00% <b>r45</b>", "<span style='font-size:9px'>IV</span> 1"},
        {"auto rich", [](QLabel&) {}, "<b>Vol</b> Index", "plain now"},
        {"wrapped (QLabel's)", [](QLabel& l) { l.setWordWrap(true); }, "a long text that wraps at some width", "x"},
        {"indent (QLabel's)", [](QLabel& l) { l.setIndent(6); }, "18.5", "18.55"},
        {"image (QLabel's)", [](QLabel& l) { l.setTextFormat(Qt::RichText); }, "<img src='none.png' width=30> 1", "2"},
    };
    for (const Case& c : cases) {
        QWidget host;
        host.setStyleSheet("QLabel { font-size: 12px; }");
        auto* label = new CachedTextLabel;
        auto* cell = new LabelCell(label, &host);
        c.setup(*label);
        host.show();
        const auto same = [&](const std::string& what) {
            // The qualified calls below bypass virtual dispatch. They give QLabel's own
            // calculation for this very label, with its font, margins and format, instead of what
            // CachedTextLabel overrides.
            const QLabel& own = *label;
            EXPECT_EQ(str(cell->sizeHint()), str(own.QLabel::sizeHint())) << c.what << ": " << what;
            EXPECT_EQ(str(cell->minimumSizeHint()), str(own.QLabel::minimumSizeHint())) << c.what << ": " << what;
        };
        for (const QString& text : {c.text, c.next}) {
            label->setText(text);
            // The refit after the new text is part of the contract: it is the call that tells the
            // cell to measure again.
            cell->refit();
            same(text.toStdString());
        }
        // No refit follows this time, so the cell has to notice the new font by itself. A label
        // with its own font size keeps it, and its hints stay as they were.
        host.setStyleSheet("QLabel { font-size: 18px; }");
        same("a new font");
    }
}

// A refit asks for a new layout when the hints moved, and only then.
TEST_F(CachedTextLabelTest, ACellAsksForALayoutOnlyWhenTheHintsMove) {
    // Counts the LayoutRequest events that reach the host, which is how Qt tells a parent that a
    // child's size hints have changed.
    struct Host : QWidget {
        int requests = 0;
        bool event(QEvent* e) override {
            if (e->type() == QEvent::LayoutRequest) ++requests;
            return QWidget::event(e);
        }
    } host;
    auto* layout = new QHBoxLayout(&host);
    auto* label = new CachedTextLabel(QStringLiteral("10.00%"));
    auto* cell = new LabelCell(label);
    layout->addWidget(cell);
    host.show();
    // Delivers the requests left over from building and showing the host, so that they are not
    // counted against the first write.
    QCoreApplication::processEvents();
    const auto write = [&](const char* text) {
        host.requests = 0;
        label->setText(QString::fromUtf8(text));
        cell->refit();
        // Layout requests are posted events and arrive only here. Qt may merge several into one,
        // so the checks below tell none from some and expect no exact count.
        QCoreApplication::processEvents();
        return host.requests;
    };
    EXPECT_EQ(write("10.00%"), 0);
    const QSize hint = cell->sizeHint();
    // In a font whose digits differ in width, 12.00% may be wider or narrower than 10.00%; the old
    // text is then written again, so the size stays the same either way.
    const char* same_width = QFontMetrics(label->font()).horizontalAdvance("12.00%") ==
                                     QFontMetrics(label->font()).horizontalAdvance("10.00%")
                                 ? "12.00%"
                                 : "10.00%";
    EXPECT_EQ(write(same_width), 0) << "a text of the same size";
    EXPECT_GT(write("1000000.00%"), 0) << "a wider text";
    EXPECT_GT(cell->sizeHint().width(), hint.width());
    EXPECT_EQ(label->size(), cell->size()) << "the label fills its cell";
}

}  // namespace
}  // namespace pelko
