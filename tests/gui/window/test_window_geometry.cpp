// Where the main window opens: the stored geometry, the first show, always on top.
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include "gui/dialogs/empty_state_overlay.h"
#include "gui/window/elided_label.h"
#include "gui/window/restore_geometry.h"
#include "main_window_fixture.h"

namespace pelko {
namespace {

using test::P;

class WindowGeometry : public test::MainWindowFixture {
protected:
    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static void store(std::initializer_list<std::pair<const char*, int>> keys) {
        for (const auto& [k, v] : keys) config::UI_STATE().put(k, v);
    }
    static std::optional<int> stored(const char* key) {
        const auto v = config::UI_STATE().get(key);
        return v.is_number_integer() ? std::optional<int>(v.get<int>()) : std::nullopt;
    }
};

TEST_F(WindowGeometry, RestoreCases) {
    const QRect primary(0, 0, 1920, 1040);       // a taskbar below
    const QRect small(0, 0, 1366, 728);
    const QRect right(1920, -200, 2560, 1400);   // a second monitor, higher up
    const QSize def(1920, 1080);
    const QSize min(0, 720);
    struct Row {
        const char* name;
        StoredWindowGeometry stored;
        std::vector<QRect> screens;
        QSize size;
        std::optional<QPoint> move;
        bool offscreen;
    };
    const std::vector<Row> rows = {
        // First launch: the default, capped to the screen, centred on it (floor division).
        {"first launch", {}, {primary}, {1920, 1040}, QPoint(0, 0), false},
        {"first launch, small screen", {}, {small, right}, {1366, 728}, QPoint(0, 0), false},
        {"first launch, roomy screen", {}, {QRect(100, 50, 2561, 1441)}, def, QPoint(100 + 320, 50 + 180), false},
        {"only the width stored", {1, 1, 1200, std::nullopt}, {primary}, {1920, 1040}, QPoint(0, 0), false},
        {"first launch, no screen", {}, {}, def, std::nullopt, false},
        // Stored size without position: clamped to the primary screen, not moved, nothing logged.
        {"size only", {std::nullopt, std::nullopt, 2400, 600}, {primary}, {1920, 720}, std::nullopt, false},
        // A position on the second monitor: clamped to that screen and moved there.
        {"second monitor", {2000, -100, 2000, 1000}, {primary, right}, {2000, 1000}, QPoint(2000, -100), false},
        {"second monitor, too large", {2000, -100, 3000, 2000}, {primary, right}, {2560, 1400}, QPoint(2000, -100), false},
        // The probe is half the width right of x and 10 px below y.
        {"probe on the edge", {-500, -10, 1000, 800}, {primary}, {1000, 800}, QPoint(-500, -10), false},
        {"probe above the screen", {-500, -11, 1000, 800}, {primary}, {1000, 800}, std::nullopt, true},
        {"monitor removed", {2000, 100, 1200, 700}, {primary}, {1200, 720}, std::nullopt, true},
    };
    for (const Row& r : rows) {
        const WindowPlacement p = restore_window_placement(r.stored, r.screens, def, min);
        EXPECT_EQ(p.size, r.size) << r.name;
        EXPECT_EQ(p.move_to, r.move) << r.name;
        EXPECT_EQ(p.saved_position_offscreen, r.offscreen) << r.name;
    }
}

// The first size is fitted with the window's frame, and each stored corner is restored as what
// it is: the frame's, or the client area's for a window closed maximized.
TEST_F(WindowGeometry, TheFirstSizeFitsWithItsFrameAndEachCornerIsWhatItWas) {
    const QRect laptop(0, 0, 1366, 768);
    const QRect desk(0, 0, 1920, 1080);
    const QMargins frame(1, 24, 1, 1);
    const QSize def(1920, 1080);
    const QSize min(1200, 720);
    struct Row {
        const char* name;
        StoredWindowGeometry stored;
        QRect screen;
        QSize size;
        std::optional<QPoint> move;
        bool client_origin;
        bool first_launch;
    };
    const std::vector<Row> rows = {
        {"first launch, laptop", {}, laptop, {1364, 743}, QPoint(0, 0), false, true},
        {"first launch, desk", {}, desk, {1918, 1055}, QPoint(0, 0), false, true},
        {"first launch, roomy", {}, QRect(0, 0, 2560, 1440), def, QPoint(319, 167), false, true},
        // A frame that fitted at the close fits again: the client size comes back as saved.
        {"restart", {100, 30, 1364, 743}, laptop, {1364, 743}, QPoint(100, 30), false, false},
        {"restart, frame corner", {0, 0, 1300, 720}, laptop, {1300, 720}, QPoint(0, 0), false, false},
        {"restart, maximized", {1, 24, 1300, 720, true}, laptop, {1300, 720}, QPoint(1, 24), true, false},
        {"maximized, moved nowhere", {std::nullopt, std::nullopt, 1300, 720, true}, laptop, {1300, 720}, std::nullopt,
         false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const WindowPlacement p = restore_window_placement(r.stored, {r.screen}, def, min, frame);
        EXPECT_EQ(p.size, r.size);
        EXPECT_EQ(p.move_to, r.move);
        EXPECT_EQ(p.client_origin, r.client_origin);
        EXPECT_EQ(p.first_launch, r.first_launch);
    }
}

// Once the frame is known, it is fitted into the available area, its title bar on it, and
// otherwise left where it is.
TEST_F(WindowGeometry, AShownFrameIsFittedOntoItsScreen) {
    const QRect laptop(0, 0, 1366, 768);
    const QMargins frame(1, 24, 1, 1);
    const QSize min(1200, 720);
    struct Row {
        const char* name;
        QRect frame;
        bool centre;
        QRect want;
    };
    const std::vector<Row> rows = {
        // The first launch's client filled the screen: the frame took the bottom rows off it.
        {"first launch", QRect(0, 0, 1368, 793), true, QRect(0, 0, 1366, 768)},
        {"first launch, smaller", QRect(10, 10, 1302, 745), true, QRect(32, 11, 1302, 745)},
        {"fits already", QRect(20, 10, 1302, 745), false, QRect(20, 10, 1302, 745)},
        {"title bar above the screen", QRect(20, -20, 1302, 745), false, QRect(20, 0, 1302, 745)},
        {"off the right", QRect(400, 10, 1302, 745), false, QRect(64, 10, 1302, 745)},
        {"too tall", QRect(0, -20, 1302, 800), false, QRect(0, 0, 1302, 768)},
        // Wider than the screen: as wide as it.
        {"too wide", QRect(-50, 0, 1500, 745), false, QRect(0, 0, 1366, 745)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(fitted_frame(r.frame, frame, laptop, min, r.centre), r.want);
    }
}

// A window closed maximized keeps its normal geometry: the next run shows it where it stood, its
// client area at the stored corner; any other stored corner is the frame's.
TEST_F(WindowGeometry, EachStoredCornerComesBackAsWhatItWas) {
    const QRect screen = available();
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "closed maximized" : "closed normal");
        for (const char* k : {"window_x", "window_y", "window_width", "window_height"}) config::UI_STATE().erase(k);
        store({{"window_x", screen.x() + 30}, {"window_y", screen.y() + 40}, {"window_width", 500},
               {"window_height", 300}});
        config::UI_STATE().put("window_maximized", maximized);
        MainWindow& w = build();
        w.show();
        QApplication::processEvents();
        const QPoint corner = maximized ? w.geometry().topLeft() : w.frameGeometry().topLeft();
        EXPECT_EQ(corner, screen.topLeft() + QPoint(30, 40));
        window.reset();
    }
}

TEST_F(WindowGeometry, WindowOpensWhereTheStoreSays) {
    const QRect screen = available();
    const int min_h = MainWindow::MIN_WINDOW_HEIGHT;
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, int>> keys;
        QSize size;
        std::optional<QPoint> pos;  // none: left where the window system puts it
        bool offscreen_line;
    };
    // The first launch never comes out wider than the screen, so its title bar stays on it.
    const int first_w = std::min(1920, screen.width());
    const std::vector<Row> rows = {
        {"first launch", {}, {first_w, std::max(min_h, std::min(1080, screen.height()))},
         QPoint(screen.x() + (screen.width() - first_w) / 2, screen.y() + (screen.height() - std::min(1080, screen.height())) / 2),
         false},
        {"on screen", {{"window_x", screen.x() + 10}, {"window_y", screen.y() + 20}, {"window_width", 500}, {"window_height", 400}},
         {500, min_h}, QPoint(screen.x() + 10, screen.y() + 20), false},
        {"size only", {{"window_width", 5000}, {"window_height", 900}}, {screen.width(), std::max(min_h, std::min(900, screen.height()))},
         std::nullopt, false},
        {"monitor removed", {{"window_x", 20000}, {"window_y", 100}, {"window_width", 600}, {"window_height", 800}},
         {600, std::max(min_h, std::min(800, screen.height()))}, std::nullopt, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const char* k : {"window_x", "window_y", "window_width", "window_height"}) config::UI_STATE().erase(k);
        for (const auto& [k, v] : r.keys) config::UI_STATE().put(k, v);
        logs.clear();
        MainWindow& w = build();
        EXPECT_EQ(w.size(), r.size);
        if (r.pos) {
            EXPECT_EQ(w.pos(), *r.pos);
        }
        EXPECT_EQ(logs.contains("[MAIN] Saved position off-screen, using default placement", "INFO"), r.offscreen_line);
        EXPECT_TRUE(logs.contains("[MAIN] Window geometry restored", "DEBUG"));
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.pending_maximize());
        window.reset();
    }
}

