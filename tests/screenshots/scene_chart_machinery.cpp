// The chart machinery on screen: two time charts sharing the hovered moment (the hovered one with
// its horizontal line, the follower with dots and value box only), and the shared strike window
// caught half way through a live pan.
#include <cmath>
#include <memory>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "gui/charts/crosshair_host.h"
#include "gui/charts/crosshair_host_probe.h"
#include "gui/charts/crosshair_sync.h"
#include "gui/charts/series_stroke.h"
#include "gui/charts/strike_view.h"
#include "gui/charts/time_axis.h"
#include "gui/charts/time_lookup.h"
#include "gui/charts/strike_view_probe.h"
#include "gui/theme/chart_colors.h"
#include "gui/theme/theme_manager.h"
#include "screenshots/scene.h"

namespace {

using namespace pelko;

QColor theme(const char* token) { return QColor(QString::fromStdString(get_theme_color(token))); }
// Reads the chart colour table, which has its own keys, and not the theme tokens that theme()
// reads.
QColor chart(const char* key) { return QColor(QString::fromStdString(chart_color(key))); }

constexpr double OPEN = 1772461800.0;  // a session start; labels follow the machine's zone
// In the 560x160 chart this leaves 48 px at the left for the value labels and 30 px below, from y
// 130 to 160, for the time labels.
constexpr QRectF PLOT(48, 10, 500, 120);

// A time chart of one series over a 6.5-hour session, with a value grid and the time grid.
class SessionChart final : public CrosshairHost {
public:
    // The phase shifts the curve, so two charts on the same epochs show different values at the
    // same moment and their read-outs can be told apart.
    SessionChart(double phase, const char* color_key, CrosshairSync* sync) : _color(chart(color_key)) {
        _crosshair_init({.SYNCS_TIME = true}, sync);
        setAttribute(Qt::WA_TransparentForMouseEvents);  // the scene's hover is fixed, not the pointer's
        setFixedSize(560, 160);
        auto e = std::make_shared<std::vector<double>>();
        auto v = std::make_shared<std::vector<double>>();
        // 2340 points 10 s apart make 23,400 s, the 6.5 hours. The waves add up to at most 38
        // either side of 50, so values stay within 12 to 88 and fit the fixed 0 to 100 scale used
        // when painting.
        for (int i = 0; i < 2340; ++i) {
            e->push_back(OPEN + 10.0 * i);
            v->push_back(50.0 + 30.0 * std::sin(i / 260.0 + phase) + 8.0 * std::sin(i / 23.0 + 2 * phase));
        }
        // From here on the vectors are shared as const: the sampler made at each paint holds on to
        // them without copying and can count on them not changing.
        _epochs = std::move(e);
        _values = std::move(v);
    }

protected:
    // Paints the chart without the crosshair and returns the plot area with a sampler, through
    // which the host later turns a hover or a shared moment into a point of the series.
    std::optional<CrosshairFrame> _paint_backdrop(QPainter& p) override {
        p.fillRect(rect(), theme("bg_main"));
        // Has to come first: the grid, the x positions and the mapping given to the sampler all
        // follow from this view.
        _axis.set_view(_epochs->front(), _epochs->back(), PLOT.left(), PLOT.right());
        // Bottom goes before top because screen y grows downwards: value 0 lands on y 130, 50 on
        // 70 and 100 on 10.
        const AffineMap y_of = AffineMap::between(0.0, 100.0, PLOT.bottom(), PLOT.top());
        QColor grid = theme("chart_grid");
        grid.setAlpha(90);  // the charts' grid opacity
        p.setFont(_axis.font);
        const double step = nice_step(100.0, 4);
        for (double v = 0.0; v <= 100.0; v += step) {
            p.setPen(QPen(grid, 1.0));
            p.drawLine(QPointF(PLOT.left(), y_of(v)), QPointF(PLOT.right(), y_of(v)));
            p.setPen(_axis.tick_color);
            p.drawText(QRectF(0, y_of(v) - 8, PLOT.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(v));
        }
        _axis.draw_grid(p, PLOT.top(), PLOT.bottom(), QPen(grid, 1.0), _axis.tick_color);
        const std::vector<double> xs = _axis.x_of(*_epochs);
        const std::vector<double> ys = y_of.map(*_values);
        const QPen pen(_color, 1.5);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        stroke_series(p, pen, xs, ys);
        const AffineMap x_of = _axis.mapping();
        const TimeLookup lookup(_epochs);
        // Captures copies and not the chart itself, because the sampler is called after this paint
        // has returned. The copied maps are the ones just painted with, so its points lie on the
        // curve as drawn, and the shared pointers keep the data alive.
        auto sample = [x_of, y_of, lookup, e = _epochs, v = _values, color = _color,
                       axis = _axis.fmt](const CrosshairQuery& q) -> std::optional<CrosshairSample> {
            // A query carries either a moment, when the chart follows another one, or an x of its
            // own plot, which is mapped back to a time first. The x is read unchecked, so it must
            // be set whenever t is not.
            const auto i = q.t ? lookup.follow(*q.t) : lookup.nearest(x_of.inverse()(*q.x));
            if (!i) return std::nullopt;
            CrosshairSample s;
            // Takes the x of the data point and not that of the pointer, so the line, the dot and
            // the read-out all belong to one sample.
            s.x = x_of((*e)[*i]);
            s.t = (*e)[*i];
            // A local axis with the painted axis's format, so the label matches the time grid
            // without reaching into the chart.
            TimeAxis label_axis(40.0, axis);
            s.readout = {QString::fromStdString(label_axis.label((*e)[*i])),
                         QStringLiteral("Value %1").arg((*v)[*i], 0, 'f', 2)};
            s.dots = {{y_of((*v)[*i]), color}};
            s.magnet_y = y_of((*v)[*i]);
            return s;
        };
        return CrosshairFrame{PLOT, sample, std::nullopt};
    }

private:
    QColor _color;
    TimeAxis _axis;
    // Parallel arrays: one index gives a moment and its value, so both must keep the same length.
    std::shared_ptr<const std::vector<double>> _epochs, _values;
};

// A window that owns the sync group its charts share (the charts leave it when destroyed).
class SyncedPair final : public QWidget {
public:
    SyncedPair() {
        // Keeps the group switched on for the scene, whatever the state of the sync setting.
        _sync.set_enabled_source([] { return true; });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        hovered = new SessionChart(0.0, "spot_line_color", &_sync);
        follower = new SessionChart(1.3, "data_positive_color", &_sync);
        layout->addWidget(hovered);
        layout->addWidget(follower);
        setStyleSheet(QStringLiteral("background: %1;").arg(theme("bg_main").name()));
    }
    // The charts are deleted by hand because _sync, a member, is destroyed before the QWidget base
    // deletes its children. Left to the base, the charts would leave a group that no longer
    // exists.
    ~SyncedPair() override {
        delete hovered;
        delete follower;
    }
    SessionChart* hovered = nullptr;
    SessionChart* follower = nullptr;

private:
    CrosshairSync _sync;
};

// The strike ladder of the shared window mid-pan: the window drawn now (sliding) and the
// destination it heads to, for 40 strikes.
class StrikeWindowView final : public QWidget {
public:
    // Only refers to the view, which PanScene owns and has to have updated before the first paint.
    explicit StrikeWindowView(StrikeView& view) : _view(view) { setFixedSize(360, 440); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), theme("bg_main"));
        // Both are pairs of lowest and highest strike. The sliding one sets the scale, so the
        // destination shows as a band displaced against it.
        const auto now = _view.window(40), dest = _view.destination(40);
        if (!now || !dest) return;
        const QRectF plot(70, 30, 270, 390);
        const AffineMap y_of = AffineMap::between(now->first, now->second, plot.bottom(), plot.top());
        QColor band = chart("data_positive_color");
        band.setAlpha(40);
        // The destination band, clipped to the plot: it already reaches past the sliding window.
        p.fillRect(QRectF(plot.left(), y_of(dest->second), plot.width(), y_of(dest->first) - y_of(dest->second))
                       .intersected(plot),
                   band);
        QFont font = p.font();
        font.setPointSize(8);
        p.setFont(font);
        for (const double k : _view.ladder()) {
            // The ladder steps by 5, but only multiples of 10 get a line and a label: 5010 is
            // drawn, 5005 is not. The exact comparison works because the strikes are whole
            // numbers.
            if (k < now->first || k > now->second || std::fmod(k, 10.0) != 0.0) continue;
            const double y = y_of(k);
            QColor grid = theme("chart_grid");
            grid.setAlpha(90);
            p.setPen(QPen(grid, 1.0));
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            p.setPen(theme("text_secondary"));
            p.drawText(QRectF(0, y - 8, plot.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(k));
        }
        p.setPen(QPen(chart("spot_line_color"), 2.0));
        p.drawLine(QPointF(plot.left(), y_of(*_view.center())), QPointF(plot.right(), y_of(*_view.center())));
        p.setPen(theme("text_primary"));
        p.drawText(QRectF(plot.left(), 4, plot.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("centre %1  ->  target %2  (%3)")
                       .arg(*_view.center(), 0, 'f', 2)
                       .arg(*_view.target(), 0, 'f', 0)
                       .arg(*_view.center() != *_view.target() ? QStringLiteral("mid-pan") : QStringLiteral("resting")));
    }

private:
    StrikeView& _view;
};

class PanScene final : public QWidget {
public:
    PanScene() : ladder_view(new StrikeWindowView(view)) {
        for (int k = 4800; k <= 5200; k += 5) ladder.push_back(k);
        // The first update places the window around 5001; it takes the second, 42 points higher,
        // to have something to pan from. With a single update there would be no slide to show.
        view.update({.spot = 5001.0, .ladder = ladder, .step = 5.0, .count = 40});
        view.update({.spot = 5043.0, .ladder = ladder, .step = 5.0, .count = 40});  // beyond the deadzone: a pan
        // Sets the running animation to 700 / 5 = 140 ms directly, so the shot doesn't depend on
        // how fast the machine is. The pause must follow, or the event loop would carry the pan on
        // to its end.
        detail::StrikeViewProbe::anim(view)->setCurrentTime(CAMERA_PAN_MS / 5);
        detail::StrikeViewProbe::anim(view)->pause();  // held there for the shot
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(ladder_view);
    }
    static constexpr int CAMERA_PAN_MS = 700;
    std::vector<double> ladder;
    StrikeView view;
    StrikeWindowView* ladder_view;
};

}  // namespace

PELKO_SCREENSHOT_SCENE(crosshair_sync) {
    using namespace pelko;
    scene.build = [](const screenshots::SceneContext& ctx) {
        auto window = std::make_unique<SyncedPair>();
        window->adjustSize();
        // Render both backdrops once so the hovered chart has a frame to hover.
        for (SessionChart* c : {window->hovered, window->follower}) {
            QImage img(QSize(c->width(), c->height()) * ctx.dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(ctx.dpr);
            QPainter p(&img);
            detail::CrosshairHostProbe::paint(*c, p, {c->width(), c->height(), ctx.dpr});
        }
        // The x is 48 + 0.62 * 500 = 358, inside the plot. It comes after both paints, since the
        // follower too needs a frame to answer for the shared moment.
        detail::CrosshairHostProbe::move(*window->hovered, {PLOT.left() + 0.62 * PLOT.width(), 60.0});
        return window;
    };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        auto& pair = static_cast<SyncedPair&>(window);
        p.expect_pixel("chart ground", pair.hovered, {3, 3}, ctx.token("bg_main"));
        // Both value boxes sit 6 px under the plot top, centred on the shared moment's x.
        const auto box_probe = [&](SessionChart* c, const char* what) {
            // Asks both charts for the moment the hovered one published, so the follower's box is
            // looked for where the shared time puts it and not at the pointer.
            const auto s = c->frame()->sample({.t = pair.hovered->published_time()});
            if (!s) return;
            // The box starts at y 16, so the search from 18 to 29 lies inside it. The ground is
            // the overlay colour, as the text stands on the box and not on the chart.
            p.expect_contrast(what, c, QRect(static_cast<int>(s->x) - 30, 18, 60, 12), ctx.token("bg_overlay"), 3.0);
        };
        box_probe(pair.hovered, "hovered value box text");
        box_probe(pair.follower, "followed value box text");
    };
}

PELKO_SCREENSHOT_SCENE(strike_window_pan) {
    using namespace pelko;
    scene.build = [](const screenshots::SceneContext&) {
        auto window = std::make_unique<PanScene>();
        window->adjustSize();
        return window;
    };
    scene.probe = [](QWidget& window, screenshots::Probes& p, const screenshots::SceneContext& ctx) {
        auto& pan = static_cast<PanScene&>(window);
        // At x 3 the point is in the label gutter, left of the plot at 70; the labels are
        // right-aligned to x 64, so their digits stay clear of it.
        p.expect_pixel("ladder ground", pan.ladder_view, {3, 300}, ctx.token("bg_main"));
        // Lies within the read-out's text box, which starts at (70, 4) and is 20 px high, above
        // the plot, so no grid line or band can pass for text.
        p.expect_contrast("centre read-out", pan.ladder_view, QRect(72, 6, 200, 16), ctx.token("bg_main"), 3.0);
    };
}
