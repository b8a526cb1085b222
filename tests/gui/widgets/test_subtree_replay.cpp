// A tree under the subtree replay shows on screen what its plain twin shows after every change
// that can move its picture or the pixels beneath it, and an unchanged repaint paints none of it.
#include "gui/widgets/subtree_replay.h"
#include "gui/widgets/subtree_replay_probe.h"

#include <functional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Probe = detail::SubtreeReplayProbe;

// A square whose colour is a flag of its own, which Qt cannot see: its setter says changed().
class Flag final : public QWidget {
public:
    explicit Flag(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    void set_on(bool on) {
        _on = on;
        update();
        SubtreeReplay::changed(this);
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), _on ? QColor("#e0a040") : QColor("#40a0e0"));
    }

private:
    bool _on = false;
};

// One tree as a panel builds it: a styled label, a pin, a divider, a nested row and a flag.
struct Tree {
    QWidget* root;
    QLabel* value;
    QToolButton* pin;
    QFrame* line;
    QWidget* row;
    QLabel* name;
    Flag* flag;
    explicit Tree(QWidget* parent) : root(new QWidget(parent)) {
        value = new QLabel(QStringLiteral("-82.1B"), root);
        value->setStyleSheet("QLabel { color: #e0a040; font-size: 12px; }");
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setGeometry(0, 0, 100, 18);
        pin = new QToolButton(root);
        pin->setCheckable(true);
        pin->setStyleSheet(
            "QToolButton { background: transparent; border: 1px solid #5a5a6e; border-radius: 2px; }"
            "QToolButton:checked { background: #e0a040; }"
            "QToolButton:hover { background: #33334a; }"
            "QToolButton:disabled { background: #606060; }");
        pin->setGeometry(104, 4, 10, 10);
        line = new QFrame(root);
        line->setFrameShape(QFrame::HLine);
        line->setGeometry(0, 22, 120, 1);
        row = new QWidget(root);
        row->setGeometry(0, 26, 120, 20);
        name = new QLabel(QStringLiteral("Net GEX"), row);
        name->setStyleSheet("QLabel { color: #c0c0d0; font-size: 11px; }");
        name->setGeometry(0, 0, 90, 20);
        flag = new Flag(row);
        flag->move(100, 6);
        root->setGeometry(0, 0, 120, 48);
    }
};

// A replayed tree and a plain one, alike in all but the effect, side by side on one ground.
struct Twins {
    QWidget window;
    Tree replayed{&window};
    Tree plain{&window};
    Twins() {
        window.setObjectName("ground");
        window.setStyleSheet("QWidget#ground { background: #1e1e2e; }");
        new SubtreeReplay(*replayed.root);
        plain.root->move(140, 0);
        window.resize(280, 60);
        window.show();
        QCoreApplication::processEvents();
    }
    const SubtreeReplay& replay() const { return *Probe::of(*replayed.root); }
    void both(const std::function<void(Tree&)>& change) {
        change(replayed);
        change(plain);
    }
    // Whole repaints straight after a change, as when the panel is repainted in the frame that
    // changed it (the tree's key alone tells), then the partial ones the change asked for.
    QImage settle() {
        for (int i = 0; i < 3; ++i) window.repaint();
        QCoreApplication::processEvents();
        for (int i = 0; i < 2; ++i) window.repaint();
        return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
    }
    static QImage part(const QImage& shot, const QWidget& w) {
        const qreal dpr = shot.devicePixelRatio();
        return shot.copy(QRect(w.mapTo(w.window(), QPoint(0, 0)) * dpr, w.size() * dpr));
    }
};

// The trees style themselves; a sheet another test left on the application is set aside.
struct SubtreeReplayTest : ::testing::Test {
    QString app_sheet = qApp->styleSheet();
    SubtreeReplayTest() { qApp->setStyleSheet(QString()); }
    ~SubtreeReplayTest() override { qApp->setStyleSheet(app_sheet); }
};

