// The context menu of the source list and of the preview: adding, grouping,
// copy and paste, and everything that can be done to the scene item under
// the pointer, with the per-item choices of deinterlacing, scale filtering
// and blending, and the command that sizes the video to a source.

#include "main-window/window_basic_main.hpp"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QWidgetAction>

#include <util/config-file.h>

#include "canvas/window_basic_preview.hpp"
#include "scene-editing/color_select.hpp"
#include "scene-editing/scene_tree.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{

// One checkable choice of a per-item sub-menu.
struct MenuChoice {
    // Translation key passed through QTStr for the entry's label.
    const char *text;
    // Engine enum value. It is stored on the action as an int and cast back to its enum by the
    // matching setter slot.
    int value;
};

// The order here is the order of the menu entries. The "Disable" key is shared with the scale
// filter list.
constexpr MenuChoice DeinterlaceModes[] = {
    {"Disable", VYN_DEINTERLACE_MODE_DISABLE},
    {"Deinterlacing.Discard", VYN_DEINTERLACE_MODE_DISCARD},
    {"Deinterlacing.Retro", VYN_DEINTERLACE_MODE_RETRO},
    {"Deinterlacing.Blend", VYN_DEINTERLACE_MODE_BLEND},
    {"Deinterlacing.Blend2x", VYN_DEINTERLACE_MODE_BLEND_2X},
    {"Deinterlacing.Linear", VYN_DEINTERLACE_MODE_LINEAR},
    {"Deinterlacing.Linear2x", VYN_DEINTERLACE_MODE_LINEAR_2X},
    {"Deinterlacing.Yadif", VYN_DEINTERLACE_MODE_YADIF},
    {"Deinterlacing.Yadif2x", VYN_DEINTERLACE_MODE_YADIF_2X},
};

// Shown in the same menu as the modes after a separator. They are stored under the "order"
// property, so the mode slot ignores them.
constexpr MenuChoice DeinterlaceOrders[] = {
    {"Deinterlacing.TopFieldFirst", VYN_DEINTERLACE_FIELD_ORDER_TOP},
    {"Deinterlacing.BottomFieldFirst", VYN_DEINTERLACE_FIELD_ORDER_BOTTOM},
};

// Bilinear is offered before bicubic.
constexpr MenuChoice ScaleFilters[] = {
    {"Disable", VYN_SCALE_DISABLE},
    {"ScaleFiltering.Point", VYN_SCALE_POINT},
    {"ScaleFiltering.Bilinear", VYN_SCALE_BILINEAR},
    {"ScaleFiltering.Bicubic", VYN_SCALE_BICUBIC},
    {"ScaleFiltering.Lanczos", VYN_SCALE_LANCZOS},
    {"ScaleFiltering.Area", VYN_SCALE_AREA},
};

// Laid out two per line only for space; the menu lists them in this order from top to bottom.
constexpr MenuChoice BlendingModes[] = {
    {"BlendingMode.Normal", VYN_BLEND_NORMAL},     {"BlendingMode.Additive", VYN_BLEND_ADDITIVE},
    {"BlendingMode.Subtract", VYN_BLEND_SUBTRACT}, {"BlendingMode.Screen", VYN_BLEND_SCREEN},
    {"BlendingMode.Multiply", VYN_BLEND_MULTIPLY}, {"BlendingMode.Lighten", VYN_BLEND_LIGHTEN},
    {"BlendingMode.Darken", VYN_BLEND_DARKEN},
};

// These are stored under the property name "method", while the other per-item lists use "mode" or
// "order".
constexpr MenuChoice BlendingMethods[] = {
    {"BlendingMethod.Default", VYN_BLEND_METHOD_DEFAULT},
    {"BlendingMethod.SrgbOff", VYN_BLEND_METHOD_SRGB_OFF},
};

// The scene item a per-item entry of the popup was built for.
constexpr const char *ItemProperty = "sceneItem";

