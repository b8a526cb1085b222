#include "gui/fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>

#include "core/logger.h"

namespace pelko {

namespace {
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

bool install_font_substitutions() {
    const QString family = qs(FONT_FAMILY);
    if (QFontDatabase::hasFamily(family)) return false;
    const QString stand_in = qs(FONT_STAND_IN_FAMILY);
    if (!QFontDatabase::hasFamily(stand_in)) {
        get_logger("gui.fonts")->warn("[FONTS] Neither {} nor {} is installed; the system's default family is used",
                                         FONT_FAMILY, FONT_STAND_IN_FAMILY);
        return false;
    }
    QFont::insertSubstitution(family, stand_in);
    return true;
}

QFont ui_font(int pixel_size) {
    QFont f(qs(FONT_FAMILY));
    f.setPixelSize(pixel_size);
    return f;
}

}  // namespace pelko
