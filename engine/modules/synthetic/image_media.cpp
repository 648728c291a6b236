/* Colour, image, slide show and media-file sources (module "tamble-rusk"). */

#include "network_input.hpp"
#include "synthetic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace synthetic
{
namespace
{

/* The pictures that image sources and slide shows open, and the media
 * files of media sources and playlists. */
constexpr const char *kImageExtensions[] = {"bmp", "tga", "png", "jpeg", "jpg", "gif", "webp"};
constexpr const char *kMediaExtensions[] = {"mp4", "mkv", "mov", "webm", "mp3", "wav", "flac"};

/* The paths of an editable list of files (its entries' "value"), leaving
 * out empty ones. */
std::vector<std::string> ListEntries(vyn_data_t *settings, const char *key)
{
    std::vector<std::string> entries;
    vyn_data_array_t *list = vyn_data_get_array(settings, key);
    const size_t count = list ? vyn_data_array_count(list) : 0;
    for (size_t i = 0; i < count; i++) {
        vyn_data_t *item = vyn_data_array_item(list, i);
        std::string path = vyn_data_get_string(item, "value");
        vyn_data_release(item);
        if (!path.empty())
            entries.push_back(std::move(path));
    }
    vyn_data_array_release(list);
    return entries;
}

/* The source's name, for log lines. */
std::string NameOf(vyn_source_t *source)
{
    const char *name = vyn_source_get_name(source);
    return name ? name : "";
}

/* ---- colour ---- */

/* A new colour source covers the canvas. */
void ColorDefaults(void *, vyn_data_t *settings)
{
    struct vyn_video_info canvas = {};
    const bool has_canvas = vyn_get_video_info(&canvas);
    vyn_data_set_default_int(settings, "width", has_canvas ? canvas.base_width : 1920);
    vyn_data_set_default_int(settings, "height", has_canvas ? canvas.base_height : 1080);
    vyn_data_set_default_int(settings, "color", 0xFFD1D1D1);
}

void ColorUpdate(void *data, vyn_data_t *settings)
{
    Source *s = static_cast<Source *>(data);
    s->width = (uint32_t)std::clamp<long long>(vyn_data_get_int(settings, "width"), 0, 16384);
    s->height = (uint32_t)std::clamp<long long>(vyn_data_get_int(settings, "height"), 0, 16384);
}

vyn_properties_t *ColorProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_color_alpha(props, "color", Text("Color"));
    vyn_properties_add_int(props, "width", Text("Width"), 1, 16384, 1);
    vyn_properties_add_int(props, "height", Text("Height"), 1, 16384, 1);
    return props;
}

/* ---- files: image and media ---- */

/* An image source shows its picture; an animated one (GIF, WebP, APNG)
 * keeps its file open and shows each frame for its time, over and over. The
 * file opens on the source's opener; the frame tick decodes the frames of
 * an animation, never waiting for an open. */
struct ImageSource : Source {
    std::mutex reader_mutex;
    /* Open while the picture is animated; swapped in by an open. */
    std::unique_ptr<VideoReader> reader = std::make_unique<VideoReader>();
    std::string path; /* the file, for the tick */
    double ms = 0.0;  /* time into the animation */
    /* With `unload`, the picture (and an animation's decoder) is let go
     * while the source is not shown anywhere, and opened again when it
     * shows; its size stays. Under reader_mutex; show_mutex keeps the
     * update, show and hide, with the opens they start and drop, in
     * turn. */
    std::mutex show_mutex;
    bool unload = false;
    bool showing = false;
    bool unloaded = false;
};

/* Opens the picture and decodes its frame at `ms`; a still picture keeps no
 * decoder. */
class ImageOpen final : public OpenJob
{
public:
    ImageOpen(ImageSource *s, std::string path, double ms) : s(s), path(std::move(path)), ms(ms) {}

    std::string File() const override { return path; }
    void Open(OpenProgress &progress) override
    {
        if (path.empty())
            return;
        progress.Opening(path);
        if (!reader->Open(path, &progress) || progress.Superseded() ||
            !reader->FrameAt((int64_t)ms, rgba, &width, &height)) {
            reader->Close();
            rgba.clear();
            width = height = 0;
        } else if (!reader->HasLaterFrame()) {
            reader->Close();
        }
    }
    void Apply() override
    {
        std::lock_guard lock(s->reader_mutex);
        s->reader.swap(reader);
        s->ms = ms;
        SetPicture(s, std::move(rgba), width, height);
    }

private:
    ImageSource *s;
    std::string path;
    double ms;
    std::unique_ptr<VideoReader> reader = std::make_unique<VideoReader>();
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};

/* Lets the picture go, keeping the size; under reader_mutex. */
void UnloadPictureLocked(ImageSource *s)
{
    s->reader->Close();
    s->unloaded = true;
    std::vector<uint8_t> none;
    std::lock_guard lock(s->picture_mutex);
    s->picture.swap(none);
}

/* An unchanged file is not opened again. */
void ImageUpdate(void *data, vyn_data_t *settings)
{
    auto *s = static_cast<ImageSource *>(data);
    std::lock_guard turn(s->show_mutex);
    std::string file = vyn_data_get_string(settings, "file");
    const bool unload = vyn_data_get_bool(settings, "unload");
    if (file == s->file && unload == s->unload && !s->unopened)
        return;
    s->file = file;
    s->file_check.Track(s->file);
    {
        std::lock_guard lock(s->reader_mutex);
        s->path = s->file;
        s->unload = unload;
        if (s->unload && !s->showing) {
            /* It opens when it shows. */
            UnloadPictureLocked(s);
            return;
        }
        s->unloaded = false;
    }
    s->unopened = !s->opener.Start(s->source, std::make_unique<ImageOpen>(s, s->file, 0.0));
}

void ImageShow(void *data)
{
    auto *s = static_cast<ImageSource *>(data);
    std::lock_guard turn(s->show_mutex);
    {
        std::lock_guard lock(s->reader_mutex);
        s->showing = true;
        if (!s->unloaded)
            return;
        s->unloaded = false;
    }
    s->unopened = !s->opener.Start(s->source, std::make_unique<ImageOpen>(s, s->path, 0.0));
}

void ImageHide(void *data)
{
    auto *s = static_cast<ImageSource *>(data);
    std::lock_guard turn(s->show_mutex);
    {
        std::lock_guard lock(s->reader_mutex);
        s->showing = false;
        if (!s->unload)
            return;
    }
    /* An open still under way shows nothing now (its Apply takes
     * reader_mutex, so the drop comes first). */
    s->opener.Drop();
    std::lock_guard lock(s->reader_mutex);
    UnloadPictureLocked(s);
}

void ImageTick(void *data, float seconds)
{
    auto *s = static_cast<ImageSource *>(data);
    std::lock_guard lock(s->reader_mutex);
    if (!s->reader->IsOpen())
        return;
    s->ms += seconds * 1000.0;
    int64_t end = s->reader->FrameEndMs();
    if (!s->reader->HasLaterFrame() && s->ms >= (double)end) {
        /* The last frame has had its time: the animation starts over. A file
         * that cannot go back to its start opens again (off this thread), and
         * its last frame shows until then. */
        s->ms = end > 0 ? std::fmod(s->ms, (double)end) : 0.0;
        if (!s->reader->Rewind()) {
            s->reader->Close();
            s->unopened = !s->opener.Start(s->source, std::make_unique<ImageOpen>(s, s->path, s->ms));
            return;
        }
    }
    std::vector<uint8_t> rgba;
    uint32_t width, height;
    if (s->reader->FrameAt((int64_t)s->ms, rgba, &width, &height))
        SetPicture(s, std::move(rgba), width, height);
}

vyn_properties_t *ImageProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_path(props, "file", Text("File"), VYN_PATH_FILE,
                            FileFilter("Image files", kImageExtensions).c_str(), nullptr);
    vyn_properties_add_bool(props, "unload", Text("UnloadWhenNotShowing"));
    return props;
}

