// The top control bar as the main window lays it out (the home button in front, chips sized to
// the bar's height) with 0, 2 and 8 pinned pills, at 1920 and at 1280 px; the instrument card
// with a drift at full scale after a five-letter futures symbol; and the pinned band while a pill
// is dragged, its 2 px accent drop line between two pills.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/resource_path.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/themed_icon.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "gui/window/instrument_widget.h"
#include "gui/window/instrument_widget_probe.h"
#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "screenshots/scene.h"

namespace pelko::screenshots {
namespace {

using Probe = detail::TopControlBarProbe;

// Builds top control bars from two fixed tables, launchers and pinned metrics, and checks their
// geometry and colours through probe classes. The bar scenes stack three rows with different pin
// counts and share one probe at two window widths. Two smaller windows cover the instrument card
// alone and the drop line between pills. Each window class keeps raw pointers to the widgets its
// probe needs; Qt parenthood owns them, so they stay valid as long as the window does.
struct Launcher {
    const char* id;
    const char* icon;
    const char* title;
    const char* category;
};
// The icon field is a file stem, completed with the panels folder and .svg when the row is built.
// The probe looks up the id "exposure", so that entry has to stay.
const std::vector<Launcher> LAUNCHERS = {
    {"exposure", "PANEL_BAR_CHART", "Exposure", "intraday"},  {"heatmap", "PANEL_HEATMAP", "Heatmap", "intraday"},
    {"flow", "PANEL_OF", "Order Flow", "intraday"},           {"atm", "PANEL_ATM", "ATM Straddle", "intraday"},
    {"skew", "PANEL_VOL", "Volatility Skew", "intraday"},     {"regime", "PANEL_G1%", "Regime", "intraday"},
    {"metrics", "PANEL_OV", "Overall View", "intraday"},      {"vrp", "PANEL_VRP", "Daily VRP", "big_picture"},
    {"vol_spread", "PANEL_VSP", "Volatility Spread", "big_picture"},
};

// The key ties a pill to its value: it is given to add_pinned_metric and is also the index into
// PinnedMetricsData. The colour is stored as a key and resolved through chart_color while the
// window is built.
struct Pin {
    const char* key;
    const char* label;
    const char* section;
    const char* value;
    const char* color_key;
};
// Scenes take the first n entries, so order matters: two pins means net_gex and zero_gamma. A row
// may ask for at most eight, since the loops index the table without a bounds check.
const std::vector<Pin> PINS = {
    {"net_gex", "Net GEX", "Exposure", "+1.24B", "metric_normal_color"},
    {"zero_gamma", "Zero Gamma", "Exposure", "6012.50", "metric_elevated_color"},
    {"call_wall", "Call Wall", "Levels", "6100", "data_positive_color"},
    {"put_wall", "Put Wall", "Levels", "5900", "data_negative_color"},
    {"vix", "VIX", "Volatility", "14.82", "metric_alert_color"},
    {"iv_rank", "IV Rank", "Volatility", "38%", "metric_normal_color"},
    {"em", "Exp Move", "", "\u00b142.1", "metric_elevated_color"},
    {"pcr", "Put/Call", "Flow", "0.87", "metric_normal_color"},
};

// One row as the main window builds it: the home button, then the bar.
class BarRow final : public QWidget {
public:
    // The home button comes from the bar but is placed in this row's layout, in front of the bar,
    // and so becomes a child of the row.
    BarRow(int pins, QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground, true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, COMPONENT_GAP, 0, COMPONENT_GAP);
        row->setSpacing(COMPONENT_GAP);
        bar = new TopControlBar(nullptr, "SPX", "ES");
        bar->set_streaming_allowed(true);
        bar->set_recording_ceiling(10);
        // This has to precede the code below, which reads the size back for the home button and
        // the launcher icons.
        bar->set_toolbar_button_size(bar->sizeHint().height());
        QToolButton* home = bar->main_button();
        home->setFixedSize(bar->toolbar_button_size(), bar->toolbar_button_size());
        const int edge = bar->icon_px();
        // The logo goes into the bar's icon label when there is one, scaled with its proportions
        // kept; otherwise only the button's icon size is set.
        if (QLabel* logo = bar->icon_label())
            logo->setPixmap(bar->logo_pixmap().scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        else
            home->setIconSize(QSize(edge, edge));
        for (const auto& l : LAUNCHERS) {
            // If rendering yields no icon, the launcher is still registered with an empty one, so
            // the layout keeps its full set of chips.
            auto icon = render_themed_icon(get_resource_path(std::string("assets/icons/panels/") + l.icon + ".svg"),
                                           bar->toolbar_button_size(), devicePixelRatioF());
            bar->register_launcher(l.id, icon.value_or(QIcon()), l.title, l.category);
        }
        // Pills are created first, then all their values arrive in one update under the same keys.
        // With zero pins the update still runs, on an empty set.
        for (int i = 0; i < pins; ++i) bar->add_pinned_metric(PINS[i].key, PINS[i].label, PINS[i].section);
        PinnedMetricsData data;
        for (int i = 0; i < pins; ++i)
            data[PINS[i].key] = {PINS[i].label, PINS[i].value, chart_color(PINS[i].color_key), PINS[i].section};
        bar->update_all_pinned_metrics(data);
        bar->set_futures_availability({.futures = true});
        bar->update_offset_gauge(DriftInfo{.drift_display = 3.4, .abs_bps = 5.6, .level = "poor"}, true, "ESZ25");
        // Only the two-pin row carries a notification, so the pictures show the bar both with and
        // without one.
        if (pins == 2) bar->notify("demo", true);
        row->addWidget(home, 0, Qt::AlignVCenter);
        row->addWidget(bar, 1);
    }
    TopControlBar* bar = nullptr;
};

class TopBars final : public QWidget {
public:
    explicit TopBars(int width) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        for (int pins : {0, 2, 8}) {
            rows.push_back(new BarRow(pins, this));
            column->addWidget(rows.back());
        }
        column->addStretch(1);
        // Three rows, the two 12 px gaps between them and 8 px spare, which the stretch takes up:
        // rows 40 px high would give 120 + 24 + 8 = 152. The 3 has to match the number of pin
        // counts listed above.
        setFixedSize(width, 3 * rows.front()->sizeHint().height() + 2 * 12 + 8);
    }
    std::vector<BarRow*> rows;
};

// Shared by both widths. The cast is unchecked, so a scene using this probe must build a TopBars.
void probe_bars(QWidget& window, Probes& p, const SceneContext& ctx) {
    auto& bars = static_cast<TopBars&>(window);
    for (BarRow* row : bars.rows) {
        TopControlBar* bar = row->bar;
        const std::string at = " (" + std::to_string(Probe::pinned_count(*bar)) + " pins)";
        QToolButton* chip = Probe::launcher(*bar, "exposure");
        // The chip is compared with the bar's real height after layout, not with the size
        // requested when the row was built.
        p.expect_true("square chips" + at, chip->width() == chip->height() && chip->height() == bar->height(),
                      std::to_string(chip->width()) + "x" + std::to_string(chip->height()) + " in a bar " +
                          std::to_string(bar->height()) + " high");
        p.expect_true("home button square of the bar height" + at,
                      bar->main_button()->size() == QSize(bar->toolbar_button_size(), bar->toolbar_button_size()));
        p.expect_pixel("chip ground" + at, chip, {1, chip->height() / 2}, ctx.token("bg_overlay"));
        QFrame* controls = Probe::controls_group(*bar);
        p.expect_pixel("controls group ground" + at, controls, {3, controls->height() / 2}, ctx.token("bg_main"));
        // Packed left: the controls group follows the launcher groups directly.
        p.expect_true("groups packed left" + at,
                      Probe::controls_group(*bar)->x() ==
                          Probe::big_picture_group(*bar)->geometry().right() + 1 + 1 + 2 * COMPONENT_GAP);
        QFrame* box = Probe::pins_group(*bar);
        // The box is expected only if the width left beyond the bar's minimum holds the box's own
        // minimum plus one pill and one gap. With no pins it must stay hidden, however much room
        // there is.
        const int need = box->minimumSizeHint().width() + TopControlBar::PINNED_PILL_WIDTH + COMPONENT_GAP;
        const bool room = bar->width() - bar->minimumSizeHint().width() >= need;
        const bool want = Probe::pinned_count(*bar) > 0 && room;
        p.expect_true("pins box shown only with room for a whole pill" + at, box->isVisible() == want,
                      std::string(box->isVisible() ? "shown" : "hidden") + ", room " + (room ? "yes" : "no"));
        if (box->isVisible())
            p.expect_pixel("pins box ground" + at, box, {3, box->height() / 2}, ctx.token("bg_main"));
        p.expect_contrast("strike value text" + at, bar->strike_range_value_label(),
                          bar->strike_range_value_label()->rect(), ctx.token("bg_main"), 2.0);
    }
}

}  // namespace

