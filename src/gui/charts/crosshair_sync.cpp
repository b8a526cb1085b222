// Process-wide crosshair time sync.
#include "gui/charts/crosshair_sync.h"

#include <algorithm>
#include <exception>

#include "gui/charts/crosshair_host.h"
#include "core/logger.h"

namespace pelko {

namespace {

Logger sync_log() { return get_logger("gui.panels.crosshair"); }

}  // namespace

CrosshairSync::CrosshairSync() = default;

// A chart tells its group from its own destructor, so a pointer left behind would lead it into a
// destroyed group. Only charts that still point here are reset.
CrosshairSync::~CrosshairSync() {
    for (const auto& m : _members)
        if (m && m->_sync == this) m->_sync = nullptr;
}

void CrosshairSync::join(CrosshairHost* chart) {
    // Null is ignored and dead entries are pruned first. A second entry for one chart would make
    // every broadcast call it twice.
    if (!chart) return;
    std::erase_if(_members, [](const QPointer<CrosshairHost>& m) { return m.isNull(); });
    for (const auto& m : _members)
        if (m.data() == chart) return;
    _members.emplace_back(chart);
}

void CrosshairSync::set_enabled_source(std::function<bool()> is_enabled, QObject* owner) {
    // An empty function becomes a constant false, so is_enabled never calls an empty
    // std::function, which would throw.
    _enabled = is_enabled ? std::move(is_enabled) : [] { return false; };
    // A null QPointer alone cannot tell "no owner given" from "owner destroyed"; this flag keeps
    // the two apart.
    _guarded = owner != nullptr;
    _enabled_owner = owner;
    refresh();
}

bool CrosshairSync::is_enabled() const {
    if (_guarded && _enabled_owner.isNull()) return false;
    // A source that throws counts as off, so a broadcast still goes out and clears the members.
    try {
        return _enabled();
    } catch (const std::exception& e) {
        sync_log()->error("[CROSSHAIR] enabled source failed: {}", e.what());
    } catch (...) {
        sync_log()->error("[CROSSHAIR] enabled source failed");
    }
    return false;
}

void CrosshairSync::publish(CrosshairHost* source, std::optional<double> t) {
    _source = source;
    _time = t;
    _broadcast();
}

void CrosshairSync::refresh() { _broadcast(); }

void CrosshairSync::leave(CrosshairHost* chart) {
    std::erase_if(_members, [chart](const QPointer<CrosshairHost>& m) { return m.isNull() || m.data() == chart; });
    // A moment published by another chart stays up when this one leaves.
    if (_source.data() != chart) return;
    _source = nullptr;
    if (!_time) return;
    _time.reset();
    _broadcast();
}

std::size_t CrosshairSync::member_count() const {
    return static_cast<std::size_t>(
        std::count_if(_members.begin(), _members.end(), [](const QPointer<CrosshairHost>& m) { return !m.isNull(); }));
}

void CrosshairSync::_broadcast() {
    // With sharing off the members are still called, with no moment, which clears what they drew.
    // _time itself is kept, so a refresh after switching on shows it again.
    const std::optional<double> moment = is_enabled() ? _time : std::nullopt;
    const CrosshairHost* source = _source.data();
    std::erase_if(_members, [](const QPointer<CrosshairHost>& m) { return m.isNull(); });
    // set_linked_time is virtual and may lead to a join or leave, which would invalidate iterators
    // into _members. The copied weak pointers still turn null if a chart dies during the loop.
    const std::vector<QPointer<CrosshairHost>> snapshot = _members;
    for (const auto& member : snapshot) {
        CrosshairHost* chart = member.data();
        if (!chart || chart == source) continue;
        try {
            chart->set_linked_time(moment);
        } catch (const std::exception& e) {
            sync_log()->error("[CROSSHAIR] sync to {} failed: {}", chart->_class_name(), e.what());
        } catch (...) {
            sync_log()->error("[CROSSHAIR] sync to {} failed: unknown error", chart->_class_name());
        }
    }
}

CrosshairSync& crosshair_sync() {
    // Never destroyed: charts may outlive static destruction order at exit.
    static CrosshairSync* const group = new CrosshairSync();
    return *group;
}

}  // namespace pelko
