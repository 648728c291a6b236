/* An output's media: frames from its feed and audio from its mixes, timed
 * on the canvas clock from the first frame, so a recording lasts as long as
 * the canvas time it covered however fast the machine encodes. */

#include <output/output-media.hpp>

#include <util/platform.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace
{

/* How long the end of an output waits for the audio of its last frame. */
constexpr uint64_t audio_wait_ns = 2000000000ULL;

// Returns a lowercased copy. Each byte goes through unsigned char because tolower is undefined for
// negative values other than EOF.
std::string lower(std::string text)
{
    for (char &c : text)
        c = (char)tolower((unsigned char)c);
    return text;
}

// Reads one string setting and releases the settings reference it took. Without a settings object
// the result is an empty string.
std::string setting_string(const vyn_encoder_t *encoder, const char *name)
{
    vyn_data_t *settings = vyn_encoder_get_settings(encoder);
    std::string value = settings ? vyn_data_get_string(settings, name) : "";
    vyn_data_release(settings);
    return value;
}

} // namespace

// Completes the configuration from the engine: the video falls back to vyn_get_video, and audio is
// needed only when there are tracks. A size is kept only when both sides are positive. The frame
// rate comes from the engine's video info even when config.video is another video, and the picture
// format and colours come from config.video. Each track's sample rate and channel count are
// overwritten with the audio's, so ConfigFromEncoders never has to set them.
bool OutputMedia::CompleteConfig(Config &config, std::string &error)
{
    if (!config.video)
        config.video = vyn_get_video();
    struct vyn_video_info ovi = {};
    if (!config.video || !vyn_get_video_info(&ovi)) {
        error = "Video is not set up.";
        return false;
    }
    if (!config.tracks.empty()) {
        if (!config.audio)
            config.audio = vyn_get_audio();
        if (!config.audio) {
            error = "Audio is not set up.";
            return false;
        }
    }
    vyn_media::VideoSettings &v = config.video_settings;
    if (v.width <= 0 || v.height <= 0) {
        v.width = (int)video_output_get_width(config.video);
        v.height = (int)video_output_get_height(config.video);
    }
    v.fps_num = (int)ovi.fps_num;
    v.fps_den = (int)ovi.fps_den;
    v.picture_format = vyn_frames::AVFormatOf(video_output_get_format(config.video));
    v.colorspace = config.video->colorspace;
    v.range = config.video->range;
    for (Track &t : config.tracks) {
        t.settings.sample_rate = (int)audio_output_get_sample_rate(config.audio);
        t.settings.channels = (int)audio_output_get_channels(config.audio);
    }
    return true;
}

// Holds output->mutex for the whole read, so the encoders cannot be swapped halfway through. Codec
// names are lowercased and default to h264 or aac when the encoder reports none. Bitrate and
// keyint replace the settings' defaults only when they are positive.
bool OutputMedia::ConfigFromEncoders(vyn_output_t *output, Config &config, std::string &error)
{
    std::lock_guard lock(output->mutex);
    vyn_encoder_t *venc = output->video_encoder;
    if (!venc) {
        error = "No video encoder is set.";
        return false;
    }
    config.video = vyn_encoder_video(venc);
    vyn_media::VideoSettings &v = config.video_settings;
    v.family = lower(vyn_encoder_get_codec(venc) ? vyn_encoder_get_codec(venc) : "h264");
    v.width = (int)vyn_encoder_get_width(venc);
    v.height = (int)vyn_encoder_get_height(venc);
    v.rate_control = setting_string(venc, "rate_control");
    if (long long kbps = vyn_encoder_setting_int(venc, "bitrate"); kbps > 0)
        v.kbps = (int)kbps;
    v.max_kbps = (int)vyn_encoder_setting_int(venc, "max_bitrate");
    if (long long keyint = vyn_encoder_setting_int(venc, "keyint_sec"); keyint > 0)
        v.keyint_sec = (int)keyint;
    v.crf = (int)vyn_encoder_setting_int(venc, "crf");
    // Takes the largest of the three quality settings, so whichever one this encoder type sets is
    // used; cqp 23 with the other two at 0 gives 23.
    v.qp = (int)std::max({vyn_encoder_setting_int(venc, "cqp"), vyn_encoder_setting_int(venc, "qpi"),
                          vyn_encoder_setting_int(venc, "icq_quality")});
    v.preset = setting_string(venc, "preset");
    v.profile = setting_string(venc, "profile");
    v.options = setting_string(venc, "x264opts");
    if (strcmp(vyn_encoder_get_id(venc), "vyn_x264") != 0) {
        /* Other encoder types name presets and profiles of their own. */
        v.preset.clear();
        v.profile.clear();
        v.options.clear();
    }

    // Each mix slot that has an encoder becomes one track, in slot order. The audio comes from the
    // first such encoder unless one is already set.
    for (size_t i = 0; i < MAX_AUDIO_MIXES; i++) {
        vyn_encoder_t *aenc = output->audio_encoders[i];
        if (!aenc)
            continue;
        if (!config.audio)
            config.audio = vyn_encoder_audio(aenc);
        Track t;
        t.mix = vyn_encoder_get_mixer_index(aenc);
        t.settings.family = lower(vyn_encoder_get_codec(aenc) ? vyn_encoder_get_codec(aenc) : "aac");
        if (long long kbps = vyn_encoder_setting_int(aenc, "bitrate"); kbps > 0)
            t.settings.kbps = (int)kbps;
        config.tracks.push_back(t);
    }
    return true;
}

