// The exposure panel's frame update without painting: 400 strikes of gex_data and a separate
// chain, every level, the curves and three expiry bundles, on the raw feed with classic GEX.
// Arg 0: a steady frame (a new record of the same content, as replay hands out; no signature
// changes), which must leave every legend widget of the drawer and the pinned card unwritten;
// arg 1: a source switch on every frame (gex and vanna in turn, through the drawer's setter), so
// the traits, the bar-mode row and the legend are rebuilt.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/charts/barchart_chart.h"
#include "gui/panels/barchart_panel.h"
#include "gui/panels/barchart_panel_probe.h"
#include "gui/panels/chart_legend_pin.h"
#include "gui/panels/chart_legend_pin_probe.h"
#include "config/config_manager.h"
#include "gui_bench_support.h"
#include "support/exposure_fixtures.h"

namespace pelko {
namespace {

using Probe = detail::BarChartPanelProbe;

constexpr std::size_t STRIKES = 400;

ChartParamsPtr panel_frame(double spot) {
    std::vector<double> strikes(STRIKES), net(STRIKES), call(STRIKES), put(STRIKES), coi(STRIKES), poi(STRIKES),
        state(STRIKES), curve(STRIKES);
    for (std::size_t i = 0; i < STRIKES; ++i) {
        const double k = 4000.0 + 5.0 * static_cast<double>(i);
        strikes[i] = k;
        net[i] = std::tanh((k - 5000.0) / 40.0) * 6e8 + 1.5e8 * std::sin(k / 9.0);
        call[i] = std::abs(net[i]) * 0.6 + 2e8;
        put[i] = -(std::abs(net[i]) * 0.4 + 1.5e8);
        coi[i] = 3000.0 + 9000.0 * std::exp(-((k - 5050.0) * (k - 5050.0)) / 900.0);
        poi[i] = 2500.0 + 8000.0 * std::exp(-((k - 4950.0) * (k - 4950.0)) / 900.0);
        state[i] = net[i] * 1.3;
        curve[i] = net[i] * 0.1;
    }
    ChartParams p;
    p.frame.gex_data = test::table({{"strike", strikes},
                                    {"net_gex", net},
                                    {"call_gex", call},
                                    {"put_gex", put},
                                    {"net_gex_vol", net},
                                    {"call_gex_vol", call},
                                    {"put_gex_vol", put},
                                    {"net_gex_state", state},
                                    {"call_oi", coi},
                                    {"put_oi", poi}});
    p.frame.options_data = test::table({{"strike", strikes}, {"call_oi", coi}, {"put_oi", poi}});
    p.frame.spot_price = spot;
    p.frame.snapshot_timestamp = UtcTime::from_unix(1'750'000'000);
    p.frame.data_session_token = 1;
    p.curves.vanna_curve = test::curve(strikes, curve);
    p.curves.delta_curve = test::curve(strikes, curve);
    p.curves.charm_curve = test::curve(strikes, curve);
    p.curves.cum_gamma_curve = test::curve(strikes, curve);
    p.levels.zero_gamma = 4990.0;
    p.levels.call_wall = 5050.0;
    p.levels.put_wall = 4950.0;
    p.levels.max_pain = 5000.0;
    p.levels.expected_move_upper = 5040.0;
    p.levels.expected_move_lower = 4960.0;
    p.gtbr.upper = 5030.0;
    p.gtbr.lower = 4970.0;
    p.instrument.index_symbol = "SPX";
    p.instrument.strike_step = 5.0;
    p.instrument.strike_decimals = 0;
    p.instrument.contract_multiplier = 100;
    ExpiryBundleMap bundles;
    for (const char* category : {"next", "weekly", "30d"}) {
        auto b = std::make_shared<ExpiryBundle>();
        b->gex_data = p.frame.gex_data;
        b->options_data = p.frame.options_data;
        b->call_wall = 5060.0;
        b->put_wall = 4940.0;
        bundles[{"gex", category}] = std::move(b);
    }
    p.expiry.expiry_bundles = std::move(bundles);
    p.expiry.available_expiries = {{"gex", {"zero", "next", "weekly", "30d"}}};
    return std::make_shared<const ChartParams>(std::move(p));
}

void BM_BarChartPanelUpdate(benchmark::State& state) {
    bench::ensure_gui();
    const bool switching = state.range(0) == 1;
    config::UI_SETTINGS().put("exposure_1_spec", "classic/gex/zero/oi");
    config::UI_SETTINGS().put("exposure_1_legend_pinned", true);
    auto panel = BasePanel::create<BarChartPanel>("exposure_1", std::string("gex"));
    panel->resize(900, 600);
    const ChartParamsPtr frames[2] = {panel_frame(5001.0), panel_frame(5001.0)};
    PanelView view;
    view.panel_strike_count = 80;
    view.time_window_seconds = 0;
    panel->update_data(frames[0], view);  // the first frame's reset and legend build are not measured
    panel->update_data(frames[1], view);
    const SettingsDrawer& drawer = *Probe::drawer(*panel);
    const ChartLegendPin& pin = *Probe::legend_pin(*panel);
    const std::uint64_t drawer_writes = drawer.legend_widget_writes();
    const std::uint64_t card_writes = detail::ChartLegendPinProbe::label_writes(pin);
    std::size_t i = 0;
    for (auto _ : state) {
        if (switching)
            Probe::set_exposure(*panel, std::string(Probe::spec(*panel).exposure == "gex" ? "vanna" : "gex"));
        else
            panel->update_data(frames[i % 2], view);
        ++i;
    }
    const auto drawer_delta = static_cast<double>(drawer.legend_widget_writes() - drawer_writes);
    const auto card_delta = static_cast<double>(detail::ChartLegendPinProbe::label_writes(pin) - card_writes);
    state.counters["drawer_writes"] = drawer_delta;
    state.counters["card_writes"] = card_delta;
    if (!switching && (drawer_delta != 0.0 || card_delta != 0.0))
        state.SkipWithError("a steady frame wrote to the legend widgets");
    state.SetLabel(switching ? "source switch" : "steady frame");
}

BENCHMARK(BM_BarChartPanelUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelko
