/*
 * Emits clicked on any mouse press, and GotFocus after QListWidget has handled the focus.
 */
#include "shell/clickable_label.hpp"

#include <QMouseEvent>

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    emit clicked();
    event->accept();
}

void FocusList::focusInEvent(QFocusEvent *event)
{
    QListWidget::focusInEvent(event);
    emit GotFocus();
}
