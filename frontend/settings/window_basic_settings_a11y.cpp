// The Accessibility page: the colour overrides of the preview and the mixer.
// Until the page is built, its loader and saver leave the global colour keys
// as they are.

#include "settings/window_basic_settings.hpp"

#include "ui_window_basic_settings.h"

void VYNBasicSettings::LoadA11ySettings(bool) {}

void VYNBasicSettings::SaveA11ySettings() {}
