// The advanced output mode: construction, encoder settings and streaming.
#include "outputs/advanced_output.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include <util/config-file.h>
#include <util/platform.h>

#include "main-window/window_basic_main.hpp"
#include "outputs/audio_encoders.hpp"
#include "outputs/encoder_fallback.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// A track number from the profile, kept within the six mixer tracks.
size_t TrackNumber(config_t *config, const char *key)
{
    // Clamps the stored value into 1..6, so a missing or negative value gives 1 and 9 gives 6. The
    // result is 1-based, and callers that index the encoder arrays subtract 1.
    int64_t track = config_get_int(config, "AdvOut", key);
    if (track < 1)
        return 1;
    if (track > 6)
        return 6;
    return size_t(track);
}

// True only for I420, NV12, I010 and P010. UpdateStreamSettings asks the stream encoder for NV12
// when the video output uses any other format.
bool IsVideoFormatNative(enum video_format format)
{
    return format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_NV12 || format == VIDEO_FORMAT_I010 ||
           format == VIDEO_FORMAT_P010;
}

// Turns the two short VideoToolbox ids into full encoder ids. Any other value, null included, is
// returned unchanged. The constructor passes both the stream and the recording encoder strings
// through here before ChooseVideoEncoders sees them.
const char *ReplaceVTEncoder(const char *encoder)
{
    if (encoder && strcmp(encoder, "vt_h264_hw") == 0)
        return "com.apple.videotoolbox.videoencoder.h264.gva";
    if (encoder && strcmp(encoder, "vt_h264_sw") == 0)
        return "com.apple.videotoolbox.videoencoder.h264";
    return encoder;
}

// The alternate-audio callback that SetupStreaming puts into its StreamSetup. The static_cast
// relies on the handler being an AdvancedOutput, which is the only class that passes this
// function.
vyn_data_t *AdvancedAltAudioSettings(BasicOutputHandler *handler)
{
    auto *advanced = static_cast<AdvancedOutput *>(handler);
    return vyn_encoder_get_settings(advanced->streamAudioEncoder);
}

} // namespace

namespace
{

// The settings file of that name in the window's profile, parsed; an empty
// settings object when there is none or it does not parse.
vyn_data_t *ReadProfileJson(const VYNMainWindow *window, const char *jsonFile)
{
    char fullPath[512];
    vyn_data_t *data = nullptr;

    // Only a positive return from GetProfilePath counts as a usable path in the 512-byte buffer.
    if (window && window->GetProfilePath(fullPath, sizeof(fullPath), jsonFile) > 0) {
        BPtr<char> jsonData = os_quick_read_utf8_file(fullPath);
        // A file that exists but is empty is handled the same as a missing one.
        if (jsonData && *jsonData)
            data = vyn_data_create_from_json(jsonData);
    }

    // Never returns null, so callers can always wrap the result in an auto-release holder.
    return data ? data : vyn_data_create();
}

} // namespace

vyn_data_t *GetDataFromJsonFile(const char *jsonFile)
{
    // Resolves the profile through the application's main window. GetProfileJson below resolves it
    // through the handler's own window.
    return ReadProfileJson(App()->GetMainWindow(), jsonFile);
}

vyn_data_t *AdvancedOutput::GetProfileJson(const char *jsonFile) const
{
    return ReadProfileJson(main, jsonFile);
}

// ---------------------------------------------------------------------------
// Construction

