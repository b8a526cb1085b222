// The Volatility Skew panel fed as the workspace feeds it: a skewed same-day chain whose smile
// runs under the legend card, the spot label at the centre and strike labels clear of it; the
// same with only the raw points shown; and the Surface view with five expiries fading from the
// nearest, opaque, to the farthest at alpha 102.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/multi_expiry_manager.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/skew_chart.h"
#include "gui/charts/skew_chart_probe.h"
#include "gui/legend/color_label.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/panel_view.h"
#include "gui/panels/vol_skew_panel.h"
#include "gui/panels/vol_skew_panel_probe.h"
#include "gui/theme/theme_manager.h"
#include "managers/chart_params.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

using Probe = detail::VolSkewPanelProbe;
using ChartProbe = detail::SkewChartProbe;
// Shared by the chain, the expiries and the frame, so every curve is centred on the price the
// panel is told. It falls between the strikes 5810 and 5815 and so matches no strike exactly.
constexpr double SPOT = 5812.4;

StrikeTablePtr chain() {
    std::vector<double> strikes, calls, puts, deltas;
    for (double s = 5600; s <= 6000; s += 5) {
        const double m = (s - SPOT) / 200.0;
        strikes.push_back(s);
        calls.push_back(0.12 + 0.010 * m * m + 0.003 * std::sin(s * 0.37));
        puts.push_back(0.13 + 0.028 * m * m - 0.035 * m + 0.003 * std::sin(s * 0.53));
        deltas.push_back(-1.0 / (1.0 + std::exp((s - SPOT) / 25.0)));
    }
    // Each pass of the loop pushes one value to every vector, so entry i of each column belongs to
    // strike i. A new column must keep that length and order.
    auto t = std::make_shared<StrikeTable>(StrikeTable::from_strikes(strikes));
    t->set_column("call_iv", calls);
    t->set_column("put_iv", puts);
    t->set_column("put_delta", deltas);
    return t;
}

std::shared_ptr<const MultiExpiryManager> expiries() {
    auto m = std::make_shared<MultiExpiryManager>();
    for (int e = 0; e < 5; ++e) {
        ExpiryStrikeData data;
        for (double s = 5550; s <= 6050; s += 25) {
            const double m_ = (s - SPOT) / 250.0;
            const double iv = 0.145 + 0.008 * e + (0.022 - 0.003 * e) * m_ * m_ - (0.03 - 0.004 * e) * m_;
            // Both sides carry the same volatility, so the curve is the same whichever side is
            // read at a strike.
            data[s] = ExpiryChainStrike{.call_iv = iv, .put_iv = iv};
        }
        // The loop index supplies the last digit, 5 to 9. A sixth expiry would append 10 and make
        // the key one character longer than the others.
        m->store_expiration("2099010" + std::to_string(5 + e), data);
    }
    return m;
}

// Both kinds of frame carry the same chain and spot. Only a live one has an expiry manager, and
// the probe expects the mode button to be visible on that one alone.
ChartParamsPtr frame(bool live) {
    auto p = std::make_shared<ChartParams>();
    p->frame.options_data = chain();
    p->frame.spot_price = SPOT;
    // Set by hand rather than computed from chain(), so a change to the smile does not move it.
    p->levels.atm_iv = 0.1315;
    p->instrument.strike_decimals = 0;
    if (live) p->expiry.expiry_manager = expiries();
    return p;
}

