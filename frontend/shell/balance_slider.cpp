/*
 * Reports double clicks through doubleClicked and accepts them, so QSlider never handles them.
 */
#include "shell/balance_slider.hpp"

#include <QMouseEvent>

void BalanceSlider::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit doubleClicked();
    event->accept();
}