void AdvancedOutput::ChooseVideoEncoders(const char *storedStream, const char *storedRecord)
{
    // The Output page shows a stored encoder as it is when its list offers
    // it (a stream encoder of this machine that the service takes), or when
    // it is one the lists hide (deprecated or internal).
    vyn_service_t *service = main->GetService();
    // With no service, `codecs` is null and AdvancedStreamEncoderOffered gets no codec list.
    const char **codecs = service ? vyn_service_get_supported_video_codecs(service) : nullptr;
    auto offered = [codecs](const char *type) { return AdvancedStreamEncoderOffered(type, codecs); };
    // A null stored type becomes empty, and an empty type skips the replacement search entirely.
    streamEncoderType = storedStream ? storedStream : "";
    // A replacement is sought only when the stored type is neither offered nor hidden. If
    // ReplacementEncoderType finds nothing, the stored type is kept as it is.
    if (!streamEncoderType.empty() && !offered(storedStream) && !EncoderHiddenFromLists(storedStream)) {
        std::string replacement = ReplacementEncoderType(storedStream, offered);
        if (!replacement.empty()) {
            blog(LOG_WARNING,
                 "Streaming encoder '%s' is not available on this machine or for this service: using '%s' in its "
                 "place until the Output settings are saved",
                 storedStream, replacement.c_str());
            streamEncoderType = replacement;
            // Makes StreamEncoderSettings build from the replacement's defaults instead of
            // returning streamEncoder.json as it stands.
            streamEncoderReplaced = true;
        }
    }

    // "none", compared case-insensitively, means the recording shares the stream encoder. A null
    // value leaves this false.
    recordUsesStreamEncoder = storedRecord && astrcmpi(storedRecord, "none") == 0;
    const bool recordEncoderShown = storedRecord && (vyn_get_encoder_type(storedRecord) == VYN_ENCODER_VIDEO ||
                                                     EncoderHiddenFromLists(storedRecord));
    // The FFmpeg output has no recording video encoder, so it never falls back. Otherwise a null
    // or unlisted recording encoder falls back to the stream encoder, and the warning logs an
    // empty name for null.
    if (!recordUsesStreamEncoder && !usesFFmpegOutput && !recordEncoderShown) {
        blog(LOG_WARNING,
             "Recording encoder '%s' is not available on this machine: recording with the streaming encoder "
             "'%s' until the Output settings are saved",
             storedRecord ? storedRecord : "", streamEncoderType.c_str());
        recordUsesStreamEncoder = true;
    }
}

vyn_data_t *AdvancedOutput::StreamEncoderSettings() const
{
    vyn_data_t *stored = GetProfileJson("streamEncoder.json");
    // Without a replacement, the file's settings are handed over as they are, as a new reference
    // the caller releases.
    if (!streamEncoderReplaced)
        return stored;

    // Defaults for the replacement type. A type the library does not know yields null, which
    // becomes an empty object.
    vyn_data_t *settings = vyn_encoder_defaults(streamEncoderType.c_str());
    if (!settings)
        settings = vyn_data_create();
    CarrySharedEncoderSettings(settings, streamEncoderType.c_str(), stored);
    // Only `settings` is returned, so the stored object is released here once its shared values
    // have been copied.
    vyn_data_release(stored);
    return settings;
}

