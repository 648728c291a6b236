/*
 * Declares the simple-mode output handler, a BasicOutputHandler that keeps its own stream, record
 * and archive audio encoders and its stream and record video encoders. The Stop and Active
 * overrides all forward to the base's streamOutput, recordOutput and replayBuffer objects.
 * Recording is set up through the LoadRecordingPreset family and the UpdateRecordingSettings
 * variants, each of which takes a CRF, CQP or quality value.
 */
#pragma once

// The output handler of the simple output mode: every encoder setting comes
// from a few [SimpleOutput] keys of the profile.

#include <string>

#include "outputs/simple_encoders.hpp"
#include "outputs/window_basic_main_outputs.hpp"

struct SimpleOutput : BasicOutputHandler {
    VYNEncoder streamAudioEncoder;
    VYNEncoder streamVideoEncoder;
    VYNEncoder recordAudioEncoder;
    VYNEncoder archiveAudioEncoder;
    VYNEncoder recordVideoEncoder;

    std::string recordAudioEncoderId;
    std::string streamAudioEncoderId;
    std::string archiveAudioEncoderId;

    std::string recordEncoderName;
    std::string recordQuality;
    bool usesRecordPreset = false;
    bool usesFFmpegOutput = false;
    bool lowCpuPreset = false;

    explicit SimpleOutput(VYNBasic *main_);
    ~SimpleOutput() override;

    bool SetupStreaming(vyn_service_t *service) override;
    bool StartStreaming(vyn_service_t *service) override;
    bool StartRecording() override;
    bool StartReplayBuffer() override;
    // Each stop passes force straight to the base's StopOutput, one engine output object per kind.
    void StopStreaming(bool force) override { StopOutput(streamOutput, force); }
    void StopRecording(bool force) override { StopOutput(recordOutput, force); }
    void StopReplayBuffer(bool force) override { StopOutput(replayBuffer, force); }
    // Activity is read from the engine output each time, not tracked in a field of this class.
    bool StreamingActive() const override { return vyn_output_active(streamOutput); }
    bool RecordingActive() const override { return vyn_output_active(recordOutput); }
    bool ReplayBufferActive() const override { return vyn_output_active(replayBuffer); }
    void Update() override;
    void SetupOutputs() override;

    void LoadStreamingPreset_Lossy(const char *encoder);
    void LoadRecordingPreset_Lossy(const char *encoder);
    void LoadRecordingPreset_Lossless();
    void LoadRecordingPreset();

    int GetAudioBitrate() const;
    int CalcCRF(int crf);

    void UpdateRecordingSettings();
    void UpdateRecordingSettings_x264_crf(int crf);
    void UpdateRecordingSettings_qsv11(int crf);
    void UpdateRecordingSettings_amd_cqp(int cqp);
    void UpdateRecordingSettings_nvenc(int cqp);
    void UpdateRecordingSettings_nvenc_hevc_av1(int cqp);
    void UpdateRecordingSettings_apple(int quality);
    void UpdateRecordingAudioSettings();
    void UpdateRecording();
    bool ConfigureRecording(bool replayBuffer);

protected:
    // Protected, so code outside the handler hierarchy can only reach it through a derived class.
    void SetupVodTrack(vyn_service_t *service) override;
};

// Returns the handler through the base-class pointer, so callers need a cast to reach simple-mode
// members.
BasicOutputHandler *CreateSimpleOutputHandler(VYNBasic *main);
