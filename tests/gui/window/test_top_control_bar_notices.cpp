// The home button's notice dot (one for every source), the update heartbeat's tick table, the
// text fallback that shows neither, and the theme pass that moves the dot and glow to the new
// accent.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QApplication>
#include <QToolButton>

#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "gui/window/window_test_support.h"

namespace pelko::test {
namespace {

using Bar = pelko::TopControlBar;
using Probe = detail::TopControlBarProbe;

// The sandbox is declared before the bar, so it is built first and destroyed last: the bar is
// created, used and torn down inside it.
class TopBarNotices : public ::testing::Test {
protected:
    WindowSandbox sandbox;
    std::unique_ptr<Bar> bar = std::make_unique<Bar>();

    // A fixed 48 by 48 button gives the dot a known place, x = 48 - 6 - 3 = 39 and y = 3.
    void SetUp() override { bar->main_button()->setFixedSize(48, 48); }
    QWidget* dot() const { return Probe::notif_badge(*bar); }
    // Built afresh from the current theme at each call, so after a theme switch it returns the
    // sheet with the new accent. Going through QColor::name() turns the colour into the lower-case
    // #rrggbb form.
    std::string dot_sheet() const {
        return "QWidget { background-color: " + QColor(QString::fromStdString(get_theme_color("accent"))).name().toStdString() + "; border-radius: 3px; }";
    }
};

TEST_F(TopBarNotices, OneDotForEverySourceAtTheTopRightCorner) {
    bar->notify("demo", false);  // nothing there: nothing happens
    EXPECT_EQ(dot(), nullptr);

    bar->notify("demo", true);
    QWidget* first = dot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parent(), bar->main_button());
    EXPECT_EQ(first->size(), QSize(6, 6));
    EXPECT_EQ(first->pos(), QPoint(48 - 6 - 3, 3));
    EXPECT_EQ(first->styleSheet().toStdString(), dot_sheet());

    // Starting the pulse adds a source of its own, "update", so taking "demo" away next still
    // leaves one source and the same dot widget.
    bar->start_update_pulse();
    bar->notify("demo", false);
    EXPECT_EQ(dot(), first);  // "update" is still active
    EXPECT_EQ(Probe::notif_sources(*bar), (std::set<std::string>{"update"}));

