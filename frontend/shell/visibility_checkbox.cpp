/*
 * Constructors only, passing the parent on when given; otherwise the boxes behave as plain check
 * boxes.
 */
#include "shell/visibility_checkbox.hpp"

LockedCheckBox::LockedCheckBox() {}

LockedCheckBox::LockedCheckBox(QWidget *parent) : QCheckBox(parent) {}

VisibilityCheckBox::VisibilityCheckBox() {}

VisibilityCheckBox::VisibilityCheckBox(QWidget *parent) : QCheckBox(parent) {}
