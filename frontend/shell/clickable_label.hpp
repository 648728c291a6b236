#pragma once

// Labels and lists with one extra signal: a label that reports presses, a
// list that reports getting the focus.

#include <QLabel>
#include <QListWidget>

class ClickableLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

class FocusList : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

signals:
    void GotFocus();

protected:
    void focusInEvent(QFocusEvent *event) override;
};
