#pragma once
// Strict Qt messages for widget and painting tests: once installed, any Qt warning, critical or
// fatal during a test fails that test, unless an ExpectQtWarning in scope names it (a style sheet
// Qt cannot parse, a painter warning, an SVG the renderer refuses).

#include <string>

namespace pelko::test {

void install_strict_qt_messages();

class ExpectQtWarning final {
public:
    // Accepts every warning containing `fragment` while it lives; expects at least `min_count`.
    explicit ExpectQtWarning(std::string fragment, int min_count = 1);
    ~ExpectQtWarning();
    ExpectQtWarning(const ExpectQtWarning&) = delete;
    ExpectQtWarning& operator=(const ExpectQtWarning&) = delete;
    int seen() const;

private:
    std::string _fragment;
    int _min_count;
    int _seen = 0;
    friend struct QtMessageState;
};

}  // namespace pelko::test
