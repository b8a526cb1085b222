/*
 * Sends wheel and enter events to a slider and checks the value, the signals and the focus that
 * result. A wheel event moves the value by one step whatever its size, and stays accepted when a
 * bound stops the move. Where a scroll area surrounds the slider, its scroll bar shows whether the
 * wheel leaked through.
 */
#include "gui/sliders/wheel_slider.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "gui/sliders/slider_test_support.h"

namespace pelko {
namespace {

TEST(WheelSlider, OneStepPerEventWhateverTheDelta) {
    WheelSlider s;
    EXPECT_EQ(s.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(s.cursor().shape(), Qt::PointingHandCursor);
    s.setRange(0, 1000);
    s.setValue(500);
    QSignalSpy changed(&s, &QSlider::valueChanged);
    // Cases build on one another from 500: +8 gives 501, +240 gives 502, -130 gives 501, and a
    // zero delta counts as a step down to 500.
    struct Case {
        int delta_y;
        int want;
    } cases[] = {{+8, 501}, {+240, 502}, {-130, 501}, {0, 500}, {+120, 501}};
    for (const auto& c : cases) {
        EXPECT_TRUE(test::send_wheel(s, c.delta_y));
        EXPECT_EQ(s.value(), c.want) << c.delta_y;
    }
    EXPECT_EQ(changed.count(), 5);
    // A purely horizontal event steps down.
    EXPECT_TRUE(test::send_wheel(s, 0, 120));
    EXPECT_EQ(s.value(), 500);
}

TEST(WheelSlider, BoundsHoldAndTheEventIsStillAccepted) {
    QScrollArea area;
    auto* content = new QWidget;
    content->setMinimumHeight(2000);
    auto* layout = new QVBoxLayout(content);
    auto* s = new WheelSlider(Qt::Horizontal);
    layout->addWidget(s);
    // The layout must already be set here, since the area sizes its content on this call; it also
    // takes ownership of it.
    area.setWidget(content);
    area.resize(200, 100);
    s->setRange(0, 10);
    s->setValue(10);
    QSignalSpy changed(s, &QSlider::valueChanged);
    EXPECT_TRUE(test::send_wheel(*s, +120));
    EXPECT_EQ(s->value(), 10);
    s->setValue(0);
    changed.clear();
    EXPECT_TRUE(test::send_wheel(*s, -120));
    EXPECT_TRUE(test::send_wheel(*s, 0));
    EXPECT_EQ(s->value(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    // A lowered maximum clamps; the next step starts from there.
    s->setValue(10);
    s->setMaximum(4);
    EXPECT_TRUE(test::send_wheel(*s, -120));
    EXPECT_EQ(s->value(), 3);
}

TEST(WheelSlider, TakesFocusWhenThePointerEnters) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* s = new WheelSlider;
    layout->addWidget(edit);
    layout->addWidget(s);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus starts elsewhere, so the final check can pass only if the enter event moved it.
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(s, &enter);
    EXPECT_TRUE(s->hasFocus());
}

}  // namespace
}  // namespace pelko
