/*
 * Checks that AppRestyle brings a widget tree to the same look as Qt's own application-wide sheet
 * change, while styling each widget once and letting hidden parts wait until they are shown. The
 * cases follow one pattern: let Qt go from sheet A to B and record fonts, colours and pixels,
 * return to A, then install B through AppRestyle and compare. StyleChanges counts the style events
 * in between, and the probe tells how many hidden subtrees still wait. All cases share the single
 * QApplication, so its sheet is set before and cleared after each one.
 */
#include "gui/theme/app_restyle.h"
#include "gui/theme/app_restyle_probe.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace pelko {
namespace {

// Gives null when no application exists or when it is a plain QCoreApplication, so the test
// program must create a QApplication before any case runs.
QApplication* qapp() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Two sheets that lay out alike and differ in colours, as two themes' sheets do.
QString sheet(const char* ground, const char* ink, const char* label, const char* button) {
    // The four-argument arg() fills all places in one pass, and %2 and %4 appear several times.
    // Font size, padding and border width are fixed here, which is what keeps sizes equal between
    // two sheets; a colour argument cannot change them.
    return QString("QWidget { background-color: %1; color: %2; }"
                   "QLabel { color: %3; font-size: 13px; }"
                   "QPushButton { background: %4; border: 1px solid %2; padding: 2px 6px; }"
                   "QComboBox { background-color: %4; color: %2; border: 1px solid %3; }")
        .arg(ground, ink, label, button);
}
const QString SHEET_A = sheet("#101820", "#e0e0e0", "#ff4040", "#204060");
const QString SHEET_B = sheet("#f4f4f0", "#1a1a1a", "#0060c0", "#c0d0e0");

// A small window: a card with its own sheet around a nested row, and a hidden drawer, as the
// panels hold them.
struct Tree {
    // Owns the whole tree: the layouts give the raw pointers below a Qt parent, so they die with
    // the window. A case that deletes one of these widgets must not use its pointer, or those of
    // its children, afterwards.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QFrame* card = nullptr;
    QLabel* own = nullptr;  // a label with its own sheet
    QLabel* title = nullptr;
    QPushButton* button = nullptr;
    QWidget* drawer = nullptr;
    QLabel* drawer_label = nullptr;
    QComboBox* combo = nullptr;

    Tree() {
        window->resize(240, 160);
        auto* outer = new QVBoxLayout(window.get());
        card = new QFrame;
        card->setObjectName("card");
        card->setStyleSheet("QFrame#card { border: 1px solid #808080; }");
        outer->addWidget(card);
        auto* in_card = new QVBoxLayout(card);
        own = new QLabel("own");
        own->setStyleSheet("QLabel { padding: 1px; }");
        in_card->addWidget(own);
        auto* row = new QWidget;
        auto* in_row = new QHBoxLayout(row);
        title = new QLabel("title");
        button = new QPushButton("go");
        in_row->addWidget(title);
        in_row->addWidget(button);
        in_card->addWidget(row);
        drawer = new QWidget;
        auto* in_drawer = new QVBoxLayout(drawer);
        drawer_label = new QLabel("drawer");
        combo = new QComboBox;
        combo->addItems({"one", "two"});
        in_drawer->addWidget(drawer_label);
        in_drawer->addWidget(combo);
        outer->addWidget(drawer);
        // Hidden explicitly before the window is shown, so show() on the window does not bring the
        // drawer up with it.
        drawer->hide();
        window->show();
        QCoreApplication::processEvents();
    }

