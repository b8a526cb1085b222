#pragma once
// One entry of a rich-text legend: a label that stands for a chart element and switches it on and
// off with a left click. It holds the element's visibility flag, shows it through its text colour
// (primary while shown, secondary while hidden) and reports each change. The owner writes the text.
//
// GUI thread only.

#include <QLabel>
#include <QString>

namespace pelko {

class ClickableColorLabel final : public QLabel {
    Q_OBJECT

public:
    ClickableColorLabel(QString element_name, QString current_color, const QString& text = {});

    // Flips the flag, restyles, logs and emits; a call behaves exactly like a left click.
    void toggle_visibility();

    QString element_name;
    QString current_color;
    bool is_visible = true;

signals:
    void visibility_changed(const QString& element_name, bool visible);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void _apply_visibility_style();
};

}  // namespace pelko
