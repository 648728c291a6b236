#pragma once

// Check boxes that style sheets draw as a lock or an eye, by class name.

#include <QCheckBox>

class LockedCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    LockedCheckBox();
    explicit LockedCheckBox(QWidget *parent);
};

class VisibilityCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    VisibilityCheckBox();
    explicit VisibilityCheckBox(QWidget *parent);
};
