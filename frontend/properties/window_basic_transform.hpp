#pragma once

// The edit-transform dialog: position, rotation, size, alignment, bounds and
// crop of the selected scene item, written to the engine as they change. It
// follows the item, the selection and the edited scene, and records one undo
// entry for everything changed while it was open when it closes.

#include <QDialog>

#include <memory>
#include <string>

#include <vyn.hpp>

class QListWidgetItem;
class VYNBasic;
class Ui_VYNBasicTransform;

// The alignment bits of the nine alignment list entries, and the entry that
// shows an alignment (entry 0 for contradictory or unknown bit sets).
uint32_t TransformListToAlign(int index);
int TransformAlignToList(uint32_t align);

class VYNBasicTransform : public QDialog
{
    Q_OBJECT

public:
    explicit VYNBasicTransform(VYNBasic *parent);
    ~VYNBasicTransform() override;

    void SetScene(VYNScene scene);
    void SetItem(VYNSceneItem newItem);

    // The scene item the controls show; null while the dialog is disabled.
    vyn_sceneitem_t *CurrentItem() const { return item; }

public slots:
    void RefreshControls();
    void SetItemQt(VYNSceneItem newItem);
    void OnBoundsType(int index);
    void OnControlChanged();
    void OnCropChanged();
    void OnSceneChanged(QListWidgetItem *current, QListWidgetItem *prev);

public:
    // Connected by hand to the button box's Reset button; as a slot this name
    // would have the form's connection by name look for a button it does not
    // hold.
    void on_resetButton_clicked();

private:
    template <typename Widget, typename Signal, typename Slot> void HookWidget(Widget *widget, Signal signal, Slot slot)
    {
        connect(widget, signal, this, slot);
    }

    static void VYNChannelChanged(void *param, calldata_t *data);
    static void VYNSceneItemTransform(void *param, calldata_t *data);
    static void VYNSceneItemRemoved(void *param, calldata_t *data);
    static void VYNSceneItemSelect(void *param, calldata_t *data);
    static void VYNSceneItemDeselect(void *param, calldata_t *data);

    // The source's name as the title; the no-selection title without one.
    void SetTitle(vyn_source_t *source);
    // Records the undo entry of everything changed since the dialog opened.
    void RecordUndo();

    std::unique_ptr<Ui_VYNBasicTransform> ui;
    VYNBasic *main;
    VYNSceneItem item;
    VYNSignal channelChangedSignal;
    VYNSignal transformSignal;
    VYNSignal removeSignal;
    VYNSignal selectSignal;
    VYNSignal deselectSignal;
    std::string undo_data;
    // Set while the dialog writes to the item, and while it fills its
    // controls from the item.
    bool ignoreItemChange = false;
    bool ignoreControlChange = false;
};
