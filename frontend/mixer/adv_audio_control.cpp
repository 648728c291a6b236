/*
 * Builds and runs one row of the advanced audio dialog for a single source: a dB or percent volume
 * box, a mono checkbox, a balance slider, a sync offset, an optional monitoring combo and six
 * mixer checkboxes. The constructor reads the source's current state into new widgets, registers
 * engine signal callbacks that carry `this`, and only then connects the widgets' own signals.
 * Engine callbacks post to slots that update widgets under QSignalBlocker, so an engine change is
 * never written back or recorded again. User edits call the vyn_source_set_* functions and push an
 * undo entry whose lambdas hold the before and after values. DecibelSpinBoxAccessible exposes the
 * dB box's value, text and selection to assistive tools and reports -inf while the box shows its
 * special text.
 */
#include "adv_audio_control.hpp"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>

#include <cmath>

#include "main-window/window_basic_main.hpp"
#include "mixer/volume_control.hpp"
#include "shell/balance_slider.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{
// Upper bound of the percent box, equal to a volume multiplier of 20.0.
constexpr int kMaxVolumePercent = 2000;

// The percent box's value of a volume multiplier: cut off or rounded, and
// any volume beyond the box (a plug-in may set any) at the box's end.
int VolumePercent(float volume, bool rounded)
{
    float percent = volume * 100.0f;
    // The negated comparison also sends NaN to 0, along with zero and negative values.
    if (!(percent > 0.0f))
        return 0;
    if (percent > float(kMaxVolumePercent))
        return kMaxVolumePercent;
    // Example: a multiplier of 0.999 gives 99.9, which is 99 cut off and 100 rounded. The
    // constructor cuts off, while engine updates round.
    return rounded ? int(std::lround(percent)) : int(percent);
}

// Free setters used by the undo and redo lambdas, which capture only plain values and receive the
// source as an argument.
void SetVolume(vyn_source_t *source, float volume)
{
    vyn_source_set_volume(source, volume);
}

void SetMono(vyn_source_t *source, bool mono)
{
    // Read, modify, write, so every flag except FORCE_MONO keeps its value.
    uint32_t flags = vyn_source_get_flags(source);
    vyn_source_set_flags(source, mono ? (flags | VYN_SOURCE_FLAG_FORCE_MONO) : (flags & ~VYN_SOURCE_FLAG_FORCE_MONO));
}

void SetBalance(vyn_source_t *source, float balance)
{
    vyn_source_set_balance_value(source, balance);
}

void SetSyncOffset(vyn_source_t *source, int64_t offset)
{
    vyn_source_set_sync_offset(source, offset);
}

void SetMonitoringType(vyn_source_t *source, int type)
{
    // Monitoring types travel as int through combo item data and queued arguments, and are cast
    // back to the enum here.
    vyn_source_set_monitoring_type(source, (enum vyn_monitoring_type)type);
}

void SetMixers(vyn_source_t *source, uint32_t mixers)
{
    vyn_source_set_audio_mixers(source, mixers);
}

// Used only for the log line in monitoringTypeChanged. Any value that is not listed is logged as
// "none".
const char *MonitoringName(int type)
{
    switch (type) {
    case VYN_MONITORING_TYPE_MONITOR_ONLY:
        return "monitor only";
    case VYN_MONITORING_TYPE_MONITOR_AND_OUTPUT:
        return "monitor and output";
    default:
        return "none";
    }
}
} // namespace

