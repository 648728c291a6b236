#pragma once

// The output handler of the advanced output mode: video encoders chosen by
// type id and configured from the profile's encoder JSON files, one AAC
// encoder per audio track, and a recording that shares the stream encoder,
// has its own, or is a custom FFmpeg output.

#include <string>

#include "outputs/window_basic_main_outputs.hpp"

struct AdvancedOutput : BasicOutputHandler {
    VYNEncoder streamAudioEncoder;
    VYNEncoder archiveAudioEncoder;
    VYNEncoder trackAudioEncoders[6];
    VYNEncoder streamVideoEncoder;
    VYNEncoder recordVideoEncoder;

    bool usesFFmpegOutput = false;
    bool ffmpegToFile = false;
    bool recordUsesStreamEncoder = false;
    bool recordUsesBitrate = false;
    std::string trackAudioEncoderIds[6];
    // The type of `streamVideoEncoder`; and whether it stands in for the
    // profile's, which this machine lacks (the Output page shows it so until
    // the page is saved).
    std::string streamEncoderType;
    bool streamEncoderReplaced = false;

    explicit AdvancedOutput(VYNBasic *main_);
    ~AdvancedOutput() override;

    bool SetupStreaming(vyn_service_t *service) override;
    bool StartStreaming(vyn_service_t *service) override;
    bool StartRecording() override;
    bool StartReplayBuffer() override;
    void StopStreaming(bool force) override { StopOutput(streamOutput, force); }
    void StopRecording(bool force) override { StopOutput(recordOutput, force); }
    void StopReplayBuffer(bool force) override { StopOutput(replayBuffer, force); }
    bool StreamingActive() const override { return vyn_output_active(streamOutput); }
    bool RecordingActive() const override { return vyn_output_active(recordOutput); }
    bool ReplayBufferActive() const override { return vyn_output_active(replayBuffer); }
    void Update() override;
    void SetupOutputs() override;

    // The available AAC bit rate closest to that track's (0..5) setting.
    int GetAudioBitrate(size_t i) const;

    void UpdateStreamSettings();
    void UpdateAudioSettings();
    void SetupStreaming();
    void SetupRecording();
    void SetupFFmpeg();

protected:
    void SetupVodTrack(vyn_service_t *service) override;

private:
    // An encoder settings file of the handler's profile (as
    // GetDataFromJsonFile reads it); a new reference.
    vyn_data_t *GetProfileJson(const char *jsonFile) const;
    // The stream encoder's stored settings: "streamEncoder.json", or for an
    // encoder standing in for the profile's, its defaults with the settings
    // every encoder shares taken from that file, as the Output page shows
    // them. A new reference.
    vyn_data_t *StreamEncoderSettings() const;
    // The encoder types to build: the profile's, or in place of one this
    // machine lacks the one the Output page shows, with a log line naming
    // both.
    void ChooseVideoEncoders(const char *storedStream, const char *storedRecord);
    // The recording's folder, container and naming rules for this start.
    struct FileSettings {
        const char *path;
        const char *container;
        bool noSpace;
        const char *format;
        bool overwrite;
    };
    FileSettings GetFileSettings() const;
    // Encoder and audio settings before a recording or replay start.
    void PrepareRecordingStart();
};

BasicOutputHandler *CreateAdvancedOutputHandler(VYNBasic *main);

// The profile's settings file of that name, parsed; an empty settings object
// when there is none or it does not parse. A new reference.
vyn_data_t *GetDataFromJsonFile(const char *jsonFile);
