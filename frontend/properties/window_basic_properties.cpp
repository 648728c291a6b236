/*
 * Runs a properties dialog that edits a source's settings through a VYNPropertiesView and keeps
 * oldSettings, the settings as they were when the window opened. oldSettings is used to detect
 * changes, to restore on cancel or discard, and as the undo side of the undo action recorded on
 * OK. Video-capable inputs and scenes get a fitted live preview. A transition instead previews a
 * private clone that runs between two private scenes, A and B, driven by a preview button and
 * reset on every change. Every close path goes through reject or closeEvent, which ask
 * Save/Discard/Cancel when settings changed and then run Cleanup.
 */
#include "properties/window_basic_properties.hpp"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <graphics/graphics.h>

#include "main-window/window_basic_main.hpp"
#include "properties/properties_view.hpp"
#include "properties/window_basic_interaction.hpp"
#include "scene-editing/source_collection_watch.hpp"
#include "shell/dialog_buttons.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_properties.h"

namespace
{

// These adapters are handed to the view, which keeps the object as an opaque pointer and passes it
// back here.
vyn_properties_t *SourceProperties(void *obj)
{
    return vyn_source_properties(static_cast<vyn_source_t *>(obj));
}

void SourceUpdate(void *obj, vyn_data_t *settings)
{
    vyn_source_update(static_cast<vyn_source_t *>(obj), settings);
}

// Colours are packed with red in the low byte and alpha in the top byte.
void CreateTransitionScene(vyn_source_t *scene, const char *text, uint32_t color)
{
    vyn_scene_t *s = vyn_scene_from_source(scene);
    uint32_t cx = vyn_source_get_width(scene);
    uint32_t cy = vyn_source_get_height(scene);
    // A scene with no size yet falls back to the base video size. If that lookup fails, the size
    // stays 0.
    if (!cx || !cy) {
        vyn_video_info ovi;
        if (vyn_get_video_info(&ovi)) {
            cx = ovi.base_width;
            cy = ovi.base_height;
        }
    }

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_int(settings, "width", cx);
    vyn_data_set_int(settings, "height", cy);
    vyn_data_set_int(settings, "color", color);
    VYNSourceAutoRelease colorBG = vyn_source_create_private("color_source", "background", settings);
    if (colorBG)
        vyn_scene_add(s, colorBG);

    VYNDataAutoRelease textSettings = vyn_data_create();
    VYNDataAutoRelease font = vyn_data_create();
    vyn_data_set_string(font, "face", "Helvetica");
    vyn_data_set_int(font, "flags", 1);
    // The font size is the scene height capped at 300.
    vyn_data_set_int(font, "size", std::min<uint32_t>(cy, 300));
    vyn_data_set_obj(textSettings, "font", font);
    // The label is padded with a space on each side.
    vyn_data_set_string(textSettings, "text", (std::string(" ") + text + " ").c_str());
    vyn_data_set_bool(textSettings, "outline", false);

    VYNSourceAutoRelease textSource = vyn_source_create_private("text_ft2_source", text, textSettings);
    // Without a text source, the scene keeps only its background.
    if (!textSource)
        return;

    vyn_sceneitem_t *item = vyn_scene_add(s, textSource);
    if (!item)
        return;
    vec2 size;
    // The text is bounded to the full width and 80% of the height, and scaled to fit inside that
    // box.
    vec2_set(&size, (float)cx, (float)cy * 0.8f);
    vyn_sceneitem_set_bounds_type(item, VYN_BOUNDS_SCALE_INNER);
    vyn_sceneitem_set_bounds(item, &size);
}

// Fits the source into the display keeping its aspect ratio.
void DrawFitted(vyn_source_t *source, uint32_t cx, uint32_t cy, bool linear)
{
    uint32_t sourceCX = std::max(vyn_source_get_width(source), 1u);
    uint32_t sourceCY = std::max(vyn_source_get_height(source), 1u);

    InteractionFit fit = FitSource(sourceCX, sourceCY, int(cx), int(cy));
    int x = fit.x;
    int y = fit.y;
    int viewCX = int(fit.scale * float(sourceCX));
    int viewCY = int(fit.scale * float(sourceCY));

    gs_viewport_push();
    gs_projection_push();
    // The sRGB state is touched and restored only when linear is requested; otherwise it is left
    // as it is.
    bool previous = false;
    if (linear)
        previous = gs_set_linear_srgb(true);

    gs_ortho(0.0f, float(sourceCX), 0.0f, float(sourceCY), -100.0f, 100.0f);
    gs_set_viewport(x, y, viewCX, viewCY);
    vyn_source_video_render(source);

    if (linear)
        gs_set_linear_srgb(previous);
    gs_projection_pop();
    gs_viewport_pop();
}

} // namespace