// Wraps the item in VYNSceneItem inside a QVariant so that EntryItem can read it back from the
// triggered action.
void SetEntryItem(QAction *action, vyn_sceneitem_t *item)
{
    action->setProperty(ItemProperty, QVariant::fromValue(VYNSceneItem(item)));
}

// Tags only the actions already in the menu. It must run after the choices are added, because
// entries added later stay untagged and fall back to the selection.
void SetEntryItems(QMenu *menu, vyn_sceneitem_t *item)
{
    for (QAction *action : menu->actions())
        SetEntryItem(action, item);
}

// The item of the row the menu was opened on; without one (a shortcut, an
// entry built elsewhere) the item of the first selected row.
VYNSceneItem EntryItem(VYNBasic *main, QObject *sender)
{
    // A null sender (the slot called directly rather than by a signal) and an action without the
    // property both give an invalid QVariant, which fails canConvert.
    QVariant item = sender ? sender->property(ItemProperty) : QVariant();
    if (item.canConvert<VYNSceneItem>()) {
        VYNSceneItem chosen = item.value<VYNSceneItem>();
        // A stored but empty item also falls through to the selection below.
        if (chosen)
            return chosen;
    }
    // Falls back to the first selected row of the source list, looked up through the list's model.
    return main->ui->sources->GetStm()->Get(main->GetTopSelectedSourceItem());
}

// Adds the choices to the menu, each carrying its value in the property and
// checked when it is the current value.
template <size_t N>
void AddChoices(QMenu *menu, VYNBasic *main, const char *slot, const char *property, const MenuChoice (&choices)[N],
                int current)
{
    // Each choice becomes a checkable entry wired to the same slot. The slot tells the entries
    // apart only by the int stored under the property name.
    for (const MenuChoice &choice : choices) {
        QAction *action = menu->addAction(QTStr(choice.text), main, slot);
        action->setProperty(property, choice.value);
        action->setCheckable(true);
        // Only the entry equal to the value read at build time is checked. For example, a current
        // value of VYN_BLEND_SCREEN checks the Screen entry alone.
        action->setChecked(choice.value == current);
    }
}

// Applies the value the sending entry carries in the property to its item;
// nothing happens without either.
template <typename Apply> void ApplySenderValue(VYNBasic *main, QObject *sender, const char *property, Apply apply)
{
    // The sender must be a QAction. A direct call, or a call from another kind of object, has no
    // value and changes nothing.
    auto *action = qobject_cast<QAction *>(sender);
    QVariant value = action ? action->property(property) : QVariant();
    // An action that lacks this property name, such as an order entry reaching a mode slot, yields
    // an invalid QVariant and stops here.
    if (!value.isValid())
        return;

    // The item is read from the same action. If the action carries none, EntryItem falls back to
    // the first selected row.
    VYNSceneItem item = EntryItem(main, action);
    // The value is passed on as an int, and each caller's lambda casts it back to its own enum.
    if (item)
        apply(item.Get(), value.toInt());
}

} // namespace

void VYNBasic::SourceMenuParts::DeleteAll()
{
    // The colour chooser and its widget action belong to the colour menu.
    delete colorSelect;
    delete colorWidgetAction;
    // The menu is deleted after its two children above. Deleting it first would destroy them
    // through Qt's parent ownership and leave those two pointers dangling.
    delete colorMenu;
    // The remaining menus are created without a parent, and addMenu does not take ownership of
    // them, so these deletes are what free them.
    delete previewProjectorSource;
    delete sourceProjector;
    delete scaleFilteringMenu;
    delete blendingMethodMenu;
    delete blendingModeMenu;
    delete deinterlaceMenu;
}

VYNBasic::SourceMenuParts::~SourceMenuParts()
{
    // Frees the sub-menus left over from the last popup when the parts are destroyed.
    DeleteAll();
}

