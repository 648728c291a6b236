// The engine's global source signals. They arrive on whatever thread made
// the change; each handler keeps the source alive with a strong reference and
// hands it to a slot of the window, which runs on the GUI thread.

#include "main-window/window_basic_main.hpp"

#include <QCoreApplication>
#include <QThread>

namespace
{

vyn_source_t *SignalSource(calldata_t *params)
{
    return static_cast<vyn_source_t *>(calldata_ptr(params, "source"));
}

bool HasAudio(const vyn_source_t *source)
{
    return (vyn_source_get_output_flags(source) & VYN_SOURCE_AUDIO) != 0;
}

void PostSource(void *data, const char *slot, vyn_source_t *source, Qt::ConnectionType type = Qt::AutoConnection)
{
    VYNSource ref(source);
    if (!ref)
        return;
    QMetaObject::invokeMethod(static_cast<VYNBasic *>(data), slot, type, Q_ARG(VYNSource, ref));
}

} // namespace

void VYNBasic::InitVYNCallbacks()
{
    ProfileScope("VYNBasic::InitVYNCallbacks");

    qRegisterMetaType<VYNSource>("VYNSource");

    signal_handler_t *handler = vyn_get_signal_handler();
    signalHandlers.reserve(signalHandlers.size() + 7);
    signalHandlers.emplace_back(handler, "source_create", VYNBasic::SourceCreated, this);
    signalHandlers.emplace_back(handler, "source_remove", VYNBasic::SourceRemoved, this);
    signalHandlers.emplace_back(handler, "source_activate", VYNBasic::SourceActivated, this);
    signalHandlers.emplace_back(handler, "source_deactivate", VYNBasic::SourceDeactivated, this);
    signalHandlers.emplace_back(handler, "source_audio_activate", VYNBasic::SourceAudioActivated, this);
    signalHandlers.emplace_back(handler, "source_audio_deactivate", VYNBasic::SourceAudioDeactivated, this);
    signalHandlers.emplace_back(handler, "source_rename", VYNBasic::SourceRenamed, this);
}

void VYNBasic::SourceCreated(void *data, calldata_t *params)
{
    vyn_source_t *source = SignalSource(params);
    if (!vyn_scene_from_source(source))
        return;

    // A scene made on another thread is in the scene list by the time the
    // call that made it returns; on the GUI thread it is added right away.
    // A thread inside the graphics context cannot wait for the GUI thread,
    // which enters that context to add the scene, nor can a thread running
    // the graphics thread's frames (a script's tick or timer, which holds
    // its script while the GUI thread may deliver the new scene's event to
    // that script): there the scene is queued, ahead of any call the thread
    // makes to the window afterwards.
    bool onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    Qt::ConnectionType type = Qt::BlockingQueuedConnection;
    if (onGuiThread)
        type = Qt::DirectConnection;
    else if (gs_get_context() || vyn_in_task_thread(VYN_TASK_GRAPHICS))
        type = Qt::QueuedConnection;
    PostSource(data, "AddScene", source, type);
}

void VYNBasic::SourceRemoved(void *data, calldata_t *params)
{
    vyn_source_t *source = SignalSource(params);
    if (vyn_scene_from_source(source))
        PostSource(data, "RemoveScene", source);
}

void VYNBasic::SourceActivated(void *data, calldata_t *params)
{
    vyn_source_t *source = SignalSource(params);
    if (HasAudio(source))
        PostSource(data, "ActivateAudioSource", source);
}

void VYNBasic::SourceDeactivated(void *data, calldata_t *params)
{
    vyn_source_t *source = SignalSource(params);
    if (HasAudio(source))
        PostSource(data, "DeactivateAudioSource", source);
}

void VYNBasic::SourceAudioActivated(void *data, calldata_t *params)
{
    vyn_source_t *source = SignalSource(params);
    if (vyn_source_active(source))
        PostSource(data, "ActivateAudioSource", source);
}

void VYNBasic::SourceAudioDeactivated(void *data, calldata_t *params)
{
    PostSource(data, "DeactivateAudioSource", SignalSource(params));
}

void VYNBasic::SourceRenamed(void *data, calldata_t *params)
{
    vyn_source_t *source = SignalSource(params);
    const char *newName = calldata_string(params, "new_name");
    const char *prevName = calldata_string(params, "prev_name");

    VYNSource ref(source);
    if (ref)
        QMetaObject::invokeMethod(static_cast<VYNBasic *>(data), "RenameSources", Q_ARG(VYNSource, ref),
                                  Q_ARG(QString, QString::fromUtf8(newName ? newName : "")),
                                  Q_ARG(QString, QString::fromUtf8(prevName ? prevName : "")));

    blog(LOG_INFO, "Source '%s' renamed to '%s'", prevName ? prevName : "", newName ? newName : "");
}
