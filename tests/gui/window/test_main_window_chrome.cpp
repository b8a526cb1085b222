// The main window's frame: title, the three fixed toolbars and their rows, the edge-margin rule
// with bars shown and hidden, the two bar toggles and their colours, the tinted icons, the top
// bar's start-up settings from the instrument and the feed, and no context menu anywhere.
#include <csignal>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QContextMenuEvent>
#include <QIcon>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <DockManager.h>

#include "core/resource_path.h"
#include "support/killed_child.h"
#include "utils/staged_file.h"
#include "gui/charts/crosshair_sync.h"
#include "gui/dialogs/empty_state_overlay.h"
#include "gui/sliders/time_slider.h"
#include "gui/sliders/refresh_rate_slider.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "main_window_fixture.h"
#include "support/pump_until.h"
#include "version.h"

namespace pelko::test {
namespace {

// The lookup happens on each call, so a value taken before apply_theme keeps the old theme's
// colour; ask again after a theme change.
QString tok(const char* name) { return QString::fromStdString(get_theme_color(name)); }

// The colour an icon paints at `at` (its shape), as #rrggbb.
QString icon_colour(const QIcon& icon, QPoint at) {
    // Rendering at the icon's first listed size keeps `at` in the image file's own pixel
    // coordinates. An icon that lists no size is rendered at 16 x 16.
    const QImage img = icon.pixmap(icon.availableSizes().value(0, QSize(16, 16))).toImage();
    // name() leaves out the alpha, so a fully transparent black pixel reads back as "#000000".
    return img.pixelColor(at).name();
}

class MainWindowChrome : public MainWindowFixture {
protected:
    // A 16 x 16 icon: an opaque black square in the middle, the rest transparent.
    QString write_icon(const char* name) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        // The square covers pixels 4 to 11 in both directions, so (8, 8) lies inside it and (1, 1)
        // outside. The tint checks sample exactly those two points, so keep them in step with
        // these bounds.
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x) img.setPixelColor(x, y, Qt::black);
        const QString path = QString::fromStdString((tmp.path() / name).string());
        // An ASSERT would not compile here, because it needs a function that returns void. A
        // failed save is therefore reported and the path is returned all the same.
        EXPECT_TRUE(img.save(path));
        return path;
    }
    // Points both toggles at real icon files, so their tints can be read back.
    void use_test_icons(MainWindow& w) {
        P::ctrl_icon_path(w) = write_icon("ctrl.png");
        P::history_icon_path(w) = write_icon("history.png");
        // Restyling comes last, so that the new paths are in place when the icons are made again.
        P::style_toggles(w);
    }
    // What the user's click does: Qt flips the check state, then the handler runs.
    static void click_ctrl(MainWindow& w) {
        // toggle() changes the check state but does not emit clicked, so the handler has to be
        // called by hand. The flip goes first because the handler must find the new state, as it
        // would after a real click.
        P::ctrl_toggle(w)->toggle();
        P::ctrl_bar_clicked(w);
    }
    static void click_history(MainWindow& w) {
        P::history_toggle(w)->toggle();
        P::history_bar_clicked(w);
    }
    // Geometry and isVisible() mean something only after the show and a pass of the event loop, so
    // tests that measure start here and tests that just read state use build(). The reference dies
    // with window.reset().
    MainWindow& build_shown() {
        MainWindow& w = build();
        w.show();
        QApplication::processEvents();
        return w;
    }
    // The dock area's gap to the window frame (left, top, right) and to the status bar.
    struct Gaps {
        int left, top, right, bottom;
        // Comparing the four gaps as one value lets a single EXPECT_EQ cover the frame, and
        // PrintTo, which the test library finds by argument type, names the sides when it fails.
        bool operator==(const Gaps&) const = default;
        friend void PrintTo(const Gaps& g, std::ostream* os) {
            *os << "left " << g.left << ", top " << g.top << ", right " << g.right << ", bottom " << g.bottom;
        }
    };
    // The top and bottom gaps are measured from the visible toolbar's edge, or from the window's
    // top and the status bar when that toolbar is hidden. A row's own padding lies inside its
    // toolbar and is not counted, so a shown bar gives 0 here. The spacer is not an edge either:
    // with the timeline hidden, its height is part of the bottom gap.
    static Gaps gaps(MainWindow& w) {
        const QRect dock = w.centralWidget()->geometry();
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: a bar at y 0 and 40
        // px high has bottom 39, and the dock area may start at 40 with a gap of 0.
        const int top_edge = P::control_toolbar(w)->isVisible() ? P::control_toolbar(w)->geometry().bottom() + 1 : 0;
        const int bottom_edge = P::slider_toolbar(w)->isVisible() ? P::slider_toolbar(w)->geometry().top()
                                                                  : w.statusBar()->geometry().top();
        // The - 1 terms make up for the same inclusive edges. In a window 1000 px wide, a dock
        // area whose right() is 993 leaves 1000 - 1 - 993 = 6 px; with the bottom edge at 700 and
        // dock bottom at 699, the gap is 0.
        return {dock.left(), dock.top() - top_edge, w.width() - 1 - dock.right(), bottom_edge - dock.bottom() - 1};
    }
};