// Both groups read their checked state from the source itself. They share one menu but call
// different slots.
void VYNBasic::AddDeinterlacingMenu(QMenu *menu, vyn_source_t *source)
{
    AddChoices(menu, this, SLOT(SetDeinterlacingMode()), "mode", DeinterlaceModes,
               int(vyn_source_get_deinterlace_mode(source)));
    menu->addSeparator();
    AddChoices(menu, this, SLOT(SetDeinterlacingOrder()), "order", DeinterlaceOrders,
               int(vyn_source_get_deinterlace_field_order(source)));
}

// Scale filter, blending mode and blending method are read from the scene item, whereas
// deinterlacing is read from and set on the source.
void VYNBasic::AddScaleFilteringMenu(QMenu *menu, vyn_sceneitem_t *item)
{
    AddChoices(menu, this, SLOT(SetScaleFilter()), "mode", ScaleFilters, int(vyn_sceneitem_get_scale_filter(item)));
}

void VYNBasic::AddBlendingModeMenu(QMenu *menu, vyn_sceneitem_t *item)
{
    AddChoices(menu, this, SLOT(SetBlendingMode()), "mode", BlendingModes, int(vyn_sceneitem_get_blending_mode(item)));
}

void VYNBasic::AddBlendingMethodMenu(QMenu *menu, vyn_sceneitem_t *item)
{
    AddChoices(menu, this, SLOT(SetBlendingMethod()), "method", BlendingMethods,
               int(vyn_sceneitem_get_blending_method(item)));
}

