// The Audio page: sample rate, speaker layout, the global audio devices, the
// level meters, low-latency buffering and the push-to-mute and push-to-talk
// rows. Until the page is built, its loader and saver leave the profile's
// audio keys as they are, and the page logic the frame connects does nothing.

#include "settings/window_basic_settings.hpp"

#include "ui_window_basic_settings.h"

void VYNBasicSettings::LoadAudioSettings() {}

void VYNBasicSettings::SaveAudioSettings() {}

void VYNBasicSettings::ReloadAudioSources() {}

void VYNBasicSettings::SurroundWarning(int) {}

void VYNBasicSettings::SpeakerLayoutChanged(int) {}

void VYNBasicSettings::LowLatencyBufferingChanged(bool) {}

void VYNBasicSettings::UpdateAudioWarnings() {}