AdvancedOutput::AdvancedOutput(VYNBasic *main_) : BasicOutputHandler(main_)
{
    config_t *config = main->Config();
    const char *recType = config_get_string(config, "AdvOut", "RecType");
    const char *recordEncoder = ReplaceVTEncoder(config_get_string(config, "AdvOut", "RecEncoder"));

    // Case-insensitive match. Every later branch depends on this flag, and ffmpegToFile can only
    // be true when it is set.
    usesFFmpegOutput = recType && astrcmpi(recType, "FFmpeg") == 0;
    ffmpegToFile = usesFFmpegOutput && config_get_bool(config, "AdvOut", "FFOutputToFile");
    // Must run before StreamEncoderSettings, which reads streamEncoderType and
    // streamEncoderReplaced as set here.
    ChooseVideoEncoders(ReplaceVTEncoder(config_get_string(config, "AdvOut", "Encoder")), recordEncoder);

    VYNDataAutoRelease streamEncSettings = StreamEncoderSettings();
    VYNDataAutoRelease recordEncSettings = GetProfileJson("recordEncoder.json");

    if (usesFFmpegOutput) {
        // The FFmpeg path creates neither a replay buffer nor a recording video encoder, so
        // recordVideoEncoder stays empty.
        recordOutput = VYNOutput::Adopt(vyn_output_create("ffmpeg_output", "adv_ffmpeg_output", nullptr, nullptr));
        if (!recordOutput)
            throw "Failed to create recording FFmpeg output (advanced output)";
    } else {
        // The replay buffer is created only when RecRB is on; otherwise replayBuffer stays empty,
        // and the recording setup checks for that.
        if (config_get_bool(config, "AdvOut", "RecRB") && !CreateReplayBuffer())
            throw "Failed to create replay buffer output (advanced output)";

        recordOutput = VYNOutput::Adopt(vyn_output_create("ffmpeg_muxer", "adv_file_output", nullptr, nullptr));
        if (!recordOutput)
            throw "Failed to create recording output (advanced output)";

        // A separate recording encoder exists only when the recording does not share the stream
        // encoder.
        if (!recordUsesStreamEncoder) {
            recordVideoEncoder = VYNEncoder::Adopt(
                vyn_video_encoder_create(recordEncoder, "advanced_video_recording", recordEncSettings, nullptr));
            if (!recordVideoEncoder)
                throw "Failed to create recording video encoder (advanced output)";
        }
    }

    // The stream video encoder is created in every mode, because a shared recording also encodes
    // through it.
    streamVideoEncoder = VYNEncoder::Adopt(
        vyn_video_encoder_create(streamEncoderType.c_str(), "advanced_video_stream", streamEncSettings, nullptr));
    if (!streamVideoEncoder)
        throw "Failed to create streaming video encoder (advanced output)";

    // Reads the rate control of whichever settings the recording's video goes through: the stream
    // encoder's when shared, otherwise recordEncoder.json.
    const char *rateControl =
        vyn_data_get_string(recordUsesStreamEncoder ? streamEncSettings : recordEncSettings, "rate_control");
    if (!rateControl)
        rateControl = "";
    // True for CBR, VBR or ABR in any case; StartReplayBuffer then passes 0 instead of RecRBSize
    // as the buffer's size limit.
    recordUsesBitrate =
        astrcmpi(rateControl, "CBR") == 0 || astrcmpi(rateControl, "VBR") == 0 || astrcmpi(rateControl, "ABR") == 0;

    // Builds six track encoders named adv_aac0 to adv_aac5, one per mixer track, and stores their
    // ids in trackAudioEncoderIds.
    for (size_t i = 0; i < std::size(trackAudioEncoders); i++) {
        char name[19];
        snprintf(name, sizeof(name), "adv_aac%d", int(i));

        if (!CreateAACEncoder(trackAudioEncoders[i], trackAudioEncoderIds[i], GetAudioBitrate(i), name, i))
            throw "Failed to create audio encoder (advanced output)";
    }

    // TrackIndex 1..6 becomes the 0-based mixer index 0..5.
    size_t streamTrack = TrackNumber(config, "TrackIndex") - 1;
    // The id of the stream and archive encoders is not kept; the same string is cleared and reused
    // for the second call.
    std::string id;
    if (!CreateAACEncoder(streamAudioEncoder, id, GetAudioBitrate(streamTrack), "adv_stream_aac", streamTrack))
        throw "Failed to create streaming audio encoder (advanced output)";

    size_t vodTrack = TrackNumber(config, "VodTrackIndex") - 1;
    id.clear();
    if (!CreateAACEncoder(archiveAudioEncoder, id, GetAudioBitrate(vodTrack), "adv_archive_aac", vodTrack))
        throw "Failed to create archive audio encoder (advanced output)";

    // The recording signals are connected to recordOutput, whichever output type it is.
    ConnectSignal(recordStartSignal, recordOutput, "start", VYNStartRecording);
    ConnectSignal(recordStopSignal, recordOutput, "stop", VYNStopRecording);
    ConnectSignal(recordStoppingSignal, recordOutput, "stopping", VYNRecordStopping);
    ConnectSignal(recordFileChangedSignal, recordOutput, "file_changed", VYNRecordFileChanged);
}

AdvancedOutput::~AdvancedOutput() = default;

