// The Output page: simple and advanced mode, recording, custom FFmpeg output,
// audio tracks and the replay buffer. The audio bitrate lists are offered as
// the AAC encoders allow. Until the rest of the page is built, its loader and
// saver leave the profile's output keys as they are, and the page logic the
// frame connects does nothing.

#include "settings/window_basic_settings.hpp"

#include <QComboBox>
#include <QSignalBlocker>

#include "outputs/audio_encoders.hpp"

#include "ui_window_basic_settings.h"

void PopulateAACBitrates(std::initializer_list<QComboBox *> boxes)
{
    const AACBitrateMap &map = GetAACEncoderBitrateMap();
    if (map.empty())
        return;

    std::vector<std::pair<QString, QString>> pairs;
    for (const auto &[bitrate, encoder] : map)
        pairs.emplace_back(QString::number(bitrate), QString::fromUtf8(vyn_encoder_get_display_name(encoder.c_str())));

    // The lists change under the selection, which stays what it was: nothing
    // here is a change of the user's.
    for (QComboBox *box : boxes) {
        QSignalBlocker block(box);
        QString current = box->currentText();
        box->clear();
        for (const auto &[text, toolTip] : pairs) {
            box->addItem(text);
            box->setItemData(box->count() - 1, toolTip, Qt::ToolTipRole);
        }
        box->setCurrentText(current);
    }
}

void RestrictResetBitrates(std::initializer_list<QComboBox *> boxes, int maxBitrate)
{
    for (QComboBox *box : boxes) {
        QSignalBlocker block(box);
        int index = box->currentIndex();
        int topIndex = box->findText(QString::number(FindClosestAvailableAACBitrate(maxBitrate)));
        for (int i = box->count() - 1; i > topIndex; i--)
            box->removeItem(i);

        if (index > topIndex) {
            box->setCurrentText(QString::number(FindClosestAvailableAACBitrate(maxBitrate / 2)));
            box->setProperty("changed", true);
        } else {
            box->setCurrentIndex(index);
        }
    }
}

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
