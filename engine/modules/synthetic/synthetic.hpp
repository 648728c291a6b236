#pragma once

/* Synthetic source types that stand in for the capture, media, text,
 * browser, transition and filter modules of the platform (macOS), so the
 * program offers real choices. Every type keeps its settings, answers its properties and size,
 * and behaves as its callers rely on (media state, device lists, missing
 * files); none captures real devices. */

#include <vyn.h>

#include <graphics/vec4.h>

struct AVCodecContext;
struct AVFormatContext;
struct AVInputFormat;
struct AVFrame;
struct AVPacket;
struct SwrContext;

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace synthetic
{

/* ---- opening files ----
 *
 * No source reads or probes its file on the thread that creates or updates
 * it, nor on the graphics or audio thread: a file whose read blocks (on a
 * hung network mount, in a stuck FUSE folder, /proc/kmsg) would hold that
 * thread for good, and with it the collection load or the program. Opens
 * run on the module's file threads (file_threads.hpp), which nothing waits
 * for, one at a time for each source: a later request waits for the one
 * running, in place of any that waited, and the one running, now useless,
 * stops at its next step. The source shows nothing of the file until it has
 * opened, a file that has not opened after a few seconds is named in the
 * log, and a thread still stuck in a read when the source goes or the
 * program ends is left behind. That thread touches only its job and the
 * state it shares with its source's opener, which it co-owns; the modules
 * stay mapped until the process ends. */

/* Told by a job which file it opens, so that a slow one is named; asked
 * whether the open is still wanted. */
class OpenProgress
{
public:
    virtual void Opening(const std::string &path) = 0;
    /* A later request of the source, or its end, made this open useless:
     * the job stops where it is (FFmpeg's reads stop at once). */
    virtual bool Superseded() const = 0;
    /* Waits `ns`, or less once the open is superseded; false when it is. */
    virtual bool Pause(uint64_t ns) const = 0;

protected:
    ~OpenProgress() = default;
};

/* One open of a source's file(s). */
class OpenJob
{
public:
    virtual ~OpenJob() = default;
    /* The file the job opens (the first, of several): the opens of the
     * files of one mount share a part of the file threads. */
    virtual std::string File() const { return {}; }
    /* The network host the job connects to, in place of a file: the opens
     * of one host share a part of the file threads, as a mount's files do,
     * so that a host that does not answer holds up no other. */
    virtual std::string Host() const { return {}; }
    /* On a file thread, without any lock of the source: open, probe,
     * decode, returning early once superseded. */
    virtual void Open(OpenProgress &progress) = 0;
    /* Then, while the source lives and no later open was requested, under
     * the opener's lock: hands the result to the source, taking the
     * source's own locks as it needs (only for a swap). */
    virtual void Apply() = 0;
    /* After Apply, outside the opener's lock: what calls into the engine
     * (signals, the transition's duration) with the source's pointer. The
     * source's end waits for After, so it takes no reference: a reference
     * let go here could be the source's last, and the source would be
     * destroyed on a file thread. */
    virtual void After() {}
    /* What the job holds when it goes (readers Apply swapped out) is freed
     * on the file thread. */
};

struct OpenerShared;

/* Runs a source's opens on the module's file threads, one at a time; the
 * latest requested is the one that counts. */
class FileOpener
{
public:
    FileOpener();
    ~FileOpener();
    FileOpener(const FileOpener &) = delete;
    FileOpener &operator=(const FileOpener &) = delete;

    /* Requests `job` for the source (named in the slow-open warning): it
     * runs now, or once the open running has ended, and any request before
     * it never applies. False, with a log line, when no thread could be
     * started to run it: nothing is pending then, and a later request may
     * open. Takes no lock of the source's, so it may be called under
     * them. */
    bool Start(vyn_source_t *source, std::unique_ptr<OpenJob> job);
    /* The requests before no longer apply, for a source that shows
     * something else now: returns once none is applying. Takes the
     * opener's lock: never called under a lock that an Apply takes. */
    void Drop();
    /* Whether the latest request has not finished yet. */
    bool Pending() const;
    /* Waits until the latest request has finished (Apply and After
     * included), at most `ms`; false when it has not. */
    bool Wait(int64_t ms) const;
    /* The source is going: no job applies from now on. Waits for an Apply
     * or After under way, never for an open. */
    void Stop();

private:
    std::shared_ptr<OpenerShared> shared;
};

/* At the module's unload: stops the thread that names slow opens and lets
 * the file threads without work end; opens still running are not waited
 * for. */
void StopFileWork();

/* Whether a source's file exists, for the missing files: looked up on the
 * file threads, first in their line, never on the thread that asks. */
struct FileLookup;
class FileCheck
{
public:
    FileCheck();
    ~FileCheck();
    FileCheck(const FileCheck &) = delete;
    FileCheck &operator=(const FileCheck &) = delete;

    /* The source uses `path` now (empty: no file); a new path is looked up
     * at once, so that a collection's files are looked up while it loads. */
    void Track(const std::string &path);
    /* Whether `path` (the source's file) is missing. A lookup older than a
     * moment is made again, with those of every other source of the module
     * whose lookups are as old, so that checking a whole collection waits
     * for them together. Waits for the lookup at most a few seconds from
     * when it was made; a file whose lookup has not answered by then (a
     * hung mount) is named in the log and not counted as missing. */
    bool Missing(const std::string &path, const char *source_name);

private:
    std::shared_ptr<FileLookup> lookup;
};

/* Data of every synthetic source; types with more state derive from it. */
struct Source {
    virtual ~Source() = default;

    vyn_source_t *source = nullptr;
    vyn_data_t *settings = nullptr; /* borrowed: the source's live settings */
    /* Read on the graphics thread while the owner's thread updates. */
    std::atomic<uint32_t> width{0};
    std::atomic<uint32_t> height{0};
    std::string file; /* the file the source shows, if any */

    /* Media state */
    enum vyn_media_state state = VYN_MEDIA_STATE_NONE;
    int64_t duration_ms = 0;
    int64_t time_base_ms = 0;
    uint64_t playing_since_ns = 0;
    bool looping = false;
    size_t playlist_index = 0;

    /* Decoded picture (RGBA rows), drawn on the graphics thread. */
    std::mutex picture_mutex;
    std::vector<uint8_t> picture;
    uint32_t picture_width = 0;
    uint32_t picture_height = 0;

    /* Opens the source's files; stopped before the data goes. */
    FileOpener opener;
    /* Looks for the source's file, for the missing files. */
    FileCheck file_check;
    /* The latest open could not be started (no thread): the next request
     * opens even an unchanged file. */
    std::atomic<bool> unopened{false};
};

/* The checks of every file a source reads. Only a regular file is opened:
 * anything else (a FIFO, a device, a folder) may wait without end for a
 * writer or never end, and would hold up the thread that reads it. A file
 * read whole is read only up to a size. What is refused is named in the
 * log, "Media file" or "Text file" (`kind`) first. */

/* Whether the file at `path` is a regular file; false, with a log line,
 * when it is something else, and without one when there is no such file. */
bool OpenableFile(const std::string &path, const char *kind = "Media");
/* The same for a file that FFmpeg opens, whose reads wait: a kernel file
 * (under /proc or /sys), regular as it calls itself, is refused as well. */
bool OpenableMediaFile(const std::string &path);

/* Reads the regular file at `path` whole into `contents`, up to `limit`
 * bytes: a larger file, or one that grows past it while read, is refused
 * with a log line. False when refused, when there is no such file, or
 * once `progress` is superseded. */
bool ReadWholeFile(const std::string &path, size_t limit, const char *kind, const OpenProgress &progress,
                   std::string &contents);

/* A list of files in which a folder stands for its files: each entry that
 * is a folder is replaced by the files in it (not in its subfolders, not
 * hidden) whose extension is one of `extensions` (lower case, without the
 * dot; any case matches), in the order of their names; other entries stay
 * as they are. Looks at each entry: only in an open job, which it tells. */
std::vector<std::string> ExpandFolders(const std::vector<std::string> &entries, std::span<const char *const> extensions,
                                       OpenProgress &progress);
/* A file dialog's filter of `extensions`: "<title> (*.a *.b)". */
std::string FileFilter(const char *title, std::span<const char *const> extensions);

/* Width, height and duration of a picture or media file read through
 * FFmpeg; false when the file cannot be opened. FFmpeg's reads stop once
 * `progress` (when given) is superseded. */
bool ProbeMedia(const std::string &path, uint32_t *width, uint32_t *height, int64_t *duration_ms,
                const OpenProgress *progress = nullptr);

/* Opens the best stream of `type` (an AVMediaType: video or audio) of a
 * file with its decoder; false, with nothing left open, when the file has
 * none that decodes, or when `progress` is superseded meanwhile. */
bool OpenStream(const std::string &path, int type, AVFormatContext **format, AVCodecContext **codec, int *stream,
                const OpenProgress *progress = nullptr);

/* Opens `url` in `*format` (made by avformat_alloc_context; freed and set to
 * null on failure, as avformat_open_input does) with FFmpeg's input format
 * `input` (null: found by probing), letting in only `protocols` (FFmpeg's
 * names, comma-separated) for the url and whatever it opens in turn. */
int OpenInputWithProtocols(AVFormatContext **format, const std::string &url, const AVInputFormat *input,
                           const char *protocols);
/* Opens the local file at `path` so: only as a file, whatever its name looks
 * like (a file named "pipe:0" is a file), and it and each file it names in
 * turn (a playlist's segments) only when OpenableMediaFile takes them. */
int OpenLocalInput(AVFormatContext **format, const std::string &path, const AVInputFormat *input);

/* Closes a file that OpenStream opened (null: none). */
void CloseInput(AVFormatContext **format);

/* Decodes the next frame of `stream` into `frame`, reading packets as the
 * decoder asks and draining it at the end of the file (*draining then
 * set); false at the end or on an error. */
bool DecodeFrame(AVFormatContext *format, AVCodecContext *codec, AVPacket *packet, int stream, bool *draining,
                 AVFrame *frame);

/* Decodes the first picture of an image file through libavcodec into RGBA
 * rows; false when it cannot, or once `progress` is superseded. */
bool DecodePicture(const std::string &path, std::vector<uint8_t> &rgba, uint32_t *width, uint32_t *height,
                   const OpenProgress *progress = nullptr);
/* A decoded frame of any layout as RGBA rows; false when it cannot. */
bool FrameToRgba(const AVFrame *frame, std::vector<uint8_t> &rgba);

/* The frames of a picture or video file in their order of time, decoded
 * through FFmpeg. */
class VideoReader
{
public:
    VideoReader() = default;
    VideoReader(const VideoReader &) = delete;
    VideoReader &operator=(const VideoReader &) = delete;
    ~VideoReader();

    /* False (and closed) when the file has no video that decodes, or when
     * `progress` is superseded while it opens. */
    bool Open(const std::string &path, const OpenProgress *progress = nullptr);
    void Close();
    bool IsOpen() const { return codec_ != nullptr; }
    /* The frame due `ms` milliseconds from the start (the first frame before
     * its time) as RGBA rows; false when it is the frame given last time or
     * none decodes. */
    bool FrameAt(int64_t ms, std::vector<uint8_t> &rgba, uint32_t *width, uint32_t *height);
    /* After FrameAt: whether a later frame follows the one given. */
    bool HasLaterFrame() const { return have_next_; }
    /* After FrameAt: when the frame given ends, in ms from the start. */
    int64_t FrameEndMs() const;
    /* Back to the start, for the next FrameAt to decode from the first
     * frame (an animation that loops); false when the file cannot seek. */
    bool Rewind();

private:
    bool DecodeNext();
    static int64_t Pts(const AVFrame *frame);

    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *current_ = nullptr; /* the frame given last */
    AVFrame *next_ = nullptr;    /* decoded, not yet due */
    int stream_ = -1;
    int64_t current_pts_ = 0;
    bool have_current_ = false;
    bool have_next_ = false;
    bool draining_ = false;
};

/* The sound of a media file, decoded through FFmpeg and resampled to
 * planar floats at the rate asked for, read by position: samples at that
 * rate from the media's time 0, which is where its picture starts (or, in a
 * file without one, its sound). Mono plays on both sides; more channels mix
 * down to stereo. */
class SoundReader
{
public:
    SoundReader() = default;
    SoundReader(const SoundReader &) = delete;
    SoundReader &operator=(const SoundReader &) = delete;
    ~SoundReader();

    /* False (and closed) when the file has no sound that decodes, or when
     * `progress` is superseded while it opens. */
    bool Open(const std::string &path, const OpenProgress *progress = nullptr);
    void Close();
    bool IsOpen() const { return codec_ != nullptr; }
    /* Writes the samples [position, position + count) that the file has
     * into planes[0 .. channels-1] (at position and on), leaving the rest
     * as it is; false when the file has none of them. */
    bool Read(int64_t position, uint32_t rate, float *const *planes, size_t channels, size_t count);

private:
    bool Start(int64_t position, uint32_t rate);
    bool DecodeNext();
    void Resample(const uint8_t **input, int samples, int channels);

    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *frame_ = nullptr;
    SwrContext *resampler_ = nullptr;
    int stream_ = -1;
    double origin_ = 0.0; /* seconds of the file at the media's time 0 */
    uint32_t rate_ = 0;   /* of the resampled samples */
    std::vector<float> buffer_[2];
    int64_t buffer_start_ = 0; /* position of the first sample buffered */
    /* The sound has nothing from here up to buffer_start_: the position a
     * seek went to, when the first frame after it began later (a sound that
     * starts after the picture). Reading there needs no seek again. */
    int64_t silent_from_ = 0;
    bool positioned_ = false; /* buffer_start_ is known (a frame came since the seek) */
    bool draining_ = false;
};

/* Gives the source a picture of RGBA rows (empty: none); the source takes
 * its size. */
void SetPicture(Source *s, std::vector<uint8_t> &&rgba, uint32_t width, uint32_t height);
/* The source's file is `path` from now on: its picture is decoded on the
 * source's opener, and the source then shows it and takes its size (no
 * picture, size 0, when it does not decode). An unchanged file is not
 * decoded again. */
void LoadPicture(Source *s, const std::string &path);

/* Drawing on the graphics thread, at the origin of the current matrix. */
void DrawPicture(Source *s, gs_effect_t *effect);
/* video_render callbacks; RenderNothing is for sources without anything to
 * show here (no device), which stay transparent over their size. */
void RenderPicture(void *data, gs_effect_t *effect);
void RenderNothing(void *data, gs_effect_t *effect);

/* Register the types of one module. */
void RegisterImageMediaTypes();
void RegisterMacCaptureTypes();
void RegisterCameraTypes();
void RegisterSyphonTypes();
void RegisterTextTypes();
void RegisterTransitionTypes();
void RegisterFilterTypes();

/* A texture of the source's decoded picture, or null when it has none;
 * graphics thread. The caller destroys it after the draw. */
gs_texture_t *PictureTexture(Source *s);
void RegisterWebTypes();

/* Shared pieces of the type descriptions. */
vyn_source_info BaseInfo(const char *id, const char *display_name, enum vyn_source_type type, uint32_t flags,
                         enum vyn_icon_type icon);
void *CreateSource(vyn_data_t *settings, vyn_source_t *source);
void DestroySource(void *data);
uint32_t SourceWidth(void *data);
uint32_t SourceHeight(void *data);

/* Fills in the common part of a new source's data and returns it. The
 * source gets the procedure "void wait_for_file(int timeout_ms, out bool
 * done)", for tests: it returns once the source's latest open has finished
 * (done), or after the time-out (not done). */
Source *InitSource(Source *s, vyn_data_t *settings, vyn_source_t *source);

/* create callback that makes the type's data T and runs the type's update
 * once on it. */
template <typename T, void update(void *, vyn_data_t *)> void *CreateWith(vyn_data_t *settings, vyn_source_t *source)
{
    Source *s = InitSource(new T(), settings, source);
    update(s, settings);
    return s;
}
template <void update(void *, vyn_data_t *)> void *CreateAndUpdate(vyn_data_t *settings, vyn_source_t *source)
{
    return CreateWith<Source, update>(settings, source);
}

/* The source's file when it does not exist, as a missing file whose new
 * path is written to the setting `key` (a string that lives as long as the
 * module). */
vyn_missing_files_t *MissingFileOf(Source *s, const char *key);

/* A list property filled with the fake devices of a kind ("audio_input",
 * "audio_output", "camera"), chosen by their string ids. */
vyn_property_t *AddDeviceList(vyn_properties_t *props, const char *name, const char *description, const char *kind);
/* A list property of the fake windows or displays ("window", "display"),
 * chosen by number. One window entry is disabled, as a closed window is. */
vyn_property_t *AddNumberedList(vyn_properties_t *props, const char *name, const char *description, const char *kind);

/* A colour setting (0xAABBGGRR: red in the lowest byte) as an effect's
 * colour. */
struct vec4 ColorVec4(uint32_t abgr);

/* The module's translated text. */
const char *Text(const char *key);
/* The path of a file in the module's data folder. */
std::string DataFile(const char *name);

} // namespace synthetic