PELKO_SCREENSHOT_SCENE(top_bar_1920) {
    scene.build = [](const SceneContext&) { return std::make_unique<TopBars>(1920); };
    scene.probe = probe_bars;
}

// The narrower window leaves less spare width, so the pins box may be hidden here and shown at
// 1920. The shared probe works out the expectation from each bar's measured width.
PELKO_SCREENSHOT_SCENE(top_bar_1280) {
    scene.build = [](const SceneContext&) { return std::make_unique<TopBars>(1280); };
    scene.probe = probe_bars;
}

namespace {

class CardWindow final : public QWidget {
public:
    CardWindow() {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 16);
        card = new InstrumentCard("SPX", "MESZ5");
        card->set_futures_availability({.futures = true});
        card->update_drift(DriftInfo{.drift_display = 31.2, .abs_bps = 14.0, .level = "poor"}, true, "MESZ5");
        row->addWidget(card);
        adjustSize();
    }
    InstrumentCard* card = nullptr;
};

}  // namespace

PELKO_SCREENSHOT_SCENE(instrument_card) {
    scene.build = [](const SceneContext&) { return std::make_unique<CardWindow>(); };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<CardWindow&>(window);
        QLabel* label = detail::InstrumentCardProbe::drift_label(*w.card);
        // Passing the colour through QColor gives it the #rrggbb form, whatever notation the theme
        // uses.
        const std::string danger = QColor(QString::fromStdString(chart_color("metric_alert_color"))).name().toStdString();
        p.expect_true("card size", w.card->size() == QSize(230, 40));
        // Reported for the reader, not asserted: at the card's fixed 230 px the label may be cut.
        std::printf("instrument_card/%s: drift label needs %d px, has %d px%s\n", ctx.theme.theme_id.c_str(),
                    label->sizeHint().width(), label->width(),
                    label->sizeHint().width() > label->width() ? " (cut)" : "");
        // Searches the right half of the label only, so a match elsewhere in the label does not
        // count.
        p.expect_colour_in("drift value in the danger colour", label,
                           QRect(label->width() / 2, 0, label->width() / 2, label->height()), danger);
        // The first 30 px hold the start of the text, where the symbol stands.
        p.expect_contrast("symbol in the accent", label, QRect(0, 0, 30, label->height()), ctx.token("bg_overlay"),
                          1.5);
        p.expect_pixel("index button checked ground", w.card->index_button(), {3, w.card->index_button()->height() / 2},
                       ctx.token("accent"));  // index is on
    };
}

