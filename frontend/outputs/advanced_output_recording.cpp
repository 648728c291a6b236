// The advanced output mode's recording side: encoders and tracks of the
// recording output and the replay buffer, the custom FFmpeg output, file
// names and split files at recording start.
#include "outputs/advanced_output.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include <util/config-file.h>

#include "main-window/window_basic_main.hpp"
#include "shell/output_file_names.hpp"
#include "shell/vyn_app.hpp"

void AdvancedOutput::SetupRecording()
{
    config_t *config = main->Config();
    const char *path = config_get_string(config, "AdvOut", "RecFilePath");
    const char *mux = config_get_string(config, "AdvOut", "RecMuxerCustom");
    bool rescale = config_get_bool(config, "AdvOut", "RecRescale");
    const char *rescaleRes = config_get_string(config, "AdvOut", "RecRescaleRes");
    const char *recFormat = config_get_string(config, "AdvOut", "RecFormat");
    const bool flv = recFormat && strcmp(recFormat, "flv") == 0;

    // FLV takes a single track number from FLVTrack; other formats take a bit mask from RecTracks.
    int64_t tracks = flv ? config_get_int(config, "AdvOut", "FLVTrack") : config_get_int(config, "AdvOut", "RecTracks");
    // A zero value from either key falls back to TrackIndex.
    if (!tracks)
        tracks = config_get_int(config, "AdvOut", "TrackIndex");

    // A shared encoder keeps the scaling SetupStreaming gave it, so the Rec rescale settings do
    // not apply to it.
    if (recordUsesStreamEncoder) {
        vyn_output_set_video_encoder(recordOutput, streamVideoEncoder);
        if (replayBuffer)
            vyn_output_set_video_encoder(replayBuffer, streamVideoEncoder);
    } else {
        unsigned int cx = 0;
        unsigned int cy = 0;
        // A rescale string that does not parse as "WxH" leaves both sizes at 0, the same as
        // rescaling being off.
        if (rescale && rescaleRes && *rescaleRes && sscanf(rescaleRes, "%ux%u", &cx, &cy) != 2) {
            cx = 0;
            cy = 0;
        }

        vyn_encoder_set_scaled_size(recordVideoEncoder, cx, cy);
        vyn_encoder_set_video(recordVideoEncoder, vyn_get_video());
        vyn_output_set_video_encoder(recordOutput, recordVideoEncoder);
        if (replayBuffer)
            vyn_output_set_video_encoder(replayBuffer, recordVideoEncoder);
    }

    // Bit i selects track i + 1, and the selected tracks fill consecutive slots. A mask of 5
    // (binary 101) puts track 1 in slot 0 and track 3 in slot 1, for both the recording and the
    // replay buffer.
    if (!flv) {
        size_t idx = 0;
        for (size_t i = 0; i < std::size(trackAudioEncoders); i++) {
            if ((tracks & (int64_t(1) << i)) == 0)
                continue;
            vyn_output_set_audio_encoder(recordOutput, trackAudioEncoders[i], idx);
            if (replayBuffer)
                vyn_output_set_audio_encoder(replayBuffer, trackAudioEncoders[i], idx);
            idx++;
        }
    } else if (tracks >= 1 && tracks <= 6) {
        // A track number outside the six tracks records no audio.
        vyn_encoder_t *encoder = trackAudioEncoders[tracks - 1];
        // An FLV recording carries exactly one audio track, in slot 0.
        vyn_output_set_audio_encoder(recordOutput, encoder, 0);
        if (replayBuffer)
            vyn_output_set_audio_encoder(replayBuffer, encoder, 0);
    }

    // The recording and the replay buffer get the same folder and custom muxer settings.
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "path", path);
    vyn_data_set_string(settings, "muxer_settings", mux);
    vyn_output_update(recordOutput, settings);
    if (replayBuffer)
        vyn_output_update(replayBuffer, settings);
}

