/* Stream-copy remux with FFmpeg's libavformat. */

#include <media/media-remux.h>

#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{

// Settings shared by every job while the test control is on; atomics let media_remux_test_set_fake
// change them on one thread while a job reads them on another.
struct FakeScript {
    std::atomic<int> steps{0};
    std::atomic<uint32_t> step_ms{0};
    std::atomic<bool> fail{false};
};

// A function-local static, so there is one script for all jobs, built on first use.
FakeScript &fake()
{
    static FakeScript script;
    return script;
}

// Turns an FFmpeg error code into the library's message text for the log lines below.
std::string av_error(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof(buf));
    return buf;
}

// Matches by device and inode, so two names for one file (a link, a relative and an absolute path)
// count as the same; when either name cannot be stat'ed, as with an output that does not exist
// yet, only identical strings match.
bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return strcmp(a, b) == 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Copies in 64 KiB chunks; false when either file cannot be opened, a write comes up short, or
// closing the output fails, since closing is where the last buffered bytes are written.
bool copy_file(const std::string &from, const std::string &to)
{
    FILE *in = fopen(from.c_str(), "rb");
    if (!in)
        return false;
    FILE *out = fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    char buf[65536];
    size_t n;
    while (ok && (n = fread(buf, 1, sizeof(buf), in)) > 0)
        ok = fwrite(buf, 1, n, out) == n;
    fclose(in);
    if (out && fclose(out) != 0)
        ok = false;
    return ok;
}

} // namespace

// `in` is opened by media_remux_job_create and closed by media_remux_job_destroy; the output only
// ever goes to `temp_path` until the rename; `fake` is fixed when the job is created.
struct media_remux_job {
    std::string in_path;
    std::string out_path;
    std::string temp_path;
    AVFormatContext *in = nullptr;
    const AVOutputFormat *out_format = nullptr;
    bool fake = false;
};

bool media_remux_job_create(media_remux_job_t **job, const char *in_filename, const char *out_filename)
{
    if (!job || !in_filename || !out_filename) {
        blog(LOG_WARNING, "%s: null parameter", __func__);
        return false;
    }
    *job = nullptr;
    if (!os_file_exists(in_filename)) {
        blog(LOG_ERROR, "media_remux: input file '%s' does not exist", in_filename);
        return false;
    }
    /* Anything but a regular file (a FIFO, a device) may keep the read
     * waiting for ever. */
    struct stat in_stat;
    if (stat(in_filename, &in_stat) != 0 || !S_ISREG(in_stat.st_mode)) {
        blog(LOG_ERROR, "media_remux: input file '%s' is not a regular file", in_filename);
        return false;
    }
    if (same_file(in_filename, out_filename)) {
        blog(LOG_ERROR, "media_remux: input and output are the same file");
        return false;
    }
    // Chosen from the output name alone, e.g. "clip.mov" gives the MOV muxer, "clip.xyz" gives
    // none.
    const AVOutputFormat *format = av_guess_format(nullptr, out_filename, nullptr);
    if (!format) {
        blog(LOG_ERROR, "media_remux: no container format for '%s'", out_filename);
        return false;
    }

    media_remux_job_t *j = new media_remux_job;
    j->in_path = in_filename;
    j->out_path = out_filename;
    // E.g. "clip.mp4" is written as "clip.mp4.remuxing" beside it.
    j->temp_path = j->out_path + ".remuxing";
    j->out_format = format;
    // Taken at creation, so a job created while faking stays fake even if real jobs are restored
    // before it runs; a fake job opens no input and `in` stays null.
    j->fake = fake().steps.load() > 0;
    if (!j->fake) {
        /* Opened as a file, whatever its name looks like ("a:b.mkv", "pipe:0"),
         * and so is whatever it names in turn. */
        AVDictionary *options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        int rc = avformat_open_input(&j->in, ("file:" + j->in_path).c_str(), nullptr, &options);
        av_dict_free(&options);
        // Fills in the streams' codec parameters, which media_remux_job_process copies into the
        // output.
        if (rc >= 0)
            rc = avformat_find_stream_info(j->in, nullptr);
        if (rc < 0) {
            blog(LOG_ERROR, "media_remux: could not read '%s': %s", in_filename, av_error(rc).c_str());
            // Frees a partly opened context and sets `in` to null before the job is deleted.
            avformat_close_input(&j->in);
            delete j;
            return false;
        }
    }
    *job = j;
    return true;
}

