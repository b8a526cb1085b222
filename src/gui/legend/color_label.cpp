#include "gui/legend/color_label.h"

#include <utility>

#include <QMouseEvent>

#include "gui/theme/theme_manager.h"
#include "core/logger.h"

namespace pelko {

ClickableColorLabel::ClickableColorLabel(QString element_name_, QString current_color_, const QString& text)
    : QLabel(text), element_name(std::move(element_name_)), current_color(std::move(current_color_)) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Click to toggle visibility"));
    setTextFormat(Qt::RichText);
    setWordWrap(false);
    _apply_visibility_style();
}

void ClickableColorLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) toggle_visibility();
    QLabel::mousePressEvent(event);
}

void ClickableColorLabel::_apply_visibility_style() {
    const std::string color = get_theme_color(is_visible ? "text_primary" : "text_secondary");
    setStyleSheet(QString::fromStdString("QLabel { padding: 0px; margin: 0px; color: " + color + "; }"));
}

void ClickableColorLabel::toggle_visibility() {
    is_visible = !is_visible;
    _apply_visibility_style();
    get_logger("gui.legend.color_label")
        ->info("[LEGEND] {} is now {}", element_name.toStdString(), is_visible ? "VISIBLE" : "HIDDEN");
    emit visibility_changed(element_name, is_visible);
}

}  // namespace pelko
