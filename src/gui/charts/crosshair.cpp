// Crosshair records, value-box packing and the value box's font.
#include "gui/charts/crosshair.h"

#include <memory>

#include "gui/fonts.h"

namespace pelko {

// Prepares the text of the crosshair's value box: level_fields turns the present values into
// fields, readout_lines packs fields into lines by measured width, and _readout_font supplies a
// font with matching metrics.
std::vector<QString> readout_lines(const std::vector<QString>& fields, double max_width, const QFontMetricsF& fm) {
    std::vector<QString> lines;
    const QString sep = QString::fromLatin1(READOUT_SEP);
    for (const QString& field : fields) {
        if (!lines.empty()) {
            // Only the last line can still grow. With a limit of 100, a separator of 10 and fields
            // 40, 30 and 50 wide, the first two share a line of 80; the third would make 140 and
            // opens a new line.
            QString joined = lines.back() + sep + field;
            if (fm.horizontalAdvance(joined) <= max_width) {
                lines.back() = std::move(joined);
                continue;
            }
        }
        lines.push_back(field);
    }
    if (lines.empty()) lines.emplace_back();
    return lines;
}

std::vector<QString> level_fields(const std::vector<std::pair<QString, std::optional<double>>>& named_values,
                                  const std::function<QString(double)>& price,
                                  std::pair<std::optional<double>, std::optional<double>> gtbr) {
    std::vector<QString> out;
    for (const auto& [label, value] : named_values)
        if (value) out.push_back(label + QLatin1Char(' ') + price(*value));
    // A range with one bound missing gives no field at all.
    if (gtbr.first && gtbr.second)
        out.push_back(QStringLiteral("GTBR ") + price(*gtbr.first) + QLatin1Char('-') + price(*gtbr.second));
    return out;
}

const std::pair<QFont, QFontMetricsF>& _readout_font() {
    // Built on first use: a QFont needs the application object. Never freed, like the process.
    static const auto* const pair = [] {
        QFont font(QString::fromUtf8(FONT_FAMILY.data(), static_cast<qsizetype>(FONT_FAMILY.size())));
        font.setPointSize(8);
        font.setBold(true);
        // The metrics are taken last, since they describe the font as it is at that moment.
        return new std::pair<QFont, QFontMetricsF>(font, QFontMetricsF(font));
    }();
    return *pair;
}

}  // namespace pelko
