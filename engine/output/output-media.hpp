#pragma once

/* What an output encodes: the frames its feed receives from a video and
 * the mixes of an audio, timed from the output's first frame on the canvas
 * clock (time spent paused is left out), encoded with the settings of the
 * output's encoders. C++ only; engine-internal. */

#include <output/output-internal.h>

#include <audio/audio-internal.h>
#include <media/av-media.hpp>

#include <memory>

class OutputMedia
{
public:
    struct Track {
        size_t mix = 0;
        vyn_media::AudioSettings settings;
    };
    struct Config {
        video_t *video = nullptr;
        audio_t *audio = nullptr;
        vyn_media::VideoSettings video_settings;
        std::vector<Track> tracks;
    };

    /* The media of an output with encoders (VYN_OUTPUT_ENCODED): the video
     * encoder's and audio encoders' settings, videos and mixes. */
    static bool ConfigFromEncoders(vyn_output_t *output, Config &config, std::string &error);
    /* Fills the parts every configuration shares: the video (the engine's
     * main video unless set), its size, rate and colours. */
    static bool CompleteConfig(Config &config, std::string &error);

    explicit OutputMedia(vyn_output_t *output) : output_(output) {}
    ~OutputMedia();

    /* Opens the encoders and starts receiving frames; a stop code (the
     * error code without video or audio, the encode-error code when an
     * encoder refuses). */
    int Start(const Config &config, std::string &error);
    /* Encodes the oldest queued frame, if any, and the audio up to its end.
     * *encoded tells whether there was a frame. */
    bool Step(std::vector<vyn_media::Packet> &out, bool *encoded, std::string &error);
    /* How an end treats what has not been encoded yet. */
    enum class Ending {
        Complete, /* the frames queued, and the audio up to the end of the last one once it is mixed */
        Received, /* the frames queued and the audio mixed so far, waiting for nothing */
        Discard,  /* nothing more */
    };
    /* Ends as `ending` says, drains the encoders and stops receiving. */
    bool Finish(std::vector<vyn_media::Packet> &out, Ending ending, std::string &error);
    /* Drains the encoders into `out` and starts them again: the next frame
     * is a key frame at time 0 (a new file, a new connection). */
    bool Restart(std::vector<vyn_media::Packet> &out, std::string &error);

    const vyn_media::Encoding &Encoding() const { return encoding_; }
    /* Canvas time covered by the current run of the encoders, in ns. */
    uint64_t RunDuration() const { return started_ ? last_end_ - origin_ - paused_ : 0; }
    uint64_t Interval() const { return interval_; }

private:
    bool EncodeFrame(const vyn_frames::TimedFrame &frame, std::vector<vyn_media::Packet> &out, std::string &error);
    bool EncodeAudio(uint64_t until, std::vector<vyn_media::Packet> &out, std::string &error);

    vyn_output_t *output_;
    Config config_;
    vyn_media::Encoding encoding_;
    std::vector<std::unique_ptr<AudioReader>> readers_;
    std::vector<std::vector<float>> planes_;
    uint64_t interval_ = 0;
    bool started_ = false;  /* the current run has its first frame */
    uint64_t origin_ = 0;   /* canvas time of the run's first frame */
    uint64_t paused_ = 0;   /* canvas time left out since */
    uint64_t last_end_ = 0; /* canvas time of the end of the last frame */
    int64_t last_pts_ = -1;
};
