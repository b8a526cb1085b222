#include "gui/theme/theme_manager.h"

#include <regex>
#include <stdexcept>

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include "gui/theme/theme_test_support.h"
#include "support/log_capture.h"

namespace pelko {
namespace {

using test::LogCapture;
using test::ThemeSandbox;

QApplication* qapp() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

TEST(ThemeManager, ThemesTokensAndDerivedInk) {
    ThemeSandbox sandbox;
    ThemeManager& tm = get_theme_manager();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"tallmere", "Tallmere"}, {"foundry", "Foundry"},   {"forest", "Forest"},
        {"marine_blue", "Marine Blue"}, {"obsidian", "Obsidian"}, {"cinder", "Cinder"},
        {"monochromatic", "Monochromatic"}, {"light", "Light"}};
    EXPECT_EQ(tm.get_themes_list(), expected);
    EXPECT_EQ(tm.current_theme_id, "tallmere");
    EXPECT_EQ(tm.app(), nullptr);
    EXPECT_EQ(get_theme_color("accent"), "#00ffb7");

    for (const auto& t : tm.themes()) {
        EXPECT_EQ(t->colors.size(), 19u) << t->theme_id;
        for (const auto& [fill, ink] : ON_ACCENT_TOKENS) {
            std::string want = "#000000";
            if (t->theme_id == "light" || (t->theme_id == "cinder" && ink == "on_history")) want = "#ffffff";
            EXPECT_EQ(t->colors.at(ink), want) << t->theme_id << " " << ink;
        }
    }
    for (const auto& spec : builtin_theme_specs()) EXPECT_EQ(spec.colors.size(), 14u);
    // Tokens keep the case they were authored in.
    EXPECT_EQ(tm.find_theme("foundry")->colors.at("text_primary"), "#ECECEC");

    LogCapture logs;
    EXPECT_EQ(tm.find_theme("light")->get_color("no_such_token"), "#1A1A1A");
    EXPECT_EQ(logs.count("[THEME] Unknown theme token: 'no_such_token'"), 1);
}

TEST(ThemeManager, ApplyThemeFallsBackAndReplacesTheSheet) {
    ThemeSandbox sandbox;
    ThemeManager& tm = get_theme_manager();
    QSignalSpy spy(&tm, &ThemeManager::theme_changed);

    // Before set_app: no sheet, but the signal still goes out.
    tm.apply_theme("light");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toString(), "light");
    EXPECT_TRUE(qapp()->styleSheet().isEmpty());

    tm.set_app(qapp());
    LogCapture logs;
    tm.apply_theme("gone_theme");
    EXPECT_TRUE(logs.contains("[THEME] Theme 'gone_theme' not found, falling back to 'tallmere'", "WARNING"));
    EXPECT_EQ(tm.current_theme_id, "tallmere");
    EXPECT_EQ(qapp()->styleSheet().toStdString(), tm.find_theme("tallmere")->get_stylesheet());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toString(), "tallmere");

    // No id, or the current one again: the sheet is replaced and the signal repeats.
    qapp()->setStyleSheet("");
    tm.apply_theme();
    EXPECT_FALSE(qapp()->styleSheet().isEmpty());
    tm.apply_theme("tallmere");
    EXPECT_EQ(spy.count(), 2);

    // A stale id written directly is repaired at the next lookup.
    tm.current_theme_id = "stale";
    logs.clear();
    EXPECT_EQ(get_theme_color("accent"), "#00ffb7");
    EXPECT_EQ(tm.current_theme_id, "tallmere");
    EXPECT_EQ(logs.count("falling back to 'tallmere'"), 1);
    qapp()->setStyleSheet("");
}

