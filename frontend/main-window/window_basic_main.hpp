#pragma once

#include "main-window/window_main.hpp"

// The program's main window.
class VYNBasic : public VYNMainWindow
{
    Q_OBJECT

public:
    explicit VYNBasic(QWidget *parent = nullptr);

    void VYNInit() override;
    void SetDisplayAffinity(QWindow *window) override;
};
