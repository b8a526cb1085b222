#include "gui/window/paint_order.h"

#include <set>

#include <QSplitter>
#include <QWidget>

namespace pelko {

void put_gui_work_first(const std::vector<QWidget*>& team_charts) {
    // The widgets on the way up from each chart, and the splitters those ways pass through.
    std::set<const QWidget*> holders;
    std::set<QSplitter*> splitters;
    for (QWidget* chart : team_charts)
        for (QWidget* w = chart; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
            holders.insert(w);
            if (auto* s = qobject_cast<QSplitter*>(w->parentWidget()); s != nullptr && s->indexOf(w) >= 0)
                splitters.insert(s);
        }

    for (QSplitter* splitter : splitters) {
        // The shown widgets of the splitter without such a chart above its lowest one that holds
        // one, in z-order (children order).
        std::vector<QWidget*> above;
        bool past_holder = false;
        for (QObject* o : splitter->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            const int at = w != nullptr ? splitter->indexOf(w) : -1;
            if (at < 0 || splitter->widget(at) != w) continue;  // a handle or no widget of the splitter
            if (holders.contains(w)) past_holder = true;
            else if (past_holder && w->isVisible()) above.push_back(w);
        }
        // Lowered from the top down, those that move keep their order among themselves.
        for (auto it = above.rbegin(); it != above.rend(); ++it) (*it)->lower();
    }
}

}  // namespace pelko