/* ---- slide show ---- */

void SlideshowDefaults(void *, vyn_data_t *settings)
{
    vyn_data_set_default_int(settings, "slide_time", 8000);
    vyn_data_set_default_bool(settings, "randomize", false);
    vyn_data_set_default_bool(settings, "loop", true);
}

/* A slide show shows its pictures in turn, each for the slide time, from
 * the first again after the last when it loops (else it ends on the last),
 * or in a random order. A folder in its list stands for the pictures in it,
 * in name order; the folders are read on the source's opener, and until
 * then the slide show has no pictures to step through. Each picture decodes
 * on the opener; the one before stays until it shows, and its time counts
 * from then. */
struct Slideshow : Source {
    std::mutex mutex;
    std::vector<std::string> entries; /* the list of the settings */
    std::vector<std::string> files;   /* its pictures, once the folders are read */
    bool listing = false;             /* the folders are being read */
    size_t index = 0;                 /* the picture shown */
    bool loading = false;             /* a picture is being decoded to be shown */
    double elapsed_ms = 0.0;          /* how long the picture shown has been shown */
    double slide_ms = 8000.0;
    bool loop = true;
    bool randomize = false;
    std::minstd_rand random{(unsigned)os_gettime_ns()};
};

/* Shows picture `first` of `files`, or when it does not decode the next one
 * (`step` 1) or the one before (-1) that does, trying each picture once;
 * with `step` 0 only `first`. With nothing that decodes, nothing. With
 * `expand`, `files` is the slide show's list, whose folders are read
 * first. */
class SlideOpen final : public OpenJob
{
public:
    SlideOpen(Slideshow *s, std::vector<std::string> files, bool expand, size_t first, int step)
        : s(s), files(std::move(files)), expand(expand), first(first), step(step)
    {
    }

    std::string File() const override
    {
        if (files.empty())
            return {};
        return !expand && first < files.size() ? files[first] : files.front();
    }
    void Open(OpenProgress &progress) override
    {
        if (expand)
            files = ExpandFolders(files, kImageExtensions, progress);
        const long count = (long)files.size();
        const long tries = step == 0 ? std::min<long>(count, 1) : count;
        for (long i = 0, at = (long)first; i < tries && at < count; i++, at = (at + step + count) % count) {
            if (progress.Superseded())
                return;
            progress.Opening(files[(size_t)at]);
            if (DecodePicture(files[(size_t)at], rgba, &width, &height, &progress)) {
                found = (size_t)at;
                return;
            }
        }
        rgba.clear();
        width = height = 0;
        found = first;
    }
    void Apply() override
    {
        std::lock_guard lock(s->mutex);
        if (expand) {
            s->files = std::move(files);
            s->listing = false;
            if (s->files.empty())
                s->state = VYN_MEDIA_STATE_NONE;
        }
        s->index = found;
        s->file = found < s->files.size() ? s->files[found] : std::string();
        s->elapsed_ms = 0.0;
        s->loading = false;
        SetPicture(s, std::move(rgba), width, height);
    }

private:
    Slideshow *s;
    std::vector<std::string> files;
    bool expand;
    size_t first;
    int step;
    size_t found = 0;
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
};

/* Shows picture `first`, or when it does not decode the next one (`step` 1)
 * or the one before (-1) that does, trying each picture once; with `step` 0
 * only `first`. While the folders are being read, they are read again, and
 * `first` counts in what they hold. Under the slide show's mutex. */
void ShowSlide(Slideshow *s, size_t first, int step)
{
    const bool expand = s->listing;
    /* Without a thread to decode it on, the picture shown stays, and the
     * next step (or tick, for the folders) tries again. */
    s->loading =
        s->opener.Start(s->source, std::make_unique<SlideOpen>(s, expand ? s->entries : s->files, expand, first, step));
}

/* The next (or previous) picture that decodes; at the end of a slide show
 * that does not loop, an automatic step ends it. Under the slide show's
 * mutex. */
void StepSlide(Slideshow *s, int step, bool automatic)
{
    const long count = (long)s->files.size();
    if (count == 0)
        return;
    long next;
    if (s->randomize && count > 1) {
        long other = (long)(s->random() % (unsigned long)(count - 1));
        next = other >= (long)s->index ? other + 1 : other;
    } else if (automatic && !s->loop && (long)s->index + 1 >= count) {
        s->state = VYN_MEDIA_STATE_ENDED;
        vyn_source_media_ended(s->source);
        return;
    } else {
        next = ((long)s->index + step + count) % count;
    }
    ShowSlide(s, (size_t)next, step < 0 ? -1 : 1);
}

