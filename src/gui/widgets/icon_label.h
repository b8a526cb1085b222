#pragma once
// Single-colour SVG icons painted in any colour: the cached renderer, a QIcon for buttons, a
// painter helper that lands on whole device pixels, and a label that paints one icon in its own
// palette text colour (so the style sheet's `color` themes it). Colours always come from the
// caller; nothing here reads the theme.
//
// GUI thread only; the render cache (256 entries, least recently used goes) has no lock.

#include <optional>
#include <string>
#include <string_view>

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointF>

class QPainter;

namespace pelko {

inline constexpr std::string_view ICON_MORE = "assets/icons/ui-more.svg";
inline constexpr std::string_view ICON_CHEVRON_DOWN = "assets/icons/ui-chevron-down.svg";
inline constexpr std::string_view ICON_CHEVRON_RIGHT = "assets/icons/ui-chevron-right.svg";
inline constexpr std::string_view ICON_EYEDROPPER = "assets/icons/ui-eyedropper.svg";
inline constexpr std::size_t MONO_ICON_CACHE_MAX = 256;

// The artwork of `svg_path` (already resolved) recoloured to `color`, `px` logical pixels centred
// on a `canvas` square (0 or below px: px), at `dpr`. None when the file cannot be rendered; a
// failure is cached like a pixmap, so it is logged once per distinct request.
std::optional<QPixmap> mono_pixmap(const std::string& svg_path, const std::string& color, int px, double dpr,
                                   int canvas = 0);
// A QIcon of that one pixmap; none when there is no pixmap.
std::optional<QIcon> render_mono_icon(const std::string& svg_path, const std::string& color, int px = 12,
                                      double dpr = 1.0, int canvas = 0);
// Paints the asset (a path relative to the resources) centred on `centre`, its corner on a whole
// device pixel. Draws nothing when the asset cannot be rendered.
void draw_mono_icon(QPainter& painter, std::string_view asset, const std::string& color, int px, QPointF centre,
                    double dpr);

class IconLabel final : public QLabel {
    Q_OBJECT

public:
    IconLabel(std::string_view asset, int px, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string _asset;
    int _px;
};

}  // namespace pelko
