#pragma once

// A style under which a click on a slider's groove moves the handle straight
// to the clicked position (left and middle button) instead of paging.

#include <QProxyStyle>

class SliderAbsoluteSetStyle : public QProxyStyle
{
public:
    explicit SliderAbsoluteSetStyle(const QString &baseStyle);
    explicit SliderAbsoluteSetStyle(QStyle *baseStyle = nullptr);

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;
};
