/*
 * Turns an SVG file into a pixmap in the current theme's colours. render_themed_pixmap reads the
 * file, parses it into an SvgElement tree, recolours that tree in place, serialises it and lets
 * QSvgRenderer paint the result; render_themed_icon wraps the pixmap. Recolouring takes three
 * passes in a fixed order: role tokens, then design colours on the elements the tokens left alone,
 * then gradient stops. Failures below travel as exceptions to render_themed_pixmap, which logs
 * them and returns none.
 */
#include "gui/theme/themed_icon.h"

#include <cctype>
#include <cmath>
#include <exception>
#include <unordered_set>

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "gui/theme/color_math.h"
#include "gui/theme/icon_palette.h"
#include "gui/theme/text_util.h"
#include "core/logger.h"
#include "core/resource_path.h"

namespace pelko {

namespace {

Logger log() { return get_logger("utils.themed_icon"); }

std::filesystem::path& icon_root_override() {
    static std::filesystem::path root;
    return root;
}

using detail::trim_lower;
std::string trim(std::string_view s) { return detail::trim_blanks(s); }

// Keeps empty pieces, so join restores the text exactly: "a;b;" gives "a", "b" and "". An empty
// text gives one empty piece.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& items, char sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

// The file read in, when it lies inside the resource folder (links resolved first).
QByteArray read_resource(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const fs::path root_in = icon_root_override().empty() ? get_resource_path("") : icon_root_override();
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(root_in, ec);
    const fs::path file = fs::weakly_canonical(path, ec);
    if (ec) throw SvgParseError(ec.message());
    auto r = root.begin(), f = file.begin();
    // Compared by whole components: under a root of /res/icons, /res/icons2/a.svg fails at icons2,
    // where a text prefix would match. A trailing slash leaves an empty last component in the
    // root, and the loop stops there.
    for (; r != root.end() && !r->empty(); ++r, ++f)
        if (f == file.end() || *r != *f) throw SvgParseError("not inside the resource folder");
    // Opens the resolved path, the same one that was just compared with the root.
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) throw SvgParseError(in.errorString().toStdString());
    return in.readAll();
}

}  // namespace

// Repaints the fill and stroke an element already has, in its attributes and in its style, leaving
// those that _paintable refuses, and gives a fill to an element with no paint at all.
void _set_paint(SvgElement& elem, const std::string& color) {
    bool touched = false;
    for (const char* attr : {"fill", "stroke"}) {
        std::optional<std::string> v = elem.get(attr);
        if (!_paintable(v)) continue;
        _preserve_alpha(elem, std::string(attr) + "-opacity", *v);
        elem.set(attr, color);
        touched = true;
    }
    std::optional<std::string> style = elem.get("style");
    if (style && !style->empty()) {
        std::vector<std::string> declarations = split(*style, ';');
        for (auto& declaration : declarations) {
            std::size_t colon = declaration.find(':');
            if (colon == std::string::npos) continue;
            const std::string prop_text = declaration.substr(0, colon);
            const std::string value = declaration.substr(colon + 1);
            const std::string prop = trim_lower(prop_text);
            if ((prop == "fill" || prop == "stroke") && _paintable(value)) {
                _preserve_alpha(elem, prop + "-opacity", value);
                // The property keeps its spelling and blanks, only the value changes: with
                // #aabbcc, a paintable " Fill : #102030" becomes " Fill :#aabbcc".
                declaration = prop_text + ":" + color;
                touched = true;
            }
        }
        elem.set("style", join(declarations, ';'));
    }
    // With no fill, stroke or style, SVG would paint the inherited fill, black by default, so the
    // colour has to be written out. An element whose fill is "none" has the attribute and stays
    // unfilled.
    if (!touched && !elem.has("fill") && !elem.has("stroke") && !elem.has("style")) elem.set("fill", color);
}

// The first readable colour wins: the fill attribute, then stroke, then the style's declarations
// in order. A value _norm_hex cannot read passes the search on, so a fill of "none" with a stroke
// of #102030 yields the stroke's colour.
std::optional<std::string> _elem_hex(const SvgElement& elem) {
    for (const char* attr : {"fill", "stroke"}) {
        std::optional<std::string> v = elem.get(attr);
        if (!v || v->empty()) continue;
        // A url( paint points to a gradient and has no colour of its own; _recolor handles the
        // gradient's stops separately.
        if (trim_lower(*v) == "none" || trim(*v).rfind("url(", 0) == 0) continue;
        if (auto h = _norm_hex(*v)) return h;
    }
    std::string style = trim_lower(elem.get("style").value_or(""));
    for (const auto& declaration : split(style, ';')) {
        std::size_t colon = declaration.find(':');
        if (colon == std::string::npos) continue;
        const std::string prop = trim(declaration.substr(0, colon));
        if (prop != "fill" && prop != "stroke") continue;
        if (auto h = _norm_hex(declaration.substr(colon + 1))) return h;
    }
    return std::nullopt;
}

