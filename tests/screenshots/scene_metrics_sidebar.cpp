// The Overall View fed with the widest reading of every row: in portrait at the dock floor (every
// value cell holds its widest sample), in landscape at 800 x 400 with one section collapsed (both
// chevrons), in a column shorter than its rows (its bar at both ends), and with pin toggles
// pinned, unpinned, hovered and flashing.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "gui/panels/metrics_sidebar.h"
#include "gui/panels/metrics_sidebar_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/theme_manager.h"
#include "managers/chart_params.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

using Probe = detail::MetricsSidebarProbe;
using Pairs = std::vector<std::pair<std::string, double>>;
// Builds the sidebar at a chosen size with one fixed set of readings, puts it into a particular
// state and checks what is shown. Every scene goes through build(), which makes a SidebarScene,
// settles its layout and feeds it the same frame a second time. Clicks, scrolling and pins come
// after that, since they act on rows and a scroll range that must already exist. The probes reach
// the sidebar's inner widgets through Probe, by layout mode and row key.
constexpr double CLOSE = 1'773'691'200.0;  // the session close of 2026-03-16

// Readings at the edge of every formatter's widest text.
ChartParamsPtr wide_frame() {
    auto vrp = std::make_shared<Pairs>();
    for (int i = 0; i < 80; ++i) {
        char day[16];
        // Counts 28 days to a month so that each date is valid: i = 28 gives 2025-10-01, and the
        // last, i = 79, gives 2025-11-24. The text is 10 characters, within the buffer of 16.
        std::snprintf(day, sizeof day, "2025-%02d-%02d", 9 + i / 28, 1 + i % 28);
        // The sine keeps the values between 0.01 and 0.05, so the series varies but stays
        // positive.
        vrp->emplace_back(day, 0.03 + 0.02 * std::sin(i * 0.3));
    }
    auto p = std::make_shared<ChartParams>();
    p->gtbr.session_close_epoch = CLOSE;
    p->daily.vrp_daily_series = vrp;
    p->levels.vrp_global = -0.126;
    p->levels.daily_change_pct = -10.32;
    p->levels.vol_index_price = 99.99;
    p->daily.vol_index_prev_close = 110.9;
    p->daily.vol_index_30d_mean = 0.20;
    p->daily.vol_index_symbol = "VIX";
    p->levels.net_gamma = -999e6;
    p->levels.atm_iv = 0.3735;
    p->levels.hv20 = 0.9999;
    p->levels.session_rv = 0.9999;
    p->daily.session_rv_reference = 0.5;
    p->daily.live_vol_index_decimal = 0.30;
    p->daily.live_hv20 = 0.174;
    p->levels.atm_straddle = 999.99;
    p->levels.vpr = -0.126;
    p->levels.vrp_zscore = -2.22;
    p->curves.net_vanna = -82.1e9;
    p->curves.net_charm = -82.1e9;
    p->curves.net_delta = -82.1e9;
    return p;
}

