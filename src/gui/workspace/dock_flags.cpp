/*
 * Replaces the docking framework's static flag set with its opaque preset, then overrides it from
 * a constant table, one call per row. A file-local bool records that this happened: it makes a
 * second call return at once and is what is_configured reports.
 */
#include "gui/workspace/dock_flags.h"

#include <array>

namespace pelko {
namespace {

using Dm = ads::CDockManager;

#ifdef Q_OS_LINUX
// The count is kept by hand: twelve shared rows plus the Linux one at the end. A row too many does
// not compile, but a count too large does, and leaves a zeroed row with a null reason for the loop
// to apply.
constexpr std::size_t N_FLAGS = 13;
#else
constexpr std::size_t N_FLAGS = 12;
#endif

constexpr std::array<DockFlagRow, N_FLAGS> FLAGS{{
    {Dm::AlwaysShowTabs, true,
     "a lone floating panel keeps its title bar, whose header is the frameless window's only bar; the strip's "
     "own rule is the area chrome's"},
    {Dm::DockAreaHasCloseButton, false, "the panel header owns close and maximize"},
    {Dm::DockAreaHasUndockButton, false, "undocking is a drag on the header or on the tab"},
    {Dm::DockAreaHasTabsMenuButton, false, "no framework button in the title bar"},
    {Dm::ActiveTabHasCloseButton, false, "tabs carry no close button; the header's closes the current panel"},
    {Dm::AllTabsHaveCloseButton, false, "as the active tab"},
    {Dm::FocusHighlighting, false, "the panel card has no focus ring"},
    {Dm::OpaqueSplitterResize, true, "panels resize live while a separator is dragged"},
    {Dm::XmlCompressionEnabled, false, "the saved layout stays readable XML"},
    {Dm::XmlAutoFormattingEnabled, true, "one element per line in the saved layout"},
    {Dm::FloatingContainerHasWidgetTitle, true, "a floating window is titled after the panel it holds"},
    {Dm::OpaqueUndocking, false,
     "tab and header drags float a preview: nothing in the workspace moves until the drop"},
#ifdef Q_OS_LINUX
    {Dm::FloatingContainerForceNativeTitleBar, true,
     "the frameless window shows no title bar of the framework's own above the header (KWin would get one)"},
#endif
}};

bool g_configured = false;

}  // namespace

std::span<const DockFlagRow> dock_flags() { return FLAGS; }

void configure_framework() {
    if (g_configured) return;
    // Must come before the loop: it overwrites the whole flag set and would wipe the rows.
    Dm::setConfigFlags(Dm::DefaultOpaqueConfig);
    for (const DockFlagRow& row : FLAGS) Dm::setConfigFlag(row.flag, row.value);
    g_configured = true;
}

bool is_configured() { return g_configured; }

}  // namespace pelko