void SlideshowUpdate(void *data, vyn_data_t *settings)
{
    auto *s = static_cast<Slideshow *>(data);
    std::lock_guard lock(s->mutex);
    s->slide_ms = (double)std::clamp<long long>(vyn_data_get_int(settings, "slide_time"), 50, 3600000);
    s->loop = vyn_data_get_bool(settings, "loop");
    s->randomize = vyn_data_get_bool(settings, "randomize");
    std::vector<std::string> entries = ListEntries(settings, "files");
    /* An unchanged list starts again from its first picture as well, but
     * its folders are not read again, nor is the first picture decoded
     * again while it shows. */
    if (entries == s->entries && !(s->listing && !s->loading)) {
        const bool first_shows = !s->loading && !s->files.empty() && s->index == 0 && s->file == s->files[0];
        if (first_shows)
            s->elapsed_ms = 0.0;
        else if (!s->listing)
            ShowSlide(s, 0, 1);
        s->state = s->entries.empty() ? VYN_MEDIA_STATE_NONE : VYN_MEDIA_STATE_PLAYING;
        return;
    }
    s->entries = std::move(entries);
    /* The folders are read, and the first picture that decodes is shown. */
    s->files.clear();
    s->listing = true;
    ShowSlide(s, 0, 1);
    s->state = s->entries.empty() ? VYN_MEDIA_STATE_NONE : VYN_MEDIA_STATE_PLAYING;
}

void SlideshowTick(void *data, float seconds)
{
    auto *s = static_cast<Slideshow *>(data);
    std::lock_guard lock(s->mutex);
    if (s->state != VYN_MEDIA_STATE_PLAYING || s->loading)
        return;
    /* Folders whose reading found no thread are read again. */
    if (s->listing) {
        ShowSlide(s, 0, 1);
        return;
    }
    if (s->files.size() < 2)
        return;
    s->elapsed_ms += seconds * 1000.0;
    if (s->elapsed_ms >= s->slide_ms)
        StepSlide(s, 1, true);
}

void SlideshowPlayPause(void *data, bool pause)
{
    auto *s = static_cast<Slideshow *>(data);
    std::lock_guard lock(s->mutex);
    if (pause && s->state == VYN_MEDIA_STATE_PLAYING) {
        s->state = VYN_MEDIA_STATE_PAUSED;
    } else if (!pause && s->state != VYN_MEDIA_STATE_PLAYING && !s->entries.empty()) {
        if (s->state == VYN_MEDIA_STATE_ENDED || s->state == VYN_MEDIA_STATE_STOPPED)
            ShowSlide(s, 0, 0);
        s->state = VYN_MEDIA_STATE_PLAYING;
        vyn_source_media_started(s->source);
    }
}

/* Back to the first picture, playing (announced) or stopped. */
void SlideshowRewind(void *data, enum vyn_media_state state)
{
    auto *s = static_cast<Slideshow *>(data);
    std::lock_guard lock(s->mutex);
    if (s->entries.empty())
        return;
    ShowSlide(s, 0, 0);
    s->state = state;
    if (state == VYN_MEDIA_STATE_PLAYING)
        vyn_source_media_started(s->source);
}

void SlideshowStep(void *data, int step)
{
    auto *s = static_cast<Slideshow *>(data);
    std::lock_guard lock(s->mutex);
    StepSlide(s, step, false);
}

enum vyn_media_state SlideshowState(void *data)
{
    auto *s = static_cast<Slideshow *>(data);
    std::lock_guard lock(s->mutex);
    return s->state;
}

vyn_properties_t *SlideshowProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_bool(props, "loop", Text("Loop"));
    vyn_properties_add_bool(props, "randomize", Text("Randomize"));
    vyn_properties_add_int(props, "slide_time", Text("SlideTime"), 50, 3600000, 50);
    vyn_properties_add_editable_list(props, "files", Text("Files"), VYN_EDITABLE_LIST_TYPE_FILES,
                                     FileFilter("Image files", kImageExtensions).c_str(), nullptr);
    return props;
}

/* ---- media ---- */

/* The media clock as the controls leave it. */
struct MediaClock {
    enum vyn_media_state state;
    int64_t time_base_ms, duration_ms;
    uint64_t playing_since_ns;
    bool looping;
};

/* How long the clock's past is kept: the audio thread mixes a tick after its
 * time has passed, on a busy machine up to seconds after. */
constexpr uint64_t kClockHistoryNs = 10000000000ULL;

/* The properties apply each key typed: a network input whose text changes
 * opens only once it has stayed the same this long (of the canvas clock),
 * so that what is half typed is neither requested nor logged. The wait
 * looks at the clock again at least this often (with frames rendered on
 * demand the canvas clock moves only with them). */
constexpr uint64_t kInputSettleNs = 1000000000ULL;
constexpr uint64_t kSettleLookNs = 50000000ULL;

/* A media source plays its file on the canvas clock: the frame tick shows
 * the frame due at the media time of the frame, and the audio thread reads
 * the sound of each tick's time, so picture and sound keep in step. */
struct MediaSource : Source {
    /* The readers open a file on the source's opener and are swapped in
     * under these locks (MediaOpen). */
    std::mutex reader_mutex;
    std::unique_ptr<VideoReader> reader = std::make_unique<VideoReader>();
    /* Guards the media state of Source (state, times, duration, looping),
     * which the controls, the frame tick and the audio thread read, and its
     * history. */
    std::mutex clock_mutex;
    /* The clock as each change left it, from the canvas time the change took
     * effect, oldest first: the sound of a time follows the controls as they
     * stood at that time, not as they stand when the audio thread gets to
     * it. */
    std::deque<std::pair<uint64_t, MediaClock>> clock_history;
    std::mutex sound_mutex;
    std::unique_ptr<SoundReader> sound = std::make_unique<SoundReader>();
    /* Where the last read of the sound ended, and at which rate: the next
     * tick's time may round a sample apart from it. */
    int64_t sound_next = 0;
    uint32_t sound_rate = 0;
    /* A local file plays from its start whenever the source becomes active
     * (shown in the program). */
    std::atomic<bool> restart_on_activate{false};
    /* In place of a local file, a network input: its address and FFmpeg
     * input format (the owner's thread), and the feed that reads it once it
     * has opened, swapped in by MediaOpen under sound_mutex. */
    bool network = false;
    std::string input;
    std::string input_format;
    std::unique_ptr<NetworkFeed> feed;
    /* The settings were applied once (at the source's creation); the
     * owner's thread. */
    bool updated = false;
};

MediaSource *Media(void *data)
{
    return static_cast<MediaSource *>(data);
}

/* The clock as it stands; under the clock's mutex. */
MediaClock ClockNowLocked(const MediaSource *m)
{
    return {m->state, m->time_base_ms, m->duration_ms, m->playing_since_ns, m->looping};
}