class SidebarScene final : public QWidget {
public:
    // height is the sidebar's alone; the header and the 10 px margins come on top of it. A width
    // of zero or less asks for the narrowest width the dock allows.
    SidebarScene(int width, int height) {
        setObjectName("sidebar_scene");
        setStyleSheet(QString::fromStdString("#sidebar_scene { background: " + get_theme_color("bg_main") + "; }"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(0);
        // Every scene starts from no saved pins and no collapsed sections, whatever ran before.
        if (has_config_manager()) {
            // Cleared before the sidebar is created, so that no state left in the settings is
            // there for it to pick up. Without a config manager there is nothing to clear.
            config::UI_SETTINGS().put(PINNED_METRICS_KEY, nlohmann::ordered_json::array());
            config::UI_SETTINGS().put(COLLAPSED_SECTIONS_KEY, nlohmann::ordered_json::array());
        }
        auto owned = BasePanel::create<MetricsSidebar>();
        sidebar = owned.get();
        // The minimum is asked of the sidebar itself, so this has to follow its creation.
        if (width <= 0) width = Probe::dock_min_width(*sidebar);
        sidebar->setFixedSize(width, height);
        layout->addWidget(sidebar->create_panel_header());
        sidebar->set_header_docked(true);  // as the dock area does: the header is themed, icons included
        // release() hands the sidebar over to the layout's widget, which deletes it as its parent.
        // The raw pointer kept in sidebar stays valid as long as this window does.
        layout->addWidget(owned.release(), 1);
        // Kept as a member so that build() can feed the very same frame again.
        params = wide_frame();
        sidebar->update_data(params, PanelView{});
    }
    MetricsSidebar* sidebar = nullptr;
    ChartParamsPtr params;
};

std::unique_ptr<SidebarScene> build(int width, int height) {
    auto window = std::make_unique<SidebarScene>(width, height);
    window->adjustSize();
    window->layout()->activate();
    // The constructor's update ran before the window had been laid out; this one runs with the
    // final sizes in place.
    window->sidebar->update_data(window->params, PanelView{});
    return window;
}

// Looks in the layout mode now in use, as rows are looked up per mode. Callers dereference the
// result at once, so key must name an existing row.
QToolButton* pin(SidebarScene& w, const std::string& key) {
    return Probe::pin(*w.sidebar, Probe::layout_mode(*w.sidebar), key);
}

PELKO_SCREENSHOT_SCENE(metrics_sidebar_floor) {
    // Width 0 selects the dock minimum.
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> { return build(0, 760); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext&) {
        auto& w = static_cast<SidebarScene&>(window);
        MetricsSidebar& s = *w.sidebar;
        p.expect_true("portrait at the floor", Probe::layout_mode(s) == "portrait");
        for (const SidebarSectionSpec& section : metrics_sidebar_format::SECTIONS)
            for (const SidebarRowSpec& r : section.rows) {
                QLabel* value = Probe::row(s, "portrait", std::string(r.key)).value;
                const std::string_view sample = metrics_sidebar_format::widest_sample(r.formatter);
                // The length is passed along because a string_view need not end in a null
                // character.
                const int need = value->fontMetrics().horizontalAdvance(QString::fromUtf8(sample.data(), sample.size()));
                // Checks the room kept for the longest text the formatter can give, whatever is
                // shown now. A 56 px cell for a 58 px sample fails with "56 px < 58 px".
                p.expect_true("value cell holds its widest sample: " + std::string(r.key), value->width() >= need,
                              std::to_string(value->width()) + " px < " + std::to_string(need) + " px");
                // Checks the text now in the cell; sizeHint() also counts the label's own margins.
                p.expect_true("value shown whole: " + std::string(r.key), value->sizeHint().width() <= value->width(),
                              value->text().toStdString() + " in " + std::to_string(value->width()) + " px");
            }
    };
}

PELKO_SCREENSHOT_SCENE(metrics_sidebar_landscape) {
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto w = build(800, 400);
        // The section starts open because the saved collapsed list was emptied, so one click
        // closes it. The other sections stay open, which puts both chevron directions in the
        // picture.
        Probe::click_header(*w->sidebar, "VOLATILITY");
        w->layout()->activate();
        return w;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<SidebarScene&>(window);
        MetricsSidebar& s = *w.sidebar;
        p.expect_true("landscape at 800 x 400", Probe::layout_mode(s) == "landscape");
        // isHidden() reports the container's own hidden state, whether or not the window is on
        // screen.
        p.expect_true("VOLATILITY rows hidden", Probe::container(s, "landscape", "VOLATILITY")->isHidden());
        for (detail::SectionHeader* h : Probe::headers(s, "landscape")) {
            // The chevron stands in the header's left margin.
            const QRect chevron(0, 0, detail::SectionHeader::CHEVRON_PX + 1, h->height());
            p.expect_contrast("chevron drawn: " + h->text().toStdString(), h, chevron, ctx.token("bg_main"), 1.5);
        }
        for (const SidebarSectionSpec& section : metrics_sidebar_format::SECTIONS)
            for (const SidebarRowSpec& r : section.rows) {
                QLabel* value = Probe::row(s, "landscape", std::string(r.key)).value;
                // Rows inside the collapsed section are not visible and are passed over.
                if (!value->isVisible()) continue;
                p.expect_true("value shown whole: " + std::string(r.key), value->sizeHint().width() <= value->width(),
                              value->text().toStdString() + " in " + std::to_string(value->width()) + " px");
            }
    };
}

// A laptop's column, shorter than the rows: the bar shows, and the rows shown end on whole rows,
// at the top and scrolled to the end.
void probe_short(QWidget& window, Probes& p, const SceneContext& ctx, bool at_end) {
    auto& w = static_cast<SidebarScene&>(window);
    MetricsSidebar& s = *w.sidebar;
    auto* bar = s.findChild<QScrollBar*>("metrics_sidebar_rows_bar");
    p.expect_true("bar made", bar != nullptr);
    // The checks below all read the bar, so a missing one ends the probe after the failure above
    // is recorded.
    if (!bar) return;
    p.expect_true("bar shown", bar->isVisible());
    p.expect_true(at_end ? "bar at its end" : "bar at its start", bar->value() == (at_end ? bar->maximum() : 0));
    // Looks at the 24 px at the end where the thumb should rest: from 0 at the start, or from 476
    // on a bar 500 px tall when scrolled to the end.
    const QRect thumb(0, at_end ? bar->height() - 24 : 0, bar->width(), 24);
    p.expect_contrast("thumb drawn", bar, thumb, ctx.token("bg_main"), 1.2);
    for (const QLabel* label : Probe::portrait_widget(s)->findChildren<QLabel*>()) {
        const QRegion shown = label->visibleRegion();
        // A row cut by the column's edge has a visible region smaller than its label: 10 px
        // showing of an 18 px label fails, while none or all 18 pass.
        p.expect_true("row shown whole or not at all: " + label->text().toStdString(),
                      shown.isEmpty() || shown.boundingRect() == label->rect());
    }
    const std::string last(metrics_sidebar_format::SECTIONS.back().rows.back().key);
    const QLabel* name = Probe::row(s, "portrait", last).name;
    // At the end the region must not be empty (false != true), at the start it must be (true !=
    // false), so one comparison serves both cases.
    p.expect_true(at_end ? "last row shown" : "last row below the column", name->visibleRegion().isEmpty() != at_end);
}

PELKO_SCREENSHOT_SCENE(metrics_sidebar_short) {
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> { return build(0, 540); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) { probe_short(window, p, ctx, false); };
}

PELKO_SCREENSHOT_SCENE(metrics_sidebar_short_end) {
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto w = build(0, 540);
        // Scrolling waits until build() has laid the rows out, since the maximum depends on their
        // height. If the bar is not found the probe reports it.
        if (auto* bar = w->sidebar->findChild<QScrollBar*>("metrics_sidebar_rows_bar"))
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
        return w;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) { probe_short(window, p, ctx, true); };
}

