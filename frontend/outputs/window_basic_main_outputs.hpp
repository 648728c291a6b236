#pragma once

#include <atomic>

class VYNBasic;

// The main window's output handler: the stream, recording, replay-buffer and
// virtual-camera outputs of the current output mode and their activity.
struct BasicOutputHandler {
    std::atomic<bool> streamingActive = false;
    std::atomic<bool> recordingActive = false;
    std::atomic<bool> delayActive = false;
    std::atomic<bool> replayBufferActive = false;
    std::atomic<bool> virtualCamActive = false;
    VYNBasic *main;

    explicit BasicOutputHandler(VYNBasic *main_) : main(main_) {}
    virtual ~BasicOutputHandler() = default;

    BasicOutputHandler(const BasicOutputHandler &) = delete;
    BasicOutputHandler &operator=(const BasicOutputHandler &) = delete;

    virtual bool StreamingActive() const = 0;
    virtual bool RecordingActive() const = 0;
    virtual bool ReplayBufferActive() const { return false; }
    virtual bool VirtualCamActive() const = 0;

    // True when any of the five activity flags is set.
    bool AnyOutputActive() const
    {
        return streamingActive || recordingActive || delayActive || replayBufferActive || virtualCamActive;
    }
};
