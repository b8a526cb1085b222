// Sample panels in their card frame with the header bar the docking chrome shows above them:
// a docked intraday panel behind a selected tab (gap in its bottom border) with SETTINGS and
// futures pills, compact metric rows and its settings drawer (every row kind, a greyed option,
// a greyed row with a caption, a hidden row), and a floating big-picture panel with a two-part
// title.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/number_format.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/base_panel_probe.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/settings_drawer.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

// Draws two sample panels side by side without any dock manager, setting by hand the state that
// docking would give them. column() creates a panel and its header, applies the mode, docked
// state, title and values in turn, and returns a holder that owns both. The scene then gives the
// docked panel its tab gap, and the probe finds both panels by object name to sample their borders
// and grounds. Drawer choices are kept in a map inside each panel, so the drawer's callbacks touch
// no outside settings.
class ScenePanel final : public BasePanel {
    Q_OBJECT

public:
    explicit ScenePanel(const PanelClass& cls) : BasePanel(cls) {}
    // Left empty because no frame is fed in: the readouts are written directly through
    // show_value().
    void update_data(const ChartParamsPtr&, const PanelView&) override {}
    // Returned by _title_parts(), so column() fills it before it calls refresh_title().
    std::vector<std::string> title_segments;

    // A readout as a frame would leave it: the text and the value style of its colour.
    void show_value(const std::string& key, double value, const std::string& color) {
        // The key must be one of the three rows built in _init_ui().
        const MetricRow& row = metric_rows().at(key);
        row.value->setText(format_fixed_q(value, 2));
        row.value->setStyleSheet(QString::fromStdString(_get_value_style(color, 13)));
    }

protected:
    std::vector<std::string> _title_parts() const override { return title_segments; }
    void _init_ui() override {
        auto* content = new QHBoxLayout();
        auto* rows = new QVBoxLayout();
        _build_compact_list(rows, {{"net_gex", "Net GEX", nullptr, "Net gamma exposure"},
                                   {"pflip", "PFlip", nullptr, "Where net gamma changes sign"},
                                   {"vrp", "VRP", nullptr, "Implied minus realised volatility"}});
        // The stretch takes the spare height, which keeps the rows together at the top.
        rows->addStretch();
        content->addLayout(rows, 1);
        // Only the docked sample sets this flag, so the floating one is built without a drawer.
        if (HAS_SETTINGS_COG) {
            // The first callback reads a setting and falls back to the default the drawer passes
            // in; the second writes it. The map starts empty, so the first read of "weighting"
            // yields "OI".
            auto* drawer = new SettingsDrawer([this](const std::string& key, const DrawerValue& def) {
                auto it = store.find(key);
                return it == store.end() ? def : it->second;
            }, [this](const std::string& key, const DrawerValue& v) { store[key] = v; }, this);
            drawer->add_section("Source");
            drawer->add_dropdown("source", "Source", {"Classic", "State"}, DrawerValue("Classic"));
            drawer->add_dropdown("expiration", "Expiry", {"0DTE", "Weekly"}, DrawerValue("0DTE"));
            drawer->add_choice("weighting", "Weighting", {"OI", "Vol"}, DrawerValue("OI"));
            drawer->add_choice("bar_mode", "Bars", {"Split", "Net"}, DrawerValue("Net"));
            drawer->align_dropdown_widths({"source", "expiration", "weighting", "bar_mode"}, {"MONTHLY"});
            drawer->add_section("Panel");
            drawer->add_choice("profile", "Profile", {"Off", "Gamma", "Delta"}, DrawerValue("Gamma"), true);
            drawer->add_toggle("latest_tick", "Latest tick");
            // The label callback halves the slider's position: 4 reads "2.0 px" and 10 reads "5.0
            // px".
            drawer->add_slider("blur", "Blur", 0, 10, 4, [](int v) { return format_fixed(v * 0.5, 1) + " px"; });
            drawer->add_choice("locked", "Locked row", {"Left", "Right"}, DrawerValue("Left"));
            drawer->add_choice("hidden", "Hidden row", {"A", "B"}, DrawerValue("A"));
            // The row states are set after the rows are added, since they refer to them by key.
            // Delta is greyed while the default, Gamma, stays selectable.
            drawer->set_option_enabled("profile", "Delta", false);
            drawer->set_row_enabled("locked", false);
            drawer->set_row_caption("locked", "No volume for this expiry. OI only.");
            drawer->set_row_visible("hidden", false);
            drawer->setObjectName("settings_drawer");
            content->addWidget(drawer);
        }
        main_layout()->addLayout(content, 1);
    }
    std::map<std::string, DrawerValue> store;
};