    // findChildren searches the whole depth but leaves out the window itself, so that goes in
    // first. Child widgets that are windows of their own, such as a combo's popup, are found too.
    std::vector<QWidget*> all() const {
        std::vector<QWidget*> out{window.get()};
        for (QWidget* w : window->findChildren<QWidget*>()) out.push_back(w);
        return out;
    }
};

// What a widget's look is made of, for comparing two ways of reaching the same sheet.
struct Look {
    // Filled in the fixed role order of look_of, so comparing the vectors compares role by role.
    std::vector<QRgb> colours;
    QString font;
    bool operator==(const Look&) const = default;
};
Look look_of(const QWidget& w) {
    Look l;
    for (auto role : {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::ButtonText, QPalette::Base,
                      QPalette::Text})
        l.colours.push_back(w.palette().color(QPalette::Active, role).rgba());
    l.font = w.font().toString();
    return l;
}
std::map<std::string, Look> looks_of(const Tree& t) {
    std::map<std::string, Look> out;
    int i = 0;
    // The running number keeps widgets of the same class apart. It follows the order of all(), so
    // two maps are comparable only while no widget is added, removed or moved between them.
    for (QWidget* w : t.all()) out[std::to_string(i++) + ":" + w->metaObject()->className()] = look_of(*w);
    return out;
}

// StyleChange events per widget while it lives.
class StyleChanges final : public QObject {
public:
    // A filter on the application sees the events of all widgets, without hooking each one.
    // Counting starts here, so create the object after any sheet change that should not count.
    StyleChanges() { qapp()->installEventFilter(this); }
    ~StyleChanges() override { qapp()->removeEventFilter(this); }
    std::map<const QObject*, int> seen;
    // Looks up with find rather than [], so asking about a widget that had no event gives 0 and
    // adds no entry.
    int of(const QObject* o) const {
        const auto it = seen.find(o);
        return it == seen.end() ? 0 : it->second;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::StyleChange) ++seen[o];
        // The event goes on to its receiver; returning true would swallow it and change the
        // behaviour being measured.
        return false;
    }
};

// Each case starts from sheet A installed by Qt and ends with no application sheet.
class AppRestyleTest : public ::testing::Test {
protected:
    // Runs before the case builds its Tree, so the widgets are born under sheet A. The case's
    // locals, the Tree and AppRestyle among them, are gone by the time TearDown clears the sheet.
    void SetUp() override { qapp()->setStyleSheet(SHEET_A); }
    void TearDown() override { qapp()->setStyleSheet(QString()); }
};

// The drawer is shown first, so the drawer and its contents are part of both the reference picture
// and the compared one.
TEST_F(AppRestyleTest, EachWidgetIsStyledOnceAndEndsAsQtsOwnPassLeavesIt) {
    Tree t;
    t.drawer->show();
    QCoreApplication::processEvents();
    // Qt's own pass from A to B gives the reference look, then the window goes back to A.
    qapp()->setStyleSheet(SHEET_B);
    QCoreApplication::processEvents();
    const auto want = looks_of(t);
    const QImage want_pixels = t.window->grab().toImage();
    qapp()->setStyleSheet(SHEET_A);
    QCoreApplication::processEvents();
    ASSERT_NE(looks_of(t), want) << "the two sheets must look different for the test to mean anything";

    AppRestyle restyle(*qapp());
    StyleChanges changes;
    restyle.install(SHEET_B, AppRestyle::Hidden::Now);
    // Checked before events are processed, so the style events must have been sent inside
    // install(). A count of 2 would mean a widget was styled again through its parent.
    for (QWidget* w : t.all()) EXPECT_EQ(changes.of(w), 1) << w->metaObject()->className();
    QCoreApplication::processEvents();
    EXPECT_EQ(looks_of(t), want);
    EXPECT_EQ(t.window->grab().toImage(), want_pixels);
    EXPECT_EQ(qapp()->styleSheet(), SHEET_B);
    // With Hidden::Now nothing is put off, not even the combo's closed popup.
    EXPECT_EQ(detail::AppRestyleProbe::waiting(restyle), 0u);
}

