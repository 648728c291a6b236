#pragma once

// Scroll areas that scroll in one direction only: the content is kept from
// growing wider (VScrollArea) or taller (HScrollArea) than the area.

#include <QScrollArea>

class VScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    using QScrollArea::QScrollArea;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

class HScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    using QScrollArea::QScrollArea;

protected:
    void resizeEvent(QResizeEvent *event) override;
};
