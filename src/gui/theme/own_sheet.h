#pragma once
// A widget's own style sheet, set only when its text changes. Qt re-polishes the widget and its
// whole subtree on every set, equal text or not, and panels re-state their rows' looks on every
// frame and every theme switch. GUI thread.

#include <QString>
#include <QWidget>

namespace pelko {

inline void set_own_sheet(QWidget& widget, const QString& sheet) {
    if (widget.styleSheet() != sheet) widget.setStyleSheet(sheet);
}

}  // namespace pelko
