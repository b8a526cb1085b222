#pragma once
// Test and benchmark access to the strike camera's pan animation, stepped with setCurrentTime.

#include <QVariantAnimation>

#include "gui/charts/strike_view.h"

namespace pelko::detail {

struct StrikeViewProbe {
    static QVariantAnimation* anim(const StrikeView& v) { return v._anim; }
};

}  // namespace pelko::detail