TEST_F(WindowGeometry, AWindowNeverShownKeepsTheStoredGeometry) {
    store({{"window_x", 11}, {"window_y", 12}, {"window_width", 640}, {"window_height", 730}});
    MainWindow& w = build();
    w.move(50, 60);
    P::save_geometry(w);
    EXPECT_EQ(stored("window_x"), 11);
    EXPECT_EQ(stored("window_width"), 640);
    EXPECT_FALSE(config::UI_STATE().contains("window_maximized"));
}

TEST_F(WindowGeometry, SavesTheFrameOrTheUnmaximizedGeometry) {
    const QRect screen = available();
    MainWindow& w = build();
    w.show();
    // Wider than what the bars need, so the size is the one asked for.
    const QSize asked(std::max(1200, w.minimumSizeHint().width() + 50), 730);
    w.setGeometry(QRect(screen.topLeft() + QPoint(30, 40), asked));
    QApplication::processEvents();
    ASSERT_EQ(w.size(), asked) << screen.width() << "x" << screen.height();
    P::save_geometry(w);
    EXPECT_EQ(config::UI_STATE().get("window_maximized"), false);
    EXPECT_EQ(stored("window_x"), w.pos().x());
    EXPECT_EQ(stored("window_y"), w.pos().y());
    EXPECT_EQ(stored("window_width"), asked.width());
    EXPECT_EQ(stored("window_height"), asked.height());

    const QRect normal = w.normalGeometry();
    w.showMaximized();
    QApplication::processEvents();
    ASSERT_TRUE(w.isMaximized());
    P::save_geometry(w);
    EXPECT_EQ(config::UI_STATE().get("window_maximized"), true);
    EXPECT_EQ(stored("window_x"), normal.x());
    EXPECT_EQ(stored("window_width"), normal.width());
    EXPECT_EQ(stored("window_height"), normal.height());

    // The next run restores that geometry first and then shows the window maximized.
    window.reset();
    MainWindow& again = build();
    EXPECT_TRUE(again.pending_maximize());
    // (capped to the screen, as every stored size is)
    EXPECT_EQ(again.size(), QSize(std::min(normal.width(), screen.width()),
                                  std::max(MainWindow::MIN_WINDOW_HEIGHT, std::min(normal.height(), screen.height()))));
}

