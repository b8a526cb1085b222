#pragma once
// A window with the widgets the application style sheet and the shared control sheets style:
// role buttons, a segmented row, check boxes, sliders, inputs, lists, legend and sidebar roles,
// pinned pills and the themed panel icons. Widget tests and the screenshot scenes build it; the
// widgets that probes read carry object names.

#include <memory>

#include <QFrame>
#include <QWidget>

namespace pelko::gallery {

// A class of the program's own namespace shape, for type-selector checks.
class SelectorProbe final : public QFrame {
    Q_OBJECT

public:
    using QFrame::QFrame;
};

// Object names of the probed widgets.
inline constexpr const char* SEGMENT_CHECKED = "gallery_segment_checked";
inline constexpr const char* SEGMENT_OFF = "gallery_segment_off";
inline constexpr const char* ACCENT_BUTTON = "gallery_accent_button";
inline constexpr const char* DISABLED_BUTTON = "gallery_disabled_button";
inline constexpr const char* SELECTOR_PROBE = "gallery_selector_probe";

// Uses the current theme (segmented sheets read it) and renders icons at `dpr`.
std::unique_ptr<QWidget> build_theme_gallery(double dpr = 1.0);

}  // namespace pelko::gallery
