/*
 * Two lookups behind the family template: a slot id that matches no slot throws, while a category
 * that is not offered falls back to the token of ExpiryCategory::Zero.
 */
#include "gui/panels/family_panel.h"

namespace pelko {

const FamilySlot& family_slot_of(std::span<const FamilySlot> offered_slots, std::string_view slot_id, std::string_view family) {
    for (const FamilySlot& slot : offered_slots)
        if (slot.id == slot_id) return slot;
    throw FamilyPanelError("unknown " + std::string(family) + " slot '" + std::string(slot_id) + "'");
}

std::string category_token_of(std::span<const ExpiryCategory> offered, std::string_view category) {
    return std::string(expiry_token(offered_category(offered, category).value_or(ExpiryCategory::Zero)));
}

}  // namespace pelko
