#include "main-window/vyn_studio_api.hpp"

#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QMenu>
#include <QSpinBox>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <callback/calldata.h>
#include <util/bmem.h>
#include <util/config-file.h>
#include <util/text-lookup.h>

#include "main-window/window_basic_main.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "scene-editing/scene_tree.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

// Calls from other threads wait in a queue for the GUI thread, which runs
// them in the order they were made. The queue has a lock of its own, so the
// hand-over is plain to ThreadSanitizer too; Qt only wakes the GUI thread.
//
// Once the GUI thread's event loop has ended nothing would ever run a queued
// call: from then on the queue refuses calls, and callers waiting in it are
// let go. A plug-in that joins its thread when it is unloaded, after the
// event loop, therefore never waits for a call that cannot come.
class GuiCallQueue
{
public:
    static GuiCallQueue &Get()
    {
        // Lives until the process ends: plug-in threads may still reach it
        // after the application object is gone.
        static GuiCallQueue queue;
        return queue;
    }

    // The object whose "Drain" slot the GUI thread runs; set once, on the
    // GUI thread, while the event loop is still ahead.
    void SetWaker(QObject *waker_)
    {
        std::lock_guard lock(mutex);
        waker = waker_;
    }

    // Queues fn behind the calls made before; false when the GUI thread no
    // longer takes calls.
    bool Post(std::function<void()> fn) { return Queue(std::make_shared<Call>(std::move(fn))) != nullptr; }

    // Runs fn on the GUI thread and waits until it has run; false when it
    // was refused (the event loop has ended), in which case fn never runs.
    bool RunAndWait(std::function<void()> fn)
    {
        std::shared_ptr<Call> call = Queue(std::make_shared<Call>(std::move(fn)));
        if (!call)
            return false;
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return call->state != Call::Waiting; });
        return call->state == Call::Done;
    }

    // GUI thread: runs what is queued.
    void Drain()
    {
        std::deque<std::shared_ptr<Call>> pending;
        {
            std::lock_guard lock(mutex);
            pending.swap(calls);
        }
        for (const std::shared_ptr<Call> &call : pending) {
            call->fn();
            std::lock_guard lock(mutex);
            call->state = Call::Done;
            finished.notify_all();
        }
    }

    // GUI thread: the event loop has ended. Calls still queued are refused
    // and their callers let go; later calls are refused at once.
    void Close()
    {
        std::lock_guard lock(mutex);
        closed = true;
        waker = nullptr;
        for (const std::shared_ptr<Call> &call : calls)
            call->state = Call::Refused;
        calls.clear();
        finished.notify_all();
    }

private:
    struct Call {
        explicit Call(std::function<void()> fn_) : fn(std::move(fn_)) {}
        std::function<void()> fn;
        enum { Waiting, Done, Refused } state = Waiting;
    };

    std::shared_ptr<Call> Queue(std::shared_ptr<Call> call)
    {
        std::lock_guard lock(mutex);
        if (closed || !waker)
            return nullptr;
        calls.push_back(call);
        // Posted under the lock, so the waker cannot go away meanwhile: its
        // destructor closes the queue first.
        QMetaObject::invokeMethod(waker, "Drain", Qt::QueuedConnection);
        return call;
    }

    std::mutex mutex;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Call>> calls;
    QObject *waker = nullptr;
    bool closed = false;
};

// Wakes the GUI thread for the queue; closes it when the application's event
// loop ends or the application goes.
class GuiCallReceiver : public QObject
{
    Q_OBJECT

public:
    explicit GuiCallReceiver(QCoreApplication *app) : QObject(app)
    {
        GuiCallQueue::Get().SetWaker(this);
        connect(app, &QCoreApplication::aboutToQuit, this, [] { GuiCallQueue::Get().Close(); });
    }
    ~GuiCallReceiver() override { GuiCallQueue::Get().Close(); }

public slots:
    void Drain() { GuiCallQueue::Get().Drain(); }
};

