/*
 * Keeps the virtual camera's configuration for the whole process and drives an engine render view
 * from it. The dialog edits the record: OutputTypeChanged fills the selection box for the chosen
 * kind, and Save writes the choice back and, while the camera runs, re-points the view at once.
 * StartVideo creates the view on demand, puts the configured source on its channel 0 and adds it
 * to rendering; StopVideo and DestroyView undo this, and all view state is touched under
 * viewMutex. A front-end event hook re-points the view on transition and preview-scene changes
 * when the camera shows the program's own output, while SaveData and RenameSource keep the record
 * in step with scene collections.
 */
#include "outputs/window_basic_vcam_config.hpp"

#include <QComboBox>
#include <QPushButton>

#include <algorithm>
#include <mutex>
#include <vector>

#include <util/bmem.h>
#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_vcam_config.h"

namespace
{
// The one record of the process, read by the view code and written by the dialog and by SaveData.
VCamConfig vcamConfig;

// The driving state. StopVideo also runs on the engine's thread of the
// output's stop callback, so every access holds the lock.
std::mutex viewMutex;
// Set by Init so the event callback is added only once.
bool hookRegistered = false;
// Created by the first StartVideo and kept across stops until DestroyView.
vyn_view_t *view = nullptr;
// Non-null only while the view is added to rendering; StartVideo adds the view only when this is
// null, so repeated starts return the same video.
video_t *viewVideo = nullptr;
// One strong reference held here.
vyn_scene_t *privateScene = nullptr;
// Borrowed: the private scene owns it.
vyn_sceneitem_t *sceneItem = nullptr;

// Takes the view out of rendering, empties it and lets the private scene go;
// the caller holds the lock. There is no view until the virtual camera first
// started.
void StopView()
{
    // Before the first start there is no view to take out. Setting channel 0 to null makes the
    // view let go of the source it showed.
    if (view) {
        vyn_view_remove(view);
        vyn_view_set_source(view, 0, nullptr);
    }
    // Cleared so the next StartVideo adds the view to rendering again.
    viewVideo = nullptr;
    // The scene item belongs to the scene, so it is forgotten together with it; the next Source
    // choice builds a new scene.
    if (privateScene) {
        vyn_scene_release(privateScene);
        privateScene = nullptr;
        sceneItem = nullptr;
    }
}

// A new reference to the private scene showing the named input source,
// fitted into the scene; null when no source has that name.
vyn_source_t *FittedSource(const std::string &name)
{
    // The lookup's reference is dropped on return; it only serves to find the input and compare it
    // with the item's source.
    VYNSourceAutoRelease found = vyn_get_source_by_name(name.c_str());
    if (!found)
        return nullptr;

    // Built on the first use of Source mode and reused until StopView releases it.
    if (!privateScene)
        privateScene = vyn_scene_create_private(nullptr);
    // This reference goes to the caller, which releases it after setting the view
    // (UpdateOutputSourceLocked).
    vyn_source_t *sceneSource = vyn_source_get_ref(vyn_scene_get_source(privateScene));

    // When another input is configured the old item is removed, so the scene holds at most one
    // item: choosing "B" after "A" removes A's item and adds B's.
    if (sceneItem && vyn_sceneitem_get_source(sceneItem) != found.Get()) {
        vyn_sceneitem_remove(sceneItem);
        sceneItem = nullptr;
    }

    // The item is added once per input. Its bounds are the scene's own width and height, centred,
    // so the input is fitted into the scene's frame.
    if (!sceneItem) {
        sceneItem = vyn_scene_add(privateScene, found);
        vec2 size;
        size.x = float(vyn_source_get_width(sceneSource));
        size.y = float(vyn_source_get_height(sceneSource));
        vyn_sceneitem_set_bounds_type(sceneItem, VYN_BOUNDS_SCALE_INNER);
        vyn_sceneitem_set_bounds_alignment(sceneItem, VYN_ALIGN_CENTER);
        vyn_sceneitem_set_bounds(sceneItem, &size);
    }
    return sceneSource;
}

// A new reference to the scene being edited: the preview scene in studio
// mode, the program scene otherwise.
vyn_source_t *CurrentSceneSource()
{
    // Without a main window the caller gets null, which clears the view's channel.
    auto *main = static_cast<VYNBasic *>(vyn_frontend_get_main_window());
    if (!main)
        return nullptr;
    // The wrapper's own reference ends with this scope; get_ref gives the caller one to release.
    VYNSource scene = main->GetCurrentSceneSource();
    return vyn_source_get_ref(scene.Get());
}

// Enumeration callback for the Source list: skips removed sources and sources without video,
// records an unnamed one as an empty string, and returns true to go on enumerating.
bool CollectVideoInput(void *param, vyn_source_t *source)
{
    auto *names = static_cast<std::vector<std::string> *>(param);
    if (vyn_source_removed(source) || !(vyn_source_get_output_flags(source) & VYN_SOURCE_VIDEO))
        return true;
    const char *name = vyn_source_get_name(source);
    names->push_back(name ? name : "");
    return true;
}
} // namespace