// The widgets are created without parents and only get them once ShowAudioControl adds them to a
// grid or they sit inside a container's layout.
VYNAdvAudioCtrl::VYNAdvAudioCtrl(QGridLayout *, vyn_source_t *source_) : source(source_)
{
    QString sourceName = QString::fromUtf8(vyn_source_get_name(source));
    float vol = vyn_source_get_volume(source);
    uint32_t flags = vyn_source_get_flags(source);
    // Keeps the six low bits, one per checkbox. Example: 0x45 becomes 0x05, which checks mixers 1
    // and 3.
    uint32_t mixers = vyn_source_get_audio_mixers(source) & 0x3f;
    // Checked once. When monitoring is unavailable, monitoringType stays null, and every later use
    // checks for that.
    bool monitoring = vyn_audio_monitoring_available();

    mixerContainer = new QWidget();
    balanceContainer = new QWidget();
    iconLabel = new QLabel();
    nameLabel = new QLabel();
    active = new QLabel();
    stackedWidget = new QStackedWidget();
    volume = new DecibelSpinBox();
    percent = new QSpinBox();
    forceMono = new QCheckBox();
    balance = new BalanceSlider();
    labelL = new QLabel();
    labelR = new QLabel();
    syncOffset = new QSpinBox();
    if (monitoring)
        monitoringType = new QComboBox();
    mixer1 = new QCheckBox();
    mixer2 = new QCheckBox();
    mixer3 = new QCheckBox();
    mixer4 = new QCheckBox();
    mixer5 = new QCheckBox();
    mixer6 = new QCheckBox();

    // Each entry hands `this` to the engine as the callback parameter, which is why the destructor
    // clears signals_ before anything else.
    signal_handler_t *handler = vyn_source_get_signal_handler(source);
    signals_.emplace_back(handler, "volume", VYNSourceVolumeChanged, this);
    signals_.emplace_back(handler, "audio_sync", VYNSourceSyncChanged, this);
    signals_.emplace_back(handler, "update_flags", VYNSourceFlagsChanged, this);
    if (monitoring)
        signals_.emplace_back(handler, "audio_monitoring", VYNSourceMonitoringTypeChanged, this);
    signals_.emplace_back(handler, "audio_mixers", VYNSourceMixersChanged, this);
    signals_.emplace_back(handler, "activate", VYNSourceActivated, this);
    signals_.emplace_back(handler, "deactivate", VYNSourceDeactivated, this);
    signals_.emplace_back(handler, "audio_balance", VYNSourceBalanceChanged, this);
    signals_.emplace_back(handler, "rename", VYNSourceRenamed, this);

    QHBoxLayout *hlayout = new QHBoxLayout();
    hlayout->setContentsMargins(0, 0, 0, 0);
    mixerContainer->setLayout(hlayout);
    hlayout = new QHBoxLayout();
    hlayout->setContentsMargins(0, 0, 0, 0);
    balanceContainer->setLayout(hlayout);
    balanceContainer->setFixedWidth(150);

    labelL->setText("L");
    labelR->setText("R");

    VYNBasic *main = VYNBasic::Get();
    iconLabel->setFixedSize(16, 16);
    iconLabel->setStyleSheet("background: none");
    // With no main window the icon label stays empty.
    if (main)
        iconLabel->setPixmap(main->GetSourceIcon(vyn_source_get_id(source)).pixmap(16, 16));

    TruncateLabel(nameLabel, sourceName, 80);
    nameLabel->setAlignment(Qt::AlignVCenter);

    bool isActive = vyn_source_active(source);
    // The "error" theme ID marks an active source. SourceActiveChanged clears it again with an
    // empty ID.
    active->setText(isActive ? QTStr("Basic.Stats.Status.Active") : QTStr("Basic.Stats.Status.Inactive"));
    if (isActive)
        setThemeID(active, "error");
    active->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    // The minimum is one step below -96, so it is a separate position. A dB value below the range
    // is clamped by the spin box to -96.1, the check below sees that it is less than -96, and the
    // box then shows its special text at that minimum.
    volume->setMinimum(-96.1);
    volume->setMaximum(26.0);
    volume->setSingleStep(0.1);
    volume->setDecimals(1);
    volume->setSuffix(" dB");
    volume->setValue(vyn_mul_to_db(vol));
    volume->setAccessibleName(QTStr("Basic.AdvAudio.VolumeSource").arg(sourceName));
    if (volume->value() < -96.0) {
        volume->setSpecialValueText("-inf dB");
        volume->setAccessibleDescription("-inf dB");
    }

    percent->setMinimum(0);
    percent->setMaximum(kMaxVolumePercent);
    percent->setSuffix("%");
    // Cut off here, but rounded when the engine reports a change, so the first value shown can be
    // one lower than later ones.
    percent->setValue(VolumePercent(vol, false));
    percent->setAccessibleName(QTStr("Basic.AdvAudio.VolumeSource").arg(sourceName));

    stackedWidget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    stackedWidget->setFixedWidth(100);
    stackedWidget->addWidget(volume);
    stackedWidget->addWidget(percent);

    // 0 selects the dB box and 1 selects the percent box. Any other value leaves the stacked
    // widget on its first page, which is the dB box because it was added first.
    VolumeType volType = (VolumeType)config_get_int(App()->GlobalConfigFile(), "BasicWindow", "AdvAudioVolumeType");
    SetVolumeWidget(volType);

    forceMono->setChecked((flags & VYN_SOURCE_FLAG_FORCE_MONO) != 0);
    forceMono->setAccessibleName(QTStr("Basic.AdvAudio.MonoSource").arg(sourceName));
    forceMono->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    balance->setOrientation(Qt::Horizontal);
    balance->setMinimum(0);
    balance->setMaximum(100);
    balance->setTickPosition(QSlider::TicksAbove);
    balance->setTickInterval(50);
    balance->setAccessibleName(QTStr("Basic.AdvAudio.BalanceSource").arg(sourceName));

    const char *speakers = main ? config_get_string(main->Config(), "Audio", "ChannelSetup") : nullptr;
    // Disabled only when the channel setup is exactly "Mono". A missing setting leaves the slider
    // enabled.
    balance->setEnabled(!(speakers && strcmp(speakers, "Mono") == 0));
    // Balance is stored as 0..1 and the slider runs 0..100. The cast cuts off, so 0.337 becomes
    // 33.
    balance->setValue((int)(vyn_source_get_balance_value(source) * 100.0f));

    syncOffset->setMinimum(-950);
    syncOffset->setMaximum(20000);
    syncOffset->setSuffix(" ms");
    syncOffset->setFixedWidth(100);
    // The engine offset is in nanoseconds and the box is in milliseconds. Integer division
    // truncates toward zero: 1,500,000 gives 1 and -2,500,000 gives -2.
    syncOffset->setValue(int(vyn_source_get_sync_offset(source) / 1000000));
    syncOffset->setAccessibleName(QTStr("Basic.AdvAudio.SyncOffsetSource").arg(sourceName));

    if (monitoringType) {
        monitoringType->addItem(QTStr("Basic.AdvAudio.Monitoring.None"), (int)VYN_MONITORING_TYPE_NONE);
        monitoringType->addItem(QTStr("Basic.AdvAudio.Monitoring.MonitorOnly"), (int)VYN_MONITORING_TYPE_MONITOR_ONLY);
        monitoringType->addItem(QTStr("Basic.AdvAudio.Monitoring.Both"), (int)VYN_MONITORING_TYPE_MONITOR_AND_OUTPUT);
        // findData returns -1 for a type not in the list, which leaves the combo with no
        // selection.
        monitoringType->setCurrentIndex(monitoringType->findData((int)vyn_source_get_monitoring_type(source)));
        monitoringType->setAccessibleName(QTStr("Basic.AdvAudio.MonitoringSource").arg(sourceName));
        monitoringType->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    QCheckBox *boxes[] = {mixer1, mixer2, mixer3, mixer4, mixer5, mixer6};
    // Bit i of the mask belongs to box i+1. Each accessible name comes from a per-track
    // translation key.
    for (int i = 0; i < 6; i++) {
        boxes[i]->setText(QString::number(i + 1));
        boxes[i]->setChecked((mixers & (1u << i)) != 0);
        boxes[i]->setAccessibleName(QTStr(("Basic.Settings.Output.Adv.Audio.Track" + std::to_string(i + 1)).c_str()));
    }

    balanceContainer->layout()->addWidget(labelL);
    balanceContainer->layout()->addWidget(balance);
    balanceContainer->layout()->addWidget(labelR);
    // Any layout other than stereo disables the whole balance group, whatever the channel-setup
    // check above decided.
    if (vyn_source_get_speaker_layout(source) != SPEAKERS_STEREO)
        balanceContainer->setEnabled(false);

    for (QCheckBox *box : boxes)
        mixerContainer->layout()->addWidget(box);
    mixerContainer->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    // Connected only after the initial values are set, so filling the widgets neither writes back
    // to the engine nor adds undo entries.
    connect(volume.data(), &QDoubleSpinBox::valueChanged, this, &VYNAdvAudioCtrl::volumeChanged);
    connect(percent.data(), &QSpinBox::valueChanged, this, &VYNAdvAudioCtrl::percentChanged);
    connect(forceMono.data(), &QCheckBox::clicked, this, &VYNAdvAudioCtrl::downmixMonoChanged);
    connect(balance.data(), &QSlider::valueChanged, this, &VYNAdvAudioCtrl::balanceChanged);
    connect(balance.data(), &BalanceSlider::doubleClicked, this, &VYNAdvAudioCtrl::ResetBalance);
    connect(syncOffset.data(), &QSpinBox::valueChanged, this, &VYNAdvAudioCtrl::syncOffsetChanged);
    if (monitoringType)
        connect(monitoringType.data(), &QComboBox::currentIndexChanged, this, &VYNAdvAudioCtrl::monitoringTypeChanged);
    connect(mixer1.data(), &QCheckBox::clicked, this, &VYNAdvAudioCtrl::mixer1Changed);
    connect(mixer2.data(), &QCheckBox::clicked, this, &VYNAdvAudioCtrl::mixer2Changed);
    connect(mixer3.data(), &QCheckBox::clicked, this, &VYNAdvAudioCtrl::mixer3Changed);
    connect(mixer4.data(), &QCheckBox::clicked, this, &VYNAdvAudioCtrl::mixer4Changed);
    connect(mixer5.data(), &QCheckBox::clicked, this, &VYNAdvAudioCtrl::mixer5Changed);
    connect(mixer6.data(), &QCheckBox::clicked, this, &VYNAdvAudioCtrl::mixer6Changed);

    // Set from the name at construction. SetSourceName later changes only the label, not this
    // name.
    setObjectName(sourceName);
}

// Every widget not listed here sits inside the stacked widget or one of the two containers and is
// deleted with it. deleteLater defers the deletion to the event loop.
VYNAdvAudioCtrl::~VYNAdvAudioCtrl()
{
    // Disconnect first, so no engine callback reaches a row on its way out.
    signals_.clear();

    QWidget *widgets[] = {iconLabel,        nameLabel,  active,         stackedWidget, forceMono,
                          balanceContainer, syncOffset, monitoringType, mixerContainer};
    for (QWidget *widget : widgets) {
        if (widget)
            widget->deleteLater();
    }
}

QCheckBox *VYNAdvAudioCtrl::Mixer(int index) const
{
    QCheckBox *boxes[] = {mixer1, mixer2, mixer3, mixer4, mixer5, mixer6};
    // Returns null for any index outside 0..5.
    return index >= 0 && index < 6 ? boxes[index] : nullptr;
}

void VYNAdvAudioCtrl::ShowAudioControl(QGridLayout *layout, int row)
{
    // A negative row appends the controls below the grid's last row.
    int lastRow = row >= 0 ? row : layout->rowCount();
    int idx = 0;

    // When monitoring is unavailable, the null entry is skipped without using up a column, so the
    // mixers move from column 8 to column 7.
    QWidget *widgets[] = {
        iconLabel,     nameLabel,        active,     stackedWidget,
        forceMono,     balanceContainer, syncOffset, vyn_audio_monitoring_available() ? monitoringType.data() : nullptr,
        mixerContainer};
    for (QWidget *widget : widgets) {
        if (!widget)
            continue;
        // A row that moves leaves its old line: the grid would otherwise
        // hold it in both until the dialog is first laid out.
        if (shownIn == layout)
            layout->removeWidget(widget);
        // idx grows only for widgets that were placed, which keeps the columns packed.
        layout->addWidget(widget, lastRow, idx++);
    }
    // Remembered so that a later call on the same grid removes the widgets before adding them
    // again.
    shownIn = layout;
    layout->layout()->setAlignment(mixerContainer, Qt::AlignVCenter);
    // Set again on every call. It applies to the whole grid, not just this row.
    layout->setHorizontalSpacing(15);
}

void VYNAdvAudioCtrl::SetVolumeWidget(VolumeType type)
{
    if (!stackedWidget)
        return;
    // Only 0 and 1 switch pages. Other values leave the current page as it is.
    if (type == 0)
        stackedWidget->setCurrentWidget(volume);
    else if (type == 1)
        stackedWidget->setCurrentWidget(percent);
}

void VYNAdvAudioCtrl::SetIconVisible(bool visible)
{
    if (iconLabel)
        iconLabel->setVisible(visible);
}

// ---------------------------------------------------------------------------
// Engine signals: posted to the row on the GUI thread.

void VYNAdvAudioCtrl::VYNSourceActivated(void *param, calldata_t *)
{
    // param is the row registered in the constructor. The slot is looked up by its string name at
    // run time, so it must match the declared slot exactly, or the call does nothing and returns
    // false.
    QMetaObject::invokeMethod(static_cast<VYNAdvAudioCtrl *>(param), "SourceActiveChanged", Q_ARG(bool, true));
}

void VYNAdvAudioCtrl::VYNSourceDeactivated(void *param, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<VYNAdvAudioCtrl *>(param), "SourceActiveChanged", Q_ARG(bool, false));
}