namespace
{
// Created on the GUI thread with the first table; the application owns it.
QPointer<GuiCallReceiver> guiCalls;

bool OnGuiThread()
{
    return QThread::currentThread() == qApp->thread();
}

// Runs fn on the GUI thread and hands back its result: directly when called
// there, otherwise the caller waits until the GUI thread has run it. After
// the event loop has ended a call from another thread is refused and gives
// the result type's empty value.
template <typename F> auto RunOnGui(F &&fn) -> decltype(fn())
{
    using R = decltype(fn());
    if (OnGuiThread())
        return fn();

    if constexpr (std::is_void_v<R>) {
        GuiCallQueue::Get().RunAndWait([&] { fn(); });
    } else {
        R result{};
        GuiCallQueue::Get().RunAndWait([&] { result = fn(); });
        return result;
    }
}

// Runs fn on the GUI thread: at once when called there, otherwise queued
// behind what was posted before; the caller does not wait. After the event
// loop has ended a call from another thread is dropped.
template <typename F> void Post(F fn)
{
    if (OnGuiThread())
        fn();
    else
        GuiCallQueue::Get().Post(std::move(fn));
}

QString NameArg(const char *name)
{
    return name ? QString::fromUtf8(name) : QString();
}

char *CopyConfigString(config_t *config, const char *section, const char *name)
{
    const char *value = config_get_string(config, section, name);
    return value ? bstrdup(value) : nullptr;
}

vyn_output_t *NewOutputRef(const VYNOutput &output)
{
    return output ? vyn_output_get_ref(output) : nullptr;
}

// Triggers the first entry of the menu (actions carrying "file_name") whose
// text is exactly the name.
void TriggerMenuEntry(QMenu *menu, const QString &name)
{
    for (QAction *action : menu->actions()) {
        if (action->property("file_name").isNull())
            continue;
        if (action->text() == name) {
            action->activate(QAction::Trigger);
            return;
        }
    }
}

ProjectorType ProjectorTypeFromName(const char *type)
{
    if (type) {
        if (astrcmpi(type, "Source") == 0)
            return ProjectorType::Source;
        if (astrcmpi(type, "Scene") == 0)
            return ProjectorType::Scene;
        if (astrcmpi(type, "StudioProgram") == 0)
            return ProjectorType::StudioProgram;
        if (astrcmpi(type, "Multiview") == 0)
            return ProjectorType::Multiview;
    }
    return ProjectorType::Preview;
}
} // namespace

VYNStudioAPI::VYNStudioAPI(VYNBasic *main_) : main(main_)
{
    if (!guiCalls)
        guiCalls = new GuiCallReceiver(qApp);
}

VYNStudioAPI *InitializeAPIInterface(VYNBasic *main)
{
    auto *api = new VYNStudioAPI(main);
    vyn_frontend_set_callbacks_internal(api);
    return api;
}

// Posts a main-window slot by name with its arguments (copied now, so the
// caller's data may go away); the slot runs on the GUI thread. A slot the
// window does not have makes the call do nothing.
template <typename... Args> static void PostSlot(const QPointer<VYNBasic> &main, const char *slot, Args... args)
{
    QPointer<VYNBasic> target = main;
    Post([target, slot, args...]() {
        if (target)
            QMetaObject::invokeMethod(target.data(), slot,
                                      QArgument<Args>(QMetaType::fromType<Args>().name(), args)...);
    });
}

// A slot taking one source: the holder keeps the source alive until the slot
// has run.
static void PostSourceSlot(const QPointer<VYNBasic> &main, const char *slot, vyn_source_t *source)
{
    PostSlot(main, slot, VYNSource(source));
}

/* Main window */

void *VYNStudioAPI::vyn_frontend_get_main_window(void)
{
    return RunOnGui([this]() -> void * { return main.data(); });
}

void *VYNStudioAPI::vyn_frontend_get_main_window_handle(void)
{
    return RunOnGui([this]() -> void * { return main ? (void *)main->winId() : nullptr; });
}

void *VYNStudioAPI::vyn_frontend_get_system_tray(void)
{
    return RunOnGui([this]() -> void * { return main ? main->GetSystemTrayIcon() : nullptr; });
}

/* Scenes, transitions, T-bar and studio mode */

void VYNStudioAPI::vyn_frontend_get_scenes(struct vyn_frontend_source_list *sources)
{
    RunOnGui([this, sources]() {
        if (!main)
            return;
        SceneTree *scenes = main->ui->scenes;
        for (int i = 0; i < scenes->count(); i++) {
            VYNScene scene = scenes->item(i)->data(Qt::UserRole).value<VYNScene>();
            vyn_source_t *source = scene ? vyn_scene_get_source(scene) : nullptr;
            source = source ? vyn_source_get_ref(source) : nullptr;
            if (source)
                vyn_frontend_source_list_push(sources, source);
        }
    });
}

