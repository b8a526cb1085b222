// A panel's settings drawer with every row kind (section, captioned dropdown, inline, stacked and
// On/Off choice rows, a slider, a greyed option, a greyed row with its caption, a hidden row) and
// its LEGEND section: readouts, mode combos, a hidden row, a gradient row, LABELS and a checked
// PIN toggle.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/number_format.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/settings_drawer.h"
#include "gui/panels/settings_drawer_probe.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

// Carries the Q_OBJECT macro so findChild can look it up by type in the probe; as the class lives
// in a .cpp, its generated moc source is included at the end.
class DrawerPanel final : public BasePanel {
    Q_OBJECT

public:
    DrawerPanel() : BasePanel(PanelClass{.PANEL_ID = "gex_chart", .PANEL_TITLE = "GEX", .HAS_SETTINGS_COG = true}) {}
    void update_data(const ChartParamsPtr&, const PanelView&) override {}
    SettingsDrawer* drawer = nullptr;

protected:
    void _init_ui() override {
        auto* row = new QHBoxLayout();
        auto* chart = new QLabel("chart");
        chart->setObjectName("drawer_scene_chart");
        row->addWidget(chart, 1);
        drawer = new SettingsDrawer(
            [this](const std::string& key, const DrawerValue& def) {
                // A missing key yields the row's own default without storing it. The map starts
                // empty and belongs to this panel, so the scene neither reads nor alters saved
                // settings.
                auto it = store.find(key);
                return it == store.end() ? def : it->second;
            },
            [this](const std::string& key, const DrawerValue& v) { store[key] = v; }, this);
        drawer->add_section("Source");
        drawer->add_dropdown("expiration", "Expiry", {"0DTE", "Weekly", "Monthly"}, DrawerValue("0DTE"));
        drawer->add_choice("weighting", "Weighting", {"OI", "Vol"}, DrawerValue("OI"));
        // Comes after both rows exist, as it refers to them by key.
        drawer->align_dropdown_widths({"expiration", "weighting"});
        drawer->set_row_caption("expiration", "Weekly needs the chain fetched at connect.");
        drawer->add_section("Chart");
        drawer->add_choice("orientation", "Orientation", {"Vertical", "Horizontal", "Auto"}, DrawerValue("Vertical"), true);
        drawer->add_toggle("oi_bars", "OI bars");
        // The formatter turns the slider's integer into its text: the starting 60 reads "60%".
        drawer->add_slider("bar_width", "Bar width", 20, 100, 60, [](int v) { return std::to_string(v) + "%"; });
        drawer->add_choice("labels_side", "Strike labels", {"Left", "Middle", "Right"}, DrawerValue("Left"));
        drawer->add_choice("net_mode", "Net mode", {"Split", "Net"}, DrawerValue("Net"));
        drawer->add_choice("hidden", "Hidden row", {"A", "B"}, DrawerValue("A"));
        // Greys one option and leaves Vertical and Horizontal usable, whereas the next call greys
        // a complete row.
        drawer->set_option_enabled("orientation", "Auto", false);
        drawer->set_row_enabled("net_mode", false);
        drawer->set_row_caption("net_mode", "No volume for this expiry. OI only.");
        drawer->set_row_visible("hidden", false);

        drawer->set_legend_pinned(true);
        // Call Wall is hidden here by name, and its legend entry below also carries visible =
        // false; the probe relies on that hidden state.
        drawer->set_legend_visible("call_wall", false);
        // Three colours instead of one make the IV row's sample a gradient.
        const std::vector<std::string> levels{"#2f6fd6", "#00d100", "#ff433d"};
        // The entries differ on purpose to cover the row shapes: Spot has a value but no mode,
        // PFlip adds its own symbol, Call Wall starts hidden, IV takes a colour list, and Expected
        // Move has neither value nor mode.
        drawer->set_legend({{.name = "spot", .label = "Spot", .color_hex = std::string("#ffffff"), .value = format_fixed(5851.37, 2)},
                            {.name = "pflip", .label = "PFlip", .color_hex = std::string("#ffb300"),
                             .symbol = "\u2013 \u2013 \u2013", .value = "5845", .mode = "Line"},
                            {.name = "call_wall", .label = "Call Wall", .color_hex = std::string("#00ffb7"),
                             .visible = false, .value = "5900", .mode = "Path"},
                            {.name = "iv_level", .label = "<i>IV by level</i>", .color_hex = levels,
                             .value = "18.4%", .mode = "Both"},
                            {.name = "em", .label = "Expected Move", .color_hex = std::string("#a87cdb"),
                             .symbol = "\u00b7 \u00b7 \u00b7 \u00b7"}},
                           {.labelable = true});
        // Keyed by legend row name, so only the IV readout gets this colour; the other rows are
        // not listed.
        drawer->set_legend_value_colors({{"iv_level", "#00d100"}});
        row->addWidget(drawer);
        main_layout()->addLayout(row, 1);
    }
    std::map<std::string, DrawerValue> store;
};

}  // namespace
}  // namespace pelko::screenshots

