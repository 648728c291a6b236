// The main window's audio mixer: one strip per active, audible, shown
// source, their menus, the strip orientation and the advanced audio dialog.

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "main-window/window_basic_main.hpp"
#include "mixer/insert_by_name.hpp"
#include "mixer/volume_control.hpp"
#include "mixer/window_basic_adv_audio.hpp"
#include "scene-editing/name_dialog.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{
bool PrivateFlag(vyn_source_t *source, const char *key)
{
    VYNDataAutoRelease priv = vyn_source_get_private_settings(source);
    return vyn_data_get_bool(priv, key);
}

void SetPrivateFlag(vyn_source_t *source, const char *key, bool value)
{
    VYNDataAutoRelease priv = vyn_source_get_private_settings(source);
    vyn_data_set_bool(priv, key, value);
}

// The strip a context-menu action was made for.
VolControl *SenderStrip(QObject *sender)
{
    auto *action = qobject_cast<QAction *>(sender);
    // The strip pointer is set as the `volControl` property in VolControlContextMenu; a sender
    // that is not an action, or an action without that property, gives nullptr.
    return action ? action->property("volControl").value<VolControl *>() : nullptr;
}
} // namespace

void VYNBasic::ActivateAudioSource(VYNSource source)
{
    // Sources that are hidden, inactive or whose audio is not active get no strip. Because these
    // checks run on every call, rebuilding the strips drops sources whose state has changed.
    if (!source || PrivateFlag(source, "mixer_hidden"))
        return;
    if (!vyn_source_active(source) || !vyn_source_audio_active(source))
        return;

    bool vertical = config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "VerticalVolControl");
    VolControl *vol = new VolControl(source, true, vertical);

    vol->EnableSlider(!PrivateFlag(source, "volume_locked"));

    double meterDecayRate = config_get_double(Config(), "Audio", "MeterDecayRate");
    vol->SetMeterDecayRate(meterDecayRate);

    uint32_t peakMeterTypeIdx = (uint32_t)config_get_uint(Config(), "Audio", "PeakMeterType");
    // Index 1 selects the true-peak meter; any other stored value, including 0, falls back to
    // sample peak.
    vol->setPeakMeterType(peakMeterTypeIdx == 1 ? TRUE_PEAK_METER : SAMPLE_PEAK_METER);

    vol->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(vol, &QWidget::customContextMenuRequested, this, &VYNBasic::VolControlContextMenu);
    // Right-click and the strip's config button open the same menu, with the strip as sender.
    connect(vol, &VolControl::ConfigClicked, this, &VYNBasic::VolControlContextMenu);

    // The layout holds the strips in list order: the new one goes to its
    // place in both.
    const int index = int(InsertQObjectByName(mixerStrips, vol));
    // The index from the name-sorted list keeps the layout order equal to `mixerStrips`; for
    // example, inserting B among A and C gives index 1 in both.
    if (vertical)
        ui->vVolControlLayout->insertWidget(index, vol);
    else
        ui->hVolControlLayout->insertWidget(index, vol);
}

void VYNBasic::DeleteMixerStrip(vyn_source_t *source)
{
    for (auto it = mixerStrips.begin(); it != mixerStrips.end(); ++it) {
        if ((*it)->GetSource() == source) {
            // Deleting the widget also takes it out of its layout. Only the first strip for the
            // source is removed, and an unknown source changes nothing.
            delete *it;
            mixerStrips.erase(it);
            return;
        }
    }
}

void VYNBasic::DeactivateAudioSource(VYNSource source)
{
    DeleteMixerStrip(source);
}

void VYNBasic::ClearVolumeControls()
{
    for (VolControl *vol : mixerStrips)
        delete vol;
    mixerStrips.clear();
}

void VYNBasic::HideAudioControl()
{
    VolControl *vol = SenderStrip(sender());
    if (!vol)
        return;
    vyn_source_t *source = vol->GetSource();
    // The flag is set before the strip goes, so ActivateAudioSource refuses the source until it is
    // unhidden.
    if (PrivateFlag(source, "mixer_hidden"))
        return;
    SetPrivateFlag(source, "mixer_hidden", true);
    // The strip whose menu is open goes once the menu has closed.
    QMetaObject::invokeMethod(this, "DeactivateAudioSource", Qt::QueuedConnection, Q_ARG(VYNSource, VYNSource(source)));
}