vyn_source_t *VYNStudioAPI::vyn_frontend_get_current_scene(void)
{
    return RunOnGui([this]() -> vyn_source_t * {
        if (!main)
            return nullptr;
        VYNSource scene =
            main->IsPreviewProgramMode() ? VYNGetStrongRef(main->studioProgramScene) : main->GetCurrentSceneSource();
        return scene.Detach();
    });
}

void VYNStudioAPI::vyn_frontend_set_current_scene(vyn_source_t *scene)
{
    VYNSource held = scene;
    RunOnGui([this, held]() {
        if (!main)
            return;
        if (main->IsPreviewProgramMode())
            QMetaObject::invokeMethod(main, "TransitionToScene", Q_ARG(VYNSource, held));
        else
            QMetaObject::invokeMethod(main, "SetCurrentScene", Q_ARG(VYNSource, held), Q_ARG(bool, false));
    });
}

void VYNStudioAPI::vyn_frontend_get_transitions(struct vyn_frontend_source_list *sources)
{
    RunOnGui([this, sources]() {
        if (!main)
            return;
        QComboBox *transitions = main->ui->transitions;
        for (int i = 0; i < transitions->count(); i++) {
            VYNSource transition = transitions->itemData(i).value<VYNSource>();
            vyn_source_t *source = transition ? vyn_source_get_ref(transition) : nullptr;
            if (source)
                vyn_frontend_source_list_push(sources, source);
        }
    });
}

vyn_source_t *VYNStudioAPI::vyn_frontend_get_current_transition(void)
{
    return RunOnGui([this]() -> vyn_source_t * {
        if (!main)
            return nullptr;
        return main->GetCurrentTransition().Detach();
    });
}

void VYNStudioAPI::vyn_frontend_set_current_transition(vyn_source_t *transition)
{
    PostSourceSlot(main, "SetTransition", transition);
}

int VYNStudioAPI::vyn_frontend_get_transition_duration(void)
{
    return RunOnGui([this]() { return main ? main->ui->transitionDuration->value() : 0; });
}

void VYNStudioAPI::vyn_frontend_set_transition_duration(int duration)
{
    QPointer<VYNBasic> target = main;
    Post([target, duration]() {
        if (target)
            QMetaObject::invokeMethod(target->ui->transitionDuration, "setValue", Q_ARG(int, duration));
    });
}

void VYNStudioAPI::vyn_frontend_release_tbar(void)
{
    PostSlot(main, "TBarReleased");
}

int VYNStudioAPI::vyn_frontend_get_tbar_position(void)
{
    return RunOnGui([this]() { return main ? main->GetTbarPosition() : 0; });
}

void VYNStudioAPI::vyn_frontend_set_tbar_position(int position)
{
    PostSlot(main, "TBarChanged", int(position));
}

bool VYNStudioAPI::vyn_frontend_preview_program_mode_active(void)
{
    return RunOnGui([this]() { return main && main->IsPreviewProgramMode(); });
}

void VYNStudioAPI::vyn_frontend_set_preview_program_mode(bool enable)
{
    RunOnGui([this, enable]() {
        if (main)
            main->SetPreviewProgramMode(enable);
    });
}

void VYNStudioAPI::vyn_frontend_preview_program_trigger_transition(void)
{
    PostSlot(main, "TransitionClicked");
}

bool VYNStudioAPI::vyn_frontend_preview_enabled(void)
{
    return RunOnGui([this]() { return main && main->previewDisplayOn; });
}

void VYNStudioAPI::vyn_frontend_set_preview_enabled(bool enable)
{
    QPointer<VYNBasic> target = main;
    Post([target, enable]() {
        if (target && target->previewDisplayOn != enable)
            target->EnablePreviewDisplay(enable);
    });
}

vyn_source_t *VYNStudioAPI::vyn_frontend_get_current_preview_scene(void)
{
    return RunOnGui([this]() -> vyn_source_t * {
        if (!main || !main->IsPreviewProgramMode())
            return nullptr;
        return main->GetCurrentSceneSource().Detach();
    });
}

void VYNStudioAPI::vyn_frontend_set_current_preview_scene(vyn_source_t *scene)
{
    QPointer<VYNBasic> target = main;
    VYNSource held = scene;
    Post([target, held]() {
        if (target && target->IsPreviewProgramMode())
            QMetaObject::invokeMethod(target, "SetCurrentScene", Q_ARG(VYNSource, held), Q_ARG(bool, false));
    });
}

