// The add-source dialog, the functions that put a source into the scene
// being edited, and the unique source names they need.

#include "scene-editing/window_basic_source_select.hpp"

#include <QListWidget>
#include <QMetaObject>

#include <cstring>
#include <string>

#include <util/dstr.h>

#include "scene-editing/scene_tree.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/undo_stack.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"
#include "ui_window_basic_source_select.h"

namespace
{

// What the scene update adds: the source, its visibility, and the optional
// transform, crop and blending of a pasted item.
struct AddItemParams {
    // Every caller here holds its own reference to the source for the whole update.
    vyn_source_t *source = nullptr;
    bool visible = true;
    // Each of the pointers below may be null, which leaves that property as the scene gives it to
    // a new item.
    const vyn_transform_info *transform = nullptr;
    const vyn_sceneitem_crop *crop = nullptr;
    const vyn_blending_method *blend_method = nullptr;
    const vyn_blending_type *blend_mode = nullptr;
    // The new item, once the scene took the source.
    vyn_sceneitem_t *added = nullptr;
};

// Runs inside the engine's atomic update of the scene.
void AddSource(void *data, vyn_scene_t *scene)
{
    // data is the AddItemParams that AddItem handed to the atomic update.
    auto *params = static_cast<AddItemParams *>(data);
    // A refused source leaves params->added null, and AddItem returns that null to its callers.
    vyn_sceneitem_t *item = vyn_scene_add(scene, params->source);
    if (!item)
        return;

    // Each copied property is applied only when given, so a plain add from AddNew or AddExisting
    // by name keeps the new item's defaults.
    if (params->transform)
        vyn_sceneitem_set_info(item, params->transform);
    if (params->crop)
        vyn_sceneitem_set_crop(item, params->crop);
    if (params->blend_method)
        vyn_sceneitem_set_blending_method(item, *params->blend_method);
    if (params->blend_mode)
        vyn_sceneitem_set_blending_mode(item, *params->blend_mode);

    // Visibility is set on every added item, after transform, crop and blending, since every
    // caller chooses it.
    vyn_sceneitem_set_visible(item, params->visible);
    params->added = item;
}

// Adds an item to the scene inside the graphics context; null when the
// scene refused the source (a scene inside itself, a group it holds).
vyn_sceneitem_t *AddItem(vyn_scene_t *scene, AddItemParams &params)
{
    // Entering and leaving the graphics context happen on every path, because AddSource returns
    // normally even when the scene refuses the source.
    vyn_enter_graphics();
    vyn_scene_atomic_update(scene, AddSource, &params);
    vyn_leave_graphics();
    return params.added;
}

// An empty string when the current scene has no name, so undo and redo lambdas can capture it by
// value.
std::string CurrentSceneName()
{
    VYNSource sceneSource = VYNBasic::Get()->GetCurrentSceneSource();
    const char *name = vyn_source_get_name(sceneSource);
    return name ? name : "";
}

void MakeSceneCurrent(const std::string &sceneName)
{
    // The scene is looked up by name each time, so a scene removed or renamed since is not found
    // by undo or redo.
    VYNSourceAutoRelease scene = vyn_get_source_by_name(sceneName.c_str());
    VYNBasic::Get()->SetCurrentScene(VYNSource(scene.Get()), true);
}

// Creates a source of the type and adds it to the current scene. With a
// parent, a name that is taken is refused with a message.
bool AddNew(QWidget *parent, const char *id, const char *name, bool visible, VYNSource &newSource)
{
    VYNBasic *main = VYNBasic::Get();
    VYNScene scene = main->GetCurrentScene();
    if (!scene)
        return false;

    // Only the dialog passes a parent; redo passes null, so a redo neither checks the name nor
    // shows the message.
    if (parent) {
        VYNSourceAutoRelease existing = vyn_get_source_by_name(name);
        if (existing) {
            VYNMessageBox::information(parent, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
            return false;
        }
    }

    // The unversioned id is mapped to the latest version of its input type before the source is
    // created.
    VYNSourceAutoRelease source = vyn_source_create(vyn_get_latest_input_type_id(id), name, nullptr, nullptr);
    if (!source)
        return false;

    AddItemParams params;
    params.source = source;
    params.visible = visible;
    // True follows from the source existing; redo looks the item up afterwards with
    // vyn_scene_sceneitem_from_source and checks it.
    AddItem(scene, params);

    // Handed back so the dialog can keep it in createdSource and name it in the undo entry.
    newSource = source.Get();

    // Types that ask to be monitored by default start in monitor-only mode.
    if (vyn_source_get_output_flags(source) & VYN_SOURCE_MONITOR_BY_DEFAULT)
        vyn_source_set_monitoring_type(source, VYN_MONITORING_TYPE_MONITOR_ONLY);

    return true;
}

// Shows the source (or a duplicate of it) once more in the current scene;
// the new item, or null when nothing was added.
vyn_sceneitem_t *AddExisting(VYNSource source, bool visible, bool duplicate, const vyn_transform_info *transform,
                             const vyn_sceneitem_crop *crop, const vyn_blending_method *blendMethod,
                             const vyn_blending_type *blendMode)
{
    VYNScene scene = VYNBasic::Get()->GetCurrentScene();
    if (!scene)
        return nullptr;

    if (duplicate) {
        // A duplicate takes the first free name built from the original's: for Mic with Mic and
        // Mic 2 taken, Mic 3.
        BPtr<char> name = get_new_source_name(vyn_source_get_name(source), "%s %d");
        VYNSourceAutoRelease copy = vyn_source_duplicate(source, name, false);
        // From here on the copy is what gets added; a failed duplicate adds nothing and returns
        // null.
        source = copy.Get();
        if (!source)
            return nullptr;
    }

    AddItemParams params;
    params.source = source;
    params.visible = visible;
    params.transform = transform;
    params.crop = crop;
    params.blend_method = blendMethod;
    params.blend_mode = blendMode;
    // The item from AddItem, or null when the scene refused the source.
    return AddItem(scene, params);
}

// By-name form used by the dialog and its redo: a name that no longer resolves adds nothing; there
// is no duplicate and no copied property.
vyn_sceneitem_t *AddExisting(const char *name, bool visible)
{
    VYNSourceAutoRelease source = vyn_get_source_by_name(name);
    if (!source)
        return nullptr;
    return AddExisting(VYNSource(source.Get()), visible, false, nullptr, nullptr, nullptr, nullptr);
}

// Removes the item of that id from the named scene, wherever it stands now.
void RemoveItemById(const std::string &sceneName, int64_t id)
{
    // Either lookup may fail, the scene gone or the item already removed, and then nothing
    // happens.
    VYNSourceAutoRelease source = vyn_get_source_by_name(sceneName.c_str());
    vyn_scene_t *scene = vyn_scene_from_source(source);
    vyn_sceneitem_t *item = scene ? vyn_scene_find_sceneitem_by_id(scene, id) : nullptr;
    if (item)
        vyn_sceneitem_remove(item);
}

} // namespace

// Each try formats from the original name, never from the last candidate: Mic gives Mic, Mic 2,
// Mic 3, not Mic 2 3. A null name is taken as empty.
char *get_new_source_name(const char *name, const char *format)
{
    if (!name)
        name = "";

    struct dstr candidate = {};
    dstr_copy(&candidate, name);

    // The counter starts at 2 because the bare name counts as the first.
    for (int i = 2;; i++) {
        VYNSourceAutoRelease existing = vyn_get_source_by_name(candidate.array ? candidate.array : "");
        if (!existing)
            break;
        dstr_printf(&candidate, format, name, i);
    }

    // When the buffer holds no allocation, a fresh bstrdup copy keeps the result freeable with
    // bfree like any other.
    if (!candidate.array)
        return bstrdup("");
    return candidate.array;
}

// Callback for vyn_enum_sources: returning true on every path keeps the walk going over all
// sources. Comparing unversioned ids lists sources of any version of the dialog's type.
bool VYNBasicSourceSelect::EnumSources(void *data, vyn_source_t *source)
{
    if (vyn_source_is_hidden(source))
        return true;

    auto *window = static_cast<VYNBasicSourceSelect *>(data);
    const char *id = vyn_source_get_unversioned_id(source);
    if (id && strcmp(id, window->id) == 0)
        window->ui->sourceList->addItem(QString::fromUtf8(vyn_source_get_name(source)));
    return true;
}

// Lists sources of the dialog's type except the groups the current scene already holds.
bool VYNBasicSourceSelect::EnumGroups(void *data, vyn_source_t *source)
{
    auto *window = static_cast<VYNBasicSourceSelect *>(data);
    const char *id = vyn_source_get_unversioned_id(source);
    if (!id || strcmp(id, window->id) != 0)
        return true;

    const char *name = vyn_source_get_name(source);
    VYNScene scene = VYNBasic::Get()->GetCurrentScene();
    if (!vyn_scene_get_group(scene, name))
        window->ui->sourceList->addItem(QString::fromUtf8(name));
    return true;
}

// calldata carries the source under "source". The slot is called by its name, so SourceAdded must
// stay a slot; with the default connection the call is queued when the signal comes from another
// thread.
void VYNBasicSourceSelect::VYNSourceAdded(void *data, calldata_t *calldata)
{
    auto *source = static_cast<vyn_source_t *>(calldata_ptr(calldata, "source"));
    QMetaObject::invokeMethod(static_cast<VYNBasicSourceSelect *>(data), "SourceAdded",
                              Q_ARG(VYNSource, VYNSource(source)));
}

void VYNBasicSourceSelect::VYNSourceRemoved(void *data, calldata_t *calldata)
{
    auto *source = static_cast<vyn_source_t *>(calldata_ptr(calldata, "source"));
    QMetaObject::invokeMethod(static_cast<VYNBasicSourceSelect *>(data), "SourceRemoved",
                              Q_ARG(VYNSource, VYNSource(source)));
}

// Keeps the list in step with sources created while the dialog is open, filtered by type as in
// EnumSources.
void VYNBasicSourceSelect::SourceAdded(VYNSource source)
{
    const char *sourceId = vyn_source_get_unversioned_id(source);
    if (!sourceId || strcmp(sourceId, id) != 0)
        return;

    ui->sourceList->addItem(QString::fromUtf8(vyn_source_get_name(source)));
}

void VYNBasicSourceSelect::SourceRemoved(VYNSource source)
{
    const char *sourceId = vyn_source_get_unversioned_id(source);
    if (!sourceId || strcmp(sourceId, id) != 0)
        return;

    // MatchFixedString compares the whole name without regard to case; only the first match is
    // deleted, which takes it off the list.
    QList<QListWidgetItem *> items =
        ui->sourceList->findItems(QString::fromUtf8(vyn_source_get_name(source)), Qt::MatchFixedString);
    if (!items.isEmpty())
        delete items.first();
}

VYNBasicSourceSelect::VYNBasicSourceSelect(VYNBasic *parent, const char *id_, undo_stack &undo_s_)
    : QDialog(parent), ui(new Ui::VYNBasicSourceSelect), id(id_), undo_s(undo_s_)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    ui->sourceList->setAttribute(Qt::WA_MacShowFocusRect, false);

