/*
 * Each area caps its content widget's width (VScrollArea) or height (HScrollArea) at the new size
 * before the base class handles the resize.
 */
#include "shell/scroll_areas.hpp"

#include <QResizeEvent>

void VScrollArea::resizeEvent(QResizeEvent *event)
{
    if (widget())
        widget()->setMaximumWidth(event->size().width());
    QScrollArea::resizeEvent(event);
}

void HScrollArea::resizeEvent(QResizeEvent *event)
{
    if (widget())
        widget()->setMaximumHeight(event->size().height());
    QScrollArea::resizeEvent(event);
}
