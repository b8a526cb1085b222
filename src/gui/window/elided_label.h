#pragma once
// One line of plain status text that leaves out whole parts (the texts the status line joins by
// " - ") from its end when its room is too narrow, and ends in "…" only when the first part alone
// is too wide, with the whole message in its tooltip, so a long status never pushes the controls
// beside it out of the window and no word is cut while a whole part fits (parts_label.h). QLabel's
// setText is not virtual: callers hold this type and its setText/text, never the base label's.

#include <QLabel>
#include <QString>
#include <QStringView>

namespace pelko {

// What the status line puts between its texts.
inline constexpr QStringView STATUS_PART_SEPARATOR = u" - ";

class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    // The whole message, never the elided form on screen.
    QString text() const { return _full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _elide();

    QString _full;
};

}  // namespace pelko
