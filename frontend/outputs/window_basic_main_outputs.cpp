// What the simple and the advanced output handler share: the engine-signal
// callbacks and the exported flags, the stream output's set-up and start,
// the replay buffer's creation, recording file names and the virtual camera.
#include "outputs/window_basic_main_outputs.hpp"

#include <QMetaObject>
#include <QString>

#include <cstring>
#include <string>

#include <util/config-file.h>

#include "autoconfig/auth_base.hpp"
#include "main-window/window_basic_main.hpp"
#include "outputs/audio_encoders.hpp"
#include "outputs/window_basic_vcam_config.hpp"
#include "shell/output_file_names.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

// Process-wide copies of the handler's active flags. They are written by engine-thread callbacks,
// hence atomic.
std::atomic<bool> streaming_active = false;
std::atomic<bool> recording_active = false;
std::atomic<bool> recording_paused = false;
std::atomic<bool> replaybuf_active = false;
std::atomic<bool> virtualcam_active = false;

namespace
{

BasicOutputHandler *Handler(void *data)
{
    // data is the handler that ConnectSignal registered as `this`.
    return static_cast<BasicOutputHandler *>(data);
}

QString LastErrorOf(calldata_t *params)
{
    const char *text = calldata_string(params, "last_error");
    // A missing last_error becomes an empty string.
    return QString::fromUtf8(text ? text : "");
}

uint32_t ActiveDelayOf(calldata_t *params)
{
    // The delay is read from the output that sent the signal, taken from calldata.
    auto *output = static_cast<vyn_output_t *>(calldata_ptr(params, "output"));
    return vyn_output_get_active_delay(output);
}

} // namespace

// ---------------------------------------------------------------------------
// Engine-signal callbacks (engine threads)

void BasicOutputHandler::VYNStreamStarting(void *data, calldata_t *params)
{
    BasicOutputHandler *output = Handler(data);
    int sec = int(ActiveDelayOf(params));
    // A zero delay means there is no delayed start, so the window is told nothing here;
    // StreamingStart follows with the start signal.
    if (!sec)
        return;

    output->delayActive = true;
    // invokeMethod by name uses Qt's automatic connection, which queues the call onto the window's
    // thread when called from an engine thread.
    QMetaObject::invokeMethod(output->main, "StreamDelayStarting", Q_ARG(int, sec));
}

void BasicOutputHandler::VYNStreamStopping(void *data, calldata_t *params)
{
    BasicOutputHandler *output = Handler(data);
    int sec = int(ActiveDelayOf(params));
    // With a delay the window gets the seconds left; without one it gets a plain stopping notice.
    if (sec)
        QMetaObject::invokeMethod(output->main, "StreamDelayStopping", Q_ARG(int, sec));
    else
        QMetaObject::invokeMethod(output->main, "StreamStopping");
}

void BasicOutputHandler::VYNStartStreaming(void *data, calldata_t *)
{
    BasicOutputHandler *output = Handler(data);
    output->streamingActive = true;
    streaming_active = true;
    QMetaObject::invokeMethod(output->main, "StreamingStart");
}

void BasicOutputHandler::VYNStopStreaming(void *data, calldata_t *params)
{
    BasicOutputHandler *output = Handler(data);
    int code = int(calldata_int(params, "code"));
    // The error text is copied into a QString so the queued call carries its own copy.
    QString lastError = LastErrorOf(params);

    output->streamingActive = false;
    // A stopped stream also ends any delay phase that VYNStreamStarting began.
    output->delayActive = false;
    streaming_active = false;
    QMetaObject::invokeMethod(output->main, "StreamingStop", Q_ARG(int, code), Q_ARG(QString, lastError));
}

void BasicOutputHandler::VYNStartRecording(void *data, calldata_t *)
{
    BasicOutputHandler *output = Handler(data);
    output->recordingActive = true;
    recording_active = true;
    QMetaObject::invokeMethod(output->main, "RecordingStart");
}

void BasicOutputHandler::VYNStopRecording(void *data, calldata_t *params)
{
    BasicOutputHandler *output = Handler(data);
    int code = int(calldata_int(params, "code"));
    QString lastError = LastErrorOf(params);

    output->recordingActive = false;
    recording_active = false;
    // A stopped recording cannot stay paused, so the pause flag is cleared with the active one.
    recording_paused = false;
    QMetaObject::invokeMethod(output->main, "RecordingStop", Q_ARG(int, code), Q_ARG(QString, lastError));
}

void BasicOutputHandler::VYNRecordStopping(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(Handler(data)->main, "RecordStopping");
}

