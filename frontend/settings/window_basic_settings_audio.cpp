// The Audio page: sample rate, speaker layout, the six global audio devices,
// the level meters, low-latency buffering and one push-to-mute and
// push-to-talk row per audio source.
//
// The push-to rows follow the engine: each row's widgets are connected to
// the source's push-to signals, which may arrive on any thread and only post
// a silent update to the widget, so a change made elsewhere is shown without
// marking the page. When a source comes or goes the rows are rebuilt; the
// edits pending in the rows of the other sources are carried over.

#include "settings/window_basic_settings.hpp"

#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QDialogButtonBox>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <optional>

#include <util/config-file.h>

#include "main-window/window_basic_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/source_label.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_settings.h"

namespace
{

// Indexed by position in the channelSetup combo. Loading looks up the stored name here to pick an
// index, and saving writes the name at the current index, so the combo and this list must stay in
// the same order.
const char *const channelSetups[] = {"Mono", "Stereo", "2.1", "4.0", "4.1", "5.1", "7.1"};

// Every layout except Mono and Stereo counts as surround. The comparison is against the combo's
// visible text.
bool IsSurround(const QString &layout)
{
    for (const char *surround : {"2.1", "4.0", "4.1", "5.1", "7.1"}) {
        if (layout == surround)
            return true;
    }
    return false;
}

// The engine keeps delays as 64-bit milliseconds; the spin box shows what
// fits its range rather than a wrapped number.
int DelayForSpinBox(long long delay)
{
    // For example, a delay of 3000000000 ms shows as 2147483647, and a negative value shows as 0.
    return int(std::clamp<long long>(delay, 0, INT_MAX));
}

// The engine's signal calls this with the row's widget as data. With the default connection,
// invokeMethod runs the slot directly when the signal comes on the widget's thread and queues it
// otherwise. Push-to-talk rows use the same callback, since both signals carry an "enabled" value.
void PushToMuteChanged(void *data, calldata_t *params)
{
    QMetaObject::invokeMethod(static_cast<QObject *>(data), "setCheckedSilently",
                              Q_ARG(bool, calldata_bool(params, "enabled")));
}

// The 64-bit delay goes through DelayForSpinBox before it is posted, so the spin box never
// receives a value outside its range.
void PushToDelayChanged(void *data, calldata_t *params)
{
    QMetaObject::invokeMethod(static_cast<QObject *>(data), "setValueSilently",
                              Q_ARG(int, DelayForSpinBox(calldata_int(params, "delay"))));
}

// What the user changed in one row and has not saved.
struct PendingRow {
    // An empty optional means the widget was not marked changed. Only filled fields are restored
    // after a rebuild.
    std::optional<bool> pushToMute;
    std::optional<int> pushToMuteDelay;
    std::optional<bool> pushToTalk;
    std::optional<int> pushToTalkDelay;
};

// Reads a widget's value only when its "changed" property is true. A null widget yields no value.
template <typename T, typename Get> std::optional<T> PendingValue(QWidget *widget, Get get)
{
    if (widget && widget->property("changed").toBool())
        return get();
    return std::nullopt;
}

} // namespace

