#pragma once

#include <atomic>
#include <string>

#include <vyn.h>
#include <vyn.hpp>

class VYNBasic;

// The main window's output handler: owns the stream, recording, replay-buffer
// and virtual-camera outputs. The simple and advanced kinds derive from it.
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

    explicit BasicOutputHandler(VYNBasic *main_) : main(main_) {}
    virtual ~BasicOutputHandler() = default;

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
};
