// The windows of single sources opened from the main window: properties.

#include "main-window/window_basic_main.hpp"
#include "properties/window_basic_properties.hpp"

#include "ui_window_basic_main.h"

void VYNBasic::CreatePropertiesWindow(vyn_source_t *source)
{
    if (!source)
        return;

    if (properties) {
        if (!properties->close())
            return;
    }

    properties = new VYNBasicProperties(this, VYNSource(source));
    properties->Init();
    properties->setAttribute(Qt::WA_DeleteOnClose, true);
}

void VYNBasic::OpenProperties(VYNSource source)
{
    if (!source)
        source = SelectedSource();
    if (source)
        CreatePropertiesWindow(source);
}

void VYNBasic::on_actionSourceProperties_triggered()
{
    VYNSource source = SelectedSource();
    if (source)
        CreatePropertiesWindow(source);
}

void VYNBasic::on_sourcePropertiesButton_clicked()
{
    on_actionSourceProperties_triggered();
}
