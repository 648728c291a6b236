/*
 * Maps a real range onto integer slider positions: position 0 is the minimum and each position is
 * one step above the last. The slider's int valueChanged becomes a real doubleValChanged, and
 * DoubleSliderAccessible reports and accepts real values through Qt's accessible value interface.
 */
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
    // Example: min 0.5, max 2.0 and step 0.25 give positions 0 to 6. The count is truncated, so
    // min 0, max 1.0 and step 0.3 give a top position of 0.9.
    setMaximum(int((max - min) / step));
    setSingleStep(1);
    setDoubleVal(val);
}

double DoubleSlider::doubleValue() const
{
    // Position 2 of that example: 0.25 × (0.5 / 0.25 + 2) = 1.0.
    return stepSize * (rangeMin / stepSize + value());
}

void DoubleSlider::intValChanged(int val)
{
    emit doubleValChanged(stepSize * (rangeMin / stepSize + val));
}

void DoubleSlider::setDoubleVal(double val)
{
    // Rounds to the nearest position: 1.1 gives lround(0.6 / 0.25) = lround(2.4) = 2, which is
    // 1.0. setValue then clamps the result to the range.
    setValue(int(std::lround((val - rangeMin) / stepSize)));
}

DoubleSliderAccessible::DoubleSliderAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Slider) {}

DoubleSlider *DoubleSliderAccessible::slider() const
{
    return qobject_cast<DoubleSlider *>(object());
}

QVariant DoubleSliderAccessible::currentValue() const
{
    return slider()->doubleValue();
}

void DoubleSliderAccessible::setCurrentValue(const QVariant &value)
{
    bool isNumber = false;
    double real = value.toDouble(&isNumber);
    // Values that are not numbers, or not finite, leave the slider where it is.
    if (isNumber && std::isfinite(real))
        slider()->setDoubleVal(real);
}

QVariant DoubleSliderAccessible::maximumValue() const
{
    return slider()->doubleMaximum();
}

QVariant DoubleSliderAccessible::minimumValue() const
{
    return slider()->doubleMinimum();
}

QVariant DoubleSliderAccessible::minimumStepSize() const
{
    return slider()->doubleStep();
}

QAccessible::Role DoubleSliderAccessible::role() const
{
    return QAccessible::Slider;
}

QString DoubleSliderAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return QString::number(slider()->doubleValue());
    return QAccessibleWidget::text(t);
}

void *DoubleSliderAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}