/* Scene collections and profiles */

void VYNStudioAPI::vyn_frontend_get_scene_collections(std::vector<std::string> &strings)
{
    EnumSceneCollections([&strings](const char *name, const char *) {
        strings.emplace_back(name);
        return true;
    });
}

char *VYNStudioAPI::vyn_frontend_get_current_scene_collection(void)
{
    return RunOnGui([]() { return CopyConfigString(App()->GlobalConfigFile(), "Basic", "SceneCollection"); });
}

void VYNStudioAPI::vyn_frontend_set_current_scene_collection(const char *collection)
{
    QString name = NameArg(collection);
    RunOnGui([this, name]() {
        if (main)
            TriggerMenuEntry(main->ui->sceneCollectionMenu, name);
    });
}

bool VYNStudioAPI::vyn_frontend_add_scene_collection(const char *name)
{
    QString collection = NameArg(name);
    return RunOnGui([this, collection]() {
        bool success = false;
        if (!main)
            return false;
        if (!QMetaObject::invokeMethod(main, "AddSceneCollection", Qt::DirectConnection, Q_RETURN_ARG(bool, success),
                                       Q_ARG(bool, true), Q_ARG(QString, collection)))
            return false;
        return success;
    });
}

void VYNStudioAPI::vyn_frontend_get_profiles(std::vector<std::string> &strings)
{
    EnumProfiles([&strings](const char *name, const char *) {
        strings.emplace_back(name);
        return true;
    });
}

char *VYNStudioAPI::vyn_frontend_get_current_profile(void)
{
    return RunOnGui([]() { return CopyConfigString(App()->GlobalConfigFile(), "Basic", "Profile"); });
}

char *VYNStudioAPI::vyn_frontend_get_current_profile_path(void)
{
    return RunOnGui([this]() -> char * {
        char path[512];
        if (!main || main->GetProfilePath(path, sizeof(path), "") < 1)
            return nullptr;
        return bstrdup(path);
    });
}

void VYNStudioAPI::vyn_frontend_set_current_profile(const char *profile)
{
    QString name = NameArg(profile);
    RunOnGui([this, name]() {
        if (main)
            TriggerMenuEntry(main->ui->profileMenu, name);
    });
}

void VYNStudioAPI::vyn_frontend_create_profile(const char *name)
{
    PostSlot(main, "NewProfile", NameArg(name));
}

void VYNStudioAPI::vyn_frontend_duplicate_profile(const char *name)
{
    PostSlot(main, "DuplicateProfile", NameArg(name));
}

void VYNStudioAPI::vyn_frontend_delete_profile(const char *profile)
{
    PostSlot(main, "DeleteProfile", NameArg(profile));
}

/* Outputs */

void VYNStudioAPI::vyn_frontend_streaming_start(void)
{
    PostSlot(main, "StartStreaming");
}

void VYNStudioAPI::vyn_frontend_streaming_stop(void)
{
    PostSlot(main, "StopStreaming");
}

bool VYNStudioAPI::vyn_frontend_streaming_active(void)
{
    return streaming_active.load(std::memory_order_acquire);
}

void VYNStudioAPI::vyn_frontend_recording_start(void)
{
    PostSlot(main, "StartRecording");
}

void VYNStudioAPI::vyn_frontend_recording_stop(void)
{
    PostSlot(main, "StopRecording");
}

bool VYNStudioAPI::vyn_frontend_recording_active(void)
{
    return recording_active.load(std::memory_order_acquire);
}

void VYNStudioAPI::vyn_frontend_recording_pause(bool pause)
{
    if (pause)
        PostSlot(main, "PauseRecording");
    else
        PostSlot(main, "UnpauseRecording");
}

bool VYNStudioAPI::vyn_frontend_recording_paused(void)
{
    return recording_paused.load(std::memory_order_acquire);
}

bool VYNStudioAPI::vyn_frontend_recording_split_file(void)
{
    if (!recording_active.load(std::memory_order_acquire) || recording_paused.load(std::memory_order_acquire))
        return false;

    return RunOnGui([this]() {
        BasicOutputHandler *outputs = main ? main->outputHandler.get() : nullptr;
        if (!outputs || !outputs->recordOutput)
            return false;

        uint8_t stack[128];
        calldata_t cd;
        calldata_init_fixed(&cd, stack, sizeof(stack));
        proc_handler_t *ph = vyn_output_get_proc_handler(outputs->recordOutput);
        proc_handler_call(ph, "split_file", &cd);
        return calldata_bool(&cd, "split_file_enabled");
    });
}

