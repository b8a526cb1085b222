/*
 * Builds one window that shows the styled widgets row by row, each row a layout handed to the root
 * layout. Small helpers make a button or label and set its "role" property, which a style sheet
 * can select on; segments instead carry a sheet of their own, made from the theme in force at
 * build time. Each widget has the window or a box inside it as parent, so the returned pointer
 * owns the whole tree.
 */
#include "support/theme_gallery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/theme/control_styles.h"
#include "gui/theme/themed_icon.h"
#include "core/resource_path.h"

namespace pelko::gallery {

namespace {

// Qt evaluates property selectors when it polishes a widget. Setting the role before the window is
// shown is enough; changing it later needs the style applied again.
QPushButton* role_button(const char* text, const char* role, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setProperty("role", role);
    return b;
}

QLabel* role_label(const char* text, const char* role, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setProperty("role", role);
    return l;
}

QPushButton* segment(const char* text, bool selected, bool disabled, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCheckable(true);
    b->setChecked(selected);
    b->setEnabled(!disabled);
    b->setFont(segmented_button_font());
    // The sheet is chosen by the two flags given here, not by the button's later state, so a
    // button toggled after this keeps its old sheet.
    b->setStyleSheet(QString::fromStdString(segmented_button_qss(selected, disabled, 10, "1px 6px", 36)));
    return b;
}

}  // namespace

std::unique_ptr<QWidget> build_theme_gallery(double dpr) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle("Theme gallery");
    auto* root = new QVBoxLayout(window.get());
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(10);

    // A layout made without a parent belongs to nobody until addLayout hands it to root, so each
    // row ends with that call.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(role_button("Connect", "primary", window.get()));
    buttons->addWidget(role_button("Cancel", "neutral", window.get()));
    auto* accent = role_button("Save", "accent", window.get());
    accent->setObjectName(ACCENT_BUTTON);
    buttons->addWidget(accent);
    buttons->addWidget(role_button("Reset", "caution", window.get()));
    buttons->addWidget(role_button("Delete day", "destructive", window.get()));
    auto* disabled = role_button("Disabled", "neutral", window.get());
    disabled->setObjectName(DISABLED_BUTTON);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addStretch();
    root->addLayout(buttons);

    auto* segments = new QHBoxLayout;
    // No gap between segments, so that they join into one bar; the spacing of 16 below sets the
    // check boxes apart.
    segments->setSpacing(0);
    auto* on = segment("Net", true, false, window.get());
    on->setObjectName(SEGMENT_CHECKED);
    segments->addWidget(on);
    auto* off = segment("Calls", false, false, window.get());
    off->setObjectName(SEGMENT_OFF);
    segments->addWidget(off);
    // With the two above, these cover the four pairs of selected and disabled: on, off, off and
    // disabled, on and disabled.
    segments->addWidget(segment("Puts", false, true, window.get()));
    segments->addWidget(segment("Locked", true, true, window.get()));
    segments->addSpacing(16);
    auto* check = new QCheckBox("Show walls", window.get());
    check->setChecked(true);
    segments->addWidget(check);
    segments->addWidget(new QCheckBox("Rounded bars", window.get()));
    segments->addStretch();
    root->addLayout(segments);

    auto* sliders = new QHBoxLayout;
    auto* slider = new QSlider(Qt::Horizontal, window.get());
    slider->setRange(0, 100);
    slider->setValue(60);
    sliders->addWidget(slider);
    auto* off_slider = new QSlider(Qt::Horizontal, window.get());
    // The range is left at Qt's default of 0 to 99, which holds 40 unclamped.
    off_slider->setValue(40);
    off_slider->setEnabled(false);
    sliders->addWidget(off_slider);
    auto* progress = new QProgressBar(window.get());
    progress->setValue(45);
    sliders->addWidget(progress);
    root->addLayout(sliders);

