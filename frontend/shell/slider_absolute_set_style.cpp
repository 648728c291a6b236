/*
 * A proxy style that answers only SH_Slider_AbsoluteSetButtons itself, with the left and middle
 * button, and passes every other hint to the base style.
 */
#include "shell/slider_absolute_set_style.hpp"

SliderAbsoluteSetStyle::SliderAbsoluteSetStyle(const QString &baseStyle) : QProxyStyle(baseStyle) {}

SliderAbsoluteSetStyle::SliderAbsoluteSetStyle(QStyle *baseStyle) : QProxyStyle(baseStyle) {}

int SliderAbsoluteSetStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                      QStyleHintReturn *returnData) const
{
    if (hint == SH_Slider_AbsoluteSetButtons)
        return int(Qt::LeftButton | Qt::MiddleButton);
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