    QString placeHolderText;
    // Scenes use a translated word as the base name, every other type its type's display name.
    if (strcmp(id, "scene") == 0)
        placeHolderText = QTStr("Basic.Scene");
    else
        placeHolderText = QString::fromUtf8(vyn_source_get_display_name(vyn_get_latest_input_type_id(id)));

    QString text = placeHolderText;
    // Proposes the first free name: the base, then base 2, base 3; with Image and Image 2 taken
    // the field shows Image 3.
    for (int i = 2;; i++) {
        VYNSourceAutoRelease existing = vyn_get_source_by_name(text.toUtf8().constData());
        if (!existing)
            break;
        text = QString("%1 %2").arg(placeHolderText, QString::number(i));
    }

    ui->sourceName->setText(text);
    // Focus with the whole text selected, so typing replaces the proposal.
    ui->sourceName->setFocus();
    ui->sourceName->selectAll();

    installEventFilter(CreateShortcutFilter(this));

    // A scene can only be shown inside another, never created here, so the new option and the name
    // field are disabled.
    if (strcmp(id, "scene") == 0) {
        ui->selectExisting->setChecked(true);
        ui->createNew->setChecked(false);
        ui->createNew->setEnabled(false);
        ui->sourceName->setEnabled(false);

        // Walks the main window's scene list in its order and skips the current scene, so no scene
        // is offered to itself.
        VYNSource current = parent->GetCurrentSceneSource();
        QListWidget *scenes = parent->ui->scenes;
        for (int i = 0; i < scenes->count(); i++) {
            VYNScene scene = scenes->item(i)->data(Qt::UserRole).value<VYNScene>();
            vyn_source_t *sceneSource = vyn_scene_get_source(scene);
            if (!sceneSource || sceneSource == current)
                continue;
            ui->sourceList->addItem(QString::fromUtf8(vyn_source_get_name(sceneSource)));
        }
    } else if (strcmp(id, "group") == 0) {
        vyn_enum_sources(EnumGroups, this);
    } else {
        vyn_enum_sources(EnumSources, this);
    }
}

