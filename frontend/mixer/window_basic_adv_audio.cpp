/*
 * Keeps one VYNAdvAudioCtrl row per audio source in `controls`, sorted by name and mirrored into
 * grid rows of the main layout. Rows first come from enumerating all sources. After that they come
 * from engine signals, which are routed by name to the SourceAdded and SourceRemoved slots, and
 * from each row's collection watch. Active-only mode listens to the activate and deactivate
 * signals, and show-all mode listens to create and remove.
 */
#include "window_basic_adv_audio.hpp"

#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

#include "main-window/window_basic_main.hpp"
#include "mixer/adv_audio_control.hpp"
#include "mixer/insert_by_name.hpp"
#include "scene-editing/source_collection_watch.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_adv_audio.h"

VYNBasicAdvAudio::VYNBasicAdvAudio(QWidget *parent) : QDialog(parent), ui(new Ui::VYNAdvAudio)
{
    // This matches the default `showInactive` of false, so only active sources are listed at
    // first.
    ConnectSignals("source_activate", "source_deactivate");

    ui->setupUi(this);

    // A stored 1 means percent. Checking the box fires on_usePercent_toggled while `controls` is
    // still empty, so that call only rewrites the config.
    if (config_get_int(App()->GlobalConfigFile(), "BasicWindow", "AdvAudioVolumeType") == 1)
        ui->usePercent->setChecked(true);

    installEventFilter(CreateShortcutFilter(this));

    AddAllAudioSources();

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAttribute(Qt::WA_DeleteOnClose, true);
}

// The form's width leaves the last columns of a row (the last tracks) out of
// sight behind the horizontal scroll bar: the dialog opens as wide as its
// rows need, as far as the screen allows. The rows count only once they are
// shown with the dialog, just before its window appears.
void VYNBasicAdvAudio::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!fittedToRows) {
        fittedToRows = true;
        FitWidthToRows();
    }
}

void VYNBasicAdvAudio::FitWidthToRows()
{
    const QMargins margins = ui->gridLayout->contentsMargins();
    // The width is the rows' own width plus both frame edges, the vertical scroll bar and the side
    // margins, for example 900 + 2 + 16 + 9 + 9 = 936.
    int needed = ui->scrollArea->widget()->sizeHint().width() + 2 * ui->scrollArea->frameWidth() +
                 ui->scrollArea->verticalScrollBar()->sizeHint().width() + margins.left() + margins.right();
    if (QScreen *shown = parentWidget() ? parentWidget()->screen() : screen())
        needed = std::min(needed, shown->availableGeometry().width());
    if (needed > width())
        resize(needed, height());
}

VYNBasicAdvAudio::~VYNBasicAdvAudio()
{
    // The signals are dropped first, so no engine callback reaches the dialog while its rows are
    // being deleted.
    sourceAddedSignal.Disconnect();
    sourceRemovedSignal.Disconnect();

    for (VYNAdvAudioCtrl *control : controls)
        delete control;
    controls.clear();

    if (auto *main = qobject_cast<VYNBasic *>(parent()))
        main->SaveProject();
}

void VYNBasicAdvAudio::ConnectSignals(const char *added, const char *removed)
{
    signal_handler_t *handler = vyn_get_signal_handler();
    sourceAddedSignal.Connect(handler, added, VYNSourceAdded, this);
    sourceRemovedSignal.Connect(handler, removed, VYNSourceRemoved, this);
}

void VYNBasicAdvAudio::AddAllAudioSources()
{
    filling = true;
    vyn_enum_sources(EnumSources, this);
    filling = false;
    // This makes one layout pass for every row, instead of shifting rows once per inserted row.
    LayOutRows(0);
}

void VYNBasicAdvAudio::LayOutRows(size_t first)
{
    for (size_t i = first; i < controls.size(); i++)
        controls[i]->ShowAudioControl(ui->mainLayout, int(i) + 1);
}

bool VYNBasicAdvAudio::EnumSources(void *param, vyn_source_t *source)
{
    auto *dialog = static_cast<VYNBasicAdvAudio *>(param);
    // Every source yields true, whether it is skipped or not; AddAudioSource itself skips sources
    // that already have a row.
    if (dialog->showInactive || vyn_source_active(source))
        dialog->AddAudioSource(source);
    return true;
}