/* Notes the clock as a change just left it; under the clock's mutex. */
void NoteClockLocked(MediaSource *m)
{
    const uint64_t now = vyn_get_canvas_time();
    const MediaClock clock = ClockNowLocked(m);
    auto &history = m->clock_history;
    /* A canvas clock that started again behind the notes makes them
     * meaningless. */
    while (!history.empty() && history.back().first > now)
        history.pop_back();
    if (!history.empty() && history.back().first == now)
        history.back().second = clock;
    else
        history.emplace_back(now, clock);
    while (history.size() > 1 && history[1].first + kClockHistoryNs <= now)
        history.pop_front();
}

/* The clock as it stood at canvas time `at`; before the first note, as the
 * first note has it. Under the clock's mutex. */
MediaClock ClockAtLocked(const MediaSource *m, uint64_t at)
{
    const auto &history = m->clock_history;
    if (history.empty())
        return ClockNowLocked(m);
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->first <= at)
            return it->second;
    return history.front().second;
}

/* The media time (ms) at canvas time `canvas`; before playing started it is
 * where playing starts. To the nearest ms: frame times are whole ns, and a
 * frame due at a second's end must not show the frame before. Under the
 * clock's mutex. */
int64_t MediaTimeAt(const Source *s, uint64_t canvas)
{
    int64_t time = s->time_base_ms;
    if (s->state == VYN_MEDIA_STATE_PLAYING && canvas > s->playing_since_ns)
        time += (int64_t)((canvas - s->playing_since_ns + 500000ULL) / 1000000ULL);
    if (s->duration_ms > 0)
        time = s->looping ? time % s->duration_ms : std::min(time, s->duration_ms);
    return time;
}

/* Under the clock's mutex. */
enum vyn_media_state MediaStateAt(const Source *s, uint64_t canvas)
{
    if (s->state == VYN_MEDIA_STATE_PLAYING && !s->looping && s->duration_ms > 0 &&
        MediaTimeAt(s, canvas) >= s->duration_ms)
        return VYN_MEDIA_STATE_ENDED;
    return s->state;
}

int64_t MediaTime(void *data)
{
    std::lock_guard lock(Media(data)->clock_mutex);
    return MediaTimeAt(Media(data), vyn_get_canvas_time());
}

enum vyn_media_state MediaState(void *data)
{
    std::lock_guard lock(Media(data)->clock_mutex);
    return MediaStateAt(Media(data), vyn_get_canvas_time());
}

/* Plays from `ms` on from now; under the clock's mutex. */
void PlayFrom(Source *s, int64_t ms)
{
    s->time_base_ms = ms;
    s->playing_since_ns = vyn_get_canvas_time();
    s->state = VYN_MEDIA_STATE_PLAYING;
}

/* Opens the source's file for playing; the first frame shows once it has
 * opened. The readers of the file replace the source's under their locks:
 * the audio thread and the frame tick take those locks, and with them the
 * sound and the picture of every other source, so they are never held while
 * a file opens. A source left opening plays from the start once its file
 * has opened, and says so. */
class MediaOpen final : public OpenJob
{
public:
    MediaOpen(MediaSource *m, std::string file) : m(m), file(std::move(file)) {}
    /* Opens the network input `input` in place of a file, for the source
     * named `name`; with `changed_at`, the canvas time its text changed,
     * only once it has not changed for kInputSettleNs. */
    MediaOpen(MediaSource *m, std::string name, std::string input, std::string format, uint64_t changed_at = 0)
        : m(m), name(std::move(name)), input(std::move(input)), format(std::move(format)), changed_at(changed_at)
    {
        const InputAddress address = ParseInputAddress(this->input);
        if (address.kind == InputAddress::Kind::File)
            file_of_input = address.path;
        else if (address.kind == InputAddress::Kind::Network)
            host = address.host.empty() ? std::string("?") : address.host;
    }

    std::string File() const override { return input.empty() ? file : file_of_input; }
    std::string Host() const override { return host; }
    void Open(OpenProgress &progress) override
    {
        if (!input.empty()) {
            if (changed_at && !Settled(progress))
                return;
            feed = std::make_unique<NetworkFeed>();
            if (feed->Open(name, input, format, progress))
                rgba = feed->TakePicture(&width, &height);
            else
                feed.reset();
            return;
        }
        if (file.empty())
            return;
        progress.Opening(file);
        if (!OpenableMediaFile(file))
            return;
        ProbeMedia(file, nullptr, nullptr, &duration, &progress);
        if (progress.Superseded())
            return;
        sound->Open(file, &progress);
        if (progress.Superseded())
            return;
        if (!reader->Open(file, &progress) || progress.Superseded() || !reader->FrameAt(0, rgba, &width, &height))
            reader->Close();
    }
    void Apply() override
    {
        /* The input's first picture shows from the next frame on. */
        const uint64_t origin = vyn_get_canvas_time();
        {
            std::lock_guard lock(m->sound_mutex);
            m->sound.swap(sound);
            m->sound_rate = 0;
            /* The input shown before gives no more pictures. */
            m->feed.swap(feed);
            if (feed)
                feed->Stop();
            if (m->feed)
                m->feed->Start(origin);
        }
        {
            std::lock_guard lock(m->reader_mutex);
            m->reader.swap(reader);
            SetPicture(m, std::move(rgba), width, height);
        }
        std::lock_guard lock(m->clock_mutex);
        m->duration_ms = duration;
        if (m->state == VYN_MEDIA_STATE_OPENING) {
            PlayFrom(m, 0);
            started = true;
        }
        NoteClockLocked(m);
    }
    void After() override
    {
        if (started)
            vyn_source_media_started(m->source);
    }

private:
    /* Waits until the input's text has not changed for kInputSettleNs of
     * the canvas clock (a later change supersedes this open); false when
     * it changed. */
    bool Settled(OpenProgress &progress) const
    {
        const uint64_t due = changed_at + kInputSettleNs;
        for (;;) {
            const uint64_t now = vyn_get_canvas_time();
            if (now >= due)
                return !progress.Superseded();
            if (!progress.Pause(std::min(due - now, kSettleLookNs)))
                return false;
        }
    }

    MediaSource *m;
    std::string file;
    std::string name, input, format;
    uint64_t changed_at = 0;
    std::string file_of_input, host;
    std::unique_ptr<NetworkFeed> feed;
    int64_t duration = 0;
    std::unique_ptr<SoundReader> sound = std::make_unique<SoundReader>();
    std::unique_ptr<VideoReader> reader = std::make_unique<VideoReader>();
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    bool started = false; /* playing started */
};

/* The open of `file` of the source named `name`: an address (an entry of a
 * playlist "scheme://...") is read as a network input. */