namespace {

class DropWindow final : public QWidget {
public:
    DropWindow() {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        bar = new TopControlBar(nullptr, "SPX", "ES");
        bar->set_toolbar_button_size(bar->sizeHint().height());
        for (int i = 0; i < 4; ++i) bar->add_pinned_metric(PINS[i].key, PINS[i].label, PINS[i].section);
        PinnedMetricsData data;
        for (int i = 0; i < 4; ++i)
            data[PINS[i].key] = {PINS[i].label, PINS[i].value, chart_color(PINS[i].color_key), PINS[i].section};
        bar->update_all_pinned_metrics(data);
        column->addWidget(bar);
        // The extra 16 px are the layout's 8 px margins above and below the bar.
        setFixedSize(1600, bar->sizeHint().height() + 16);
    }
    // Shown once laid out: the line before the second pill, as while dragging the first there.
    void show_line() {
        // The position is looked up from the pill's container, so it stays right if the row layout
        // holds items other than pills. PINS[1] must already be pinned, as the result is
        // dereferenced directly.
        const auto second = Probe::pill(*bar, PINS[1].key);
        QHBoxLayout* row = Probe::pill_row(*bar);
        detail::PillDropZoneProbe::show_indicator(*Probe::drop_zone(*bar), row->indexOf(second->container));
    }
    TopControlBar* bar = nullptr;
};

}  // namespace

PELKO_SCREENSHOT_SCENE(pill_drop) {
    scene.build = [](const SceneContext&) {
        auto w = std::make_unique<DropWindow>();
        // Order matters: the window is shown, its layout activated and pending events handled
        // before the line is placed, so that the pills have their final geometry by then.
        w->show();
        w->layout()->activate();
        QCoreApplication::processEvents();
        w->show_line();
        return w;
    };
    scene.probe = [](QWidget& window, Probes& p, const SceneContext& ctx) {
        auto& w = static_cast<DropWindow&>(window);
        detail::PillDropZone* zone = Probe::drop_zone(*w.bar);
        QFrame* line = detail::PillDropZoneProbe::indicator(*zone);
        p.expect_true("drop line exists", line != nullptr);
        // A failed expectation does not end the probe, so this return keeps the checks below from
        // using a null line.
        if (!line) return;
        p.expect_true("drop line 2 px wide", line->width() == 2);
        // Columns 0 and 1 are sampled separately, which covers the full 2 px width of the line.
        p.expect_pixel("drop line", line, {0, line->height() / 2}, ctx.token("accent"));
        p.expect_pixel("drop line, second column", line, {1, line->height() / 2}, ctx.token("accent"));
        const auto first = Probe::pill(*w.bar, PINS[0].key)->container;
        p.expect_pixel("pill card ground", first, {first->width() / 2, 2}, ctx.token("bg_overlay"));
    };
}

}  // namespace pelko::screenshots
