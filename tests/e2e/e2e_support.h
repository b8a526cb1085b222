#pragma once
// What the modes of the end-to-end driver library share: reading its settings from the
// environment, finding the program's widgets by object and class name, and real pointer and key
// input through the X server's test extension (XTest). GUI thread only.

#include <string>

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <xcb/xcb.h>

class QLabel;
class QSlider;

namespace pelko_e2e {

inline constexpr const char* TRY_DEMO_BUTTON = "empty_download_btn";
inline constexpr const char* CARD = "empty_state_card";
inline constexpr const char* TIMELINE_CLASS = "pelko::TimeSlider";
inline constexpr const char* SCRUBBER = "time_slider_scrubber";
inline constexpr const char* CLOCK = "time_slider_clock";

// A mode that failed marks it here; the process then ends with code 3 whatever the loop returned.
void mark_failed();
bool failed();

int env_int(const char* name, int fallback);
std::string env_text(const char* name);

// "class 'objectName'", or "nothing".
std::string describe(const QObject* o);

// The visible main window, or null.
QWidget* main_window();
QWidget* find_named_widget(const char* name);
QWidget* find_class(const char* class_name);
template <class T>
T* find_named(const char* name) {
    return qobject_cast<T*>(find_named_widget(name));
}
// The scrubber inside the timeline bar: by its name, else the bar's one slider.
QSlider* find_scrubber();
QLabel* find_clock();
// Visible, exposed and fully opaque (a fading card is not yet there).
bool shown_on_screen(const QWidget* w);

// The widget's rectangle and a point of it on the X screen, in device pixels.
QRect device_rect(const QWidget* w);
QPoint device_point(const QWidget* w, QPoint local);
// A device point of the primary screen in Qt's logical pixels.
QPoint logical(QPoint device);

// The handle's rectangle and the groove's usable span, in the slider's own coordinates.
struct SliderGeometry {
    QRect handle;
    int span = 0;
    int groove_left = 0;
};
SliderGeometry slider_geometry(const QSlider& slider);

// Fake pointer and key input through the X server's test extension: what it sends is what a
// mouse and a keyboard would.
class XInput {
public:
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    bool ok() const { return _ok; }
    void move(QPoint p);
    void press(int button = 1);
    void release(int button = 1);
    // One stroke of the key with this X key code (9 is Escape on the server's default map).
    void key(int keycode);
    // What a window manager sends when the user closes the window from its title bar.
    void request_close(xcb_window_t window);

private:
    void fake(uint8_t type, uint8_t detail, QPoint p);
    xcb_atom_t atom(const char* name);

    xcb_connection_t* _conn = nullptr;
    xcb_window_t _root = 0;
    bool _ok = false;
};

// The monkey mode (monkey.cpp): starts it on the running application.
void start_monkey();
// The look mode: waits for the window to settle on what it opens with, prints it, closes.
void start_look();
// The live mode (live_gexbot.cpp): connects and reports the live status as it changes.
void start_live();
// The window-manager mode (window_manager.cpp): a floating panel and a click on the main window.
void start_wm();
// The roads mode (lock_roads.cpp): runs the measurement script's commands, reports the window.
void start_roads();

}  // namespace pelko_e2e