std::unique_ptr<MediaOpen> OpenOf(MediaSource *m, const std::string &name, const std::string &file)
{
    if (file.find("://") != std::string::npos)
        return std::make_unique<MediaOpen>(m, name, file, std::string());
    return std::make_unique<MediaOpen>(m, file);
}

/* Opens the source's file (or its network input); `play` leaves the source
 * opening, to play from the start once it has opened; a network input whose
 * text changed at canvas time `changed_at` (0: none) opens once it has
 * settled. When no thread could be started for the open, the source is
 * stopped, and Play or Restart opens it again. */
void OpenMedia(MediaSource *m, bool play, uint64_t changed_at = 0)
{
    if (play) {
        std::lock_guard lock(m->clock_mutex);
        m->time_base_ms = 0;
        m->state = VYN_MEDIA_STATE_OPENING;
        NoteClockLocked(m);
    }
    const std::string name = NameOf(m->source);
    m->unopened = !m->opener.Start(
        m->source, m->network ? std::make_unique<MediaOpen>(m, name, m->input, m->input_format, changed_at)
                              : OpenOf(m, name, m->file));
    if (m->unopened) {
        std::lock_guard lock(m->clock_mutex);
        if (m->state == VYN_MEDIA_STATE_OPENING) {
            m->state = VYN_MEDIA_STATE_STOPPED;
            NoteClockLocked(m);
        }
    }
}

void MediaPlayPause(void *data, bool pause)
{
    MediaSource *m = Media(data);
    if (!pause && m->unopened) {
        OpenMedia(m, true);
        return;
    }
    bool started = false;
    {
        std::lock_guard lock(m->clock_mutex);
        if (pause && m->state == VYN_MEDIA_STATE_PLAYING) {
            m->time_base_ms = MediaTimeAt(m, vyn_get_canvas_time());
            m->state = VYN_MEDIA_STATE_PAUSED;
        } else if (pause && m->state == VYN_MEDIA_STATE_OPENING) {
            /* It opens paused at its start. */
            m->time_base_ms = 0;
            m->state = VYN_MEDIA_STATE_PAUSED;
        } else if (!pause && m->state != VYN_MEDIA_STATE_PLAYING && m->state != VYN_MEDIA_STATE_OPENING) {
            const bool from_start = m->state == VYN_MEDIA_STATE_ENDED || m->state == VYN_MEDIA_STATE_STOPPED;
            PlayFrom(m, from_start ? 0 : m->time_base_ms);
            started = true;
        }
        NoteClockLocked(m);
    }
    if (started)
        vyn_source_media_started(m->source);
}

/* A source still opening plays from the start, and says so, once its file
 * has opened; so does one whose open could not start, opening it again. */
void MediaRestart(void *data)
{
    MediaSource *m = Media(data);
    if (m->unopened) {
        OpenMedia(m, true);
        return;
    }
    {
        std::lock_guard lock(m->clock_mutex);
        if (m->state == VYN_MEDIA_STATE_OPENING)
            return;
        PlayFrom(m, 0);
        NoteClockLocked(m);
    }
    vyn_source_media_started(m->source);
}

void MediaStop(void *data)
{
    MediaSource *m = Media(data);
    std::lock_guard lock(m->clock_mutex);
    m->time_base_ms = 0;
    m->state = VYN_MEDIA_STATE_STOPPED;
    NoteClockLocked(m);
}

void MediaSetTime(void *data, int64_t ms)
{
    MediaSource *m = Media(data);
    std::lock_guard lock(m->clock_mutex);
    m->time_base_ms = std::clamp<int64_t>(ms, 0, m->duration_ms > 0 ? m->duration_ms : 0);
    m->playing_since_ns = vyn_get_canvas_time();
    NoteClockLocked(m);
}

int64_t MediaDuration(void *data)
{
    std::lock_guard lock(Media(data)->clock_mutex);
    return Media(data)->duration_ms;
}

/* Whether the clock passed the end with this tick: it stops there. */
bool ReachedEnd(MediaSource *m)
{
    std::lock_guard lock(m->clock_mutex);
    if (m->state != VYN_MEDIA_STATE_PLAYING || MediaStateAt(m, vyn_get_canvas_time()) != VYN_MEDIA_STATE_ENDED)
        return false;
    m->time_base_ms = m->duration_ms;
    m->state = VYN_MEDIA_STATE_ENDED;
    NoteClockLocked(m);
    return true;
}

/* Announces the end once, when the clock passes it. */
void MediaTick(void *data, float)
{
    if (ReachedEnd(Media(data)))
        vyn_source_media_ended(Media(data)->source);
}

/* The frame due at the media time of the frame being rendered replaces the
 * one shown; so does a network input's picture due by then. */
void ShowFrameDue(MediaSource *m)
{
    const uint64_t frame_time = vyn_get_video_frame_time();
    int64_t time;
    {
        std::lock_guard lock(m->clock_mutex);
        time = MediaTimeAt(m, frame_time);
    }
    std::lock_guard lock(m->reader_mutex);
    std::vector<uint8_t> rgba;
    uint32_t width, height;
    bool due;
    {
        std::lock_guard sound_lock(m->sound_mutex);
        due = m->feed && m->feed->TakeDuePicture(frame_time, rgba, &width, &height);
    }
    if (due || (m->reader->IsOpen() && m->reader->FrameAt(time, rgba, &width, &height)))
        SetPicture(m, std::move(rgba), width, height);
}

/* Whether a network input ended (or broke off) with this tick: the
 * source's playing ends there, its last picture staying. */
bool InputEnded(MediaSource *m)
{
    {
        std::lock_guard lock(m->sound_mutex);
        if (!m->feed || !m->feed->Ended())
            return false;
    }
    std::lock_guard lock(m->clock_mutex);
    if (m->state != VYN_MEDIA_STATE_PLAYING)
        return false;
    m->state = VYN_MEDIA_STATE_ENDED;
    NoteClockLocked(m);
    return true;
}

void VideoTick(void *data, float seconds)
{
    MediaTick(data, seconds);
    if (InputEnded(Media(data)))
        vyn_source_media_ended(Media(data)->source);
    ShowFrameDue(Media(data));
}

/* Reads `count` samples of the file's sound into `planes` at `offset`, for
 * the part of a tick that starts at canvas time `at`, as `clock` plays it:
 * none before playing started, while paused or stopped, or past the end;
 * from the start again where the media loops. Under the sound's mutex. */
