/*
 * Switches the application between the built-in themes and answers colour lookups from the current
 * one. A switch settles the id, holds the visible windows, installs the new sheet through
 * AppRestyle and then emits the signal, so listeners run with both id and sheet already new. The
 * current theme is kept as an id and looked up at each use, which is where an id without a theme
 * is repaired. Without an application from set_app, a switch still changes the id and emits, but
 * installs no sheet.
 */
#include "gui/theme/theme_manager.h"

#include <exception>

#include <QApplication>
#include <QWidget>

#include "core/logger.h"

namespace pelko {

namespace {

Logger log() { return get_logger("gui.theme_manager"); }

void warn_fallback(std::string_view requested) {
    log()->warn("[THEME] Theme '{}' not found, falling back to '{}'", requested, DEFAULT_THEME_ID);
}

// The visible windows whose updates a switch holds; released when the guard ends, in the order
// collected, skipping any that a listener destroyed.
class HeldWindows final {
public:
    explicit HeldWindows(QApplication* app) {
        if (!app) return;
        // A window whose updates are already off is left out, so the destructor does not turn on
        // what other code turned off.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->updatesEnabled()) _windows.emplace_back(w);
        for (auto& w : _windows) w->setUpdatesEnabled(false);
    }
    ~HeldWindows() {
        for (auto& w : _windows)
            if (w) w->setUpdatesEnabled(true);
    }
    HeldWindows(const HeldWindows&) = delete;
    HeldWindows& operator=(const HeldWindows&) = delete;

private:
    std::vector<QPointer<QWidget>> _windows;
};

// Hands out the owner itself, so that get_theme_manager can fill it and reset_theme_manager can
// empty it again.
std::unique_ptr<ThemeManager>& manager_slot() {
    static std::unique_ptr<ThemeManager> slot;
    return slot;
}

}  // namespace

ThemeManager::ThemeManager() {
    for (const auto& s : builtin_theme_specs())
        _themes.push_back(std::make_unique<Theme>(s.theme_id, s.label, s.colors, s.data));
}

void ThemeManager::set_app(QApplication* app) {
    // Setting the same application again keeps the AppRestyle already built; a different
    // application gets a new one.
    if (app == _app && (_restyle || !app)) return;
    _app = app;
    _restyle = app ? std::make_unique<AppRestyle>(*app) : nullptr;
}

std::vector<std::pair<std::string, std::string>> ThemeManager::get_themes_list() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& t : _themes) out.emplace_back(t->theme_id, t->label);
    return out;
}

// Exact, case-sensitive match; null when there is none. The manager keeps ownership of the theme.
const Theme* ThemeManager::find_theme(std::string_view theme_id) const {
    for (const auto& t : _themes)
        if (t->theme_id == theme_id) return t.get();
    return nullptr;
}

void ThemeManager::apply_theme(std::string_view theme_id) {
    if (!theme_id.empty()) {
        if (find_theme(theme_id)) {
            current_theme_id = std::string(theme_id);
        } else {
            warn_fallback(theme_id);
            current_theme_id = std::string(DEFAULT_THEME_ID);
        }
    }
    const Theme& theme = get_current_theme();
    // Lives to the end of the function, so no held window repaints between the new sheet and the
    // listeners' own changes.
    HeldWindows held(_app);
    // _app is tested as well because it turns null when the application is destroyed, while
    // _restyle stays set.
    if (_app && _restyle) _restyle->install(QString::fromStdString(theme.get_stylesheet()), AppRestyle::Hidden::WhenShown);
    // Sent even when the id is the same as before, so a reapplied theme reaches the listeners too.
    emit theme_changed(QString::fromStdString(current_theme_id));
}

// Relies on DEFAULT_THEME_ID naming a built-in theme: the repair looks it up and returns a
// reference to it.
const Theme& ThemeManager::get_current_theme() {
    const Theme* t = find_theme(current_theme_id);
    if (!t) {
        warn_fallback(current_theme_id);
        current_theme_id = std::string(DEFAULT_THEME_ID);
        t = find_theme(current_theme_id);
    }
    return *t;
}

std::string ThemeManager::get_color(std::string_view color_name) { return get_current_theme().get_color(color_name); }

const ChartDefaults& ThemeManager::get_chart_defaults(std::string_view theme_id) {
    if (theme_id.empty()) return get_current_theme().chart_defaults();
    const Theme* t = find_theme(theme_id);
    // Unlike get_current_theme, this fallback leaves current_theme_id as it is.
    if (!t) t = find_theme(DEFAULT_THEME_ID);
    return t->chart_defaults();
}

ThemeManager& get_theme_manager() {
    auto& slot = manager_slot();
    if (!slot) slot = std::make_unique<ThemeManager>();
    return *slot;
}

std::string get_theme_color(std::string_view name) { return get_theme_manager().get_color(name); }

QString get_theme_qcolor_text(std::string_view name) { return QString::fromStdString(get_theme_color(name)); }

QMetaObject::Connection connect_theme_listener(QObject* context, std::string what,
                                               std::function<void(const std::string&)> fn) {
    // Builds the manager if there is none yet. The connection belongs to that manager and is not
    // carried over to one built after a reset.
    return QObject::connect(&get_theme_manager(), &ThemeManager::theme_changed, context,
                            [what = std::move(what), fn = std::move(fn)](const QString& id) {
                                try {
                                    fn(id.toStdString());
                                } catch (const std::exception& e) {
                                    log()->error("[THEME] Re-theming {} failed: {}", what, e.what());
                                } catch (...) {
                                    log()->error("[THEME] Re-theming {} failed", what);
                                }
                            });
}

namespace detail {
// References from get_theme_manager dangle after this, and listeners have to connect again.
void reset_theme_manager() { manager_slot().reset(); }
}  // namespace detail

}  // namespace pelko