    // Placed once: a later resize of the button does not move it.
    bar->main_button()->setFixedSize(60, 60);
    // Worked out again for the 60 pixel button, x would be 60 - 6 - 3 = 51; the expected 39 shows
    // that the old place is kept.
    bar->notify("demo", true);
    EXPECT_EQ(dot()->pos(), QPoint(39, 3));
}

TEST_F(TopBarNotices, TheLastSourceGoneRemovesTheDot) {
    bar->notify("demo", true);
    // QPointer turns null when the widget is destroyed, which tells a deleted dot from one the bar
    // has merely let go of.
    QPointer<QWidget> first = dot();
    bar->notify("demo", false);
    EXPECT_EQ(dot(), nullptr);
    // deleteLater() waits for an event loop, which does not run here, so pending deletions are
    // carried out by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(TopBarNotices, PulseStartsOnceWithAnInvisibleGlow) {
    bar->start_update_pulse();
    QGraphicsDropShadowEffect* glow = Probe::pulse_glow(*bar);
    QVariantAnimation* anim = Probe::pulse_anim(*bar);
    ASSERT_NE(glow, nullptr);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(bar->icon_label()->graphicsEffect(), glow);
    EXPECT_EQ(glow->offset(), QPointF(0, 0));
    EXPECT_EQ(anim->duration(), 3000);
    // A loop count of -1 repeats until stop() is called.
    EXPECT_EQ(anim->loopCount(), -1);
    EXPECT_EQ(anim->parent(), bar->icon_label());
    EXPECT_EQ(anim->state(), QAbstractAnimation::Running);
    EXPECT_EQ(Probe::pulse_accent(*bar), QColor(QString::fromStdString(get_theme_color("accent"))));
    QWidget* first_dot = dot();

    // A second start must reuse the glow, the animation and the dot; the child count would expose
    // an extra animation left behind on the label.
    bar->start_update_pulse();
    EXPECT_EQ(Probe::pulse_glow(*bar), glow);
    EXPECT_EQ(Probe::pulse_anim(*bar), anim);
    EXPECT_EQ(dot(), first_dot);
    EXPECT_EQ(bar->icon_label()->findChildren<QVariantAnimation*>().size(), 1);
    anim->stop();
}

TEST_F(TopBarNotices, HeartbeatTickTable) {
    bar->start_update_pulse();
    // With the animation stopped, the glow changes through the explicit ticks below and not
    // through a timer.
    Probe::pulse_anim(*bar)->stop();
    struct Case {
        double t;
        int alpha;
        int blur;
    };
    // Two beats peak at 0.1 and 0.3, and from 0.4 to 1.0 the glow rests. Alpha follows 255 times
    // the intensity and blur 10 plus 40 times it: at 0.05 the intensity is 0.5, giving 127.5, cut
    // to 127, and 10 + 20 = 30.
    const std::vector<Case> cases = {
        {0.0, 0, 10},   {0.05, 127, 30}, {0.1, 255, 50}, {0.15, 127, 30}, {0.2, 0, 10},  {0.25, 127, 30},
        {0.3, 255, 50}, {0.35, 127, 30}, {0.4, 0, 10},   {0.7, 0, 10},    {1.0, 0, 10},
    };
    const QColor accent = Probe::pulse_accent(*bar);
    for (const auto& c : cases) {
        Probe::pulse_tick(*bar, c.t);
        const QGraphicsDropShadowEffect* glow = Probe::pulse_glow(*bar);
        // Half-way points may land one below on the binary value of t: the intensity is truncated.
        EXPECT_NEAR(glow->color().alpha(), c.alpha, c.alpha == 127 ? 1 : 0) << c.t;
        EXPECT_NEAR(glow->blurRadius(), c.blur, c.blur == 30 ? 1 : 0) << c.t;
        // The mask leaves red, green and blue, since alpha is checked on its own above.
        EXPECT_EQ(glow->color().rgb() & 0xffffff, accent.rgb() & 0xffffff);
        EXPECT_EQ(glow->offset(), QPointF(0, 0));
    }
    // The exact peaks and the rest.
    Probe::pulse_tick(*bar, 0.1);
    EXPECT_EQ(Probe::pulse_glow(*bar)->color().alpha(), 255);
    EXPECT_EQ(Probe::pulse_glow(*bar)->blurRadius(), 50);
}

TEST_F(TopBarNotices, WithoutALogoThePulseShowsNothing) {
    std::unique_ptr<Bar> plain;
    {
        // The logo is hidden just while the bar is built, which is enough to leave it without an
        // icon label for good.
        ResourcesHidden hidden({Bar::LOGO_FILE});
        plain = std::make_unique<Bar>();
    }
    ASSERT_EQ(plain->icon_label(), nullptr);
    // Without a label there is nothing to glow, and the call must also leave out the dot that it
    // otherwise brings.
    plain->start_update_pulse();
    EXPECT_EQ(Probe::pulse_anim(*plain), nullptr);
    EXPECT_EQ(Probe::pulse_glow(*plain), nullptr);
    EXPECT_EQ(Probe::notif_badge(*plain), nullptr);
    Probe::pulse_tick(*plain, 0.1);  // no glow: nothing to set
}

TEST_F(TopBarNotices, ThemeSwitchMovesDotAtOnceAndGlowAtTheNextTick) {
    bar->start_update_pulse();
    Probe::pulse_anim(*bar)->stop();
    Probe::pulse_tick(*bar, 0.1);
    // Taken at a peak, so the later comparison covers a fully opaque colour in the old accent.
    const QColor old_glow = Probe::pulse_glow(*bar)->color();
    get_theme_manager().apply_theme("light");
    const std::string accent = QColor(QString::fromStdString(get_theme_color("accent"))).name().toStdString();
    EXPECT_EQ(dot()->styleSheet().toStdString(), dot_sheet());
    EXPECT_EQ(Probe::pulse_accent(*bar).name().toStdString(), accent);
    EXPECT_EQ(Probe::pulse_glow(*bar)->color(), old_glow);  // until the next tick
    // The tick takes its colour from the stored accent, so this is where the new theme reaches the
    // glow.
    Probe::pulse_tick(*bar, 0.1);
    EXPECT_EQ(Probe::pulse_glow(*bar)->color().name().toStdString(), accent);
}

}  // namespace
}  // namespace pelko::test
