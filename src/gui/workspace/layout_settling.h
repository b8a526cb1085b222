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
// restores_whole goes further: the framework checks a layout in a dry run and then restores it,
// but both passes go on reading after a part they could not use (a splitter with a bad
// attribute leaves its children to be read as its parent's), and the real pass then builds a
// tree with an area where a splitter must be, which crashes at the next dock. Every element and
// attribute the framework reads is checked here against what it turns into a sound tree.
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

namespace detail {
// Splitters nest at most this deep in a layout the framework is given (it recurses per level).
inline constexpr int MAX_SPLITTER_DEPTH = 32;
}  // namespace detail

// True when `state` (the bytes handed to restoreState) is well-formed and the framework's own
// layout form throughout: the root "QtAdvancedDockingSystem" with a known Version and
// UserVersion 0 (when given); only Container children, the first with Floating "0" and the
// others "1" with a hex Geometry first; each container exactly one Splitter; a Splitter with
// Orientation "|" or "-", a decimal Count equal to its Splitter and Area children and to the
// numbers of its one Sizes child; an Area of Widget children only, each with a Name found
// nowhere else in the layout and Closed "0" or "1", and AllowedAreas or Flags (when given) hex
// within the framework's values; no DTD or entity reference.
bool restores_whole(const QByteArray& state);

}  // namespace pelko
