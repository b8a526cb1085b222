// The timeline bar in its six displayed states, one bar per row.
#include <QLabel>
#include <QVBoxLayout>

#include "gui/sliders/time_slider.h"
#include "gui/sliders/wheel_slider.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme.h"
#include "screenshots/scene.h"

namespace {

using namespace pelko;

// Shows one timeline bar per combination of three flags, then compares each bar with the look that
// TimeSlider::mode_look gives for the same flags. The table of states drives both halves: build
// turns entry i into a widget named bar_i, and the probe finds that widget by name and reads entry
// i again. Neither half keeps pointers for the other, so the name and the table order are the only
// link.
struct BarState {
    bool live, connected, has_data;
};
// Fields are live, connected, has_data. The two live states without data are left out. The probe
// loops to a literal 6, which has to change together with this table.
constexpr BarState STATES[] = {{true, true, true},  {true, false, true},  {false, true, true},
                               {false, false, true}, {false, true, false}, {false, false, false}};

// Timestamps one minute apart: day(120) runs from the start to 119 minutes after it, and day(1)
// holds the start alone.
std::vector<SliderTimestamp> day(int n) {
    std::vector<SliderTimestamp> out;
    for (int i = 0; i < n; ++i) out.push_back({UtcTime::from_unix(1'766'759'400 + 60 * i), true});
    return out;
}

}  // namespace

PELKO_SCREENSHOT_SCENE(timeline_bar) {
    scene.build = [](const screenshots::SceneContext&) {
        auto window = std::make_unique<QWidget>();
        window->setObjectName("timeline_window");
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(8);
        int i = 0;
        for (const BarState& s : STATES) {
            auto* bar = new TimeSlider();
            bar->setObjectName(QStringLiteral("bar_%1").arg(i++));
            // A bar without data still gets one timestamp, not an empty list.
            bar->update_timestamps(day(s.has_data ? 120 : 1));
            bar->set_connection_status(s.connected);
            // Live rows rely on the mode a new bar starts in, as the mode is only ever switched
            // off here. The timestamps are loaded first, so position 40 falls within the 120
            // entries.
            if (!s.live) {
                bar->set_live_mode(false);
                if (s.has_data) bar->slider->setValue(40);
            }
            layout->addWidget(bar);
        }
        window->resize(720, window->sizeHint().height());
        return window;
    };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        for (int i = 0; i < 6; ++i) {
            auto* bar = window.findChild<TimeSlider*>(QStringLiteral("bar_%1").arg(i));
            const BarState& s = STATES[i];
            const auto look = TimeSlider::mode_look(s.live, s.connected, s.has_data);
            const std::string fill = ctx.token(look.mode_token);
            const std::string tag = std::string("bar ") + std::to_string(i) + " (" + look.badge_text + ")";
            QLabel* badge = bar ? bar->mode_label : nullptr;
            // The top padding row, clear of the text and of the rounded corners.
            p.expect_pixel(tag + " badge fill", badge, {badge ? badge->width() / 2 : 0, 1}, fill);
            if (badge) p.expect_contrast(tag + " badge text", badge, badge->rect().adjusted(6, 3, -6, -3), fill, 4.5);
            QLabel* clock = bar ? bar->current_time_label : nullptr;
            // The clock needs contrast 4.5 when the mode's token is disabled_item and 2.0
            // otherwise.
            if (clock)
                p.expect_contrast(tag + " clock", clock, clock->rect().adjusted(4, 2, -4, -2), ctx.token("bg_main"),
                                  std::string(look.mode_token) == "disabled_item" ? 4.5 : 2.0);
        }
    };
}