void VYNAdvAudioCtrl::VYNSourceFlagsChanged(void *param, calldata_t *calldata)
{
    uint32_t flags = (uint32_t)calldata_int(calldata, "flags");
    QMetaObject::invokeMethod(static_cast<VYNAdvAudioCtrl *>(param), "SourceFlagsChanged", Q_ARG(uint32_t, flags));
}

void VYNAdvAudioCtrl::VYNSourceVolumeChanged(void *param, calldata_t *calldata)
{
    float volume = (float)calldata_float(calldata, "volume");
    QMetaObject::invokeMethod(static_cast<VYNAdvAudioCtrl *>(param), "SourceVolumeChanged", Q_ARG(float, volume));
}

void VYNAdvAudioCtrl::VYNSourceSyncChanged(void *param, calldata_t *calldata)
{
    int64_t offset = calldata_int(calldata, "offset");
    QMetaObject::invokeMethod(static_cast<VYNAdvAudioCtrl *>(param), "SourceSyncChanged", Q_ARG(int64_t, offset));
}

void VYNAdvAudioCtrl::VYNSourceMonitoringTypeChanged(void *param, calldata_t *calldata)
{
    int type = (int)calldata_int(calldata, "type");
    QMetaObject::invokeMethod(static_cast<VYNAdvAudioCtrl *>(param), "SourceMonitoringTypeChanged", Q_ARG(int, type));
}

