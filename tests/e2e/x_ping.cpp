// Times how long a program's window takes to answer the X window manager's ping, as a window
// manager sees it: every interval it sends a _NET_WM_PING client message to the largest viewable
// window of the given process (its _NET_WM_PID) that lists _NET_WM_PING in WM_PROTOCOLS, and
// times the reply, which the program's GUI thread sends to the root window once it gets to the
// message. A window whose GUI thread is blocked answers nothing until it is free again.
//
// Standard output, one line each (times in Unix milliseconds, latencies in milliseconds):
//   target <when> 0x<window>     the window pinged from then on
//   ping <sent> <latency>        a ping and its answer
//   drop <sent> <age>            a ping to a window that went away (or was left for another)
//                                before it answered: its age then
//   lost <sent> <age>            a ping still unanswered when the pinger ended: its age then
// Ends on SIGTERM or SIGINT (printing its lost pings) or when the X server goes.
//
// Usage: pelko_e2e_x_ping <pid> [interval ms, 75]   (the X server from DISPLAY)

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <poll.h>

#include <xcb/xcb.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// Serials of the pinger's own pings, told apart from any the window manager sends.
constexpr std::uint32_t SERIAL_BASE = 0x50000000;
constexpr int RETARGET_MS = 400;

long long wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
double mono_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Pinger {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t wm_protocols = 0;
    xcb_atom_t net_wm_ping = 0;
    xcb_atom_t net_wm_pid = 0;
    std::uint32_t pid = 0;

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    bool owned_pingable(xcb_window_t w) {
        xcb_get_property_reply_t* p =
            xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        bool ours = p && p->format == 32 && xcb_get_property_value_length(p) == 4 &&
                    *static_cast<std::uint32_t*>(xcb_get_property_value(p)) == pid;
        std::free(p);
        if (!ours) return false;
        xcb_get_property_reply_t* q =
            xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, wm_protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
        bool ping = false;
        if (q && q->format == 32) {
            const auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(q));
            const int n = xcb_get_property_value_length(q) / 4;
            ping = std::find(atoms, atoms + n, net_wm_ping) != atoms + n;
        }
        std::free(q);
        return ping;
    }

    // Area of a viewable window, 0 otherwise.
    long viewable_area(xcb_window_t w) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        if (!viewable) return 0;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
        const long area = g ? static_cast<long>(g->width) * g->height : 0;
        std::free(g);
        return area;
    }

    std::vector<xcb_window_t> children(xcb_window_t w) {
        std::vector<xcb_window_t> out;
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr);
        if (!t) return out;
        const xcb_window_t* c = xcb_query_tree_children(t);
        out.assign(c, c + xcb_query_tree_children_length(t));
        std::free(t);
        return out;
    }

    // The top-levels sit on the root, or one level down inside a window manager's frames.
    xcb_window_t find_target() {
        xcb_window_t best = 0;
        long best_area = 0;
        const auto consider = [&](xcb_window_t w) {
            if (!owned_pingable(w)) return;
            const long area = viewable_area(w);
            if (area > best_area) {
                best = w;
                best_area = area;
            }
        };
        for (xcb_window_t top : children(root)) {
            consider(top);
            for (xcb_window_t inner : children(top)) consider(inner);
        }
        return best;
    }

    void ping(xcb_window_t target, std::uint32_t serial) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = target;
        ev.type = wm_protocols;
        ev.data.data32[0] = net_wm_ping;
        ev.data.data32[1] = serial;
        ev.data.data32[2] = target;
        xcb_send_event(conn, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(conn);
    }
};

struct Sent {
    long long wall = 0;
    double mono = 0;
    xcb_window_t window = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <pid> [interval ms]\n", argv[0]);
        return 2;
    }
    Pinger p;
    p.pid = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const int interval_ms = argc > 2 ? std::max(10, std::atoi(argv[2])) : 75;
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    int screen_no = 0;
    p.conn = xcb_connect(nullptr, &screen_no);
    if (xcb_connection_has_error(p.conn)) {
        std::fprintf(stderr, "no X server at DISPLAY\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(p.conn));
    for (int i = 0; i < screen_no; ++i) xcb_screen_next(&it);
    p.root = it.data->root;
    p.wm_protocols = p.atom("WM_PROTOCOLS");
    p.net_wm_ping = p.atom("_NET_WM_PING");
    p.net_wm_pid = p.atom("_NET_WM_PID");
    // The replies go to the root for those who select its structure notify or its substructure
    // redirect (Qt sends them so; other toolkits use the substructure notify): a window manager
    // holds the redirect, anyone may listen to the notifies.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(p.conn, p.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(p.conn);

    std::map<std::uint32_t, Sent> pending;
    std::uint32_t serial = SERIAL_BASE;
    xcb_window_t target = 0;
    double next_ping = mono_ms();
    double next_retarget = 0;
    const auto drop_pending_of = [&](xcb_window_t gone) {
        for (auto i = pending.begin(); i != pending.end();) {
            if (i->second.window != gone) {
                ++i;
                continue;
            }
            std::printf("drop %lld %.1f\n", i->second.wall, mono_ms() - i->second.mono);
            i = pending.erase(i);
        }
    };

    while (!g_stop && !xcb_connection_has_error(p.conn)) {
        const double now = mono_ms();
        if (now >= next_retarget) {
            next_retarget = now + RETARGET_MS;
            const xcb_window_t found = p.find_target();
            if (found != target) {
                if (target != 0) drop_pending_of(target);
                target = found;
                std::printf("target %lld 0x%x\n", wall_ms(), target);
            }
        }
        if (now >= next_ping) {
            next_ping += interval_ms;
            if (next_ping < now) next_ping = now + interval_ms;
            if (target != 0) {
                pending[++serial] = Sent{wall_ms(), mono_ms(), target};
                p.ping(target, serial);
            }
        }
        std::fflush(stdout);
        pollfd fd{xcb_get_file_descriptor(p.conn), POLLIN, 0};
        const int wait = static_cast<int>(std::max(1.0, std::min(next_ping, next_retarget) - mono_ms()));
        ::poll(&fd, 1, wait);
        while (xcb_generic_event_t* e = xcb_poll_for_event(p.conn)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == p.wm_protocols && m->data.data32[0] == p.net_wm_ping) {
                    const auto i = pending.find(m->data.data32[1]);
                    if (i != pending.end()) {
                        std::printf("ping %lld %.1f\n", i->second.wall, mono_ms() - i->second.mono);
                        pending.erase(i);
                    }
                }
            } else if ((e->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
                const auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
                if (d->window == target) next_retarget = 0;
            }
            std::free(e);
        }
    }
    for (const auto& [s, sent] : pending) std::printf("lost %lld %.1f\n", sent.wall, mono_ms() - sent.mono);
    std::fflush(stdout);
    xcb_disconnect(p.conn);
    return 0;
}