void VYNBasicSettings::LoadAudioSettings()
{
    config_t *profile = main->Config();
    uint32_t sampleRate = uint32_t(config_get_uint(profile, "Audio", "SampleRate"));
    const char *speakers = config_get_string(profile, "Audio", "ChannelSetup");
    double meterDecayRate = config_get_double(profile, "Audio", "MeterDecayRate");
    uint32_t peakMeterType = uint32_t(config_get_uint(profile, "Audio", "PeakMeterType"));
    bool lowLatency = config_get_bool(App()->GlobalConfigFile(), "Audio", "LowLatencyAudioBuffering");

    // Set before any combo changes, so SurroundWarning and LowLatencyBufferingChanged, which both
    // check it, accept the loaded values without asking.
    loading = true;

    // Any stored rate other than 48000 shows as 44.1 kHz. If the combo lacks that text, the
    // current selection stays.
    int rateIndex = ui->sampleRate->findText(sampleRate == 48000 ? "48 kHz" : "44.1 kHz", Qt::MatchExactly);
    if (rateIndex != -1)
        ui->sampleRate->setCurrentIndex(rateIndex);

    // Starts at 1, the Stereo entry, so a missing or unknown layout shows as Stereo.
    int layoutIndex = 1;
    for (int i = 0; i < int(std::size(channelSetups)); i++) {
        if (speakers && strcmp(speakers, channelSetups[i]) == 0)
            layoutIndex = i;
    }
    ui->channelSetup->setCurrentIndex(layoutIndex);

    // An exact comparison against the two values that saving writes for indices 1 and 2. Every
    // other stored rate selects index 0, and saving index 0 writes 23.53.
    if (meterDecayRate == 11.76)
        ui->meterDecayRate->setCurrentIndex(1);
    else if (meterDecayRate == 8.57)
        ui->meterDecayRate->setCurrentIndex(2);
    else
        ui->meterDecayRate->setCurrentIndex(0);
    // The stored number is used directly as the combo index.
    ui->peakMeterType->setCurrentIndex(int(peakMeterType));
    ui->lowLatencyBuffering->setChecked(lowLatency);

    // The device combos are filled before the source rows, and both happen while loading is set.
    LoadAudioDevices();
    LoadAudioSources(false);

    loading = false;
}

void VYNBasicSettings::LoadAudioDevices()
{
    // Each engine source type builds its property list once, and every combo of that type is
    // filled from the same device_id property. Each combo is paired with the output channel it
    // shows: the desktop slots use channels 1 and 2, the aux slots 3 to 6.
    struct Slots {
        const char *type;
        std::vector<std::pair<QComboBox *, int>> combos;
    } types[] = {
        {App()->InputAudioSource(),
         {{ui->auxAudioDevice1, 3}, {ui->auxAudioDevice2, 4}, {ui->auxAudioDevice3, 5}, {ui->auxAudioDevice4, 6}}},
        {App()->OutputAudioSource(), {{ui->desktopAudioDevice1, 1}, {ui->desktopAudioDevice2, 2}}},
    };

    for (const Slots &type : types) {
        vyn_properties_t *props = vyn_get_source_properties(type.type);
        // When a type has no properties, its combos are neither cleared nor refilled.
        if (!props)
            continue;
        vyn_property_t *devices = vyn_properties_get(props, "device_id");
        for (const auto &[combo, channel] : type.combos) {
            combo->clear();
            LoadListValues(combo, devices, channel);
        }
        // The property list is destroyed only after every combo of its type is filled, since the
        // device property belongs to it.
        vyn_properties_destroy(props);
    }

    // Sample rate and speaker layout are locked while video is active.
    if (vyn_video_active()) {
        ui->sampleRate->setEnabled(false);
        ui->channelSetup->setEnabled(false);
    }
}