TEST_F(WindowGeometry, PlainFirstShowRestoresOnceAndMakesTheWindowOpaque) {
    MainWindow& w = build();
    w.setWindowOpacity(0.0);  // what the start-up does while a splash is up
    EXPECT_FALSE(w.first_show_completed());
    const int before = scheduled_count(0);
    w.show();
    EXPECT_TRUE(w.first_show_completed());
    EXPECT_FALSE(P::awaiting_first_geometry(w));
    EXPECT_EQ(P::first_show_timer(w), nullptr);
    EXPECT_EQ(P::first_show_cover(w), nullptr);
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 1.0);
    // The two dialogs are built on the next turns of the loop.
    EXPECT_EQ(scheduled_count(0), before + 2);
    // Neither a late call, nor hiding and showing again, repeats any of it.
    P::complete_first_show(w);
    w.hide();
    w.show();
    w.showMinimized();
    w.showNormal();
    EXPECT_EQ(scheduled_count(0), before + 2);
}

TEST_F(WindowGeometry, AnUnreadableConfigurationIsToldOnceAtTheFirstShow) {
    const auto notices = [](MainWindow& w) {
        return w.findChildren<QMessageBox*>(QStringLiteral("config_recovery_notice"));
    };
    {
        MainWindow& plain = build();
        plain.show();
        EXPECT_TRUE(notices(plain).isEmpty());
        window.reset();
    }
    // The store meets a damaged config.json beside a good backup.
    sandbox.cfg.write_text(sandbox.cfg.bak_file(), R"({"UI_SETTINGS": {"theme": "tallmere"}})");
    sandbox.cfg.write_user_text("{damaged");
    sandbox.store->reload();
    MainWindow& w = build();
    w.show();
    ASSERT_EQ(notices(w).size(), 1);
    QMessageBox* box = notices(w).front();
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Settings restored from the last good save\n"))) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QString::fromStdString(sandbox.cfg.corrupt_file().string())));
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Once: neither a late first-show call nor the next window tells it again.
    P::complete_first_show(w);
    w.hide();
    w.show();
    EXPECT_TRUE(notices(w).isEmpty());
    window.reset();
    MainWindow& again = build();
    again.show();
    EXPECT_TRUE(notices(again).isEmpty());
}

