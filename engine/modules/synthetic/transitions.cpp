/* Transition stand-ins. */

#include "synthetic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace synthetic
{
namespace
{

void *CutCreate(vyn_data_t *settings, vyn_source_t *source)
{
    void *data = CreateSource(settings, source);
    vyn_transition_enable_fixed(source, true, 0);
    return data;
}

void StingerDefaults(void *, vyn_data_t *settings)
{
    vyn_data_set_default_int(settings, "transition_point", 300);
    vyn_data_set_default_int(settings, "tp_type", 0);
}

/* How long a stinger's sound is kept after it ended: the audio thread mixes
 * a tick after its time has passed, on a busy machine up to seconds after. */
constexpr uint64_t kPlayHistoryNs = 10000000000ULL;

/* A stinger plays its media file over the switch: its video on top of the
 * scene, which changes under it at the transition point, and its sound
 * mixed into the program from the start of the switch. It lasts as long as
 * its file, or as its transition point when that is later or the file
 * cannot be read; the file opens on the source's opener, and until it has
 * the switch is a cut at the transition point. */
struct Stinger : Source {
    std::mutex mutex;
    long long point = 0;   /* the transition point (ms) */
    std::string probed;    /* the file whose length is known */
    int64_t probed_ms = 0; /* its length */

    /* The video, decoded on the frame tick at the time of the switch. */
    std::mutex reader_mutex;
    std::unique_ptr<VideoReader> reader = std::make_unique<VideoReader>();
    bool rewind = false; /* a switch started: the video plays from its start */

    /* The sound, read by the audio thread for each tick's canvas time. */
    std::mutex sound_mutex;
    std::unique_ptr<SoundReader> sound = std::make_unique<SoundReader>();
    /* Each switch's sound from its start on the canvas clock until it was
     * cut short (UINT64_MAX: played to its end), oldest first. */
    std::deque<std::pair<uint64_t, uint64_t>> plays;
    /* Where the last read of the sound ended, and at which rate. */
    int64_t sound_next = 0;
    uint32_t sound_rate = 0;
};

/* The length of the switch (ms); under the stinger's mutex. */
int64_t StingerDurationLocked(const Stinger *s)
{
    const int64_t length = s->probed == s->file ? s->probed_ms : 0;
    return std::max<int64_t>(length, s->point);
}

/* The fixed duration the stinger has now; under its mutex. */
void SetStingerDurationLocked(Stinger *s, vyn_source_t *transition)
{
    vyn_transition_enable_fixed(transition, true, (uint32_t)StingerDurationLocked(s));
}

/* Opens the stinger's file: its length, its video and its sound. */
class StingerOpen final : public OpenJob
{
public:
    StingerOpen(Stinger *s, std::string file) : s(s), file(std::move(file)) {}

    std::string File() const override { return file; }
    void Open(OpenProgress &progress) override
    {
        if (file.empty())
            return;
        progress.Opening(file);
        if (!OpenableFile(file))
            return;
        ProbeMedia(file, nullptr, nullptr, &length, &progress);
        reader->Open(file, &progress);
        sound->Open(file, &progress);
    }
    void Apply() override
    {
        {
            std::lock_guard lock(s->reader_mutex);
            s->reader.swap(reader);
            s->rewind = true;
        }
        {
            std::lock_guard lock(s->sound_mutex);
            s->sound.swap(sound);
            s->sound_rate = 0;
        }
        std::lock_guard lock(s->mutex);
        s->probed = file;
        s->probed_ms = length;
    }
    void After() override
    {
        std::lock_guard lock(s->mutex);
        SetStingerDurationLocked(s, s->source);
    }

private:
    Stinger *s;
    std::string file;
    int64_t length = 0;
    std::unique_ptr<VideoReader> reader = std::make_unique<VideoReader>();
    std::unique_ptr<SoundReader> sound = std::make_unique<SoundReader>();
};

/* A new file is probed; an unchanged one keeps the length known. */
void StingerUpdate(void *data, vyn_data_t *settings)
{
    auto *s = static_cast<Stinger *>(data);
    std::lock_guard lock(s->mutex);
    const std::string file = vyn_data_get_string(settings, "path");
    const bool changed = file != s->file || s->unopened;
    s->file = file;
    s->point = std::clamp<long long>(vyn_data_get_int(settings, "transition_point"), 0, 600000);
    SetStingerDurationLocked(s, s->source);
    if (changed)
        s->unopened = !s->opener.Start(s->source, std::make_unique<StingerOpen>(s, s->file));
}

/* A switch starts: the video from its first frame, the sound from now. */
void StingerStart(void *data)
{
    auto *s = static_cast<Stinger *>(data);
    {
        std::lock_guard lock(s->reader_mutex);
        s->rewind = true;
    }
    const uint64_t now = vyn_get_canvas_time();
    std::lock_guard lock(s->sound_mutex);
    auto &plays = s->plays;
    if (!plays.empty() && plays.back().second > now)
        plays.back().second = now;
    while (!plays.empty() && plays.front().second != UINT64_MAX && plays.front().second + kPlayHistoryNs <= now)
        plays.pop_front();
    plays.emplace_back(now, UINT64_MAX);
}

/* The switch is over, or was cut short: the video no longer shows, and the
 * sound of a switch cut short stops. */
void StingerStop(void *data)
{
    auto *s = static_cast<Stinger *>(data);
    SetPicture(s, {}, 0, 0);
    const uint64_t now = vyn_get_canvas_time();
    std::lock_guard lock(s->sound_mutex);
    if (!s->plays.empty() && s->plays.back().second > now)
        s->plays.back().second = now;
}

/* The frame of the video due at the switch's time replaces the one shown. */
void StingerTick(void *data, float)
{
    auto *s = static_cast<Stinger *>(data);
    if (!vyn_transition_active(s->source))
        return;
    const float t = vyn_transition_get_time(s->source);
    int64_t duration;
    {
        std::lock_guard lock(s->mutex);
        duration = StingerDurationLocked(s);
    }
    std::lock_guard lock(s->reader_mutex);
    if (!s->reader->IsOpen())
        return;
    if (s->rewind) {
        /* A file that cannot go back shows what follows. */
        s->reader->Rewind();
        s->rewind = false;
    }
    std::vector<uint8_t> rgba;
    uint32_t width, height;
    if (s->reader->FrameAt(llround((double)t * (double)duration), rgba, &width, &height))
        SetPicture(s, std::move(rgba), width, height);
}

/* Draws a texture of premultiplied colours (a side of the switch) over the
 * canvas. */
void DrawSide(gs_texture_t *side, uint32_t cx, uint32_t cy)
{
    gs_effect_t *image = vyn_get_base_effect(VYN_EFFECT_DEFAULT);
    if (!side || !image)
        return;
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    gs_effect_set_texture(gs_effect_get_param_by_name(image, "image"), side);
    while (gs_effect_loop(image, "Draw"))
        gs_draw_sprite(side, 0, cx, cy);
    gs_blend_state_pop();
}

/* Scene A until the transition point, then B, and the video over them,
 * as large as the canvas holds it and in its middle. */
void DrawStinger(void *data, gs_texture_t *a, gs_texture_t *b, float t, uint32_t cx, uint32_t cy)
{
    auto *s = static_cast<Stinger *>(data);
    double point;
    {
        std::lock_guard lock(s->mutex);
        const int64_t duration = StingerDurationLocked(s);
        point = duration > 0 ? (double)s->point / (double)duration : 0.0;
    }
    DrawSide((double)t < point ? a : b, cx, cy);

    gs_texture_t *video = PictureTexture(s);
    gs_effect_t *image = vyn_get_base_effect(VYN_EFFECT_DEFAULT);
    if (!video || !image) {
        if (video)
            gs_texture_destroy(video);
        return;
    }
    const uint32_t width = gs_texture_get_width(video), height = gs_texture_get_height(video);
    const float scale = std::min((float)cx / (float)width, (float)cy / (float)height);
    const float shown_cx = (float)width * scale, shown_cy = (float)height * scale;
    gs_blend_state_push();
    gs_blend_function_separate(GS_BLEND_SRCALPHA, GS_BLEND_INVSRCALPHA, GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    gs_matrix_push();
    gs_matrix_translate3f(((float)cx - shown_cx) / 2.0f, ((float)cy - shown_cy) / 2.0f, 0.0f);
    gs_effect_set_texture(gs_effect_get_param_by_name(image, "image"), video);
    while (gs_effect_loop(image, "Draw"))
        gs_draw_sprite(video, 0, (uint32_t)lroundf(shown_cx), (uint32_t)lroundf(shown_cy));
    gs_matrix_pop();
    gs_blend_state_pop();
    gs_texture_destroy(video);
}

void StingerRender(void *data, gs_effect_t *)
{
    vyn_transition_video_render(static_cast<Source *>(data)->source, DrawStinger);
}

/* Reads `count` samples of one switch's sound that started at canvas time
 * `start` into `planes` at `offset`, for the part of a tick from canvas
 * time `at`. Under the sound's mutex. */
bool ReadStingerSoundLocked(Stinger *s, uint64_t start, uint64_t at, float *const *planes, size_t channels,
                            uint32_t offset, uint32_t count, uint32_t rate)
{
    int64_t first = llround((double)(int64_t)(at - start) * rate / 1e9);
    if (rate == s->sound_rate && std::llabs(first - s->sound_next) <= 1)
        first = s->sound_next;
    s->sound_next = first + count;
    s->sound_rate = rate;
    float *span[MAX_AUDIO_CHANNELS] = {};
    for (size_t c = 0; c < channels && c < MAX_AUDIO_CHANNELS; c++)
        span[c] = planes[c] + offset;
    return s->sound->Read(first, rate, span, std::min<size_t>(channels, MAX_AUDIO_CHANNELS), count);
}

/* The sound of the switches that play during the tick at canvas time
 * `timestamp`, each from its start and until it was cut short. */
bool StingerReadAudio(void *data, uint64_t timestamp, float *const *planes, size_t channels, uint32_t frames,
                      uint32_t rate)
{
    auto *s = static_cast<Stinger *>(data);
    if (rate == 0 || frames == 0)
        return false;
    /* The first sample of the tick at or after canvas time `ns`. */
    auto frame_at = [&](uint64_t ns) {
        if (ns <= timestamp)
            return (uint32_t)0;
        return (uint32_t)std::min<uint64_t>(frames, ((ns - timestamp) * rate + 999999999ULL) / 1000000000ULL);
    };
    std::lock_guard lock(s->sound_mutex);
    if (!s->sound->IsOpen())
        return false;
    bool sounding = false;
    for (const auto &[start, end] : s->plays) {
        const uint32_t from = frame_at(start), to = frame_at(end);
        if (from >= to)
            continue;
        const uint64_t at = timestamp + (uint64_t)from * 1000000000ULL / rate;
        sounding |= ReadStingerSoundLocked(s, start, at, planes, channels, from, to - from, rate);
    }
    return sounding;
}

vyn_properties_t *StingerProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_path(props, "path", Text("VideoFile"), VYN_PATH_FILE, "Video files (*.mp4 *.mov *.webm)",
                            nullptr);
    vyn_properties_add_int(props, "transition_point", Text("TransitionPoint"), 0, 600000, 1);
    return props;
}

/* ---- fade to colour ---- */

struct FadeToColor : Source {
    std::atomic<uint32_t> color{0xFF000000};
    std::atomic<float> switch_point{0.5f};
};

void FadeToColorDefaults(void *, vyn_data_t *settings)
{
    vyn_data_set_default_int(settings, "color", 0xFF000000);
    vyn_data_set_default_int(settings, "switch_point", 50);
}

void FadeToColorUpdate(void *data, vyn_data_t *settings)
{
    auto *f = static_cast<FadeToColor *>(data);
    f->color = (uint32_t)vyn_data_get_int(settings, "color");
    f->switch_point = (float)std::clamp<long long>(vyn_data_get_int(settings, "switch_point"), 0, 100) / 100.0f;
}

/* The colour covers A more and more until the switch point, then uncovers
 * B. */
void DrawFadeToColor(void *data, gs_texture_t *a, gs_texture_t *b, float t, uint32_t cx, uint32_t cy)
{
    auto *f = static_cast<FadeToColor *>(data);
    const float point = f->switch_point;
    const uint32_t color = f->color;
    bool first_half = t < point;
    gs_texture_t *side = first_half ? a : b;
    float cover = first_half ? (point > 0.0f ? t / point : 1.0f) : (point < 1.0f ? (1.0f - t) / (1.0f - point) : 1.0f);

    gs_effect_t *image = vyn_get_base_effect(VYN_EFFECT_DEFAULT);
    if (side && image) {
        gs_effect_set_texture(gs_effect_get_param_by_name(image, "image"), side);
        while (gs_effect_loop(image, "Draw"))
            gs_draw_sprite(side, 0, cx, cy);
    }
    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    if (solid) {
        struct vec4 value = ColorVec4(color);
        value.w *= cover;
        gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &value);
        while (gs_effect_loop(solid, "Solid"))
            gs_draw_sprite(nullptr, 0, cx, cy);
    }
}

void FadeToColorRender(void *data, gs_effect_t *)
{
    vyn_transition_video_render(static_cast<Source *>(data)->source, DrawFadeToColor);
}

vyn_properties_t *FadeToColorProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_color(props, "color", Text("Color"));
    vyn_properties_add_int_slider(props, "switch_point", Text("SwitchPoint"), 0, 100, 1);
    return props;
}

} // namespace