void BasicOutputHandler::VYNRecordFileChanged(void *data, calldata_t *params)
{
    BasicOutputHandler *output = Handler(data);
    const char *next = calldata_string(params, "next_file");

    // The new path is in place before the window hears of the finished
    // file, so whatever the window does then sees the file being written.
    QString finished = QString::fromStdString(output->lastRecordPath);
    // A null next file leaves an empty path.
    output->lastRecordPath = next ? next : "";
    QMetaObject::invokeMethod(output->main, "RecordingFileChanged", Q_ARG(QString, finished));
}

void BasicOutputHandler::VYNStartReplayBuffer(void *data, calldata_t *)
{
    BasicOutputHandler *output = Handler(data);
    output->replayBufferActive = true;
    replaybuf_active = true;
    QMetaObject::invokeMethod(output->main, "ReplayBufferStart");
}

void BasicOutputHandler::VYNStopReplayBuffer(void *data, calldata_t *params)
{
    BasicOutputHandler *output = Handler(data);
    int code = int(calldata_int(params, "code"));

    output->replayBufferActive = false;
    replaybuf_active = false;
    QMetaObject::invokeMethod(output->main, "ReplayBufferStop", Q_ARG(int, code));
}

void BasicOutputHandler::VYNReplayBufferStopping(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(Handler(data)->main, "ReplayBufferStopping");
}

void BasicOutputHandler::VYNReplayBufferSaved(void *data, calldata_t *)
{
    // Always queued, even when emitted on the window's own thread.
    QMetaObject::invokeMethod(Handler(data)->main, "ReplayBufferSaved", Qt::QueuedConnection);
}

void BasicOutputHandler::VYNStartVirtualCam(void *data, calldata_t *)
{
    BasicOutputHandler *output = Handler(data);
    output->virtualCamActive = true;
    virtualcam_active = true;
    QMetaObject::invokeMethod(output->main, "OnVirtualCamStart");
}

void BasicOutputHandler::VYNStopVirtualCam(void *data, calldata_t *params)
{
    BasicOutputHandler *output = Handler(data);
    int code = int(calldata_int(params, "code"));

    output->virtualCamActive = false;
    virtualcam_active = false;
    QMetaObject::invokeMethod(output->main, "OnVirtualCamStop", Q_ARG(int, code));

    // Detaching the media and stopping the view's video mirrors StartVirtualCam's failure path, so
    // the next start attaches afresh.
    auto *vcam = static_cast<vyn_output_t *>(calldata_ptr(params, "output"));
    vyn_output_set_media(vcam, nullptr, nullptr);
    VYNBasicVCamConfig::StopVideo();
}

// ---------------------------------------------------------------------------
// Construction and the virtual camera

BasicOutputHandler::BasicOutputHandler(VYNBasic *main_) : main(main_)
{
    // With the camera disabled no output is created, and virtualCam stays null; the virtual camera
    // methods check both conditions.
    if (!main->vcamEnabled)
        return;

    // Adopt takes over the creation reference.
    virtualCam = VYNOutput::Adopt(vyn_output_create("virtualcam_output", "virtualcam_output", nullptr, nullptr));
    if (!virtualCam)
        return;

    // Only start and stop are connected for the camera; those two callbacks update its flags.
    ConnectSignal(vcamStartSignal, virtualCam, "start", VYNStartVirtualCam);
    ConnectSignal(vcamStopSignal, virtualCam, "stop", VYNStopVirtualCam);
}

BasicOutputHandler::~BasicOutputHandler() = default;

void BasicOutputHandler::ConnectSignal(VYNSignal &holder, vyn_output_t *output, const char *signal,
                                       signal_callback_t callback)
{
    // The holder keeps the connection. `this` is the data handed back to each callback.
    holder.Connect(vyn_output_get_signal_handler(output), signal, callback, this);
}

bool BasicOutputHandler::StartVirtualCam()
{
    if (!main->vcamEnabled || !virtualCam)
        return false;

    // The camera shows its own view, which its configuration fills.
    video_t *video = VYNBasicVCamConfig::StartVideo();
    if (!video)
        return false;

    vyn_output_set_media(virtualCam, video, vyn_get_audio());
    // Outputs are set up only when none is running.
    if (!AnyOutputActive())
        SetupOutputs();

    if (vyn_output_start(virtualCam))
        return true;

    // On a failed start the media is detached and the view stopped, leaving the same state the
    // stop callback leaves.
    vyn_output_set_media(virtualCam, nullptr, nullptr);
    VYNBasicVCamConfig::StopVideo();
    return false;
}

void BasicOutputHandler::StopVirtualCam()
{
    if (main->vcamEnabled && virtualCam)
        vyn_output_stop(virtualCam);
}