class SkewScene final : public QWidget {
public:
    explicit SkewScene(bool live) {
        setObjectName("skew_scene");
        // The selector names this one widget, so the background does not cascade into the panel's
        // own children.
        setStyleSheet(QString::fromStdString("#skew_scene { background: " + get_theme_color("bg_main") + "; }"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(0);
        auto owned = BasePanel::create<VolSkewPanel>();
        // Kept before release() empties the smart pointer; the later calls all go through this
        // plain pointer.
        panel = owned.get();
        panel->setFixedSize(640, 420);
        layout->addWidget(panel->create_panel_header());
        panel->set_header_docked(true);
        // The layout reparents the panel to this widget, which then deletes it. Releasing the
        // smart pointer here prevents a second delete.
        layout->addWidget(owned.release(), 1);
        params = frame(live);
        panel->update_data(params, PanelView{});
    }
    // Not owned: the panel is a child widget and lives as long as the scene.
    VolSkewPanel* panel = nullptr;
    // Kept so that build() can feed the very same frame again after it has switched the mode.
    ChartParamsPtr params;
};

// Build and probe of a scene must be given the same value: build() picks the feed and the clicks
// by it, and probe() picks what to expect.
enum class Mode { Smile, DotsOnly, Surface };

// Sizes the window and feeds it once in the constructor, then puts the chart in the wanted mode
// the way a user would, and feeds it again so the panel gets its data with that mode in force.
std::unique_ptr<QWidget> build(Mode mode) {
    auto window = std::make_unique<SkewScene>(mode == Mode::Surface);
    window->adjustSize();
    // Applies the layout at once instead of waiting for the event loop, so the children have their
    // real geometry before the chart is used.
    window->layout()->activate();
    SkewChart& chart = *Probe::chart(*window->panel);
    if (mode == Mode::DotsOnly) ChartProbe::lbl_line(chart)->toggle_visibility();
    // A click does nothing on a disabled button, so this relies on the live frame already fed by
    // the constructor.
    if (mode == Mode::Surface) Probe::surface_button(*window->panel)->click();
    window->panel->update_data(window->params, PanelView{});
    return window;
}

// The cast is unchecked and holds because each scene here gets its window from build().
void probe(QWidget& window, Probes& p, const SceneContext& ctx, Mode mode) {
    auto& w = static_cast<SkewScene&>(window);
    for (const char* key : {VolSkewPanel::KEY_ATM_IV, VolSkewPanel::KEY_PUT_SKEW}) {
        // A label narrower than its size hint would cut its text, so the hint is compared with the
        // width the layout really gave.
        QLabel* value = Probe::row(*w.panel, key).full_value;
        p.expect_true(std::string("header value whole: ") + key, value->sizeHint().width() <= value->width(),
                      value->text().toStdString() + " in " + std::to_string(value->width()) + " px");
        p.expect_true(std::string("header value shown: ") + key, value->text() != QStringLiteral("--"));
    }
    SkewChart& chart = *Probe::chart(*w.panel);
    QFrame* card = ChartProbe::legend(chart);
    p.expect_true("legend card shown", card->isVisible());
    p.expect_true("legend card inside the chart", chart.rect().contains(card->geometry()));
    p.expect_true("crosshair frame", chart.frame().has_value());
    // A missing frame has already been recorded as a failure above; this guard only keeps the
    // empty optional from being read.
    if (chart.frame())
        p.expect_true("legend card above the strike labels", card->geometry().bottom() < chart.frame()->plot.bottom());
    // The region leaves out 60 px at the left, 20 at the right and 40 at top and bottom, so that
    // what is drawn along the chart's edges does not count as the smile.
    p.expect_contrast("smile drawn", &chart, QRect(60, 40, chart.width() - 80, chart.height() - 80),
                      ctx.token("bg_main"), 1.5);
    // A 16 px strip along the bottom that ends 30 px short of the chart's centre. The spot label
    // sits at the centre and could otherwise satisfy the check with no strike label drawn.
    p.expect_contrast("strike labels drawn", &chart, QRect(50, chart.height() - 18, chart.width() / 2 - 80, 16),
                      ctx.token("bg_main"), 2.0);
    const bool surface = mode == Mode::Surface;
    p.expect_true("surface mode as chosen", ChartProbe::surface_mode(chart) == surface);
    QPushButton* btn = Probe::surface_button(*w.panel);
    p.expect_true("mode button offered on live frames", btn && btn->isVisible() == surface);
    if (surface) p.expect_true("mode button text", btn->text() == QStringLiteral("Surface"));
}

}  // namespace

PELKO_SCREENSHOT_SCENE(vol_skew_smile) {
    scene.build = [](const SceneContext&) { return build(Mode::Smile); };
    scene.probe = [](QWidget& w, Probes& p, const SceneContext& ctx) { probe(w, p, ctx, Mode::Smile); };
}

PELKO_SCREENSHOT_SCENE(vol_skew_dots_only) {
    scene.build = [](const SceneContext&) { return build(Mode::DotsOnly); };
    scene.probe = [](QWidget& w, Probes& p, const SceneContext& ctx) { probe(w, p, ctx, Mode::DotsOnly); };
}

// The only one of the three scenes built from a live frame, since the button it clicks belongs to
// live frames.
PELKO_SCREENSHOT_SCENE(vol_skew_surface) {
    scene.build = [](const SceneContext&) { return build(Mode::Surface); };
    scene.probe = [](QWidget& w, Probes& p, const SceneContext& ctx) { probe(w, p, ctx, Mode::Surface); };
}

}  // namespace pelko::screenshots
