#pragma once
// Replacing the application style sheet of a running program. Qt's own repolish re-styles the whole
// subtree of every styled widget, so a widget under fifteen styled ancestors is styled sixteen
// times; the main window holds some 1,700 widgets up to seventeen deep. Here each widget is styled
// once, after its parent (the order in which Qt's own passes end), and then sent its StyleChange.
//
// A hidden subtree (closed drawers, other tabs, unopened popups: most of the window) can wait for
// its next show when the new sheet lays out as the old one did, which the themes' sheets do: they
// differ in colours only. Its sizes then hold while it waits, and it is styled again before it
// paints. The waiting subtrees are remembered by their top widget; one moved out of a waiting
// subtree waits on its own.
//
// GUI thread only.

#include <cstddef>
#include <unordered_map>

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace pelko {

namespace detail {
struct AppRestyleProbe;
}

class AppRestyle final : public QObject {
public:
    enum class Hidden {
        Now,        // every widget now, as Qt does
        WhenShown,  // the new sheet lays out as the old one: hidden subtrees at their next show
    };

    explicit AppRestyle(QApplication& app);
    ~AppRestyle() override;
    AppRestyle(const AppRestyle&) = delete;
    AppRestyle& operator=(const AppRestyle&) = delete;

    // Installs `sheet` as the application's style sheet. The first sheet, and an empty one, change
    // the application's style itself and take Qt's own path (every waiting subtree is styled there).
    void install(const QString& sheet, Hidden hidden);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Waiting {
        QPointer<QWidget> widget;
        bool styled_above = false;  // a widget above it was styled: it is styled even if untouched so far
    };

    void _restyle(QWidget& w, bool styled_above, Hidden hidden);
    void _wait(QWidget& w, bool styled_above);
    // The waiting subtree `w` lies in (itself or an ancestor), or the end of the table.
    std::unordered_map<const QWidget*, Waiting>::iterator _waiting_above(const QWidget& w);
    void _drop_dead();

    QPointer<QApplication> _app;
    std::unordered_map<const QWidget*, Waiting> _waiting;
    bool _filtering = false;
    friend struct detail::AppRestyleProbe;
};

}  // namespace pelko