// Builds the popup in fixed sections: preview controls when preview is true, the add-source menu,
// grouping, and copy and paste. Only for a row idx with a source does it add the per-item entries.
// Every sub-menu made here with new is stored in sourceMenus, so the next popup can free it.
void VYNBasic::BuildSourcePopupMenu(QMenu &popup, int idx, bool preview, QMenu *addSourceMenu)
{
    // The Edit menu's actions shown here hang on the selection and on the
    // sources' filters, which may have changed since they were last set.
    UpdateEditMenu();

    if (preview) {
        QAction *enable = popup.addAction(QTStr("Basic.Main.PreviewConextMenu.Enable"), this, SLOT(TogglePreview()));
        enable->setCheckable(true);
        vyn_display_t *display = ui->preview->GetDisplay();
        // Checked only when the preview display exists and is enabled.
        enable->setChecked(display && vyn_display_enabled(display));
        // In preview-program mode the toggle stays visible but is greyed out.
        if (IsPreviewProgramMode())
            enable->setEnabled(false);

        popup.addAction(ui->actionLockPreview);
        popup.addMenu(ui->scalingMenu);

        sourceMenus.previewProjectorSource = new QMenu(QTStr("PreviewProjector"));
        AddProjectorMenuMonitors(sourceMenus.previewProjectorSource, this, SLOT(OpenPreviewProjector()));
        popup.addMenu(sourceMenus.previewProjectorSource);

        popup.addAction(QTStr("PreviewWindow"), this, SLOT(OpenPreviewWindow()));
        popup.addAction(QTStr("Screenshot.Preview"), this, SLOT(ScreenshotScene()));
        popup.addSeparator();
    }

    if (addSourceMenu)
        popup.addMenu(addSourceMenu);

    // Grouping is offered when more than one base item is selected; otherwise ungrouping is
    // offered when groups are selected. The two are never offered together.
    if (ui->sources->MultipleBaseSelected()) {
        popup.addSeparator();
        popup.addAction(QTStr("Basic.Main.GroupItems"), ui->sources, SLOT(GroupSelectedItems()));
    } else if (ui->sources->GroupsSelected()) {
        popup.addSeparator();
        popup.addAction(QTStr("Basic.Main.Ungroup"), ui->sources, SLOT(UngroupSelectedGroups()));
    }

    popup.addSeparator();
    popup.addAction(ui->actionCopySource);
    popup.addAction(ui->actionPasteRef);
    popup.addAction(ui->actionPasteDup);
    popup.addSeparator();
    popup.addAction(ui->actionCopyFilters);
    popup.addAction(ui->actionPasteFilters);
    popup.addSeparator();

    // A click outside any row (idx -1) ends the menu after the shared copy and paste entries.
    if (idx == -1)
        return;

    VYNSceneItem sceneItem = ui->sources->GetStm()->Get(idx);
    vyn_source_t *source = vyn_sceneitem_get_source(sceneItem);
    // A row whose item has no source ends the menu in the same way.
    if (!source)
        return;
    uint32_t flags = vyn_source_get_output_flags(source);
    // Async video needs every bit of its mask set, while audio needs any bit. The first decides
    // the deinterlacing menu and the second the mixer toggle.
    bool isAsyncVideo = (flags & VYN_SOURCE_ASYNC_VIDEO) == VYN_SOURCE_ASYNC_VIDEO;
    bool hasAudio = (flags & VYN_SOURCE_AUDIO) != 0;

    // The separator is added only when an add-source menu was shown above.
    if (addSourceMenu)
        popup.addSeparator();

    // The widget action and the colour chooser are parented to the colour menu, which is the order
    // DeleteAll relies on.
    sourceMenus.colorMenu = new QMenu(QTStr("ChangeBG"));
    sourceMenus.colorWidgetAction = new QWidgetAction(sourceMenus.colorMenu);
    sourceMenus.colorSelect = new ColorSelect(sourceMenus.colorMenu);
    popup.addMenu(AddBackgroundColorMenu(sourceMenus.colorMenu, sourceMenus.colorWidgetAction, sourceMenus.colorSelect,
                                         sceneItem));
    // The per-item entries act on the row the menu was opened on, even when
    // other rows are selected above it.
    SetEntryItem(popup.addAction(QTStr("Rename"), this, SLOT(EditSceneItemName())), sceneItem);
    // Remove is not tagged with the row, so it acts on the selection.
    popup.addAction(QTStr("Remove"), this, SLOT(on_actionRemoveSource_triggered()));
    popup.addSeparator();
    popup.addMenu(ui->orderMenu);
    popup.addMenu(ui->transformMenu);
    popup.addSeparator();

    // The check mark mirrors the "mixer_hidden" flag in the source's private settings.
    if (hasAudio) {
        QAction *hideMixer = popup.addAction(QTStr("HideMixer"), this, SLOT(ToggleHideMixer()));
        VYNDataAutoRelease priv = vyn_source_get_private_settings(source);
        hideMixer->setCheckable(true);
        hideMixer->setChecked(vyn_data_get_bool(priv, "mixer_hidden"));
        popup.addSeparator();
    }

    QAction *resize = popup.addAction(QTStr("ResizeOutputSizeOfSource"), this, SLOT(ResizeOutputSizeOfSource()));
    // Enabled only while video is inactive and the source is at least 8 by 8. For example, a
    // 1920x1080 source qualifies and a 4x1080 one does not.
    resize->setEnabled(!vyn_video_active() && vyn_source_get_width(source) >= 8 && vyn_source_get_height(source) >= 8);
    // Tagged so that the resize measures this row's source even when the selection differs.
    SetEntryItem(resize, sceneItem);

    sourceMenus.scaleFilteringMenu = new QMenu(QTStr("ScaleFiltering"));
    AddScaleFilteringMenu(sourceMenus.scaleFilteringMenu, sceneItem);
    // Tags are set after the choices exist, so every entry in the sub-menu carries this row's
    // item.
    SetEntryItems(sourceMenus.scaleFilteringMenu, sceneItem);
    popup.addMenu(sourceMenus.scaleFilteringMenu);

    sourceMenus.blendingModeMenu = new QMenu(QTStr("BlendingMode"));
    AddBlendingModeMenu(sourceMenus.blendingModeMenu, sceneItem);
    SetEntryItems(sourceMenus.blendingModeMenu, sceneItem);
    popup.addMenu(sourceMenus.blendingModeMenu);

    sourceMenus.blendingMethodMenu = new QMenu(QTStr("BlendingMethod"));
    AddBlendingMethodMenu(sourceMenus.blendingMethodMenu, sceneItem);
    SetEntryItems(sourceMenus.blendingMethodMenu, sceneItem);
    popup.addMenu(sourceMenus.blendingMethodMenu);

    // Deinterlacing is offered only to sources whose flags mark them as async video.
    if (isAsyncVideo) {
        sourceMenus.deinterlaceMenu = new QMenu(QTStr("Deinterlacing"));
        AddDeinterlacingMenu(sourceMenus.deinterlaceMenu, source);
        SetEntryItems(sourceMenus.deinterlaceMenu, sceneItem);
        popup.addMenu(sourceMenus.deinterlaceMenu);
    }

    popup.addSeparator();
    // The show and hide transition menus go with the popup.
    for (bool visible : {true, false}) {
        QMenu *transitionMenu = CreateVisibilityTransitionMenu(visible);
        // Passing the menu's own window flags keeps it a popup. Giving it the stack popup as
        // parent frees it with that popup, so it needs no slot in sourceMenus.
        transitionMenu->setParent(&popup, transitionMenu->windowFlags());
        popup.addMenu(transitionMenu);
    }
    popup.addSeparator();

    sourceMenus.sourceProjector = new QMenu(QTStr("SourceProjector"));
    AddProjectorMenuMonitors(sourceMenus.sourceProjector, this, SLOT(OpenSourceProjector()));
    popup.addMenu(sourceMenus.sourceProjector);
    popup.addAction(QTStr("SourceWindow"), this, SLOT(OpenSourceWindow()));
    popup.addAction(QTStr("Screenshot.Source"), this, SLOT(ScreenshotSelectedSource()));
    popup.addSeparator();

    // Interact appears only when the source's output flags include interaction.
    if (flags & VYN_SOURCE_INTERACTION)
        popup.addAction(QTStr("Interact"), this, SLOT(on_actionInteract_triggered()));

    // Filters and Properties are not tagged; their slots use the selected row.
    popup.addAction(QTStr("Filters"), this, SLOT(OpenFilters()));
    QAction *properties = popup.addAction(QTStr("Properties"), this, SLOT(on_actionSourceProperties_triggered()));
    // Properties stays in the menu but is disabled for sources with nothing to configure.
    properties->setEnabled(vyn_source_configurable(source));
}