bool BasicOutputHandler::VirtualCamActive() const
{
    return main->vcamEnabled && virtualCam && vyn_output_active(virtualCam);
}

bool BasicOutputHandler::CreateReplayBuffer()
{
    // The replay buffer's hotkey is stored as JSON in the profile. Without one, the hotkey data is
    // null.
    const char *str = config_get_string(main->Config(), "Hotkeys", "ReplayBuffer");
    VYNDataAutoRelease hotkey = str ? vyn_data_create_from_json(str) : nullptr;

    // The output's name is the translated "ReplayBuffer" string.
    replayBuffer = VYNOutput::Adopt(vyn_output_create("replay_buffer", Str("ReplayBuffer"), nullptr, hotkey));
    if (!replayBuffer)
        return false;

    ConnectSignal(replayStartSignal, replayBuffer, "start", VYNStartReplayBuffer);
    ConnectSignal(replayStopSignal, replayBuffer, "stop", VYNStopReplayBuffer);
    ConnectSignal(replayStoppingSignal, replayBuffer, "stopping", VYNReplayBufferStopping);
    ConnectSignal(replaySavedSignal, replayBuffer, "saved", VYNReplayBufferSaved);
    return true;
}

// ---------------------------------------------------------------------------
// Recording file names

void BasicOutputHandler::SetupAutoRemux(const char *&container)
{
    bool autoRemux = config_get_bool(main->Config(), "Video", "AutoRemux");
    // With AutoRemux on, "mp4" is recorded as "mkv"; for example, container "mp4" becomes "mkv",
    // while "mov" or a null container is left alone.
    if (autoRemux && container && strcmp(container, "mp4") == 0)
        container = "mkv";
}

std::string BasicOutputHandler::GetRecordingFilename(const char *path, const char *container, bool noSpace,
                                                     bool overwrite, const char *format, bool ffmpeg)
{
    // ffmpeg outputs keep the container they were given.
    if (!ffmpeg)
        SetupAutoRemux(container);

    std::string dst = GetOutputFilename(path, container, noSpace, overwrite, format);
    // This path becomes the finished file that VYNRecordFileChanged reports when the output moves
    // to its next file.
    lastRecordPath = dst;
    return dst;
}

void BasicOutputHandler::StopOutput(vyn_output_t *output, bool force)
{
    if (force)
        vyn_output_force_stop(output);
    else
        vyn_output_stop(output);
}

bool BasicOutputHandler::StartFileOutput(vyn_output_t *output, const char *titleKey, bool engineText)
{
    if (vyn_output_start(output))
        return true;

    // When engineText is false, the generic message is shown even if the engine has an error.
    const char *error = engineText ? vyn_output_get_last_error(output) : nullptr;
    // An empty engine error counts as none.
    QString message = error && *error ? QString::fromUtf8(error) : QTStr("Output.StartFailedGeneric");
    VYNMessageBox::critical(main, QTStr(titleKey), message);
    return false;
}

// ---------------------------------------------------------------------------
// Stream output

const char *GetStreamOutputType(vyn_service_t *service)
{
    const char *protocol = vyn_service_get_url(service);
    const char *type = vyn_service_get_output_type(service);
    // An output type set by the service takes precedence over the URL.
    if (type)
        return type;

    if (!protocol || !*protocol)
        return "rtmp_output";
    if (strncmp(protocol, "ftl", 3) == 0)
        return "ftl_output";
    if (strncmp(protocol, "rtmp", 4) == 0)
        return "rtmp_output";
    return "ffmpeg_mpegts_muxer";
}

