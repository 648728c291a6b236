/* Pieces shared by the synthetic types. */

#include "synthetic.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <core/vyn-test.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace synthetic
{

namespace
{
void RefuseIrregular(const std::string &path, const char *kind)
{
    blog(LOG_WARNING, "%s file '%s' is not a regular file: it is not opened", kind, path.c_str());
}

/* The kernel's files (/proc, /sys and the like) call themselves regular,
 * yet a blocking read of some waits for ever (/proc/kmsg) and others hold
 * the process's secrets (/proc/self/environ): none of them is a picture or
 * a film, though a text may come from one. */
bool OnKernelFileSystem(const std::string &path)
{
    struct statfs fs;
    if (statfs(path.c_str(), &fs) != 0)
        return false;
    switch ((unsigned long)fs.f_type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
        return true;
    default:
        return false;
    }
}

/* What FFmpeg asks before each read whether to stop: the progress of the
 * job that opens the file, and none once it has opened (FFmpeg keeps the
 * question for the file's later reads, which go on elsewhere). It lives as
 * long as the file's context, as the context's opaque. */
struct InterruptGate {
    std::atomic<const OpenProgress *> progress{nullptr};
};

int Interrupted(void *gate)
{
    const OpenProgress *progress = static_cast<InterruptGate *>(gate)->progress;
    return progress && progress->Superseded() ? 1 : 0;
}

/* An image pipe demuxer reads a picture in pieces of 4 KiB that its parser
 * joins again, growing its buffer as it goes, and the picture is read twice
 * (to find the stream, then to decode it): a large picture then costs far
 * more than the file. One piece holds the whole file; the parser still finds
 * each frame of a file that holds several. */
void ReadPictureWhole(AVFormatContext *format)
{
    const char *name = format->iformat ? format->iformat->name : nullptr;
    if (!name || !std::string_view(name).ends_with("_pipe") || !format->pb || !format->priv_data)
        return;
    const int64_t size = avio_size(format->pb);
    if (size > 0 && size <= INT_MAX)
        av_opt_set_int(format->priv_data, "frame_size", size, 0);
}

/* FFmpeg's own opening of each stream of a context, for OpenChecked to
 * call after its look at the file. */
using IoOpen = int (*)(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **);
IoOpen DefaultIoOpen()
{
    static const IoOpen open = [] {
        AVFormatContext *context = avformat_alloc_context();
        IoOpen found = context ? context->io_open : nullptr;
        avformat_free_context(context);
        return found;
    }();
    return open;
}

/* Every file a local input opens, its own and those it names in turn (the
 * segments of a playlist, the parts of a concat list), is one a read does
 * not wait for. */
int OpenChecked(AVFormatContext *context, AVIOContext **pb, const char *url, int flags, AVDictionary **options)
{
    const char *protocol = avio_find_protocol_name(url);
    if (protocol && strcmp(protocol, "file") == 0) {
        std::string path = url;
        if (path.starts_with("file:"))
            path.erase(0, 5);
        if (!OpenableMediaFile(path))
            return AVERROR(EPERM);
    }
    IoOpen open = DefaultIoOpen();
    return open ? open(context, pb, url, flags, options) : AVERROR(ENOSYS);
}

/* Opens the file in a context whose reads stop, while it opens, once
 * `progress` is superseded. */
bool OpenInput(const std::string &path, AVFormatContext **format, const OpenProgress *progress)
{
    if (progress && progress->Superseded())
        return false;
    auto *gate = new InterruptGate();
    gate->progress = progress;
    if (!(*format = avformat_alloc_context())) {
        delete gate;
        return false;
    }
    (*format)->opaque = gate;
    (*format)->interrupt_callback = {Interrupted, gate};
    /* On failure the context is freed and set to null. */
    if (OpenLocalInput(format, path, nullptr) < 0) {
        delete gate;
        return false;
    }
    ReadPictureWhole(*format);
    if (avformat_find_stream_info(*format, nullptr) < 0 || (progress && progress->Superseded())) {
        CloseInput(format);
        return false;
    }
    gate->progress = nullptr;
    return true;
}
} // namespace

int OpenInputWithProtocols(AVFormatContext **format, const std::string &url, const AVInputFormat *input,
                           const char *protocols)
{
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", protocols, 0);
    const int result = avformat_open_input(format, url.c_str(), input, &options);
    av_dict_free(&options);
    return result;
}

int OpenLocalInput(AVFormatContext **format, const std::string &path, const AVInputFormat *input)
{
    (*format)->io_open = OpenChecked;
    return OpenInputWithProtocols(format, "file:" + path, input, "file");
}

void CloseInput(AVFormatContext **format)
{
    if (!*format)
        return;
    auto *gate = static_cast<InterruptGate *>((*format)->opaque);
    avformat_close_input(format);
    delete gate;
}

bool OpenableFile(const std::string &path, const char *kind)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode)) {
        RefuseIrregular(path, kind);
        return false;
    }
    return true;
}

bool OpenableMediaFile(const std::string &path)
{
    if (!OpenableFile(path))
        return false;
    if (OnKernelFileSystem(path)) {
        RefuseIrregular(path, "Media");
        return false;
    }
    return true;
}

