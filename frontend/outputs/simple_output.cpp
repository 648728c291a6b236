/*
 * Builds and drives the simple output mode. It has a streaming video encoder and two AAC encoders
 * on audio indexes 0 and 1. Recording uses the stream encoders, its own lossy encoders, or a
 * lossless FFmpeg output. The constructor reads the profile once and throws a C string when any
 * creation fails. Update and UpdateRecordingSettings push profile values into the encoders, and
 * SetupOutputs attaches them to the canvas video and audio. The Start methods then configure and
 * start the outputs, and recording settings are left alone while the record or replay output runs.
 */
#include "outputs/simple_output.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include <util/config-file.h>

#include "main-window/window_basic_main.hpp"
#include "outputs/audio_encoders.hpp"
#include "settings/window_basic_settings.hpp"
#include "shell/output_file_names.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// These are the canvas formats the stream encoder takes as they are; for any other format, Update
// asks for NV12.
bool IsVideoFormatNative(enum video_format format)
{
    return format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_NV12 || format == VIDEO_FORMAT_I010 ||
           format == VIDEO_FORMAT_P010;
}

// Callback handed to the stream setup. It returns fresh, unreleased audio settings that hold only
// the snapped audio bit rate, and the static_cast needs the handler to be a SimpleOutput.
vyn_data_t *SimpleAltAudioSettings(BasicOutputHandler *handler)
{
    auto *simple = static_cast<SimpleOutput *>(handler);
    vyn_data_t *settings = vyn_data_create();
    vyn_data_set_int(settings, "bitrate", simple->GetAudioBitrate());
    return settings;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

void SimpleOutput::LoadStreamingPreset_Lossy(const char *encoderId)
{
    streamVideoEncoder =
        VYNEncoder::Adopt(vyn_video_encoder_create(encoderId, "simple_video_stream", nullptr, nullptr));
    if (!streamVideoEncoder)
        throw "Failed to create video streaming encoder (simple output)";
}

void SimpleOutput::LoadRecordingPreset_Lossy(const char *encoderId)
{
    recordVideoEncoder =
        VYNEncoder::Adopt(vyn_video_encoder_create(encoderId, "simple_video_recording", nullptr, nullptr));
    if (!recordVideoEncoder)
        throw "Failed to create video recording encoder (simple output)";
}

void SimpleOutput::LoadRecordingPreset_Lossless()
{
    recordOutput = VYNOutput::Adopt(vyn_output_create("ffmpeg_output", "simple_ffmpeg_output", nullptr, nullptr));
    if (!recordOutput)
        throw "Failed to create recording FFmpeg output (simple output)";

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "format_name", "avi");
    vyn_data_set_string(settings, "video_encoder", "utvideo");
    vyn_data_set_string(settings, "audio_encoder", "pcm_s16le");

    vyn_output_set_mixers(recordOutput, 1);
    vyn_output_update(recordOutput, settings);
}

void SimpleOutput::LoadRecordingPreset()
{
    config_t *config = main->Config();
    const char *quality = config_get_string(config, "SimpleOutput", "RecQuality");
    const char *encoder = config_get_string(config, "SimpleOutput", "RecEncoder");

    recordEncoderName = encoder ? encoder : "";
    recordQuality = quality ? quality : "";
    usesFFmpegOutput = false;

    // Stream quality shares the stream encoder objects, so recording gets no encoders of its own
    // and usesRecordPreset stays false.
    if (recordQuality == "Stream") {
        recordVideoEncoder = streamVideoEncoder;
        recordAudioEncoder = streamAudioEncoder;
        usesRecordPreset = false;
        return;
    }

    // Lossless builds the FFmpeg output here, so the constructor then makes neither a muxer nor a
    // replay buffer.
    if (recordQuality == "Lossless") {
        LoadRecordingPreset_Lossless();
        usesRecordPreset = true;
        usesFFmpegOutput = true;
        return;
    }

    // The low-CPU name shares vyn_x264 with x264 and differs only through this flag, which CalcCRF
    // and the x264 settings read.
    lowCpuPreset = recordEncoderName == "x264_lowcpu";
    LoadRecordingPreset_Lossy(get_simple_output_encoder(encoder));
    usesRecordPreset = true;

    // 192 must be an exact rate of the AAC map, or construction throws.
    if (!CreateAACEncoder(recordAudioEncoder, recordAudioEncoderId, 192, "simple_aac_recording", 0))
        throw "Failed to create aac recording encoder (simple output)";
}