// A switch leaves hidden widgets to restyle at their next show, which is sound only while every
// theme's sheet lays out as every other: the same rules and values but for colours (and the tone of
// the spin arrows' drawings, all the same size).
TEST(ThemeManager, TheThemesSheetsDifferInColoursOnly) {
    ThemeSandbox sandbox;
    const std::regex colour(R"(#[0-9A-Fa-f]{3,8}\b|rgba?\([^)]*\))");
    const std::regex arrow_tone(R"(ui-spin-(up|down)-(white|black|grey)\.svg)");
    auto layout_of = [&](const std::string& sheet) {
        return std::regex_replace(std::regex_replace(sheet, colour, "<colour>"), arrow_tone, "ui-spin-$1-<tone>.svg");
    };
    const auto& themes = get_theme_manager().themes();
    const std::string first = layout_of(themes.front()->get_stylesheet());
    EXPECT_NE(first, themes.front()->get_stylesheet()) << "the sheet names its colours as the pattern expects";
    for (const auto& t : themes) EXPECT_EQ(layout_of(t->get_stylesheet()), first) << t->theme_id;
}

TEST(ThemeManager, HeldWindowsAreAlwaysReleased) {
    ThemeSandbox sandbox;
    ThemeManager& tm = get_theme_manager();
    tm.set_app(qapp());
    QWidget shown, hidden, frozen;
    shown.show();
    frozen.show();
    frozen.setUpdatesEnabled(false);
    auto* doomed = new QWidget;
    doomed->show();

    bool held_during_signal = false;
    auto c1 = QObject::connect(&tm, &ThemeManager::theme_changed, [&] {
        held_during_signal = !shown.updatesEnabled();
        delete doomed;  // a listener that destroys a held window
    });
    tm.apply_theme("forest");
    QObject::disconnect(c1);
    EXPECT_TRUE(held_during_signal);
    EXPECT_TRUE(shown.updatesEnabled());
    EXPECT_TRUE(hidden.updatesEnabled());
    EXPECT_FALSE(frozen.updatesEnabled());  // not ours to release

    // A raw listener that throws: the windows come back and the failure reaches the caller.
    auto c2 = QObject::connect(&tm, &ThemeManager::theme_changed, [] { throw std::runtime_error("listener broke"); });
    EXPECT_THROW(tm.apply_theme("light"), std::runtime_error);
    QObject::disconnect(c2);
    EXPECT_TRUE(shown.updatesEnabled());
    EXPECT_EQ(tm.current_theme_id, "light");

    // Through connect_theme_listener the failure stays inside the slot and others still run.
    LogCapture logs;
    QObject context;
    int later = 0;
    connect_theme_listener(&context, "the probe panel", [](const std::string&) { throw std::runtime_error("bad colour"); });
    connect_theme_listener(&context, "the counter", [&](const std::string& id) {
        EXPECT_EQ(id, "cinder");
        ++later;
    });
    EXPECT_NO_THROW(tm.apply_theme("cinder"));
    EXPECT_EQ(later, 1);
    EXPECT_TRUE(logs.contains("[THEME] Re-theming the probe panel failed: bad colour", "ERROR"));
    EXPECT_TRUE(shown.updatesEnabled());
    qapp()->setStyleSheet("");
}

TEST(ThemeManager, ChartDefaultsAndSemanticColours) {
    ThemeSandbox sandbox;
    ThemeManager& tm = get_theme_manager();
    LogCapture logs;
    const ChartDefaults& unknown = tm.get_chart_defaults("no_such_theme");
    EXPECT_EQ(&unknown, &tm.find_theme("tallmere")->chart_defaults());
    EXPECT_EQ(logs.lines().size(), 0u);
    tm.apply_theme("light");
    EXPECT_EQ(&tm.get_chart_defaults(), &tm.find_theme("light")->chart_defaults());
    EXPECT_EQ(&tm.get_chart_defaults("light"), &tm.get_chart_defaults("light"));  // built once

    sandbox.chart().put("data_positive_color", "#123456");
    sandbox.chart().put("data_negative_color", "#654321");
    auto sem = tm.get_current_theme().semantic_colors();
    EXPECT_EQ(sem.at("green"), "#123456");
    EXPECT_EQ(sem.at("red"), "#654321");
    EXPECT_EQ(sem.at("gray"), "#4A4A4A");
    EXPECT_EQ(sem.at("neutral"), "#1A1A1A");
}

}  // namespace
}  // namespace pelko