void _recolor(SvgElement& root) {
    // Elements painted by token. The second pass must skip them, or it would take the theme colour
    // just written for a design colour and look up a role for it.
    std::unordered_set<const SvgElement*> colored;
    // 1. Roles by token: the element and every role-less descendant.
    root.walk([&](SvgElement& e) {
        std::optional<std::string> role = _token_for(e);
        if (!role) return;
        const std::string colour = _role_color(*role);
        _set_paint(e, colour);
        colored.insert(&e);
        for (auto& c : e.children) {
            auto* child = std::get_if<std::unique_ptr<SvgElement>>(&c);
            if (!child) continue;
            (*child)->walk([&](SvgElement& d) {
                // A descendant with its own token gets its own role when the outer walk reaches
                // it. An element below two nested token elements is painted by both, and the later
                // visit decides.
                if (_token_for(d)) return;
                _set_paint(d, colour);
                colored.insert(&d);
            });
        }
    });
    // 2. Outside every tokenised subtree, an element's own design colour decides.
    root.walk([&](SvgElement& e) {
        // An element whose colour matches no role keeps its artwork as drawn.
        if (colored.count(&e)) return;
        if (auto role = stop_role(_elem_hex(e))) _set_paint(e, _role_color(*role));
    });
    // 3. Gradient stops, matched by colour.
    root.walk([&](SvgElement& e) {
        // Stops inside tokenised subtrees are matched here too, as the passes above write fill and
        // stroke paints, not stop-color.
        if (e.name != "stop") return;
        std::optional<std::string> colour_text = e.get("stop-color");
        std::optional<std::string> style = e.get("style");
        // The style is consulted only when the attribute is missing or empty; of several
        // stop-color declarations the last one counts.
        if ((!colour_text || colour_text->empty()) && style && !style->empty()) {
            for (const auto& declaration : split(*style, ';'))
                if (trim_lower(declaration).rfind("stop-color", 0) == 0) {
                    std::size_t colon = declaration.find(':');
                    colour_text = colon == std::string::npos ? std::string() : trim(declaration.substr(colon + 1));
                }
        }
        std::optional<std::string> role = colour_text ? stop_role(_norm_hex(*colour_text)) : std::nullopt;
        if (!role) return;
        e.set("stop-color", _role_color(*role));
        // A style declaration overrides the attribute in SVG, so the old stop-color has to go or
        // it would hide the new one. "stop-color:#102030;stop-opacity:0.5" keeps only
        // "stop-opacity:0.5".
        if (style && !style->empty()) {
            std::vector<std::string> kept;
            for (const auto& declaration : split(*style, ';'))
                if (trim_lower(declaration).rfind("stop-color", 0) != 0) kept.push_back(declaration);
            e.set("style", join(kept, ';'));
        }
    });
}

std::optional<QIcon> render_themed_icon(const std::filesystem::path& svg_path, int px, double dpr, bool recolor) {
    std::optional<QPixmap> pixmap = detail::render_themed_pixmap(svg_path, px, dpr, recolor);
    if (!pixmap) return std::nullopt;
    return QIcon(*pixmap);
}

std::optional<QPixmap> detail::render_themed_pixmap(const std::filesystem::path& svg_path, int px, double dpr,
                                                    bool recolor) {
    const std::string path = svg_path.string();
    SvgDocument doc;
    // Reading and parsing have their own catch, so the log tells an unusable file from a failed
    // render.
    try {
        doc = parse_svg(read_resource(svg_path));
    } catch (const std::exception& e) {
        log()->warn("[ICON] Could not parse {}: {}", path, e.what());
        return std::nullopt;
    }
    try {
        if (recolor) _recolor(*doc.root);
        QSvgRenderer renderer(serialize_svg(doc));
        if (!renderer.isValid()) {
            log()->warn("[ICON] Invalid SVG after recolor: {}", path);
            return std::nullopt;
        }
        // 24 px at a ratio of 1.5 gives 36; 15 px gives 22.5, which rounds to the even 22. The
        // lower bound of 1 avoids a null pixmap, which could not be painted on.
        const int target = std::max(1, static_cast<int>(round_half_even(px * dpr)));
        QPixmap pixmap(target, target);
        // A new pixmap's pixels are undefined until filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        // Set only after painting, so the renderer worked in device pixels and filled the whole
        // pixmap. At a ratio of 2, its 48 pixels now count as 24.
        pixmap.setDevicePixelRatio(dpr);
        return pixmap;
    } catch (const std::exception& e) {
        log()->warn("[ICON] Render failed for {}: {}", path, e.what());
        return std::nullopt;
    }
}

namespace detail {
void set_icon_root_for_testing(const std::filesystem::path& root) { icon_root_override() = root; }
}  // namespace detail

}  // namespace pelko
