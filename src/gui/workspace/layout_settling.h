#pragma once
// Two guards of the workspace's use of the docking framework.
//
// settle_pending_layout drains Qt's posted layout requests to a fixed point. The framework's
// splitters settle in chained rounds (an emptied nested splitter shrinks and asks its parent for
// another round), and one flush delivers only the requests queued when it starts, so without the
// drain the next paint shows an intermediate arrangement and every chart draws twice. Nothing is
// painted or forced here.
//
// holds_a_container judges a saved layout before the framework reads it: the framework uses the
// first Container it finds without checking, so a layout without one would crash every start.
//
// GUI thread only; no state is kept between calls.

#include <QObject>
#include <QString>

namespace pelko {

namespace detail {

// Counts the layout requests delivered while it is installed; consumes nothing.
class LayoutRequestCounter final : public QObject {
    Q_OBJECT

public:
    LayoutRequestCounter() = default;
    bool eventFilter(QObject* watched, QEvent* event) override;
    int count = 0;
};

inline constexpr int MAX_LAYOUT_ROUNDS = 64;

}  // namespace detail

// True once a round delivered no layout request; false after MAX_LAYOUT_ROUNDS rounds that each
// delivered one. `rounds`, when given, receives the rounds flushed, the last empty one included.
bool settle_pending_layout(int* rounds = nullptr);

// True when `xml` parses and its root element has a direct child element named "Container".
bool holds_a_container(const QString& xml);

}  // namespace pelko