VYNBasicSourceSelect::~VYNBasicSourceSelect() = default;

void VYNBasicSourceSelect::on_buttonBox_accepted()
{
    // The dialog closes only at the end; each early return leaves it open for another try.
    bool visible = ui->sourceVisible->isChecked();

    if (ui->selectExisting->isChecked()) {
        QListWidgetItem *item = ui->sourceList->currentItem();
        if (!item)
            return;

        // Copied into a std::string so the redo lambda owns the name.
        std::string sourceName = item->text().toUtf8().toStdString();
        // Nothing is recorded when the source has gone or the scene refused it.
        if (vyn_sceneitem_t *added = AddExisting(sourceName.c_str(), visible)) {
            // Captured now, so undo and redo go back to this scene even after the user switched to
            // another.
            std::string sceneName = CurrentSceneName();
            int64_t id = vyn_sceneitem_get_id(added);

            // The entry names the item it added by its id: the scene's top may
            // hold another item by the time it is undone.
            auto undo = [sceneName, id](const std::string &) {
                MakeSceneCurrent(sceneName);
                RemoveItemById(sceneName, id);
            };
            // Redo gives the re-added item the recorded id, so a later undo finds it again by that
            // id.
            auto redo = [sceneName, sourceName, visible, id](const std::string &) {
                MakeSceneCurrent(sceneName);
                if (vyn_sceneitem_t *again = AddExisting(sourceName.c_str(), visible))
                    vyn_sceneitem_set_id(again, id);
            };
            // Undo and redo data are empty here: both lambdas carry what they need in their
            // captures.
            undo_s.add_action(QTStr("Undo.Add").arg(item->text()), undo, redo, "", "");
        }
    } else {
        // An empty name is refused before AddNew is tried.
        if (ui->sourceName->text().isEmpty()) {
            VYNMessageBox::warning(this, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
            return;
        }

        std::string name = ui->sourceName->text().toUtf8().toStdString();
        // On failure (no current scene, name taken, creation failed) the dialog stays open;
        // success fills createdSource.
        if (!AddNew(this, id, name.c_str(), visible, createdSource))
            return;

        std::string sceneName = CurrentSceneName();

        // The redo data: type id, name, visibility and the item's id, stored as JSON and parsed
        // again by redo.
        VYNDataAutoRelease wrapper = vyn_data_create();
        vyn_data_set_string(wrapper, "id", id);
        {
            // Scoped so the scene and item references are released right after the id is read.
            VYNScene scene = VYNBasic::Get()->GetCurrentScene();
            VYNSceneItemAutoRelease item = vyn_scene_sceneitem_from_source(scene, createdSource);
            vyn_data_set_int(wrapper, "item_id", vyn_sceneitem_get_id(item));
        }
        vyn_data_set_string(wrapper, "name", name.c_str());
        vyn_data_set_bool(wrapper, "visible", visible);

        // Undo receives the source's name, passed as the undo data below, removes that source and
        // then shows the scene.
        auto undo = [sceneName](const std::string &data) {
            VYNSourceAutoRelease source = vyn_get_source_by_name(data.c_str());
            if (source)
                vyn_source_remove(source);
            MakeSceneCurrent(sceneName);
        };
        // The scene switch comes first because AddNew adds to whatever scene is current.
        auto redo = [sceneName](const std::string &data) {
            MakeSceneCurrent(sceneName);

            VYNDataAutoRelease dat = vyn_data_create_from_json(data.c_str());
            VYNSource source;
            if (!AddNew(nullptr, vyn_data_get_string(dat, "id"), vyn_data_get_string(dat, "name"),
                        vyn_data_get_bool(dat, "visible"), source))
                return;

            VYNScene scene = VYNBasic::Get()->GetCurrentScene();
            VYNSceneItemAutoRelease item = vyn_scene_sceneitem_from_source(scene, source);
            // The recreated item takes the id the item had before the undo.
            if (item)
                vyn_sceneitem_set_id(item, vyn_data_get_int(dat, "item_id"));
        };
        // The source's actual name is the undo data; the JSON string is the redo data.
        undo_s.add_action(QTStr("Undo.Add").arg(ui->sourceName->text()), undo, redo, vyn_source_get_name(createdSource),
                          vyn_data_get_json(wrapper));
    }

    done(DialogCode::Accepted);
}

void VYNBasicSourceSelect::on_buttonBox_rejected()
{
    done(DialogCode::Rejected);
}

void VYNBasicSourceSelect::SourcePaste(VYNBasic::SourceCopyInfo &info, bool duplicate)
{
    // The copy holds only a weak reference; a source deleted since the copy makes the paste do
    // nothing.
    VYNSource source = VYNGetStrongRef(info.weak_source);
    if (!source)
        return;

    AddExisting(source, info.visible, duplicate, &info.transform, &info.crop, &info.blend_method, &info.blend_mode);
}
