/*
 * Turns class names into Qt type selectors and assembles style-sheet text piece by piece in one
 * growing string. The selector overloads all end in the string version, and the writer's methods
 * append in call order, so earlier rules stay earlier in the sheet.
 */
#include "gui/theme/qss.h"

#include <QMetaObject>

namespace pelko {

std::string qss_type_selector(std::string_view qualified_class_name) {
    std::string out;
    out.reserve(qualified_class_name.size());
    for (std::size_t i = 0; i < qualified_class_name.size(); ++i) {
        // Only a full pair becomes "--", and the extra step skips its second colon; a single or
        // trailing ':' is copied as it stands.
        if (qualified_class_name[i] == ':' && i + 1 < qualified_class_name.size() && qualified_class_name[i + 1] == ':') {
            out += "--";
            ++i;
        } else {
            out += qualified_class_name[i];
        }
    }
    return out;
}

std::string qss_type_selector(const QMetaObject& meta) { return qss_type_selector(meta.className()); }

std::string component_selector(std::string_view class_name) {
    return qss_type_selector(std::string(APP_NAMESPACE) + "::" + std::string(class_name));
}

std::string px(int n) { return std::to_string(n) + "px"; }

void QssWriter::rule(std::string_view selectors, std::initializer_list<QssDecl> decls) {
    _out.append(selectors);
    _out += " {\n";
    for (const auto& d : decls) {
        _out += "    ";
        _out.append(d.property);
        _out += ": ";
        _out += d.value;
        _out += ";\n";
    }
    _out += "}\n";
}

void QssWriter::comment(std::string_view text) {
    _out += "/* ";
    _out.append(text);
    _out += " */\n";
}

void QssWriter::append(std::string_view text) { _out.append(text); }

}  // namespace pelko