    auto* inputs = new QHBoxLayout;
    auto* combo = new QComboBox(window.get());
    combo->addItems({"Tallmere", "Foundry", "Light"});
    inputs->addWidget(combo);
    inputs->addWidget(new QLineEdit("#00ffb7", window.get()));
    auto* spin = new QSpinBox(window.get());
    spin->setValue(40);
    inputs->addWidget(spin);
    auto* off_edit = new QLineEdit("read only", window.get());
    off_edit->setEnabled(false);
    inputs->addWidget(off_edit);
    root->addLayout(inputs);

    auto* middle = new QHBoxLayout;
    auto* list = new QListWidget(window.get());
    list->addItems({"SPX", "NDX", "RUT"});
    // Row 1 is NDX, counted from 0, so the list shows a selected row between two plain ones.
    list->setCurrentRow(1);
    list->setFixedHeight(80);
    middle->addWidget(list);
    auto* group = new QGroupBox("Recording", window.get());
    auto* gl = new QVBoxLayout(group);
    gl->addWidget(role_label("Snapshot interval", "dim-label", group));
    gl->addWidget(role_label("Needs a restart", "hint-warning", group));
    middle->addWidget(group);

    auto* legend = new QFrame(window.get());
    legend->setProperty("role", "legend-card");
    auto* ll = new QVBoxLayout(legend);
    ll->addWidget(role_label("LEVELS", "sidebar-header", legend));
    ll->addWidget(role_label("Call Wall", "legend-label", legend));
    auto* divider = new QFrame(legend);
    divider->setProperty("role", "divider");
    divider->setFixedHeight(1);
    ll->addWidget(divider);
    ll->addWidget(role_label("Net GEX", "sidebar-row-name", legend));
    ll->addWidget(role_label("PFLIP", "condensed-name", legend));
    middle->addWidget(legend);
    root->addLayout(middle);

    auto* pills = new QHBoxLayout;
    for (const char* name : {"VRP", "EM"}) {
        auto* pill = new QFrame(window.get());
        pill->setProperty("role", "pinned-pill");
        auto* pl = new QHBoxLayout(pill);
        pl->setContentsMargins(6, 2, 6, 2);
        pl->addWidget(role_label(name, "pinned-pill-name", pill));
        pl->addWidget(role_label("4.21", "pinned-pill-value", pill));
        pills->addWidget(pill);
    }
    pills->addWidget(role_label("Section", "section-header", window.get()));
    pills->addWidget(role_label("Strike range", "control-label", window.get()));
    pills->addWidget(role_label("40", "control-value", window.get()));
    // Its meta-object name holds the namespaces, and a style sheet's type selector writes each ::
    // as --, so it is matched as pelko--gallery--SelectorProbe.
    auto* probe = new SelectorProbe(window.get());
    probe->setObjectName(SELECTOR_PROBE);
    probe->setFixedSize(24, 24);
    pills->addWidget(probe);
    pills->addStretch();
    root->addLayout(pills);

    auto* icons = new QHBoxLayout;
    for (const char* stem : {"PANEL_OV", "PANEL_BAR_CHART", "PANEL_HEATMAP", "PANEL_OF", "PANEL_G1%", "PANEL_ATM",
                             "PANEL_VOL", "PANEL_VSP", "PANEL_VRP"}) {
        auto* chip = new QLabel(window.get());
        chip->setFixedSize(32, 32);
        chip->setAlignment(Qt::AlignCenter);
        // 24 is the size in logical pixels: at a dpr of 2 the pixmap asked for below has 48 device
        // pixels a side and fills the same space.
        auto icon = render_themed_icon(get_resource_path(std::string("assets/icons/panels/") + stem + ".svg"), 24, dpr);
        // An icon that fails to render leaves an empty chip in its place, with the stem still
        // readable in the tool tip.
        if (icon) chip->setPixmap(icon->pixmap(QSize(24, 24), dpr));
        chip->setToolTip(stem);
        icons->addWidget(chip);
    }
    icons->addStretch();
    root->addLayout(icons);
    // Takes up the height left over, so the rows stay together at the top.
    root->addStretch();
    window->resize(720, 430);
    return window;
}

}  // namespace pelko::gallery