void VYNAdvAudioCtrl::VYNSourceMixersChanged(void *param, calldata_t *calldata)
{
    uint32_t mixers = (uint32_t)calldata_int(calldata, "mixers");
    QMetaObject::invokeMethod(static_cast<VYNAdvAudioCtrl *>(param), "SourceMixersChanged", Q_ARG(uint32_t, mixers));
}

void VYNAdvAudioCtrl::VYNSourceBalanceChanged(void *param, calldata_t *calldata)
{
    // Converted to the slider's 0..100 scale before posting, cutting off: 0.257 becomes 25.
    int balance = (int)(calldata_float(calldata, "balance") * 100.0);
    QMetaObject::invokeMethod(static_cast<VYNAdvAudioCtrl *>(param), "SourceBalanceChanged", Q_ARG(int, balance));
}

void VYNAdvAudioCtrl::VYNSourceRenamed(void *param, calldata_t *calldata)
{
    // The name is copied into a QString here, in the callback, before it is posted.
    QString newName = QString::fromUtf8(calldata_string(calldata, "new_name"));
    QMetaObject::invokeMethod(static_cast<VYNAdvAudioCtrl *>(param), "SetSourceName", Q_ARG(QString, newName));
}

void VYNAdvAudioCtrl::SourceActiveChanged(bool isActive)
{
    // The widget members are guarded pointers, so these checks turn an update into a no-op once
    // the widget has been deleted.
    if (!active)
        return;
    if (isActive) {
        active->setText(QTStr("Basic.Stats.Status.Active"));
        setThemeID(active, "error");
    } else {
        active->setText(QTStr("Basic.Stats.Status.Inactive"));
        setThemeID(active, "");
    }
}