bool ReadSoundLocked(MediaSource *m, const MediaClock &clock, uint64_t at, float *const *planes, size_t channels,
                     uint32_t offset, uint32_t count, uint32_t rate)
{
    if (clock.state != VYN_MEDIA_STATE_PLAYING) {
        m->sound_rate = 0;
        return false;
    }
    /* Positions are samples at `rate` from the media's start. */
    const int64_t start = clock.time_base_ms * (int64_t)rate / 1000;
    int64_t first = start + llround((double)(int64_t)(at - clock.playing_since_ns) * rate / 1e9);
    if (rate == m->sound_rate && std::llabs(first - m->sound_next) <= 1)
        first = m->sound_next;
    m->sound_next = first + count;
    m->sound_rate = rate;

    const int64_t length = clock.duration_ms * (int64_t)rate / 1000;
    bool sounding = false;
    for (uint32_t done = 0; done < count;) {
        int64_t position = first + done;
        int64_t left = count - done;
        if (position < start) {
            done += (uint32_t)std::min(left, start - position);
            continue;
        }
        if (length > 0) {
            if (clock.looping)
                position %= length;
            else if (position >= length)
                break;
            left = std::min(left, length - position);
        }
        float *span[MAX_AUDIO_CHANNELS] = {};
        for (size_t c = 0; c < channels && c < MAX_AUDIO_CHANNELS; c++)
            span[c] = planes[c] + offset + done;
        sounding |= m->sound->Read(position, rate, span, std::min<size_t>(channels, MAX_AUDIO_CHANNELS), (size_t)left);
        done += (uint32_t)left;
    }
    return sounding;
}

/* The sound of the file for the tick at canvas time `timestamp`. Each part
 * of the tick plays as the controls stood at its time, however late the
 * audio thread mixes it. */
bool MediaReadAudio(void *data, uint64_t timestamp, float *const *planes, size_t channels, uint32_t frames,
                    uint32_t rate)
{
    MediaSource *m = Media(data);
    if (rate == 0 || frames == 0)
        return false;
    auto time_of = [&](uint32_t frame) { return timestamp + (uint64_t)frame * 1000000000ULL / rate; };
    /* Where the clock changes within the tick, and how it plays from there. */
    std::vector<std::pair<uint32_t, MediaClock>> parts;
    {
        std::lock_guard lock(m->clock_mutex);
        parts.emplace_back(0, ClockAtLocked(m, timestamp));
        for (const auto &[since, clock] : m->clock_history) {
            if (since <= timestamp)
                continue;
            /* The first sample at or after the change. */
            const uint64_t offset_ns = since - timestamp;
            uint32_t frame = (uint32_t)std::min<uint64_t>(frames, (offset_ns * rate + 999999999ULL) / 1000000000ULL);
            if (frame >= frames)
                break;
            if (parts.back().first == frame)
                parts.back().second = clock;
            else
                parts.emplace_back(frame, clock);
        }
    }
    std::lock_guard lock(m->sound_mutex);
    if (m->feed)
        return m->feed->ReadAudio(planes, channels, frames, rate);
    if (!m->sound->IsOpen()) {
        m->sound_rate = 0;
        return false;
    }
    bool sounding = false;
    for (size_t i = 0; i < parts.size(); i++) {
        const uint32_t from = parts[i].first;
        const uint32_t to = i + 1 < parts.size() ? parts[i + 1].first : frames;
        sounding |= ReadSoundLocked(m, parts[i].second, time_of(from), planes, channels, from, to - from, rate);
    }
    return sounding;
}

/* "wait_for_input_read" (tests): waits until the network input the source
 * plays has been read to its end; false when it has none or the wait ran
 * out. */
void WaitForInput(void *data, calldata_t *cd)
{
    std::shared_ptr<FeedState> feed;
    {
        std::lock_guard lock(Media(data)->sound_mutex);
        if (Media(data)->feed)
            feed = Media(data)->feed->Shared();
    }
    const int64_t timeout_ms = std::max<int64_t>(0, calldata_int(cd, "timeout_ms"));
    calldata_set_bool(cd, "done", feed && WaitForInputRead(feed, timeout_ms));
}

/* A media source (or playlist) with the test procedure above. */
template <typename T, void update(void *, vyn_data_t *)> void *CreateMedia(vyn_data_t *settings, vyn_source_t *source)
{
    void *data = CreateWith<T, update>(settings, source);
    proc_handler_add(vyn_source_get_proc_handler(source), "void wait_for_input_read(int timeout_ms, out bool done)",
                     WaitForInput, data);
    return data;
}

void FfmpegDefaults(void *, vyn_data_t *settings)
{
    vyn_data_set_default_bool(settings, "is_local_file", true);
    vyn_data_set_default_bool(settings, "looping", false);
    vyn_data_set_default_bool(settings, "restart_on_activate", true);
}

void FfmpegUpdate(void *data, vyn_data_t *settings)
{
    MediaSource *m = Media(data);
    const bool created = !m->updated;
    m->updated = true;
    bool local = vyn_data_get_bool(settings, "is_local_file");
    std::string file = local ? vyn_data_get_string(settings, "local_file") : "";
    std::string input = local ? "" : vyn_data_get_string(settings, "input");
    std::string format = local ? "" : vyn_data_get_string(settings, "input_format");
    m->restart_on_activate = local && vyn_data_get_bool(settings, "restart_on_activate");
    {
        std::lock_guard lock(m->clock_mutex);
        m->looping = vyn_data_get_bool(settings, "looping");
        NoteClockLocked(m);
    }
    if (local && !m->network && file == m->file && !m->unopened)
        return;
    if (!local && m->network && input == m->input && format == m->input_format && !m->unopened)
        return;
    m->network = !local;
    m->file = file;
    m->input = input;
    m->input_format = format;
    m->file_check.Track(local ? m->file : std::string());
    const bool nothing = local ? file.empty() : input.empty();
    if (nothing) {
        /* Nothing to open: a local source without a file has no state, a
         * network one without an address plays nothing. */
        std::lock_guard lock(m->clock_mutex);
        PlayFrom(m, 0);
        if (local)
            m->state = VYN_MEDIA_STATE_NONE;
        NoteClockLocked(m);
    }
    /* A new source (a collection's, say) opens its input at once; a change
     * of the input, which may be a key typed, once it has settled. */
    const bool changed = !created && !local && !nothing;
    OpenMedia(m, !nothing, changed ? std::max<uint64_t>(vyn_get_canvas_time(), 1) : 0);
}