void VYNBasicSettings::LoadListValues(QComboBox *widget, vyn_property_t *prop, int channel)
{
    // The device in use is read from the settings of the source on this channel. A missing id is
    // treated as empty.
    std::string deviceId;
    bool hasSource = false;
    if (VYNSourceAutoRelease source = vyn_get_output_source(uint32_t(channel))) {
        VYNDataAutoRelease settings = vyn_source_get_settings(source);
        const char *id = vyn_data_get_string(settings, "device_id");
        deviceId = id ? id : "";
        hasSource = true;
    }

    // The Disabled entry always comes first, with data "disabled". When no source sits on the
    // channel it stays selected, because it was the first item added to the cleared combo.
    widget->addItem(QTStr("Basic.Settings.Audio.Disabled"), "disabled");
    size_t count = prop ? vyn_property_list_item_count(prop) : 0;
    for (size_t i = 0; i < count; i++) {
        widget->addItem(QString::fromUtf8(vyn_property_list_item_name(prop, i)),
                        QString::fromUtf8(vyn_property_list_item_string(prop, i)));
    }

    if (!hasSource)
        return;

    // The id is matched exactly and case-sensitively against the item data.
    int index =
        widget->findData(QString::fromStdString(deviceId), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index != -1) {
        widget->setCurrentIndex(index);
        return;
    }

    // A device that is not plugged in stays selected under a name that says so.
    widget->insertItem(0, QTStr("Basic.Settings.Audio.UnknownAudioDevice"), QString::fromStdString(deviceId));
    // The inserted entry keeps the stored id as its data, so the selection still carries the
    // source's current device.
    widget->setCurrentIndex(0);
    // The combo's label is found through the form layout. If the group box does not use a
    // QFormLayout, or the combo is not in it, the combo gets its entry but the label is left as it
    // is.
    auto *form = qobject_cast<QFormLayout *>(ui->audioDevicesGroupBox->layout());
    if (!form)
        return;
    int row = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(widget, &row, &role);
    if (row < 0)
        return;
    if (QLayoutItem *labelItem = form->itemAt(row, QFormLayout::LabelRole)) {
        if (auto *label = qobject_cast<QLabel *>(labelItem->widget())) {
            // Renaming the label to errorLabel lets style rules keyed on that object name apply.
            // Unpolish and polish make the style re-evaluate the label now, since changing the
            // object name alone does not restyle it.
            label->setObjectName("errorLabel");
            label->style()->unpolish(label);
            label->style()->polish(label);
        }
    }
}

