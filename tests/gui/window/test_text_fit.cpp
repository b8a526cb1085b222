// Every text of the assembled window fits where it is drawn: on the sample day, at the sizes a
// trader meets (1920×1200, 1280×800, a 1366×768 laptop's 1366×720 and the window's minimum), in
// the default theme and "Light",
// at three moments of the day, with each tab of every dock area in front in turn and the
// time-series charts also at the 30-minute window. A chart's text may not be wider than its box,
// leave its widget or cross another text of the same chart (stacked level-tag badges may touch),
// and an axis's value labels side by side keep a gap (chart_text_faults.h); a label's or button's
// text may not be wider than the widget shows it; every control of the top bar, the timeline and
// the status bar lies inside the window and its own bar, over no other control. Each look is its
// own test, so they run side by side; every fault is reported once, with the first place it showed.

#include <algorithm>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

#include <DockAreaWidget.h>
#include <DockWidget.h>
#include <gtest/gtest.h>

#include "gui/charts/crosshair_host.h"
#include "gui/charts/chart_text_faults.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/text_marks.h"
#include "gui/sliders/time_window_slider.h"
#include "screen_composition_fixture.h"

namespace pelko::composition {
namespace {

struct Look {
    const char* name;
    QSize size;  // empty: the window's minimum
    const char* theme;
};

void PrintTo(const Look& look, std::ostream* os) { *os << look.name; }

const Look LOOKS[] = {
    {"At1920x1200Default", {1920, 1200}, "tallmere"}, {"At1920x1200Light", {1920, 1200}, "light"},
    {"At1280x800Default", {1280, 800}, "tallmere"},   {"At1280x800Light", {1280, 800}, "light"},
    {"At1366x720Default", {1366, 720}, "tallmere"},   {"At1366x720Light", {1366, 720}, "light"},
    {"AtMinimumDefault", {}, "tallmere"},             {"AtMinimumLight", {}, "light"},
};

// Whose a widget is, for a fault line: the panel holding it, else its nearest named ancestor.
std::string owner_of(const QWidget* w) {
    for (const QWidget* up = w; up != nullptr; up = up->parentWidget())
        if (const auto* p = dynamic_cast<const BasePanel*>(up)) return p->PANEL_ID;
    for (const QWidget* up = w; up != nullptr; up = up->parentWidget())
        if (!up->objectName().isEmpty() && !up->isWindow()) return up->objectName().toStdString();
    return "window";
}

std::string quoted(const QString& text) { return test::quoted_text(text); }

void chart_faults(const CrosshairHost& chart, std::vector<std::string>& out) {
    test::chart_text_faults(chart, owner_of(&chart) + " " + chart.class_name(), out);
}

// The widest line of a plain text in `w`'s font.
int text_width(const QWidget& w, QString text) {
    text.remove(QLatin1Char('&'));
    const QFontMetrics fm(w.font());
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

void label_faults(const QLabel& l, std::vector<std::string>& out) {
    const QString text = l.text();
    if (text.trimmed().isEmpty() || l.wordWrap()) return;
    if (l.textFormat() == Qt::RichText || (l.textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) return;
    const int shown = l.contentsRect().width() - 2 * l.margin() - std::max(0, l.indent());
    const int needed = text_width(l, text);
    if (needed > shown)
        out.push_back(owner_of(&l) + ": label " + quoted(text) + " needs " + std::to_string(needed) + " px, shows " +
                      std::to_string(shown));
}

// A button's frame takes a few pixels each side; a text wider than what is left is cut.
void button_faults(const QAbstractButton& b, std::vector<std::string>& out) {
    if (b.text().trimmed().isEmpty()) return;
    if (const auto* t = qobject_cast<const QToolButton*>(&b); t != nullptr && t->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return;
    const int icon = b.icon().isNull() ? 0 : b.iconSize().width() + 4;
    const int shown = b.width() - 4 - icon;
    const int needed = text_width(b, b.text());
    if (needed > shown)
        out.push_back(owner_of(&b) + ": button " + quoted(b.text()) + " needs " + std::to_string(needed) +
                      " px, shows " + std::to_string(shown));
}

// What a user reads or presses in a bar.
bool is_control(const QWidget& w) {
    return qobject_cast<const QAbstractButton*>(&w) || qobject_cast<const QLabel*>(&w) ||
           qobject_cast<const QAbstractSlider*>(&w);
}

// The controls of the window's bars: each inside the window and inside its bar, over no other.
void chrome_faults(const QWidget& window, const std::vector<const QWidget*>& bars, std::vector<std::string>& out) {
    for (const QWidget* bar : bars) {
        if (bar == nullptr || !bar->isVisible()) continue;
        const std::string who = bar->objectName().isEmpty() ? bar->metaObject()->className() : bar->objectName().toStdString();
        const QRect bar_rect(bar->mapTo(&window, QPoint(0, 0)), bar->size());
        std::vector<std::pair<const QWidget*, QRect>> shown;
        for (const QWidget* w : bar->findChildren<QWidget*>()) {
            if (!w->isVisible() || !is_control(*w) || w->width() <= 0) continue;
            const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
            const std::string name = owner_of(w) + " " + w->metaObject()->className() + " '" +
                                     w->objectName().toStdString() + "'";
            if (!window.rect().contains(r)) out.push_back(who + ": " + name + " leaves the window");
            else if (!bar_rect.contains(r)) out.push_back(who + ": " + name + " leaves its bar");
            shown.emplace_back(w, r);
        }
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t k = i + 1; k < shown.size(); ++k) {
                const auto& [a, ra] = shown[i];
                const auto& [b, rb] = shown[k];
                if (a->isAncestorOf(b) || b->isAncestorOf(a) || !ra.intersects(rb)) continue;
                out.push_back(who + ": " + a->metaObject()->className() + " '" + a->objectName().toStdString() +
                              "' lies over " + b->metaObject()->className() + " '" + b->objectName().toStdString() + "'");
            }
    }
}

class TextFit : public ScreenComposition, public ::testing::WithParamInterface<Look> {
protected:
    // Each fault once, with the first look it showed in.
    std::map<std::string, std::string> faults;

    void apply_look() {
        const Look& look = GetParam();
        get_theme_manager().apply_theme(look.theme);
        const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
        const QSize size = look.size.isEmpty() ? minimum : look.size;
        window->resize(size);
        test::pump_qt_events();
        // A window that cannot be made this small is a fault (a laptop's screen would cut it); its
        // texts are read at what it took.
        EXPECT_EQ(window->size(), size) << "the window is " << window->width() << "x" << window->height()
                                        << ", not " << size.width() << "x" << size.height();
    }

    std::vector<ads::CDockAreaWidget*> areas() const {
        std::vector<ads::CDockAreaWidget*> out;
        for (ads::CDockAreaWidget* a : window->findChildren<ads::CDockAreaWidget*>())
            if (a->isVisible() && a->openDockWidgetsCount() > 0) out.push_back(a);
        return out;
    }

    // The tab `round` of every area with that many in front (the last one for fewer).
    void bring_tabs_forward(int round) {
        for (ads::CDockAreaWidget* a : areas()) {
            const auto opened = a->openedDockWidgets();
            opened[std::min<qsizetype>(round, opened.size() - 1)]->setAsCurrentTab();
        }
        test::pump_qt_events();
    }

    std::string shown_not_holding(UtcTime moment) const {
        std::string out;
        for (BasePanel* p : panels())
            if (p->isVisible() && !holds_frame_at(*p, moment)) out += " " + p->PANEL_ID;
        return out;
    }

    // Paints the window as it stands and reads every text on screen.
    void read_texts(UtcTime moment, const std::string& where) {
        ASSERT_TRUE(pump_until([&] { return shown_not_holding(moment).empty(); }))
            << "panels without the frame of the moment:" << shown_not_holding(moment);
        ASSERT_TRUE(pump_until([&] { return heatmaps_settled(); }));
        (void)window->grab();
        std::vector<std::string> found;
        for (const CrosshairHost* c : window->findChildren<CrosshairHost*>())
            if (c->isVisible()) chart_faults(*c, found);
        for (const QLabel* l : window->findChildren<QLabel*>())
            if (l->isVisible()) label_faults(*l, found);
        for (const QAbstractButton* b : window->findChildren<QAbstractButton*>())
            if (b->isVisible() && (qobject_cast<const QPushButton*>(b) || qobject_cast<const QToolButton*>(b)))
                button_faults(*b, found);
        const QWidget* top_row = window->control_bar() ? window->control_bar()->parentWidget() : nullptr;
        chrome_faults(*window, {top_row, window->findChild<TimeSlider*>(), window->statusBar()}, found);
        for (const std::string& f : found) faults.emplace(f, where);
    }

    void set_time_window(int position) {
        TimeWindowSlider* s = window->control_bar()->time_window_slider();
        s->setValue(position);
        emit s->sliderReleased();
        test::pump_qt_events();
    }

    void run_look() {
        ASSERT_TRUE(pump_until([&] { return day_is_open(); })) << "the sample day never opened";
        ASSERT_NO_FATAL_FAILURE(open_every_panel_type());
        ASSERT_NO_FATAL_FAILURE(apply_look());
        std::size_t rounds = 0;
        for (ads::CDockAreaWidget* a : areas()) rounds = std::max<std::size_t>(rounds, a->openDockWidgetsCount());
        ASSERT_GT(rounds, 0u) << "no dock area on screen";
        for (const double fraction : MOMENTS) {
            const std::string at = std::to_string(static_cast<int>(fraction * 100)) + " % of the day";
            const UtcTime moment = scrub_to(fraction);
            for (std::size_t r = 0; r < rounds; ++r) {
                bring_tabs_forward(static_cast<int>(r));
                ASSERT_NO_FATAL_FAILURE(read_texts(moment, at + ", tab " + std::to_string(r + 1) + " in front"));
            }
            set_time_window(time_window::MIN_VALUE);
            for (std::size_t r = 0; r < rounds; ++r) {
                bring_tabs_forward(static_cast<int>(r));
                ASSERT_NO_FATAL_FAILURE(
                    read_texts(moment, at + ", 30-minute window, tab " + std::to_string(r + 1) + " in front"));
            }
            set_time_window(time_window::DEFAULT_VALUE);
        }
        for (const auto& [fault, where] : faults) ADD_FAILURE() << fault << "  (first at " << where << ")";
    }
};

TEST_P(TextFit, NoTextIsCutOrDrawnOverAnother) { run_look(); }

INSTANTIATE_TEST_SUITE_P(Looks, TextFit, ::testing::ValuesIn(LOOKS),
                         [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelko::composition
