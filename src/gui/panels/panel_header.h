#pragma once
// The widgets of a panel's header bar: the bar itself, whose size hints report the header height
// so the dock area's title bar allots all of it, and the title label that draws its " | "
// separators in an accent colour while every glyph stays where a plain label puts it.
//
// GUI thread only.

#include <string>
#include <vector>

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QRectF>
#include <QRegion>

namespace pelko::detail {

// The header bar's dynamic properties, which the application sheet's header rules select on.
inline constexpr char HEADER_BIG_PICTURE_PROPERTY[] = "big_picture";
inline constexpr char HEADER_DOCKED_PROPERTY[] = "docked";

class HeaderBar;
// Notes whether the bar's panel is docked (its top corners round then); the bar is polished
// again only when that changed, since a dynamic property's selectors match on polish alone.
void set_header_dock_state(HeaderBar& bar, bool docked);

class HeaderBar final : public QFrame {
    Q_OBJECT

public:
    explicit HeaderBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

class HeaderTitle final : public QLabel {
    Q_OBJECT

public:
    static constexpr const char* SEPARATOR = " | ";

    explicit HeaderTitle(const QString& text, QWidget* parent = nullptr);
    // The segments as displayed (the caller upper-cases them) and the separators' colour.
    void set_segments(std::vector<QString> segments, QColor accent);
    const std::vector<QString>& segments() const { return _segments; }
    QColor accent() const { return _accent; }

    // The pixel columns of the separators inside `rect` for `segments` in `font`: each slot starts at
    // the ceiling of its left edge and ends at the floor of its right edge, so a column a letter
    // shares with a blank keeps the label colour.
    static QRegion separator_slots(const std::vector<QString>& segments, const QFont& font, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QString> _segments;
    QColor _accent;
};

}  // namespace pelko::detail
