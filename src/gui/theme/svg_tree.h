#pragma once
// A small element tree for SVG icons: parsed from our own resource files, edited in place by the
// recolouring, and written back for QSvgRenderer. The reader refuses what an icon never needs and
// a hostile file could use: a DOCTYPE with an internal subset, entity declarations, a DOCTYPE that
// points at an outside DTD without a public id, style-sheet processing instructions and links
// (href) to anything outside the document itself. Any thread; a tree belongs to one caller.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>

namespace pelko {

inline constexpr std::string_view SVG_NS = "http://www.w3.org/2000/svg";
inline constexpr std::string_view XLINK_NS = "http://www.w3.org/1999/xlink";

class SvgParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SvgAttribute {
    std::string ns;  // empty for plain attributes (fill, id, style, ...)
    std::string prefix;
    std::string name;
    std::string value;
};

struct SvgElement {
    struct Text {
        std::string text;
        bool cdata = false;
    };
    using Child = std::variant<std::unique_ptr<SvgElement>, Text>;

    std::string ns;
    std::string name;  // local name
    std::vector<SvgAttribute> attributes;
    std::vector<Child> children;

    // "{namespace}local", or the local name alone without a namespace.
    std::string tag() const;
    // Plain (namespace-less) attributes: absent differs from empty.
    std::optional<std::string> get(std::string_view attr) const;
    bool has(std::string_view attr) const { return get(attr).has_value(); }
    void set(std::string_view attr, std::string value);

    // Pre-order over this element and its descendants.
    template <typename F>
    void walk(F&& fn) {
        fn(*this);
        for (auto& c : children)
            if (auto* e = std::get_if<std::unique_ptr<SvgElement>>(&c)) (*e)->walk(fn);
    }
};

struct SvgDocument {
    std::unique_ptr<SvgElement> root;
    std::vector<std::pair<std::string, std::string>> namespaces;  // prefix, uri as declared
};

// Throws SvgParseError with the reason.
SvgDocument parse_svg(const QByteArray& bytes);
// The document as XML, the SVG namespace as the default one and XLink under "xlink".
QByteArray serialize_svg(const SvgDocument& doc);

}  // namespace pelko
