#include "autoconfig/window_autoconfig.hpp"

#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

AutoConfig::AutoConfig(QWidget *parent) : QWizard(parent)
{
    setObjectName("AutoConfig");
    setWindowTitle(QTStr("Basic.AutoConfig"));
    EnableThreadedMessageBoxes(true);
}

AutoConfig::~AutoConfig()
{
    EnableThreadedMessageBoxes(false);
}