TEST_F(MainWindowChrome, BuildsTheFrameOnceInOrder) {
    MainWindow& w = build();
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(APP_WINDOW_TITLE));
    EXPECT_EQ(w.minimumHeight(), MainWindow::MIN_WINDOW_HEIGHT);
    EXPECT_TRUE(w.menuBar()->isHidden());
    EXPECT_EQ(w.centralWidget(), static_cast<QWidget*>(P::workspace(w)->manager()));

    struct Bar {
        QToolBar* bar;
        const char* title;
        const char* object_name;
        Qt::ToolBarArea area;
    };
    const std::vector<Bar> bars = {
        {P::control_toolbar(w), "Controls", "toolbar_controls", Qt::TopToolBarArea},
        {P::slider_toolbar(w), "Timeline", "toolbar_timeline", Qt::BottomToolBarArea},
        {P::spacer_toolbar(w), "BottomSpacer", "toolbar_bottom_spacer", Qt::BottomToolBarArea},
    };
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.title);
        // A null bar has to end the test here, since the lines below dereference it.
        ASSERT_NE(b.bar, nullptr);
        EXPECT_EQ(b.bar->windowTitle(), b.title);
        EXPECT_EQ(b.bar->objectName(), b.object_name);
        EXPECT_EQ(w.toolBarArea(b.bar), b.area);
        EXPECT_FALSE(b.bar->isMovable());
        EXPECT_FALSE(b.bar->isFloatable());
        EXPECT_EQ(b.bar->styleSheet(), "QToolBar { border: none; spacing: 0px; margin: 0px; padding: 0px; }");
        EXPECT_EQ(b.bar->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
        EXPECT_EQ(b.bar->layout()->spacing(), 0);
    }
    // The spacer strip sits below the timeline, one gap high.
    EXPECT_EQ(P::spacer_toolbar(w)->height(), COMPONENT_GAP);
    // The window has not been shown yet, so the order is read from the layout's indices and not
    // from positions on the screen.
    EXPECT_LT(w.layout()->indexOf(P::slider_toolbar(w)), w.layout()->indexOf(P::spacer_toolbar(w)));

    // The rows carry the gap toward the dock area; the timeline row holds only the timeline.
    QWidget* control_row = P::top_bar(w)->parentWidget();
    QWidget* slider_row = P::time_slider(w)->parentWidget();
    EXPECT_EQ(control_row->layout()->contentsMargins(), QMargins(0, COMPONENT_GAP, 0, COMPONENT_GAP));
    EXPECT_EQ(control_row->layout()->spacing(), COMPONENT_GAP);
    EXPECT_EQ(control_row->layout()->indexOf(P::top_bar(w)->main_button()), 0);
    EXPECT_EQ(slider_row->layout()->contentsMargins(), QMargins(0, COMPONENT_GAP, 0, COMPONENT_GAP));
    EXPECT_EQ(slider_row->layout()->count(), 1);

    // Before the first show no toolbar counts as visible: the rule gives a top gap and the spacer.
    EXPECT_EQ(w.contentsMargins(), QMargins(COMPONENT_GAP, COMPONENT_GAP, COMPONENT_GAP, 0));
    // isHidden() tells whether the widget itself was hidden and works before the show, while
    // isVisible() is false for every child of a window that is not up yet.
    EXPECT_FALSE(P::spacer_toolbar(w)->isHidden());
    EXPECT_TRUE(P::overlay(w)->isHidden());
}