/* A source without a file has nothing to restart. */
void FfmpegActivate(void *data)
{
    MediaSource *m = Media(data);
    if (!m->restart_on_activate)
        return;
    {
        std::lock_guard lock(m->clock_mutex);
        if (m->state == VYN_MEDIA_STATE_NONE)
            return;
    }
    MediaRestart(data);
}

bool LocalFileModified(vyn_properties_t *props, vyn_property_t *, vyn_data_t *settings)
{
    bool local = vyn_data_get_bool(settings, "is_local_file");
    vyn_property_set_visible(vyn_properties_get(props, "local_file"), local);
    vyn_property_set_visible(vyn_properties_get(props, "looping"), local);
    vyn_property_set_visible(vyn_properties_get(props, "restart_on_activate"), local);
    vyn_property_set_visible(vyn_properties_get(props, "input"), !local);
    vyn_property_set_visible(vyn_properties_get(props, "input_format"), !local);
    return true;
}

vyn_properties_t *FfmpegProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_property_t *local = vyn_properties_add_bool(props, "is_local_file", Text("LocalFile"));
    vyn_property_set_modified_callback(local, LocalFileModified);
    vyn_properties_add_path(props, "local_file", Text("MediaFile"), VYN_PATH_FILE,
                            FileFilter("Media files", kMediaExtensions).c_str(), nullptr);
    vyn_properties_add_bool(props, "looping", Text("Looping"));
    vyn_properties_add_text(props, "input", Text("Input"), VYN_TEXT_DEFAULT);
    vyn_properties_add_text(props, "input_format", Text("InputFormat"), VYN_TEXT_DEFAULT);
    vyn_properties_add_bool(props, "restart_on_activate", Text("RestartWhenActivated"));
    return props;
}

/* ---- playlist ---- */

/* A playlist plays its files one after the other, from the first again
 * after the last when it loops (else it ends after the last); the media
 * controls step through it. A folder in it stands for the media files in
 * it, in name order; the folders are read on the source's opener, and
 * until then there is nothing to step through. */
struct Playlist : MediaSource {
    std::mutex playlist_mutex;
    std::vector<std::string> entries; /* the list of the settings */
    std::vector<std::string> files;   /* the list's files, once its folders are read */
    bool listed = false;              /* its folders have been read */
    bool loop = true;
};

Playlist *PlaylistOf(void *data)
{
    return static_cast<Playlist *>(data);
}

/* Whether each file loops on its own: the only file of a looping list. */
void SetFileLoopingLocked(Playlist *p)
{
    std::lock_guard lock(p->clock_mutex);
    p->looping = p->loop && p->files.size() == 1;
    NoteClockLocked(p);
}

/* Reads the folders of the list, then opens its first file and plays it. */
class PlaylistOpen final : public OpenJob
{
public:
    PlaylistOpen(Playlist *p, std::vector<std::string> entries)
        : p(p), name(NameOf(p->source)), entries(std::move(entries))
    {
    }

    std::string File() const override { return entries.empty() ? std::string() : entries.front(); }
    void Open(OpenProgress &progress) override
    {
        files = ExpandFolders(entries, kMediaExtensions, progress);
        if (progress.Superseded())
            return;
        media = OpenOf(p, name, files.empty() ? std::string() : files.front());
        media->Open(progress);
    }
    void Apply() override
    {
        if (!media)
            return;
        {
            std::lock_guard lock(p->playlist_mutex);
            p->listed = true;
            p->files = std::move(files);
            p->playlist_index = 0;
            p->file = p->files.empty() ? std::string() : p->files.front();
            SetFileLoopingLocked(p);
            if (p->files.empty()) {
                std::lock_guard clock_lock(p->clock_mutex);
                p->state = VYN_MEDIA_STATE_NONE;
                NoteClockLocked(p);
            }
        }
        media->Apply();
    }
    void After() override
    {
        if (media)
            media->After();
    }

private:
    Playlist *p;
    std::string name;
    std::vector<std::string> entries;
    std::vector<std::string> files;
    std::unique_ptr<MediaOpen> media;
};

void VlcDefaults(void *, vyn_data_t *settings)
{
    vyn_data_set_default_bool(settings, "loop", true);
}

/* Reads the list's folders and plays its first file once that has opened.
 * When no thread could be started for it, the list is stopped, and Play or
 * Restart reads it again. Under the list's mutex. */
void OpenPlaylistLocked(Playlist *p)
{
    p->files.clear();
    p->listed = false;
    {
        std::lock_guard clock_lock(p->clock_mutex);
        p->time_base_ms = 0;
        p->state = p->entries.empty() ? VYN_MEDIA_STATE_NONE : VYN_MEDIA_STATE_OPENING;
        NoteClockLocked(p);
    }
    p->unopened = !p->opener.Start(p->source, std::make_unique<PlaylistOpen>(p, p->entries));
    if (p->unopened) {
        std::lock_guard clock_lock(p->clock_mutex);
        if (p->state == VYN_MEDIA_STATE_OPENING) {
            p->state = VYN_MEDIA_STATE_STOPPED;
            NoteClockLocked(p);
        }
    }
}

/* An unchanged list goes on as it plays, its folders not read again. */
void VlcUpdate(void *data, vyn_data_t *settings)
{
    Playlist *p = PlaylistOf(data);
    std::vector<std::string> entries = ListEntries(settings, "playlist");
    std::lock_guard lock(p->playlist_mutex);
    p->loop = vyn_data_get_bool(settings, "loop");
    if (entries == p->entries && !(p->unopened && !p->listed)) {
        SetFileLoopingLocked(p);
        return;
    }
    p->entries = std::move(entries);
    OpenPlaylistLocked(p);
}

/* A list whose folders could not be read for want of a thread reads them
 * again; otherwise the file playing is played or restarted. */
bool ReopenPlaylist(void *data)
{
    Playlist *p = PlaylistOf(data);
    std::lock_guard lock(p->playlist_mutex);
    if (!p->unopened || p->listed || p->entries.empty())
        return false;
    OpenPlaylistLocked(p);
    return true;
}

/* Opens the file `step` files on from the one playing and plays it; past
 * the end of a list that does not loop, with `wrap` false, nothing (false).
 * Under the list's mutex. */
bool StepPlaylistLocked(Playlist *p, int step, bool wrap)
{
    const long count = (long)p->files.size();
    if (count == 0)
        return false;
    const long next = (long)p->playlist_index + step;
    if (!wrap && (next >= count || next < 0))
        return false;
    p->playlist_index = (size_t)((next % count + count) % count);
    p->file = p->files[p->playlist_index];
    OpenMedia(p, true);
    return true;
}

