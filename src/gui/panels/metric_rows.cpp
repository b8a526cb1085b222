// Compact metric rows and value-label styles. GUI thread only.
#include "gui/panels/metric_rows.h"

#include <QHBoxLayout>

#include "gui/fonts.h"
#include "gui/number_format.h"
#include "gui/widgets/pixel_replay.h"

namespace pelko {

std::string compact_name_style(const std::string& muted) {
    return "QLabel { color: " + muted +
           "; font-size: 10px; font-weight: 600; letter-spacing: 1.0px; background: transparent; font-family: " +
           std::string(FONT_FAMILY_CSS) + "; }";
}

// Builds the sheet in a fixed order and leaves out what is not asked for. For "#ffffff", 16, bold
// and not centered it reads color #ffffff, font-size 16px, font-weight 700, the font family and a
// transparent background, with no text-align.
std::string value_style_text(const std::string& color, int font_size, bool bold, bool centered) {
    std::string s = "QLabel { ";
    if (!color.empty()) s += "color: " + color + "; ";
    s += "font-size: " + std::to_string(font_size) + "px; ";
    s += bold ? "font-weight: 700; " : "font-weight: 400; ";
    s += "font-family: " + std::string(FONT_FAMILY_CSS) + "; ";
    if (centered) s += "text-align: center; ";
    s += "background: transparent; }";
    return s;
}

// The grey is written out rather than looked up, so this style works when no colour could be
// found.
std::string value_style_fallback(int font_size) {
    return "QLabel { color: #888888; font-size: " + std::to_string(font_size) +
           "px; font-family: " + std::string(FONT_FAMILY_CSS) + "; background: transparent; }";
}

// The row has no parent, so the caller owns it until it is placed. The labels belong to the row,
// and the record's QPointers turn null once they are destroyed.
std::pair<QWidget*, MetricRow> make_compact_row(const std::string& key, const std::string& label,
                                                MetricFormatter fmt_func, const std::string& tooltip,
                                                int font_size) {
    auto* row = new QWidget();
    row->setToolTip(QString::fromStdString(tooltip));
    row->setCursor(Qt::WhatsThisCursor);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    // Labels and keys may come from feed data: plain text only.
    auto* name = new ReplayLabel(QString::fromStdString(label).toUpper());
    name->setTextFormat(Qt::PlainText);
    // The key in the object name lets a label be found among the row's children.
    name->setObjectName(QString::fromStdString("compact_name_" + key));
    layout->addWidget(name);
    layout->addStretch();
    // Shown until the first reading is written.
    auto* value = new ReplayLabel(QStringLiteral("--"));
    value->setTextFormat(Qt::PlainText);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setObjectName(QString::fromStdString("compact_value_" + key));
    layout->addWidget(value);

    MetricRow record;
    record.name = name;
    record.value = value;
    // A text that holds a number which is not finite reads as a missing reading.
    if (fmt_func) {
        // The caller's formatter moves into the closure, which checks its result on each call.
        // Without a formatter record.format stays empty, so test it before calling.
        record.format = [format = std::move(fmt_func)](double raw, const std::string& k, const ChartParams& params) {
            return finite_or(FormattedValue{std::string(NO_NUMBER_TEXT), "gray"}, [&] { return format(raw, k, params); });
        };
    }
    record.compact_row = true;
    record.hero_font_size = font_size;
    return {row, std::move(record)};
}

}  // namespace pelko