VYNBasicProperties::VYNBasicProperties(QWidget *parent, VYNSource source_)
    : QDialog(parent), main(qobject_cast<VYNBasic *>(parent)), ui(new Ui_VYNBasicProperties), source(source_),
      renamedSignal(vyn_source_get_signal_handler(source), "rename", VYNBasicProperties::SourceRenamed, this),
      oldSettings(VYNData::Adopt(vyn_data_create()))
{
    int cx = (int)config_get_int(GetGlobalConfig(), "PropertiesWindow", "cx");
    int cy = (int)config_get_int(GetGlobalConfig(), "PropertiesWindow", "cy");

    // When the source leaves the collection, SourceLeft closes the window without the
    // unsaved-changes prompt.
    connect(new SourceCollectionWatch(source, this), &SourceCollectionWatch::LeftCollection, this,
            &VYNBasicProperties::SourceLeft);

    enum vyn_source_type type = vyn_source_get_type(source);

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    ui->setupUi(this);

    if (cx > 400 && cy > 400)
        resize(cx, cy);

    // oldSettings receives the settings as they are at opening. CheckSettings, RestoreOldSettings
    // and the undo entry all compare against it.
    VYNDataAutoRelease nd_settings = vyn_source_get_settings(source);
    vyn_data_apply(oldSettings, nd_settings);

    view = new VYNPropertiesView(VYNData(nd_settings.Get()), reinterpret_cast<vyn_object_t *>(source.Get()),
                                 SourceProperties, nullptr, SourceUpdate);
    view->setMinimumHeight(150);
    ui->propertiesLayout->addWidget(view);

    // For transitions, the preview button is added each time the view finishes refreshing its
    // properties.
    if (type == VYN_SOURCE_TYPE_TRANSITION)
        connect(view, &VYNPropertiesView::PropertiesRefreshed, this, &VYNBasicProperties::AddPreviewButton);

    view->show();
    // Return confirms with OK; Restore Defaults answers only a click. The
    // form is built only once the window is up, so the focus starts on OK.
    SetReturnButton(this, ui->buttonBox->button(QDialogButtonBox::Ok), nullptr);
    installEventFilter(CreateShortcutFilter(this));

    const char *name = vyn_source_get_name(source);
    setWindowTitle(QTStr("Basic.PropertiesWindow").arg(QString::fromUtf8(name ? name : "")));

    // Paired with vyn_source_dec_showing in the destructor for as long as the window exists.
    vyn_source_inc_showing(source);

    updatePropertiesSignal = VYNSignal(vyn_source_get_signal_handler(source), "update_properties",
                                       VYNBasicProperties::UpdateProperties, this);

    auto addDrawCallback = [this]() {
        if (vyn_display_t *display = ui->preview->GetDisplay())
            vyn_display_add_draw_callback(display, VYNBasicProperties::DrawPreview, this);
    };
    auto addTransitionDrawCallback = [this]() {
        if (vyn_display_t *display = ui->preview->GetDisplay())
            vyn_display_add_draw_callback(display, VYNBasicProperties::DrawTransitionPreview, this);
    };

    uint32_t caps = vyn_source_get_output_flags(source);
    // Only input and scene sources with video output get the live preview; non-transition sources
    // that lack either condition hide the preview.
    bool drawable_type = type == VYN_SOURCE_TYPE_INPUT || type == VYN_SOURCE_TYPE_SCENE;
    bool drawable_preview = (caps & VYN_SOURCE_VIDEO) != 0;

    if (drawable_preview && drawable_type) {
        ui->preview->show();
        connect(ui->preview, &VYNQTDisplay::DisplayCreated, this, addDrawCallback, Qt::DirectConnection);
    } else if (type == VYN_SOURCE_TYPE_TRANSITION) {
        sourceA = VYNSource::Adopt(vyn_source_create_private("scene", "sourceA", nullptr));
        sourceB = VYNSource::Adopt(vyn_source_create_private("scene", "sourceB", nullptr));

        uint32_t colorA = 0xFFB26F52;
        uint32_t colorB = 0xFF6FB252;

        CreateTransitionScene(sourceA, "A", colorA);
        CreateTransitionScene(sourceB, "B", colorB);

        VYNDataAutoRelease settings = vyn_source_get_settings(source);
        sourceClone = VYNSource::Adopt(vyn_source_create_private(vyn_source_get_id(source), "clone", settings));

        // The clone is made active so it renders, and it starts on scene A; the destructor
        // decrements the active count.
        vyn_source_inc_active(sourceClone);
        vyn_transition_set(sourceClone, sourceA);

        // After each edit, the clone takes the source's current settings and is reset to rest on
        // A, and direction is set so the next play runs A to B.
        auto updateCallback = [this]() {
            VYNDataAutoRelease settings = vyn_source_get_settings(source);
            vyn_source_update(sourceClone, settings);

            vyn_transition_clear(sourceClone);
            vyn_transition_set(sourceClone, sourceA);
            vyn_transition_force_stop(sourceClone);

            direction = true;
        };

        connect(view, &VYNPropertiesView::Changed, this, updateCallback, Qt::DirectConnection);

        ui->preview->show();
        connect(ui->preview, &VYNQTDisplay::DisplayCreated, this, addTransitionDrawCallback, Qt::DirectConnection);
    } else {
        ui->preview->hide();
    }
}