void AdvancedOutput::SetupFFmpeg()
{
    config_t *config = main->Config();
    const char *url = config_get_string(config, "AdvOut", "FFURL");
    int vBitrate = int(config_get_int(config, "AdvOut", "FFVBitrate"));
    int gopSize = int(config_get_int(config, "AdvOut", "FFVGOPSize"));
    bool rescale = config_get_bool(config, "AdvOut", "FFRescale");
    const char *rescaleRes = config_get_string(config, "AdvOut", "FFRescaleRes");
    const char *formatName = config_get_string(config, "AdvOut", "FFFormat");
    const char *mimeType = config_get_string(config, "AdvOut", "FFFormatMimeType");
    const char *muxCustom = config_get_string(config, "AdvOut", "FFMCustom");
    const char *vEncoder = config_get_string(config, "AdvOut", "FFVEncoder");
    int vEncoderId = int(config_get_int(config, "AdvOut", "FFVEncoderId"));
    const char *vEncCustom = config_get_string(config, "AdvOut", "FFVCustom");
    int aBitrate = int(config_get_int(config, "AdvOut", "FFABitrate"));
    int aMixes = int(config_get_int(config, "AdvOut", "FFAudioMixes"));
    const char *aEncoder = config_get_string(config, "AdvOut", "FFAEncoder");
    int aEncoderId = int(config_get_int(config, "AdvOut", "FFAEncoderId"));
    const char *aEncCustom = config_get_string(config, "AdvOut", "FFACustom");

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "url", url);
    vyn_data_set_string(settings, "format_name", formatName);
    vyn_data_set_string(settings, "format_mime_type", mimeType);
    vyn_data_set_string(settings, "muxer_settings", muxCustom);
    vyn_data_set_int(settings, "gop_size", gopSize);
    vyn_data_set_int(settings, "video_bitrate", vBitrate);
    vyn_data_set_string(settings, "video_encoder", vEncoder);
    vyn_data_set_int(settings, "video_encoder_id", vEncoderId);
    vyn_data_set_string(settings, "video_settings", vEncCustom);
    vyn_data_set_int(settings, "audio_bitrate", aBitrate);
    vyn_data_set_string(settings, "audio_encoder", aEncoder);
    vyn_data_set_int(settings, "audio_encoder_id", aEncoderId);
    vyn_data_set_string(settings, "audio_settings", aEncCustom);

    // The scale keys are set only when the string parses into two nonzero integers; otherwise the
    // FFmpeg output gets no scale size.
    if (rescale && rescaleRes && *rescaleRes) {
        int width = 0;
        int height = 0;
        int val = sscanf(rescaleRes, "%dx%d", &width, &height);
        if (val == 2 && width && height) {
            vyn_data_set_int(settings, "scale_width", width);
            vyn_data_set_int(settings, "scale_height", height);
        }
    }

    vyn_output_set_mixers(recordOutput, size_t(aMixes));
    // The FFmpeg output takes the global video and audio directly, without the handler's encoders.
    vyn_output_set_media(recordOutput, vyn_get_video(), vyn_get_audio());
    vyn_output_update(recordOutput, settings);
}

AdvancedOutput::FileSettings AdvancedOutput::GetFileSettings() const
{
    config_t *config = main->Config();
    FileSettings file = {};
    // With the FFmpeg output writing to a file, the FF keys are used for folder, extension and
    // spacing; otherwise the Rec keys. Naming format and overwrite always come from the Output
    // section.
    file.path = config_get_string(config, "AdvOut", ffmpegToFile ? "FFFilePath" : "RecFilePath");
    file.container = config_get_string(config, "AdvOut", ffmpegToFile ? "FFExtension" : "RecFormat");
    file.noSpace =
        config_get_bool(config, "AdvOut", ffmpegToFile ? "FFFileNameWithoutSpace" : "RecFileNameWithoutSpace");
    file.format = config_get_string(config, "Output", "FilenameFormatting");
    file.overwrite = config_get_bool(config, "Output", "OverwriteIfExists");
    return file;
}

void AdvancedOutput::PrepareRecordingStart()
{
    // A shared encoder is refreshed only while the stream is off, so a running stream's encoder is
    // left untouched.
    if (recordUsesStreamEncoder) {
        if (!StreamingActive())
            UpdateStreamSettings();
    } else if (!usesFFmpegOutput) {
        VYNDataAutoRelease settings = GetProfileJson("recordEncoder.json");
        vyn_encoder_update(recordVideoEncoder, settings);
    }

    UpdateAudioSettings();
    // Outputs are rewired only when none is running, the same rule SetupStreaming follows.
    if (!AnyOutputActive())
        SetupOutputs();
}

