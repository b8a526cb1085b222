#include "gui/window/paint_order.h"

#include <map>
#include <optional>
#include <set>

#include <QSplitter>
#include <QWidget>

namespace pelko {

void put_gui_work_first(const std::vector<QWidget*>& painting,
                        const std::function<std::vector<QWidget*>()>& team_charts) {
    // Each splitter on the way up from a started chart, with its widgets on those ways.
    std::map<QSplitter*, std::set<const QWidget*>> held;
    for (QWidget* chart : painting)
        for (QWidget* w = chart; w != nullptr && !w->isWindow(); w = w->parentWidget())
            if (auto* splitter = qobject_cast<QSplitter*>(w->parentWidget());
                splitter != nullptr && splitter->indexOf(w) >= 0 && splitter->widget(splitter->indexOf(w)) == w)
                held[splitter].insert(w);

    std::optional<std::set<const QWidget*>> holders;
    for (const auto& [splitter, ways] : held) {
        // The shown widgets of the splitter above its lowest held one, in z-order (children order).
        std::vector<QWidget*> above;
        bool past_held = false;
        for (QObject* o : splitter->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            const int at = w != nullptr ? splitter->indexOf(w) : -1;
            if (at < 0 || splitter->widget(at) != w) continue;  // a handle or no widget of the splitter
            if (ways.contains(w)) past_held = true;
            else if (past_held && w->isVisible()) above.push_back(w);
        }
        if (above.empty()) continue;
        // The widgets that hold a chart the team may paint, found once.
        if (!holders) {
            holders.emplace();
            for (const QWidget* chart : team_charts())
                for (const QWidget* w = chart; w != nullptr && !w->isWindow(); w = w->parentWidget()) holders->insert(w);
        }
        // Lowered from the top down, those that move keep their order among themselves.
        for (auto it = above.rbegin(); it != above.rend(); ++it)
            if (!holders->contains(*it)) (*it)->lower();
    }
}

}  // namespace pelko
