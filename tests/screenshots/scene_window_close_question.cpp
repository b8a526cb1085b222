// The close's question over the window at a laptop's 1262x720, with the longest day-file name a
// feed gives: its words wrap inside the box, and both buttons read whole.
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "gui/window/close_question.h"
#include "scene.h"
#include "window_scene_host.h"

namespace pelko::screenshots {
namespace {

const UnwrittenRows ROWS{12, "SPX_Pelko_GEXBOT_09012026.db", /*for_a_lock=*/true};

// The box as the close opens it, drawn in the window's own picture (a dialog of its own would
// be another X window) at the place a window-modal box takes: centred over the window.
class CloseQuestionScene final : public QWidget {
public:
    CloseQuestionScene() : host(std::make_unique<WindowSceneHost>(QSize(1262, 720), true, 0.5)) {
        host->setParent(this);
        setFixedSize(host->size());
        box = make_unwritten_rows_box(ROWS, this);
        box->setWindowFlags(Qt::Widget);
        // A dialog's ground is painted for its own window; here it is the scene's to paint.
        box->setAutoFillBackground(true);
        box->show();
        box->adjustSize();
        box->move((width() - box->width()) / 2, (height() - box->height()) / 2);
        box->raise();
    }
    std::unique_ptr<WindowSceneHost> host;
    QMessageBox* box = nullptr;
};

}  // namespace

PELKO_SCREENSHOT_SCENE(window_close_question) {
    scene.build = [](const SceneContext&) { return std::make_unique<CloseQuestionScene>(); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext&) {
        auto& s = static_cast<CloseQuestionScene&>(window);
        QMessageBox& box = *s.box;
        p.expect_true("the box inside the window", window.rect().contains(box.geometry()),
                      std::to_string(box.width()) + "x" + std::to_string(box.height()));
        p.expect_true("the question's words", box.text().toStdString() == unwritten_rows_question(ROWS),
                      box.text().toStdString());
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            const int need = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            p.expect_true("room for \"" + label->text().left(30).toStdString() + "\"",
                          label->height() >= need && box.rect().contains(QRect(label->mapTo(&box, QPoint(0, 0)), label->size())),
                          std::to_string(label->width()) + "x" + std::to_string(label->height()) + " needs " +
                              std::to_string(need));
        }
        for (QPushButton* b : box.findChildren<QPushButton*>()) {
            const int text = b->fontMetrics().horizontalAdvance(b->text());
            p.expect_true("\"" + b->text().toStdString() + "\" reads whole", b->isVisible() && text < b->width(),
                          std::to_string(text) + " in " + std::to_string(b->width()));
        }
        QAbstractButton* quit = quit_anyway_button(box);
        p.expect_true("Keep running is the default",
                      box.defaultButton() != nullptr && box.defaultButton()->text() == QStringLiteral("Keep running") &&
                          quit != nullptr && quit != box.defaultButton());
    };
}

}  // namespace pelko::screenshots
