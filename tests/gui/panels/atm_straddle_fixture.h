#pragma once
// The ATM straddle panel's test bench: a private configuration with the theme installed, panels
// built the way the workspace builds them, and frames carrying a straddle session.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/charts/straddle_chart.h"
#include "gui/charts/straddle_chart_probe.h"
#include "gui/panels/atm_straddle_panel.h"
#include "gui/panels/atm_straddle_panel_probe.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/theme_test_support.h"
#include "managers/chart_params.h"

namespace pelko::test {

using StraddleProbe = detail::ATMStraddlePanelProbe;
inline constexpr double STRADDLE_T0 = 1'767'015'600.0;

struct StraddleBench {
    ThemeSandbox theme;
    Section& ui() { return theme.store->UI_SETTINGS; }

    std::unique_ptr<ATMStraddlePanel> panel(std::optional<std::string> id = std::nullopt) {
        auto p = BasePanel::create<ATMStraddlePanel>(nullptr, std::move(id));
        p->resize(700, 360);
        return p;
    }
};

// n points a second apart, the straddle falling to `last_straddle` and the IV wobbling around
// `last_iv` (a decimal), which the last point carries exactly; IV none when `with_iv` is false.
inline std::vector<StraddlePoint> straddle_day(int n, double last_straddle = 24.94, double last_iv = 0.183,
                                               bool with_iv = true) {
    std::vector<StraddlePoint> out;
    for (int i = 0; i < n; ++i) {
        const double t = STRADDLE_T0 + i;
        const double left = n - 1 - i;
        std::optional<double> iv;
        if (with_iv) iv = last_iv - 0.004 + 0.002 * std::sin(i / 50.0) + 0.004 * i / n;
        if (with_iv && i == n - 1) iv = last_iv;
        out.emplace_back(t, last_straddle + 0.002 * left, iv);
    }
    return out;
}

struct StraddleFrame {
    std::optional<std::vector<StraddlePoint>> series{};
    std::optional<double> spot{};
    std::optional<double> atm_straddle{};
    std::string currency = "$";
    bool implied = false;

    ChartParamsPtr build() const {
        auto p = std::make_shared<ChartParams>();
        if (series)
            p->series.straddle_chart_series =
                SeriesSlice<StraddlePoint>(std::make_shared<const std::vector<StraddlePoint>>(*series));
        p->frame.spot_price = spot;
        p->levels.atm_straddle = atm_straddle;
        p->instrument.currency_symbol = currency;
        p->feed.precomputed_feed = implied ? FeedFamily::Precomputed : FeedFamily::Raw;
        return p;
    }
};

inline PanelView straddle_view(int time_window = 0) {
    PanelView v;
    v.time_window_seconds = Tri<int>(time_window);
    return v;
}

}  // namespace pelko::test
