// The Hotkeys page: one row per hotkey of the program and the engine's
// objects. Until the page is built, its loader and saver leave the bindings
// as they are.

#include "settings/window_basic_settings.hpp"

#include "ui_window_basic_settings.h"

void VYNBasicSettings::LoadHotkeySettings(vyn_hotkey_id) {}

void VYNBasicSettings::SaveHotkeySettings() {}

void VYNBasicSettings::ReloadHotkeys(vyn_hotkey_id) {}