void VYNAdvAudioCtrl::SourceFlagsChanged(uint32_t flags)
{
    if (!forceMono)
        return;
    // Blocked so that an engine update cannot reach downmixMonoChanged and write the value back.
    QSignalBlocker blocker(forceMono);
    forceMono->setChecked((flags & VYN_SOURCE_FLAG_FORCE_MONO) != 0);
}

void VYNAdvAudioCtrl::SourceVolumeChanged(float value)
{
    // Both boxes are updated whichever one is showing, so switching views never shows a stale
    // value. The blockers keep volumeChanged and percentChanged from firing and adding undo
    // entries.
    if (volume) {
        QSignalBlocker blocker(volume);
        volume->setValue(vyn_mul_to_db(value));
    }
    if (percent) {
        QSignalBlocker blocker(percent);
        percent->setValue(VolumePercent(value, true));
    }
}

void VYNAdvAudioCtrl::SourceBalanceChanged(int value)
{
    if (!balance)
        return;
    QSignalBlocker blocker(balance);
    // Blocked so that balanceChanged's snapping and undo do not run for a change the engine made.
    balance->setValue(value);
}

void VYNAdvAudioCtrl::SourceSyncChanged(int64_t offset)
{
    if (!syncOffset)
        return;
    QSignalBlocker blocker(syncOffset);
    // Nanoseconds to milliseconds, cutting off, as in the constructor.
    syncOffset->setValue(int(offset / 1000000));
}

void VYNAdvAudioCtrl::SourceMonitoringTypeChanged(int type)
{
    if (!monitoringType)
        return;
    QSignalBlocker blocker(monitoringType);
    // A type that is not listed gives index -1 and clears the selection. The blocker keeps
    // monitoringTypeChanged from running.
    monitoringType->setCurrentIndex(monitoringType->findData(type));
}

