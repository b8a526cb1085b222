/*
 * Parses SVG bytes into a tree of owned elements and writes such a tree back as XML. Reading is
 * one pass over the token stream, with a stack of open elements deciding where each child goes and
 * the checks throwing as soon as a refused construct appears. Writing recurses from the root after
 * declaring the namespaces. Comments, processing instructions, the DOCTYPE and whitespace-only
 * text are not kept in the tree, so a round trip drops them.
 */
#include "gui/theme/svg_tree.h"

#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace pelko {

namespace {

std::string utf8(QStringView s) { return s.toString().toStdString(); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The '[' test catches an internal subset even when it declares no entity. A system id passes only
// beside a public id, which is how the standard SVG DOCTYPE is written.
void check_doctype(const QXmlStreamReader& r) {
    const QString text = r.text().toString();
    if (text.contains(QLatin1Char('[')) || !r.entityDeclarations().isEmpty() || !r.notationDeclarations().isEmpty())
        throw SvgParseError("a DOCTYPE with an internal subset or entity declarations is not accepted");
    if (!r.dtdSystemId().isEmpty() && r.dtdPublicId().isEmpty())
        throw SvgParseError("a DOCTYPE that points at an outside DTD is not accepted");
}

// The name is the local one, so both `href` and `xlink:href` are checked. Leading blanks are
// skipped first: "  #a" passes as an internal link, while "icons.svg#a" throws. The "data:" match
// is case-sensitive, and an empty link is accepted.
void check_reference(const SvgAttribute& a) {
    if (a.name != "href") return;
    std::string_view v = a.value;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r'))
        v.remove_prefix(1);
    if (v.empty() || v.front() == '#' || v.substr(0, 5) == "data:") return;
    throw SvgParseError("a link outside the document is not accepted: " + a.value);
}

// Attributes go out before children because the stream writer can add them only while the start
// tag is open. Namespaced names are written by URI, and the writer picks the prefix from the
// declarations in force; the stored prefix is not used.
void write_element(QXmlStreamWriter& w, const SvgElement& e) {
    if (e.ns.empty())
        w.writeStartElement(qs(e.name));
    else
        w.writeStartElement(qs(e.ns), qs(e.name));
    for (const auto& a : e.attributes) {
        if (a.ns.empty())
            w.writeAttribute(qs(a.name), qs(a.value));
        else
            w.writeAttribute(qs(a.ns), qs(a.name), qs(a.value));
    }
    for (const auto& c : e.children) {
        if (const auto* child = std::get_if<std::unique_ptr<SvgElement>>(&c)) {
            write_element(w, **child);
        } else {
            const auto& t = std::get<SvgElement::Text>(c);
            if (t.cdata)
                w.writeCDATA(qs(t.text));
            else
                w.writeCharacters(qs(t.text));
        }
    }
    w.writeEndElement();
}

}  // namespace

std::string SvgElement::tag() const { return ns.empty() ? name : "{" + ns + "}" + name; }

std::optional<std::string> SvgElement::get(std::string_view attr) const {
    // An attribute with a namespace never matches, so get("href") does not see `xlink:href`.
    for (const auto& a : attributes)
        if (a.ns.empty() && a.name == attr) return a.value;
    return std::nullopt;
}

void SvgElement::set(std::string_view attr, std::string value) {
    // An existing attribute is overwritten where it stands, which keeps the attribute order; a new
    // one goes to the end.
    for (auto& a : attributes)
        if (a.ns.empty() && a.name == attr) {
            a.value = std::move(value);
            return;
        }
    attributes.push_back({"", "", std::string(attr), std::move(value)});
}

SvgDocument parse_svg(const QByteArray& bytes) {
    QXmlStreamReader r(bytes);
    SvgDocument doc;
    // The open elements, outermost first. The raw pointers stay good while children are added,
    // because a growing child vector moves the unique_ptrs and not the elements they own.
    std::vector<SvgElement*> stack;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            check_doctype(r);
            break;
        // Predefined entities such as &amp; arrive as ordinary characters; this token stands for a
        // reference the reader could not resolve.
        case QXmlStreamReader::EntityReference:
            throw SvgParseError("an entity reference is not accepted");
        case QXmlStreamReader::ProcessingInstruction:
            if (r.processingInstructionTarget().compare(QLatin1String("xml-stylesheet"), Qt::CaseInsensitive) == 0)
                throw SvgParseError("a style-sheet processing instruction is not accepted");
            break;
        case QXmlStreamReader::StartElement: {
            auto e = std::make_unique<SvgElement>();
            e->ns = utf8(r.namespaceUri());
            e->name = utf8(r.name());
            for (const auto& a : r.attributes()) {
                SvgAttribute attr{utf8(a.namespaceUri()), utf8(a.prefix()), utf8(a.name()), utf8(a.value())};
                check_reference(attr);
                e->attributes.push_back(std::move(attr));
            }
            // Declarations from every depth are gathered in one list, since the elements do not
            // keep their own.
            for (const auto& n : r.namespaceDeclarations())
                doc.namespaces.emplace_back(utf8(n.prefix()), utf8(n.namespaceUri()));
            // Taken before the move below, which leaves `e` null.
            SvgElement* raw = e.get();
            if (stack.empty()) {
                if (doc.root) throw SvgParseError("more than one root element");
                doc.root = std::move(e);
            } else {
                stack.back()->children.emplace_back(std::move(e));
            }
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty()) stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Indentation between tags is dropped here, and so is text outside the root.
            if (!stack.empty() && !r.isWhitespace())
                stack.back()->children.emplace_back(SvgElement::Text{utf8(r.text()), r.isCDATA()});
            break;
        default:
            break;
        }
    }
    // The loop also ends on malformed input, so a partly built tree can exist at this point;
    // throwing discards it.
    if (r.hasError()) throw SvgParseError(r.errorString().toStdString());
    if (!doc.root) throw SvgParseError("no root element");
    return doc;
}

QByteArray serialize_svg(const SvgDocument& doc) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // Namespaces written before any element attach to the next one started, so all of these land
    // on the root tag.
    w.writeDefaultNamespace(qs(std::string(SVG_NS)));
    w.writeNamespace(qs(std::string(XLINK_NS)), QStringLiteral("xlink"));
    // The default prefix and the two namespaces declared above are skipped to avoid declaring them
    // again. The root must not be null; parse_svg guarantees that for what it returns.
    for (const auto& [prefix, uri] : doc.namespaces)
        if (!prefix.empty() && uri != SVG_NS && uri != XLINK_NS) w.writeNamespace(qs(uri), qs(prefix));
    write_element(w, *doc.root);
    w.writeEndDocument();
    return out;
}

}  // namespace pelko
