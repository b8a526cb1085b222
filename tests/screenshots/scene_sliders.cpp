// The top-bar sliders and a plain wheel slider on the window ground, each with its value label.
#include <QFormLayout>
#include <QLabel>

#include "gui/sliders/refresh_rate_slider.h"
#include "gui/sliders/strike_range_slider.h"
#include "gui/sliders/time_window_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "screenshots/scene.h"

// Fills a form layout with five slider rows and checks the ground behind them. Most row labels are
// read back from the slider after its value is set, so the text shows the value the widget holds,
// while the wheel and disabled rows use fixed text. The probe samples one pixel only; the sliders
// themselves are there to be seen in the picture.
PELKO_SCREENSHOT_SCENE(sliders) {
    using namespace pelko;
    // Each value is set before its addRow call, because the label text is composed once and
    // nothing refreshes it later. The sliders start without a parent; addRow hands them to the
    // window, whose unique_ptr then owns them all.
    scene.build = [](const screenshots::SceneContext&) {
        auto window = std::make_unique<QWidget>();
        auto* form = new QFormLayout(window.get());
        form->setContentsMargins(12, 12, 12, 12);
        auto* refresh = new RefreshRateSlider();
        refresh->setFixedHeight(20);
        refresh->set_value_seconds(10);
        form->addRow(QStringLiteral("Update %1 s").arg(refresh->get_value_seconds()), refresh);
        auto* strikes = new StrikeRangeSlider();
        strikes->set_available_strikes(101);
        strikes->setValue(7);
        form->addRow(QStringLiteral("Strikes %1").arg(strikes->value() * strike_range::MULTIPLIER), strikes);
        auto* window_slider = new TimeWindowSlider();
        window_slider->setValue(2);
        form->addRow(QStringLiteral("Window ") + window_slider->get_display_label(), window_slider);
        auto* wheel = new WheelSlider();
        wheel->setObjectName("wheel_slider");
        wheel->setRange(0, 100);
        wheel->setValue(25);
        wheel->setFixedWidth(150);
        form->addRow(QStringLiteral("Wheel 25"), wheel);
        auto* disabled = new StrikeRangeSlider();
        disabled->setEnabled(false);
        form->addRow(QStringLiteral("Disabled"), disabled);
        window->resize(300, window->sizeHint().height());
        return window;
    };
    // Pixel (2, 2) lies inside the 12 px layout margin, so no row can cover it.
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        p.expect_pixel("window ground", &window, {2, 2}, ctx.token("bg_main"));
    };
}