// The window's minimum is the top bar's own width (the pins box left out) and 720 px, and it
// reaches the window system as the window's size hints, so a resize by hand stops there. At that
// width every control of the bar keeps its own minimum and none lies over another.
TEST_F(MainWindowChrome, TheMinimumSizeIsTheTopBarsWidthAndReachesTheWindowSystem) {
    MainWindow& w = build();
    w.show();
    QApplication::processEvents();
    TopControlBar& bar = *w.control_bar();
    const QMargins m = w.contentsMargins();
    // The row of the home button and the bar, whose minimum leaves the pins box out.
    QWidget& row = *bar.parentWidget();
    // A function and not a stored number, because the bar's minimum hint changes when the card is
    // hidden further down and has to be read afresh.
    const auto bar_floor = [&] {
        return bar.main_button()->width() + row.layout()->spacing() + bar.minimumSizeHint().width() + m.left() +
               m.right();
    };
    EXPECT_EQ(w.minimumSize(), QSize(bar_floor(), MainWindow::MIN_WINDOW_HEIGHT));
    // The native window handle exists only once the window has been created, which show() has done
    // by now.
    ASSERT_NE(w.windowHandle(), nullptr);
    EXPECT_EQ(w.windowHandle()->minimumSize(), w.minimumSize());

    // 300 x 300 is below the minimum in both directions, so the window must come out at its
    // minimum size exactly. That is the tightest width, where controls would be squeezed or
    // overlap first.
    w.resize(300, 300);
    QApplication::processEvents();
    EXPECT_EQ(w.size(), w.minimumSize());
    EXPECT_GE(bar.width(), bar.minimumSizeHint().width());
    std::vector<QWidget*> shown;
    // Spacers and nested layouts in the bar have no widget and give null here. Hidden controls are
    // skipped too, since they take no room.
    for (int i = 0; i < bar.layout()->count(); ++i)
        if (QWidget* c = bar.layout()->itemAt(i)->widget(); c && c->isVisible()) shown.push_back(c);
    // Without at least three controls the loops below could pass while comparing next to nothing.
    ASSERT_GT(shown.size(), 2U);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i]->objectName().toStdString() + " " + shown[i]->metaObject()->className());
        EXPECT_GE(shown[i]->width(), shown[i]->minimumSizeHint().width());
        EXPECT_LE(shown[i]->geometry().right(), bar.contentsRect().right());
        // Starting at i + 1 takes each pair once and never compares a control with itself: three
        // controls give (0, 1), (0, 2) and (1, 2).
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()));
    }

    // The bar's minimum moves with what it shows, and the window's with it.
    const int with_card = w.minimumWidth();
    // The change climbs from the card through its group and the bar, one posted request a step.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    };
    bar.set_instrument_card_visible(false);
    settle();
    EXPECT_LT(w.minimumWidth(), with_card);
    EXPECT_GE(w.minimumWidth(), bar_floor());  // the status bar may now ask for more
    EXPECT_EQ(w.windowHandle()->minimumSize().width(), w.minimumWidth());
    bar.set_instrument_card_visible(true);
    settle();
    // The minimum must return to the exact first value, which shows that it is worked out again
    // and does not just shrink.
    EXPECT_EQ(w.minimumWidth(), with_card);
}

TEST_F(MainWindowChrome, TheStartSweepsWhatASampleDownloadKilledMidwayLeft) {
    std::filesystem::create_directories(data_dir());
    const std::filesystem::path target = data_dir() / "Pelko_GEX_Historical_Data_Sample.db";
    const StagingRecord record(data_dir() / ".unfinished_sample_downloads.json");
    // SIGKILL cannot be caught, so no destructor or clean-up code runs after it. That leaves the
    // disk as a real crash would: a staging file, its entry in the record, and no target.
    ASSERT_TRUE(killed_inside([&] {
        write_through_staging(
            target,
            [](const std::filesystem::path& staging) {
                // The stream is a temporary, destroyed at the end of this statement, so the 1 MiB
                // (1 << 20 bytes) is flushed and closed before the signal is raised.
                std::ofstream(staging, std::ios::binary) << std::string(1 << 20, 'x');
                ::raise(SIGKILL);
            },
            [](const std::filesystem::path&) {}, {.sibling_suffixes = {"-journal", "-wal", "-shm"}, .record = &record});
    }));
    // This and the check that the staging file exists prove that there is something to sweep;
    // otherwise the checks after build() could pass with nothing done. It also keeps front() away
    // from an empty list.
    ASSERT_EQ(record.listed().size(), 1u);
    const std::filesystem::path staging = record.listed().front();
    ASSERT_TRUE(std::filesystem::exists(staging));

    // Building the window is enough to run the sweep; it is not shown, and the returned reference
    // is not needed.
    build();
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_FALSE(std::filesystem::exists(record.file()));
    // The half-written data must be thrown away and never moved into the target's place.
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(logs.contains("[SAMPLE] Removed 1 unfinished download(s)", "INFO")) << logs.dump();
}

