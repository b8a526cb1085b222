// The About box (with an update on offer, and with the Try Demo entry) and the update dialog in
// both modes in the release-page form: the dialog ground, the accent buttons, and every label and
// button wide and tall enough for its text.
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/update_dialog.h"
#include "screenshots/scene.h"
#include "version.h"

namespace {

using namespace pelko;

// Both dialogs get these services, so the About box and the update dialog describe the same
// release situation. The probes depend on the release-page road: update_probes looks its action
// button up by the text "Open Release Page".
UpdateDialogServices scene_services() {
    UpdateDialogServices s;
    s.road = UpdateRoad::ReleasePage;
    // A fixed list keeps the shot the same from run to run. Its first entry matches the "1.7.0"
    // that about() and both update scenes pass as the latest version, and "1.5.0" is the entry
    // handed to the version-history scene; change them together.
    s.peek_versions = [] { return std::optional<VersionList>(VersionList{"1.7.0", "1.6.1", "1.5.0"}); };
    return s;
}

// The room a text needs: a wrapped label's height at its width, a rich label's laid-out
// document, else the widget's own hint.
QSize needed(QWidget* w) {
    // Tested before the rich-text case, so a label that is both wrapped and rich is measured here.
    // The width of 0 can't fail the comparison: wrapped text adapts to its width, and only the
    // height can fall short.
    if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap())
        return {0, label->heightForWidth(label->width())};
    if (auto* label = qobject_cast<QLabel*>(w); label && label->textFormat() == Qt::RichText) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        // QTextDocument adds a margin of 4 px on each side by default, which would ask for 8 px
        // more in both directions than the text takes.
        doc.setDocumentMargin(0);
        doc.setHtml(label->text());
        return doc.size().toSize();
    }
    return w->minimumSizeHint();
}

void expect_no_clipped_text(QWidget& window, screenshots::Probes& p) {
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // isVisible() also needs the ancestors to be shown, so this check means something only
        // once the window is on screen. Parts hidden in the current variant are skipped, as they
        // may have no proper geometry.
        if (!w->isVisible() || !(qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w))) continue;
        if (auto* label = qobject_cast<QLabel*>(w); label && label->text().isEmpty()) continue;
        const QSize need = needed(w);
        // The filter above let through only labels and push buttons, so when the first cast fails
        // the second one can't be null.
        const QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                      : qobject_cast<QPushButton*>(w)->text();
        // The detail gives both sizes even if only one side is short: 80x20 against a need of
        // 90x18 fails on the width alone.
        p.expect_true("room for \"" + text.left(30).toStdString() + "\"",
                      w->width() >= need.width() && w->height() >= need.height(),
                      std::to_string(w->width()) + "x" + std::to_string(w->height()) + " < " +
                          std::to_string(need.width()) + "x" + std::to_string(need.height()));
    }
}

// Matches the whole text exactly, so rewording a button in a dialog makes this return null.
QPushButton* button(QWidget& window, const QString& text) {
    for (auto* b : window.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

void about_probes(QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx, bool demo) {
    p.expect_pixel("dialog ground", &window, {3, 3}, ctx.token("bg_main"));
    QPushButton* close = window.findChild<QPushButton*>("about_close_btn");
    p.expect_colour_in("Close in the accent", close, QRect(4, 4, 12, 8), ctx.token("accent"));
    if (!demo) {
        QPushButton* update = button(window, "Update to v1.7.0");
        p.expect_colour_in("update offered in the accent", update, QRect(4, 4, 12, 8), ctx.token("accent"));
        // The guard is for update->rect(), which is evaluated before the probe is called. The
        // inset keeps the edges out: a 160x32 button is searched in its inner 120x24.
        if (update)
            p.expect_contrast("update text reads", update, update->rect().adjusted(20, 4, -20, -4), ctx.token("accent"),
                              3.0);
    }
    QWidget* rollback = window.findChild<QWidget*>("about_rollback_btn");
    // y() is relative to the parent, so this comparison presumes that the two buttons share one.
    p.expect_true("rollback and close line up", rollback && close && rollback->height() == close->height() &&
                                                    rollback->y() == close->y());
    QPushButton* try_demo = button(window, "Try Demo Mode");
    // The button has to exist in both variants; without the demo it must be present but hidden.
    p.expect_true("demo entry shown as asked", try_demo && try_demo->isVisible() == demo);
    if (demo) p.expect_colour_in("demo entry in the accent", try_demo, QRect(4, 4, 12, 8), ctx.token("accent"));
    expect_no_clipped_text(window, p);
}

// The flag swaps the two offers: either the update is on offer or the demo entry is, which is why
// about_probes looks for the update button only when demo is false.
std::unique_ptr<QWidget> about(bool demo) {
    auto d = std::make_unique<AboutDialog>(nullptr, scene_services());
    d->prepare_for_show({.update_available = !demo, .latest_version = "1.7.0", .demo_available = demo});
    return d;
}

// Serves both modes of the dialog, so the action button must carry the same text in each.
void update_probes(QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
    p.expect_pixel("dialog ground", &window, {3, 3}, ctx.token("bg_main"));
    QPushButton* action = button(window, "Open Release Page");
    p.expect_colour_in("action in the accent", action, QRect(4, 4, 12, 8), ctx.token("accent"));
    p.expect_true("dialog width", window.width() == UPDATE_DIALOG_WIDTH);
    expect_no_clipped_text(window, p);
}

}  // namespace

PELKO_SCREENSHOT_SCENE(about_dialog) {
    scene.build = [](const screenshots::SceneContext&) { return about(false); };
    scene.probe = [](QWidget& w, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        about_probes(w, p, ctx, false);
    };
}

PELKO_SCREENSHOT_SCENE(about_dialog_demo) {
    scene.build = [](const screenshots::SceneContext&) { return about(true); };
    scene.probe = [](QWidget& w, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        about_probes(w, p, ctx, true);
    };
}

PELKO_SCREENSHOT_SCENE(update_dialog) {
    scene.build = [](const screenshots::SceneContext&) -> std::unique_ptr<QWidget> {
        return std::make_unique<UpdateDialog>(VERSION, "1.7.0", std::nullopt, UPDATE_MODE, nullptr, scene_services());
    };
    scene.probe = update_probes;
}

PELKO_SCREENSHOT_SCENE(update_dialog_version_history) {
    scene.build = [](const screenshots::SceneContext&) -> std::unique_ptr<QWidget> {
        return std::make_unique<UpdateDialog>(VERSION, "1.7.0", std::vector<std::string>{"1.5.0"},
                                              VERSION_HISTORY_MODE, nullptr, scene_services());
    };
    scene.probe = update_probes;
}