void VYNAdvAudioCtrl::SourceMixersChanged(uint32_t mixers)
{
    QCheckBox *boxes[] = {mixer1, mixer2, mixer3, mixer4, mixer5, mixer6};
    for (int i = 0; i < 6; i++) {
        if (!boxes[i])
            continue;
        QSignalBlocker blocker(boxes[i]);
        // Each box is set from its own bit, and any box already deleted is skipped.
        boxes[i]->setChecked((mixers & (1u << i)) != 0);
    }
}

void VYNAdvAudioCtrl::SetSourceName(QString newName)
{
    if (nameLabel)
        TruncateLabel(nameLabel, newName, 80);
}

// ---------------------------------------------------------------------------
// User edits: written to the engine at once and recorded for undo.

void VYNAdvAudioCtrl::volumeChanged(double db)
{
    // Read before the write so the undo entry can restore it.
    float prev = vyn_source_get_volume(source);
    // The box's minimum of -96.1 stands for silence: it is turned into -inf before conversion, and
    // the box's special text is set so the minimum shows as "-inf dB".
    if (db < -96.0) {
        if (volume)
            volume->setSpecialValueText("-inf dB");
        db = -INFINITY;
    }
    float val = vyn_db_to_mul((float)db);
    vyn_source_set_volume(source, val);
    AddSourceUndo(
        nameLabel, "Undo.Volume.Change", source, [before = prev](vyn_source_t *s) { SetVolume(s, before); },
        [after = val](vyn_source_t *s) { SetVolume(s, after); }, true);
}

void VYNAdvAudioCtrl::percentChanged(int value)
{
    float prev = vyn_source_get_volume(source);
    // Example: 150% gives a multiplier of 1.5.
    float val = (float)value / 100.0f;
    vyn_source_set_volume(source, val);
    AddSourceUndo(
        nameLabel, "Undo.Volume.Change", source, [before = prev](vyn_source_t *s) { SetVolume(s, before); },
        [after = val](vyn_source_t *s) { SetVolume(s, after); }, true);
}

void VYNAdvAudioCtrl::downmixMonoChanged(bool val)
{
    uint32_t flags = vyn_source_get_flags(source);
    bool forceMonoActive = (flags & VYN_SOURCE_FLAG_FORCE_MONO) != 0;
    // Returns when the source already has this state, so a click that changes nothing adds no undo
    // entry. Past this point the old state is always !val, which is why the undo lambda can use
    // it.
    if (forceMonoActive == val)
        return;
    SetMono(source, val);
    AddSourceUndo(
        nameLabel, val ? "Undo.ForceMono.On" : "Undo.ForceMono.Off", source,
        [before = !val](vyn_source_t *s) { SetMono(s, before); }, [after = val](vyn_source_t *s) { SetMono(s, after); },
        false);
}

void VYNAdvAudioCtrl::balanceChanged(int val)
{
    // Read before any snapping or write, for the undo entry.
    float prev = vyn_source_get_balance_value(source);
    float bal = (float)val / 100.0f;
    // Values from 41 through 59 snap to the centre: 57 becomes 50 and 0.5, while 60 stays 0.6. The
    // slider is reset under a blocker so the reset does not call this method again.
    if (std::abs(50 - val) < 10) {
        if (balance) {
            QSignalBlocker blocker(balance);
            balance->setValue(50);
        }
        bal = 0.5f;
    }
    vyn_source_set_balance_value(source, bal);
    AddSourceUndo(
        nameLabel, "Undo.Balance.Change", source, [before = prev](vyn_source_t *s) { SetBalance(s, before); },
        [after = bal](vyn_source_t *s) { SetBalance(s, after); }, true);
}

void VYNAdvAudioCtrl::ResetBalance()
{
    // Goes through the slider's valueChanged, so the reset reaches balanceChanged, which writes
    // 0.5 and adds an undo entry. If the slider already reads 50, no signal is emitted and nothing
    // happens.
    if (balance)
        balance->setValue(50);
}

void VYNAdvAudioCtrl::syncOffsetChanged(int milliseconds)
{
    int64_t prev = vyn_source_get_sync_offset(source);
    // Compared in milliseconds. An offset of 1,200,000 ns against 1 ms returns early, so the
    // sub-millisecond part is kept and no empty undo entry is added.
    if (prev / 1000000 == milliseconds)
        return;
    // Widened before multiplying: the maximum of 20000 ms gives 2e10 ns, which does not fit in an
    // int.
    int64_t val = int64_t(milliseconds) * 1000000;
    vyn_source_set_sync_offset(source, val);
    AddSourceUndo(
        nameLabel, "Undo.SyncOffset.Change", source, [before = prev](vyn_source_t *s) { SetSyncOffset(s, before); },
        [after = val](vyn_source_t *s) { SetSyncOffset(s, after); }, true);
}