void VYNBasicAdvAudio::VYNSourceAdded(void *param, calldata_t *calldata)
{
    VYNSource source = static_cast<vyn_source_t *>(calldata_ptr(calldata, "source"));
    // If the signal fires on another thread, the default connection type queues the slot onto the
    // dialog's thread; on the same thread it runs at once.
    QMetaObject::invokeMethod(static_cast<VYNBasicAdvAudio *>(param), "SourceAdded", Q_ARG(VYNSource, source));
}

void VYNBasicAdvAudio::VYNSourceRemoved(void *param, calldata_t *calldata)
{
    VYNSource source = static_cast<vyn_source_t *>(calldata_ptr(calldata, "source"));
    QMetaObject::invokeMethod(static_cast<VYNBasicAdvAudio *>(param), "SourceRemoved", Q_ARG(VYNSource, source));
}

void VYNBasicAdvAudio::AddAudioSource(vyn_source_t *source)
{
    if ((vyn_source_get_output_flags(source) & VYN_SOURCE_AUDIO) == 0)
        return;
    for (VYNAdvAudioCtrl *control : controls) {
        if (control->GetSource() == source)
            return;
    }

    auto *control = new VYNAdvAudioCtrl(ui->mainLayout, source);
    // The returned index is the row's place in the name-sorted `controls`, and the rows from it on
    // move down one grid row.
    const size_t index = InsertQObjectByName(controls, control);

    // A row lets go of its source once the collection no longer has it; the
    // row goes after the watch has told, not inside its signal.
    connect(
        new SourceCollectionWatch(source, control), &SourceCollectionWatch::LeftCollection, this,
        [this, row = QPointer<VYNAdvAudioCtrl>(control)] {
            // The QPointer makes the queued call do nothing if the row was already deleted, for
            // example by a deactivate signal.
            if (row)
                SourceRemoved(VYNSource(row->GetSource()));
        },
        Qt::QueuedConnection);

    if (!filling)
        LayOutRows(index);

    control->SetIconVisible(showVisible);
}

void VYNBasicAdvAudio::SourceAdded(VYNSource source)
{
    if (source)
        AddAudioSource(source);
}

void VYNBasicAdvAudio::SourceRemoved(VYNSource source)
{
    if (!source || (vyn_source_get_output_flags(source) & VYN_SOURCE_AUDIO) == 0)
        return;
    for (auto it = controls.begin(); it != controls.end(); ++it) {
        if ((*it)->GetSource() == source) {
            delete *it;
            // The index is taken before erase invalidates the iterator, and the rows after it then
            // move up one grid row.
            const size_t index = size_t(it - controls.begin());
            controls.erase(it);
            LayOutRows(index);
            return;
        }
    }
}

void VYNBasicAdvAudio::on_usePercent_toggled(bool checked)
{
    for (VYNAdvAudioCtrl *control : controls)
        control->SetVolumeWidget(checked ? 1 : 0);
    config_set_int(App()->GlobalConfigFile(), "BasicWindow", "AdvAudioVolumeType", checked ? 1 : 0);
}

void VYNBasicAdvAudio::on_activeOnly_toggled(bool checked)
{
    SetShowInactive(!checked);
}

void VYNBasicAdvAudio::SetShowInactive(bool show)
{
    if (showInactive == show)
        return;

    showInactive = show;
    sourceAddedSignal.Disconnect();
    sourceRemovedSignal.Disconnect();

    if (showInactive) {
        ConnectSignals("source_create", "source_remove");
        // Existing rows stay and only missing sources are added; the header is then matched to
        // `showVisible` again.
        AddAllAudioSources();
        SetIconsVisible(showVisible);
    } else {
        ConnectSignals("source_activate", "source_deactivate");
        // erase returns the next iterator, so the loop advances only when the row's source is
        // active.
        for (auto it = controls.begin(); it != controls.end();) {
            if (!vyn_source_active((*it)->GetSource())) {
                delete *it;
                it = controls.erase(it);
            } else {
                ++it;
            }
        }
        LayOutRows(0);
    }
}

void VYNBasicAdvAudio::SetIconsVisible(bool visible)
{
    showVisible = visible;

    // The heading widget at grid cell (0, 0) is shown or hidden together with the row icons.
    if (QLayoutItem *item = ui->mainLayout->itemAtPosition(0, 0)) {
        if (QWidget *header = item->widget())
            header->setVisible(visible);
    }

    for (VYNAdvAudioCtrl *control : controls)
        control->SetIconVisible(visible);
}
