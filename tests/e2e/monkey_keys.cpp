// The monkey's keys (see monkey_keys.h).

#include "e2e/monkey_keys.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <QWidget>

namespace pelko_e2e {

// Visible text without what changes by the minute: mnemonics dropped, runs of digits folded,
// spaces collapsed, cut short.
std::string fold(const QString& text) {
    std::string out;
    bool digit = false;
    bool space = false;
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    for (const QChar c : plain) {
        if (c.isDigit()) {
            if (!digit) out += '#';
            digit = true;
            space = false;
            continue;
        }
        digit = false;
        if (c.isSpace()) {
            if (!space && !out.empty()) out += ' ';
            space = true;
            continue;
        }
        space = false;
        out += QString(c).toStdString();
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > 48) out = out.substr(0, 48) + "...";
    return out;
}

std::string quoted(const QString& text) { return "'" + fold(text) + "'"; }

// The widget's own name: object name, else text, else tool tip, else accessible name.
std::string label_of(const QWidget* w) {
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
        return "#" + w->objectName().toStdString();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && !fold(b->text()).empty()) return quoted(b->text());
    if (!fold(w->toolTip()).empty()) return "tip " + quoted(w->toolTip());
    if (!fold(w->accessibleName()).empty()) return "name " + quoted(w->accessibleName());
    return {};
}

std::string class_of(const QObject* o) { return o->metaObject()->className(); }


// The window a key starts with: the main window, a dialog by class and open tab, a message box
// by title, a menu by what opened it. The open tab is left out of the tabs' own keys: a tab is
// the same way to its page from any other.
std::string window_key(const QWidget* top, bool with_page) {
    if (top->inherits("QMainWindow")) return "main";
    if (const auto* box = qobject_cast<const QMessageBox*>(top)) return "QMessageBox " + quoted(box->windowTitle());
    if (const auto* menu = qobject_cast<const QMenu*>(top)) {
        if (!fold(menu->title()).empty()) return "menu " + quoted(menu->title());
        if (!menu->objectName().isEmpty()) return "menu #" + menu->objectName().toStdString();
        if (menu->parentWidget() != nullptr) return "menu of " + key_of(menu->parentWidget());
        return "menu";
    }
    std::string key = class_of(top);
    if (with_page && qobject_cast<const QDialog*>(top) != nullptr)
        for (const QTabBar* tabs : top->findChildren<QTabBar*>())
            if (tabs->isVisible() && tabs->currentIndex() >= 0) {
                key += "[" + fold(tabs->tabText(tabs->currentIndex())) + "]";
                break;
            }
    return key;
}

// Window, nearest named ancestor inside it, class and own name; nameless widgets count among the
// siblings of their class.
std::string key_of(const QWidget* w) {
    const QWidget* top = w->window();
    std::string key = window_key(top, qobject_cast<const QTabBar*>(w) == nullptr) + " > ";
    if (w == top) return key + "window";
    for (const QWidget* p = w->parentWidget(); p != nullptr && p != top; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
            key += "#" + p->objectName().toStdString() + "/";
            break;
        }
    key += class_of(w);
    std::string own = label_of(w);
    // A dropdown or slider of a captioned row (a settings drawer's) is told apart by the caption,
    // and a dropdown by the kind of panel it sits in: otherwise every drawer's Source, Expiry and
    // Style share one key, and a way back to an entry of one (a bar chart's Source lists four
    // measures, a time series' only its own) opens another that does not hold it.
    const bool combo = qobject_cast<const QComboBox*>(w) != nullptr;
    if ((combo || qobject_cast<const QAbstractSlider*>(w) != nullptr) && w->parentWidget() != nullptr &&
        w->parentWidget() != top) {
        const auto captions = w->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        if (captions.size() == 1 && !fold(captions.front()->text()).empty())
            own += (own.empty() ? "" : " ") + std::string("in ") + quoted(captions.front()->text());
        if (combo)
            for (const QWidget* p = w->parentWidget(); p != nullptr && p != top; p = p->parentWidget())
                if (p->inherits("pelko::BasePanel")) {
                    own += " of " + class_of(p);
                    break;
                }
    }
    if (own.empty() && w->parentWidget() != nullptr) {
        int index = 0;
        for (const QObject* sibling : w->parentWidget()->children()) {
            if (sibling == w) break;
            if (sibling->metaObject() == w->metaObject()) ++index;
        }
        own = "[" + std::to_string(index) + "]";
    }
    return key + " " + own;
}

}  // namespace pelko_e2e
