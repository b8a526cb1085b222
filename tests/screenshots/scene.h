#pragma once
// Screenshot scenes: each builds a window, is shown in a real X server once per theme, saved as
// "<scene>_<theme>.png" for a person to look at, and checked by a few pixel probes. A scene is one
// PELKO_SCREENSHOT_SCENE block in a file of this folder:
//
//   PELKO_SCREENSHOT_SCENE(my_panel) {
//       scene.build = [](const SceneContext& ctx) { return std::make_unique<MyPanel>(); };
//       scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
//           p.expect_pixel("panel ground", &window, {3, 3}, ctx.token("bg_main"));
//       };
//   }

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

namespace pelko {
class Theme;
}

namespace pelko::screenshots {

struct SceneContext {
    const Theme& theme;
    double dpr = 1.0;
    // A token of the theme, lower-cased the way pixels read back.
    std::string token(const std::string& name) const;
};

class Probes final {
public:
    Probes(const QImage& shot, QWidget& window) : _shot(shot), _window(window) {}
    // The pixel at `at` (in `widget`'s coordinates) of the screenshot is exactly `hex`.
    void expect_pixel(const std::string& what, QWidget* widget, QPoint at, const std::string& hex);
    // Some pixel of `area` (in `widget`'s coordinates) contrasts with `ground_hex` at least
    // `min_ratio` : 1: text drawn there reads on that ground.
    void expect_contrast(const std::string& what, QWidget* widget, QRect area, const std::string& ground_hex,
                         double min_ratio);
    // Some pixel of `area` (in `widget`'s coordinates) is exactly `hex`: a colour is drawn there.
    void expect_colour_in(const std::string& what, QWidget* widget, QRect area, const std::string& hex);
    // A check the scene computes itself (a geometry, a visibility).
    void expect_true(const std::string& what, bool ok, const std::string& detail = {});
    const std::vector<std::string>& failures() const { return _failures; }
    int checked() const { return _checked; }

private:
    const QImage& _shot;
    QWidget& _window;
    std::vector<std::string> _failures;
    int _checked = 0;
};

struct Scene {
    std::string name;
    std::function<std::unique_ptr<QWidget>(const SceneContext&)> build;
    std::function<void(QWidget& window, Probes&, const SceneContext&)> probe;
};

std::vector<Scene>& scenes();

struct SceneRegistrar {
    SceneRegistrar(const char* name, void (*define)(Scene&)) {
        Scene s;
        s.name = name;
        define(s);
        scenes().push_back(std::move(s));
    }
};

}  // namespace pelko::screenshots

#define PELKO_SCREENSHOT_SCENE(id)                                                                  \
    static void pelko_scene_##id(::pelko::screenshots::Scene& scene);                               \
    static const ::pelko::screenshots::SceneRegistrar pelko_scene_registrar_##id(#id, pelko_scene_##id); \
    static void pelko_scene_##id(::pelko::screenshots::Scene& scene)
