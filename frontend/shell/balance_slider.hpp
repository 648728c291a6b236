#pragma once

// The balance slider of the audio rows: a double click is reported (the owner
// centres the balance) instead of being handled by the slider.

#include <QSlider>

class BalanceSlider : public QSlider
{
    Q_OBJECT

public:
    using QSlider::QSlider;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
