#pragma once

// A spin box and a check box that can be updated from code without raising
// their change signals.

#include <QCheckBox>
#include <QSpinBox>

class SilentUpdateSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    using QSpinBox::QSpinBox;

public slots:
    void setValueSilently(int val);
};

class SilentUpdateCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;

public slots:
    void setCheckedSilently(bool checked);
};
