// The cached label draws what its plain twin draws, after every change that can
// move the picture, and draw an unchanged picture without building it again.
#include "gui/widgets/cached_text_label.h"

#include <functional>
#include <string>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

namespace pelko {
namespace {

QImage picture(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

constexpr const char* VALUE_SHEET =
    "QLabel { color: #e0a040; font-size: 12px; font-weight: 400; background: transparent; }";

// A cached label and a plain one, alike in all but the class, under one styled parent.
struct LabelPair {
    QWidget host;
    CachedTextLabel* cached = new CachedTextLabel(QStringLiteral("-82.1B"), &host);
    QLabel* plain = new QLabel(QStringLiteral("-82.1B"), &host);
    LabelPair() {
        host.setStyleSheet("QWidget#pair { background: #1e1e2e; }");
        host.setObjectName("pair");
        for (QLabel* l : {static_cast<QLabel*>(cached), plain}) {
            l->setStyleSheet(VALUE_SHEET);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setContentsMargins(4, 0, 0, 0);
            l->resize(120, 18);
        }
        plain->move(0, 20);
        host.resize(140, 40);
    }
    void both(const std::function<void(QLabel&)>& change) {
        change(*cached);
        change(*plain);
    }
};

// The pairs below style themselves; a sheet another test left on the application is set aside.
struct CachedTextLabelTest : ::testing::Test {
    QString app_sheet = qApp->styleSheet();
    CachedTextLabelTest() { qApp->setStyleSheet(QString()); }
    ~CachedTextLabelTest() override { qApp->setStyleSheet(app_sheet); }
};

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
             l.setStyleSheet(QString());
             QPalette p = l.palette();
             p.setColor(QPalette::WindowText, QColor("#ff00ff"));
             l.setPalette(p);
         }},
        {"disabled", [](QLabel& l) {
             l.setStyleSheet(QString());
             l.setEnabled(false);
         }},
        {"rich text", [](QLabel& l) { l.setText("18.50 <span style='color:#ff0000'>(+1.2%)</span>"); }},
        {"back to plain", [](QLabel& l) {
             l.setText("<b>x</b>");
             l.setTextFormat(Qt::PlainText);
         }},
    };
    for (const Case& c : cases) {
        LabelPair pair;
        pair.host.show();
        const QImage before = picture(*pair.cached);
        ASSERT_EQ(before, picture(*pair.plain)) << c.what;
        pair.both(c.change);
        const QImage after = picture(*pair.cached);
        EXPECT_EQ(after, picture(*pair.plain)) << c.what;
        EXPECT_NE(after, before) << c.what << ": the change must show";
    }
}

TEST_F(CachedTextLabelTest, AParentSheetChangeRestylesTheKeptPicture) {
    LabelPair pair;
    pair.both([](QLabel& l) { l.setStyleSheet(QString()); });
    pair.host.setStyleSheet("QLabel { color: #00ff00; }");
    pair.host.show();
    const QImage before = picture(*pair.cached);
    pair.host.setStyleSheet("QLabel { color: #ff0000; }");
    const QImage after = picture(*pair.cached);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, picture(*pair.plain));
}

TEST_F(CachedTextLabelTest, AnUnchangedLabelIsNotDrawnAgain) {
    LabelPair pair;
    pair.host.show();
    picture(*pair.cached);
    const int builds = pair.cached->cache_builds();
    picture(*pair.cached);
    pair.cached->setText(pair.cached->text());
    picture(*pair.cached);
    EXPECT_EQ(pair.cached->cache_builds(), builds);
    pair.cached->setText(QStringLiteral("1.0"));
    picture(*pair.cached);
    EXPECT_EQ(pair.cached->cache_builds(), builds + 1);
}

}  // namespace
}  // namespace pelko