// Stops the feed and drops its queued frames even when Finish never ran.
OutputMedia::~OutputMedia()
{
    vyn_output_close_feed(output_, true);
}

// Order matters: the config is completed, the readers and planes are prepared, the encoders open,
// and the feed opens last, so frames queue only once the encoders can take them. On a failure the
// encoders may already be open; Finish or the destructor closes them.
int OutputMedia::Start(const Config &config, std::string &error)
{
    config_ = config;
    if (!CompleteConfig(config_, error))
        return VYN_OUTPUT_ERROR;
    std::vector<vyn_media::AudioSettings> audio;
    readers_.clear();
    // One float plane per audio channel, never fewer than one. Every track shares these planes,
    // and EncodeAudio refills them each time.
    planes_.assign(std::max<size_t>(1, audio_output_get_channels(config_.audio)), {});
    for (const Track &t : config_.tracks) {
        audio.push_back(t.settings);
        readers_.push_back(std::make_unique<AudioReader>(config_.audio, t.mix));
    }
    if (!encoding_.Open(config_.video_settings, audio, error)) {
        error = "The encoder could not start: " + error;
        return VYN_OUTPUT_ENCODE_ERROR;
    }
    // The frame interval in ns, truncated; 30000/1001 fps gives 1001*1e9/30000 = 33366666 ns.
    interval_ = (uint64_t)config_.video_settings.fps_den * 1000000000ULL / (uint64_t)config_.video_settings.fps_num;
    started_ = false;
    if (!vyn_output_open_feed(output_, config_.video)) {
        error = "Video is not set up.";
        return VYN_OUTPUT_ERROR;
    }
    return VYN_OUTPUT_SUCCESS;
}

// For each track, reads the mixed samples up to canvas time `until` into the shared planes and
// encodes them as audio stream i. Tracks with nothing new are skipped, and the first encoder
// failure stops the loop.
bool OutputMedia::EncodeAudio(uint64_t until, std::vector<vyn_media::Packet> &out, std::string &error)
{
    for (size_t i = 0; i < readers_.size(); i++) {
        for (auto &plane : planes_)
            plane.clear();
        size_t n = readers_[i]->Read(until, planes_.data());
        if (!n)
            continue;
        std::vector<const float *> pointers;
        for (auto &plane : planes_)
            pointers.push_back(plane.data());
        if (!encoding_.EncodeAudio(i, pointers.data(), n, out, error))
            return false;
    }
    return true;
}