void VYNStudioAPI::vyn_frontend_replay_buffer_start(void)
{
    PostSlot(main, "StartReplayBuffer");
}

void VYNStudioAPI::vyn_frontend_replay_buffer_save(void)
{
    PostSlot(main, "ReplayBufferSave");
}

void VYNStudioAPI::vyn_frontend_replay_buffer_stop(void)
{
    PostSlot(main, "StopReplayBuffer");
}

bool VYNStudioAPI::vyn_frontend_replay_buffer_active(void)
{
    return replaybuf_active.load(std::memory_order_acquire);
}

vyn_output_t *VYNStudioAPI::vyn_frontend_get_streaming_output(void)
{
    return RunOnGui([this]() -> vyn_output_t * {
        return main && main->outputHandler ? NewOutputRef(main->outputHandler->streamOutput) : nullptr;
    });
}

vyn_output_t *VYNStudioAPI::vyn_frontend_get_recording_output(void)
{
    return RunOnGui([this]() -> vyn_output_t * {
        return main && main->outputHandler ? NewOutputRef(main->outputHandler->recordOutput) : nullptr;
    });
}

vyn_output_t *VYNStudioAPI::vyn_frontend_get_replay_buffer_output(void)
{
    return RunOnGui([this]() -> vyn_output_t * {
        return main && main->outputHandler ? NewOutputRef(main->outputHandler->replayBuffer) : nullptr;
    });
}

vyn_output_t *VYNStudioAPI::vyn_frontend_get_virtualcam_output(void)
{
    return RunOnGui([this]() -> vyn_output_t * {
        return main && main->outputHandler ? NewOutputRef(main->outputHandler->virtualCam) : nullptr;
    });
}

void VYNStudioAPI::vyn_frontend_start_virtualcam(void)
{
    PostSlot(main, "StartVirtualCam");
}

void VYNStudioAPI::vyn_frontend_stop_virtualcam(void)
{
    PostSlot(main, "StopVirtualCam");
}

bool VYNStudioAPI::vyn_frontend_virtualcam_active(void)
{
    return virtualcam_active.load(std::memory_order_acquire);
}

char *VYNStudioAPI::vyn_frontend_get_current_record_output_path(void)
{
    return RunOnGui([this]() -> char * {
        const char *path = main ? main->GetCurrentOutputPath() : nullptr;
        return path ? bstrdup(path) : nullptr;
    });
}

/* Tools menu, docks, configuration, saving, service, projectors */

void *VYNStudioAPI::vyn_frontend_add_tools_menu_qaction(const char *name)
{
    QString text = NameArg(name);
    return RunOnGui([this, text]() -> void * {
        if (!main)
            return nullptr;
        main->ui->menuTools->setEnabled(true);
        return main->ui->menuTools->addAction(text);
    });
}

void VYNStudioAPI::vyn_frontend_add_tools_menu_item(const char *name, vyn_frontend_cb callback, void *private_data)
{
    QString text = NameArg(name);
    RunOnGui([this, text, callback, private_data]() {
        if (!main)
            return;
        main->ui->menuTools->setEnabled(true);
        QAction *action = main->ui->menuTools->addAction(text);
        QObject::connect(
            action, &QAction::triggered, action, [callback, private_data]() { callback(private_data); },
            Qt::DirectConnection);
    });
}

void *VYNStudioAPI::vyn_frontend_add_dock(void *dock)
{
    return RunOnGui([this, dock]() -> void * {
        if (!main || !dock)
            return nullptr;
        return main->AddDockWidget(static_cast<QDockWidget *>(dock));
    });
}

config_t *VYNStudioAPI::vyn_frontend_get_profile_config(void)
{
    return RunOnGui([this]() { return main ? main->Config() : nullptr; });
}

config_t *VYNStudioAPI::vyn_frontend_get_global_config(void)
{
    return App()->GlobalConfigFile();
}