VYNBasicProperties::~VYNBasicProperties()
{
    if (sourceClone)
        vyn_source_dec_active(sourceClone);
    vyn_source_dec_showing(source);

    // Closing the window saves the project and refreshes the context bar whenever a main window
    // exists.
    if (main) {
        main->SaveProject();
        main->UpdateContextBarDeferred(true);
    }

    // The private sources and saved settings are released here, before the signals are
    // disconnected.
    sourceClone = nullptr;
    sourceB = nullptr;
    sourceA = nullptr;
    oldSettings = nullptr;
    renamedSignal.Disconnect();
    updatePropertiesSignal.Disconnect();
}

void VYNBasicProperties::Init()
{
    show();
}

void VYNBasicProperties::AddPreviewButton()
{
    QPushButton *playButton = new QPushButton(QTStr("PreviewTransition"), this);
    VScrollArea *area = view;
    // The button goes at the end of the view's form layout if there is one; otherwise it stays a
    // parentless child of the dialog.
    if (QWidget *container = area->widget()) {
        if (QFormLayout *layout = qobject_cast<QFormLayout *>(container->layout()))
            layout->addWidget(playButton);
    }

    playButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Each click plays the clone from the current scene to the other and flips direction, so
    // clicks alternate A to B and B to A. The duration is the main window's transition duration,
    // or 300 without a main window.
    auto play = [this]() {
        VYNSource start;
        VYNSource end;

        if (direction) {
            start = sourceA;
            end = sourceB;
        } else {
            start = sourceB;
            end = sourceA;
        }

        vyn_transition_set(sourceClone, start);
        vyn_transition_start(sourceClone, VYN_TRANSITION_MODE_AUTO, main ? main->GetTransitionDuration() : 300, end);
        direction = !direction;
    };

    connect(playButton, &QPushButton::clicked, this, play, Qt::DirectConnection);
}

// Edits of a source that has left the collection are kept by no scene and
// no undo: there is nothing to confirm.
void VYNBasicProperties::SourceLeft()
{
    // The flag makes reject and closeEvent skip the unsaved-changes prompt.
    sourceLeft = true;
    close();
}

