#pragma once

// Adjustments of the platform's widget style: combo boxes that ignore the
// mouse wheel, and for the context bar disabled icons tinted towards the
// window's disabled background colour.

#include <QProxyStyle>

class VYNIgnoreWheelProxyStyle : public QProxyStyle
{
public:
    ~VYNIgnoreWheelProxyStyle() override = default;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;
};

class VYNContextBarProxyStyle : public VYNIgnoreWheelProxyStyle
{
public:
    QPixmap generatedIconPixmap(QIcon::Mode iconMode, const QPixmap &pixmap, const QStyleOption *option) const override;
};

// The disabled-icon tint on its own, for a background colour (r, g, b).
QImage TintDisabledIcon(const QImage &source, int r, int g, int b);