TEST_F(WindowGeometry, MaximizedFirstShowWaitsUnderTheCoverForTheFinalSize) {
    config::UI_STATE().put("window_maximized", true);
    MainWindow& w = build();
    ASSERT_TRUE(w.pending_maximize());
    const int before = scheduled_count(0);
    w.showMaximized();
    w.clear_pending_maximize();
    EXPECT_FALSE(w.first_show_completed());
    EXPECT_TRUE(P::awaiting_first_geometry(w));
    QTimer* timer = P::first_show_timer(w);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(scheduled_count(0), before);

    // Without a compositor the window's opacity hides nothing: an opaque ground covers the dock
    // area, whatever size the window takes meanwhile.
    QWidget* cover = P::first_show_cover(w);
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    w.resize(w.width() - 40, w.height());
    QApplication::processEvents();
    EXPECT_EQ(cover->geometry(), P::dock_area_rect(w));
    EXPECT_EQ(timer->interval(), 30);  // each resize of the transition restarts the wait
    const QImage shot = w.grab().toImage();
    const QPoint middle = P::dock_area_rect(w).center();
    EXPECT_EQ(shot.pixelColor(middle).name(), QColor(QString::fromStdString(get_theme_color("bg_main"))).name());

    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_TRUE(w.first_show_completed());
    EXPECT_FALSE(P::awaiting_first_geometry(w));
    EXPECT_EQ(P::first_show_cover(w), nullptr);
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 1.0);
    EXPECT_EQ(scheduled_count(0), before + 2);
    // A late timer does nothing more.
    P::complete_first_show(w);
    EXPECT_EQ(scheduled_count(0), before + 2);
}

TEST_F(WindowGeometry, AlwaysOnTopIsSetOnTheNativeWindow) {
    config::UI_SETTINGS().put("always_on_top", true);
    MainWindow& w = build();
    w.show();
    ASSERT_NE(w.windowHandle(), nullptr);
    EXPECT_TRUE(w.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(logs.contains("[WINDOW] Always on top: True", "INFO"));
    const QRect before = w.geometry();
    config::UI_SETTINGS().put("always_on_top", false);
    P::apply_always_on_top(w);
    EXPECT_FALSE(w.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(logs.contains("[WINDOW] Always on top: False", "INFO"));
    EXPECT_EQ(w.geometry(), before);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(WindowGeometry, AVisibleOnboardingCardFollowsTheDockArea) {
    MainWindow& w = build();
    w.show();
    P::overlay(w)->show();
    w.resize(w.width() - 60, w.height() + 10);
    QApplication::processEvents();
    EXPECT_EQ(P::overlay(w)->geometry(), P::dock_area_rect(w));
}

}  // namespace
}  // namespace pelko
