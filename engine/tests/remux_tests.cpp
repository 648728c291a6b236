/* Media remux: stream copy into MP4/MOV, progress, cancellation, failures,
 * and the fake jobs tests of callers use. */

#include "output_test_util.hpp"

#include <media/media-remux.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

using namespace engine_test;
using namespace output_test;

namespace
{

/* Records a short Matroska file with the engine's muxer. */
std::string RecordClip(const TempDir &dir, const char *name, int frames)
{
    // Starts the engine's ffmpeg_muxer output at the temp path with test encoders attached and
    // waits up to ten seconds for the frame count. It then stops and waits for the stop event, so
    // the file is complete before the output is released.
    std::string path = dir.File(name);
    auto s = Settings("{}");
    vyn_data_set_string(s, "path", path.c_str());
    vyn_output_t *out = vyn_output_create("ffmpeg_muxer", "rec", s, nullptr);
    Encoders encoders;
    encoders.AttachTo(out);
    OutputEvents events(out);
    EXPECT_TRUE(vyn_output_start(out));
    WaitUntil([&] { return vyn_output_get_total_frames(out) >= frames; }, std::chrono::seconds(10));
    vyn_output_stop(out);
    EXPECT_TRUE(events.WaitFor("stop"));
    vyn_output_release(out);
    return path;
}

// Collects each percentage the remux reports and the thread it came on. Callback returns false
// once percent reaches cancel_at, which cancels the job; the default of 1000 is never reached.
struct Progress {
    std::vector<float> values;
    std::thread::id thread;
    float cancel_at = 1000.0f;

    static bool Callback(void *data, float percent)
    {
        auto *p = static_cast<Progress *>(data);
        p->values.push_back(percent);
        p->thread = std::this_thread::get_id();
        return percent < p->cancel_at;
    }
};

class RemuxTest : public MediaEngineTest
{
protected:
    void TearDown() override
    {
        // Turns fake jobs off, so a test that scripted them leaves real remuxing to the next test.
        media_remux_test_set_fake(0, 0, false);
        EngineTest::TearDown();
    }
};

} // namespace

TEST_F(RemuxTest, RecordingRemuxedToMp4KeepsItsStreams)
{
    TempDir dir;
    std::string in = RecordClip(dir, "clip.mkv", 60);
    Probe source = RunProbe(in);
    ASSERT_TRUE(source.ok());

    // Both containers are remuxed from the same recording; SCOPED_TRACE names the one that failed.
    for (const char *out_name : {"clip.mp4", "clip.mov"}) {
        SCOPED_TRACE(out_name);
        std::string out = dir.File(out_name);
        media_remux_job_t *job = nullptr;
        ASSERT_TRUE(media_remux_job_create(&job, in.c_str(), out.c_str()));
        Progress progress;
        ASSERT_TRUE(media_remux_job_process(job, Progress::Callback, &progress));
        media_remux_job_destroy(job);

        EXPECT_EQ(progress.thread, std::this_thread::get_id()) << "progress comes on the caller's thread";
        ASSERT_FALSE(progress.values.empty());
        EXPECT_FLOAT_EQ(progress.values.back(), 100.0f);
        // Percentages may repeat but must never fall.
        EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));

        Probe result = RunProbe(out);
        ASSERT_TRUE(result.ok());
        // The probe names one demuxer family for MP4 and MOV alike, so both outputs expect the
        // same string.
        EXPECT_EQ(result.format, "mov,mp4,m4a,3gp,3g2,mj2");
        EXPECT_EQ(result.codecs, source.codecs);
    }
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"clip.mkv", "clip.mov", "clip.mp4"})) << "no temporary left";
}

TEST_F(RemuxTest, CancelledRemuxLeavesNoOutputFile)
{
    TempDir dir;
    std::string in = RecordClip(dir, "clip.mkv", 90);
    std::string out = dir.File("clip.mp4");
    media_remux_job_t *job = nullptr;
    ASSERT_TRUE(media_remux_job_create(&job, in.c_str(), out.c_str()));
    Progress progress;
    // Cancels at the first report of 10 percent or more.
    progress.cancel_at = 10.0f;
    EXPECT_FALSE(media_remux_job_process(job, Progress::Callback, &progress));
    media_remux_job_destroy(job);
    // The last report is the one that cancelled, so it is below 100.
    EXPECT_LT(progress.values.back(), 100.0f);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"clip.mkv"});
}

