/*
 * Makes unusable docking layouts by text substitution on one sound XML document, so a case differs
 * from the sound one only where its replacement went in. broken_layouts() passes its search and
 * replacement texts through broken_layout() and pairs each result with a label saying what is
 * wrong. Nothing is parsed here and no state is kept: the table is built afresh on every call, and
 * SOUND_LAYOUT itself stays unchanged.
 */
#pragma once
// Saved layouts in the docking library's form, one sound and a table of ones broken in a single
// element or attribute. Most pass the library's own dry-run check and then crash its restore
// (a part it cannot use leaves its children to be read as its parent's). Header-only.
#include <string>
#include <vector>

namespace pelko::test {

// Three panels in two areas side by side: metrics | vol_skew + daily_vrp.
inline const std::string SOUND_LAYOUT = R"(<?xml version="1.0" encoding="UTF-8"?>
<QtAdvancedDockingSystem Version="1" UserVersion="0" Containers="1">
    <Container Floating="0">
        <Splitter Orientation="|" Count="2">
            <Area Tabs="1" Current="dock_metrics">
                <Widget Name="dock_metrics" Closed="0"/>
            </Area>
            <Area Tabs="2" Current="dock_vol_skew" AllowedAreas="1f" Flags="1">
                <Widget Name="dock_vol_skew" Closed="0"/>
                <Widget Name="dock_daily_vrp" Closed="1"/>
            </Area>
            <Sizes>200 900 </Sizes>
        </Splitter>
    </Container>
</QtAdvancedDockingSystem>
)";

// SOUND_LAYOUT with the first `from` replaced by `to`.
inline std::string broken_layout(const std::string& from, const std::string& to) {
    std::string text = SOUND_LAYOUT;
    // Only the first match changes: Closed="0" hits the dock_metrics widget and leaves the later
    // ones alone. The search is exact, including line breaks and indentation, so an edit to
    // SOUND_LAYOUT must be carried over to the search texts below; a text that is not found
    // returns the sound layout.
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

struct BrokenLayout {
    // Points at a string literal, so copies of the row can share it without owning it.
    const char* what;
    std::string xml;
};

// Rows cover wrong attribute values, counts that disagree with the children, misplaced or repeated
// elements, and version and container faults. For example, Count="3" stands over two areas, and
// renaming dock_daily_vrp puts dock_metrics in both areas.
inline std::vector<BrokenLayout> broken_layouts() {
    std::string deep = "<Area Tabs=\"1\" Current=\"dock_metrics\"><Widget Name=\"dock_metrics\" Closed=\"0\"/></Area>";
    // Each round wraps the previous text in one more splitter with one child and one size, so the
    // counts agree at each level and the depth is what stands out. With the outer splitter of
    // SOUND_LAYOUT, the area ends up inside 41 splitters.
    for (int i = 0; i < 40; ++i) deep = "<Splitter Orientation=\"-\" Count=\"1\">" + deep + "<Sizes>10</Sizes></Splitter>";
    // Rows that add an element replace a tag with the new text plus that same tag, which keeps the
    // rest of the XML intact. The document type goes in this way between the XML declaration and
    // the root element, where XML allows it.
    return {
        {"orientation neither value", broken_layout(R"(Orientation="|")", R"(Orientation="x")")},
        {"count not a number", broken_layout(R"(Count="2")", R"(Count="two")")},
        {"count above the children", broken_layout(R"(Count="2")", R"(Count="3")")},
        {"no sizes", broken_layout("<Sizes>200 900 </Sizes>", "")},
        {"two size lists", broken_layout("<Sizes>200 900 </Sizes>", "<Sizes>200</Sizes><Sizes>900</Sizes>")},
        {"a size not a number", broken_layout("<Sizes>200 900 </Sizes>", "<Sizes>200 abc </Sizes>")},
        {"an area right under the container",
         broken_layout(R"(<Splitter Orientation="|" Count="2">)", R"(<Area Tabs="1" Current="dock_vol_skew">
                <Widget Name="dock_vol_skew" Closed="0"/></Area><Splitter Orientation="|" Count="2">)")},
        {"two roots in a container",
         broken_layout("</Container>", "<Splitter Orientation=\"-\" Count=\"0\"><Sizes></Sizes></Splitter></Container>")},
        {"closed neither value", broken_layout(R"(Closed="0")", R"(Closed="no")")},
        {"a widget without a name", broken_layout(R"(Name="dock_metrics")", R"(Name="")")},
        {"one panel in two areas", broken_layout("dock_daily_vrp", "dock_metrics")},
        {"a widget wrapped in another element",
         broken_layout(R"(<Widget Name="dock_metrics" Closed="0"/>)", R"(<Tab><Widget Name="dock_metrics" Closed="0"/></Tab>)")},
        {"an unknown element in a splitter", broken_layout("<Sizes>", "<Extra/><Sizes>")},
        {"allowed areas past the library's", broken_layout(R"(AllowedAreas="1f")", R"(AllowedAreas="ff")")},
        {"flags not hex", broken_layout(R"(Flags="1")", R"(Flags="zz")")},
        {"the main container marked floating", broken_layout(R"(Floating="0")", R"(Floating="1")")},
        {"a version the library does not know", broken_layout(R"(Version="1")", R"(Version="2")")},
        {"another user version", broken_layout(R"(UserVersion="0")", R"(UserVersion="3")")},
        {"a floating container without geometry",
         broken_layout("</QtAdvancedDockingSystem>", R"(<Container Floating="1"><Splitter Orientation="|" Count="0"><Sizes></Sizes></Splitter></Container></QtAdvancedDockingSystem>)")},
        {"a floating geometry not hex",
         broken_layout("</QtAdvancedDockingSystem>", R"(<Container Floating="1"><Geometry>xyz1</Geometry><Splitter Orientation="|" Count="0"><Sizes></Sizes></Splitter></Container></QtAdvancedDockingSystem>)")},
        {"an element beside the containers", broken_layout("</QtAdvancedDockingSystem>", "<Note/></QtAdvancedDockingSystem>")},
        {"splitters nested past the bound",
         broken_layout(R"(<Area Tabs="1" Current="dock_metrics">
                <Widget Name="dock_metrics" Closed="0"/>
            </Area>)", deep)},
        {"a document type", broken_layout("<QtAdvancedDockingSystem ", "<!DOCTYPE x [<!ENTITY e \"1\">]><QtAdvancedDockingSystem ")},
    };
}

}  // namespace pelko::test
