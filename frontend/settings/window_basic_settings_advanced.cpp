// The Advanced page: exit confirmation, video colour, display sync, audio
// monitoring, recording names, stream delay, reconnection, network, browser
// acceleration and hotkey focus. Until the page is built, its loader and
// saver leave the keys as they are.

#include "settings/window_basic_settings.hpp"

#include "ui_window_basic_settings.h"

// The restart rule compares the browser acceleration with its state at load.
void VYNBasicSettings::LoadAdvancedSettings()
{
    prevBrowserAccel = ui->browserHWAccel->isChecked();
}

void VYNBasicSettings::SaveAdvancedSettings() {}

void VYNBasicSettings::LoadColorRanges() {}

void VYNBasicSettings::LoadColorSpaces() {}

void VYNBasicSettings::LoadColorFormats() {}

void VYNBasicSettings::FillAudioMonitoringDevices() {}