BasicOutputHandler *CreateAdvancedOutputHandler(VYNBasic *main)
{
    return new AdvancedOutput(main);
}

// ---------------------------------------------------------------------------
// Encoder settings

int AdvancedOutput::GetAudioBitrate(size_t i) const
{
    // An index above 5 is clamped to the last track, so GetAudioBitrate(8) reads Track6Bitrate.
    static const char *const names[] = {"Track1Bitrate", "Track2Bitrate", "Track3Bitrate",
                                        "Track4Bitrate", "Track5Bitrate", "Track6Bitrate"};
    if (i >= std::size(names))
        i = std::size(names) - 1;
    int bitrate = int(config_get_uint(main->Config(), "AdvOut", names[i]));
    // The stored value is snapped to the nearest bit rate the AAC encoder offers.
    return FindClosestAvailableAACBitrate(bitrate);
}

void AdvancedOutput::Update()
{
    UpdateStreamSettings();
    // The recording encoder is reloaded only when it is a separate encoder. A shared one is
    // covered by UpdateStreamSettings, and the FFmpeg output has none.
    if (!recordUsesStreamEncoder && !usesFFmpegOutput) {
        VYNDataAutoRelease settings = GetProfileJson("recordEncoder.json");
        vyn_encoder_update(recordVideoEncoder, settings);
    }
    UpdateAudioSettings();
}

void AdvancedOutput::UpdateStreamSettings()
{
    config_t *config = main->Config();
    bool applyServiceSettings = config_get_bool(config, "AdvOut", "ApplyServiceSettings");
    // Bit-rate enforcement is the inverse of the stream's IgnoreRecommended setting.
    bool enforceBitrate = !config_get_bool(config, "Stream1", "IgnoreRecommended");
    bool dynBitrate = config_get_bool(config, "Output", "DynamicBitrate");

    VYNDataAutoRelease settings = vyn_encoder_get_defaults(streamVideoEncoder);
    VYNDataAutoRelease fromFile = StreamEncoderSettings();
    if (!settings)
        settings = vyn_data_create();
    // The encoder's defaults are overlaid by the stored settings, so stored values win wherever
    // both are present.
    vyn_data_apply(settings, fromFile);

    if (applyServiceSettings) {
        // Saves the user's bit rate and keyframe interval before the service rewrites them with
        // its own limits.
        int bitrate = int(vyn_data_get_int(settings, "bitrate"));
        int keyint_sec = int(vyn_data_get_int(settings, "keyint_sec"));
        vyn_service_apply_encoder_settings(main->GetService(), settings, nullptr);
        // When recommendations are ignored, the service may still change the keyframe interval,
        // but the user's bit rate is put back.
        if (!enforceBitrate)
            vyn_data_set_int(settings, "bitrate", bitrate);

        int serviceKeyint = int(vyn_data_get_int(settings, "keyint_sec"));
        // Keeps the user's interval when it is nonzero and shorter: user 1 with service 2 gives 1,
        // while user 0 leaves the service's 2.
        if (keyint_sec != 0 && keyint_sec < serviceKeyint)
            vyn_data_set_int(settings, "keyint_sec", keyint_sec);
    }

    // Dynamic bit rate with zuk_nvenc (exact name, any case) switches lookahead off.
    if (dynBitrate && astrcmpi(streamEncoderType.c_str(), "zuk_nvenc") == 0)
        vyn_data_set_bool(settings, "lookahead", false);

    video_t *video = vyn_get_video();
    // Asks for NV12 only when the video output's format is not one of the four that
    // IsVideoFormatNative accepts.
    if (!IsVideoFormatNative(video_output_get_format(video)))
        vyn_encoder_set_preferred_video_format(streamVideoEncoder, VIDEO_FORMAT_NV12);

    vyn_encoder_update(streamVideoEncoder, settings);
}