// The stream encoders are made first because a Stream-quality recording copies them in
// LoadRecordingPreset.
SimpleOutput::SimpleOutput(VYNBasic *main_) : BasicOutputHandler(main_)
{
    config_t *config = main->Config();
    const char *encoder = config_get_string(config, "SimpleOutput", "StreamEncoder");

    LoadStreamingPreset_Lossy(get_simple_output_encoder(encoder));

    if (!CreateAACEncoder(streamAudioEncoder, streamAudioEncoderId, GetAudioBitrate(), "simple_aac", 0))
        throw "Failed to create aac streaming encoder (simple output)";

    // The archive encoder sits on index 1 and is later given to the stream's second audio track by
    // SetupVodTrack.
    if (!CreateAACEncoder(archiveAudioEncoder, archiveAudioEncoderId, GetAudioBitrate(), "simple_archive_aac", 1))
        throw "Failed to create aac arhive encoder (simple output)";

    LoadRecordingPreset();

    if (!usesFFmpegOutput) {
        if (config_get_bool(config, "SimpleOutput", "RecRB") && !CreateReplayBuffer())
            throw "Failed to create replay buffer output (simple output)";

        recordOutput = VYNOutput::Adopt(vyn_output_create("ffmpeg_muxer", "simple_file_output", nullptr, nullptr));
        if (!recordOutput)
            throw "Failed to create recording output (simple output)";
    }

    // recordOutput is either the muxer or the lossless FFmpeg output, and both get the same
    // recording signals.
    ConnectSignal(recordStartSignal, recordOutput, "start", VYNStartRecording);
    ConnectSignal(recordStopSignal, recordOutput, "stop", VYNStopRecording);
    ConnectSignal(recordStoppingSignal, recordOutput, "stopping", VYNRecordStopping);
}

SimpleOutput::~SimpleOutput() = default;

BasicOutputHandler *CreateSimpleOutputHandler(VYNBasic *main)
{
    return new SimpleOutput(main);
}

// ---------------------------------------------------------------------------
// Stream encoders

int SimpleOutput::GetAudioBitrate() const
{
    // The profile value is snapped to a served rate: 150 with 128 and 160 mapped becomes 160.
    int bitrate = int(config_get_uint(main->Config(), "SimpleOutput", "ABitrate"));
    return FindClosestAvailableAACBitrate(bitrate);
}

void SimpleOutput::Update()
{
    config_t *config = main->Config();
    VYNDataAutoRelease videoSettings = vyn_data_create();
    VYNDataAutoRelease audioSettings = vyn_data_create();

    int videoBitrate = int(config_get_uint(config, "SimpleOutput", "VBitrate"));
    int audioBitrate = GetAudioBitrate();
    bool advanced = config_get_bool(config, "SimpleOutput", "UseAdvanced");
    bool enforceBitrate = !config_get_bool(config, "Stream1", "IgnoreRecommended");
    const char *custom = config_get_string(config, "SimpleOutput", "x264Settings");
    const char *encoder = config_get_string(config, "SimpleOutput", "StreamEncoder");
    std::string name = encoder ? encoder : "";

    // Hardware names keep their presets under their own keys. NVENC's value is written as
    // "preset2", and every other one as "preset".
    const char *presetKey = "Preset";
    if (name == "qsv")
        presetKey = "QSVPreset";
    else if (name == "amd" || name == "amd_hevc")
        presetKey = "AMDPreset";
    else if (name == "nvenc" || name == "nvenc_hevc" || name == "nvenc_av1")
        presetKey = "NVENCPreset2";
    const char *preset = config_get_string(config, "SimpleOutput", presetKey);

    vyn_data_set_string(videoSettings, strcmp(presetKey, "NVENCPreset2") == 0 ? "preset2" : "preset", preset);
    vyn_data_set_string(videoSettings, "rate_control", "CBR");
    vyn_data_set_int(videoSettings, "bitrate", videoBitrate);
    if (advanced)
        vyn_data_set_string(videoSettings, "x264opts", custom);

    vyn_data_set_string(audioSettings, "rate_control", "CBR");
    vyn_data_set_int(audioSettings, "bitrate", audioBitrate);

    // The service may change the bit rates; with IgnoreRecommended set, the profile's rates are
    // written back afterwards.
    vyn_service_apply_encoder_settings(main->GetService(), videoSettings, audioSettings);

    if (!enforceBitrate) {
        vyn_data_set_int(videoSettings, "bitrate", videoBitrate);
        vyn_data_set_int(audioSettings, "bitrate", audioBitrate);
    }

    video_t *video = vyn_get_video();
    if (!IsVideoFormatNative(video_output_get_format(video)))
        vyn_encoder_set_preferred_video_format(streamVideoEncoder, VIDEO_FORMAT_NV12);

    vyn_encoder_update(streamVideoEncoder, videoSettings);
    vyn_encoder_update(streamAudioEncoder, audioSettings);
    // The archive encoder takes the same audio settings as the stream encoder.
    vyn_encoder_update(archiveAudioEncoder, audioSettings);
}

