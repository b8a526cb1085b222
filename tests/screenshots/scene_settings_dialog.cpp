// The Settings dialog on each of its pages: General (the connection, chart display and
// application groups), Appearance (the element rows with their swatches in the theme's chart
// colours) and Local Database over a history folder of three recorded days, and again over days
// of two years (the store's and the one before, which the rows name). Every scene checks the
// selected tab opening into its page: the base line runs beside the tab and leaves a gap under it.
#include <filesystem>
#include <memory>
#include <string>

#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "config/config_manager.h"
#include "data/history_manager.h"
#include "gui/dialogs/settings_database_page.h"
#include "gui/dialogs/settings_dialog.h"
#include "gui/dialogs/settings_dialog_probe.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme.h"
#include "screenshots/scene.h"
#include "support/history_fixtures.h"
#include "support/pump_until.h"
#include "support/temp_dir.h"

namespace pelko::screenshots {
namespace {

using Probe = detail::SettingsDialogProbe;

std::unique_ptr<QWidget> settings_on(const SceneContext& ctx, int tab, std::function<HistoryManager*()> history = {}) {
    config_manager().UI_SETTINGS.put("theme", ctx.theme.theme_id);
    SettingsDialogOptions o;
    o.seam = {};
    o.history = std::move(history);
    o.trash = TrashWording::Trash;
    auto d = std::make_unique<SettingsDialog>(nullptr, std::move(o));
    Probe::tab_widget(*d)->setCurrentIndex(tab);
    // The Local Database page as a showing leaves it: its rows read on the file pool, then in.
    Probe::refresh_local_database(*d);
    test::pump_until([&] { return !Probe::sessions_awaited(*d); });
    return d;
}

void probe_tab_gap(QWidget& window, Probes& p, const SceneContext& ctx) {
    auto& d = static_cast<SettingsDialog&>(window);
    QTabBar* bar = Probe::tab_widget(d)->tabBar();
    const QRect tr = bar->tabRect(bar->currentIndex());
    const int yb = bar->height() - 1;
    p.expect_pixel("gap under the selected tab", bar, {tr.center().x(), yb}, ctx.token("bg_main"));
    const int beside = tr.right() + 12 < bar->width() ? tr.right() + 12 : tr.left() - 12;
    p.expect_pixel("base line beside the selected tab", bar, {beside, yb}, ctx.token("ui_panel_border"));
    p.expect_contrast("selected label", bar, tr.adjusted(4, 4, -4, -4), ctx.token("bg_main"), 3.0);
}

// A store over a history folder of its own holding `days` (file name, what it holds). The store
// comes first: its start-up cleanup must not see these past days.
std::unique_ptr<HistoryManager> store_with_days(const test::TempDir& dir,
                                                const std::vector<std::pair<std::string, test::DaySpec>>& days) {
    const std::filesystem::path d = dir.path() / "hist";
    std::filesystem::create_directories(d);
    auto m = test::make_manager(d);
    for (const auto& [name, spec] : days) test::make_day_file(d / name, spec);
    return m;
}

std::function<HistoryManager*()> three_days() {
    static test::TempDir dir;
    static std::unique_ptr<HistoryManager> store = store_with_days(dir, {
        {"SPX_Pelko_IBKR_12032025.db", test::DaySpec{}.with_rows(40).with_feed("ibkr")},
        {"SPX_Pelko_IBKR_13032025.db", test::DaySpec{}.with_rows(60).with_feed("ibkr")},
        {"SPX_Pelko_GEXBOT_14032025.db", test::DaySpec{}.with_rows(20).with_precomputed(true).with_feed("gexbot")},
    });
    return [] { return store.get(); };
}

// Days of the store's year (its clock stands at 2026-01-09) and of the year before, the same day
// of the year among them.
std::function<HistoryManager*()> days_of_two_years() {
    static test::TempDir dir;
    static std::unique_ptr<HistoryManager> store = store_with_days(dir, {
        {"SPX_Pelko_GEXBOT_07012026.db", test::DaySpec{}.with_rows(30).with_precomputed(true).with_feed("gexbot")},
        {"SPX_Pelko_IBKR_08012026.db", test::DaySpec{}.with_rows(50).with_feed("ibkr")},
        {"SPX_Pelko_GEXBOT_07012025.db", test::DaySpec{}.with_rows(20).with_precomputed(true).with_feed("gexbot")},
        {"NDX_Pelko_IBKR_23122025.db", test::DaySpec{}.with_rows(10).with_ticker("NDX")},
    });
    return [] { return store.get(); };
}

}  // namespace

PELKO_SCREENSHOT_SCENE(settings_general) {
    scene.build = [](const SceneContext& ctx) { return settings_on(ctx, 0); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) { probe_tab_gap(window, p, ctx); };
}

PELKO_SCREENSHOT_SCENE(settings_appearance) {
    scene.build = [](const SceneContext& ctx) { return settings_on(ctx, 1); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        probe_tab_gap(window, p, ctx);
        auto& d = static_cast<SettingsDialog&>(window);
        for (const char* key : {"spot_line_color", "data_negative_color", "zero_gamma_color"}) {
            QPushButton* swatch = Probe::element_swatches(d).at(key);
            p.expect_pixel(std::string("swatch of ") + key, swatch, swatch->rect().center(),
                           QColor(QString::fromStdString(chart_color(key))).name().toStdString());
        }
        p.expect_true("reset colours shown on this page", Probe::reset_colors_btn(d)->isVisible());
        (void)ctx;
    };
}

PELKO_SCREENSHOT_SCENE(settings_local_database) {
    scene.build = [](const SceneContext& ctx) { return settings_on(ctx, 2, three_days()); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        probe_tab_gap(window, p, ctx);
        auto& d = static_cast<SettingsDialog&>(window);
        p.expect_true("three days listed", Probe::sessions_list(d)->count() == 3,
                      std::to_string(Probe::sessions_list(d)->count()));
        p.expect_contrast("storage total", Probe::storage_summary_label(d),
                          Probe::storage_summary_label(d)->rect(), ctx.token("bg_main"), 2.0);
    };
}

PELKO_SCREENSHOT_SCENE(settings_local_database_years) {
    scene.build = [](const SceneContext& ctx) { return settings_on(ctx, 2, days_of_two_years()); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        probe_tab_gap(window, p, ctx);
        auto& d = static_cast<SettingsDialog&>(window);
        QListWidget* list = Probe::sessions_list(d);
        p.expect_true("four days listed", list->count() == 4, std::to_string(list->count()));
        if (list->count() != 4) return;
        const QString dot = QString::fromUtf8(" \u00b7 ");
        p.expect_true("this year's day without its year", list->item(1)->text().startsWith("SPX" + dot + "Jan 07" + dot),
                      list->item(1)->text().toStdString());
        p.expect_true("last year's day with its year", list->item(3)->text().startsWith("SPX" + dot + "Jan 07 2025" + dot),
                      list->item(3)->text().toStdString());
        // Every row's text fits the list's width: nothing is cut off.
        const QFontMetrics fm(list->font());
        for (int i = 0; i < list->count(); ++i)
            p.expect_true("row " + std::to_string(i) + " fits",
                          fm.horizontalAdvance(list->item(i)->text()) < list->viewport()->width() - 8,
                          list->item(i)->text().toStdString());
    };
}

// The danger zone while Delete ALL's moves run: the line saying how far they are fits under the
// hint (shown here as the page shows it, without moving any file).
PELKO_SCREENSHOT_SCENE(settings_local_database_moving) {
    scene.build = [](const SceneContext& ctx) {
        auto w = settings_on(ctx, 2, days_of_two_years());
        auto& d = static_cast<SettingsDialog&>(*w);
        Probe::trash_status_label(d)->setText(settings_page::trash_progress_text(1200, 3000, "Trash"));
        Probe::trash_status_label(d)->show();
        return w;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& d = static_cast<SettingsDialog&>(window);
        QLabel* line = Probe::trash_status_label(d);
        p.expect_contrast("progress line", line, line->rect(), ctx.token("bg_main"), 2.0);
        const QFontMetrics fm(line->font());
        p.expect_true("progress line fits", fm.horizontalAdvance(line->text()) <= line->width() &&
                                                line->height() >= fm.height(),
                      std::to_string(line->width()) + "x" + std::to_string(line->height()));
    };
}

}  // namespace pelko::screenshots