void VlcStep(void *data, int step)
{
    Playlist *p = PlaylistOf(data);
    std::lock_guard lock(p->playlist_mutex);
    StepPlaylistLocked(p, step, true);
}

/* At the end of a file the next one plays; the list ends after its last
 * file unless it loops. */
void VlcTick(void *data, float)
{
    Playlist *p = PlaylistOf(data);
    if (ReachedEnd(p) || InputEnded(p)) {
        bool next;
        {
            std::lock_guard lock(p->playlist_mutex);
            next = StepPlaylistLocked(p, 1, p->loop);
        }
        if (!next)
            vyn_source_media_ended(p->source);
    }
    ShowFrameDue(p);
}

vyn_properties_t *VlcProperties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_add_bool(props, "loop", Text("Loop"));
    vyn_properties_add_editable_list(props, "playlist", Text("Playlist"), VYN_EDITABLE_LIST_TYPE_FILES_AND_URLS,
                                     FileFilter("Media files", kMediaExtensions).c_str(), nullptr);
    return props;
}

void SetMediaCallbacks(vyn_source_info &info)
{
    info.media_play_pause = MediaPlayPause;
    info.media_restart = MediaRestart;
    info.media_stop = MediaStop;
    info.media_get_duration = MediaDuration;
    info.media_get_time = MediaTime;
    info.media_set_time = MediaSetTime;
    info.media_get_state = MediaState;
    info.video_tick = MediaTick;
}

void SetPlayingCallbacks(vyn_source_info &info)
{
    SetMediaCallbacks(info);
    info.video_tick = VideoTick;
    info.read_audio = MediaReadAudio;
}

} // namespace

void RegisterImageMediaTypes()
{
    vyn_source_info color = BaseInfo("color_source", "ColorSource", VYN_SOURCE_TYPE_INPUT,
                                     VYN_SOURCE_VIDEO | VYN_SOURCE_CUSTOM_DRAW | VYN_SOURCE_SRGB, VYN_ICON_TYPE_COLOR);
    color.get_defaults = ColorDefaults;
    color.update = ColorUpdate;
    color.create = CreateAndUpdate<ColorUpdate>;
    color.get_properties = ColorProperties;
    vyn_register_source(&color);

    vyn_source_info image = BaseInfo("image_source", "ImageInput", VYN_SOURCE_TYPE_INPUT,
                                     VYN_SOURCE_VIDEO | VYN_SOURCE_SRGB, VYN_ICON_TYPE_IMAGE);
    image.create = CreateWith<ImageSource, ImageUpdate>;
    image.update = ImageUpdate;
    image.video_tick = ImageTick;
    image.show = ImageShow;
    image.hide = ImageHide;
    image.video_render = RenderPicture;
    image.get_properties = ImageProperties;
    image.missing_files = [](void *data) { return MissingFileOf(static_cast<Source *>(data), "file"); };
    vyn_register_source(&image);

    vyn_source_info slideshow =
        BaseInfo("slideshow", "SlideShow", VYN_SOURCE_TYPE_INPUT,
                 VYN_SOURCE_VIDEO | VYN_SOURCE_COMPOSITE | VYN_SOURCE_CONTROLLABLE_MEDIA, VYN_ICON_TYPE_SLIDESHOW);
    slideshow.create = CreateWith<Slideshow, SlideshowUpdate>;
    slideshow.update = SlideshowUpdate;
    slideshow.get_defaults = SlideshowDefaults;
    slideshow.video_render = RenderPicture;
    slideshow.video_tick = SlideshowTick;
    slideshow.get_properties = SlideshowProperties;
    slideshow.media_play_pause = SlideshowPlayPause;
    slideshow.media_restart = [](void *data) { SlideshowRewind(data, VYN_MEDIA_STATE_PLAYING); };
    slideshow.media_stop = [](void *data) { SlideshowRewind(data, VYN_MEDIA_STATE_STOPPED); };
    slideshow.media_next = [](void *data) { SlideshowStep(data, 1); };
    slideshow.media_previous = [](void *data) { SlideshowStep(data, -1); };
    slideshow.media_get_state = SlideshowState;
    vyn_register_source(&slideshow);

    vyn_source_info ffmpeg = BaseInfo("ffmpeg_source", "MediaSource", VYN_SOURCE_TYPE_INPUT,
                                      VYN_SOURCE_ASYNC_VIDEO | VYN_SOURCE_AUDIO | VYN_SOURCE_DO_NOT_DUPLICATE |
                                          VYN_SOURCE_CONTROLLABLE_MEDIA,
                                      VYN_ICON_TYPE_MEDIA);
    ffmpeg.create = CreateMedia<MediaSource, FfmpegUpdate>;
    ffmpeg.update = FfmpegUpdate;
    ffmpeg.get_defaults = FfmpegDefaults;
    ffmpeg.activate = FfmpegActivate;
    ffmpeg.video_render = RenderPicture;
    ffmpeg.get_properties = FfmpegProperties;
    ffmpeg.missing_files = [](void *data) { return MissingFileOf(static_cast<Source *>(data), "local_file"); };
    SetPlayingCallbacks(ffmpeg);
    vyn_register_source(&ffmpeg);

    vyn_source_info vlc = BaseInfo("vlc_source", "VlcSource", VYN_SOURCE_TYPE_INPUT,
                                   VYN_SOURCE_ASYNC_VIDEO | VYN_SOURCE_AUDIO | VYN_SOURCE_DO_NOT_DUPLICATE |
                                       VYN_SOURCE_CONTROLLABLE_MEDIA,
                                   VYN_ICON_TYPE_MEDIA);
    vlc.create = CreateMedia<Playlist, VlcUpdate>;
    vlc.update = VlcUpdate;
    vlc.get_defaults = VlcDefaults;
    vlc.video_render = RenderPicture;
    vlc.get_properties = VlcProperties;
    SetPlayingCallbacks(vlc);
    vlc.video_tick = VlcTick;
    vlc.media_play_pause = [](void *data, bool pause) {
        if (pause || !ReopenPlaylist(data))
            MediaPlayPause(data, pause);
    };
    vlc.media_restart = [](void *data) {
        if (!ReopenPlaylist(data))
            MediaRestart(data);
    };
    vlc.media_next = [](void *data) { VlcStep(data, 1); };
    vlc.media_previous = [](void *data) { VlcStep(data, -1); };
    vyn_register_source(&vlc);
}

} // namespace synthetic