bool AdvancedOutput::StartRecording()
{
    config_t *config = main->Config();
    PrepareRecordingStart();

    // A file name is built for the muxer, or for the FFmpeg output when it writes a file. An
    // FFmpeg output sent to a URL keeps the URL set in SetupFFmpeg.
    if (!usesFFmpegOutput || ffmpegToFile) {
        FileSettings file = GetFileSettings();
        bool splitFile = config_get_bool(config, "AdvOut", "RecSplitFile");
        const char *splitFileType = config_get_string(config, "AdvOut", "RecSplitFileType");

        std::string path =
            GetRecordingFilename(file.path, file.container, file.noSpace, file.overwrite, file.format, ffmpegToFile);

        VYNDataAutoRelease settings = vyn_data_create();
        // The FFmpeg output takes its target under "url", the muxer under "path".
        vyn_data_set_string(settings, ffmpegToFile ? "url" : "path", path.c_str());

        if (splitFile) {
            // The split type is matched case-insensitively, so a type that is neither "Time" nor
            // "Size" leaves both limits at 0.
            bool byTime = splitFileType && astrcmpi(splitFileType, "Time") == 0;
            bool bySize = splitFileType && astrcmpi(splitFileType, "Size") == 0;
            int32_t splitTime = byTime ? int32_t(config_get_int(config, "AdvOut", "RecSplitFileTime")) : 0;
            int64_t splitSize = bySize ? config_get_int(config, "AdvOut", "RecSplitFileSize") : 0;

            vyn_data_set_string(settings, "directory", file.path);
            vyn_data_set_string(settings, "format", file.format);
            vyn_data_set_string(settings, "extension", file.container);
            vyn_data_set_bool(settings, "allow_spaces", !file.noSpace);
            vyn_data_set_bool(settings, "allow_overwrite", file.overwrite);
            vyn_data_set_bool(settings, "split_file", true);
            // Minutes are turned into seconds in unsigned arithmetic before the cast back, e.g. 15
            // becomes 900.
            vyn_data_set_int(settings, "max_time_sec", int32_t(uint32_t(splitTime) * 60u));
            vyn_data_set_int(settings, "max_size_mb", splitSize);
        }

        vyn_output_update(recordOutput, settings);
    }

    return StartFileOutput(recordOutput, "Output.StartRecordingFailed", true);
}

bool AdvancedOutput::StartReplayBuffer()
{
    config_t *config = main->Config();
    PrepareRecordingStart();

    FileSettings file = GetFileSettings();
    // The replay prefix and suffix are read from the SimpleOutput section, even in this mode.
    const char *rbPrefix = config_get_string(config, "SimpleOutput", "RecRBPrefix");
    const char *rbSuffix = config_get_string(config, "SimpleOutput", "RecRBSuffix");
    int rbTime = int(config_get_int(config, "AdvOut", "RecRBTime"));
    int rbSize = int(config_get_int(config, "AdvOut", "RecRBSize"));

    // Adds the prefix and suffix to the naming format before the replay buffer receives it.
    std::string f = GetFormatString(file.format, rbPrefix, rbSuffix);
    GetOutputFilename(file.path, file.container, file.noSpace, file.overwrite, f.c_str());

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "directory", file.path);
    vyn_data_set_string(settings, "format", f.c_str());
    vyn_data_set_string(settings, "extension", file.container);
    vyn_data_set_bool(settings, "allow_spaces", !file.noSpace);
    vyn_data_set_int(settings, "max_time_sec", rbTime);
    // With CBR, VBR or ABR recording (recordUsesBitrate), 0 is passed instead of RecRBSize.
    vyn_data_set_int(settings, "max_size_mb", recordUsesBitrate ? 0 : rbSize);
    vyn_output_update(replayBuffer, settings);

    // Both starts go through StartFileOutput, each with its own failure message key.
    return StartFileOutput(replayBuffer, "Output.StartReplayFailed", true);
}
