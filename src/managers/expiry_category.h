#pragma once
// The expiry categories a panel can show: the same-day book and the far expiries the frame's
// bundles and surfaces are keyed by. One table gives each category its stored text (the spec
// strings, the bundle and surface keys) and its token (titles and Expiry choices); each panel
// family lists the categories it offers. Pure constants and functions; any thread.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pelko {

enum class ExpiryCategory : std::uint8_t { Zero, Next, Weekly, Days30, Days90 };

struct ExpiryCategoryTexts {
    ExpiryCategory category;
    std::string_view text;   // stored: "zero", "next", ...
    std::string_view token;  // shown: "0DTE", "NEXT", ...
};

inline constexpr std::array<ExpiryCategoryTexts, 5> EXPIRY_CATEGORY_TEXTS = {{
    {ExpiryCategory::Zero, "zero", "0DTE"},
    {ExpiryCategory::Next, "next", "NEXT"},
    {ExpiryCategory::Weekly, "weekly", "WEEKLY"},
    {ExpiryCategory::Days30, "30d", "30D"},
    {ExpiryCategory::Days90, "90d", "90D"},
}};

constexpr const ExpiryCategoryTexts& expiry_category_texts(ExpiryCategory c) {
    return EXPIRY_CATEGORY_TEXTS[static_cast<std::size_t>(c)];
}

// The stored text of a category.
constexpr std::string_view to_text(ExpiryCategory c) { return expiry_category_texts(c).text; }
// The category of a stored text (exact match); none for any other text.
constexpr std::optional<ExpiryCategory> expiry_category_from_text(std::string_view text) {
    for (const ExpiryCategoryTexts& t : EXPIRY_CATEGORY_TEXTS)
        if (t.text == text) return t.category;
    return std::nullopt;
}
// The token a title and an Expiry choice show for a category.
constexpr std::string_view expiry_token(ExpiryCategory c) { return expiry_category_texts(c).token; }

// The category of `text` when `offered` holds it; none otherwise.
constexpr std::optional<ExpiryCategory> offered_category(std::span<const ExpiryCategory> offered,
                                                         std::string_view text) {
    const std::optional<ExpiryCategory> c = expiry_category_from_text(text);
    if (c && std::ranges::find(offered, *c) != offered.end()) return c;
    return std::nullopt;
}

}  // namespace pelko