void VYNBasicProperties::SourceRenamed(void *data, calldata_t *params)
{
    const char *name = calldata_string(params, "new_name");
    QString title = QTStr("Basic.PropertiesWindow").arg(QString::fromUtf8(name ? name : ""));

    QMetaObject::invokeMethod(static_cast<VYNBasicProperties *>(data), "setWindowTitle", Q_ARG(QString, title));
}

void VYNBasicProperties::UpdateProperties(void *data, calldata_t *)
{
    // The update_properties signal may come from another thread, so the reload is invoked on the
    // view through Qt's meta-object call.
    QMetaObject::invokeMethod(static_cast<VYNBasicProperties *>(data)->view, "ReloadProperties");
}

static void RestoreProperties(const std::string &data, const std::string &sceneName)
{
    // The source's name rides along in the settings text only to find the
    // source again; it is none of the source's settings.
    nlohmann::json text = nlohmann::json::parse(data, nullptr, false);
    if (!text.is_object())
        return;
    auto name = text.find("undo_sname");
    std::string sourceName = name != text.end() && name->is_string() ? name->get<std::string>() : std::string();
    // The source's settings are replaced wholesale with the remaining keys, and the view is told
    // to reload.
    text.erase("undo_sname");

    VYNDataAutoRelease settings = vyn_data_create_from_json(text.dump().c_str());
    if (!settings)
        return;

    VYNSourceAutoRelease source = vyn_get_source_by_name(sourceName.c_str());
    if (source) {
        vyn_source_reset_settings(source, settings);
        vyn_source_update_properties(source);
    }

    VYNSourceAutoRelease scene = vyn_get_source_by_name(sceneName.c_str());
    // The scene that was current when OK was pressed is made current again, if it still exists and
    // had a name.
    if (scene && !sceneName.empty()) {
        if (VYNBasic *main = VYNBasic::Get())
            QMetaObject::invokeMethod(main, "SetCurrentScene", Q_ARG(VYNSource, VYNSource(scene.Get())),
                                      Q_ARG(bool, true));
    }
}

void VYNBasicProperties::on_buttonBox_clicked(QAbstractButton *button)
{
    QDialogButtonBox::ButtonRole val = ui->buttonBox->buttonRole(button);

    if (val == QDialogButtonBox::AcceptRole) {
        std::string scene_name;
        // The current scene's name is captured so undoing or redoing later returns to it.
        if (main) {
            VYNSource current = main->GetCurrentSceneSource();
            if (current)
                scene_name = vyn_source_get_name(current);
        }

        VYNDataAutoRelease wrapper = vyn_data_create();
        VYNDataAutoRelease settings = vyn_source_get_settings(source);
        vyn_data_apply(wrapper, settings);
        VYNDataAutoRelease oldWrapper = vyn_data_create();
        vyn_data_apply(oldWrapper, oldSettings);

        const char *name = vyn_source_get_name(source);
        // Both sides carry the same name tag so RestoreProperties can find the source. Identical
        // settings thus give identical JSON and no undo entry.
        vyn_data_set_string(wrapper, "undo_sname", name);
        vyn_data_set_string(oldWrapper, "undo_sname", name);

        std::string undo_data(vyn_data_get_json(oldWrapper));
        std::string redo_data(vyn_data_get_json(wrapper));

        if (undo_data != redo_data && main) {
            // One lambda serves as both undo and redo; the stack hands it the undo or the redo
            // JSON.
            auto undo_redo = [scene_name](const std::string &data) { RestoreProperties(data, scene_name); };
            main->UndoStack().add_action(QTStr("Undo.Properties").arg(QString::fromUtf8(name ? name : "")), undo_redo,
                                         undo_redo, undo_data, redo_data);
        }

        // acceptClicked is set before close so closeEvent skips the prompt. Deferred edits are
        // pushed to the source after the window has closed.
        acceptClicked = true;
        close();

        if (view->UpdatesDeferred())
            view->UpdateSettings();

    } else if (val == QDialogButtonBox::RejectRole) {
        // The old settings are restored before close, so the check in closeEvent compares against
        // the restored settings.
        RestoreOldSettings();

        close();

    } else if (val == QDialogButtonBox::ResetRole) {
        VYNDataAutoRelease settings = vyn_source_get_settings(source);
        // Clearing the settings object leaves only defaults. With deferred updates the source is
        // not updated here and the change waits like other deferred edits.
        vyn_data_clear(settings);

        if (!view->UpdatesDeferred())
            vyn_source_update(source, nullptr);

        view->ReloadProperties();
    }
}