void AdvancedOutput::UpdateAudioSettings()
{
    static const char *const bitrateKeys[] = {"Track1Bitrate", "Track2Bitrate", "Track3Bitrate",
                                              "Track4Bitrate", "Track5Bitrate", "Track6Bitrate"};
    static const char *const nameKeys[] = {"Track1Name", "Track2Name", "Track3Name",
                                           "Track4Name", "Track5Name", "Track6Name"};

    config_t *config = main->Config();
    bool applyServiceSettings = config_get_bool(config, "AdvOut", "ApplyServiceSettings");
    bool enforceBitrate = !config_get_bool(config, "Stream1", "IgnoreRecommended");
    // Kept 1-based here, so they are compared below with `track`, which is i + 1.
    size_t streamTrackIndex = TrackNumber(config, "TrackIndex");
    size_t vodTrackIndex = TrackNumber(config, "VodTrackIndex");

    // Six fresh settings objects, each holding only the snapped bit rate of its track.
    VYNDataAutoRelease settings[6];
    for (size_t i = 0; i < 6; i++) {
        settings[i] = vyn_data_create();
        int bitrate = int(config_get_uint(config, "AdvOut", bitrateKeys[i]));
        vyn_data_set_int(settings[i], "bitrate", FindClosestAvailableAACBitrate(bitrate));
    }

    for (size_t i = 0; i < 6; i++) {
        const char *name = config_get_string(config, "AdvOut", nameKeys[i]);
        // A missing or empty track name falls back to "Track1" through "Track6".
        std::string encoderName = name && *name ? name : "Track" + std::to_string(i + 1);
        vyn_encoder_set_name(trackAudioEncoders[i], encoderName.c_str());
    }

    for (size_t i = 0; i < 6; i++) {
        const size_t track = i + 1;
        // The track encoder is given its settings before the service's limits are applied to this
        // same object further down.
        vyn_encoder_update(trackAudioEncoders[i], settings[i]);

        // Service limits are applied only for the track that feeds the stream or the VOD audio;
        // the other tracks keep the user's bit rate.
        if (applyServiceSettings && (track == streamTrackIndex || track == vodTrackIndex)) {
            int bitrate = int(vyn_data_get_int(settings[i], "bitrate"));
            vyn_service_apply_encoder_settings(main->GetService(), nullptr, settings[i]);
            if (!enforceBitrate)
                vyn_data_set_int(settings[i], "bitrate", bitrate);
        }

        // The stream and archive encoders receive the settings after the service's adjustment. If
        // both point at the same track, they get the same object.
        if (track == streamTrackIndex)
            vyn_encoder_update(streamAudioEncoder, settings[i]);
        if (track == vodTrackIndex)
            vyn_encoder_update(archiveAudioEncoder, settings[i]);
    }
}

void AdvancedOutput::SetupOutputs()
{
    // Every encoder is tied to the global video and audio first, then the stream is wired, then
    // either the recording or the FFmpeg output.
    vyn_encoder_set_video(streamVideoEncoder, vyn_get_video());
    // Empty when the recording shares the stream encoder or uses the FFmpeg output.
    if (recordVideoEncoder)
        vyn_encoder_set_video(recordVideoEncoder, vyn_get_video());
    for (VYNEncoder &encoder : trackAudioEncoders)
        vyn_encoder_set_audio(encoder, vyn_get_audio());
    vyn_encoder_set_audio(streamAudioEncoder, vyn_get_audio());
    vyn_encoder_set_audio(archiveAudioEncoder, vyn_get_audio());

    SetupStreaming();

    if (usesFFmpegOutput)
        SetupFFmpeg();
    else
        SetupRecording();
}

// ---------------------------------------------------------------------------
// Streaming