TEST_F(RemuxTest, BadInputIsRefusedAtCreation)
{
    TempDir dir;
    std::string garbage = dir.File("garbage.mkv");
    FILE *f = fopen(garbage.c_str(), "wb");
    fputs("this is not a media file", f);
    fclose(f);
    std::string clip = RecordClip(dir, "clip.mkv", 5);
    // The non-null starting value shows that a failed create writes null into the job pointer.
    media_remux_job_t *job = reinterpret_cast<media_remux_job_t *>(0x1);
    struct Case {
        std::string in, out;
    } cases[] = {
        {dir.File("missing.mkv"), dir.File("out.mp4")},
        {garbage, dir.File("out.mp4")},
        {clip, dir.File("out.unknownext")},
        {clip, clip},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(media_remux_job_create(&job, c.in.c_str(), c.out.c_str())) << c.in << " -> " << c.out;
        EXPECT_EQ(job, nullptr);
    }
    // Null arguments are refused by create and process and ignored by destroy.
    EXPECT_FALSE(media_remux_job_create(nullptr, clip.c_str(), "x.mp4"));
    EXPECT_FALSE(media_remux_job_process(nullptr, nullptr, nullptr));
    media_remux_job_destroy(nullptr);
}

/* The input is a local file: a FIFO is refused at once rather than waited
 * for, and a file whose name reads like an address ("a:b.mkv") is remuxed as
 * the file it is, into a file named so too. */
TEST_F(RemuxTest, TheInputIsARegularFileOpenedAsAFile)
{
    TempDir dir;
    const std::string fifo = dir.File("pipe.mkv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    media_remux_job_t *job = nullptr;
    std::promise<bool> created;
    std::future<bool> answer = created.get_future();
    // Create runs on a thread of its own, so a blocking open of the FIFO cannot hang the test
    // thread.
    std::thread create(
        [&] { created.set_value(media_remux_job_create(&job, fifo.c_str(), dir.File("out.mp4").c_str())); });
    const bool returned = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the job waited for the FIFO";
    if (!returned) {
        /* Let it go: a writer that leaves at once. */
        const int writer = open(fifo.c_str(), O_WRONLY);
        if (writer >= 0)
            close(writer);
    }
    create.join();
    EXPECT_FALSE(answer.get());
    EXPECT_EQ(job, nullptr);
    media_remux_job_destroy(job);

    // The recording is renamed to a name holding a colon.
    std::filesystem::rename(RecordClip(dir, "clip.mkv", 5), dir.File("a:b.mkv"));
    /* A name relative to the working folder: an absolute path never reads
     * as an address. */
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    job = nullptr;
    const bool opened = media_remux_job_create(&job, "a:b.mkv", "c:d.mp4");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(opened && media_remux_job_process(job, nullptr, nullptr));
    media_remux_job_destroy(job);
    // The working folder is restored before the output is probed by its absolute path.
    std::filesystem::current_path(previous);
    const Probe probe = RunProbe(dir.File("c:d.mp4"));
    EXPECT_TRUE(probe.ok());
}

TEST_F(RemuxTest, WriteFailureLeavesNoOutputFile)
{
    TempDir dir;
    std::string in = RecordClip(dir, "clip.mkv", 5);
    // The output's folder does not exist, so creation succeeds but writing fails.
    std::string out = dir.File("no-such-folder/clip.mp4");
    media_remux_job_t *job = nullptr;
    ASSERT_TRUE(media_remux_job_create(&job, in.c_str(), out.c_str()));
    EXPECT_FALSE(media_remux_job_process(job, nullptr, nullptr));
    media_remux_job_destroy(job);
    EXPECT_FALSE(os_file_exists(out.c_str()));
}

TEST_F(RemuxTest, FakeJobsReportTheScriptedStepsAndResult)
{
    TempDir dir;
    std::string in = dir.File("in.mkv");
    FILE *f = fopen(in.c_str(), "wb");
    fputs("payload", f);
    fclose(f);

    // Fakes a job of four steps, so progress comes in quarters: 25, 50, 75, 100.
    media_remux_test_set_fake(4, 1, false);
    media_remux_job_t *job = nullptr;
    ASSERT_TRUE(media_remux_job_create(&job, in.c_str(), dir.File("ok.mp4").c_str()));
    Progress progress;
    EXPECT_TRUE(media_remux_job_process(job, Progress::Callback, &progress));
    media_remux_job_destroy(job);
    EXPECT_EQ(progress.values, (std::vector<float>{25.0f, 50.0f, 75.0f, 100.0f}));
    EXPECT_TRUE(os_file_exists(dir.File("ok.mp4").c_str()));

    // The third argument makes the fake job fail, and its output file must not remain.
    media_remux_test_set_fake(2, 1, true);
    ASSERT_TRUE(media_remux_job_create(&job, in.c_str(), dir.File("fail.mp4").c_str()));
    EXPECT_FALSE(media_remux_job_process(job, nullptr, nullptr));
    media_remux_job_destroy(job);
    EXPECT_FALSE(os_file_exists(dir.File("fail.mp4").c_str()));
}
