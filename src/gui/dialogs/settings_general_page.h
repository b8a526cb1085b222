#pragma once
// The General page of the Settings dialog: the API connection group (feed, IBKR fields, line
// budget, multi-expiration, GexBot key), the Chart Display group and the Application group. The
// page's handlers are members of SettingsDialog (settings_dialog.h); this header holds what the
// page shares beyond the dialog.

#include <QStyledItemDelegate>

namespace pelko {

// Gives every row of a combo's popup one fixed height (the closed combo's own).
class ComboBoxDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ComboBoxDelegate(QObject* parent = nullptr, int item_height = 22);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int item_height() const { return _item_height; }

private:
    int _item_height;
};

namespace settings_page {
inline constexpr int LABEL_W = 120;
inline constexpr int CONTROL_W = 150;
inline constexpr int CONTROL_H = 20;
inline constexpr int LINE_LIMIT_MIN = 50;
inline constexpr int LINE_LIMIT_MAX = 150;
// The grid opacity's slider position for a stored alpha: the nearest whole percent.
int grid_alpha_position(double alpha);
}  // namespace settings_page

}  // namespace pelko