bool BasicOutputHandler::SetupStreamOutput(vyn_service_t *service, const StreamSetup &setup)
{
    // The account may adjust the service before the output uses it.
    if (main && main->auth)
        main->auth->OnStreamConfig();

    const char *type = GetStreamOutputType(service);

    // Encoders are read through setup's pointers when attach runs, so an alternative audio encoder
    // stored below is the one attached.
    auto attach = [&] {
        vyn_output_set_video_encoder(streamOutput, *setup.videoEncoder);
        vyn_output_set_audio_encoder(streamOutput, *setup.audioEncoder, 0);
        if (setup.attachService)
            vyn_output_set_service(streamOutput, service);
    };

    // An existing output of the same type is kept and only re-attached, so its signal connections
    // stay.
    if (streamOutput && outputType == type) {
        attach();
        return true;
    }

    auto disconnectStream = [&] {
        streamStartingSignal.Disconnect();
        streamStoppingSignal.Disconnect();
        streamStartSignal.Disconnect();
        streamStopSignal.Disconnect();
    };
    // The old output's signals are disconnected before it is replaced.
    disconnectStream();

    // Assigning releases the previous output, if any.
    streamOutput = VYNOutput::Adopt(vyn_output_create(type, setup.outputName, nullptr, nullptr));
    if (!streamOutput) {
        blog(LOG_WARNING, "Creation of stream output type '%s' failed!", type);
        return false;
    }

    ConnectSignal(streamStartingSignal, streamOutput, "starting", VYNStreamStarting);
    ConnectSignal(streamStoppingSignal, streamOutput, "stopping", VYNStreamStopping);
    ConnectSignal(streamStartSignal, streamOutput, "start", VYNStartStreaming);
    ConnectSignal(streamStopSignal, streamOutput, "stop", VYNStopStreaming);

    // An output whose audio cannot be served is not kept: a later set-up
    // for the type remembered in outputType would otherwise reuse it.
    auto dropStreamOutput = [&] {
        disconnectStream();
        streamOutput = nullptr;
        return false;
    };

    // Only encoded outputs are asked which audio codecs they accept.
    if ((vyn_output_get_flags(streamOutput) & VYN_OUTPUT_ENCODED) != 0) {
        const char *codec = vyn_output_get_supported_audio_codecs(streamOutput);
        if (!codec) {
            blog(LOG_WARNING, "Failed to load audio codec");
            return dropStreamOutput();
        }

        // For a non-aac codec, an encoder for that codec is created on setup's alternative mixer,
        // given setup's settings and the global audio, and stored in the caller's audio encoder
        // slot.
        if (strcmp(codec, "aac") != 0) {
            const char *id = FindAudioEncoderFromCodec(codec);
            if (!id)
                return dropStreamOutput();

            VYNEncoder alt =
                VYNEncoder::Adopt(vyn_audio_encoder_create(id, "alt_audio_enc", nullptr, setup.altAudioMixer, nullptr));
            if (!alt)
                return dropStreamOutput();

            VYNDataAutoRelease settings = setup.altAudioSettings(this);
            vyn_encoder_update(alt, settings);
            vyn_encoder_set_audio(alt, vyn_get_audio());
            *setup.audioEncoder = std::move(alt);
        }
    }

    // The type is remembered only after success, so a failed set-up never matches the reuse check
    // above.
    outputType = type;
    attach();
    return true;
}

bool BasicOutputHandler::StartStreamOutput(vyn_service_t *service)
{
    config_t *config = main->Config();
    bool reconnect = config_get_bool(config, "Output", "Reconnect");
    int retryDelay = int(config_get_uint(config, "Output", "RetryDelay"));
    int maxRetries = int(config_get_uint(config, "Output", "MaxRetries"));
    bool useDelay = config_get_bool(config, "Output", "DelayEnable");
    int delaySec = int(config_get_int(config, "Output", "DelaySec"));
    bool preserveDelay = config_get_bool(config, "Output", "DelayPreserve");
    const char *bindIP = config_get_string(config, "Output", "BindIP");
    bool enableNewSocketLoop = config_get_bool(config, "Output", "NewSocketLoopEnable");
    bool enableLowLatencyMode = config_get_bool(config, "Output", "LowLatencyEnable");
    bool enableDynBitrate = config_get_bool(config, "Output", "DynamicBitrate");

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "bind_ip", bindIP);
    vyn_data_set_bool(settings, "new_socket_loop_enabled", enableNewSocketLoop);
    vyn_data_set_bool(settings, "low_latency_mode_enabled", enableLowLatencyMode);
    vyn_data_set_bool(settings, "dyn_bitrate", enableDynBitrate);
    vyn_output_update(streamOutput, settings);

    // With reconnect off, retries are forced to 0.
    if (!reconnect)
        maxRetries = 0;

    // With DelayEnable on and DelaySec 20 the delay is 20 seconds; with it off the delay is 0.
    // DelayPreserve becomes flag 1.
    vyn_output_set_delay(streamOutput, useDelay ? uint32_t(delaySec) : 0, preserveDelay ? 1 : 0);
    vyn_output_set_reconnect_settings(streamOutput, maxRetries, retryDelay);

    // The VOD track is set up from the service before the start.
    SetupVodTrack(service);

    if (vyn_output_start(streamOutput))
        return true;

    // The engine's error is kept in lastError for the caller. An empty or missing one clears it,
    // so an earlier error does not linger.
    const char *error = vyn_output_get_last_error(streamOutput);
    bool hasLastError = error && *error;
    if (hasLastError)
        lastError = error;
    else
        lastError.clear();

    const char *type = vyn_service_get_output_type(service);
    blog(LOG_WARNING, "Stream output type '%s' failed to start!%s%s", type ? type : "",
         hasLastError ? "  Last Error: " : "", hasLastError ? error : "");
    return false;
}
