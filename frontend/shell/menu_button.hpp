#pragma once

// A push button with a menu on its right end: the right 30 pixels open the
// menu, the rest clicks the button; Return/Enter click, Space/Down open.

#include <QPushButton>

class MenuButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