void VYNBasic::CreateSourcePopupMenu(int idx, bool preview)
{
    // Frees the previous popup's sub-menus first, because building a new popup overwrites their
    // pointers in sourceMenus.
    sourceMenus.DeleteAll();

    QMenu popup(this);
    // The add-source menu is owned here and freed when the function returns, after exec.
    std::unique_ptr<QMenu> addSourceMenu(CreateAddSourcePopupMenu());
    BuildSourcePopupMenu(popup, idx, preview, addSourceMenu.get());
    // exec blocks until the menu closes, so the popup and the add-source menu outlive every slot
    // triggered from them.
    popup.exec(QCursor::pos());
}

void VYNBasic::on_sources_customContextMenuRequested(const QPoint &pos)
{
    // With no scenes, no menu opens.
    if (ui->scenes->count() == 0)
        return;

    QModelIndex index = ui->sources->indexAt(pos);
    // A point between or below the rows gives an invalid index, and so the reduced menu with idx
    // -1.
    CreateSourcePopupMenu(index.isValid() ? index.row() : -1, false);
}

void VYNBasic::EditSceneItemName()
{
    VYNSceneItem item = EntryItem(this, sender());
    // Find gives the item's row in the list model. A negative row (the item is no longer listed)
    // edits nothing.
    int row = ui->sources->GetStm()->Find(item);
    if (row >= 0)
        ui->sources->Edit(row);
}

void VYNBasic::SetDeinterlacingMode()
{
    // Reads "mode" from the sending entry. Scale and blending-mode entries carry the same property
    // name, but each entry is connected only to its own slot.
    ApplySenderValue(this, sender(), "mode", [](vyn_sceneitem_t *item, int value) {
        vyn_source_set_deinterlace_mode(vyn_sceneitem_get_source(item), vyn_deinterlace_mode(value));
    });
}

