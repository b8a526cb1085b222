#pragma once
// Whether a call on a bar chart requests a repaint: paint once so the cached backdrop is valid,
// make the call, and see whether the backdrop was invalidated.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "gui/charts/barchart_chart.h"
#include "gui/charts/crosshair_host_probe.h"

namespace pelko::test {

template <class Call>
bool repaints(BarChart& chart, Call&& call) {
    QImage image(chart.width(), chart.height(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    detail::CrosshairHostProbe::paint(chart, painter, {chart.width(), chart.height(), 1.0});
    painter.end();
    EXPECT_TRUE(chart.backdrop_valid());
    call();
    return !chart.backdrop_valid();
}

}  // namespace pelko::test