TEST_F(AppRestyleTest, AHiddenSubtreeWaitsForItsShowThenLooksAsIfStyledAtOnce) {
    Tree t;
    qapp()->setStyleSheet(SHEET_B);
    t.drawer->show();
    QCoreApplication::processEvents();
    // The reference is taken with the drawer open under B; it is then closed again and the sheet
    // goes back to A, so the install below starts from a hidden drawer in the old look.
    const Look want_label = look_of(*t.drawer_label);
    const Look want_combo = look_of(*t.combo);
    const QImage want_pixels = t.window->grab().toImage();
    t.drawer->hide();
    qapp()->setStyleSheet(SHEET_A);
    QCoreApplication::processEvents();
    // The look under A, kept to prove that install() leaves the hidden label untouched.
    const Look stale = look_of(*t.drawer_label);
    const QSize size_before = t.drawer->sizeHint();

    AppRestyle restyle(*qapp());
    {
        // The inner block removes this counter before the next one is made, so the events of the
        // install and those of the show are counted apart.
        StyleChanges changes;
        restyle.install(SHEET_B, AppRestyle::Hidden::WhenShown);
        EXPECT_EQ(changes.of(t.title), 1);
        EXPECT_EQ(changes.of(t.button), 1);
        EXPECT_EQ(changes.of(t.drawer), 0);
        EXPECT_EQ(changes.of(t.drawer_label), 0);
        EXPECT_EQ(changes.of(t.combo), 0);
    }
    EXPECT_EQ(detail::AppRestyleProbe::waiting(restyle), 2u) << "the drawer waits as one subtree, the combo's closed popup as a window";
    EXPECT_EQ(look_of(*t.drawer_label), stale);
    EXPECT_EQ(t.drawer->sizeHint(), size_before) << "a sheet that lays out alike keeps the hidden sizes";

    StyleChanges changes;
    // The three counts are read straight after show(), before the event loop runs, so the waiting
    // style must be applied during the show itself. Applied later, the first paint could use the
    // old colours.
    t.drawer->show();
    for (QWidget* w : {t.drawer, static_cast<QWidget*>(t.drawer_label), static_cast<QWidget*>(t.combo)})
        EXPECT_EQ(changes.of(w), 1) << w->metaObject()->className() << " is styled once, at its show";
    QCoreApplication::processEvents();
    EXPECT_EQ(detail::AppRestyleProbe::waiting(restyle), 1u) << "the popup still waits";
    EXPECT_EQ(look_of(*t.drawer_label), want_label);
    EXPECT_EQ(look_of(*t.combo), want_combo);
    EXPECT_EQ(t.window->grab().toImage(), want_pixels);
}

// Guards the case where a widget loses the waiting parent that would have styled it: it must then
// wait on its own account.
TEST_F(AppRestyleTest, AWidgetMovedOutOfAWaitingSubtreeIsStyledAtItsOwnShow) {
    Tree t;
    qapp()->setStyleSheet(SHEET_B);
    t.drawer->show();
    QCoreApplication::processEvents();
    const Look want = look_of(*t.drawer_label);
    t.drawer->hide();
    qapp()->setStyleSheet(SHEET_A);
    QCoreApplication::processEvents();

    AppRestyle restyle(*qapp());
    restyle.install(SHEET_B, AppRestyle::Hidden::WhenShown);
    ASSERT_EQ(detail::AppRestyleProbe::waiting(restyle), 2u);  // the drawer and the combo's popup
    t.card->layout()->addWidget(t.drawer_label);  // leaves the drawer, hidden by the move
    // The label left the drawer still unstyled, so it gets its own entry: drawer, popup and label
    // make 3.
    EXPECT_EQ(detail::AppRestyleProbe::waiting(restyle), 3u);
    t.drawer_label->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(look_of(*t.drawer_label), want);
    EXPECT_EQ(detail::AppRestyleProbe::waiting(restyle), 2u) << "the drawer still waits";

    // A widget deleted while it waits is forgotten.
    delete t.drawer;
    // Deleting the drawer also deletes the combo and its popup, so both entries go: 2 to 0. An
    // entry kept past this point would refer to a destroyed widget.
    EXPECT_EQ(detail::AppRestyleProbe::waiting(restyle), 0u);
}

// Runs through three changes in order: none to B is done by Qt with nothing waiting, B to A puts
// off the drawer and the popup, and A to none drops those two entries, since Qt's pass reaches
// hidden widgets as well.
TEST_F(AppRestyleTest, TheFirstSheetAndNoSheetTakeQtsOwnPath) {
    Tree t;
    qapp()->setStyleSheet(QString());
    AppRestyle restyle(*qapp());
    restyle.install(SHEET_B, AppRestyle::Hidden::WhenShown);
    EXPECT_EQ(qapp()->styleSheet(), SHEET_B);
    EXPECT_EQ(detail::AppRestyleProbe::waiting(restyle), 0u) << "Qt styles the hidden drawer too";
    restyle.install(SHEET_A, AppRestyle::Hidden::WhenShown);
    EXPECT_EQ(detail::AppRestyleProbe::waiting(restyle), 2u);
    restyle.install(QString(), AppRestyle::Hidden::WhenShown);
    EXPECT_TRUE(qapp()->styleSheet().isEmpty());
    EXPECT_EQ(detail::AppRestyleProbe::waiting(restyle), 0u);
}

}  // namespace
}  // namespace pelko