TEST_F(MainWindowChrome, MissingAppIconIsReportedAndTheWindowStillOpens) {
    MainWindow& w = build();
    const auto icon = get_resource_path(APP_ICON_RESOURCE);
    // Whether the icon exists depends on the resources where the test runs, so both outcomes are
    // covered: an icon and no warning, or a warning that names the path.
    if (std::filesystem::exists(icon)) {
        EXPECT_FALSE(w.windowIcon().isNull());
        EXPECT_FALSE(logs.contains("[UI] App icon not found"));
    } else {
        EXPECT_TRUE(logs.contains("[UI] App icon not found: " + icon.string(), "WARNING")) << logs.dump();
    }
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(APP_WINDOW_TITLE));
}

TEST_F(MainWindowChrome, NoContextMenuOnAnyToolbar) {
    MainWindow& w = build_shown();
    // QMainWindow asks for this menu when a toolbar is right-clicked and shows nothing if it gets
    // null. The loop below checks the same rule from the outside with a real event.
    EXPECT_EQ(P::popup_menu(w), nullptr);
    for (QToolBar* bar : {P::control_toolbar(w).data(), P::slider_toolbar(w).data()}) {
        QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(2, 2), bar->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(bar, &right_click);
        QApplication::processEvents();
        // A context menu opens as a top-level widget of its own, so it would turn up in this list
        // and not among the bar's children.
        for (QWidget* top : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QMenu*>(top) && top->isVisible()) << bar->objectName().toStdString();
    }
}

TEST_F(MainWindowChrome, HomeButtonTakesTheBarHeightSquare) {
    MainWindow& w = build();
    TopControlBar& bar = *P::top_bar(w);
    QToolButton* home = bar.main_button();
    const int btn = bar.toolbar_button_size();
    EXPECT_EQ(btn, bar.sizeHint().height());
    EXPECT_EQ(home->minimumSize(), QSize(btn, btn));
    EXPECT_EQ(home->maximumSize(), QSize(btn, btn));
    // The inset is taken off both sides: a 40 px button with a 5 px inset would leave 30 px. The
    // floor of 1 keeps the size valid should the insets use up the whole button.
    const int icon = std::max(1, btn - 2 * TopControlBar::ICON_INSET);
    EXPECT_EQ(bar.icon_px(), icon);
    if (QLabel* logo = bar.icon_label()) {
        EXPECT_EQ(logo->pixmap().size(), QSize(icon, icon));  // the logo is square
    } else {
        EXPECT_EQ(home->iconSize(), QSize(icon, icon));  // the letter fallback
    }
}

TEST_F(MainWindowChrome, InstrumentWithoutFuturesHidesTheCard) {
    struct Case {
        const char* instrument;
        bool card_shown;
        const char* futures_label;
    };
    for (const Case& c : {Case{"SPX", true, "ES"}, Case{"ES", false, "ES"}}) {
        SCOPED_TRACE(c.instrument);
        // The setting has to be stored before build(), because the top bar takes its instrument
        // while it is being built.
        config::UI_SETTINGS().put("last_instrument_ibkr", c.instrument);
        MainWindow& w = build();
        TopControlBar& bar = *P::top_bar(w);
        // The window is never shown in this test, so isHidden() is the check that can tell the two
        // cases apart.
        EXPECT_EQ(bar.instrument_card()->isHidden(), !c.card_shown);
        EXPECT_EQ(detail::TopControlBarProbe::instrument_sep_left(bar)->isHidden(), !c.card_shown);
        EXPECT_EQ(bar.instrument_card()->futures_button()->isHidden(), !c.card_shown);
        EXPECT_EQ(bar.instrument_card()->futures_button()->text(), c.futures_label);
        // The old window goes before the next case stores its settings and builds anew. `w` and
        // `bar` dangle from here on.
        window.reset();
    }
}