void VYNBasicProperties::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
    VYNBasicProperties *window = static_cast<VYNBasicProperties *>(data);
    if (!window->source)
        return;
    // The source is drawn with linear sRGB and the transition clone without; both are fitted the
    // same way.
    DrawFitted(window->source, cx, cy, true);
}

void VYNBasicProperties::DrawTransitionPreview(void *data, uint32_t cx, uint32_t cy)
{
    VYNBasicProperties *window = static_cast<VYNBasicProperties *>(data);
    if (!window->sourceClone)
        return;
    DrawFitted(window->sourceClone, cx, cy, false);
}

void VYNBasicProperties::Cleanup()
{
    config_set_int(GetGlobalConfig(), "PropertiesWindow", "cx", width());
    config_set_int(GetGlobalConfig(), "PropertiesWindow", "cy", height());

    // Both callbacks are removed because only one of the two was added, depending on the source
    // type.
    if (vyn_display_t *display = ui->preview->GetDisplay()) {
        vyn_display_remove_draw_callback(display, VYNBasicProperties::DrawPreview, this);
        vyn_display_remove_draw_callback(display, VYNBasicProperties::DrawTransitionPreview, this);
    }
}

void VYNBasicProperties::reject()
{
    // Qt routes Escape here. The prompt appears only when settings differ from the opening ones
    // and neither OK nor a departure of the source already settled the outcome; Cancel keeps the
    // window open.
    if (!acceptClicked && !sourceLeft && (CheckSettings() != 0)) {
        if (!ConfirmQuit())
            return;
    }

    Cleanup();
    // done(0) closes the dialog with the rejected result.
    done(0);
}

void VYNBasicProperties::closeEvent(QCloseEvent *event)
{
    if (!acceptClicked && !sourceLeft && (CheckSettings() != 0)) {
        if (!ConfirmQuit()) {
            // Ignoring the event keeps the window open after Cancel.
            event->ignore();
            return;
        }
    }

    QDialog::closeEvent(event);
    if (!event->isAccepted())
        return;

    Cleanup();
}

bool VYNBasicProperties::nativeEvent(const QByteArray &, void *, qintptr *)
{
    return false;
}

int VYNBasicProperties::CheckSettings()
{
    VYNDataAutoRelease currentSettings = vyn_source_get_settings(source);
    const char *oldSettingsJson = vyn_data_get_json(oldSettings);
    const char *currentSettingsJson = vyn_data_get_json(currentSettings);

    // Returns 0 only when both JSON texts match; a missing text counts as empty.
    return strcmp(currentSettingsJson ? currentSettingsJson : "", oldSettingsJson ? oldSettingsJson : "");
}

// The source's settings become exactly those it had when the window opened;
// keys added since then are dropped.
void VYNBasicProperties::RestoreOldSettings()
{
    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    vyn_data_clear(settings);

    // With deferred updates, only the settings object is refilled and the source is not updated;
    // otherwise the source is updated with the old settings.
    if (view->UpdatesDeferred())
        vyn_data_apply(settings, oldSettings);
    else
        vyn_source_update(source, oldSettings);
}

bool VYNBasicProperties::ConfirmQuit()
{
    QMessageBox::StandardButton button = VYNMessageBox::question(
        this, QTStr("Basic.PropertiesWindow.ConfirmTitle"), QTStr("Basic.PropertiesWindow.Confirm"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);

    switch (button) {
    case QMessageBox::Save:
        // Save counts as accepting, so later close checks skip the prompt, and any deferred edits
        // are pushed to the source.
        acceptClicked = true;
        if (view->UpdatesDeferred())
            view->UpdateSettings();
        break;
    case QMessageBox::Discard:
        RestoreOldSettings();
        break;
    case QMessageBox::Cancel:
        return false;
    // Any other answer, such as the box being closed, lets the window close without restoring.
    default:
        break;
    }
    return true;
}