void VYNBasicSettings::LoadAudioSources(bool keepEdits)
{
    // The edits of rows whose sources stay, by source.
    std::map<vyn_source_t *, PendingRow> pending;
    // Pending edits are collected only on a rebuild; the first load starts every row unchanged.
    if (keepEdits) {
        for (const PushToRow &row : pushToRows) {
            VYNSourceAutoRelease source = vyn_weak_source_get_source(row.source);
            // A row whose source no longer exists loses its edits.
            if (!source)
                continue;
            PendingRow edits;
            edits.pushToMute = PendingValue<bool>(row.pushToMute, [&] { return row.pushToMute->isChecked(); });
            edits.pushToMuteDelay =
                PendingValue<int>(row.pushToMuteDelay, [&] { return row.pushToMuteDelay->value(); });
            edits.pushToTalk = PendingValue<bool>(row.pushToTalk, [&] { return row.pushToTalk->isChecked(); });
            edits.pushToTalkDelay =
                PendingValue<int>(row.pushToTalkDelay, [&] { return row.pushToTalkDelay->value(); });
            // Keyed by the live source pointer, which addRow looks up for each source it
            // enumerates.
            pending[source.Get()] = edits;
        }
    }

    // The old rows go once their signals have returned: a row's label may
    // be what asked for this rebuild.
    if (ui->audioSourceLayout->rowCount() > 0) {
        // Only row 0 is taken out, because all source rows live in the single container widget
        // added as that row.
        QFormLayout::TakeRowResult old = ui->audioSourceLayout->takeRow(0);
        if (old.fieldItem) {
            if (QWidget *widget = old.fieldItem->widget())
                widget->deleteLater();
            // The layout item is deleted at once; only the widget waits for deleteLater.
            delete old.fieldItem;
        }
    }

    auto *layout = new QFormLayout();
    layout->setVerticalSpacing(15);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    // The engine stops reaching the old widgets before they go.
    while (!pushToSignals.empty())
        pushToSignals.pop_back();
    // The rows are cleared only after the connections to their widgets are gone.
    pushToRows.clear();

    auto *container = new QWidget();
    container->setLayout(layout);
    // The new container becomes row 0, which the next rebuild takes out.
    ui->audioSourceLayout->addRow(container);

    const QString ptmText = QTStr("Basic.Settings.Audio.EnablePushToMute");
    const QString ptmDelayText = QTStr("Basic.Settings.Audio.PushToMuteDelay");
    const QString pttText = QTStr("Basic.Settings.Audio.EnablePushToTalk");
    const QString pttDelayText = QTStr("Basic.Settings.Audio.PushToTalkDelay");

    auto addRow = [&](vyn_source_t *source) {
        auto *form = new QFormLayout();
        form->setVerticalSpacing(0);
        form->setHorizontalSpacing(5);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

        auto makeCheck = [&](const QString &text, bool checked) {
            auto *box = new SilentUpdateCheckBox();
            box->setText(text);
            box->setChecked(checked);
            form->addRow(box);
            return box;
        };
        auto makeDelay = [&](const QString &text, uint64_t delay) {
            auto *spin = new SilentUpdateSpinBox();
            // A non-breaking space keeps the unit on the same line as the number.
            spin->setSuffix(QString(QChar(0x00A0)) + "ms");
            // The range is set before the value. With QSpinBox's default maximum of 99, a delay
            // such as 300 would be clipped.
            spin->setRange(0, INT_MAX);
            // The delay is capped at LLONG_MAX before the signed cast, so a very large unsigned
            // value cannot turn negative; it is then clamped to the spin box range.
            spin->setValue(DelayForSpinBox((long long)std::min<uint64_t>(delay, uint64_t(LLONG_MAX))));
            form->addRow(text, spin);
            return spin;
        };

        PushToRow row;
        row.pushToMute = makeCheck(ptmText, vyn_source_push_to_mute_enabled(source));
        row.pushToMuteDelay = makeDelay(ptmDelayText, vyn_source_get_push_to_mute_delay(source));
        row.pushToTalk = makeCheck(pttText, vyn_source_push_to_talk_enabled(source));
        row.pushToTalkDelay = makeDelay(pttDelayText, vyn_source_get_push_to_talk_delay(source));

        // Edits the user had pending in this row come back, still pending.
        auto found = pending.find(source);
        // Restoring happens before any signal is connected, so setting the old values does not
        // call AudioChanged; instead the widgets are marked changed directly.
        if (found != pending.end()) {
            const PendingRow &edits = found->second;
            auto restore = [](QWidget *widget, auto value, auto set) {
                if (value) {
                    set(*value);
                    widget->setProperty("changed", true);
                }
            };
            restore(row.pushToMute, edits.pushToMute, [&](bool v) { row.pushToMute->setChecked(v); });
            restore(row.pushToMuteDelay, edits.pushToMuteDelay, [&](int v) { row.pushToMuteDelay->setValue(v); });
            restore(row.pushToTalk, edits.pushToTalk, [&](bool v) { row.pushToTalk->setChecked(v); });
            restore(row.pushToTalkDelay, edits.pushToTalkDelay, [&](int v) { row.pushToTalkDelay->setValue(v); });
        }

        // The "changed" property is set to false only where restore did not already set it to
        // true, so PendingValue finds a defined value on every widget.
        for (QCheckBox *box : {(QCheckBox *)row.pushToMute, (QCheckBox *)row.pushToTalk}) {
            connect(box, SIGNAL(toggled(bool)), this, SLOT(AudioChanged()));
            if (!box->property("changed").isValid())
                box->setProperty("changed", false);
        }
        for (QSpinBox *spin : {(QSpinBox *)row.pushToMuteDelay, (QSpinBox *)row.pushToTalkDelay}) {
            connect(spin, SIGNAL(valueChanged(int)), this, SLOT(AudioChanged()));
            if (!spin->property("changed").isValid())
                spin->setProperty("changed", false);
        }

        signal_handler_t *handler = vyn_source_get_signal_handler(source);
        // Four handlers per row, one per widget. Each gets the widget itself as data, which the
        // callbacks post to.
        pushToSignals.reserve(pushToSignals.size() + 4);
        pushToSignals.emplace_back(handler, "push_to_mute_changed", PushToMuteChanged, row.pushToMute.data());
        pushToSignals.emplace_back(handler, "push_to_mute_delay", PushToDelayChanged, row.pushToMuteDelay.data());
        // Push-to-talk reuses the push-to-mute callbacks, since these only forward the enabled
        // flag or the delay to the widget.
        pushToSignals.emplace_back(handler, "push_to_talk_changed", PushToMuteChanged, row.pushToTalk.data());
        pushToSignals.emplace_back(handler, "push_to_talk_delay", PushToDelayChanged, row.pushToTalkDelay.data());

        // A weak reference lets a row outlive its source without holding it alive. Saving and
        // rebuilding both check that the source still exists.
        row.source = VYNGetWeakRef(source);
        pushToRows.push_back(row);

        auto *label = new VYNSourceLabel(source);
        // Long source names are shortened for the label, and the minimum width keeps the label
        // column at least 170 pixels wide.
        TruncateLabel(label, label->text());
        label->setMinimumSize(QSize(170, 0));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // When the label's source is removed or destroyed, the rows are rebuilt through
        // ReloadAudioSources, which keeps the pending edits of the other sources.
        auto reload = [this] { QMetaObject::invokeMethod(this, "ReloadAudioSources"); };
        // A direct connection with the label as context, so the reload is asked for on the
        // emitting thread by invoking the slot by name.
        connect(label, &VYNSourceLabel::Removed, label, reload, Qt::DirectConnection);
        connect(label, &VYNSourceLabel::Destroyed, label, reload, Qt::DirectConnection);

        layout->addRow(label, form);
    };

    using AddRow = decltype(addRow);
    // Every source that is not removed and has audio output gets a row. addRow travels through the
    // void pointer and is cast back to its own lambda type.
    vyn_enum_sources(
        [](void *data, vyn_source_t *source) {
            if (!vyn_source_removed(source) && (vyn_source_get_output_flags(source) & VYN_SOURCE_AUDIO))
                (*static_cast<AddRow *>(data))(source);
            return true;
        },
        &addRow);

    // The hotkeys group is hidden when there is no audio source.
    ui->audioHotkeysGroupBox->setVisible(layout->rowCount() > 0);

    // A row that went may have held the page's only edit.
    if (keepEdits && !loading) {
        // The changed state is recomputed rather than kept: it comes from the widgets and from the
        // recorded indices for layout, rate and buffering. Apply is enabled only if some page
        // still differs.
        audioChanged = AudioWidgetsChanged() || ui->channelSetup->currentIndex() != channelIndex ||
                       ui->sampleRate->currentIndex() != sampleRateIndex ||
                       ui->lowLatencyBuffering->isChecked() != llBufferingEnabled;
        ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(AnyPageChanged());
    }
}

