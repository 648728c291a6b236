#pragma once

// A slider over a real range: positions are whole steps from the minimum.

#include "shell/slider_ignore_scroll.hpp"

class DoubleSlider : public SliderIgnoreScroll
{
    Q_OBJECT

public:
    explicit DoubleSlider(QWidget *parent = nullptr);

    void setDoubleConstraints(double min, double max, double step, double val);

signals:
    void doubleValChanged(double val);

public slots:
    void intValChanged(int val);
    void setDoubleVal(double val);

private:
    double rangeMin = 0.0;
    double rangeMax = 0.0;
    double stepSize = 1.0;
};