VYNBasicVCamConfig::VYNBasicVCamConfig(QWidget *parent) : QDialog(parent), ui(new Ui_VYNBasicVCamConfig)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);

    // The index is set before the signal is connected, so OutputTypeChanged is called by hand to
    // fill the selection.
    int type = int(vcamConfig.type);
    ui->outputType->setCurrentIndex(type);
    OutputTypeChanged(type);

    connect(ui->outputType, &QComboBox::currentIndexChanged, this, &VYNBasicVCamConfig::OutputTypeChanged);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &VYNBasicVCamConfig::Save);
}

VYNBasicVCamConfig::~VYNBasicVCamConfig() = default;

void VYNBasicVCamConfig::Init()
{
    if (hookRegistered)
        return;
    hookRegistered = true;
    // All state is file-level, so the callback gets no data.
    vyn_frontend_add_event_callback(EventCallback, nullptr);
}

void VYNBasicVCamConfig::OutputTypeChanged(int type)
{
    QComboBox *list = ui->outputSelection;
    // Refilling from empty: Qt makes the first added item current, so the stored choice is
    // preselected only when its name or index is found.
    list->clear();

    switch (VCamOutputType(type)) {
    case VCamOutputType::Internal:
        list->addItem(QTStr("Basic.VCam.InternalDefault"));
        list->addItem(QTStr("Basic.VCam.InternalPreview"));
        // The item order above matches VCamInternalType: Default 0, Preview 1.
        list->setCurrentIndex(int(vcamConfig.internal));
        break;

    case VCamOutputType::Scene: {
        // The name array is freed with bfree after the loop, which stops at the first null entry
        // and also copes with a null array.
        char **names = vyn_frontend_get_scene_names();
        for (char **name = names; name && *name; name++) {
            list->addItem(QString::fromUtf8(*name));
            if (vcamConfig.scene == *name)
                list->setCurrentIndex(list->count() - 1);
        }
        bfree(names);
        break;
    }

    case VCamOutputType::Source: {
        std::vector<std::string> names;
        vyn_enum_sources(CollectVideoInput, &names);
        // Sorted by name for display; the stored source, if still present, is preselected.
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            list->addItem(QString::fromStdString(name));
            if (vcamConfig.source == name)
                list->setCurrentIndex(list->count() - 1);
        }
        break;
    }

    // Any other index, such as -1, leaves the list empty.
    default:
        break;
    }
}

void VYNBasicVCamConfig::Save()
{
    // Scene and Source are stored by the item's text, Internal by its index; an unknown type
    // returns without touching the record.
    int type = ui->outputType->currentIndex();
    switch (VCamOutputType(type)) {
    case VCamOutputType::Source:
        vcamConfig.source = ui->outputSelection->currentText().toStdString();
        break;
    case VCamOutputType::Scene:
        vcamConfig.scene = ui->outputSelection->currentText().toStdString();
        break;
    case VCamOutputType::Internal:
        vcamConfig.internal = VCamInternalType(ui->outputSelection->currentIndex());
        break;
    default:
        return;
    }
    vcamConfig.type = VCamOutputType(type);

    // A running camera switches at once.
    if (vyn_frontend_virtualcam_active())
        UpdateOutputSource();
}

void VYNBasicVCamConfig::EventCallback(enum vyn_frontend_event event, void *)
{
    // Only the program's own outputs follow these events; a scene or input choice stays put.
    if (vcamConfig.type != VCamOutputType::Internal)
        return;

    switch (event) {
    case VYN_FE_TRANSITION_CHANGED:
        // The Default choice shows output channel 0, which a transition change alters.
        if (vcamConfig.internal == VCamInternalType::Default)
            UpdateOutputSource();
        break;
    case VYN_FE_PREVIEW_SCENE_CHANGED:
        if (vcamConfig.internal == VCamInternalType::Preview)
            UpdateOutputSource();
        break;
    default:
        break;
    }
}

