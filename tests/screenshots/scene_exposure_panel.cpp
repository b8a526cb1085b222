// The exposure panel, built and fed as the workspace does. Vertical and horizontal: three panels,
// one per profile (low, middle, high), classic GEX in split bars, delta and vanna in net bars,
// the legend card pinned over the first plot. Drawer: a GEX panel on the next expiry, whose
// bundle carries no volume, with the drawer open, the Weight row greyed under its caption.
#include <memory>
#include <string>

#include <QBoxLayout>
#include <QComboBox>
#include <QWidget>

#include "gui/panels/settings_drawer_probe.h"
#include "config/config_manager.h"
#include "gui/charts/barchart_chart.h"
#include "gui/panels/barchart_panel.h"
#include "gui/panels/barchart_panel_probe.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/panel_header.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"
#include "support/exposure_fixtures.h"

namespace pelko::screenshots {
namespace {

using DrawerProbe = detail::SettingsDrawerProbe;

using Probe = detail::BarChartPanelProbe;

struct SlotSetup {
    const char* slot;
    const char* spec;
    const char* profile;
    const char* bar_mode;
    bool pinned;
};

constexpr SlotSetup SETUPS[] = {
    {"exposure_1", "classic/gex/zero/oi", "low", "split", true},
    {"exposure_2", "classic/delta/zero/oi", "middle", "net", false},
    {"exposure_3", "classic/vanna/zero/oi", "high", "net", false},
};

// Stores the slot's choices the way an earlier session would have left them.
void store_slot(const SlotSetup& s, bool vertical, bool drawer_open) {
    Section& ui = config::UI_SETTINGS();
    const std::string id = s.slot;
    ui.put(id + "_spec", s.spec);
    ui.put(id + "_baseline_mode", s.profile);
    ui.put(id + "_bar_mode", s.bar_mode);
    ui.put(id + "_orientation", vertical ? "vertical" : "horizontal");
    ui.put(id + "_legend_pinned", s.pinned);
    ui.put(id + "_drawer_open", drawer_open);
    ui.put(id + "_strike_position", "left");
}

PanelView view_of(int strikes) {
    PanelView v;
    v.panel_strike_count = Tri<int>(strikes);
    v.time_window_seconds = Tri<int>(0);
    return v;
}

// A header bar stacked on its panel, as a dock area shows them.
QWidget* column(std::unique_ptr<BarChartPanel> panel, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel->create_panel_header());
    panel->set_header_docked(true);  // as the dock area does: the header is themed, icons included
    layout->addWidget(panel.release(), 1);
    return holder;
}

class ExposureScene final : public QWidget {
public:
    ExposureScene(bool vertical, QSize panel_size) {
        setObjectName("exposure_scene");
        setStyleSheet(QString::fromStdString("#exposure_scene { background: " + get_theme_color("bg_main") + "; }"));
        QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(new QHBoxLayout(this)) : new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(10);
        test::ExposureFrame frame{.n = 41, .first_strike = 4900.0};
        const ChartParamsPtr params = frame.ptr();
        for (const SlotSetup& s : SETUPS) {
            store_slot(s, vertical, false);
            auto panel = BasePanel::create<BarChartPanel>(s.slot);
            panel->setObjectName(s.slot);
            panel->setFixedSize(panel_size);
            panel->update_data(params, view_of(vertical ? 30 : 41));
            panels.push_back(panel.get());
            layout->addWidget(column(std::move(panel), this));
        }
    }
    std::vector<BarChartPanel*> panels;
};

// Lays the window out, then runs the frame again so the chart and the card see their sizes.
void settle(QWidget& window, const std::vector<BarChartPanel*>& panels) {
    window.adjustSize();
    window.layout()->activate();
    for (BarChartPanel* p : panels) Probe::rerun(*p);
}

class DrawerScene final : public QWidget {
public:
    DrawerScene() {
        setObjectName("exposure_scene");
        setStyleSheet(QString::fromStdString("#exposure_scene { background: " + get_theme_color("bg_main") + "; }"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        const SlotSetup gex{"exposure_1", "classic/gex/zero/oi", "middle", "split", false};
        store_slot(gex, true, true);
        auto owned = BasePanel::create<BarChartPanel>(gex.slot);
        panel = owned.get();
        panel->setFixedSize(720, 640);

        test::ExposureFrame frame{.n = 41, .first_strike = 4900.0};
        ChartParams p = frame.build();
        ExpiryBundle next;
        next.gex_data = test::table({{"strike", frame.strikes()}, {"net_gex", frame.profile(4e5)}});
        next.call_wall = Tri<double>(frame.spot + 40.0);
        next.put_wall = Tri<double>(frame.spot - 35.0);
        p.expiry.available_expiries["gex"] = {"zero", "next"};
        p.expiry.expiry_bundles = ExpiryBundleMap{{{"gex", "next"}, std::make_shared<const ExpiryBundle>(next)}};
        params = std::make_shared<const ChartParams>(std::move(p));
        panel->update_data(params, view_of(30));
        // As a user picks them: Vol on 0DTE, then the next expiry, whose bundle has no volume.
        SettingsDrawer& drawer = *Probe::drawer(*panel);
        DrawerProbe::on_choice(drawer, "weighting", 1);
        drawer.dropdown("expiration")->setCurrentText(QStringLiteral("NEXT"));
        layout->addWidget(column(std::move(owned), this));
    }
    BarChartPanel* panel = nullptr;
    ChartParamsPtr params;
};

void expect_plot(Probes& p, const SceneContext& ctx, BarChartPanel* panel) {
    BarChart* chart = Probe::chart(*panel);
    p.expect_pixel("chart ground", chart, {2, 2}, ctx.token("bg_main"));
    p.expect_contrast("bars drawn", chart, QRect(60, 40, chart->width() - 120, chart->height() - 80),
                      ctx.token("bg_main"), 2.0);
}

}  // namespace

PELKO_SCREENSHOT_SCENE(exposure_panel_vertical) {
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<ExposureScene>(true, QSize(460, 660));
        settle(*window, window->panels);
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        for (BarChartPanel* panel : static_cast<ExposureScene&>(window).panels) expect_plot(p, ctx, panel);
    };
}

PELKO_SCREENSHOT_SCENE(exposure_panel_horizontal) {
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<ExposureScene>(false, QSize(1180, 300));
        settle(*window, window->panels);
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        for (BarChartPanel* panel : static_cast<ExposureScene&>(window).panels) expect_plot(p, ctx, panel);
    };
}

PELKO_SCREENSHOT_SCENE(exposure_panel_drawer) {
    scene.build = [](const SceneContext&) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<DrawerScene>();
        settle(*window, {window->panel});
        return window;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        expect_plot(p, ctx, static_cast<DrawerScene&>(window).panel);
    };
}

}  // namespace pelko::screenshots
