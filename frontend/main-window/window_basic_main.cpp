#include "window_basic_main.hpp"

#include "shell/platform.hpp"
#include "shell/vyn_app.hpp"

VYNBasic::VYNBasic(QWidget *parent) : VYNMainWindow(parent)
{
    setWindowTitle(QString("VYN %1").arg(QString::fromStdString(VYNApp::GetVersionString())));
    resize(1280, 720);
}

void VYNBasic::VYNInit()
{
    show();
}

void VYNBasic::SetDisplayAffinity(QWindow *window)
{
    // Hiding windows from screen capture is not offered on this platform.
    if (!SetDisplayAffinitySupported())
        return;
    Q_UNUSED(window);
}
