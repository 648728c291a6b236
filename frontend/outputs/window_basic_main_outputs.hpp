#pragma once

#include <atomic>
#include <string>

#include <vyn.h>
#include <vyn.hpp>

class VYNBasic;

// Program-wide state of the outputs, kept by the output callbacks (and, for
// the pause, by the main window) and read by the front-end API.
extern std::atomic<bool> streaming_active;
extern std::atomic<bool> recording_active;
extern std::atomic<bool> recording_paused;
extern std::atomic<bool> replaybuf_active;
extern std::atomic<bool> virtualcam_active;

// The main window's output handler: owns the stream, recording, replay-buffer
// and virtual-camera outputs. The simple and advanced kinds derive from it.
// It never touches a widget: every state change of an output is posted to a
// main-window slot by name.
struct BasicOutputHandler {
    VYNOutput recordOutput;
    VYNOutput streamOutput;
    VYNOutput replayBuffer;
    VYNOutput virtualCam;
    std::atomic<bool> streamingActive = false;
    std::atomic<bool> recordingActive = false;
    std::atomic<bool> delayActive = false;
    std::atomic<bool> replayBufferActive = false;
    std::atomic<bool> virtualCamActive = false;
    VYNBasic *main;

    std::string outputType;
    std::string lastError;
    std::string lastRecordPath;

    // Declared after the outputs, so they are disconnected before any output
    // is released.
    VYNSignal recordStartSignal;
    VYNSignal recordStopSignal;
    VYNSignal replayStartSignal;
    VYNSignal replayStopSignal;
    VYNSignal streamStartSignal;
    VYNSignal streamStopSignal;
    VYNSignal vcamStartSignal;
    VYNSignal vcamStopSignal;
    VYNSignal streamStartingSignal;
    VYNSignal streamStoppingSignal;
    VYNSignal recordStoppingSignal;
    VYNSignal recordFileChangedSignal;
    VYNSignal replayStoppingSignal;
    VYNSignal replaySavedSignal;

    explicit BasicOutputHandler(VYNBasic *main_);
    virtual ~BasicOutputHandler();

    BasicOutputHandler(const BasicOutputHandler &) = delete;
    BasicOutputHandler &operator=(const BasicOutputHandler &) = delete;

    virtual bool SetupStreaming(vyn_service_t *service) = 0;
    virtual bool StartStreaming(vyn_service_t *service) = 0;
    virtual bool StartRecording() = 0;
    virtual bool StartReplayBuffer() { return false; }
    virtual bool StartVirtualCam();
    virtual void StopStreaming(bool force = false) = 0;
    virtual void StopRecording(bool force = false) = 0;
    virtual void StopReplayBuffer(bool force = false) { (void)force; }
    virtual void StopVirtualCam();
    virtual bool StreamingActive() const = 0;
    virtual bool RecordingActive() const = 0;
    virtual bool ReplayBufferActive() const { return false; }
    virtual bool VirtualCamActive() const;
    virtual void Update() = 0;
    virtual void SetupOutputs() = 0;

    // True when any of the five activity flags is set.
    bool AnyOutputActive() const
    {
        return streamingActive || recordingActive || delayActive || replayBufferActive || virtualCamActive;
    }

    // Records "mp4" as "mkv" when the profile asks for automatic remuxing.
    void SetupAutoRemux(const char *&container);
    // Full path of the next recording file, remembered in lastRecordPath.
    std::string GetRecordingFilename(const char *path, const char *container, bool noSpace, bool overwrite,
                                     const char *format, bool ffmpeg);

    // Engine signal callbacks; `data` is the handler.
    static void VYNStreamStarting(void *data, calldata_t *params);
    static void VYNStreamStopping(void *data, calldata_t *params);
    static void VYNStartStreaming(void *data, calldata_t *params);
    static void VYNStopStreaming(void *data, calldata_t *params);
    static void VYNStartRecording(void *data, calldata_t *params);
    static void VYNStopRecording(void *data, calldata_t *params);
    static void VYNRecordStopping(void *data, calldata_t *params);
    static void VYNRecordFileChanged(void *data, calldata_t *params);
    static void VYNStartReplayBuffer(void *data, calldata_t *params);
    static void VYNStopReplayBuffer(void *data, calldata_t *params);
    static void VYNReplayBufferStopping(void *data, calldata_t *params);
    static void VYNReplayBufferSaved(void *data, calldata_t *params);
    static void VYNStartVirtualCam(void *data, calldata_t *params);
    static void VYNStopVirtualCam(void *data, calldata_t *params);

protected:
    // Connects `signal` of `output` to `callback` in `holder`, replacing what
    // the holder was connected to.
    void ConnectSignal(VYNSignal &holder, vyn_output_t *output, const char *signal, signal_callback_t callback);
    // Creates the replay buffer output with its hotkeys and signals; false
    // when the engine gave none.
    bool CreateReplayBuffer();

    // The orderly stop, or the immediate one with force.
    static void StopOutput(vyn_output_t *output, bool force);

    // The VOD track of the stream, as the kind wants it.
    virtual void SetupVodTrack(vyn_service_t *service) { (void)service; }

    // How a kind sets up its stream output (the shared steps are in
    // SetupStreamOutput).
    struct StreamSetup {
        const char *outputName;
        VYNEncoder *videoEncoder;
        VYNEncoder *audioEncoder;
        bool attachService;
        size_t altAudioMixer;
        // Settings of an encoder that replaces the stream audio encoder for
        // outputs that want another codec; a new reference.
        vyn_data_t *(*altAudioSettings)(BasicOutputHandler *handler);
    };
    bool SetupStreamOutput(vyn_service_t *service, const StreamSetup &setup);
    // The shared stream start; false with lastError set when it failed.
    bool StartStreamOutput(vyn_service_t *service);
    // Starts a recording or replay output; when it refuses, a critical box
    // over the main window shows the engine's error (with `engineText`, when
    // there is one) or the generic text.
    bool StartFileOutput(vyn_output_t *output, const char *titleKey, bool engineText);
};

// The stream output type for a service: its own preferred type, else one
// chosen from its URL.
const char *GetStreamOutputType(vyn_service_t *service);
