#pragma once

// A slider over a real range: positions are whole steps from the minimum.

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include "shell/slider_ignore_scroll.hpp"

class DoubleSlider : public SliderIgnoreScroll
{
    Q_OBJECT

public:
    explicit DoubleSlider(QWidget *parent = nullptr);

    void setDoubleConstraints(double min, double max, double step, double val);

    // The real value of the position, and of the range and its step.
    double doubleValue() const;
    double doubleMinimum() const { return rangeMin; }
    double doubleMaximum() const { return rangeMax; }
    double doubleStep() const { return stepSize; }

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

// Screen readers read a DoubleSlider's real value, which the spin box beside
// it shows, not the number of its position, and set it as a real value.
class DoubleSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit DoubleSliderAccessible(QWidget *widget);

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

private:
    DoubleSlider *slider() const;
};
