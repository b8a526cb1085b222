#pragma once
// Qt paints a window's widgets in tree order, and a chart whose backdrop the backdrop team paints
// waits in its paint event until that backdrop is done. A branch of a splitter that paints on the
// GUI thread alone (the Overall View's rows) painted after such a chart leaves the GUI thread idle
// while the team works and busy after it; painted before, it overlaps the team's work.
//
// put_gui_work_first lowers, in z-order, a splitter's widgets that hold no chart painted on the
// team below the siblings that hold one being painted now. A splitter's widgets never overlap one
// another, so the pixels stay the same; the splitter's own order (QSplitter::widget, what the
// workspace saves) is untouched, and so is anything of the splitter's that is not one of its
// widgets (handles, a resize rubber band). Once in order nothing moves again: a steady layout
// costs a walk up from each started chart per screen update, and one from each chart the team may
// paint when such a chart not painted now stands above a started one.

#include <functional>
#include <vector>

class QWidget;

namespace pelko {

// `painting`: the charts whose backdrops the team is painting for this screen update.
// `team_charts`: every chart of the window that the team may paint, `painting` among them; asked
// only when a widget may have to move.
void put_gui_work_first(const std::vector<QWidget*>& painting,
                        const std::function<std::vector<QWidget*>()>& team_charts);

}  // namespace pelko
