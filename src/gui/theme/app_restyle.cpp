#include "gui/theme/app_restyle.h"

#include <vector>

#include <QEvent>
#include <QStyle>

namespace pelko {

namespace {

// A child window (a popup, a dialog) counts as inside its parent's subtree, as in Qt's walk.
bool styled_ancestor(const QWidget& w) {
    for (const QWidget* p = w.parentWidget(); p; p = p->parentWidget())
        if (p->testAttribute(Qt::WA_StyleSheet)) return true;
    return false;
}

}  // namespace

AppRestyle::AppRestyle(QApplication& app) : _app(&app) {}

AppRestyle::~AppRestyle() {
    if (_filtering && _app) _app->removeEventFilter(this);
}

void AppRestyle::install(const QString& sheet, Hidden hidden) {
    if (!_app) return;
    QApplication& app = *_app;
    if (app.styleSheet().isEmpty() || sheet.isEmpty()) {
        _waiting.clear();
        app.setStyleSheet(sheet);
    } else {
        // The application's style is the sheet style here. Unpolishing the application drops the
        // sheet's rule caches, so the repolish inside setStyleSheet finds no widget to visit;
        // polishing it again gives the base style back what it keeps per application.
        QStyle* style = QApplication::style();
        style->unpolish(&app);
        app.setStyleSheet(sheet);
        style->polish(&app);
        _drop_dead();
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowType() != Qt::Desktop) windows.emplace_back(w);
        for (const auto& w : windows)
            if (w) _restyle(*w, styled_ancestor(*w), hidden);
    }
    const bool filter = !_waiting.empty();
    if (filter == _filtering) return;
    _filtering = filter;
    if (filter) app.installEventFilter(this);
    else app.removeEventFilter(this);
}

// A widget the sheet never touched (no WA_StyleSheet) is left to its first polish unless a widget
// above it was styled, as Qt does. Child windows (dialogs, popups) are visited as windows, once.
// Children are taken as guarded copies: a StyleChange handler may add or delete widgets.
void AppRestyle::_restyle(QWidget& w, bool styled_above, Hidden hidden) {
    if (const auto it = _waiting.find(&w); it != _waiting.end()) {
        styled_above = styled_above || it->second.styled_above;
        _waiting.erase(it);
    }
    if (hidden == Hidden::WhenShown && !w.isVisible()) {
        _wait(w, styled_above);
        return;
    }
    const bool styled = styled_above || w.testAttribute(Qt::WA_StyleSheet);
    if (styled) {
        w.style()->polish(&w);
        QEvent change(QEvent::StyleChange);
        QCoreApplication::sendEvent(&w, &change);
    }
    std::vector<QPointer<QWidget>> children;
    for (QObject* o : w.children())
        if (o->isWidgetType() && !static_cast<QWidget*>(o)->isWindow()) children.emplace_back(static_cast<QWidget*>(o));
    for (const auto& c : children)
        if (c) _restyle(*c, styled, hidden);
}

void AppRestyle::_wait(QWidget& w, bool styled_above) {
    Waiting& entry = _waiting[&w];
    entry.styled_above = entry.styled_above || styled_above;
    entry.widget = &w;
}

std::unordered_map<const QWidget*, AppRestyle::Waiting>::iterator AppRestyle::_waiting_above(const QWidget& w) {
    for (const QWidget* p = &w; p; p = p->parentWidget()) {
        const auto it = _waiting.find(p);
        if (it == _waiting.end()) continue;
        if (it->second.widget) return it;
        _waiting.erase(it);
    }
    return _waiting.end();
}

void AppRestyle::_drop_dead() {
    for (auto it = _waiting.begin(); it != _waiting.end();) {
        if (it->second.widget) ++it;
        else it = _waiting.erase(it);
    }
}

bool AppRestyle::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::ParentAboutToChange) || !watched->isWidgetType()) return false;
    auto& w = static_cast<QWidget&>(*watched);
    const auto it = _waiting_above(w);
    if (it == _waiting.end()) return false;
    if (type == QEvent::ParentAboutToChange) {
        // Leaving its waiting subtree, it takes its staleness along.
        if (it->first != &w) _wait(w, true);
        return false;
    }
    // The first show inside a waiting subtree: the chain from its top down to `w` is visible now,
    // siblings not yet shown wait on.
    const QPointer<QWidget> top = it->second.widget;
    const bool styled_above = it->second.styled_above;
    _waiting.erase(it);
    if (top) _restyle(*top, styled_above, Hidden::WhenShown);
    if (_waiting.empty() && _filtering && _app) {
        _filtering = false;
        _app->removeEventFilter(this);
    }
    return false;
}

}  // namespace pelko
