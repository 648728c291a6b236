#pragma once

// A slider and a spin box that take the mouse wheel only while they have the
// keyboard focus, so turning the wheel over a page scrolls the page instead
// of changing values on the way.

#include <QSlider>
#include <QSpinBox>

class SliderIgnoreScroll : public QSlider
{
    Q_OBJECT

public:
    explicit SliderIgnoreScroll(QWidget *parent = nullptr);
    SliderIgnoreScroll(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

class SpinBoxIgnoreScroll : public QSpinBox
{
    Q_OBJECT

public:
    explicit SpinBoxIgnoreScroll(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
