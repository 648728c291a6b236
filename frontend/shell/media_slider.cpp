/*
 * A seek bar that maps the pointer's x position onto its range on every move and emits that value
 * as the hovered one. A filter on the slider itself swallows wheel events and the Up and Down
 * keys. The style wrapper set in the constructor supplies the jump to a clicked position.
 */
#include "shell/media_slider.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleFactory>

#include <cmath>

#include "shell/slider_absolute_set_style.hpp"

MediaSlider::MediaSlider(QWidget *parent) : SliderIgnoreScroll(parent)
{
    installEventFilter(this);
    setMouseTracking(true);

    QString styleName = style()->objectName();
    auto *absoluteStyle = new SliderAbsoluteSetStyle(QStyleFactory::create(styleName));
    absoluteStyle->setParent(this);
    setStyle(absoluteStyle);
}

void MediaSlider::mouseMoveEvent(QMouseEvent *event)
{
    int x = int(std::lround(event->position().x()));
    int val = minimum();
    if (width() != 0)
        val += int((int64_t(maximum()) - minimum()) * x / width());
    val = std::clamp(val, minimum(), maximum());

    emit mediaSliderHovered(val);
    event->accept();
    SliderIgnoreScroll::mouseMoveEvent(event);
}

bool MediaSlider::eventFilter(QObject *obj, QEvent *event)
{
    if (obj == this) {
        if (event->type() == QEvent::Wheel)
            return true;
        if (event->type() == QEvent::KeyPress) {
            int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down)
                return true;
        }
    }
    return SliderIgnoreScroll::eventFilter(obj, event);
}
