#include "gui/panels/atm_straddle_panel.h"

#include <charconv>
#include <cmath>
#include <string>

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "config/config_manager.h"
#include "gui/appearance_registry.h"
#include "gui/charts/straddle_chart.h"
#include "gui/legend/constants.h"
#include "gui/number_format.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "gui/ui_constants.h"
#include "managers/chart_params.h"

namespace pelko {

namespace {

// A stored visibility counts by its truth: false, zero, empty and null hide.
bool truthy(const nlohmann::ordered_json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return false;
}

QString span_in(const QString& color, const QString& text) {
    return QStringLiteral("<span style=\"color:") + color + QStringLiteral("\">") + text + QStringLiteral("</span>");
}
QString bare_span(const QString& text) { return QStringLiteral("<span>") + text + QStringLiteral("</span>"); }

// Rounded on the share itself, not on a scaled product that may land on a tie the share is not on.
double round4(double v) {
    const std::string text = format_fixed(v, 4);
    double out = v;
    std::from_chars(text.data(), text.data() + text.size(), out);  // locale-free, like the formatter
    return out;
}

}  // namespace

const PanelClass ATMStraddlePanel::CLASS = {
    .PANEL_ID = "atm_straddle",
    .PANEL_TITLE = "ATM Volatility",
    .HAS_SETTINGS_COG = true,
    .DOCK_MIN_WIDTH = DOCK_MIN_WIDTH_PX,
};

ATMStraddlePanel::ATMStraddlePanel(QWidget* parent, std::optional<std::string> panel_id)
    : BasePanel(CLASS, parent, std::move(panel_id)) {}

ATMStraddlePanel::~ATMStraddlePanel() = default;

std::vector<CrosshairHost*> ATMStraddlePanel::charts() const {
    if (!_straddle_chart) return {};
    return {_straddle_chart};
}

void ATMStraddlePanel::redraw_last_frame() {
    if (!_last_chart_params || _last_chart_params->is_keyless()) return;
    // Copies: the update replaces both members.
    const ChartParamsPtr frame = _last_chart_params;
    const PanelView view = _last_view.value_or(PanelView{});
    update_data(frame, view);
}

// ---------------------------------------------------------------- construction

void ATMStraddlePanel::_build_compact(QVBoxLayout* parent) {
    _build_compact_list(parent, {{ROW_KEY, LABEL_STRADDLE,
                                  [this](double v, const std::string& k, const ChartParams& p) {
                                      return _fmt_straddle(v, k, p);
                                  },
                                  std::string(straddle::TIP_STRADDLE)}});
}

void ATMStraddlePanel::_init_ui() {
    _last_chart_params.reset();
    _label_now.reset();

    QVBoxLayout* cl = nullptr;
    main_layout()->addWidget(make_compact_host(this, cl));
    _build_compact(cl);

    QHBoxLayout* header = make_condensed_row();
    if (auto it = metric_rows().find(ROW_KEY); it != metric_rows().end())
        add_condensed_cell(header, ROW_KEY, it->second, CondensedNameRole::Inline,
                           _get_value_style("gray", CONDENSED_VALUE_FONT_PX, false));
    main_layout()->addLayout(header);

    main_layout()->addWidget(make_divider(QStringLiteral("straddle_chart_separator"), false, this));

    auto* content_row = new QHBoxLayout();
    content_row->setContentsMargins(0, 0, 0, 0);
    content_row->setSpacing(COMPONENT_GAP);
    main_layout()->addLayout(content_row, 1);

    _straddle_chart = new StraddleChart(this);
    _straddle_chart->setMinimumHeight(CHART_MIN_HEIGHT);
    connect(_straddle_chart, &StraddleChart::time_window_step, this, &ATMStraddlePanel::time_window_step);
    _straddle_chart->set_series_state(_series_visible(), _series_styles());
    _straddle_chart->set_splits(_splits());
    connect(_straddle_chart, &StraddleChart::split_changed, this,
            [this](const QString& layout, const QList<double>& shares) { _on_split_changed(layout, shares); });
    content_row->addWidget(_straddle_chart, 1);

    // The panel stores the legend itself: the drawer reads back its defaults and writes nothing.
    _drawer = new SettingsDrawer([](const std::string&, const DrawerValue& d) { return d; },
                                 [](const std::string&, const DrawerValue&) {}, this);
    connect(_drawer, &SettingsDrawer::legend_toggled, this,
            [this](const QString& name, bool visible) { _on_legend_toggle(name.toStdString(), visible); });
    connect(_drawer, &SettingsDrawer::legend_mode_changed, this,
            [this](const QString& name, const QString& mode) { _on_legend_style(name.toStdString(), mode.toStdString()); });

    _legend_colors = _series_colors();
    const straddle::ReadingFlags visible = _series_visible();
    const straddle::ReadingStyles styles = _series_styles();
    std::vector<LegendItem> items;
    for (std::size_t i = 0; i < straddle::SERIES.size(); ++i) {
        const std::string name(straddle::SERIES[i]);
        const auto& [color, glyph] = _legend_colors[i].second;
        const bool ribbon = styles.at(name) == straddle::RIBBON;
        items.push_back({.name = name,
                         .label = straddle::LABELS().at(name),
                         .color_hex = color,
                         .symbol = glyph,
                         .visible = visible.at(name),
                         .value = "--",
                         .mode = std::string(straddle::STYLE_OPTIONS[ribbon ? 1 : 0])});
    }
    std::vector<std::string> options(straddle::STYLE_OPTIONS.begin(), straddle::STYLE_OPTIONS.end());
    _drawer->set_legend(items, {.mode_options = options, .pinnable = false});

    _drawer->setVisible(truthy(config::UI_SETTINGS().get(_key("_drawer_open"), false)));
    content_row->addWidget(_drawer, 0);
}

detail::HeaderBar* ATMStraddlePanel::_create_panel_header() {
    detail::HeaderBar* bar = BasePanel::_create_panel_header();
    if (QPushButton* btn = settings_button()) {
        btn->setToolTip(QStringLiteral("Panel settings drawer"));
        connect(btn, &QPushButton::clicked, this, [this] { _toggle_drawer(); });
    }
    return bar;
}

void ATMStraddlePanel::_toggle_drawer() {
    // The drawer's own state, not its on-screen visibility: the panel may sit behind another tab.
    const bool open = _drawer->isHidden();
    _drawer->setVisible(open);
    config::UI_SETTINGS().put(_key("_drawer_open"), open);
    config::save_config();
}

// ---------------------------------------------------------------- stored legend and splits

straddle::ReadingFlags ATMStraddlePanel::_series_visible() const {
    straddle::ReadingFlags out;
    bool any = false;
    for (std::string_view s : straddle::SERIES) {
        const std::string name(s);
        const bool shown =
            truthy(config::UI_SETTINGS().get(_key("_legend_" + name + "_visible"), straddle::DEFAULT_VISIBLE().at(name)));
        out[name] = shown;
        any = any || shown;
    }
    return any ? out : straddle::DEFAULT_VISIBLE();
}

straddle::ReadingStyles ATMStraddlePanel::_series_styles() const {
    straddle::ReadingStyles out;
    for (std::string_view s : straddle::SERIES) {
        const std::string name(s);
        const auto stored = config::UI_SETTINGS().get(_key("_legend_" + name + "_style"));
        const bool valid = stored.is_string() && straddle::is_style(stored.get_ref<const std::string&>());
        out[name] = valid ? stored.get<std::string>() : straddle::DEFAULT_STYLES().at(name);
    }
    return out;
}

std::map<std::string, nlohmann::ordered_json, std::less<>> ATMStraddlePanel::_splits() const {
    std::map<std::string, nlohmann::ordered_json, std::less<>> out;
    const std::string prefix = _split_prefix();
    for (const std::string& key : config::UI_SETTINGS().keys())
        if (key.starts_with(prefix)) out[key.substr(prefix.size())] = config::UI_SETTINGS().get(key);
    return out;
}

void ATMStraddlePanel::_on_split_changed(const QString& layout, const QList<double>& shares) {
    auto stored = nlohmann::ordered_json::array();
    for (double s : shares) stored.push_back(round4(s));
    config::UI_SETTINGS().put(_split_prefix() + layout.toStdString(), std::move(stored));
    config::save_config();
}

void ATMStraddlePanel::_apply_series_state() { _straddle_chart->set_series_state(_series_visible(), _series_styles()); }

void ATMStraddlePanel::_on_legend_toggle(const std::string& name, bool visible) {
    if (!visible) {
        const straddle::ReadingFlags now = _series_visible();
        bool other_shown = false;
        for (std::string_view s : straddle::SERIES)
            if (s != name && now.at(std::string(s))) other_shown = true;
        if (!other_shown) {
            // One reading always stays shown: the row goes back, nothing is stored.
            _drawer->set_legend_visible(name, true);
            return;
        }
    }
    config::UI_SETTINGS().put(_key("_legend_" + name + "_visible"), visible);
    config::save_config();
    _apply_series_state();
}

void ATMStraddlePanel::_on_legend_style(const std::string& name, const std::string& style) {
    if (!straddle::is_style(style)) return;
    config::UI_SETTINGS().put(_key("_legend_" + name + "_style"), style);
    config::save_config();
    _apply_series_state();
}

ATMStraddlePanel::SeriesColors ATMStraddlePanel::_series_colors() {
    const std::string solid = line_style_symbol("solid");
    return {{std::string(straddle::STRADDLE), {chart_color("straddle_line_color"), solid}},
            {std::string(straddle::IV), {chart_color("ivhv_iv_color"), line_style_symbol(element_style_name("ivhv_iv"))}}};
}

// ---------------------------------------------------------------- frame

void ATMStraddlePanel::update_data(const ChartParamsPtr& chart_params, const PanelView& view) {
    const ChartParamsPtr frame = chart_params ? chart_params : ChartParams::keyless();
    const ChartParams& params = *frame;
    StraddleChart& chart = *_straddle_chart;
    chart.set_currency(QString::fromStdString(params.instrument.currency_symbol));
    const SeriesSlice<StraddlePoint>& series = params.series.straddle_chart_series;
    chart.set_time_window(view.time_window());
    chart.set_spot_path(params.series.full_day_spot_path);
    chart.set_close_epoch(params.gtbr.session_close_epoch);
    // The chart first: the readouts below read its last point.
    if (series.empty())
        chart.clear_data();
    else
        chart.set_data(series);

    _sync_label(params);
    _sync_legend(params);

    const ValueStyleFn style_of = [this](const std::string& color, int size) {
        return _get_value_style(color, size, false);
    };
    for (auto& [key, row] : metric_rows()) {
        const double raw = key == ROW_KEY ? params.levels.atm_straddle.value_or(STRADDLE_NONE) : STRADDLE_NONE;
        _label_writes += write_metric_row(row, row.format(raw, key, params), style_of);
    }
    _last_chart_params = frame;
    _last_view = view;
}

void ATMStraddlePanel::_sync_label(const ChartParams& params) {
    const std::string name = params.feed.straddle_is_implied() ? LABEL_IMPLIED : LABEL_STRADDLE;
    if (_label_now == name) return;
    _label_now = name;
    auto it = metric_rows().find(ROW_KEY);
    if (it == metric_rows().end()) return;
    const QString text = QString::fromStdString(name);
    if (QLabel* compact = it->second.name) {
        compact->setText(text);
        ++_label_writes.texts;
    }
    if (PartsLabel* header = it->second.full_name) {
        header->setText(text);
        ++_label_writes.texts;
    }
}

void ATMStraddlePanel::_sync_legend(const ChartParams& /*params*/) {
    const StraddleLatest latest = _straddle_chart->latest();
    const auto text = [this](std::string_view series, const std::optional<double>& v) {
        return v ? _straddle_chart->fmt(series, *v).toStdString() : std::string("--");
    };
    _drawer->set_legend_values({{std::string(straddle::STRADDLE), text(straddle::STRADDLE, latest.straddle)},
                                {std::string(straddle::IV), text(straddle::IV, latest.iv)}});
    SeriesColors colors = _series_colors();
    if (colors != _legend_colors) {
        _legend_colors = colors;
        _drawer->update_legend_styles(_legend_colors);
    }
}

FormattedValue ATMStraddlePanel::_fmt_straddle(double value, const std::string& /*key*/, const ChartParams& params) {
    const QString cs = QString::fromStdString(params.instrument.currency_symbol);
    StraddleLatest latest;
    std::optional<double> z;
    if (_straddle_chart) latest = _straddle_chart->latest();
    if (latest.straddle) value = *latest.straddle;
    if (!std::isfinite(value) || value <= 0.0) return {"--", "gray"};

    const QString secondary = QColor(QString::fromStdString(get_theme_color("text_secondary"))).name();
    if (_straddle_chart && latest.iv) z = _straddle_chart->latest_z();
    const QString straddle_text = format_fixed_q(value, 2);

    // The move, IV, Z and settling parts, each whole: a header too narrow for the line leaves
    // them out from the end.
    std::vector<QString> parts;
    const std::optional<double> spot = params.frame.spot_price;
    if (spot && std::isfinite(*spot) && *spot > 0.0) {
        parts.push_back(span_in(secondary, QStringLiteral("&nbsp;(")) +
                        bare_span(QStringLiteral("\u00b1") + format_fixed_q(value / *spot * 100.0, 2) + QStringLiteral("%")) +
                        span_in(secondary, QStringLiteral(")")));
    }
    if (latest.iv) {
        const QString iv_color = QColor(QString::fromStdString(chart_color("ivhv_iv_color"))).name();
        parts.push_back(span_in(secondary, QStringLiteral("&nbsp;\u00b7&nbsp;IV ")) +
                        span_in(iv_color, _straddle_chart->fmt(straddle::IV, *latest.iv).toHtmlEscaped()));
    }
    if (z) {
        const bool settling = _straddle_chart->z_settling_now();
        parts.push_back(span_in(secondary, QStringLiteral("&nbsp;\u00b7&nbsp;Z ")) +
                        span_in(_straddle_chart->level_text_color(z, settling).name(), StraddleChart::fmt_z(*z)));
        if (settling) parts.push_back(span_in(secondary, QStringLiteral(" settling")));
    }
    const QString plain = cs + straddle_text;
    if (!parts.empty()) {
        FormattedValue out{bare_span(cs.toHtmlEscaped() + straddle_text).toStdString(), "neutral"};
        for (const QString& part : parts) {
            out.part_starts.push_back(out.text.size());
            out.text += part.toStdString();
        }
        return out;
    }
    // A symbol that reads as markup is shown literally.
    if (Qt::mightBeRichText(plain)) return {bare_span(plain.toHtmlEscaped()).toStdString(), "neutral"};
    return {plain.toStdString(), "neutral"};
}

// ---------------------------------------------------------------- theme

void ATMStraddlePanel::_apply_theme() {
    BasePanel::_apply_theme();
    forget_full_styles(metric_rows());
    if (_straddle_chart) _straddle_chart->refresh_theme();
}

}  // namespace pelko