void RegisterTransitionTypes()
{
    vyn_source_info fade = BaseInfo("fade_transition", "FadeTransition", VYN_SOURCE_TYPE_TRANSITION, VYN_SOURCE_VIDEO,
                                    VYN_ICON_TYPE_UNKNOWN);
    fade.get_width = nullptr;
    fade.get_height = nullptr;
    vyn_register_source(&fade);

    vyn_source_info cut = BaseInfo("cut_transition", "CutTransition", VYN_SOURCE_TYPE_TRANSITION, VYN_SOURCE_VIDEO,
                                   VYN_ICON_TYPE_UNKNOWN);
    cut.get_width = nullptr;
    cut.get_height = nullptr;
    cut.create = CutCreate;
    vyn_register_source(&cut);

    vyn_source_info fade_color = fade;
    fade_color.id = "fade_to_color_transition";
    fade_color.type_data = const_cast<char *>("FadeToColorTransition");
    fade_color.output_flags |= VYN_SOURCE_CUSTOM_DRAW;
    fade_color.create = CreateWith<FadeToColor, FadeToColorUpdate>;
    fade_color.update = FadeToColorUpdate;
    fade_color.get_defaults = FadeToColorDefaults;
    fade_color.video_render = FadeToColorRender;
    fade_color.get_properties = FadeToColorProperties;
    vyn_register_source(&fade_color);

    vyn_source_info stinger = fade;
    stinger.id = "vyn_stinger_transition";
    stinger.type_data = const_cast<char *>("StingerTransition");
    stinger.output_flags |= VYN_SOURCE_CUSTOM_DRAW | VYN_SOURCE_AUDIO;
    stinger.create = CreateWith<Stinger, StingerUpdate>;
    stinger.update = StingerUpdate;
    stinger.video_render = StingerRender;
    stinger.video_tick = StingerTick;
    stinger.read_audio = StingerReadAudio;
    stinger.transition_start = StingerStart;
    stinger.transition_stop = StingerStop;
    stinger.get_defaults = StingerDefaults;
    stinger.get_properties = StingerProperties;
    vyn_register_source(&stinger);
}

} // namespace synthetic