void SimpleOutput::SetupOutputs()
{
    // Settings go in before the encoders are attached to the canvas media.
    Update();
    vyn_encoder_set_video(streamVideoEncoder, vyn_get_video());
    vyn_encoder_set_audio(streamAudioEncoder, vyn_get_audio());
    vyn_encoder_set_audio(archiveAudioEncoder, vyn_get_audio());

    // Under Stream quality the recording uses the encoders attached above.
    if (!usesRecordPreset)
        return;

    if (usesFFmpegOutput) {
        vyn_output_set_media(recordOutput, vyn_get_video(), vyn_get_audio());
    } else {
        vyn_encoder_set_video(recordVideoEncoder, vyn_get_video());
        vyn_encoder_set_audio(recordAudioEncoder, vyn_get_audio());
    }
}

// ---------------------------------------------------------------------------
// Streaming

bool SimpleOutput::SetupStreaming(vyn_service_t *service)
{
    // Encoders are set up again only when no output is running.
    if (!AnyOutputActive())
        SetupOutputs();

    if (streamOutput)
        vyn_output_set_media(streamOutput, vyn_get_video(), vyn_get_audio());

    StreamSetup setup = {"simple_stream", &streamVideoEncoder, &streamAudioEncoder, true, 0, SimpleAltAudioSettings};
    return SetupStreamOutput(service, setup);
}

bool SimpleOutput::StartStreaming(vyn_service_t *service)
{
    return StartStreamOutput(service);
}

void SimpleOutput::SetupVodTrack(vyn_service_t *service)
{
    config_t *config = main->Config();
    bool advanced = config_get_bool(config, "SimpleOutput", "UseAdvanced");
    bool enable = config_get_bool(config, "SimpleOutput", "VodTrackEnabled");
    bool enableForCustomServer = config_get_bool(App()->GlobalConfigFile(), "General", "EnableCustomServerVodTrack");

    VYNDataAutoRelease settings = vyn_service_get_settings(service);
    const char *name = vyn_data_get_string(settings, "service");

    // A custom server needs both the global switch and the profile switch. Any other service needs
    // advanced mode, the profile switch and a service named Twitch, compared without case.
    const char *id = vyn_service_get_id(service);
    if (id && strcmp(id, "rtmp_custom") == 0)
        enable = enableForCustomServer && enable;
    else
        enable = advanced && enable && name && astrcmpi(name, "Twitch") == 0;

    if (enable) {
        vyn_output_set_audio_encoder(streamOutput, archiveAudioEncoder, 1);
        return;
    }

    // Track 1 is cleared only when it holds this handler's archive encoder, so an encoder put
    // there elsewhere stays.
    VYNEncoderAutoRelease current = vyn_output_get_audio_encoder(streamOutput, 1);
    const char *currentName = current ? vyn_encoder_get_name(current) : nullptr;
    if (currentName && strcmp(currentName, "simple_archive_aac") == 0)
        vyn_output_set_audio_encoder(streamOutput, nullptr, 1);
}

// ---------------------------------------------------------------------------
// Recording quality

int SimpleOutput::CalcCRF(int crf)
{
    config_t *config = main->Config();
    int cx = int(config_get_uint(config, "Video", "OutputCX"));
    int cy = int(config_get_uint(config, "Video", "OutputCY"));
    double fCX = double(cx);
    double fCY = double(cy);

    if (lowCpuPreset)
        crf -= 2;

    // Lowers the CRF for outputs whose diagonal is under 2000 pixels. 1920x1080 has a diagonal of
    // about 2203, capped at 2000, so the CRF stays 23. 1280x720 has about 1469, giving (1 - 0.734)
    // x 10 = 2.66, truncated to 2, so the CRF is 21.
    double diagonal = std::min(std::sqrt(fCX * fCX + fCY * fCY), 2000.0);
    double crossDist = 2000.0;
    double crfResReduction = (1.0 - diagonal / crossDist) * 10.0;
    return crf - int(crfResReduction);
}