PELKO_SCREENSHOT_SCENE(metrics_sidebar_pins) {
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto w = build(260, 760);
        pin(*w, "atm_iv")->click();
        pin(*w, "vpr")->click();
        // A refused pin flashes in the warning colour.
        pin(*w, "hv20")->click();
        // Undoes the click just made, so the probe expects this toggle unchecked as well as in the
        // warning colour.
        w->sidebar->revert_pin("hv20");
        QToolButton* hovered = pin(*w, "session_rv");
        // Stands in for a real pointer: Qt styles read this attribute to draw the hover state.
        // Setting it does not repaint the button, hence the update() that follows.
        hovered->setAttribute(Qt::WA_UnderMouse, true);
        hovered->update();
        return w;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<SidebarScene&>(window);
        const auto centre = [](QToolButton* b) { return QPoint(b->width() / 2, b->height() / 2); };
        QToolButton* pinned = pin(w, "atm_iv");
        p.expect_pixel("pinned toggle filled with the accent", pinned, centre(pinned), ctx.token("accent"));
        QToolButton* flashing = pin(w, "hv20");
        p.expect_pixel("refused toggle in the warning colour", flashing, centre(flashing), ctx.token("accent_warning"));
        p.expect_true("refused toggle unchecked", !flashing->isChecked());
        QToolButton* hovered = pin(w, "session_rv");
        p.expect_pixel("hovered toggle fills with the hover colour", hovered, centre(hovered), ctx.token("button_hover"));
        // This pin is never clicked in build, so it shows the plain state.
        QToolButton* plain = pin(w, "daily_change_pct");
        // An outline does not reach the centre, so the whole button is searched for contrast
        // instead of one pixel.
        p.expect_contrast("unpinned toggle outlined", plain, QRect(0, 0, plain->width(), plain->height()),
                          ctx.token("bg_main"), 1.2);
    };
}

}  // namespace
}  // namespace pelko::screenshots
