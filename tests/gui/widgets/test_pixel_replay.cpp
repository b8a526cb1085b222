// The replayed label and tool button draw what their plain twins draw, after every change that can
// move the picture or the pixels beneath it, and an unchanged repaint runs no paint of theirs.
#include "gui/widgets/pixel_replay.h"
#include "gui/widgets/pixel_replay_probe.h"

#include <functional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace pelko {
namespace {

int paints_of(const ReplayLabel& l) { return detail::ReplayLabelProbe::paints(l); }
int paints_of(const CachedToolButton& b) { return detail::CachedToolButtonProbe::paints(b); }

QImage picture(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// The sidebar's pin look: a rounded border, filled when checked.
constexpr const char* PIN_SHEET =
    "QToolButton { background: transparent; border: 1px solid #5a5a6e; border-radius: 2px; }"
    "QToolButton:checked { background: #e0a040; border: 1px solid #e0a040; }"
    "QToolButton:hover { background: #33334a; border: 1px solid #9090a0; }"
    "QToolButton:disabled { background: #303030; }";

// A replayed widget and a plain one, alike in all but the class, under one styled parent whose
// ground the edges are blended on.
template <class Replayed, class Plain>
struct Pair {
    QWidget host;
    Replayed* replayed = new Replayed(&host);
    Plain* plain = new Plain(&host);
    Pair() {
        host.setObjectName("pair");
        host.setStyleSheet("QWidget#pair { background: #1e1e2e; }");
        plain->move(0, 20);
        host.resize(140, 40);
    }
    void both(const std::function<void(Plain&)>& change) {
        change(*replayed);
        change(*plain);
    }
};

struct ButtonPair : Pair<CachedToolButton, QToolButton> {
    ButtonPair() {
        both([](QToolButton& b) {
            b.setCheckable(true);
            b.setStyleSheet(PIN_SHEET);
            b.setFixedSize(10, 10);
        });
    }
};

struct LabelPair : Pair<ReplayLabel, QLabel> {
    LabelPair() {
        both([](QLabel& l) {
            l.setText(QStringLiteral("-82.1B"));
            l.setStyleSheet("QLabel { color: #e0a040; font-size: 12px; }");
            l.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l.resize(120, 18);
        });
    }
};

template <class W>
using Changes = std::vector<std::pair<const char*, std::function<void(W&)>>>;

// Each change applied to both twins: the replayed one shows what the plain one shows, and the
// change shows.
template <class P, class W>
void expect_every_change_shows(const Changes<W>& changes) {
    for (const auto& [what, change] : changes) {
        P pair;
        pair.host.show();
        const QImage before = picture(*pair.replayed);
        ASSERT_EQ(before, picture(*pair.plain)) << what;
        pair.both(change);
        const QImage after = picture(*pair.replayed);
        EXPECT_EQ(after, picture(*pair.plain)) << what;
        EXPECT_NE(after, before) << what << ": the change must show";
    }
}

// The pairs style themselves; a sheet another test left on the application is set aside.
struct PixelReplayTest : ::testing::Test {
    QString app_sheet = qApp->styleSheet();
    PixelReplayTest() { qApp->setStyleSheet(QString()); }
    ~PixelReplayTest() override { qApp->setStyleSheet(app_sheet); }
};

TEST_F(PixelReplayTest, AButtonFollowsEveryChangeThatMovesItsPicture) {
    expect_every_change_shows<ButtonPair, QToolButton>({
        {"checked", [](QToolButton& b) { b.setChecked(true); }},
        {"hovered", [](QToolButton& b) { b.setAttribute(Qt::WA_UnderMouse, true); }},
        {"sheet", [](QToolButton& b) { b.setStyleSheet("QToolButton { background: #40a0e0; border: none; }"); }},
        {"size", [](QToolButton& b) { b.setFixedSize(14, 12); }},
        {"text", [](QToolButton& b) {
             b.setStyleSheet(QString());
             b.setFixedSize(30, 18);
             b.setText(QStringLiteral("Pin"));
         }},
        {"disabled", [](QToolButton& b) { b.setEnabled(false); }},
    });
}

TEST_F(PixelReplayTest, ALabelFollowsEveryChangeRichTextToo) {
    expect_every_change_shows<LabelPair, QLabel>({
        {"text", [](QLabel& l) { l.setText(QStringLiteral("+3.4%")); }},
        {"rich text", [](QLabel& l) { l.setText("18.50 <span style='color:#ff0000'>(+1.2%)</span>"); }},
        {"colour", [](QLabel& l) { l.setStyleSheet("QLabel { color: #40a0e0; font-size: 12px; }"); }},
        {"size", [](QLabel& l) { l.resize(90, 22); }},
        {"alignment", [](QLabel& l) { l.setAlignment(Qt::AlignLeft | Qt::AlignVCenter); }},
        {"margins", [](QLabel& l) { l.setContentsMargins(0, 0, 10, 0); }},
    });
}

TEST_F(PixelReplayTest, AnUnchangedButtonIsNotPaintedAgain) {
    ButtonPair pair;
    pair.host.show();
    picture(*pair.replayed);
    const int paints = paints_of(*pair.replayed);
    picture(*pair.replayed);
    pair.replayed->setChecked(false);
    picture(*pair.replayed);
    EXPECT_EQ(paints_of(*pair.replayed), paints);
    pair.replayed->setChecked(true);
    picture(*pair.replayed);
    EXPECT_EQ(paints_of(*pair.replayed), paints + 1);
}

// On screen (the window's backing store): a repaint over the same ground replays, a new ground
// beneath paints again, and what shows is what the plain label shows.
TEST_F(PixelReplayTest, AnOnScreenRepaintReplaysOnlyOverTheSameGround) {
    LabelPair pair;
    pair.host.show();
    QApplication::processEvents();
    pair.host.repaint();
    const int paints = paints_of(*pair.replayed);
    pair.host.repaint();
    pair.host.repaint();
    EXPECT_EQ(paints_of(*pair.replayed), paints);
    pair.host.setStyleSheet("QWidget#pair { background: #f0f0f0; }");
    pair.host.repaint();
    EXPECT_EQ(paints_of(*pair.replayed), paints + 1);
    EXPECT_EQ(picture(*pair.replayed), picture(*pair.plain));
}

}  // namespace
}  // namespace pelko