void SimpleOutput::UpdateRecordingSettings_x264_crf(int crf)
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_int(settings, "crf", crf);
    vyn_data_set_bool(settings, "use_bufsize", true);
    vyn_data_set_string(settings, "rate_control", "CRF");
    vyn_data_set_string(settings, "profile", "high");
    vyn_data_set_string(settings, "preset", lowCpuPreset ? "ultrafast" : "veryfast");
    vyn_encoder_update(recordVideoEncoder, settings);
}

namespace
{

// True when the encoder's rate_control list holds the string. An encoder without that property
// gives false, which sends QSV to CQP.
bool HasRateControl(vyn_encoder_t *encoder, const char *value)
{
    VYNProperties props = vyn_encoder_properties(encoder);
    vyn_property_t *rc = vyn_properties_get(props, "rate_control");
    const size_t count = rc ? vyn_property_list_item_count(rc) : 0;
    for (size_t i = 0; i < count; i++) {
        const char *item = vyn_property_list_item_string(rc, i);
        if (item && strcmp(item, value) == 0)
            return true;
    }
    return false;
}

} // namespace

void SimpleOutput::UpdateRecordingSettings_qsv11(int crf)
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "profile", "high");

    if (HasRateControl(recordVideoEncoder, "ICQ")) {
        vyn_data_set_string(settings, "rate_control", "ICQ");
        vyn_data_set_int(settings, "icq_quality", crf);
    } else {
        vyn_data_set_string(settings, "rate_control", "CQP");
        vyn_data_set_int(settings, "qpi", crf);
        vyn_data_set_int(settings, "qpp", crf);
        vyn_data_set_int(settings, "qpb", crf);
    }
    vyn_encoder_update(recordVideoEncoder, settings);
}

void SimpleOutput::UpdateRecordingSettings_amd_cqp(int cqp)
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "rate_control", "CQP");
    vyn_data_set_string(settings, "profile", "high");
    vyn_data_set_string(settings, "preset", "quality");
    vyn_data_set_int(settings, "cqp", cqp);
    vyn_encoder_update(recordVideoEncoder, settings);
}

void SimpleOutput::UpdateRecordingSettings_nvenc(int cqp)
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "rate_control", "CQP");
    vyn_data_set_string(settings, "profile", "high");
    vyn_data_set_int(settings, "cqp", cqp);
    vyn_encoder_update(recordVideoEncoder, settings);
}

void SimpleOutput::UpdateRecordingSettings_nvenc_hevc_av1(int cqp)
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "rate_control", "CQP");
    vyn_data_set_string(settings, "profile", "main");
    vyn_data_set_int(settings, "cqp", cqp);
    vyn_encoder_update(recordVideoEncoder, settings);
}

void SimpleOutput::UpdateRecordingSettings_apple(int quality)
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "rate_control", "CRF");
    vyn_data_set_string(settings, "profile", "high");
    vyn_data_set_int(settings, "quality", quality);
    vyn_encoder_update(recordVideoEncoder, settings);
}

void SimpleOutput::UpdateRecordingAudioSettings()
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_int(settings, "bitrate", 192);
    vyn_data_set_string(settings, "rate_control", "CBR");
    vyn_encoder_update(recordAudioEncoder, settings);
}

void SimpleOutput::UpdateRecordingSettings()
{
    // HQ uses base CRF 16 and Apple quality 70; any other quality uses 23 and 50. The CRF value
    // also serves as the constant QP for QSV, AMD and NVENC.
    bool ultra_hq = recordQuality == "HQ";
    int crf = CalcCRF(ultra_hq ? 16 : 23);
    int quality = ultra_hq ? 70 : 50;
    const std::string &name = recordEncoderName;

    // The prefix test lets x264_lowcpu take the x264 settings. A name that matches no branch
    // leaves the video encoder unchanged, while the audio encoder is always set to 192 kbit/s CBR.
    if (name.compare(0, 4, "x264") == 0)
        UpdateRecordingSettings_x264_crf(crf);
    else if (name == "qsv")
        UpdateRecordingSettings_qsv11(crf);
    else if (name == "amd" || name == "amd_hevc")
        UpdateRecordingSettings_amd_cqp(crf);
    else if (name == "nvenc")
        UpdateRecordingSettings_nvenc(crf);
    else if (name == "nvenc_hevc" || name == "nvenc_av1")
        UpdateRecordingSettings_nvenc_hevc_av1(crf);
    else if (name == "apple_h264")
        UpdateRecordingSettings_apple(quality);

    UpdateRecordingAudioSettings();
}

