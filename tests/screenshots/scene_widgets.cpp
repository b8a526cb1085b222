// The shared small widgets: the colour picker, the feed source badge, legend entries with their
// swatches, and the mono icons in label form.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/legend/color_label.h"
#include "gui/legend/constants.h"
#include "gui/theme/theme_manager.h"
#include "gui/widgets/color_picker.h"
#include "gui/widgets/color_picker_probe.h"
#include "gui/widgets/icon_label.h"
#include "gui/widgets/source_badge.h"
#include "screenshots/scene.h"

// Lays out the small widgets in one window: the colour picker at the left, and beside it a column
// with the badge, three swatch entries, one entry switched off and a row of icons. The probe finds
// the picker by its object name and reads three pixels from its square and hue strip. The other
// widgets have no checks of their own and appear only in the picture. Widgets are created with
// plain new and pass to the window through its layouts.
PELKO_SCREENSHOT_SCENE(small_widgets) {
    using namespace pelko;
    scene.build = [](const screenshots::SceneContext& ctx) {
        auto window = std::make_unique<QWidget>();
        auto* root = new QHBoxLayout(window.get());
        root->setContentsMargins(12, 12, 12, 12);
        root->setSpacing(16);
        // The probed pixels do not depend on this colour: a saturation and value square is white
        // at its top-left and black along its bottom for any hue.
        auto* picker = new HSVColorPicker(QColor::fromHsv(200, 180, 200, 160));
        picker->setObjectName("picker");
        root->addWidget(picker, 0, Qt::AlignTop);

        auto* column = new QVBoxLayout();
        auto* badge = new SourceBadge(28);
        badge->set_source("gexbot", true, "Live");
        column->addWidget(badge);
        const std::string line_color = get_theme_color("accent");
        // Each pair holds an entry's name and its swatch as an image tag, drawn for the scene's
        // pixel ratio.
        const std::pair<const char*, std::string> entries[] = {
            {"smile_line", legend_swatch_img(line_color, "\u2014\u2014", ctx.dpr).toStdString()},
            {"raw_dots", legend_swatch_img(line_color, "\u00b7 \u00b7 \u00b7 \u00b7", ctx.dpr).toStdString()},
            {"premium", legend_swatch_img(get_theme_color("accent_success"), std::string(SWATCH_FILL), ctx.dpr).toStdString()},
        };
        for (const auto& [name, tag] : entries) {
            auto* label = new ClickableColorLabel(name, QString::fromStdString(line_color));
            // Replaces the plain name with rich text; the non-breaking space keeps the swatch and
            // the name on one line.
            label->setText(QString::fromStdString(tag) + "&nbsp;" + name);
            column->addWidget(label);
        }
        auto* hidden = new ClickableColorLabel("hidden_layer", "#ffffff");
        hidden->setText("&nbsp;" + QString::fromStdString("Spot " + format_spot(29309.555)));
        // Switched once from its starting state, so the picture also holds an entry in its off
        // look.
        hidden->toggle_visibility();
        column->addWidget(hidden);
        auto* icons = new QHBoxLayout();
        for (auto asset : {ICON_MORE, ICON_CHEVRON_DOWN, ICON_CHEVRON_RIGHT, ICON_EYEDROPPER}) {
            auto* icon = new IconLabel(asset, 16);
            icon->setFixedSize(24, 24);
            icon->setStyleSheet(QString::fromStdString("QLabel { color: " + get_theme_color("text_primary") + "; }"));
            icons->addWidget(icon);
        }
        icons->addStretch();
        column->addLayout(icons);
        // Takes up the spare height, so the column's widgets stay packed at the top beside the
        // picker.
        column->addStretch();
        root->addLayout(column);
        // The height comes from the finished layout, so this has to follow the last widget added.
        window->resize(560, window->sizeHint().height());
        return window;
    };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext&) {
        auto* picker = window.findChild<HSVColorPicker*>("picker");
        // A picker that is not found gives null widgets here instead of being dereferenced.
        QWidget* square = picker ? detail::HSVColorPickerProbe::sv_widget(*picker) : nullptr;
        QWidget* hue = picker ? detail::HSVColorPickerProbe::hue_widget(*picker) : nullptr;
        p.expect_pixel("square top-left is white", square, {0, 0}, "#ffffff");
        // Row 179 is the last of a square 180 px high.
        p.expect_pixel("square bottom row is black", square, {20, 179}, "#000000");
        // Green is hue 120 of 360, a third of the way round, which is y 60 on a strip 180 px long.
        p.expect_pixel("hue strip at green", hue, {12, 60}, "#00ff00");
    };
}
