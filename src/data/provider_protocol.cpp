/*
 * Turns stored capability names back into flags and handles the set-up and callback release shared
 * by all connection managers.
 */
#include "data/provider_protocol.h"

namespace pelko {

std::optional<Capability> capability_from_name(std::string_view name) {
    // Compares against to_string's exact text, case included, so both directions share one set of
    // names.
    for (Capability c : CAPABILITIES)
        if (to_string(c) == name) return c;
    return std::nullopt;
}

FeedConnectionManager::FeedConnectionManager(QObject* parent) : QObject(parent) {
    // Frames cross from feed threads to the GUI thread through queued connections.
    qRegisterMetaType<DataPackagePtr>("pelko::DataPackagePtr");
}

FeedConnectionManager::~FeedConnectionManager() = default;

// Emptying a slot also destroys whatever its callable captured. A newly added slot needs its line
// here.
void FeedConnectionManager::clear_callbacks() {
    on_connection_success = nullptr;
    on_connection_failed = nullptr;
    on_disconnected = nullptr;
    on_connection_lost = nullptr;
    on_futures_disabled = nullptr;
    on_daily_references_late = nullptr;
    on_progress = nullptr;
    on_greeks_unavailable = nullptr;
    on_planned_reconnect = nullptr;
    on_feed_notice = nullptr;
    on_feed_unanswered = nullptr;
    weekly_gex_in_memory = nullptr;
    expiry_chain_retake_due = nullptr;
}

}  // namespace pelko
