/*
 * Turns what Qt knows about the running program's widgets into positions on the X screen and sends
 * input there over a separate X connection. A driver finds a widget by object or class name,
 * checks that it is really shown, converts a point of it to device pixels and passes that to
 * XInput. Lookups run afresh on each call and return null when nothing matches, so callers can
 * poll while the window is still being built. The failure flag is shared by the whole process and
 * is never cleared here.
 */
#include "e2e/e2e_support.h"

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWindow>

#include <xcb/xtest.h>

namespace pelko_e2e {

namespace {
bool g_failed = false;
}

void mark_failed() { g_failed = true; }
bool failed() { return g_failed; }

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // The whole text must be a positive number: "150" gives 150, while "12s" stops at the s and
    // "0" fails n > 0, so both give the fallback.
    return (end != nullptr && *end == '\0' && n > 0) ? static_cast<int>(n) : fallback;
}

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

std::string describe(const QObject* o) {
    if (o == nullptr) return "nothing";
    std::string text = o->metaObject()->className();
    if (!o->objectName().isEmpty()) text += " '" + o->objectName().toStdString() + "'";
    return text;
}

QWidget* main_window() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QMainWindow") && top->isVisible()) return top;
    return nullptr;
}

QWidget* find_named_widget(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // findChild looks only at descendants, so the top-level widget itself has to be compared
        // first.
        if (top->objectName() == QLatin1String(name)) return top;
        if (auto* found = top->findChild<QWidget*>(QString::fromLatin1(name))) return found;
    }
    return nullptr;
}

// inherits() compares meta-object names, so the name needs its namespace, and a subclass matches
// too.
QWidget* find_class(const char* class_name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits(class_name)) return top;
        for (QWidget* w : top->findChildren<QWidget*>())
            if (w->inherits(class_name)) return w;
    }
    return nullptr;
}

QSlider* find_scrubber() {
    QWidget* bar = find_class(TIMELINE_CLASS);
    if (bar == nullptr) return nullptr;
    if (auto* named = bar->findChild<QSlider*>(QString::fromLatin1(SCRUBBER))) return named;
    return bar->findChild<QSlider*>();
}

QLabel* find_clock() {
    QWidget* bar = find_class(TIMELINE_CLASS);
    return bar == nullptr ? nullptr : bar->findChild<QLabel*>(QString::fromLatin1(CLOCK));
}

bool shown_on_screen(const QWidget* w) {
    if (w == nullptr || !w->isVisible()) return false;
    const QWidget* top = w->window();
    const QWindow* handle = top->windowHandle();
    // isVisible() turns true before the window system has shown anything; isExposed() waits for
    // that.
    return handle != nullptr && handle->isExposed() && top->windowOpacity() >= 1.0;
}

QRect device_rect(const QWidget* w) {
    // Without a native window there is no ratio to ask for, so logical pixels count as device
    // pixels.
    const qreal dpr = w->window()->windowHandle() ? w->window()->windowHandle()->devicePixelRatio() : 1.0;
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    return QRect(qRound(origin.x() * dpr), qRound(origin.y() * dpr), qRound(w->width() * dpr),
                 qRound(w->height() * dpr));
}

QPoint device_point(const QWidget* w, QPoint local) {
    const qreal dpr = w->window()->windowHandle() ? w->window()->windowHandle()->devicePixelRatio() : 1.0;
    const QPoint global = w->mapToGlobal(local);
    return QPoint(qRound(global.x() * dpr), qRound(global.y() * dpr));
}

// Rounding can make this differ from the point first given to device_point: at a ratio of 1.5,
// logical 101 becomes device 152, which comes back as 101, yet device 151 also gives 101.
QPoint logical(QPoint device) {
    const qreal dpr = QGuiApplication::primaryScreen()->devicePixelRatio();
    return QPoint(qRound(device.x() / dpr), qRound(device.y() / dpr));
}

SliderGeometry slider_geometry(const QSlider& slider) {
    // QSlider's own initStyleOption is protected, so the option is filled by hand; a field left
    // out could shift the rectangles the style returns.
    QStyleOptionSlider opt;
    opt.initFrom(&slider);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = slider.orientation();
    opt.maximum = slider.maximum();
    opt.minimum = slider.minimum();
    opt.tickPosition = slider.tickPosition();
    opt.tickInterval = slider.tickInterval();
    opt.upsideDown = slider.invertedAppearance();
    opt.direction = slider.layoutDirection();
    // Position and value differ during a drag when tracking is off; the handle is drawn at the
    // position.
    opt.sliderPosition = slider.sliderPosition();
    opt.sliderValue = slider.value();
    opt.singleStep = slider.singleStep();
    opt.pageStep = slider.pageStep();
    SliderGeometry g;
    QStyle* style = slider.style();
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, &slider);
    g.handle = style->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &slider);
    g.groove_left = groove.x();
    // The handle's left edge travels this far: a groove of 300 and a handle of 20 leave 280.
    // Widths are used, so this holds for a horizontal slider.
    g.span = groove.width() - g.handle.width();
    return g;
}

XInput::XInput() {
    _conn = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, which the destructor still has to release.
    if (xcb_connection_has_error(_conn) != 0) return;
    // The connection owns this reply, so it must not be freed.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(_conn, &xcb_test_id);
    if (ext == nullptr || ext->present == 0) return;
    _root = xcb_setup_roots_iterator(xcb_get_setup(_conn)).data->root;
    _ok = true;
}

XInput::~XInput() {
    if (_conn != nullptr) xcb_disconnect(_conn);
}

void XInput::move(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, p); }
void XInput::press(int button) { fake(XCB_BUTTON_PRESS, static_cast<uint8_t>(button), {}); }
void XInput::release(int button) { fake(XCB_BUTTON_RELEASE, static_cast<uint8_t>(button), {}); }

void XInput::key(int keycode) {
    fake(XCB_KEY_PRESS, static_cast<uint8_t>(keycode), {});
    fake(XCB_KEY_RELEASE, static_cast<uint8_t>(keycode), {});
}

void XInput::request_close(xcb_window_t window) {
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t delete_window = atom("WM_DELETE_WINDOW");
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = delete_window;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(_conn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(_conn);
}

void XInput::fake(uint8_t type, uint8_t detail, QPoint p) {
    // Motion needs the root its coordinates refer to, and detail 0 makes them absolute. Buttons
    // and keys act wherever the pointer and focus are, so move must come before press.
    xcb_test_fake_input(_conn, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? _root : XCB_NONE,
                        static_cast<int16_t>(p.x()), static_cast<int16_t>(p.y()), 0);
    // Requests are buffered, and without the flush the input could stay in this process.
    xcb_flush(_conn);
}

xcb_atom_t XInput::atom(const char* name) {
    const auto cookie = xcb_intern_atom(_conn, 0, static_cast<uint16_t>(std::strlen(name)), name);
    // Waits for the server's answer; the reply is malloc'ed and ours to free, and free accepts
    // null.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(_conn, cookie, nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

}  // namespace pelko_e2e
