// The Output page: simple and advanced mode, recording, custom FFmpeg output,
// audio tracks and the replay buffer. Until the page is built, its loader and
// saver leave the profile's output keys as they are, and the page logic the
// frame connects does nothing.

#include "settings/window_basic_settings.hpp"

#include "ui_window_basic_settings.h"

void PopulateAACBitrates(std::initializer_list<QComboBox *>) {}

void VYNBasicSettings::LoadOutputSettings() {}

void VYNBasicSettings::SaveOutputSettings() {}

void VYNBasicSettings::LoadFormats() {}

void VYNBasicSettings::FillSimpleRecordingValues() {}

void VYNBasicSettings::UpdateAutomaticReplayBufferCheckboxes() {}

void VYNBasicSettings::UpdateStreamDelayEstimate() {}

void VYNBasicSettings::SimpleRecordingQualityChanged() {}

void VYNBasicSettings::SimpleRecordingQualityLosslessWarning(int) {}

void VYNBasicSettings::SimpleStreamingEncoderChanged() {}

void VYNBasicSettings::SimpleRecordingEncoderChanged() {}

void VYNBasicSettings::SimpleReplayBufferChanged() {}

void VYNBasicSettings::AdvOutSplitFileChanged() {}

void VYNBasicSettings::AdvReplayBufferChanged() {}

void VYNBasicSettings::AdvOutRecCheckWarnings() {}