// ---------------------------------------------------------------------------
// Recording and replay buffer

void SimpleOutput::UpdateRecording()
{
    // Nothing changes while the record or replay output runs, since both hold these encoders.
    if (replayBufferActive || recordingActive)
        return;

    // Lossless takes no encoder settings. Stream quality refreshes the shared stream encoders only
    // while the stream is off.
    if (usesRecordPreset) {
        if (!usesFFmpegOutput)
            UpdateRecordingSettings();
    } else if (!vyn_output_active(streamOutput)) {
        Update();
    }

    if (!AnyOutputActive())
        SetupOutputs();

    if (!usesFFmpegOutput) {
        vyn_output_set_video_encoder(recordOutput, recordVideoEncoder);
        vyn_output_set_audio_encoder(recordOutput, recordAudioEncoder, 0);
    }
    // The replay buffer records with the recording's encoders, which are the stream ones under
    // Stream quality.
    if (replayBuffer) {
        vyn_output_set_video_encoder(replayBuffer, recordVideoEncoder);
        vyn_output_set_audio_encoder(replayBuffer, recordAudioEncoder, 0);
    }
}

bool SimpleOutput::ConfigureRecording(bool updateReplayBuffer)
{
    config_t *config = main->Config();
    const char *path = config_get_string(config, "SimpleOutput", "FilePath");
    const char *format = config_get_string(config, "SimpleOutput", "RecFormat");
    const char *mux = config_get_string(config, "SimpleOutput", "MuxerCustom");
    bool noSpace = config_get_bool(config, "SimpleOutput", "FileNameWithoutSpace");
    const char *filenameFormat = config_get_string(config, "Output", "FilenameFormatting");
    bool overwriteIfExists = config_get_bool(config, "Output", "OverwriteIfExists");
    const char *rbPrefix = config_get_string(config, "SimpleOutput", "RecRBPrefix");
    const char *rbSuffix = config_get_string(config, "SimpleOutput", "RecRBSuffix");
    int rbTime = int(config_get_int(config, "SimpleOutput", "RecRBTime"));
    int rbSize = int(config_get_int(config, "SimpleOutput", "RecRBSize"));

    // Lossless always writes AVI whatever RecFormat says, though the replay buffer's extension
    // still takes RecFormat.
    const char *container = usesFFmpegOutput ? "avi" : format;
    VYNDataAutoRelease settings = vyn_data_create();

    if (updateReplayBuffer) {
        std::string f = GetFormatString(filenameFormat, rbPrefix, rbSuffix);
        GetOutputFilename(path, container, noSpace, overwriteIfExists, f.c_str());

        vyn_data_set_string(settings, "directory", path);
        vyn_data_set_string(settings, "format", f.c_str());
        vyn_data_set_string(settings, "extension", format);
        vyn_data_set_bool(settings, "allow_spaces", !noSpace);
        vyn_data_set_int(settings, "max_time_sec", rbTime);
        // Under Stream quality, where usesRecordPreset is false, the replay buffer gets no size
        // limit.
        vyn_data_set_int(settings, "max_size_mb", usesRecordPreset ? rbSize : 0);
    } else {
        std::string f = GetFormatString(filenameFormat, nullptr, nullptr);
        std::string file =
            GetRecordingFilename(path, container, noSpace, overwriteIfExists, f.c_str(), usesFFmpegOutput);
        // The FFmpeg output takes a "url", and the muxer takes a "path".
        vyn_data_set_string(settings, usesFFmpegOutput ? "url" : "path", file.c_str());
    }

    vyn_data_set_string(settings, "muxer_settings", mux);

    if (updateReplayBuffer)
        vyn_output_update(replayBuffer, settings);
    else
        vyn_output_update(recordOutput, settings);
    // Always reports success.
    return true;
}

bool SimpleOutput::StartRecording()
{
    // The encoders are readied and the file name set before the output starts.
    UpdateRecording();
    ConfigureRecording(false);

    return StartFileOutput(recordOutput, "Output.StartRecordingFailed", true);
}

bool SimpleOutput::StartReplayBuffer()
{
    UpdateRecording();
    ConfigureRecording(true);

    return StartFileOutput(replayBuffer, "Output.StartReplayFailed", false);
}
