#pragma once

// Base of the main window's docks: closing one warns (until the user asks
// not to be told again) that docks come back through the Docks menu.

#include <QDockWidget>

class VYNDock : public QDockWidget
{
    Q_OBJECT

public:
    using QDockWidget::QDockWidget;

protected:
    void closeEvent(QCloseEvent *event) override;
};