TEST_F(MainWindowChrome, StreamingStopFollowsTheFeedAndTheRecordingCapsTheRate) {
    struct Case {
        const char* feed;
        int slowest_s;
        bool streaming;
    };
    for (const Case& c : {Case{"ibkr", 10, true}, Case{"gexbot", 30, false}}) {
        SCOPED_TRACE(c.feed);
        config::DATA_FEEDS().put("active_feed", c.feed);
        config::HISTORY_SETTINGS().put("snapshot_interval_seconds", c.slowest_s);
        MainWindow& w = build();
        RefreshRateSlider& slider = *P::top_bar(w)->refresh_slider();
        // Position 0 is the streaming stop, so a feed that cannot stream must have a slider that
        // starts above it.
        EXPECT_EQ(slider.minimum() == 0, c.streaming);
        // The slider holds a position, and the map turns it into seconds. The last position must
        // stand for the recording interval, so a 10 s recording leaves no slower choice than 10 s.
        EXPECT_EQ(RefreshRateSlider::REFRESH_RATE_MAP.at(slider.maximum()), c.slowest_s);
        window.reset();
    }
}

TEST_F(MainWindowChrome, AFeedSwitchMovesTheStreamingStopWithTheNewFeed) {
    config::DATA_FEEDS().put("active_feed", "ibkr");
    MainWindow& w = build();
    // This reference is kept across both switches, so the window must adjust the slider in place;
    // replacing it would leave the reference dangling.
    RefreshRateSlider& slider = *P::top_bar(w)->refresh_slider();
    ASSERT_EQ(slider.minimum(), 0) << "the raw feed streams";
    // The new feed is stored before the handler runs, so the setting and the handler's argument
    // agree.
    config::DATA_FEEDS().put("active_feed", "gexbot");
    P::feed_changed(w, "gexbot");
    // If the session had not taken the new feed, the slider check below would say nothing about
    // the switch.
    ASSERT_EQ(w.session()->feed(), "gexbot");
    EXPECT_NE(slider.minimum(), 0) << "a pre-computed feed has no streaming stop";
    config::DATA_FEEDS().put("active_feed", "ibkr");
    P::feed_changed(w, "ibkr");
    EXPECT_EQ(slider.minimum(), 0) << "back on the raw feed";
}

TEST_F(MainWindowChrome, SignalsReachTheirHandlers) {
    MainWindow& w = build();
    TopControlBar& bar = *P::top_bar(w);
    // Update rate: debounced into the settings.
    emit bar.refresh_rate_changed(2);
    // The new rate is held as pending while the timer runs; nothing here waits for the timer to
    // fire.
    EXPECT_EQ(P::pending_refresh_rate(w), 2);
    EXPECT_TRUE(P::debounce(w).isActive());
    // The index/futures switch goes through the settings facade back to the window.
    emit bar.futures_toggled(true);
    EXPECT_TRUE(P::futures_enabled(w));
    emit bar.futures_toggled(false);
    EXPECT_FALSE(P::futures_enabled(w));
    // The crosshair group asks the bar's toggle.
    QToolButton* sync = detail::TopControlBarProbe::crosshair_btn(bar);
    // Going on, off and on again tests both directions whatever the toggle's first state was.
    // Ending on "on" matters: it means that the "off" seen after the window is destroyed can come
    // only from the bar being gone.
    for (bool on : {true, false, true}) {
        sync->setChecked(on);
        EXPECT_EQ(crosshair_sync().is_enabled(), on);
    }
    // Once the bar is gone, sharing counts as off.
    window.reset();
    EXPECT_FALSE(crosshair_sync().is_enabled());
}

// A trader hovers the terminal while another program has the focus: the hover still brings up
// the toggles' tooltips, through the application's own tooltip timer.
TEST_F(MainWindowChrome, ToggleTooltipsShowOnHoverWhileAnotherWindowHasTheFocus) {
    MainWindow& w = build_shown();
    QWidget elsewhere;
    // Placed 50 px to the right of the main window, so it takes the focus without covering the
    // toggles.
    elsewhere.setGeometry(w.geometry().right() + 50, 0, 200, 200);
    elsewhere.show();
    elsewhere.activateWindow();
    // activateWindow() is a request that the window system answers later, so the test pumps events
    // until the focus has really moved.
    ASSERT_TRUE(pump_until([&] { return QApplication::activeWindow() == &elsewhere; }));
    ASSERT_FALSE(w.isActiveWindow());
    const TopControlBar& bar = *P::top_bar(w);
    for (QToolButton* toggle : {detail::TopControlBarProbe::link_btn(bar), detail::TopControlBarProbe::crosshair_btn(bar)}) {
        SCOPED_TRACE(toggle->objectName().toStdString());
        ASSERT_FALSE(toggle->toolTip().isEmpty());
        QToolTip::hideText();
        QTest::mouseMove(toggle, toggle->rect().center());
        // The tooltip appears after a wake-up delay, hence the wait of up to 5 s. The text is
        // compared as well, so a tip with other words that is still up from before does not count.
        EXPECT_TRUE(pump_until([&] { return QToolTip::isVisible() && QToolTip::text() == toggle->toolTip(); },
                               pump_qt_events, std::chrono::seconds(5)));
    }
    // The tooltip belongs to the whole application and would otherwise stay up beyond this test.
    QToolTip::hideText();
}

