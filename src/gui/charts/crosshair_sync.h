#pragma once
// The process-wide group of time-axis charts that share the hovered moment. The hovered chart
// publishes the epoch of its snapped data point; every other member draws that moment. Only time
// is shared. Whether sharing is on is asked, every time, of the enabled source (the top bar's
// toggle); until one is given, sharing is off.
//
// Members are held weakly: a destroyed chart drops out by itself, and a chart tells the group from
// its destructor, so that a publisher destroyed while hovered clears the moment on the others
// instead of leaving them on a stale one. A member whose set_linked_time throws is logged and the
// others are still told.
//
// GUI thread only; publishing and broadcasting are direct calls (no signals, no lock).

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>

namespace pelko {

class CrosshairHost;

class CrosshairSync final {
public:
    // crosshair_sync() gives the process's group; tests build private ones.
    CrosshairSync();
    // Members still alive forget this group.
    ~CrosshairSync();
    CrosshairSync(const CrosshairSync&) = delete;
    CrosshairSync& operator=(const CrosshairSync&) = delete;

    // Adds a member, held weakly; joining twice changes nothing.
    void join(CrosshairHost* chart);
    // Stores the enabled source and broadcasts at once. With `owner`, the source counts as off
    // once that object is destroyed (the toggle during window teardown).
    void set_enabled_source(std::function<bool()> is_enabled, QObject* owner = nullptr);
    bool is_enabled() const;
    // Stores the publisher (weakly) and the moment, whether or not sharing is on, then broadcasts.
    void publish(CrosshairHost* source, std::optional<double> t);
    // Broadcasts the current state again; called when the toggle flips.
    void refresh();
    // A member is being destroyed: it leaves, and if it published the standing moment, the moment
    // is cleared on every other member.
    void leave(CrosshairHost* chart);

    std::optional<double> time() const { return _time; }
    std::size_t member_count() const;

private:
    void _broadcast();

    std::vector<QPointer<CrosshairHost>> _members;
    std::function<bool()> _enabled = [] { return false; };
    bool _guarded = false;
    QPointer<QObject> _enabled_owner;
    QPointer<CrosshairHost> _source;
    std::optional<double> _time;
};

// The process's one group, created on first use and kept until the process ends.
CrosshairSync& crosshair_sync();

}  // namespace pelko