void VYNAdvAudioCtrl::monitoringTypeChanged(int index)
{
    if (!monitoringType)
        return;
    int prev = (int)vyn_source_get_monitoring_type(source);
    // Items hold enum values as data. An invalid index gives an invalid QVariant, and its toInt is
    // 0.
    int mt = monitoringType->itemData(index).toInt();
    vyn_source_set_monitoring_type(source, (enum vyn_monitoring_type)mt);

    const char *name = vyn_source_get_name(source);
    // A null name is logged as "(null)" rather than passed to the format.
    blog(LOG_INFO, "User changed audio monitoring for source '%s' to: %s", name ? name : "(null)", MonitoringName(mt));
    AddSourceUndo(
        nameLabel, "Undo.MonitoringType.Change", source,
        [before = prev](vyn_source_t *s) { SetMonitoringType(s, before); },
        [after = mt](vyn_source_t *s) { SetMonitoringType(s, after); }, false);
}

void VYNAdvAudioCtrl::setMixer(int mixerIdx, bool checked)
{
    uint32_t prev = vyn_source_get_audio_mixers(source);
    // The full mask is used, not just the six low bits, so higher bits survive. Example: prev
    // 0b0101 with index 1 checked gives 0b0111.
    uint32_t mixers = checked ? (prev | (1u << mixerIdx)) : (prev & ~(1u << mixerIdx));
    vyn_source_set_audio_mixers(source, mixers);
    AddSourceUndo(
        nameLabel, "Undo.Mixers.Change", source, [before = prev](vyn_source_t *s) { SetMixers(s, before); },
        [after = mixers](vyn_source_t *s) { SetMixers(s, after); }, false);
}

void VYNAdvAudioCtrl::mixer1Changed(bool checked)
{
    // Box n maps to bit n-1. The same holds for the five wrappers that follow.
    setMixer(0, checked);
}

void VYNAdvAudioCtrl::mixer2Changed(bool checked)
{
    setMixer(1, checked);
}

void VYNAdvAudioCtrl::mixer3Changed(bool checked)
{
    setMixer(2, checked);
}

void VYNAdvAudioCtrl::mixer4Changed(bool checked)
{
    setMixer(3, checked);
}

void VYNAdvAudioCtrl::mixer5Changed(bool checked)
{
    setMixer(4, checked);
}

void VYNAdvAudioCtrl::mixer6Changed(bool checked)
{
    setMixer(5, checked);
}

// ---------------------------------------------------------------------------
// The volume in dB and its accessibility interface

double DecibelSpinBox::ShownLevel() const
{
    // Reports -inf while the box sits at its minimum and shows special text, which matches what is
    // drawn on screen.
    if (!specialValueText().isEmpty() && value() <= minimum())
        return -INFINITY;
    return value();
}

DecibelSpinBoxAccessible::DecibelSpinBoxAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::SpinBox) {}

DecibelSpinBox *DecibelSpinBoxAccessible::spinBox() const
{
    return qobject_cast<DecibelSpinBox *>(object());
}

int DecibelSpinBoxAccessible::childCount() const
{
    // No children are exposed: the spin box is presented as a single element with value and text
    // interfaces.
    return 0;
}

QAccessibleInterface *DecibelSpinBoxAccessible::child(int) const
{
    return nullptr;
}

int DecibelSpinBoxAccessible::indexOfChild(const QAccessibleInterface *) const
{
    return -1;
}

QString DecibelSpinBoxAccessible::text(QAccessible::Text t) const
{
    // The text the box shows, suffix and special text included.
    if (t == QAccessible::Value)
        return spinBox()->text();
    return QAccessibleWidget::text(t);
}

QLineEdit *DecibelSpinBoxAccessible::field() const
{
    // Every text and selection method below works through this child line edit and uses it without
    // checking for null.
    return spinBox()->findChild<QLineEdit *>();
}

// Provides the value, text and editable-text interfaces; the base class answers any other
// interface request.
void *DecibelSpinBoxAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}

QVariant DecibelSpinBoxAccessible::currentValue() const
{
    return spinBox()->ShownLevel();
}