void VYNBasicSettings::ReloadAudioSources()
{
    LoadAudioSources(true);
}

void VYNBasicSettings::SurroundWarning(int index)
{
    // Ignores an empty selection and a re-selection of the current layout. This also ends the
    // recursion when a declined change is reverted.
    if (index == -1 || index == lastChannelSetupIndex)
        return;

    if (loading) {
        // While loading, the loaded layout becomes the baseline without a question.
        lastChannelSetupIndex = index;
        return;
    }

    // The question is asked only when moving from a non-surround layout to a surround one.
    // Switching between two surround layouts, or back to stereo, happens without asking.
    if (IsSurround(ui->channelSetup->itemText(index)) &&
        !IsSurround(ui->channelSetup->itemText(lastChannelSetupIndex))) {
        QString text = QTStr("Basic.Settings.ProgramRestart") + "\n\n" +
                       QTStr("Basic.Settings.Audio.MultichannelWarning") + "\n\n" +
                       QTStr("Basic.Settings.Audio.MultichannelWarning.Confirm");
        QMessageBox::StandardButton button =
            VYNMessageBox::question(this, QTStr("Basic.Settings.Audio.MultichannelWarning.Title"), text,
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (button == QMessageBox::No) {
            // The revert is queued, so the combo is not changed inside its own index-changed
            // signal. When it runs, the index equals lastChannelSetupIndex and this method returns
            // at once.
            QMetaObject::invokeMethod(ui->channelSetup, "setCurrentIndex", Qt::QueuedConnection,
                                      Q_ARG(int, lastChannelSetupIndex));
            return;
        }
    }

    lastChannelSetupIndex = index;
}

// A layout without surround channels carries no more than 320 kbit/s of
// audio. The bitrates lowered here are marked and written when the page is
// saved; Cancel leaves the profile's bitrates alone.
void VYNBasicSettings::SpeakerLayoutChanged(int index)
{
    std::initializer_list<QComboBox *> bitrates = {
        ui->simpleOutputABitrate, ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
        ui->advOutTrack4Bitrate,  ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
    // For example, choosing 5.1 offers the full AAC list in all seven combos. Going back to Stereo
    // caps them at 320, lowering any higher selection.
    if (IsSurround(ui->channelSetup->itemText(index)))
        PopulateAACBitrates(bitrates);
    else
        RestrictResetBitrates(bitrates, 320);

    UpdateAudioWarnings();
}

void VYNBasicSettings::LowLatencyBufferingChanged(bool checked)
{
    // What the loader shows was agreed to before.
    if (loading)
        return;
    // Only turning buffering on asks for confirmation; turning it off goes straight to the warning
    // update.
    if (checked) {
        QString text = QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning") + "\n\n" +
                       QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning.Confirm");
        QMessageBox::StandardButton button =
            VYNMessageBox::question(this, QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning.Title"), text,
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (button == QMessageBox::No) {
            // The uncheck is queued. When it runs, checked is false, so no second question is
            // asked.
            QMetaObject::invokeMethod(ui->lowLatencyBuffering, "setChecked", Qt::QueuedConnection, Q_ARG(bool, false));
            return;
        }
    }

    // Queued, so the text is rebuilt from the checkbox only after any pending uncheck has been
    // applied.
    QMetaObject::invokeMethod(this, "UpdateAudioWarnings", Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, "AudioChangedRestart");
}

void VYNBasicSettings::UpdateAudioWarnings()
{
    // Both warnings are shown together, separated by a blank line. With neither, the label is
    // cleared.
    QString text;
    if (IsSurround(ui->channelSetup->currentText())) {
        text = QTStr("Basic.Settings.Audio.MultichannelWarning.Enabled") + "\n\n" +
               QTStr("Basic.Settings.Audio.MultichannelWarning");
    }
    if (ui->lowLatencyBuffering->isChecked()) {
        if (!text.isEmpty())
            text += "\n\n";
        text += QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning.Enabled") + "\n\n" +
                QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning");
    }
    ui->audioMsg_2->setText(text);
}

void VYNBasicSettings::SaveAudioSettings()
{
    config_t *profile = main->Config();

    if (WidgetChanged(ui->sampleRate)) {
        // Saved by visible text: anything other than "48 kHz" is written as 44100.
        config_set_uint(profile, "Audio", "SampleRate", ui->sampleRate->currentText() == "48 kHz" ? 48000 : 44100);
    }
    if (WidgetChanged(ui->channelSetup)) {
        int index = ui->channelSetup->currentIndex();
        // An index outside channelSetups, such as -1, writes Stereo.
        const char *layout = index >= 0 && index < int(std::size(channelSetups)) ? channelSetups[index] : "Stereo";
        config_set_string(profile, "Audio", "ChannelSetup", layout);
    }
    if (WidgetChanged(ui->meterDecayRate)) {
        int index = ui->meterDecayRate->currentIndex();
        // Index 2 writes 8.57, index 1 writes 11.76 and anything else 23.53; these are the values
        // the loader compares exactly.
        config_set_double(profile, "Audio", "MeterDecayRate", index == 2 ? 8.57 : index == 1 ? 11.76 : 23.53);
        main->UpdateVolumeControlsDecayRate();
    }
    if (WidgetChanged(ui->peakMeterType)) {
        config_set_uint(profile, "Audio", "PeakMeterType", ui->peakMeterType->currentIndex());
        main->UpdateVolumeControlsPeakMeterType();
    }
    if (WidgetChanged(ui->lowLatencyBuffering)) {
        config_set_bool(App()->GlobalConfigFile(), "Audio", "LowLatencyAudioBuffering",
                        ui->lowLatencyBuffering->isChecked());
    }

    // Bitrates a layout change lowered.
    SaveCombo(ui->simpleOutputABitrate, "SimpleOutput", "ABitrate");
    QComboBox *tracks[] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
                           ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
    // Writes the AdvOut keys Track1Bitrate through Track6Bitrate for the six track combos.
    for (int i = 0; i < 6; i++)
        SaveCombo(tracks[i], "AdvOut", ("Track" + std::to_string(i + 1) + "Bitrate").c_str());

    for (const PushToRow &row : pushToRows) {
        VYNSourceAutoRelease source = vyn_weak_source_get_source(row.source);
        // Skips rows whose source is gone or any of whose widgets has been deleted.
        if (!source || !row.pushToMute || !row.pushToMuteDelay || !row.pushToTalk || !row.pushToTalkDelay)
            continue;
        vyn_source_enable_push_to_mute(source, row.pushToMute->isChecked());
        // The spin box range starts at 0, so its value is never negative and the cast to uint64_t
        // keeps it unchanged.
        vyn_source_set_push_to_mute_delay(source, uint64_t(row.pushToMuteDelay->value()));
        vyn_source_enable_push_to_talk(source, row.pushToTalk->isChecked());
        vyn_source_set_push_to_talk_delay(source, uint64_t(row.pushToTalkDelay->value()));
        // The engine has them now: a rebuild of the rows carries nothing over.
        for (QWidget *widget : {(QWidget *)row.pushToMute, (QWidget *)row.pushToMuteDelay, (QWidget *)row.pushToTalk,
                                (QWidget *)row.pushToTalkDelay})
            widget->setProperty("changed", false);
    }

    // Only the slots the user changed: an untouched slot keeps its source as
    // it is, and a slot without a device id (no device list) never replaces
    // the stored device.
    struct DeviceSlot {
        QComboBox *combo;
        const char *type;
        const char *name;
        int channel;
    } devices[] = {
        {ui->desktopAudioDevice1, App()->OutputAudioSource(), "Basic.DesktopDevice1", 1},
        {ui->desktopAudioDevice2, App()->OutputAudioSource(), "Basic.DesktopDevice2", 2},
        {ui->auxAudioDevice1, App()->InputAudioSource(), "Basic.AuxDevice1", 3},
        {ui->auxAudioDevice2, App()->InputAudioSource(), "Basic.AuxDevice2", 4},
        {ui->auxAudioDevice3, App()->InputAudioSource(), "Basic.AuxDevice3", 5},
        {ui->auxAudioDevice4, App()->InputAudioSource(), "Basic.AuxDevice4", 6},
    };
    for (const DeviceSlot &slot : devices) {
        if (!WidgetChanged(slot.combo))
            continue;
        // No selection counts as an empty id.
        QString id = slot.combo->currentIndex() == -1 ? QString() : slot.combo->currentData().toString();
        if (id.isEmpty())
            continue;
        // The Disabled entry's data is the word "disabled", which is not empty, so choosing it is
        // passed on like any other device id.
        main->ResetAudioDevice(slot.type, id.toUtf8().constData(), Str(slot.name), slot.channel);
    }

    // Called last, after every source and device change made by this page.
    main->SaveProject();
}
