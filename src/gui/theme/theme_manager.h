#pragma once
// The process-wide theme manager: the eight themes in display order, the current one, the Qt
// application whose style sheet a switch replaces, and the one re-theme signal, theme_changed.
// It keeps no settings of its own: callers decide which theme is applied and whether it is saved.
//
// GUI thread only; nothing is locked. theme_changed reaches every listener before apply_theme
// returns, while the visible windows still have their updates held.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QString>

#include "gui/theme/app_restyle.h"
#include "gui/theme/theme.h"

namespace pelko {

class ThemeManager final : public QObject {
    Q_OBJECT

public:
    // Builds the eight themes with their style sheets. get_theme_manager() makes the process's one;
    // tests may build their own.
    ThemeManager();

    // Read by the settings dialog and the icon palette; written only by apply_theme and the repair
    // in get_current_theme (and by tests).
    std::string current_theme_id{DEFAULT_THEME_ID};

    void set_app(QApplication* app);
    QApplication* app() const { return _app; }

    // (id, label) in display order.
    std::vector<std::pair<std::string, std::string>> get_themes_list() const;
    const std::vector<std::unique_ptr<Theme>>& themes() const { return _themes; }
    const Theme* find_theme(std::string_view theme_id) const;

    // Makes `theme_id` current (empty: the current one again; unknown: the default, with a
    // warning), installs its sheet and emits theme_changed. The themes' sheets differ in colours
    // only, so hidden widgets take the new sheet at their next show (AppRestyle). The visible windows are held for the
    // whole switch and always released, also when a step throws (the exception then passes on).
    void apply_theme(std::string_view theme_id = {});
    const Theme& get_current_theme();
    std::string get_color(std::string_view color_name);
    // Empty id: the current theme; an unknown id: the default theme, silently.
    const ChartDefaults& get_chart_defaults(std::string_view theme_id = {});

signals:
    void theme_changed(const QString& theme_id);

private:
    std::vector<std::unique_ptr<Theme>> _themes;
    QPointer<QApplication> _app;
    std::unique_ptr<AppRestyle> _restyle;
};

ThemeManager& get_theme_manager();
// The colour of a token in the current theme: how widgets take chrome colours.
std::string get_theme_color(std::string_view name);
// The same as Qt text, for style sheets and QColor.
QString get_theme_qcolor_text(std::string_view name);

// Connects `fn` to theme_changed for as long as `context` lives. A failure inside `fn` is caught
// and logged with `what` inside the slot, so one broken listener never stops the switch.
QMetaObject::Connection connect_theme_listener(QObject* context, std::string what,
                                               std::function<void(const std::string&)> fn);

// Replaces `app`'s style sheet and re-styles every styled widget once, each after its parent, then
// sends it a StyleChange: the end state of Qt's own repolish, which re-styles every styled widget's
// whole subtree again for each styled ancestor (a widget 15 deep is styled 16 times). The first
// sheet, and an empty one, take Qt's own path: those change the application's style itself.
void install_app_style_sheet(QApplication& app, const QString& sheet);

namespace detail {
// Tests: drops the process-wide manager so that the next get_theme_manager() builds a fresh one.
void reset_theme_manager();
}  // namespace detail

}  // namespace pelko
