#include "shell/double_slider.hpp"

#include <cmath>

DoubleSlider::DoubleSlider(QWidget *parent) : SliderIgnoreScroll(parent)
{
    connect(this, &DoubleSlider::valueChanged, this, &DoubleSlider::intValChanged);
}

void DoubleSlider::setDoubleConstraints(double min, double max, double step, double val)
{
    rangeMin = min;
    rangeMax = max;
    stepSize = step;

    setMinimum(0);
    setMaximum(int((max - min) / step));
    setSingleStep(1);
    setDoubleVal(val);
}

void DoubleSlider::intValChanged(int val)
{
    emit doubleValChanged(stepSize * (rangeMin / stepSize + val));
}

void DoubleSlider::setDoubleVal(double val)
{
    setValue(int(std::lround((val - rangeMin) / stepSize)));
}
