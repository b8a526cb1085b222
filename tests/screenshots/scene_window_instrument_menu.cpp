// The whole main window on the sample day with the status bar's instrument menu open above its
// button, as a user sees it when about to switch instrument.
#include <algorithm>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QToolButton>

#include "controllers/session_probe.h"
#include "scene.h"
#include "window_scene_host.h"

namespace pelko::screenshots {
namespace {

using P = MainWindowProbe;

}  // namespace

PELKO_SCREENSHOT_SCENE(window_instrument_menu) {
    scene.build = [](const SceneContext&) {
        auto host = std::make_unique<WindowSceneHost>(QSize(1600, 900), true, 0.5);
        host->show();
        QApplication::processEvents();
        MainWindow& w = *host->window;
        QToolButton& button = *P::instrument_selector(w);
        QMenu& menu = *P::instrument_menu(w);
        // Where an instant pop-up lands with no room below: above the button, its right edges
        // flush, kept inside the window so the grab holds all of it.
        const QSize size = menu.sizeHint();
        const QPoint above = button.mapTo(host.get(), QPoint(button.width() - size.width(), -size.height()));
        menu.popup(host->mapToGlobal(QPoint(std::max(0, above.x()), std::max(0, above.y()))));
        QApplication::processEvents();
        return host;
    };
    scene.probe = [](QWidget& host, Probes& p, const SceneContext&) {
        MainWindow& w = *static_cast<WindowSceneHost&>(host).window;
        QMenu& menu = *P::instrument_menu(w);
        p.expect_true("the menu is open", menu.isVisible());
        const QRect on_screen(menu.mapToGlobal(QPoint(0, 0)), menu.size());
        const QRect window_rect(host.mapToGlobal(QPoint(0, 0)), host.size());
        p.expect_true("the menu lies over the window", window_rect.contains(on_screen));
        const QRect button(P::instrument_selector(w)->mapToGlobal(QPoint(0, 0)), P::instrument_selector(w)->size());
        p.expect_true("it opens above its button", on_screen.bottom() < button.top());
        int checked = 0;
        std::string checked_id;
        for (const auto& [id, action] : P::instrument_actions(w))
            if (action && action->isChecked()) {
                ++checked;
                checked_id = id;
            }
        p.expect_true("one entry marked: the session's", checked == 1 && checked_id == SessionProbe::instrument(*w.session()).id(),
                      checked_id);
        // Entries of the three sections the sample feed serves, each under its caption.
        for (const char* caption : {"Indices", "Futures", "ETFs"}) {
            bool found = false;
            for (QAction* a : menu.actions()) found = found || (a->text() == caption && !a->isEnabled());
            p.expect_true(std::string("caption ") + caption, found);
        }
        p.expect_true("the captions and entries fit the menu",
                      menu.actionGeometry(menu.actions().last()).bottom() < menu.height());
    };
}

}  // namespace pelko::screenshots
