/* File outputs: the recording muxer ("ffmpeg_muxer"), the custom FFmpeg
 * output ("ffmpeg_output") and the replay buffer ("replay_buffer"). They
 * encode the program's frames and audio mixes with FFmpeg into real
 * containers. A file is always finished (trailer written) when the output
 * stops, also after an error, so nothing written is lost. */

#include <output/output-media.hpp>

#include <util/platform.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* Below this much free space a recording does not start, and a running one
 * stops with the no-space code. */
constexpr uint64_t min_free_space = 20ULL * 1024 * 1024;

// This tells which of the three registered outputs an instance is. file_create sets it once from
// the template argument, and start, step, stop and update branch on it.
enum class Kind { Muxer, FFmpeg, Replay };

std::string parent_dir(const std::string &path)
{
    // For example, "a/b.mkv" gives "a", "/b.mkv" gives "/", and "b.mkv" gives ".".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_dir(const std::string &path)
{
    struct stat st;
    // This is false when stat fails, such as for a missing path, as well as for anything that is
    // not a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_url(const std::string &path)
{
    size_t sep = path.find("://");
    return sep != std::string::npos && sep > 0 && path.compare(0, 7, "file://") != 0;
}

// update fills this under settings_mutex, and start copies it into run. A change made during a run
// therefore takes effect only at the next start.
struct Settings {
    std::string path, muxer_settings, format_name;
    std::string directory, format, extension;
    bool allow_spaces = true;
    bool allow_overwrite = false;
    bool split_file = false;
    long long max_time_sec = 0;
    long long max_size_mb = 0;
    /* "ffmpeg_output" */
    std::string video_encoder, audio_encoder;
    // A value of zero or less leaves the encoder setting untouched, since ffmpeg_config copies
    // each one only when it is positive.
    long long video_bitrate = 0, audio_bitrate = 0, gop_size = 0, scale_width = 0, scale_height = 0;
};

struct FileOutput {
    vyn_output_t *output = nullptr;
    Kind kind = Kind::Muxer;

    // This guards settings, which update and proc_split_file reach from threads other than the
    // output's.
    std::mutex settings_mutex;
    Settings settings;

    /* Used only on the output's thread. */
    Settings run;
    // start_media creates the encoders and stop resets them; this is null before the first start.
    std::unique_ptr<OutputMedia> media;
    // This is the open file of the muxer and FFmpeg kinds. Replay saves use a Muxer of their own
    // in save_replay.
    vyn_media::Muxer mux;
    std::string current_path;
    // This counts non-empty packet batches, not video frames. The first batch raises "writing",
    // and every 15th one triggers the free-space check in step.
    uint64_t frames = 0;

    std::atomic<uint64_t> bytes_done{0}; /* bytes of files already finished */
    // Size of the open file. It is refreshed after each written batch and reset to 0 when a file
    // closes; file_total_bytes adds it to bytes_done.
    std::atomic<uint64_t> bytes_current{0};
    // proc_split_file sets this from any thread. step takes it with exchange, so one request makes
    // one split.
    std::atomic<bool> split_requested{false};

    /* Replay buffer */
    std::mutex buffer_mutex;
    std::deque<vyn_media::Packet> buffer;
    // This is the sum of data sizes in buffer, kept up to date on every push and pop.
    uint64_t buffer_bytes = 0;
    std::string last_replay;

    // fail sets the last error, logs it and returns the code unchanged, so callers can write
    // return fail(...).
    int fail(int code, const std::string &message)
    {
        vyn_output_set_last_error(output, message.c_str());
        blog(LOG_WARNING, "output '%s': %s", vyn_output_get_name(output), message.c_str());
        return code;
    }

    /* A new file in the folder, named by the format. Unless overwriting is
     * allowed, a name in use gets " (2)", " (3)" ... before its extension,
     * so two saves within one second make two files. */
    std::string next_file_name()
    {
        std::string ext = run.extension.empty() ? "mkv" : run.extension;
        char *name = os_generate_formatted_filename(ext.c_str(), run.allow_spaces, run.format.c_str());
        // If no name is generated, "recording.<ext>" is used instead.
        std::string path = run.directory + "/" + (name ? name : "recording." + ext);
        bfree(name);
        if (run.allow_overwrite)
            return path;
        // For example, "/r/a.mkv" with extension "mkv" gives the stem "/r/a". The loop then tries
        // "/r/a (2).mkv", "/r/a (3).mkv" and so on, or "/r/a_(2).mkv" without spaces. At 10000 it
        // stops and returns the last name it tried.
        std::string stem = path.substr(0, path.size() - ext.size() - 1);
        for (int n = 2; os_file_exists(path.c_str()) && n < 10000; n++)
            path = stem + (run.allow_spaces ? " (" : "_(") + std::to_string(n) + ")." + ext;
        return path;
    }

    /* Checks the folder and the free space of a file about to be made. */
    int check_target(const std::string &path)
    {
        std::string dir = parent_dir(path);
        if (!is_dir(dir))
            return fail(VYN_OUTPUT_BAD_PATH, "The folder '" + dir + "' does not exist.");
        if (access(dir.c_str(), W_OK) != 0)
            return fail(VYN_OUTPUT_BAD_PATH, "The folder '" + dir + "' cannot be written to.");
        // The muxer kind may replace an existing file at its set path. The other kinds refuse one
        // unless allow_overwrite is on.
        if (!run.allow_overwrite && kind != Kind::Muxer && os_file_exists(path.c_str()))
            return fail(VYN_OUTPUT_BAD_PATH, "The file '" + path + "' exists already.");
        // The threshold is 20 MiB, which is 20971520 bytes.
        if (os_get_free_disk_space(dir.c_str()) < min_free_space)
            return fail(VYN_OUTPUT_NO_SPACE, "There is not enough free disk space.");
        return VYN_OUTPUT_SUCCESS;
    }

    /* The custom FFmpeg output encodes with the codecs its settings name,
     * one audio track per mix of its mixer mask. */
    OutputMedia::Config ffmpeg_config()
    {
        OutputMedia::Config config;
        // Video and audio come straight from the output, not from attached encoders.
        config.video = vyn_output_video(output);
        config.audio = vyn_output_audio(output);
        vyn_media::VideoSettings &v = config.video_settings;
        v.codec = run.video_encoder;
        v.rate_control = "VBR";
        if (run.video_bitrate > 0)
            v.kbps = (int)run.video_bitrate;
        if (run.gop_size > 0)
            v.gop_frames = (int)run.gop_size;
        // Scaling applies only when both dimensions are positive; a single one is ignored.
        if (run.scale_width > 0 && run.scale_height > 0) {
            v.width = (int)run.scale_width;
            v.height = (int)run.scale_height;
        }
        // Bit n of the mask selects mix n. For example, mask 0b101 gives tracks for mixes 0 and 2.
        size_t mixers = vyn_output_get_mixers(output);
        for (size_t mix = 0; mix < MAX_AUDIO_MIXES; mix++) {
            if (!(mixers & ((size_t)1 << mix)))
                continue;
            OutputMedia::Track t;
            t.mix = mix;
            t.settings.codec = run.audio_encoder;
            if (run.audio_bitrate > 0)
                t.settings.kbps = (int)run.audio_bitrate;
            config.tracks.push_back(t);
        }
        return config;
    }

    int start_media()
    {
        OutputMedia::Config config;
        std::string error;
        // The FFmpeg kind builds its configuration from its own settings. The other kinds take it
        // from the output's attached encoders and fail with the encode error code when that is not
        // possible.
        if (kind == Kind::FFmpeg)
            config = ffmpeg_config();
        else if (!OutputMedia::ConfigFromEncoders(output, config, error))
            return fail(VYN_OUTPUT_ENCODE_ERROR, error);
        media = std::make_unique<OutputMedia>(output);
        int code = media->Start(config, error);
        return code == VYN_OUTPUT_SUCCESS ? code : fail(code, error);
    }

    int open_file(const std::string &path)
    {
        std::string error;
        // The muxer needs media->Encoding(), so start_media must run before this. Any failure to
        // open is reported as a bad path.
        if (!mux.Open(path, run.format_name, run.muxer_settings, media->Encoding(), error))
            return fail(VYN_OUTPUT_BAD_PATH, error);
        current_path = path;
        bytes_current = 0;
        return VYN_OUTPUT_SUCCESS;
    }

    int start()
    {
        {
            std::lock_guard lock(settings_mutex);
            // The settings are copied under the lock, and from here on the run reads only run.
            run = settings;
        }
        // The counters are reset so that the total bytes cover only this run.
        bytes_done = 0;
        bytes_current = 0;
        frames = 0;
        split_requested = false;

        if (kind == Kind::Replay) {
            // The replay buffer checks only that the folder exists here. The full target checks
            // happen for each saved file in save_replay.
            if (!is_dir(run.directory))
                return fail(VYN_OUTPUT_BAD_PATH, "The folder '" + run.directory + "' does not exist.");
            {
                std::lock_guard lock(buffer_mutex);
                // Packets left from an earlier run are dropped.
                buffer.clear();
                buffer_bytes = 0;
            }
            return start_media();
        }

        std::string path = run.path;
        if (path.empty())
            return fail(VYN_OUTPUT_BAD_PATH, "No file path is set.");
        if (!is_url(path)) {
            int code = check_target(path);
            if (code != VYN_OUTPUT_SUCCESS)
                return code;
        }
        // Encoders start before the file opens because open_file needs their encoding description.
        int code = start_media();
        if (code != VYN_OUTPUT_SUCCESS)
            return code;
        return open_file(path);
    }

    bool split_due() const
    {
        if (kind != Kind::Muxer || !run.split_file)
            return false;
        // run.max_time_sec is multiplied by 1000000000 to compare with RunDuration. For example,
        // 60 s becomes 60000000000.
        if (run.max_time_sec > 0 && media->RunDuration() >= (uint64_t)run.max_time_sec * 1000000000ULL)
            return true;
        // For example, max_size_mb 100 splits once the open file reaches 104857600 bytes.
        return run.max_size_mb > 0 && bytes_current.load() >= (uint64_t)run.max_size_mb * 1024 * 1024;
    }

    int write_packets(std::vector<vyn_media::Packet> &packets)
    {
        std::string error;
        for (auto &p : packets) {
            // The first failed write drops the rest of the batch. A disk that is short of space is
            // told apart from other write errors by checking the free space.
            if (!mux.Write(p, error)) {
                if (!is_url(current_path) && os_get_free_disk_space(parent_dir(current_path).c_str()) < min_free_space)
                    return fail(VYN_OUTPUT_NO_SPACE, "The disk is full.");
                return fail(VYN_OUTPUT_ERROR, error);
            }
        }
        // The size is refreshed after each batch, so split_due sees it on the next step.
        bytes_current = mux.BytesWritten();
        return VYN_OUTPUT_SUCCESS;
    }

    /* The file so far ends (the encoders drained into it) and the next one
     * begins with a key frame. */
    int split()
    {
        std::string error;
        std::vector<vyn_media::Packet> tail;
        // The drained tail goes into the old file before that file closes.
        if (!media->Restart(tail, error))
            return fail(VYN_OUTPUT_ENCODE_ERROR, "Encoding failed: " + error);
        int code = write_packets(tail);
        if (code != VYN_OUTPUT_SUCCESS)
            return code;
        // The size is read before Close, since it belongs to the file being finished.
        uint64_t finished = mux.BytesWritten();
        if (!mux.Close(error))
            return fail(VYN_OUTPUT_ERROR, error);
        bytes_done += finished;
        bytes_current = 0;
        std::string next = next_file_name();
        // The next name is built in run.directory. For the muxer, update defaults that folder to
        // the folder of path.
        code = check_target(next);
        if (code == VYN_OUTPUT_SUCCESS)
            code = open_file(next);
        if (code != VYN_OUTPUT_SUCCESS)
            return code;
        // Listeners get the new path only once the file is open.
        vyn_output_signal(output, "file_changed",
                          [&](calldata_t *cd) { calldata_set_string(cd, "next_file", next.c_str()); });
        return VYN_OUTPUT_SUCCESS;
    }

    /* Keeps at least max_time_sec (and at most max_size_mb), starting at a
     * video key frame. */
    void keep_in_buffer(std::vector<vyn_media::Packet> &packets)
    {
        std::lock_guard lock(buffer_mutex);
        for (auto &p : packets) {
            // Packets are moved into the buffer, so the caller's vector keeps only moved-from
            // elements.
            buffer_bytes += p.data.size();
            buffer.push_back(std::move(p));
        }
        // Without max_time_sec, 20 s are kept. For example, 20 s at an interval of 33333333 gives
        // 20000000000 / 33333333 = 600 frames.
        const int64_t keep_frames =
            (int64_t)((run.max_time_sec > 0 ? run.max_time_sec : 20) * 1000000000ULL / media->Interval());
        const uint64_t keep_bytes = run.max_size_mb > 0 ? (uint64_t)run.max_size_mb * 1024 * 1024 : UINT64_MAX;
        // This is the dts of the latest video packet (stream 0), or -1 when there is none.
        int64_t newest = -1;
        for (auto it = buffer.rbegin(); it != buffer.rend(); ++it)
            if (it->stream == 0) {
                newest = it->dts;
                break;
            }
        /* The latest key frame that is at least the kept time old: what
         * came before it is not needed. */
        size_t cut = 0;
        // For example, with newest at 1000 and keep_frames 600, a key frame at dts 401 qualifies
        // (1000 - 401 + 1 = 600), and one at 450 does not (551). So the kept span starts at the
        // last key frame that still covers the kept time.
        for (size_t i = 1; i < buffer.size(); i++) {
            const vyn_media::Packet &p = buffer[i];
            if (p.stream == 0 && p.keyframe && newest - p.dts + 1 >= keep_frames)
                cut = i;
        }
        auto drop_front = [&](size_t count) {
            for (size_t i = 0; i < count; i++) {
                buffer_bytes -= buffer.front().data.size();
                buffer.pop_front();
            }
        };
        drop_front(cut);
        // The size limit then drops whole groups from the front, up to the next video key frame.
        // If no later key frame exists, next_key reaches the end and the whole buffer goes.
        while (buffer_bytes > keep_bytes && !buffer.empty()) {
            /* Too big: the oldest group of frames goes. */
            size_t next_key = 1;
            while (next_key < buffer.size() && !(buffer[next_key].stream == 0 && buffer[next_key].keyframe))
                next_key++;
            drop_front(next_key);
        }
    }

    int use_packets(std::vector<vyn_media::Packet> &packets)
    {
        if (packets.empty())
            return VYN_OUTPUT_SUCCESS;
        // "writing" is raised once per run, at the first non-empty batch.
        if (frames++ == 0)
            vyn_output_signal(output, "writing");
        if (kind == Kind::Replay) {
            keep_in_buffer(packets);
            return VYN_OUTPUT_SUCCESS;
        }
        return write_packets(packets);
    }

    int step()
    {
        std::string error;
        // The split comes before encoding, so the new batch lands in the new file.
        if (kind != Kind::Replay && (split_requested.exchange(false) || split_due())) {
            int code = split();
            if (code != VYN_OUTPUT_SUCCESS)
                return code;
        }
        std::vector<vyn_media::Packet> packets;
        bool encoded = false;
        if (!media->Step(packets, &encoded, error))
            return fail(VYN_OUTPUT_ENCODE_ERROR, "Encoding failed: " + error);
        int code = use_packets(packets);
        if (code != VYN_OUTPUT_SUCCESS)
            return code;
        // Free space is checked every 15 batches, only while encoding runs and only for local
        // files.
        if (kind != Kind::Replay && encoded && !is_url(current_path) && frames % 15 == 0 &&
            os_get_free_disk_space(parent_dir(current_path).c_str()) < min_free_space)
            return fail(VYN_OUTPUT_NO_SPACE, "The disk is full.");
        return VYN_OUTPUT_SUCCESS;
    }

    /* A forced stop waits for nothing more, but what the recording has
     * received still goes into its file. */
    int stop(bool force)
    {
        std::string error;
        std::vector<vyn_media::Packet> tail;
        OutputMedia::Ending ending = OutputMedia::Ending::Complete;
        if (kind == Kind::Replay)
            ending = force ? OutputMedia::Ending::Discard : OutputMedia::Ending::Complete;
        else if (force)
            ending = OutputMedia::Ending::Received;
        // With no media, as when start failed before start_media, everything counts as encoded.
        bool encoded_all = !media || media->Finish(tail, ending, error);
        // The replay buffer, and a recording whose file never opened, have nothing to write here.
        if (kind == Kind::Replay || !mux.IsOpen()) {
            media.reset();
            return VYN_OUTPUT_SUCCESS;
        }
        // The file closes even after a failed write. The first failure is the one reported,
        // checked in this order: write, then close, then encoding.
        int code = write_packets(tail);
        uint64_t finished = mux.BytesWritten();
        std::string close_error;
        bool closed = mux.Close(close_error);
        media.reset();
        bytes_done += finished;
        bytes_current = 0;
        if (code != VYN_OUTPUT_SUCCESS)
            return code;
        if (!closed)
            return fail(VYN_OUTPUT_ERROR, close_error);
        if (!encoded_all)
            return fail(VYN_OUTPUT_ENCODE_ERROR, "Encoding failed: " + error);
        return VYN_OUTPUT_SUCCESS;
    }

    /* Writes the buffered seconds into a new file; on the output's thread.
     * Frames rendered before the save was asked for are part of it. */
    void save_replay()
    {
        std::string error;
        // Up to 64 steps pull already rendered frames into the buffer. The loop stops at the first
        // step that encodes nothing or fails.
        for (int i = 0; i < 64; i++) {
            std::vector<vyn_media::Packet> packets;
            bool encoded = false;
            if (!media->Step(packets, &encoded, error))
                break;
            use_packets(packets);
            if (!encoded)
                break;
        }
        // The buffer is copied so that writing the file holds no lock.
        std::deque<vyn_media::Packet> copy;
        {
            std::lock_guard lock(buffer_mutex);
            copy = buffer;
        }
        std::string path = next_file_name();
        vyn_media::Muxer file;
        bool ok = check_target(path) == VYN_OUTPUT_SUCCESS &&
                  file.Open(path, "", run.muxer_settings, media->Encoding(), error);
        for (auto &p : copy) {
            if (!ok)
                break;
            ok = file.Write(p, error);
        }
        if (file.IsOpen() && !file.Close(error))
            ok = false;
        // An empty error means check_target already reported the failure through fail, so no
        // second message is set.
        if (!ok) {
            if (!error.empty())
                fail(VYN_OUTPUT_ERROR, "The replay could not be saved: " + error);
            return;
        }
        {
            std::lock_guard lock(buffer_mutex);
            // last_replay changes only after a save succeeds.
            last_replay = path;
        }
        blog(LOG_INFO, "output '%s': replay saved", vyn_output_get_name(output));
        // "saved" is raised after last_replay is set, so a listener can read the new path.
        vyn_output_signal(output, "saved");
    }

    void update(vyn_data_t *s)
    {
        std::lock_guard lock(settings_mutex);
        Settings &c = settings;
        // The FFmpeg kind prefers "url" and the others prefer "path". Each falls back to the other
        // key when its own is empty.
        c.path = vyn_data_get_string(s, kind == Kind::FFmpeg ? "url" : "path");
        if (c.path.empty())
            c.path = vyn_data_get_string(s, kind == Kind::FFmpeg ? "path" : "url");
        c.muxer_settings = vyn_data_get_string(s, "muxer_settings");
        c.format_name = vyn_data_get_string(s, "format_name");
        c.directory = vyn_data_get_string(s, "directory");
        c.format = vyn_data_get_string(s, "format");
        c.extension = vyn_data_get_string(s, "extension");
        c.allow_spaces = vyn_data_get_bool(s, "allow_spaces");
        c.allow_overwrite = vyn_data_get_bool(s, "allow_overwrite");
        c.split_file = vyn_data_get_bool(s, "split_file");
        c.max_time_sec = vyn_data_get_int(s, "max_time_sec");
        c.max_size_mb = vyn_data_get_int(s, "max_size_mb");
        c.video_encoder = vyn_data_get_string(s, "video_encoder");
        c.audio_encoder = vyn_data_get_string(s, "audio_encoder");
        c.video_bitrate = vyn_data_get_int(s, "video_bitrate");
        c.audio_bitrate = vyn_data_get_int(s, "audio_bitrate");
        c.gop_size = vyn_data_get_int(s, "gop_size");
        c.scale_width = vyn_data_get_int(s, "scale_width");
        c.scale_height = vyn_data_get_int(s, "scale_height");
        // Without a folder, the muxer uses the folder of path, so split files land next to the
        // first one.
        if (kind == Kind::Muxer && c.directory.empty())
            c.directory = parent_dir(c.path);
    }
};

FileOutput *file_output(void *data)
{
    return static_cast<FileOutput *>(data);
}

void proc_split_file(void *data, calldata_t *cd)
{
    FileOutput *f = file_output(data);
    bool enabled;
    {
        std::lock_guard lock(f->settings_mutex);
        // The live settings are read here, not run, under their lock.
        enabled = f->settings.split_file;
    }
    // A split is requested only while the output is active and splitting is enabled. The reply
    // reports whether splitting is enabled in either case.
    if (enabled && vyn_output_active(f->output))
        f->split_requested = true;
    calldata_set_bool(cd, "split_file_enabled", enabled);
}

void proc_save(void *data, calldata_t *)
{
    FileOutput *f = file_output(data);
    // Saving is queued onto the output's thread, where media and the buffer are used. The queue
    // refuses when the output is not running.
    if (!vyn_output_queue(f->output, [f] { f->save_replay(); }))
        blog(LOG_WARNING, "output '%s': the replay buffer is not running", vyn_output_get_name(f->output));
}

void proc_get_last_replay(void *data, calldata_t *cd)
{
    FileOutput *f = file_output(data);
    std::lock_guard lock(f->buffer_mutex);
    // The path is empty until the first save succeeds.
    calldata_set_string(cd, "path", f->last_replay.c_str());
}

void hotkey_save_replay(void *data, vyn_hotkey_id, vyn_hotkey_t *, bool pressed)
{
    FileOutput *f = file_output(data);
    // Only a key press acts, not a release. An inactive output ignores it.
    if (pressed && vyn_output_active(f->output))
        vyn_output_queue(f->output, [f] { f->save_replay(); });
}

template <Kind K> void *file_create(vyn_data_t *settings, vyn_output_t *output)
{
    FileOutput *f = new FileOutput;
    f->output = output;
    f->kind = K;
    f->update(settings);
    proc_handler_t *ph = vyn_output_get_proc_handler(output);
    // The muxer alone gets split_file. The replay buffer alone gets save, get_last_replay and the
    // hotkey. The FFmpeg output gets no procedures.
    if (K == Kind::Muxer)
        proc_handler_add(ph, "void split_file(out bool split_file_enabled)", proc_split_file, f);
    if (K == Kind::Replay) {
        proc_handler_add(ph, "void save()", proc_save, f);
        proc_handler_add(ph, "void get_last_replay(out string path)", proc_get_last_replay, f);
        vyn_output_add_hotkey(output, "ReplayBuffer.Save", "Save Replay", hotkey_save_replay, f);
    }
    return f;
}

void file_destroy(void *data)
{
    delete file_output(data);
}
void file_update(void *data, vyn_data_t *settings)
{
    file_output(data)->update(settings);
}
int file_start(void *data)
{
    return file_output(data)->start();
}
int file_step(void *data)
{
    return file_output(data)->step();
}
int file_stop(void *data, bool force)
{
    return file_output(data)->stop(force);
}
uint64_t file_total_bytes(void *data)
{
    FileOutput *f = file_output(data);
    // Finished files plus the one that is open.
    return f->bytes_done.load() + f->bytes_current.load();
}
void muxer_defaults(vyn_data_t *settings)
{
    vyn_data_set_default_bool(settings, "allow_spaces", true);
    vyn_data_set_default_bool(settings, "allow_overwrite", false);
    vyn_data_set_default_bool(settings, "split_file", false);
    vyn_data_set_default_string(settings, "format", "%CCYY-%MM-%DD %hh-%mm-%ss");
    vyn_data_set_default_string(settings, "extension", "mkv");
}

// This starts from the muxer defaults, then sets its own name format and limits of 20 seconds and
// 512 MB.
void replay_defaults(vyn_data_t *settings)
{
    muxer_defaults(settings);
    vyn_data_set_default_string(settings, "format", "Replay %CCYY-%MM-%DD %hh-%mm-%ss");
    vyn_data_set_default_int(settings, "max_time_sec", 20);
    vyn_data_set_default_int(settings, "max_size_mb", 512);
}

template <Kind K>
void register_file_output(const char *id, const char *name, uint32_t flags, void (*defaults)(vyn_data_t *))
{
    struct vyn_output_info info = {};
    info.id = id;
    info.flags = flags;
    info.get_name = vyn_av::type_data_name;
    info.type_data = const_cast<char *>(name);
    info.create = file_create<K>;
    info.destroy = file_destroy;
    info.update = file_update;
    info.get_defaults = defaults;
    info.start = file_start;
    info.step = file_step;
    info.stop = file_stop;
    info.get_total_bytes = file_total_bytes;
    // Codec lists are given only for encoded kinds.
    if (flags & VYN_OUTPUT_ENCODED) {
        info.supported_audio_codecs = "aac";
        info.supported_video_codecs = "h264;hevc;av1";
    }
    vyn_register_output(&info);
}

} // namespace

void vyn_register_file_outputs(void)
{
    register_file_output<Kind::Muxer>(
        "ffmpeg_muxer", "FFmpeg Muxer",
        VYN_OUTPUT_AV | VYN_OUTPUT_ENCODED | VYN_OUTPUT_MULTI_TRACK | VYN_OUTPUT_CAN_PAUSE, muxer_defaults);
    // The FFmpeg output is not flagged as encoded. It encodes with the codecs its settings name,
    // through ffmpeg_config.
    register_file_output<Kind::FFmpeg>("ffmpeg_output", "FFmpeg Output", VYN_OUTPUT_AV, muxer_defaults);
    register_file_output<Kind::Replay>("replay_buffer", "Replay Buffer",
                                       VYN_OUTPUT_AV | VYN_OUTPUT_ENCODED | VYN_OUTPUT_MULTI_TRACK, replay_defaults);
}
