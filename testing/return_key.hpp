#pragma once

// Return as a user presses it in a dialog: the dialog is shown and has the
// keyboard, and the key goes to the widget that has the focus, from which Qt
// passes it on to the dialog when the widget does not take it.

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "process_until.hpp"

namespace vyn_test
{

// Shows the window as its opener does and waits until it has the keyboard,
// activating it again while a window shown just before (the main window at
// start-up) still takes the activation.
inline bool ShowWithKeyboard(QWidget *window)
{
    if (!window->isVisible())
        window->show();
    return ProcessUntil([&] {
        if (!window->isActiveWindow())
            window->activateWindow();
        return window->isActiveWindow() && QApplication::focusWidget();
    });
}

// Return on the widget that has the focus.
inline void PressReturn()
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
}

// Clicks the button as a user does. The click gives it the focus where
// buttons take the focus on a click, and in a dialog a button with the focus
// is the default (the one Return runs) as long as it keeps it, or for good
// when the dialog has no default of its own.
inline void ClickAsAUserDoes(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
}

// Moves the focus to the widget, as Tab does, and presses Return there.
inline bool PressReturnOn(QWidget *widget)
{
    widget->setFocus(Qt::TabFocusReason);
    if (!ProcessUntil([&] { return QApplication::focusWidget() == widget; }))
        return false;
    PressReturn();
    return true;
}

} // namespace vyn_test