TEST_F(MainWindowChrome, EdgeMarginsFollowTheBarsAfterTheFirstShow) {
    struct Case {
        bool controls, timeline;
        int top_margin;
        bool spacer;
        Gaps gaps;
    };
    const int G = COMPONENT_GAP;
    // The first row expects 0 at top and bottom because both rows carry the gap inside their
    // toolbars. With the timeline hidden, the bottom is measured to the status bar and the spacer,
    // G high, lies in between, so the gap reads G. With the controls hidden, the top is measured
    // from 0 and the window's margin supplies G.
    const std::vector<Case> cases = {
        {true, true, 0, false, {G, 0, G, 0}},   // the rows bring the top and bottom gaps
        {true, false, 0, true, {G, 0, G, G}},   // the spacer gives back the timeline's gap
        {false, true, G, false, {G, G, G, 0}},  // the window's top margin gives back the bar's
        {false, false, G, true, {G, G, G, G}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.controls ? "controls" : "no controls") + ", " +
                     (c.timeline ? "timeline" : "no timeline"));
        config::UI_SETTINGS().put("control_bar_visible", c.controls);
        config::UI_SETTINGS().put("history_bar_visible", c.timeline);
        MainWindow& w = build_shown();
        // The bottom margin stays 0 in all four cases, since the space below comes from the
        // timeline row or the spacer.
        EXPECT_EQ(w.contentsMargins(), QMargins(G, c.top_margin, G, 0));
        EXPECT_EQ(P::spacer_toolbar(w)->isVisible(), c.spacer);
        EXPECT_EQ(P::control_toolbar(w)->isVisible(), c.controls);
        EXPECT_EQ(P::slider_toolbar(w)->isVisible(), c.timeline);
        EXPECT_EQ(gaps(w), c.gaps);
        // The style engine's 4 px toolbar layout margins stay away once the window is up.
        for (QToolBar* bar : {P::control_toolbar(w).data(), P::slider_toolbar(w).data(), P::spacer_toolbar(w).data()})
            EXPECT_EQ(bar->layout()->contentsMargins(), QMargins(0, 0, 0, 0)) << bar->objectName().toStdString();
        window.reset();
    }
}

