#pragma once
// Qt paints a window's widgets in tree order, and a chart whose backdrop the backdrop team paints
// waits in its paint event until that backdrop is done. A branch of a splitter that paints on the
// GUI thread alone (the Overall View's rows) painted after such a chart leaves the GUI thread idle
// while the team works and busy after it; painted before, it overlaps the team's work.
//
// put_gui_work_first lowers, in z-order, a splitter's shown widgets that hold no chart the team
// may paint below the siblings that hold one. A splitter's widgets never overlap one another, so
// the pixels stay the same; the splitter's own order (QSplitter::widget, what the workspace saves)
// is untouched, and so is anything of the splitter's that is not one of its widgets (handles, a
// resize rubber band). Once in order nothing moves again: a steady layout costs a walk up from
// each such chart per screen update.

#include <vector>

class QWidget;

namespace pelko {

// `team_charts`: the window's charts whose backdrops the team may paint.
void put_gui_work_first(const std::vector<QWidget*>& team_charts);

}  // namespace pelko