void VYNBasicVCamConfig::UpdateOutputSource()
{
    // The public entry takes the lock; StartVideo, already holding it, calls the Locked variant
    // directly.
    std::lock_guard lock(viewMutex);
    UpdateOutputSourceLocked();
}

void VYNBasicVCamConfig::UpdateOutputSourceLocked()
{
    // A change made while the camera never ran reaches the view at its start.
    if (!view)
        return;

    // Each branch yields a new reference or null; null clears the view's channel 0.
    vyn_source_t *source = nullptr;
    switch (vcamConfig.type) {
    case VCamOutputType::Internal:
        if (vcamConfig.internal == VCamInternalType::Default)
            source = vyn_get_output_source(0);
        else if (vcamConfig.internal == VCamInternalType::Preview)
            source = CurrentSceneSource();
        break;
    case VCamOutputType::Scene:
        source = vyn_get_source_by_name(vcamConfig.scene.c_str());
        break;
    case VCamOutputType::Source:
        source = FittedSource(vcamConfig.source);
        break;
    default:
        break;
    }

    // The view is touched only when the source really changes.
    vyn_source_t *current = vyn_view_get_source(view, 0);
    if (current != source)
        vyn_view_set_source(view, 0, source);

    // Both references are balanced here: `source` came from one of the branches above, `current`
    // from vyn_view_get_source.
    vyn_source_release(source);
    vyn_source_release(current);
}

video_t *VYNBasicVCamConfig::StartVideo()
{
    std::lock_guard lock(viewMutex);
    if (!view)
        view = vyn_view_create();

    // The source is put on channel 0 before the view joins rendering.
    UpdateOutputSourceLocked();

    // If the engine cannot add the view, viewVideo stays null, the caller gets null and the next
    // call tries again.
    if (!viewVideo)
        viewVideo = vyn_view_add(view);
    return viewVideo;
}

void VYNBasicVCamConfig::StopVideo()
{
    std::lock_guard lock(viewMutex);
    StopView();
}

void VYNBasicVCamConfig::DestroyView()
{
    // After this, the next StartVideo creates a fresh view.
    std::lock_guard lock(viewMutex);
    StopView();
    vyn_view_destroy(view);
    view = nullptr;
}

vyn_view_t *VYNBasicVCamConfig::View()
{
    // The lock guards only the read; the view may change once it is released.
    std::lock_guard lock(viewMutex);
    return view;
}

vyn_scene_t *VYNBasicVCamConfig::PrivateScene()
{
    std::lock_guard lock(viewMutex);
    return privateScene;
}

void VYNBasicVCamConfig::RenameSource(const std::string &prevName, const std::string &newName, vyn_data_t *keptRecord)
{
    // An empty previous name is ignored, so empty fields in the record are never renamed.
    if (prevName.empty())
        return;
    // One name can match either field, so both are checked.
    for (std::string *name : {&vcamConfig.scene, &vcamConfig.source}) {
        if (*name == prevName)
            *name = newName;
    }
    for (const char *key : {"scene", "source"}) {
        // keptRecord may be null; a missing key counts as no match.
        const char *kept = keptRecord ? vyn_data_get_string(keptRecord, key) : nullptr;
        if (kept && prevName == kept)
            vyn_data_set_string(keptRecord, key, newName.c_str());
    }
}

void VYNBasicVCamConfig::SaveData(vyn_data_t *data, bool saving)
{
    if (saving) {
        VYNDataAutoRelease obj = vyn_data_create();
        vyn_data_set_int(obj, "type", int(vcamConfig.type));
        vyn_data_set_int(obj, "internal", int(vcamConfig.internal));
        vyn_data_set_string(obj, "scene", vcamConfig.scene.c_str());
        vyn_data_set_string(obj, "source", vcamConfig.source.c_str());
        vyn_data_set_obj(data, "virtual-camera", obj);
    } else {
        // On load, a missing string reads as an empty name.
        VYNDataAutoRelease obj = vyn_data_get_obj(data, "virtual-camera");
        vcamConfig.type = VCamOutputType(int32_t(vyn_data_get_int(obj, "type")));
        vcamConfig.internal = VCamInternalType(int32_t(vyn_data_get_int(obj, "internal")));
        const char *scene = vyn_data_get_string(obj, "scene");
        const char *source = vyn_data_get_string(obj, "source");
        vcamConfig.scene = scene ? scene : "";
        vcamConfig.source = source ? source : "";
    }
}