// The first frame of a run fixes origin_ and seeks every reader there. After a gap, the time from
// the last frame's end to this frame is added to paused_. The old audio is encoded up to that end
// before the readers jump past the gap, so no audio from the gap is encoded.
bool OutputMedia::EncodeFrame(const vyn_frames::TimedFrame &timed, std::vector<vyn_media::Packet> &out,
                              std::string &error)
{
    if (!started_) {
        started_ = true;
        origin_ = timed.timestamp;
        paused_ = 0;
        last_pts_ = -1;
        for (auto &reader : readers_)
            reader->Seek(origin_);
    } else if (timed.after_gap && timed.timestamp > last_end_) {
        /* The time between the last frame before a pause and this one is
         * left out, for the audio as for the video. */
        paused_ += timed.timestamp - last_end_;
        if (!EncodeAudio(last_end_, out, error))
            return false;
        for (auto &reader : readers_)
            reader->Seek(timed.timestamp);
    }
    const vyn_media::VideoSettings &v = config_.video_settings;
    // Clamped to 0, so a frame stamped before origin_ + paused_ cannot wrap the unsigned
    // subtraction.
    const uint64_t elapsed = timed.timestamp >= origin_ + paused_ ? timed.timestamp - origin_ - paused_ : 0;
    // Turns elapsed canvas time into a frame number: 100 ms at 30/1 fps gives llround(0.1 * 30) =
    // 3.
    const int64_t pts = llround((double)elapsed * v.fps_num / ((double)v.fps_den * 1e9));
    // last_end_ only grows, and it grows even for a frame that is skipped just below. That lets
    // the audio still reach the end of a duplicate frame.
    last_end_ = std::max(last_end_, timed.timestamp + interval_);
    // Two frames that round to the same pts: only the first is encoded.
    if (pts <= last_pts_)
        return true; /* a frame of the same time: nothing new */
    last_pts_ = pts;

    const vyn_frames::Frame &f = *timed.frame;
    vyn_media::Picture picture;
    // Copies the four plane pointers and strides, so the picture refers to the frame's own memory
    // for the encode call.
    for (int i = 0; i < 4; i++) {
        picture.data[i] = f.data[i];
        picture.linesize[i] = f.linesize[i];
    }
    picture.width = (int)f.width;
    picture.height = (int)f.height;
    picture.format = f.format;
    if (!encoding_.EncodeVideo(picture, pts, out, error))
        return false;
    // Counts only frames handed to the encoder. The audio then catches up to this frame's end.
    output_->total_frames.fetch_add(1);
    return EncodeAudio(last_end_, out, error);
}

// Without a queued frame the audio still advances to last_end_, but only once the readers have
// been seeked by a first frame.
bool OutputMedia::Step(std::vector<vyn_media::Packet> &out, bool *encoded, std::string &error)
{
    vyn_frames::TimedFrame frame;
    *encoded = vyn_output_next_frame(output_, frame);
    if (!*encoded)
        return started_ ? EncodeAudio(last_end_, out, error) : true;
    return EncodeFrame(frame, out, error);
}

// Unless the ending is Discard, the queued frames are encoded and then the audio. Complete first
// waits up to two seconds per reader for the audio up to last_end_ to be mixed. The feed is then
// closed, and the encoders are flushed into `out` and closed in every case. Packets made before a
// failure stay in `out`.
bool OutputMedia::Finish(std::vector<vyn_media::Packet> &out, Ending ending, std::string &error)
{
    bool ok = true;
    if (ending != Ending::Discard) {
        vyn_frames::TimedFrame frame;
        while (ok && vyn_output_next_frame(output_, frame))
            ok = EncodeFrame(frame, out, error);
        if (ok && started_) {
            if (ending == Ending::Complete)
                for (auto &reader : readers_)
                    reader->WaitFor(last_end_, audio_wait_ns);
            ok = EncodeAudio(last_end_, out, error);
        }
    }
    vyn_output_close_feed(output_, true);
    if (encoding_.IsOpen() && !encoding_.Flush(out, error))
        ok = false;
    encoding_.Close();
    return ok;
}

// The old run's audio up to last_end_ is encoded before the flush, so none of it is lost. With
// started_ false, the next frame sets a new origin and gets pts 0. The same readers and tracks are
// reused.
bool OutputMedia::Restart(std::vector<vyn_media::Packet> &out, std::string &error)
{
    if (started_ && !EncodeAudio(last_end_, out, error))
        return false;
    if (!encoding_.Flush(out, error))
        return false;
    std::vector<vyn_media::AudioSettings> audio;
    for (const Track &t : config_.tracks)
        audio.push_back(t.settings);
    started_ = false;
    last_end_ = 0;
    return encoding_.Open(config_.video_settings, audio, error);
}
