#pragma once

// The seek bar of the media controls: reports the value under the pointer,
// jumps to a clicked position and ignores the wheel and the Up/Down keys.

#include "shell/slider_ignore_scroll.hpp"

class MediaSlider : public SliderIgnoreScroll
{
    Q_OBJECT

public:
    explicit MediaSlider(QWidget *parent = nullptr);

signals:
    void mediaSliderHovered(int value);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *obj, QEvent *event) override;
};
