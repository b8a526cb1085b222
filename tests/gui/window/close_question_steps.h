#pragma once
// The steps of a user's close that the close-question tests share: the window manager's close
// event, the half second the close waits, and the question's box and buttons.

#include <string>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "gui/window/close_question.h"
#include "main_window_fixture.h"

namespace pelko::test {

class CloseQuestionSteps : public MainWindowFixture {
protected:
    // The close event a window manager sends at the user's click; true when it was accepted.
    bool user_close() {
        QCloseEvent ev;
        QCoreApplication::sendEvent(window.get(), &ev);
        return ev.isAccepted();
    }
    // The half second of the close is over (the window's schedule runs it).
    void half_second() { EXPECT_EQ(run_scheduled(CLOSE_QUESTION_DELAY_MS), 1) << "one wait of the close"; }
    bool shut_down() const { return logs.contains("[MAIN] Closing application - starting cleanup..."); }
    // Lines logged at `level` (WARNING, ERROR) that contain `text`.
    int lines_at(const char* level, const std::string& text) const {
        int n = 0;
        for (const CapturedLine& line : logs.lines())
            n += line.level == level && line.message.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    QMessageBox* box() { return P::close_question(*window).box(); }
    // The question's button that reads `text`; none while no question stands.
    QAbstractButton* button(const char* text) {
        if (!box()) return nullptr;
        for (QAbstractButton* b : box()->buttons())
            if (b->text() == QString::fromUtf8(text)) return b;
        return nullptr;
    }
    void click(const char* text) {
        QAbstractButton* b = button(text);
        ASSERT_NE(b, nullptr) << "no button " << text;
        b->click();
    }
};

}  // namespace pelko::test
