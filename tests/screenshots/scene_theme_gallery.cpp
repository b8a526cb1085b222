// The widgets the application sheet and the shared control sheets style, in one window.
#include <QPushButton>

#include "gui/theme/color_math.h"
#include "gui/theme/theme.h"
#include "screenshots/scene.h"
#include "support/theme_gallery.h"

// Takes a ready-built gallery window and checks three fills in it: the ground, a checked segment
// and an accent button. The buttons are found by object name, so the names set by the gallery
// builder and the constants used here must agree.
PELKO_SCREENSHOT_SCENE(theme_gallery) {
    using namespace pelko;
    scene.build = [](const screenshots::SceneContext& ctx) { return gallery::build_theme_gallery(ctx.dpr); };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        p.expect_pixel("window ground", &window, {3, 3}, ctx.token("bg_main"));
        auto* segment = window.findChild<QPushButton*>(gallery::SEGMENT_CHECKED);
        p.expect_pixel("checked segment fill", segment, {3, 3},
                       blend_toward(ctx.theme.colors.at("bg_main"), ctx.theme.colors.at("accent"), 0.18));
        // findChild gives null when no button has this name, so the height is read only after a
        // check.
        auto* accent = window.findChild<QPushButton*>(gallery::ACCENT_BUTTON);
        p.expect_pixel("accent button fill", accent, {4, accent ? accent->height() / 2 : 0}, ctx.token("accent"));
    };
}