void AdvancedOutput::SetupStreaming()
{
    config_t *config = main->Config();
    bool rescale = config_get_bool(config, "AdvOut", "Rescale");
    const char *rescaleRes = config_get_string(config, "AdvOut", "RescaleRes");
    unsigned int cx = 0;
    unsigned int cy = 0;

    // Without rescaling, or when "WxH" does not parse into two numbers, both sizes stay 0.
    if (rescale && rescaleRes && *rescaleRes) {
        if (sscanf(rescaleRes, "%ux%u", &cx, &cy) != 2) {
            cx = 0;
            cy = 0;
        }
    }

    // The stream output may not exist yet; in that case only the encoders are configured here.
    if (streamOutput)
        vyn_output_set_audio_encoder(streamOutput, streamAudioEncoder, 0);
    vyn_encoder_set_scaled_size(streamVideoEncoder, cx, cy);
    vyn_encoder_set_video(streamVideoEncoder, vyn_get_video());

    vyn_service_t *service = main->GetService();
    const char *id = vyn_service_get_id(service);
    // For a custom RTMP server, only the values the service writes into an empty object are passed
    // to the stream encoder.
    if (id && strcmp(id, "rtmp_custom") == 0) {
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_service_apply_encoder_settings(service, settings, nullptr);
        vyn_encoder_update(streamVideoEncoder, settings);
    }
}

bool AdvancedOutput::SetupStreaming(vyn_service_t *service)
{
    // The stream settings are refreshed when the recording does not share the encoder, or when it
    // shares it but the muxer recording is idle. A shared encoder with the FFmpeg output is never
    // refreshed here.
    if (!recordUsesStreamEncoder || (!usesFFmpegOutput && !vyn_output_active(recordOutput)))
        UpdateStreamSettings();

    UpdateAudioSettings();

    // Encoders are rewired only while no output runs, so an active recording or replay keeps its
    // setup.
    if (!AnyOutputActive())
        SetupOutputs();

    size_t streamTrack = TrackNumber(main->Config(), "TrackIndex") - 1;
    // Passes the encoders by address together with the 0-based stream track and the callback that
    // yields the stream audio encoder's settings.
    StreamSetup setup = {"adv_stream", &streamVideoEncoder, &streamAudioEncoder,
                         false,        streamTrack,         AdvancedAltAudioSettings};
    return SetupStreamOutput(service, setup);
}

bool AdvancedOutput::StartStreaming(vyn_service_t *service)
{
    // The service is attached to the output before StartStreamOutput runs.
    vyn_output_set_service(streamOutput, service);
    return StartStreamOutput(service);
}

void AdvancedOutput::SetupVodTrack(vyn_service_t *service)
{
    config_t *config = main->Config();
    size_t streamTrackIndex = TrackNumber(config, "TrackIndex");
    bool vodTrackEnabled = config_get_bool(config, "AdvOut", "VodTrackEnabled");
    size_t vodTrackIndex = TrackNumber(config, "VodTrackIndex");
    bool enableForCustomServer = config_get_bool(App()->GlobalConfigFile(), "General", "EnableCustomServerVodTrack");

    const char *id = vyn_service_get_id(service);
    // A custom server gets the VOD track only when EnableCustomServerVodTrack is on globally. Any
    // other service needs its "service" setting to equal "Twitch" in any case.
    if (id && strcmp(id, "rtmp_custom") == 0) {
        vodTrackEnabled = enableForCustomServer ? vodTrackEnabled : false;
    } else {
        VYNDataAutoRelease settings = vyn_service_get_settings(service);
        const char *name = vyn_data_get_string(settings, "service");
        if (!name || astrcmpi(name, "Twitch") != 0)
            vodTrackEnabled = false;
    }

    // The archive encoder goes into audio slot 1 only when the VOD track differs from the stream
    // track. With TrackIndex 2 and VodTrackIndex 2 it is not added.
    if (vodTrackEnabled && streamTrackIndex != vodTrackIndex) {
        vyn_output_set_audio_encoder(streamOutput, archiveAudioEncoder, 1);
        return;
    }

    VYNEncoderAutoRelease current = vyn_output_get_audio_encoder(streamOutput, 1);
    const char *currentName = current ? vyn_encoder_get_name(current) : nullptr;
    // Slot 1 is cleared only when it holds this handler's archive encoder; any other encoder in
    // that slot is left in place.
    if (currentName && strcmp(currentName, "adv_archive_aac") == 0)
        vyn_output_set_audio_encoder(streamOutput, nullptr, 1);
}