// One column: the header bar stacked on its panel, as the dock area shows them.
QWidget* column(const PanelClass& cls, std::vector<std::string> title_segments, bool docked, const char* name) {
    // Created without a parent: the caller has to place it in a layout, which then takes it into
    // the window.
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    // With no margins and no spacing the header touches the card, so the two read as one frame.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Built through the factory: a virtual call made in the BasePanel constructor could not reach
    // this class's _init_ui().
    auto panel = BasePanel::create<ScenePanel>(cls);
    panel->setObjectName(name);
    panel->title_segments = std::move(title_segments);
    auto* bar = panel->create_panel_header();
    layout->addWidget(bar);
    panel->set_futures_mode(true);
    panel->set_header_docked(docked);
    panel->refresh_title();
    // One negative, one neutral and one positive value, so that three value styles appear in the
    // picture.
    const std::pair<const char*, std::pair<double, const char*>> values[] = {
        {"net_gex", {-1.25, "red"}}, {"pflip", {5812.5, "neutral"}}, {"vrp", {2.375, "green"}}};
    for (const auto& [key, v] : values) panel->show_value(key, v.first, v.second);
    // Ownership passes from the unique_ptr to the holder here, so nothing may use `panel` after
    // this line. The stretch gives the card all the height the header leaves.
    layout->addWidget(panel.release(), 1);
    return holder;
}

}  // namespace
}  // namespace pelko::screenshots

PELKO_SCREENSHOT_SCENE(panel_frame) {
    using namespace pelko;
    scene.build = [](const screenshots::SceneContext&) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<QWidget>();
        window->setObjectName("panel_scene");
        // The id selector keeps this background on the window itself; a bare rule would also
        // spread to the child widgets.
        window->setStyleSheet(QString::fromStdString("#panel_scene { background: " + get_theme_color("bg_main") + "; }"));
        auto* root = new QHBoxLayout(window.get());
        root->setContentsMargins(10, 10, 10, 10);
        root->setSpacing(12);
        const PanelClass intraday{.PANEL_ID = "gamma_regime", .PANEL_TITLE = "Gamma Regime",
                                  .USES_FUTURES_SCALE = true, .HAS_SETTINGS_COG = true};
        auto* docked = screenshots::column(intraday, {"Gamma Regime"}, true, "docked_panel");
        root->addWidget(docked);
        const PanelClass big{.PANEL_ID = "daily_vrp", .PANEL_TITLE = "Daily VRP", .PANEL_CATEGORY = PanelCategory::BigPicture};
        root->addWidget(screenshots::column(big, {"Daily VRP", "Open Interest", "0DTE"}, false, "floating_panel"));
        window->resize(900, 400);
        // The selected tab sits under the docked panel's left half.
        auto* panel = docked->findChild<BasePanel*>("docked_panel");
        panel->set_tabified(true);
        // With no dock area to work out the span, it is given by hand. The probe relies on these
        // numbers: x = 60 is the middle of 0 to 120, and its closed-border point at width - 20
        // must lie beyond 120.
        panel->set_tab_gap(TabGapSpan{0.0, 120.0, true, false});
        return window;
    };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        auto* docked = window.findChild<BasePanel*>("docked_panel");
        auto* floating = window.findChild<BasePanel*>("floating_panel");
        if (!docked || !floating) return;
        const int h = docked->height();
        // Low on the left, in the space the stretch leaves under the metric rows, so no text is
        // hit.
        p.expect_pixel("docked card body", docked, {20, h - 10}, ctx.token("bg_main"));
        p.expect_pixel("docked left border", docked, {0, h / 2}, ctx.token("ui_panel_border"));
        p.expect_pixel("bottom border open over the tab", docked, {60, h - 1}, ctx.token("bg_main"));
        p.expect_pixel("bottom border closed past the tab", docked, {docked->width() - 20, h - 1},
                       ctx.token("ui_panel_border"));
        // Reuses the docked panel's height, as both columns stand in the same row of the layout.
        p.expect_pixel("big-picture border", floating, {0, h / 2}, ctx.token("text_secondary"));
        // A rounded corner would leave the page showing at this pixel, so finding the border
        // colour proves it square.
        p.expect_pixel("floating bottom corner square", floating, {0, floating->height() - 1},
                       ctx.token("text_secondary"));
        if (auto* drawer = docked->findChild<SettingsDrawer*>()) {
            // The drawer's ground is the overlay blended a quarter toward the page.
            const std::string ground = blend_toward(ctx.token("bg_overlay"), ctx.token("bg_main"), 0.25);
            // Three pixels in from the bottom right corner, to stay clear of the drawer's rows.
            p.expect_pixel("drawer ground", drawer, {drawer->width() - 3, drawer->height() - 3}, ground);
        }
        // The header is a sibling of the panel inside the holder, not its child, so findChild on
        // the panel would not reach it.
        auto* bar = detail::BasePanelProbe::header_bar(*docked);
        if (bar) p.expect_pixel("header ground", bar, {4, bar->height() / 2}, ctx.token("bg_overlay"));
        auto* title = bar ? bar->findChild<QLabel*>("panel_header_title") : nullptr;
        if (title) p.expect_contrast("header title reads", title, title->rect(), ctx.token("bg_overlay"), 2.0);
    };
}

#include "scene_panels.moc"
