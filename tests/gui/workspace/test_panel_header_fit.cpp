// Every panel type's header line (the metrics under its title) with the longest readings either
// feed gives, from the panel's minimum width up: no label is drawn wider than itself or past the
// panel, so no glyph is ever cut (a line too wide for its label leaves out whole parts from its
// end, parts_label.h).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>

#include "gui/charts/crosshair_host.h"
#include "gui/panels/base_panel.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/panel_view.h"
#include "gui/theme/theme_manager.h"
#include "gui/theme/theme_test_support.h"
#include "gui/workspace/panel_families.h"
#include "managers/chart_params.h"

namespace pelko::test {
namespace {

constexpr double T0 = 1'767'015'600.0;
// Half a pixel is the rounding of a laid-out text.
constexpr double SLACK = 0.5;

// A strike chain around `spot` whose 25-delta put is priced at `put_iv`.
StrikeTablePtr chain(double spot, double atm_iv, double put_iv) {
    std::vector<double> strikes;
    for (int i = -20; i <= 20; ++i) strikes.push_back(spot + 5.0 * i);
    auto t = std::make_shared<StrikeTable>(StrikeTable::from_strikes(strikes));
    std::vector<double> call, put, delta;
    for (double s : strikes) {
        call.push_back(atm_iv);
        put.push_back(s == spot - 25.0 ? put_iv : atm_iv);
        delta.push_back(s == spot - 25.0 ? -0.25 : s < spot ? -0.45 : -0.6);
    }
    t->set_column("call_iv", call);
    t->set_column("put_iv", put);
    t->set_column("put_delta", delta);
    return t;
}

struct Readings {
    const char* name;
    FeedFamily feed;  // a precomputed feed (GexBot) prices the straddle from the IV
    double sign;      // the signed readings high or low
};

// One frame that holds every header reading at its longest: a straddle of three figures and its
// move, an IV past 100 % with a z-score of two figures still settling, exposure in hundreds of
// billions, a put skew and an IV-HV spread of two figures, a daily VRP of two figures.
ChartParamsPtr longest_frame(const Readings& r) {
    auto p = std::make_shared<ChartParams>();
    const double spot = 21888.0;
    auto day = std::make_shared<std::vector<StraddlePoint>>();
    // Twenty minutes a second apart: the z-score is past its warm-up and still settling; the IV
    // leaps at the end, far from its trailing mean.
    for (int i = 0; i < 1200; ++i) {
        const double iv = i < 1170 ? 1.0 + 0.0005 * std::sin(i / 7.0) : 1.0 + r.sign * 0.3;
        day->emplace_back(T0 + i, 288.88 - 0.01 * (1199 - i), iv);
    }
    p->series.straddle_chart_series = SeriesSlice<StraddlePoint>(std::shared_ptr<const std::vector<StraddlePoint>>(day));
    p->frame.spot_price = spot;
    p->levels.atm_straddle = 288.88;
    p->levels.atm_iv = 1.288;
    p->frame.options_data = chain(spot, 0.288, r.sign > 0 ? 1.288 : 0.01);
    p->instrument.currency_symbol = "$";
    p->feed.precomputed_feed = r.feed;
    p->gtbr.session_close_epoch = T0 + 1200 + 3600;

    auto regime = std::make_shared<std::vector<NetGammaVolPoint>>();
    for (int i = 0; i < 60; ++i) regime->emplace_back(T0 + 20.0 * i, r.sign * 888.88e9, spot, r.sign * 888.88e9);
    p->series.net_gamma_vol_series = SeriesSlice<NetGammaVolPoint>(std::shared_ptr<const std::vector<NetGammaVolPoint>>(regime));

    p->daily.live_vol_index_decimal = r.sign > 0 ? 0.988 : 0.1;
    p->daily.live_hv20 = r.sign > 0 ? 0.1 : 0.988;
    auto vrp = std::make_shared<std::vector<std::pair<std::string, double>>>();
    for (int i = 0; i < 40; ++i) vrp->emplace_back("2026-01-" + std::to_string(10 + i % 19), -0.5 * r.sign + 0.001 * i);
    p->daily.vrp_daily_series = vrp;
    p->levels.vrp_global = r.sign * 0.888;
    return p;
}

// What a label draws of its text, in its own font, as QLabel lays it out.
double text_width(const QLabel& l) {
    const QString text = l.text();
    if (l.textFormat() == Qt::RichText || (l.textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument doc;
        doc.setDefaultFont(l.font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        return doc.idealWidth();
    }
    return QFontMetricsF(l.font()).horizontalAdvance(text);
}

// Whether `w` lies inside a chart, which holds its own texts (chart_text_faults.h).
bool in_a_chart(const QWidget* w, const QWidget& panel) {
    for (; w != nullptr && w != &panel; w = w->parentWidget())
        if (qobject_cast<const CrosshairHost*>(w) != nullptr) return true;
    return false;
}

// Each shown label of `panel` outside its charts: no wider than its text's room, and across no
// side of any widget around it (a scrolled list may run past its bottom).
void header_faults(const QWidget& panel, const std::string& who, std::vector<std::string>& out) {
    for (const QLabel* l : panel.findChildren<QLabel*>()) {
        if (!l->isVisibleTo(&panel) || l->text().trimmed().isEmpty() || l->wordWrap() || in_a_chart(l, panel)) continue;
        const std::string name = who + ": " + l->objectName().toStdString() + " \"" + l->text().toStdString() + "\"";
        const double need = text_width(*l);
        if (need > l->contentsRect().width() + SLACK)
            out.push_back(name + " needs " + std::to_string(need) + " px, has " + std::to_string(l->contentsRect().width()));
        for (const QWidget* w = l; w != &panel; w = w->parentWidget()) {
            const QWidget* up = w->parentWidget();
            if (w->geometry().left() < 0 || w->geometry().right() >= up->width()) {
                out.push_back(name + " runs past " + up->metaObject()->className() + " '" +
                              up->objectName().toStdString() + "'");
                break;
            }
        }
    }
}

struct Built {
    std::string id;
    std::unique_ptr<BasePanel> panel;
};

std::vector<Built> every_panel_type() {
    std::vector<Built> out;
    for (const PanelFamily& f : FAMILIES()) out.push_back({f.key, f.panel_class(f.slot_ids.front(), std::nullopt)});
    for (const SingletonFamily& s : SINGLETON_FAMILIES()) out.push_back({s.base, s.panel_class(s.base)});
    return out;
}

class PanelHeaders : public ::testing::Test {
protected:
    ThemeSandbox sandbox;
    QString app_sheet;
    // The headers' fonts are the application sheet's.
    void SetUp() override {
        app_sheet = qApp->styleSheet();
        get_theme_manager().set_app(qobject_cast<QApplication*>(QCoreApplication::instance()));
        get_theme_manager().apply_theme("tallmere");
    }
    void TearDown() override {
        get_theme_manager().set_app(nullptr);
        qApp->setStyleSheet(app_sheet);
    }
};

TEST_F(PanelHeaders, NoHeaderTextIsCutFromThePanelsMinimumWidthUp) {
    const Readings readings[] = {{"GexBot, readings high", FeedFamily::Precomputed, 1.0},
                                 {"GexBot, readings low", FeedFamily::Precomputed, -1.0},
                                 {"IBKR, readings high", FeedFamily::Raw, 1.0},
                                 {"IBKR, readings low", FeedFamily::Raw, -1.0}};
    std::vector<std::string> faults;
    for (Built& b : every_panel_type()) {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        BasePanel& panel = *b.panel;
        layout->addWidget(panel.create_panel_header());
        layout->addWidget(b.panel.release(), 1);
        const int least = panel.minimumSizeHint().width();
        ASSERT_GT(least, 0) << b.id;
        host.show();
        for (const Readings& r : readings) {
            const ChartParamsPtr frame = longest_frame(r);
            for (int width = least; width <= least + 600; width += 20) {
                host.resize(width, 420);
                panel.update_data(frame, PanelView{});
                // The new texts' hints climb through the header's layouts, a posted request a step.
                for (int i = 0; i < 4; ++i) QApplication::processEvents();
                const std::string who = b.id + " at " + std::to_string(width) + " px, " + r.name;
                // A header that holds its panel wider than the dock gives it is cut by the dock.
                if (panel.width() != width)
                    faults.push_back(who + ": the header holds the panel at " + std::to_string(panel.width()) + " px");
                header_faults(panel, who, faults);
            }
        }
    }
    for (const std::string& f : faults) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace pelko::test