TEST_F(MainWindowChrome, TogglesShowHideStoreAndKeepTheGaps) {
    MainWindow& w = build_shown();
    const int G = COMPONENT_GAP;
    // No visibility has been stored, so both bars start shown; the steps below rely on this state.
    EXPECT_EQ(gaps(w), (Gaps{G, 0, G, 0}));
    struct Step {
        const char* what;
        void (*click)(MainWindow&);
        const char* key;
        bool visible;
        Gaps gaps;
    };
    // The steps build on each other, so their order matters. The third shows the controls while
    // the timeline is still hidden, which gives 0 at the top and G at the bottom.
    const std::vector<Step> steps = {
        {"hide the controls", &click_ctrl, "control_bar_visible", false, {G, G, G, 0}},
        {"hide the timeline", &click_history, "history_bar_visible", false, {G, G, G, G}},
        {"show the controls", &click_ctrl, "control_bar_visible", true, {G, 0, G, G}},
        {"show the timeline", &click_history, "history_bar_visible", true, {G, 0, G, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Saving first clears the dirty flag, so that the flag seen after the click must come from
        // the click itself.
        sandbox.store->flush();
        ASSERT_FALSE(sandbox.store->save_dirty());
        s.click(w);
        // The dock area gets its new geometry from the event loop; measuring before this pass
        // could read the old gaps.
        QApplication::processEvents();
        EXPECT_EQ(config::UI_SETTINGS().get(s.key), s.visible);
        EXPECT_TRUE(sandbox.store->save_dirty());
        EXPECT_EQ(P::control_toolbar(w)->isVisible(), P::ctrl_toggle(w)->isChecked());
        EXPECT_EQ(P::slider_toolbar(w)->isVisible(), P::history_toggle(w)->isChecked());
        EXPECT_EQ(gaps(w), s.gaps);
    }
}

TEST_F(MainWindowChrome, SavedHiddenBarsComeBackUncheckedWithoutAWrite) {
    config::UI_SETTINGS().put("control_bar_visible", false);
    config::UI_SETTINGS().put("history_bar_visible", false);
    sandbox.store->flush();
    MainWindow& w = build();
    EXPECT_TRUE(P::control_toolbar(w)->isHidden());
    EXPECT_TRUE(P::slider_toolbar(w)->isHidden());
    EXPECT_FALSE(P::ctrl_toggle(w)->isChecked());
    EXPECT_FALSE(P::history_toggle(w)->isChecked());
    // Reading the keys back shows that opening the window did not replace the stored choice with
    // the default of shown bars.
    EXPECT_EQ(config::UI_SETTINGS().get("control_bar_visible"), false);
    EXPECT_EQ(config::UI_SETTINGS().get("history_bar_visible"), false);
    // The muted look: nothing was clicked, the style still says "hidden".
    EXPECT_TRUE(P::ctrl_toggle(w)->styleSheet().contains("background-color: " + tok("bg_overlay") + ";"));
}

TEST_F(MainWindowChrome, ToggleLooksFollowVisibilityAndHistoryMode) {
    MainWindow& w = build();
    use_test_icons(w);
    QPushButton& ctrl = *P::ctrl_toggle(w);
    QPushButton& hist = *P::history_toggle(w);
    // The expected colour comes from the window's own helper, so this test checks where the dimmed
    // colour is used; the sum itself is checked in DimmedHistoryColourIsAThirdTowardTheAccent.
    const QString dimmed =
        P::dimmed_history_color(QColor(tok("accent_history")), QColor(tok("bg_overlay")));
    const auto fill_of = [](const QPushButton& b) {
        const QString sheet = b.styleSheet();
        // 18 is the length of "background-color: ", so `at` points to the first character of the
        // value, and mid() takes everything up to the next semicolon. The first match is used, so
        // the plain rule must come before the hover rule in the sheet.
        const int at = sheet.indexOf("background-color: ") + 18;
        return sheet.mid(at, sheet.indexOf(';', at) - at);
    };
    // No stored keys: both bars shown, both toggles filled with the accent.
    EXPECT_EQ(fill_of(ctrl), tok("accent"));
    EXPECT_EQ(icon_colour(ctrl.icon(), {8, 8}), QColor(tok("on_accent")).name());

    struct Step {
        const char* what;
        // std::function and not a plain function pointer, because these steps capture `w`.
        std::function<void()> act;
        QString fill;
        QString border;
        const char* tint;
    };
    // Each step starts from the state the one before it left. The timeline is hidden while live
    // and stays hidden when history mode begins, which gives the dimmed look; the second click
    // shows it again, and leaving history mode brings back the accent.
    const std::vector<Step> steps = {
        {"live, shown", [] {}, tok("accent"), tok("accent"), "on_accent"},
        {"live, hidden: muted", [&] { click_history(w); }, tok("bg_overlay"), tok("ui_panel_border"),
         "text_secondary"},
        {"history, hidden: dimmed", [&] { P::set_history_mode(w, true); }, dimmed, dimmed, "accent_history"},
        {"history, shown", [&] { click_history(w); }, tok("accent_history"), tok("accent_history"), "on_history"},
        {"back to live", [&] { P::set_history_mode(w, false); }, tok("accent"), tok("accent"), "on_accent"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(fill_of(hist), s.fill);
        EXPECT_TRUE(hist.styleSheet().contains("border: 1px solid " + s.border + ";")) << hist.styleSheet().toStdString();
        EXPECT_TRUE(hist.styleSheet().contains("border-radius: 3px"));
        // Hovering either look shows the hover colour for ground and border.
        EXPECT_TRUE(hist.styleSheet().contains("QPushButton:hover { background-color: " + tok("button_hover") +
                                               "; border: 1px solid " + tok("button_hover") + ";"));
        EXPECT_EQ(icon_colour(hist.icon(), {8, 8}), QColor(tok(s.tint)).name());
        // Both sides drop the alpha, so this expects "#000000" at a point outside the shape. A
        // tint poured over the whole square would show its colour here.
        EXPECT_EQ(icon_colour(hist.icon(), {1, 1}), QColor(Qt::transparent).name());
    }
    EXPECT_FALSE(P::history_mode_active(w));
}

TEST_F(MainWindowChrome, ToggleLooksTakeTheNewThemesColours) {
    MainWindow& w = build();
    use_test_icons(w);
    // With the controls hidden and the timeline shown, each theme is checked on the muted look and
    // the accent look in one pass.
    click_ctrl(w);  // hidden: the muted look
    const auto themes = get_theme_manager().get_themes_list();
    for (const auto& [id, label] : themes) {
        SCOPED_TRACE(id);
        get_theme_manager().apply_theme(id);
        P::style_toggles(w);  // what the status bar's theme refresh runs
        EXPECT_TRUE(P::ctrl_toggle(w)->styleSheet().contains("background-color: " + tok("bg_overlay") + ";"));
        EXPECT_EQ(icon_colour(P::ctrl_toggle(w)->icon(), {8, 8}), QColor(tok("text_secondary")).name());
        EXPECT_TRUE(P::history_toggle(w)->styleSheet().contains("background-color: " + tok("accent") + ";"));
        EXPECT_EQ(icon_colour(P::history_toggle(w)->icon(), {8, 8}), QColor(tok("on_accent")).name());
    }
}

TEST_F(MainWindowChrome, DimmedHistoryColourIsAThirdTowardTheAccent) {
    struct Case {
        QColor history, background;
        const char* expected;
    };
    // Each channel is the history colour plus twice the background, divided by 3. For the first
    // red that is 255 + 2 * 49 = 353, and 353 / 3 = 117 = 0x75. The sum must come before the
    // division: green gives (64 + 98) / 3 = 54 = 0x36, whereas dividing the parts separately would
    // give 21 + 32 = 53. In the third case 2 and 1 both round down to 0.
    const std::vector<Case> cases = {
        {QColor(255, 64, 99), QColor(49, 49, 49), "#753641"},  // 353 / 3, 162 / 3, 197 / 3, rounded down
        {QColor(0, 0, 0), QColor(255, 255, 255), "#aaaaaa"},
        {QColor(2, 1, 255), QColor(0, 0, 0), "#000055"},
        {QColor(255, 255, 255), QColor(255, 255, 255), "#ffffff"},
    };
    for (const Case& c : cases) EXPECT_EQ(P::dimmed_history_color(c.history, c.background), c.expected);
}

TEST_F(MainWindowChrome, ColouredIconKeepsSizeAndAlpha) {
    // Width and height differ, so an icon that was squared or had its sides swapped would be
    // noticed.
    QImage src(24, 16, QImage::Format_ARGB32);
    src.fill(Qt::transparent);
    for (int x = 0; x < 24; ++x) src.setPixelColor(x, 3, QColor(0, 0, 0, 255));
    // The column is drawn after the row, so the pixel where they cross, (5, 3), ends up half
    // transparent and not opaque.
    for (int y = 0; y < 16; ++y) src.setPixelColor(5, y, QColor(0, 0, 0, 128));
    // A pixel with a colour of its own and low alpha, away from both lines, checks that faint
    // parts of a shape survive the tint.
    src.setPixelColor(20, 12, QColor(30, 200, 10, 64));
    const QString path = QString::fromStdString((tmp.path() / "shape.png").string());
    ASSERT_TRUE(src.save(path));

    const QIcon icon = P::colored_icon(path, "#ffffff");
    ASSERT_FALSE(icon.isNull());
    // The conversion puts both images in the same format with plain alpha before they are compared
    // pixel by pixel.
    const QImage out = icon.pixmap(QSize(24, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(out.size(), src.size());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const QColor a = src.pixelColor(x, y);
            const QColor b = out.pixelColor(x, y);
            // Drawing may go through premultiplied colours, whose rounding can move a value by one
            // step.
            ASSERT_NEAR(b.alpha(), a.alpha(), 1) << x << "," << y;
            // Colour is compared at opaque pixels alone, because rounding at lower alpha can shift
            // the colour that is read back.
            if (a.alpha() == 255) {
                ASSERT_EQ(b.name(), "#ffffff") << x << "," << y;
            }
        }

    // A missing file leaves the button bare and is said once, not per restyle.
    const QString missing = QString::fromStdString((tmp.path() / "missing.png").string());
    EXPECT_TRUE(P::colored_icon(missing, "#ffffff").isNull());
    // The second call asks for another colour, so the single warning shows that a missing file is
    // remembered by its path and not by path and colour together.
    EXPECT_TRUE(P::colored_icon(missing, "#000000").isNull());
    EXPECT_EQ(logs.count("[UI] Icon not found: " + missing.toStdString()), 1);
}

}  // namespace
}  // namespace pelko::test