void VYNBasic::UnhideAllAudioControls()
{
    // A capture-free lambda converts to the plain function pointer that the enumeration takes,
    // with `this` passed as data.
    auto unhide = [](void *data, vyn_source_t *source) {
        // Only active hidden sources are unhidden, and inactive ones keep the flag.
        // ActivateAudioSource may still add no strip when the source's audio is not active.
        if (!vyn_source_active(source) || !PrivateFlag(source, "mixer_hidden"))
            return true;
        SetPrivateFlag(source, "mixer_hidden", false);
        static_cast<VYNBasic *>(data)->ActivateAudioSource(source);
        return true;
    };
    vyn_enum_sources(unhide, this);
}

void VYNBasic::ToggleHideMixer()
{
    // This acts on the current scene item's source; with no current item, nothing changes.
    VYNSceneItem item = GetCurrentSceneItem();
    if (!item)
        return;
    vyn_source_t *source = vyn_sceneitem_get_source(item);
    if (PrivateFlag(source, "mixer_hidden")) {
        SetPrivateFlag(source, "mixer_hidden", false);
        // Unhiding adds a strip only if ActivateAudioSource's other checks pass.
        ActivateAudioSource(source);
    } else {
        SetPrivateFlag(source, "mixer_hidden", true);
        DeleteMixerStrip(source);
    }
}