void DecibelSpinBoxAccessible::setCurrentValue(const QVariant &value)
{
    bool isNumber = false;
    double db = value.toDouble(&isNumber);
    // Ignores values that are not numbers and NaN. setValue clamps anything outside the box's
    // range.
    if (isNumber && !std::isnan(db))
        spinBox()->setValue(db);
}

QVariant DecibelSpinBoxAccessible::maximumValue() const
{
    return spinBox()->maximum();
}

QVariant DecibelSpinBoxAccessible::minimumValue() const
{
    // Once special text is set, the minimum is reported as -inf to match ShownLevel.
    return spinBox()->specialValueText().isEmpty() ? spinBox()->minimum() : -INFINITY;
}

QVariant DecibelSpinBoxAccessible::minimumStepSize() const
{
    return spinBox()->singleStep();
}

void DecibelSpinBoxAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    // Only one selection exists, at index 0. Any other index reports an empty range.
    if (selectionIndex == 0 && field()->hasSelectedText()) {
        *startOffset = field()->selectionStart();
        *endOffset = field()->selectionEnd();
    }
}

int DecibelSpinBoxAccessible::selectionCount() const
{
    return field()->hasSelectedText() ? 1 : 0;
}

void DecibelSpinBoxAccessible::addSelection(int startOffset, int endOffset)
{
    // Adding a selection replaces the only one.
    setSelection(0, startOffset, endOffset);
}

void DecibelSpinBoxAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        field()->deselect();
}

void DecibelSpinBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        field()->setSelection(startOffset, endOffset - startOffset);
}

int DecibelSpinBoxAccessible::cursorPosition() const
{
    return field()->cursorPosition();
}

void DecibelSpinBoxAccessible::setCursorPosition(int position)
{
    field()->setCursorPosition(position);
}

QString DecibelSpinBoxAccessible::text(int startOffset, int endOffset) const
{
    // Example: for the text "-3.5 dB", offsets 0..4 give "-3.5".
    return field()->text().mid(startOffset, endOffset - startOffset);
}

int DecibelSpinBoxAccessible::characterCount() const
{
    return int(field()->text().size());
}

QRect DecibelSpinBoxAccessible::characterRect(int offset) const
{
    QLineEdit *edit = field();
    const QString text = edit->text();
    // An offset outside the text gets an empty rectangle.
    if (offset < 0 || offset >= text.size())
        return QRect();
    // Where the field draws the character, its text as wide as the font
    // makes it and placed as the field aligns it.
    const QFontMetrics metrics = edit->fontMetrics();
    const QRect area = edit->contentsRect().marginsRemoved(edit->textMargins());
    const int width = metrics.horizontalAdvance(text);
    int left = area.left();
    // The text's starting x follows the field's alignment: flush right ends the text at the area's
    // right edge, and centred puts half its width on each side of the centre.
    if (edit->alignment() & Qt::AlignRight)
        left = area.right() - width;
    else if (edit->alignment() & Qt::AlignHCenter)
        left = area.center().x() - width / 2;
    // The x position is the start plus the width of the text before the offset. The box is one
    // character wide and one line high, centred vertically in the area.
    QRect rect(left + metrics.horizontalAdvance(text.left(offset)), area.center().y() - metrics.height() / 2,
               metrics.horizontalAdvance(text.at(offset)), metrics.height());
    // Converted to screen coordinates, which the text interface uses for character rectangles.
    return QRect(edit->mapToGlobal(rect.topLeft()), rect.size());
}

int DecibelSpinBoxAccessible::offsetAtPoint(const QPoint &point) const
{
    // The screen point is mapped into the field before asking which cursor position it falls on.
    return field()->cursorPositionAt(field()->mapFromGlobal(point));
}

void DecibelSpinBoxAccessible::scrollToSubstring(int, int endIndex)
{
    // Moving the cursor to the end index makes the line edit scroll so the cursor stays visible.
    field()->setCursorPosition(endIndex);
}

QString DecibelSpinBoxAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    // No text attributes exist: the run is reported as empty at the given offset.
    return QString();
}

void DecibelSpinBoxAccessible::deleteText(int startOffset, int endOffset)
{
    // Delete and insert are both replaceText, with empty text or an empty range respectively.
    replaceText(startOffset, endOffset, QString());
}

void DecibelSpinBoxAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void DecibelSpinBoxAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    QString content = field()->text();
    // The whole edited string is written back to the field in one setText.
    content.replace(startOffset, endOffset - startOffset, text);
    field()->setText(content);
}
