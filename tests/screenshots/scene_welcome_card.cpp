// The welcome card over an empty dock area: centred, its accent Try Demo beside Close, and the
// loading look with the progress bar and the status line; no text clipped.
#include <algorithm>
#include <cstdlib>

#include <QFontMetricsF>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "gui/dialogs/empty_state_overlay.h"
#include "gui/dialogs/empty_state_overlay_probe.h"
#include "screenshots/scene.h"

namespace {

using namespace pelko;

// The dock area's ground with the card laid over it, as the main window does.
std::unique_ptr<QWidget> welcome_window(const screenshots::SceneContext& ctx, bool loading) {
    // The caller owns the window, and the window owns the overlay as its child, so the plain new
    // below needs no delete.
    auto window = std::make_unique<QWidget>();
    window->setObjectName("dock_ground");
    // Selecting by object name keeps this ground off the card and the other children, whose own
    // colours are probed.
    window->setStyleSheet(QString::fromStdString("QWidget#dock_ground { background-color: " + ctx.token("bg_main") + "; }"));
    // Asks Qt to paint the style sheet's background on this plain widget; the probe reads that
    // colour near the corner.
    window->setAttribute(Qt::WA_StyledBackground, true);
    window->resize(720, 420);
    auto* overlay = new EmptyStateOverlay(window.get());
    // probe_card() finds the overlay by this name, so the two must change together.
    overlay->setObjectName("overlay");
    // No layout manages the overlay. It takes the window's rectangle by hand, which is why the
    // window is resized first.
    overlay->setGeometry(window->rect());
    if (loading) EmptyStateOverlayProbe::show_downloading(*overlay, 42);
    return window;
}

// A label or button shows its whole text: its width holds the text's advance.
bool text_fits(QWidget* w, const QString& text) {
    // Measures with the widget's own font and takes the widest of the lines split at newlines.
    // Word wrap is not considered, so a line that only fits by wrapping counts as clipped. The
    // half pixel absorbs fractional advances: 200.4 fits in 200, 200.6 does not.
    const QFontMetricsF fm(w->font());
    double widest = 0.0;
    for (const QString& line : text.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
    return widest <= w->contentsRect().width() + 0.5;
}

// Serves both looks: geometry, ground and texts are checked for each, then the branch at the end
// checks what differs while loading.
void probe_card(QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx, bool loading) {
    auto* overlay = window.findChild<EmptyStateOverlay*>("overlay");
    if (!overlay) {
        p.expect_true("overlay built", false);
        // Everything below reads through the overlay, so the probe records the failure and stops
        // here.
        return;
    }
    QWidget* card = overlay->container;
    // The card's position is mapped into window coordinates so that its centre can be compared
    // with the window's.
    const QRect card_rect(card->mapTo(&window, QPoint(0, 0)), card->size());
    // Two pixels of slack allow for the rounding of integer centres when sizes are odd or even.
    p.expect_true("card centred", std::abs(card_rect.center().x() - window.rect().center().x()) <= 2 &&
                                      std::abs(card_rect.center().y() - window.rect().center().y()) <= 2);
    p.expect_pixel("dock ground outside the card", &window, {4, 4}, ctx.token("bg_main"));
    // Row 6 lies inside the frame line, which the next check reads at row 0. Both use the middle
    // of the width, away from the corners.
    p.expect_pixel("card ground", card, {card->width() / 2, 6}, ctx.token("bg_overlay"));
    p.expect_pixel("card frame", card, {card->width() / 2, 0}, ctx.token("ui_panel_border"));
    for (QLabel* l : {overlay->title_label, overlay->desc_label})
        p.expect_true("no clipped text: " + l->objectName().toStdString(), text_fits(l, l->text()));
    QPushButton* demo = overlay->download_btn;
    p.expect_true("no clipped text: demo button", text_fits(demo, demo->text()));
    if (!loading) {
        // Sampled 4 px from the left edge at half height, to hit the button's fill rather than its
        // text.
        p.expect_pixel("accent Try Demo", demo, {4, demo->height() / 2}, ctx.token("accent"));
        p.expect_true("Close shown beside it", overlay->close_btn->isVisible() &&
                                                   overlay->close_btn->geometry().right() < demo->geometry().left());
        // The inset leaves the button's border out, so the contrast has to come from the text.
        p.expect_contrast("Close reads", overlay->close_btn, overlay->close_btn->rect().adjusted(6, 4, -6, -4),
                          ctx.token("bg_overlay"), 3.0);
    } else {
        p.expect_pixel("disabled button", demo, {4, demo->height() / 2}, ctx.token("text_secondary"));
        p.expect_true("Close hidden while loading", !overlay->close_btn->isVisible());
        QProgressBar* bar = overlay->progress_bar;
        // Looks only at the left third, 2 px inside the edges, because the chunk grows from that
        // end and does not fill the bar here.
        p.expect_colour_in("accent progress chunk", bar, QRect(2, 2, bar->width() / 3, bar->height() - 4), ctx.token("accent"));
        p.expect_true("no clipped text: status", text_fits(overlay->status_label, overlay->status_label->text()));
    }
}

}  // namespace

PELKO_SCREENSHOT_SCENE(welcome_card) {
    scene.build = [](const screenshots::SceneContext& ctx) { return welcome_window(ctx, false); };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        probe_card(window, p, ctx, false);
    };
}

// The flag goes to both build and probe; if they differed, the checks would describe the other
// look.
PELKO_SCREENSHOT_SCENE(welcome_card_loading) {
    scene.build = [](const screenshots::SceneContext& ctx) { return welcome_window(ctx, true); };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        probe_card(window, p, ctx, true);
    };
}