namespace
{
bool HasExtension(const std::filesystem::path &file, std::span<const char *const> extensions)
{
    std::string extension = file.extension().string();
    if (extension.size() < 2)
        return false;
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return (char)std::tolower(c); });
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const char *known) { return extension.compare(1, std::string::npos, known) == 0; });
}

/* The files of a folder that ExpandFolders takes, in name order. */
std::vector<std::string> FolderFiles(const std::string &folder, std::span<const char *const> extensions)
{
    std::vector<std::string> files;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::filesystem::path &path = it->path();
        std::error_code type_error;
        if (path.filename().string().starts_with(".") || !it->is_regular_file(type_error) ||
            !HasExtension(path, extensions))
            continue;
        files.push_back(path.string());
    }
    if (error)
        blog(LOG_WARNING, "Folder '%s' could not be read: %s", folder.c_str(), error.message().c_str());
    std::sort(files.begin(), files.end());
    return files;
}
} // namespace

std::vector<std::string> ExpandFolders(const std::vector<std::string> &entries, std::span<const char *const> extensions,
                                       OpenProgress &progress)
{
    std::vector<std::string> files;
    for (const std::string &entry : entries) {
        if (progress.Superseded())
            break;
        progress.Opening(entry);
        std::error_code error;
        if (!std::filesystem::is_directory(entry, error)) {
            files.push_back(entry);
            continue;
        }
        std::vector<std::string> inside = FolderFiles(entry, extensions);
        files.insert(files.end(), std::make_move_iterator(inside.begin()), std::make_move_iterator(inside.end()));
    }
    return files;
}

std::string FileFilter(const char *title, std::span<const char *const> extensions)
{
    std::string filter = std::string(title) + " (";
    for (size_t i = 0; i < extensions.size(); i++)
        filter += (i ? " *." : "*.") + std::string(extensions[i]);
    return filter + ")";
}

bool ReadWholeFile(const std::string &path, size_t limit, const char *kind, const OpenProgress &progress,
                   std::string &contents)
{
    contents.clear();
    if (path.empty() || progress.Superseded())
        return false;
    vyn_test_file_access(path.c_str(), VYN_TEST_FILE_READ);
    if (progress.Superseded() || !OpenableFile(path, kind))
        return false;
    /* Not waiting for a writer, should the name be a FIFO by now: what it
     * is counts once it is open. */
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        RefuseIrregular(path, kind);
        ok = false;
    }
    auto refuse_size = [&] {
        blog(LOG_WARNING, "%s file '%s' is larger than %zu KiB: it is not read", kind, path.c_str(), limit / 1024);
        ok = false;
    };
    if (ok && (uint64_t)st.st_size > limit)
        refuse_size();
    if (ok)
        contents.reserve((size_t)st.st_size);
    char buffer[65536];
    while (ok) {
        if (progress.Superseded()) {
            ok = false;
            break;
        }
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (contents.size() + (size_t)got > limit) {
            refuse_size();
            break;
        }
        contents.append(buffer, (size_t)got);
    }
    close(fd);
    if (!ok)
        std::string().swap(contents);
    return ok;
}

bool ProbeMedia(const std::string &path, uint32_t *width, uint32_t *height, int64_t *duration_ms,
                const OpenProgress *progress)
{
    AVFormatContext *format = nullptr;
    if (!OpenableFile(path) || !OpenInput(path, &format, progress))
        return false;
    int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        AVCodecParameters *par = format->streams[video]->codecpar;
        if (width)
            *width = (uint32_t)(par->width > 0 ? par->width : 0);
        if (height)
            *height = (uint32_t)(par->height > 0 ? par->height : 0);
    }
    if (duration_ms)
        *duration_ms = format->duration > 0 ? format->duration / (AV_TIME_BASE / 1000) : 0;
    CloseInput(&format);
    return true;
}

bool OpenStream(const std::string &path, int type, AVFormatContext **format, AVCodecContext **codec, int *stream,
                const OpenProgress *progress)
{
    *stream = -1;
    if (!OpenableFile(path) || !OpenInput(path, format, progress))
        return false;
    *stream = av_find_best_stream(*format, (AVMediaType)type, -1, -1, nullptr, 0);
    const AVCodec *decoder =
        *stream >= 0 ? avcodec_find_decoder((*format)->streams[*stream]->codecpar->codec_id) : nullptr;
    if (!decoder || !(*codec = avcodec_alloc_context3(decoder)) ||
        avcodec_parameters_to_context(*codec, (*format)->streams[*stream]->codecpar) < 0 ||
        avcodec_open2(*codec, decoder, nullptr) < 0) {
        avcodec_free_context(codec);
        CloseInput(format);
        *stream = -1;
        return false;
    }
    return true;
}

bool DecodeFrame(AVFormatContext *format, AVCodecContext *codec, AVPacket *packet, int stream, bool *draining,
                 AVFrame *frame)
{
    for (;;) {
        int result = avcodec_receive_frame(codec, frame);
        if (result == 0)
            return true;
        if (result != AVERROR(EAGAIN) || *draining)
            return false;
        if (av_read_frame(format, packet) < 0) {
            /* The end of the file: the decoder gives what it still holds. */
            *draining = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == stream)
            avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
    }
}