void VYNBasic::SetDeinterlacingOrder()
{
    ApplySenderValue(this, sender(), "order", [](vyn_sceneitem_t *item, int value) {
        vyn_source_set_deinterlace_field_order(vyn_sceneitem_get_source(item), vyn_deinterlace_field_order(value));
    });
}

void VYNBasic::SetScaleFilter()
{
    ApplySenderValue(this, sender(), "mode", [](vyn_sceneitem_t *item, int value) {
        vyn_sceneitem_set_scale_filter(item, vyn_scale_type(value));
    });
}

void VYNBasic::SetBlendingMode()
{
    ApplySenderValue(this, sender(), "mode", [](vyn_sceneitem_t *item, int value) {
        vyn_sceneitem_set_blending_mode(item, vyn_blending_type(value));
    });
}

void VYNBasic::SetBlendingMethod()
{
    ApplySenderValue(this, sender(), "method", [](vyn_sceneitem_t *item, int value) {
        vyn_sceneitem_set_blending_method(item, vyn_blending_method(value));
    });
}

void VYNBasic::ResizeOutputSizeOfSource()
{
    // Checked again because video may have started since the menu was built.
    if (vyn_video_active())
        return;

    QMessageBox resize_output(this);
    resize_output.setText(QTStr("ResizeOutputSizeOfSource.Text") + "\n\n" + QTStr("ResizeOutputSizeOfSource.Continue"));
    QAbstractButton *yes = resize_output.addButton(QTStr("Yes"), QMessageBox::YesRole);
    resize_output.addButton(QTStr("No"), QMessageBox::NoRole);
    resize_output.setIcon(QMessageBox::Warning);
    resize_output.setWindowTitle(QTStr("ResizeOutputSizeOfSource"));
    resize_output.exec();

    // Any answer but Yes, including closing the box, leaves the settings unchanged.
    if (resize_output.clickedButton() != yes)
        return;

    // The source comes from the row the menu entry was tagged with, not necessarily from the
    // selection.
    VYNSceneItem item = EntryItem(this, sender());
    vyn_source_t *source = vyn_sceneitem_get_source(item);
    if (!source)
        return;

    uint32_t width = vyn_source_get_width(source);
    uint32_t height = vyn_source_get_height(source);

    const char *keys[] = {"BaseCX", "BaseCY", "OutputCX", "OutputCY"};
    // The four current sizes are kept so that a failed reset can write them back.
    uint64_t previous[4];
    for (size_t i = 0; i < 4; i++)
        previous[i] = config_get_uint(Config(), "Video", keys[i]);

    // Both the base (canvas) size and the output size become the source's size. For example, a
    // 1280x720 source sets both width keys to 1280 and both height keys to 720.
    config_set_uint(Config(), "Video", "BaseCX", width);
    config_set_uint(Config(), "Video", "BaseCY", height);
    config_set_uint(Config(), "Video", "OutputCX", width);
    config_set_uint(Config(), "Video", "OutputCY", height);

    int result = ResetVideo();
    if (result != VYN_VIDEO_SUCCESS) {
        // The profile keeps the size the engine still runs with.
        blog(LOG_WARNING, "Could not resize the output to %ux%u (error %d); keeping the previous size", width, height,
             result);
        for (size_t i = 0; i < 4; i++)
            config_set_uint(Config(), "Video", keys[i], previous[i]);
        // When video is currently active, the engine never left the old size, so no second reset
        // is tried. Otherwise the engine is reset to the restored size.
        if (result != VYN_VIDEO_CURRENTLY_ACTIVE)
            ResetVideo();
        VYNMessageBox::warning(this, QTStr("ResizeOutputSizeOfSource"), QTStr("ResizeOutputSizeOfSource.Failed"));
        return;
    }

    // Outputs are rebuilt for the new size before the profile is saved.
    RebuildOutputs();
    config_save_safe(Config(), "tmp", nullptr);
    // The selected items are then fitted to the new canvas, as their own undo entry.
    on_actionFitToScreen_triggered();
}