void VYNStudioAPI::vyn_frontend_open_projector(const char *type, int monitor, const char *geometry, const char *name)
{
    SavedProjectorInfo info;
    info.type = ProjectorTypeFromName(type);
    info.monitor = monitor;
    info.geometry = geometry ? geometry : "";
    info.name = name ? name : "";
    SavedProjectorInfo *infoPtr = &info;

    // The record lives in this frame: the call returns only after the slot ran.
    RunOnGui([this, infoPtr]() {
        if (main)
            QMetaObject::invokeMethod(main, "OpenSavedProjector", Q_ARG(SavedProjectorInfo *, infoPtr));
    });
}

void VYNStudioAPI::vyn_frontend_save(void)
{
    PostSlot(main, "SaveProject");
}

void VYNStudioAPI::vyn_frontend_defer_save_begin(void)
{
    PostSlot(main, "DeferSaveBegin");
}

void VYNStudioAPI::vyn_frontend_defer_save_end(void)
{
    PostSlot(main, "DeferSaveEnd");
}

void VYNStudioAPI::vyn_frontend_push_ui_translation(vyn_frontend_translate_func translate)
{
    App()->PushUITranslation(translate);
}

void VYNStudioAPI::vyn_frontend_pop_ui_translation(void)
{
    App()->PopUITranslation();
}

vyn_service_t *VYNStudioAPI::vyn_frontend_get_streaming_service(void)
{
    return RunOnGui([this]() { return main ? main->GetService() : nullptr; });
}

void VYNStudioAPI::vyn_frontend_set_streaming_service(vyn_service_t *service)
{
    RunOnGui([this, service]() {
        if (main)
            main->SetService(service);
    });
}

void VYNStudioAPI::vyn_frontend_save_streaming_service(void)
{
    RunOnGui([this]() {
        if (main)
            main->SaveService();
    });
}

void VYNStudioAPI::vyn_frontend_take_screenshot(void)
{
    PostSlot(main, "Screenshot");
}

void VYNStudioAPI::vyn_frontend_take_source_screenshot(vyn_source_t *source)
{
    PostSourceSlot(main, "Screenshot", source);
}

void VYNStudioAPI::vyn_frontend_reset_video(void)
{
    RunOnGui([this]() {
        if (main)
            main->ResetVideo();
    });
}

void VYNStudioAPI::vyn_frontend_open_source_properties(vyn_source_t *source)
{
    PostSourceSlot(main, "OpenProperties", source);
}

void VYNStudioAPI::vyn_frontend_open_source_filters(vyn_source_t *source)
{
    PostSourceSlot(main, "OpenFilters", source);
}

void VYNStudioAPI::vyn_frontend_open_source_interaction(vyn_source_t *source)
{
    PostSourceSlot(main, "OpenInteraction", source);
}

const char *VYNStudioAPI::vyn_frontend_get_locale_string(const char *string)
{
    const char *out = string;
    if (string)
        text_lookup_getstr(App()->GetTextLookup(), string, &out);
    return out;
}

/* Callback lists */

void VYNStudioAPI::vyn_frontend_add_event_callback(vyn_frontend_event_func callback, void *private_data)
{
    callbacks.events.add(callback, private_data);
}

void VYNStudioAPI::vyn_frontend_remove_event_callback(vyn_frontend_event_func callback, void *private_data)
{
    callbacks.events.remove(callback, private_data);
}

void VYNStudioAPI::vyn_frontend_add_save_callback(vyn_frontend_save_func callback, void *private_data)
{
    callbacks.saves.add(callback, private_data);
}

void VYNStudioAPI::vyn_frontend_remove_save_callback(vyn_frontend_save_func callback, void *private_data)
{
    callbacks.saves.remove(callback, private_data);
}

void VYNStudioAPI::vyn_frontend_add_preload_callback(vyn_frontend_save_func callback, void *private_data)
{
    callbacks.preloads.add(callback, private_data);
}

void VYNStudioAPI::vyn_frontend_remove_preload_callback(vyn_frontend_save_func callback, void *private_data)
{
    callbacks.preloads.remove(callback, private_data);
}

void VYNStudioAPI::on_load(vyn_data_t *settings)
{
    callbacks.on_load(settings);
}

void VYNStudioAPI::on_preload(vyn_data_t *settings)
{
    callbacks.on_preload(settings);
}

void VYNStudioAPI::on_save(vyn_data_t *settings)
{
    callbacks.on_save(settings);
}

void VYNStudioAPI::on_event(enum vyn_frontend_event event)
{
    callbacks.on_event(event, main && main->disableSaving != 0);
}

#include "vyn_studio_api.moc"