struct vec4 ColorVec4(uint32_t abgr)
{
    struct vec4 color;
    vec4_set(&color, (float)(abgr & 0xFF) / 255.0f, (float)((abgr >> 8) & 0xFF) / 255.0f,
             (float)((abgr >> 16) & 0xFF) / 255.0f, (float)((abgr >> 24) & 0xFF) / 255.0f);
    return color;
}

namespace
{
void WaitForFile(void *data, calldata_t *cd)
{
    const int64_t timeout_ms = std::max<int64_t>(0, calldata_int(cd, "timeout_ms"));
    calldata_set_bool(cd, "done", static_cast<Source *>(data)->opener.Wait(timeout_ms));
}
} // namespace

Source *InitSource(Source *s, vyn_data_t *settings, vyn_source_t *source)
{
    s->source = source;
    s->settings = settings;
    s->width = (uint32_t)vyn_data_get_int(settings, "width");
    s->height = (uint32_t)vyn_data_get_int(settings, "height");
    proc_handler_add(vyn_source_get_proc_handler(source), "void wait_for_file(int timeout_ms, out bool done)",
                     WaitForFile, s);
    return s;
}

void *CreateSource(vyn_data_t *settings, vyn_source_t *source)
{
    return InitSource(new Source(), settings, source);
}

void DestroySource(void *data)
{
    Source *s = static_cast<Source *>(data);
    /* An open that finishes later leaves the data alone from here on. */
    s->opener.Stop();
    delete s;
}

uint32_t SourceWidth(void *data)
{
    return static_cast<Source *>(data)->width;
}

uint32_t SourceHeight(void *data)
{
    return static_cast<Source *>(data)->height;
}

namespace
{
void ReplaceSetting(void *src, const char *new_path, void *data)
{
    vyn_data_t *settings = vyn_data_create();
    vyn_data_set_string(settings, static_cast<const char *>(data), new_path);
    vyn_source_update(static_cast<vyn_source_t *>(src), settings);
    vyn_data_release(settings);
}
} // namespace

vyn_missing_files_t *MissingFileOf(Source *s, const char *key)
{
    vyn_missing_files_t *files = vyn_missing_files_create();
    if (!s->file.empty() && s->file_check.Missing(s->file, vyn_source_get_name(s->source))) {
        vyn_missing_file_t *file = vyn_missing_file_create(s->file.c_str(), ReplaceSetting, VYN_MISSING_FILE_SOURCE,
                                                           s->source, const_cast<char *>(key));
        vyn_missing_files_add_file(files, file);
    }
    return files;
}

vyn_source_info BaseInfo(const char *id, const char *display_name, enum vyn_source_type type, uint32_t flags,
                         enum vyn_icon_type icon)
{
    vyn_source_info info{};
    info.id = id;
    info.type = type;
    info.output_flags = flags;
    info.icon_type = icon;
    info.type_data = const_cast<char *>(display_name);
    info.get_name = [](void *type_data) { return Text(static_cast<const char *>(type_data)); };
    info.create = CreateSource;
    info.destroy = DestroySource;
    if (flags & VYN_SOURCE_VIDEO) {
        info.get_width = SourceWidth;
        info.get_height = SourceHeight;
    }
    return info;
}

vyn_property_t *AddDeviceList(vyn_properties_t *props, const char *name, const char *description, const char *kind)
{
    vyn_property_t *list =
        vyn_properties_add_list(props, name, description, VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    if (strcmp(kind, "audio_input") == 0) {
        vyn_property_list_add_string(list, "Default", "default");
        vyn_property_list_add_string(list, "Test Microphone", "test_mic_1");
        vyn_property_list_add_string(list, "Test Line In", "test_line_in");
    } else if (strcmp(kind, "audio_output") == 0) {
        vyn_property_list_add_string(list, "Default", "default");
        vyn_property_list_add_string(list, "Test Speakers", "test_speakers");
    } else if (strcmp(kind, "camera") == 0) {
        vyn_property_list_add_string(list, "Test Camera", "test_camera_1");
        vyn_property_list_add_string(list, "Test Capture Card", "test_capture_card");
    }
    return list;
}

vyn_property_t *AddNumberedList(vyn_properties_t *props, const char *name, const char *description, const char *kind)
{
    vyn_property_t *list = vyn_properties_add_list(props, name, description, VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_INT);
    if (strcmp(kind, "window") == 0) {
        vyn_property_list_add_int(list, "[Editor] notes.txt", 101);
        vyn_property_list_add_int(list, "[Browser] Start page", 102);
        size_t closed = vyn_property_list_add_int(list, "[Player] (closed)", 103);
        vyn_property_list_item_disable(list, closed, true);
    } else if (strcmp(kind, "display") == 0) {
        vyn_property_list_add_int(list, "Display 1: 1920x1080", 1);
        vyn_property_list_add_int(list, "Display 2: 2560x1440", 2);
    }
    return list;
}

} // namespace synthetic
