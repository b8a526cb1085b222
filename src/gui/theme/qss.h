#pragma once
// Small helpers for writing Qt style-sheet text: a rule writer, pixel values, and the type
// selector of a class. Qt matches a type selector against the class name its meta-object reports,
// with "::" written "--", so `pelko::TimeSlider` answers to "pelko--TimeSlider". Pure; any thread.

#include <initializer_list>
#include <string>
#include <string_view>

class QMetaObject;

namespace pelko {

// The namespace every widget class of the program lives in.
inline constexpr std::string_view APP_NAMESPACE = "pelko";

// "a::b::C" -> "a--b--C".
std::string qss_type_selector(std::string_view qualified_class_name);
// The selector of the class that `meta` describes.
std::string qss_type_selector(const QMetaObject& meta);
// The selector of one of the program's own widget classes, by its name inside APP_NAMESPACE.
std::string component_selector(std::string_view class_name);

// "<n>px".
std::string px(int n);

struct QssDecl {
    std::string_view property;
    std::string value;
};

class QssWriter final {
public:
    // One rule: `selectors` (a comma-separated list) and its declarations in order.
    void rule(std::string_view selectors, std::initializer_list<QssDecl> decls);
    void comment(std::string_view text);
    void append(std::string_view text);
    const std::string& text() const { return _out; }
    std::string take() { return std::move(_out); }

private:
    std::string _out;
};

}  // namespace pelko
