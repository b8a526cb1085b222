#pragma once
// One line of plain status text that ends in "…" when its room is too narrow, the whole message in
// its tooltip, so a long status never pushes the controls beside it out of the window. QLabel's
// setText is not virtual: callers hold this type and its setText/text, never the base label's.

#include <QLabel>
#include <QString>

namespace pelko {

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
