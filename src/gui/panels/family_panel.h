#pragma once
// The middle base of the three panel families (exposure, heatmap, time series): what each family
// shares above its base panel. A family is a fixed table of slots, one panel class behind them;
// a slot id outside the table, or a stored spec that is not text, is the family's one error. Each
// family offers some of the expiry categories and shows each by its token, and keeps the expiry
// the user chose apart from the one shown, with the Expiry list's labels and signature.
//
// A template over the panel's own base (BasePanel, or TimeseriesPanelBase for the time-series
// family), so each family keeps its base and the shared part is written once. It declares no
// signals: the shared ones are BasePanel's. GUI thread only.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "managers/expiry_category.h"

namespace pelko {

// One slot of a panel family: its id, the source it shows when nothing is stored, the icon and
// short name of its identity, and (exposure slots) the key of its stored profile.
struct FamilySlot {
    std::string_view id;
    std::string_view default_source;
    std::string_view icon = {};
    std::string_view short_name = {};
    std::string_view baseline_key = {};
};

// A slot id that is not one of the family's slots, or a stored spec that is not text.
class FamilyPanelError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The slot of `slot_id` in `offered_slots`; throws FamilyPanelError ("unknown <family> slot '<id>'") for
// any other text.
const FamilySlot& family_slot_of(std::span<const FamilySlot> offered_slots, std::string_view slot_id, std::string_view family);

// The token of `category` when `offered` holds it, else the same day's ("0DTE").
std::string category_token_of(std::span<const ExpiryCategory> offered, std::string_view category);

template <class Base>
class FamilyPanel : public Base {
protected:
    template <class... Args>
    explicit FamilyPanel(std::span<const ExpiryCategory> offered, Args&&... base_args)
        : Base(std::forward<Args>(base_args)...), _offered(offered) {}

    // The categories the family offers, in its order.
    std::span<const ExpiryCategory> _offered_categories() const { return _offered; }
    // The token of a category; "0DTE" for one the family does not offer.
    std::string _token_of(std::string_view category) const { return category_token_of(_offered, category); }
    // Every token the family can show, in its order (the dropdown sizes itself on them).
    std::vector<std::string> _category_tokens() const {
        std::vector<std::string> out;
        out.reserve(_offered.size());
        for (const ExpiryCategory c : _offered) out.emplace_back(expiry_token(c));
        return out;
    }

    // The expiry the user chose; the one shown falls back to 0DTE while a frame cannot serve it.
    std::string _last_user_category = "zero";
    std::map<std::string, std::string, std::less<>> _expiry_labels;  // token -> category
    std::optional<std::vector<std::string>> _expiry_sig;             // the categories listed

private:
    std::span<const ExpiryCategory> _offered;
};

}  // namespace pelko