void VYNBasic::MixerRenameSource()
{
    VolControl *vol = SenderStrip(sender());
    if (!vol)
        return;
    VYNSource source = vol->GetSource();
    QString prevName = vyn_source_get_name(source);

    // The dialog asks again until a usable name is given or it is cancelled; cancelling leaves the
    // name as it was.
    for (;;) {
        std::string name;
        if (!NameDialog::AskForName(this, QTStr("Basic.Main.MixerRename.Title"), QTStr("Basic.Main.MixerRename.Text"),
                                    name, prevName, 170))
            return;

        if (name.empty()) {
            VYNMessageBox::warning(this, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
            continue;
        }
        // Any source with that name blocks the rename, including this one, so keeping the old name
        // shows the exists warning.
        VYNSourceAutoRelease existing = vyn_get_source_by_name(name.c_str());
        if (existing) {
            VYNMessageBox::warning(this, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
            continue;
        }
        vyn_source_set_name(source, name.c_str());
        return;
    }
}

void VYNBasic::LockVolumeControl(bool lock)
{
    VolControl *vol = SenderStrip(sender());
    if (!vol)
        return;
    // The flag is stored so that strips built later, for example after a layout toggle, start
    // locked or unlocked the same way.
    SetPrivateFlag(vol->GetSource(), "volume_locked", lock);
    vol->EnableSlider(!lock);
}

void VYNBasic::AudioMixerCopyFilters()
{
    VolControl *vol = SenderStrip(sender());
    if (!vol)
        return;
    // Only a weak reference is kept, so remembering a source does not keep it alive.
    filtersCopySource = VYNGetWeakRef(vol->GetSource());
}

void VYNBasic::AudioMixerPasteFilters()
{
    VolControl *vol = SenderStrip(sender());
    if (!vol)
        return;
    VYNSource copySource = VYNGetStrongRef(filtersCopySource);
    // Nothing happens when the remembered source is gone or is this strip's own source.
    if (!copySource || copySource == vol->GetSource())
        return;
    vyn_source_copy_filters(vol->GetSource(), copySource);
}

void VYNBasic::GetAudioSourceFilters()
{
    if (VolControl *vol = SenderStrip(sender()))
        CreateFiltersWindow(vol->GetSource());
}

void VYNBasic::GetAudioSourceProperties()
{
    if (VolControl *vol = SenderStrip(sender()))
        CreatePropertiesWindow(vol->GetSource());
}

void VYNBasic::VolControlContextMenu()
{
    VolControl *vol = qobject_cast<VolControl *>(sender());
    if (!vol)
        return;
    // Actions run directly inside exec, and the layout toggle rebuilds every strip and deletes
    // `vol`; the QPointer lets the cleanup after exec notice that.
    QPointer<VolControl> strip = vol;
    vyn_source_t *source = vol->GetSource();

    QAction lockAction(QTStr("LockVolume"), this);
    lockAction.setCheckable(true);
    // The checked state is set before the toggled connection, so the initial value does not call
    // LockVolumeControl.
    lockAction.setChecked(PrivateFlag(source, "volume_locked"));

    QAction unhideAllAction(QTStr("UnhideAll"), this);
    QAction hideAction(QTStr("Hide"), this);
    QAction renameAction(QTStr("Rename"), this);
    QAction copyFiltersAction(QTStr("Copy.Filters"), this);
    QAction pasteFiltersAction(QTStr("Paste.Filters"), this);

    QAction toggleControlLayoutAction(QTStr("VerticalLayout"), this);
    toggleControlLayoutAction.setCheckable(true);
    toggleControlLayoutAction.setChecked(
        config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "VerticalVolControl"));

    QAction filtersAction(QTStr("Filters"), this);
    QAction propertiesAction(QTStr("Properties"), this);
    QAction advPropAction(QTStr("Basic.MainMenu.Edit.AdvAudio"), this);

    // Only the actions whose slots use SenderStrip carry the strip. The actions live on the stack,
    // so the property goes away with them when the function returns.
    QVariant stripValue = QVariant::fromValue<VolControl *>(vol);
    for (QAction *action : {&lockAction, &hideAction, &renameAction, &copyFiltersAction, &pasteFiltersAction,
                            &filtersAction, &propertiesAction})
        action->setProperty("volControl", stripValue);

    connect(&hideAction, &QAction::triggered, this, &VYNBasic::HideAudioControl, Qt::DirectConnection);
    connect(&unhideAllAction, &QAction::triggered, this, &VYNBasic::UnhideAllAudioControls, Qt::DirectConnection);
    connect(&lockAction, &QAction::toggled, this, &VYNBasic::LockVolumeControl, Qt::DirectConnection);
    connect(&renameAction, &QAction::triggered, this, &VYNBasic::MixerRenameSource, Qt::DirectConnection);
    connect(&copyFiltersAction, &QAction::triggered, this, &VYNBasic::AudioMixerCopyFilters, Qt::DirectConnection);
    connect(&pasteFiltersAction, &QAction::triggered, this, &VYNBasic::AudioMixerPasteFilters, Qt::DirectConnection);
    // `changed` also fires when the check state flips; the slot reads and flips the stored setting
    // instead of using the action's state.
    connect(&toggleControlLayoutAction, &QAction::changed, this, &VYNBasic::ToggleVolControlLayout,
            Qt::DirectConnection);
    connect(&filtersAction, &QAction::triggered, this, &VYNBasic::GetAudioSourceFilters, Qt::DirectConnection);
    connect(&propertiesAction, &QAction::triggered, this, &VYNBasic::GetAudioSourceProperties, Qt::DirectConnection);
    connect(&advPropAction, &QAction::triggered, this, &VYNBasic::on_actionAdvAudioProperties_triggered,
            Qt::DirectConnection);

    // Copy needs at least one filter on this source, and paste needs a remembered source that
    // still exists.
    copyFiltersAction.setEnabled(vyn_source_filter_count(source) > 0);
    VYNSource copySource = VYNGetStrongRef(filtersCopySource);
    pasteFiltersAction.setEnabled(!!copySource);

    QMenu popup;
    // The popup lives on the stack, so the strip's pointer to it is cleared after exec, but only
    // if the strip survived.
    vol->SetContextMenu(&popup);
    popup.addAction(&lockAction);
    popup.addSeparator();
    popup.addAction(&unhideAllAction);
    popup.addAction(&hideAction);
    popup.addAction(&renameAction);
    popup.addSeparator();
    popup.addAction(&copyFiltersAction);
    popup.addAction(&pasteFiltersAction);
    popup.addSeparator();
    popup.addAction(&toggleControlLayoutAction);
    popup.addSeparator();
    popup.addAction(&filtersAction);
    popup.addAction(&propertiesAction);
    popup.addAction(&advPropAction);
    popup.exec(QCursor::pos());

    if (strip)
        strip->SetContextMenu(nullptr);
}

void VYNBasic::on_actionAdvAudioProperties_triggered()
{
    // Only one dialog is open at a time; a second request brings the open one to the front.
    if (advAudioDialog) {
        advAudioDialog->raise();
        return;
    }

    // The source-icon setting is applied once the dialog is shown, which hides or shows its header
    // and row icons.
    bool iconsVisible = config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowSourceIcons");

    advAudioDialog = new VYNBasicAdvAudio(this);
    advAudioDialog->show();
    advAudioDialog->setAttribute(Qt::WA_DeleteOnClose, true);
    advAudioDialog->SetIconsVisible(iconsVisible);
}

void VYNBasic::on_actionMixerToolbarAdvAudio_triggered()
{
    on_actionAdvAudioProperties_triggered();
}

void VYNBasic::ToggleMixerLayout(bool vertical)
{
    // Stack page 1 holds the vertical strips and page 0 the horizontal ones, and each has its own
    // minimum size.
    if (vertical) {
        ui->stackedMixerArea->setMinimumSize(180, 220);
        ui->stackedMixerArea->setCurrentIndex(1);
    } else {
        ui->stackedMixerArea->setMinimumSize(220, 0);
        ui->stackedMixerArea->setCurrentIndex(0);
    }
}

void VYNBasic::RebuildMixerStrips()
{
    // Strong references keep every source alive while its strip is deleted. Each source then goes
    // through ActivateAudioSource again, which re-reads the orientation, meter settings and lock
    // flag, and drops sources that are now hidden or inactive.
    std::vector<VYNSource> sources;
    sources.reserve(mixerStrips.size());
    for (VolControl *vol : mixerStrips)
        sources.emplace_back(vol->GetSource());

    ClearVolumeControls();

    for (const VYNSource &source : sources)
        ActivateAudioSource(source);
}

void VYNBasic::ToggleVolControlLayout()
{
    // The stored setting is flipped rather than taken from the action, and it is written before
    // the rebuild because ActivateAudioSource reads it.
    bool vertical = !config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "VerticalVolControl");
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "VerticalVolControl", vertical);
    ToggleMixerLayout(vertical);
    RebuildMixerStrips();
}

