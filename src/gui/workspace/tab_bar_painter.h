#pragma once
// Connected tabs: the selected tab is a small card outlined on three sides whose fourth side is
// open and runs into the content through a gap in the content's border; the other tabs are bare
// labels with short separators between them. A style sheet cannot draw the junction (it spans two
// widgets), so the painter, an event filter, takes over a QTabBar's painting entirely. The label
// font and the selected tab's outline are shared with the dock tabs.
//
// GUI thread only; the painter keeps no state between paints, so one painter may serve several
// bars, and a theme switch shows at the next repaint.

#include <string_view>

#include <QFont>
#include <QObject>
#include <QPainterPath>
#include <QPen>

class QFontMetrics;
class QPainter;
class QRectF;
class QTabBar;

namespace pelko {

class ConnectedTabBarPainter : public QObject {
    Q_OBJECT

public:
    // Tabs under the content (open edge at the bar's top) or above it (open edge at its bottom).
    static constexpr std::string_view EDGE_BOTTOM = "bottom";
    static constexpr std::string_view EDGE_TOP = "top";
    static constexpr std::string_view EDGE = EDGE_BOTTOM;

    struct Span {
        int left = 0;
        int right = 0;  // the first column after the tab
        double open_y = 0.0;
        double closed_y = 0.0;
    };

    using QObject::QObject;

    // The one tab label font: the interface family at 8 pt, demi-bold, 0.5 px letter spacing.
    static QFont tab_font();
    // The selected tab's outline between x1 and x2, open at open_y, with convex corners of radius r
    // at closed_y; without an edge, the bottom-edge form the dock tabs use.
    static QPainterPath tab_path(double x1, double x2, double open_y, double closed_y, double r,
                                 std::string_view edge = EDGE_BOTTOM);

    // The edge of this painter; a subclass fixes its own for its whole life.
    virtual std::string_view edge() const { return EDGE; }

    // ---- hooks
    virtual QColor border_color(QTabBar* bar);
    virtual void before_tabs(QPainter* p, QTabBar* bar, int sel, const QPen& pen);
    virtual void after_labels(QPainter* p, QTabBar* bar, int hover);
    virtual bool tab_visible(QTabBar* bar, int i);
    virtual QString tab_label(const QFontMetrics& fm, QTabBar* bar, int i, const QRectF& rect);

    Span selected_span(QTabBar* bar, int sel) const;
    bool eventFilter(QObject* obj, QEvent* event) override;
    void paint(QTabBar* bar);
};

}  // namespace pelko