PELKO_SCREENSHOT_SCENE(drawer_legend) {
    using namespace pelko;
    using screenshots::DrawerPanel;
    scene.build = [](const screenshots::SceneContext&) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<QWidget>();
        window->setObjectName("drawer_scene");
        window->setStyleSheet(QString::fromStdString("#drawer_scene { background: " + get_theme_color("bg_main") + "; }"));
        auto* root = new QVBoxLayout(window.get());
        root->setContentsMargins(10, 10, 10, 10);
        root->setSpacing(0);
        auto panel = BasePanel::create<DrawerPanel>();
        panel->setObjectName("drawer_scene_panel");
        // The header must be made while the unique_ptr still holds the panel, because release()
        // below leaves it null.
        root->addWidget(panel->create_panel_header());
        panel->set_header_docked(true);  // as the dock area does: the header is themed, icons included
        panel->set_header_docked(true);
        panel->refresh_title();
        root->addWidget(panel.release(), 1);
        window->resize(520, 720);
        return window;
    };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        auto* panel = window.findChild<DrawerPanel*>("drawer_scene_panel");
        SettingsDrawer* drawer = panel ? panel->drawer : nullptr;
        // Without a drawer every later check would dereference null, so one check on a null widget
        // is recorded under a telling name and the probe stops.
        if (!drawer) {
            p.expect_pixel("drawer built", nullptr, {}, "");
            return;
        }
        // Computed from theme tokens, so it follows a palette change. It serves as the expected
        // drawer and LABELS colour and as the background for both contrast checks.
        const std::string ground = blend_toward(ctx.token("bg_overlay"), ctx.token("bg_main"), 0.25);
        // Three pixels in from the bottom right corner, away from the rows and the outer edge.
        p.expect_pixel("drawer ground", drawer, {drawer->width() - 3, drawer->height() - 3}, ground);
        QFrame* box = pelko::detail::SettingsDrawerProbe::legend_box(*drawer);
        // Column 0 at half height hits the left border line itself, clear of the corners.
        p.expect_pixel("legend box border", box, {0, box->height() / 2}, ctx.token("ui_panel_border"));
        QPushButton* pin = drawer->legend_pin_button();
        // Two pixels in lies past the border but before the text, so the fill is sampled. The
        // button is checked because the panel pinned its legend while being built.
        p.expect_pixel("PIN checked look", pin, {2, pin->height() / 2}, blend_toward(ctx.token("bg_main"), ctx.token("accent"), 0.18));
        QPushButton* labels = drawer->legend_labels_button();
        p.expect_pixel("LABELS unchecked look", labels, {2, labels->height() / 2}, ground);
        // The row's own colour is #00ffb7, but hidden rows are expected to show their sample in
        // the secondary text colour; the Spot check below is the visible counterpart.
        QLabel* hidden_sym = drawer->legend_row("call_wall").value().sym;
        p.expect_pixel("hidden row's sample in the secondary text colour", hidden_sym, {9, hidden_sym->height() / 2},
                       ctx.token("text_secondary"));
        QLabel* spot_sym = drawer->legend_row("spot").value().sym;
        p.expect_pixel("visible row's sample in its colour", spot_sym, {9, spot_sym->height() / 2}, "#ffffff");
        QLabel* readout = drawer->legend_row("call_wall").value().readout;
        // Text has no dependable pixel to sample, so contrast is measured over the whole label.
        // The readout needs 2.0, the caption of the greyed row only 1.5.
        p.expect_contrast("hidden row's readout reads", readout, readout->rect(), ground, 2.0);
        QLabel* caption = drawer->row("net_mode").value().caption;
        p.expect_contrast("caption reads", caption, caption->rect(), ground, 1.5);
    };
}

#include "scene_drawer_legend.moc"