void VYNBasic::ResetProxyStyleSliders()
{
    RebuildMixerStrips();
    UpdateContextBar(true);
}

void VYNBasic::UpdateVolumeControlsDecayRate()
{
    double meterDecayRate = config_get_double(Config(), "Audio", "MeterDecayRate");
    // Only existing strips need this; new strips read the rate in ActivateAudioSource.
    for (VolControl *vol : mixerStrips)
        vol->SetMeterDecayRate(meterDecayRate);
}

void VYNBasic::UpdateVolumeControlsPeakMeterType()
{
    uint32_t peakMeterTypeIdx = (uint32_t)config_get_uint(Config(), "Audio", "PeakMeterType");
    // This uses the same mapping as ActivateAudioSource: 1 is true peak and anything else is
    // sample peak.
    enum vyn_peak_meter_type peakMeterType = peakMeterTypeIdx == 1 ? TRUE_PEAK_METER : SAMPLE_PEAK_METER;
    for (VolControl *vol : mixerStrips)
        vol->setPeakMeterType(peakMeterType);
}

void VYNBasic::RefreshVolumeColors()
{
    for (VolControl *vol : mixerStrips)
        vol->refreshColors();
}

void VYNBasic::RunMixerAreaMenu(bool withAdvAudio)
{
    QAction unhideAllAction(QTStr("UnhideAll"), this);
    QAction advPropAction(QTStr("Basic.MainMenu.Edit.AdvAudio"), this);
    QAction toggleControlLayoutAction(QTStr("VerticalLayout"), this);
    toggleControlLayoutAction.setCheckable(true);
    // The action is checked before connecting, so setting the initial state does not toggle the
    // layout.
    toggleControlLayoutAction.setChecked(
        config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "VerticalVolControl"));

    connect(&unhideAllAction, &QAction::triggered, this, &VYNBasic::UnhideAllAudioControls, Qt::DirectConnection);
    connect(&advPropAction, &QAction::triggered, this, &VYNBasic::on_actionAdvAudioProperties_triggered,
            Qt::DirectConnection);
    connect(&toggleControlLayoutAction, &QAction::changed, this, &VYNBasic::ToggleVolControlLayout,
            Qt::DirectConnection);

    QMenu popup;
    popup.addAction(&unhideAllAction);
    popup.addSeparator();
    popup.addAction(&toggleControlLayoutAction);
    // The toolbar menu passes false and leaves out the advanced audio entry.
    if (withAdvAudio) {
        popup.addSeparator();
        popup.addAction(&advPropAction);
    }
    popup.exec(QCursor::pos());
}

void VYNBasic::StackedMixerAreaContextMenuRequested()
{
    RunMixerAreaMenu(true);
}

// The scroll areas of both orientations open the same menu.
void VYNBasic::on_hMixerScrollArea_customContextMenuRequested()
{
    StackedMixerAreaContextMenuRequested();
}

void VYNBasic::on_vMixerScrollArea_customContextMenuRequested()
{
    StackedMixerAreaContextMenuRequested();
}

void VYNBasic::on_actionMixerToolbarMenu_triggered()
{
    RunMixerAreaMenu(false);
}
