#pragma once
// Test seam of the About box: its private widgets, the last version it was given and the
// rollback menu's handlers. Only tests include this header.

#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "gui/dialogs/about_dialog.h"
#include "gui/widgets/icon_label.h"

namespace pelko {

struct AboutDialogProbe {
    static const std::optional<std::string>& latest_version(const AboutDialog& d) { return d._latest_version; }
    static QPushButton* demo_btn(const AboutDialog& d) { return d._demo_btn; }
    static QPushButton* update_btn(const AboutDialog& d) { return d._update_btn; }
    static QToolButton* rollback_btn(const AboutDialog& d) { return d._rollback_btn; }
    static QWidget* rb_label(const AboutDialog& d) { return d._rb_label; }
    static QWidget* rb_sep(const AboutDialog& d) { return d._rb_sep; }
    static QWidget* rb_arrow(const AboutDialog& d) { return d._rb_arrow; }
    static QMenu* rollback_menu(const AboutDialog& d) { return d._rollback_menu; }
    static QPushButton* close_btn(const AboutDialog& d) { return d._close_btn; }
};

}  // namespace pelko