static bool fake_process(media_remux_job_t *job, media_remux_progress_callback callback, void *data)
{
    int steps = fake().steps.load();
    // Progress steps evenly, e.g. 4 steps report 25, 50, 75 and 100; a false from the callback
    // stops before any file is written.
    for (int i = 1; i <= steps; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(fake().step_ms.load()));
        if (callback && !callback(data, 100.0f * (float)i / (float)steps))
            return false;
    }
    if (fake().fail.load())
        return false;
    // Goes through the temporary name and a rename, just as a real job does, so the output name
    // only ever holds a complete copy.
    if (!copy_file(job->in_path, job->temp_path) || os_rename(job->temp_path.c_str(), job->out_path.c_str()) != 0) {
        remove(job->temp_path.c_str());
        return false;
    }
    return true;
}

bool media_remux_job_process(media_remux_job_t *job, media_remux_progress_callback callback, void *data)
{
    if (!job) {
        blog(LOG_WARNING, "%s: null parameter", __func__);
        return false;
    }
    if (job->fake)
        return fake_process(job, callback, data);

    AVFormatContext *out = nullptr;
    int rc = avformat_alloc_output_context2(&out, job->out_format, nullptr, job->out_path.c_str());
    if (rc < 0 || !out) {
        blog(LOG_ERROR, "media_remux: could not create the output context");
        return false;
    }

    /* Streams the container can hold are copied; others are left out. */
    std::vector<int> map(job->in->nb_streams, -1);
    for (unsigned i = 0; i < job->in->nb_streams; i++) {
        AVStream *ist = job->in->streams[i];
        AVMediaType type = ist->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        // Only a result of 1 means the container can store the codec; 0 and an unknown (negative)
        // answer both leave the stream out.
        if (avformat_query_codec(out->oformat, ist->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
            blog(LOG_WARNING, "media_remux: stream %u (%s) cannot be stored in %s and is left out", i,
                 avcodec_get_name(ist->codecpar->codec_id), out->oformat->name);
            continue;
        }
        AVStream *ost = avformat_new_stream(out, nullptr);
        if (!ost || avcodec_parameters_copy(ost->codecpar, ist->codecpar) < 0) {
            avformat_free_context(out);
            return false;
        }
        // A zero tag lets the muxer pick the tag of its own container instead of keeping the input
        // container's.
        ost->codecpar->codec_tag = 0;
        // Only a suggestion: the muxer may change it while writing the header, which is why
        // packets are rescaled to `ost->time_base` below.
        ost->time_base = ist->time_base;
        av_dict_copy(&ost->metadata, ist->metadata, 0);
        map[i] = ost->index;
    }
    if (out->nb_streams == 0) {
        blog(LOG_ERROR, "media_remux: '%s' has no stream that %s can hold", job->in_path.c_str(), out->oformat->name);
        avformat_free_context(out);
        return false;
    }

    bool ok = true;
    rc = avio_open(&out->pb, ("file:" + job->temp_path).c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        blog(LOG_ERROR, "media_remux: could not create '%s': %s", job->temp_path.c_str(), av_error(rc).c_str());
        avformat_free_context(out);
        return false;
    }
    // A failed header does not return at once: with `ok` false the loop is skipped and the cleanup
    // below closes and removes the temporary file.
    rc = avformat_write_header(out, nullptr);
    if (rc < 0) {
        blog(LOG_ERROR, "media_remux: could not write the header: %s", av_error(rc).c_str());
        ok = false;
    }

    // In AV_TIME_BASE units (microseconds); 0 when the input gives no length, which switches
    // progress to byte positions.
    const int64_t duration = job->in->duration > 0 ? job->in->duration : 0;
    const int64_t size = avio_size(job->in->pb);
    // -1 never equals a real percent, so the first packet always reports.
    int last_percent = -1;
    AVPacket *pkt = av_packet_alloc();
    bool cancelled = false;
    while (ok) {
        rc = av_read_frame(job->in, pkt);
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            blog(LOG_ERROR, "media_remux: read error: %s", av_error(rc).c_str());
            ok = false;
            break;
        }
        int idx = pkt->stream_index;
        // Packets of streams left out, or with an index outside the map, are dropped.
        if (idx < 0 || idx >= (int)map.size() || map[idx] < 0) {
            av_packet_unref(pkt);
            continue;
        }
        AVStream *ist = job->in->streams[idx];
        AVStream *ost = out->streams[map[idx]];

        float percent = 0.0f;
        // E.g. a 10 s input (10,000,000) and a packet decoded at 2.5 s give 25; without a
        // duration, byte 300 of a 1200-byte file also gives 25.
        if (duration > 0 && pkt->dts != AV_NOPTS_VALUE)
            percent = (float)(av_rescale_q(pkt->dts, ist->time_base, AV_TIME_BASE_Q) * 100.0 / (double)duration);
        else if (size > 0 && pkt->pos > 0)
            percent = (float)(pkt->pos * 100.0 / (double)size);
        // Held to 0-99 so that 100 is reported only after the finished file has its name.
        percent = std::fmax(0.0f, std::fmin(percent, 99.0f));

        av_packet_rescale_ts(pkt, ist->time_base, ost->time_base);
        pkt->stream_index = map[idx];
        // An input byte position means nothing in the output file.
        pkt->pos = -1;
        rc = av_interleaved_write_frame(out, pkt);
        av_packet_unref(pkt);
        if (rc < 0) {
            blog(LOG_ERROR, "media_remux: write error: %s", av_error(rc).c_str());
            ok = false;
            break;
        }
        // Called only when the whole-number percent changes, so about a hundred calls at most; a
        // cancel ends the loop before the next read.
        if (callback && (int)percent != last_percent) {
            last_percent = (int)percent;
            if (!callback(data, percent)) {
                cancelled = true;
                ok = false;
            }
        }
    }
    av_packet_free(&pkt);

    // The trailer is written only when every packet went through.
    if (ok) {
        rc = av_write_trailer(out);
        if (rc < 0) {
            blog(LOG_ERROR, "media_remux: could not finish the file: %s", av_error(rc).c_str());
            ok = false;
        }
    }
    // Catches write errors that the I/O context recorded without any call above returning them.
    if (out->pb && out->pb->error < 0)
        ok = false;
    avio_closep(&out->pb);
    avformat_free_context(out);

    // The output name is touched only here, once the complete file exists.
    if (ok && os_rename(job->temp_path.c_str(), job->out_path.c_str()) != 0) {
        blog(LOG_ERROR, "media_remux: could not move the finished file into place");
        ok = false;
    }
    // Any failure or cancel removes the partial file; a file already under the output name is left
    // as it was.
    if (!ok) {
        remove(job->temp_path.c_str());
        blog(LOG_INFO, "media_remux: %s", cancelled ? "cancelled" : "failed");
        return false;
    }
    // 100 comes only after the rename, so the callback never sees it for a job that fails.
    if (callback)
        callback(data, 100.0f);
    blog(LOG_INFO, "media_remux: finished");
    return true;
}

void media_remux_job_destroy(media_remux_job_t *job)
{
    // Null is accepted; a fake job's `in` is already null.
    if (!job)
        return;
    avformat_close_input(&job->in);
    delete job;
}

void media_remux_test_set_fake(int steps, uint32_t step_ms, bool fail)
{
    // A negative step count is stored as 0, which means real jobs.
    fake().steps = steps > 0 ? steps : 0;
    fake().step_ms = step_ms;
    fake().fail = fail;
}
