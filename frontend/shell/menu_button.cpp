/*
 * Changes how a button reacts to keys and mouse presses only while it has a menu; without one,
 * both events fall through to QPushButton.
 */
#include "shell/menu_button.hpp"

#include <QKeyEvent>
#include <QMouseEvent>

void MenuButton::keyPressEvent(QKeyEvent *event)
{
    if (menu()) {
        switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
            emit clicked();
            return;
        case Qt::Key_Space:
        case Qt::Key_Down:
            showMenu();
            return;
        default:
            break;
        }
    }
    QPushButton::keyPressEvent(event);
}

void MenuButton::mousePressEvent(QMouseEvent *event)
{
    if (menu()) {
        // The split is 30 pixels from the right edge: with a width of 100, a press at x = 60 is 40
        // pixels from the edge and presses the button, while x = 80 opens the menu.
        if (width() - event->position().x() > 30.0)
            setDown(true);
        else
            showMenu();
        return;
    }
    QPushButton::mousePressEvent(event);
}