TEST_F(SubtreeReplayTest, EveryChangeInsideOrBeneathShowsAsOnThePlainTwin) {
    const std::vector<std::pair<const char*, std::function<void(Twins&)>>> changes = {
        {"label text", [](Twins& t) { t.both([](Tree& x) { x.value->setText(QStringLiteral("+3.4%")); }); }},
        {"nested label text", [](Twins& t) { t.both([](Tree& x) { x.name->setText(QStringLiteral("Net DEX")); }); }},
        {"label sheet", [](Twins& t) {
             t.both([](Tree& x) { x.value->setStyleSheet("QLabel { color: #40a0e0; font-size: 12px; }"); });
         }},
        {"alignment", [](Twins& t) {
             t.both([](Tree& x) { x.value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter); });
         }},
        {"checked", [](Twins& t) { t.both([](Tree& x) { x.pin->setChecked(true); }); }},
        {"hovered", [](Twins& t) {
             t.both([](Tree& x) {
                 x.pin->setAttribute(Qt::WA_UnderMouse, true);
                 x.pin->update();
             });
         }},
        {"hidden row", [](Twins& t) { t.both([](Tree& x) { x.row->hide(); }); }},
        {"moved label", [](Twins& t) { t.both([](Tree& x) { x.name->move(12, 0); }); }},
        {"disabled", [](Twins& t) { t.both([](Tree& x) { x.pin->setEnabled(false); }); }},
        {"a divider's palette", [](Twins& t) {
             t.both([](Tree& x) {
                 QPalette p = x.root->palette();
                 p.setColor(QPalette::WindowText, QColor("#ff4040"));
                 x.line->setPalette(p);
             });
         }},
        {"a flag of its own", [](Twins& t) { t.both([](Tree& x) { x.flag->set_on(true); }); }},
        {"the ground beneath", [](Twins& t) { t.window.setStyleSheet("QWidget#ground { background: #f0f0f0; }"); }},
    };
    for (const auto& [what, change] : changes) {
        Twins t;
        const QImage before = t.settle();
        ASSERT_GT(Probe::replays(t.replay()), 0) << what << ": the unchanged tree replays";
        ASSERT_EQ(Twins::part(before, *t.replayed.root), Twins::part(before, *t.plain.root)) << what;
        change(t);
        const QImage after = t.settle();
        EXPECT_EQ(Twins::part(after, *t.replayed.root), Twins::part(after, *t.plain.root)) << what;
        EXPECT_NE(Twins::part(after, *t.replayed.root), Twins::part(before, *t.replayed.root))
            << what << ": the change must show";
    }
}

// A repaint with nothing new copies the kept pixels and sends no child a paint; a tree that moves
// at every repaint is painted every time and kept only once it holds still.
TEST_F(SubtreeReplayTest, OnlyATreeThatHoldsStillIsKeptAndReplayed) {
    Twins t;
    t.settle();
    const int paints = Probe::paints(t.replay()), flag_paints = t.replayed.flag->paints;
    for (int i = 0; i < 3; ++i) t.window.repaint();
    EXPECT_EQ(Probe::paints(t.replay()), paints);
    EXPECT_EQ(t.replayed.flag->paints, flag_paints);

    for (int i = 0; i < 4; ++i) {
        t.replayed.value->setText(QString::number(i));
        t.window.repaint();
        EXPECT_FALSE(Probe::kept(t.replay())) << i;
    }
    const int moving = Probe::paints(t.replay()), replays = Probe::replays(t.replay());
    t.window.repaint();
    EXPECT_TRUE(Probe::kept(t.replay())) << "the first repaint of a still tree keeps";
    t.window.repaint();
    EXPECT_EQ(Probe::paints(t.replay()), moving + 1);
    EXPECT_EQ(Probe::replays(t.replay()), replays + 1);
}

}  // namespace
}  // namespace pelko
