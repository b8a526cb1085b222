#pragma once
// The monkey's keys: the name one action carries from one seed to the next, made of the window it
// is in and the widget's own name (object name, else text, else tool tip, else accessible name),
// digits folded to '#'. A button whose text the program flips when it is pressed carries an object
// name, so its key is one action in both states. GUI thread only.

#include <string>

#include <QString>

class QObject;
class QWidget;

namespace pelko_e2e {

// Visible text without what changes by the minute: mnemonics dropped, runs of digits folded,
// spaces collapsed, cut short.
std::string fold(const QString& text);
// The folded text in single quotes.
std::string quoted(const QString& text);
// The widget's own name: "#objectName", else its text, tool tip or accessible name; empty for
// none.
std::string label_of(const QWidget* w);
std::string class_of(const QObject* o);
// The window a key starts with: the main window, a dialog by class (and its open tab when
// `with_page`), a message box by title, a menu by what opened it.
std::string window_key(const QWidget* top, bool with_page = true);
// Window, nearest named ancestor inside it, class and own name.
std::string key_of(const QWidget* w);

}  // namespace pelko_e2e
