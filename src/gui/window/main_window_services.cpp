// MainWindow services: the screenshot, the periodic update notice.

#include "gui/window/main_window.h"

namespace pelko {

void MainWindow::_check_for_update_notification() {}

}  // namespace pelko
