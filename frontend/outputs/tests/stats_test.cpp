// The statistics panel and its WebRTC grid.

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <callback/calldata.h>
#include <callback/proc.h>
#include <core/vyn-test.h>
#include <util/platform-testing.h>

#include "main-window/tests/main_window_fixture.hpp"
#include "outputs/window_basic_stats.hpp"
#include "video_reset.hpp"

// Each test gets a new main window whose output handler is a FakeOutputs, so the panel reads only
// the outputs a test puts in the stream or recording slot. Slots are filled before a panel is
// built, because a panel with no output fills no labels.
class StatsTest : public vyn_test::MainWindowTest
{
protected:
    // The window has to exist before FakeOutputs is made from it. Once reset, the handler owns the
    // fake, and the raw pointer is kept only so tests can write its slots.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        main = MakeWindow();
        outputs = new vyn_test::FakeOutputs(main);
        main->outputHandler.reset(outputs);
    }

    // os_testing_reset runs before the base teardown, so faked CPU, disk, memory and time values
    // do not carry into the next test.
    void TearDown() override
    {
        os_testing_reset();
        MainWindowTest::TearDown();
    }

    // A test output in the handler's stream or recording slot.
    vyn_output_t *AddOutput(VYNOutput BasicOutputHandler::*slot, const char *name)
    {
        // Writing through the member pointer lets one helper fill either recordOutput or
        // streamOutput. The returned handle is what SetOutputStats feeds counters to.
        VYNOutputAutoRelease output = vyn_output_create("test_output", name, nullptr, nullptr);
        outputs->*slot = output.Get();
        return output.Get();
    }

    // Calls the test output's script_stats procedure, which sets what the panel reads as that
    // output's bytes, dropped frames and total frames on its next Update. Congestion and connect
    // time stay at zero, and calldata_free releases what the setters allocated.
    static void SetOutputStats(vyn_output_t *output, long long bytes, long long dropped, long long total)
    {
        calldata_t cd = {};
        calldata_set_int(&cd, "total_bytes", bytes);
        calldata_set_int(&cd, "dropped_frames", dropped);
        calldata_set_int(&cd, "total_frames", total);
        calldata_set_float(&cd, "congestion", 0.0);
        calldata_set_int(&cd, "connect_time_ms", 0);
        proc_handler_call(vyn_output_get_proc_handler(output), "script_stats", &cd);
        calldata_free(&cd);
    }

    // Labels are marked through the themeID property: empty when unmarked, "warning" or "error"
    // otherwise.
    static QString Theme(QLabel *label) { return label->property("themeID").toString(); }
    // These accessors expose the panel's members, so tests can read labels and drive the estimate
    // and timers directly. Row 0 is the stream row and row 1 the recording row.
    static QLabel *Cpu(VYNBasicStats &s) { return s.cpuValue; }
    static QLabel *Disk(VYNBasicStats &s) { return s.diskValue; }
    static QLabel *Memory(VYNBasicStats &s) { return s.memoryValue; }
    static QLabel *Skipped(VYNBasicStats &s) { return s.skippedValue; }
    static QLabel *Missed(VYNBasicStats &s) { return s.missedValue; }
    static QLabel *TimeLeft(VYNBasicStats &s) { return s.timeLeftValue; }
    static QLabel *Dropped(VYNBasicStats &s) { return s.outputRows[0].droppedLabel; }
    static QLabel *Status(VYNBasicStats &s, int row) { return s.outputRows[row].statusLabel; }
    static QLabel *Sent(VYNBasicStats &s, int row) { return s.outputRows[row].sentLabel; }
    static QLabel *Bitrate(VYNBasicStats &s, int row) { return s.outputRows[row].bitrateValueLabel; }
    static QTimer *UpdateTimer(VYNBasicStats &s) { return s.updateTimer; }
    static QTimer *TimeLeftTimer(VYNBasicStats &s) { return s.timeLeftTimer; }
    static std::vector<double> &Samples(VYNBasicStats &s) { return s.bitrateSamples; }
    static uint64_t &FreeDisk(VYNBasicStats &s) { return s.freeDiskBytes; }
    // The order follows the grid. The count of 17 and the four kilobyte rows are checked below.
    static std::vector<QLabel *> WebRTCLabels(VYNBasicStats &s)
    {
        return {s.rtcTransportBytesSent,
                s.rtcTransportBytesReceived,
                s.rtcVideoPacketsSent,
                s.rtcVideoBytesSent,
                s.rtcVideoFirCount,
                s.rtcVideoPliCount,
                s.rtcVideoNackCount,
                s.rtcVideoQpSum,
                s.rtcAudioPacketsSent,
                s.rtcAudioBytesSent,
                s.rtcTrackAudioLevel,
                s.rtcTrackTotalAudioEnergy,
                s.rtcTrackTotalSamplesDuration,
                s.rtcTrackFrameWidth,
                s.rtcTrackFrameHeight,
                s.rtcTrackFramesSent,
                s.rtcTrackHugeFramesSent};
    }

    VYNBasic *main = nullptr;
    vyn_test::FakeOutputs *outputs = nullptr;
};

TEST_F(StatsTest, WithoutAnyOutputNothingIsUpdated)
{
    double usage = 50.0;
    os_testing_set_cpu_usage(&usage);
    // No output is in either slot, so even the CPU label stays empty despite the faked 50 % usage.
    VYNBasicStats stats(nullptr, false);
    EXPECT_EQ(Cpu(stats)->text(), "");
    EXPECT_EQ(Status(stats, 0)->text(), "");
    for (QLabel *label : WebRTCLabels(stats))
        EXPECT_EQ(label->text(), "");
}

TEST_F(StatsTest, CpuDiskAndMemoryAreFormattedAndMarked)
{
    // With a recording output present, a new panel fills its labels as it is built.
    AddOutput(&BasicOutputHandler::recordOutput, "rec");

    struct CpuCase {
        double usage;
        const char *text;
    } cpuCases[] = {{123.4, "123.4%"}, {180.0, "180.0%"}, {0.5, "0.5%"}, {12.34, "12.3%"}, {0.0, "0.0%"}};
    // A new panel is built for each case because the CPU text is read at construction. Usage
    // prints with one decimal, so 12.34 reads 12.3%.
    for (const CpuCase &c : cpuCases) {
        os_testing_set_cpu_usage(&c.usage);
        VYNBasicStats stats(nullptr, true);
        EXPECT_EQ(Cpu(stats)->text(), c.text) << c.usage;
    }

    constexpr uint64_t GiB = 1ULL << 30;
    struct DiskCase {
        uint64_t bytes;
        const char *text;
        const char *theme;
    } diskCases[] = {
        {GiB + 1, "1.0 GB", "warning"},  {GiB, "1024.0 MB", "warning"},
        {GiB - 1, "1024.0 MB", "error"}, {GiB * 9 / 2, "4.5 GB", "warning"},
        {GiB * 5, "5.0 GB", ""},         {(1ULL << 40) + 1, "1.0 TB", ""},
        {0, "0.0 MB", "error"},
    };
    // The cases show the marks: error below 1 GiB, warning from 1 GiB up to under 5 GiB, and no
    // mark from 5 GiB. The unit steps up only past 1024 of the smaller one, so exactly 1 GiB reads
    // 1024.0 MB and one byte more reads 1.0 GB.
    VYNBasicStats stats(nullptr, true);
    for (const DiskCase &c : diskCases) {
        os_testing_set_free_disk_space(&c.bytes);
        stats.Update();
        EXPECT_EQ(Disk(stats)->text(), c.text) << c.bytes;
        EXPECT_EQ(Theme(Disk(stats)), c.theme) << c.bytes;
    }

    // 300 × 2^20 bytes reads 300.0 MB, so a megabyte here is 2^20 bytes.
    uint64_t resident = 300ULL << 20;
    os_testing_set_proc_resident_size(&resident);
    stats.Update();
    EXPECT_EQ(Memory(stats)->text(), "300.0 MB");
}

TEST_F(StatsTest, StreamRowShowsDropsBytesAndRateAndResetStartsFromZero)
{
    vyn_output_t *stream = AddOutput(&BasicOutputHandler::streamOutput, "stream");
    // The bitrate comes from byte deltas over this faked clock in nanoseconds, so each step below
    // sets the time by hand.
    uint64_t now = 1000000000ULL;
    os_testing_set_time_ns(now);

    VYNBasicStats stats(nullptr, false);
    EXPECT_EQ(Status(stats, 0)->text(), QTStr("Basic.Stats.Status.Inactive"));
    // With no recording output, that row reads Inactive with zero bytes and zero rate.
    EXPECT_EQ(Status(stats, 1)->text(), QTStr("Basic.Stats.Status.Inactive")) << "no recording output";
    EXPECT_EQ(Sent(stats, 1)->text(), "0.0 MB");
    EXPECT_EQ(Bitrate(stats, 1)->text(), "0 kb/s");

    struct Case {
        long long dropped, total;
        const char *text, *theme;
    } cases[] = {
        {10, 100, "10 / 100 (10.0%)", "error"},
        {2, 100, "2 / 100 (2.0%)", "warning"},
        {1, 100, "1 / 100 (1.0%)", ""},
        {0, 0, "0 / 0 (0.0%)", ""},
    };
    // Each case sets absolute counters. At 0 of 0 the share reads 0.0% and is unmarked, with no
    // division by zero.
    for (const Case &c : cases) {
        SetOutputStats(stream, 0, c.dropped, c.total);
        stats.Update();
        EXPECT_EQ(Dropped(stats)->text(), c.text);
        EXPECT_EQ(Theme(Dropped(stats)), c.theme) << c.text;
    }

    // One second later 125000 more bytes: 1000 kb/s; a second update within
    // 10 ms reads 0.
    SetOutputStats(stream, 3 << 20, 0, 0);
    now += 1000000000ULL;
    os_testing_set_time_ns(now);
    stats.Update();
    // The earlier update at 3 MiB is the baseline. 125000 bytes over 1 s is 1000000 bits, which
    // reads 1000 kb/s. The total (3 × 1048576 + 125000) / 1048576 ≈ 3.12 reads 3.1 MB.
    SetOutputStats(stream, (3 << 20) + 125000, 0, 0);
    now += 1000000000ULL;
    os_testing_set_time_ns(now);
    stats.Update();
    EXPECT_EQ(Bitrate(stats, 0)->text(), "1000 kb/s");
    EXPECT_EQ(Sent(stats, 0)->text(), "3.1 MB");
    now += 5000000ULL;
    os_testing_set_time_ns(now);
    stats.Update();
    EXPECT_EQ(Bitrate(stats, 0)->text(), "0 kb/s");

    // After a reset every counter reads zero.
    SetOutputStats(stream, 0, 10, 100);
    stats.Update();
    EXPECT_EQ(Dropped(stats)->text(), "10 / 100 (10.0%)");
    // Reset takes the current counters as a baseline. The next reading of 13 / 150 then shows the
    // difference, 3 / 50 = 6.0%.
    stats.Reset();
    EXPECT_EQ(Dropped(stats)->text(), "0 / 0 (0.0%)");
    EXPECT_EQ(Skipped(stats)->text(), "0 / 0 (0.0%)");
    EXPECT_EQ(Missed(stats)->text(), "0 / 0 (0.0%)");
    SetOutputStats(stream, 0, 13, 150);
    stats.Update();
    EXPECT_EQ(Dropped(stats)->text(), "3 / 50 (6.0%)");

    // Counters that went back (the output restarted) are shown whole.
    SetOutputStats(stream, 0, 1, 20);
    // 1 / 20 is below the 10 / 100 baseline, so the difference is dropped and the raw counters are
    // shown, at 5.0%.
    stats.Update();
    EXPECT_EQ(Dropped(stats)->text(), "1 / 20 (5.0%)");
}

// Every share of lost frames counts them against the frames that were due,
// whichever counter the engine keeps them apart in: frames missed in
// rendering were never rendered, so the due are the rendered and the missed;
// the video output and the stream count the frames they skipped or dropped
// among those they had. A busy machine misses more frames than it renders,
// and no share ever reads above 100 %.
TEST_F(StatsTest, EveryShareOfLostFramesCountsThemAgainstTheFramesThatWereDue)
{
    vyn_output_t *stream = AddOutput(&BasicOutputHandler::streamOutput, "stream");
    ASSERT_EQ(vyn_test::ResetVideo(64, 36), VYN_VIDEO_SUCCESS);
    // Manual frames keep the renderer from adding counts, so vyn_test_count_frames alone decides
    // what the panel reads.
    vyn_video_set_manual_frames(true);
    VYNBasicStats stats(nullptr, false);

    struct Case {
        uint32_t rendered, missed;
        const char *missedText, *missedTheme;
        uint32_t delivered, skipped;
        const char *skippedText, *skippedTheme;
        long long total, dropped;
        const char *droppedText, *droppedTheme;
    } cases[] = {
        {353, 608, "608 / 961 (63.3%)", "error", 100, 10, "10 / 100 (10.0%)", "error", 100, 10, "10 / 100 (10.0%)",
         "error"},
        {98, 2, "2 / 100 (2.0%)", "warning", 200, 3, "3 / 200 (1.5%)", "warning", 200, 3, "3 / 200 (1.5%)", "warning"},
        {0, 5, "5 / 5 (100.0%)", "error", 0, 0, "0 / 0 (0.0%)", "", 0, 0, "0 / 0 (0.0%)", ""},
        {1000, 0, "0 / 1000 (0.0%)", "", 1000, 0, "0 / 1000 (0.0%)", "", 1000, 0, "0 / 1000 (0.0%)", ""},
        // Counters read one after the other: more lost than counted.
        {10, 10, "10 / 20 (50.0%)", "error", 3, 5, "5 / 5 (100.0%)", "error", 20, 30, "30 / 30 (100.0%)", "error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.missedText);
        // The stream is zeroed before Reset, so each case's baseline is zero for all three
        // counters.
        SetOutputStats(stream, 0, 0, 0);
        stats.Reset();
        ASSERT_EQ(Missed(stats)->text(), "0 / 0 (0.0%)");
        ASSERT_EQ(Skipped(stats)->text(), "0 / 0 (0.0%)");

        vyn_test_count_frames(c.rendered, c.missed, c.delivered, c.skipped);
        SetOutputStats(stream, 0, c.dropped, c.total);
        stats.Update();
        // For the first case, missed 608 against 353 + 608 = 961 due gives 63.3%. In the last
        // case, 5 skipped of 3 delivered and 30 dropped of 20 total raise the denominator to the
        // lost count, capping the share at 100%.
        EXPECT_EQ(Missed(stats)->text().toStdString(), c.missedText);
        EXPECT_EQ(Theme(Missed(stats)), c.missedTheme);
        EXPECT_EQ(Skipped(stats)->text().toStdString(), c.skippedText);
        EXPECT_EQ(Theme(Skipped(stats)), c.skippedTheme);
        EXPECT_EQ(Dropped(stats)->text().toStdString(), c.droppedText);
        EXPECT_EQ(Theme(Dropped(stats)), c.droppedTheme);
    }
    // Automatic frames are restored for the tests that follow.
    vyn_video_set_manual_frames(false);
}

TEST_F(StatsTest, WebRTCGridShowsZeroWithoutAStreamAndFormatsItsCounters)
{
    // The recording slot is filled, but there is no stream, so each grid counter shows its zero
    // form.
    AddOutput(&BasicOutputHandler::recordOutput, "rec");
    VYNBasicStats stats(nullptr, false);
    std::vector<QLabel *> labels = WebRTCLabels(stats);
    ASSERT_EQ(labels.size(), 17u);
    int kilobyteRows = 0;
    for (QLabel *label : labels) {
        EXPECT_TRUE(label->text() == "0" || label->text() == "0 kB") << label->text().toStdString();
        kilobyteRows += label->text() == "0 kB";
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    }
    EXPECT_EQ(kilobyteRows, 4) << "transport sent and received, audio and video bytes";

    struct Case {
        uint64_t value;
        bool kilobytes;
        const char *text;
    } cases[] = {
        {1023, true, "0 kB"},
        {1024, true, "1 kB"},
        {1048575, true, "1023 kB"},
        {4294967295u, false, "4294967295"},
        {0, false, "0"},
        {18446744073709551615ull, false, "18446744073709551615"},
    };
    // Kilobytes divide by 1024 and round down: 1023 reads 0 kB and 1048575 reads 1023 kB. Raw
    // counters print in full, up to the largest 64-bit value.
    for (const Case &c : cases)
        EXPECT_EQ(WebRTCValueText(c.value, c.kilobytes), c.text) << c.value;
}

TEST_F(StatsTest, RecordingTimeLeftIsEstimatedFromTheSampledBitrate)
{
    AddOutput(&BasicOutputHandler::recordOutput, "rec");
    VYNBasicStats stats(nullptr, false);
    EXPECT_FALSE(TimeLeftTimer(stats)->isActive());

    // The static frontend handler is called with the panel as its data, standing in for a
    // recording start. It starts the 30 s estimate timer and shows the Calculating text.
    VYNBasicStats::VYNFrontendEvent(VYN_FE_RECORDING_STARTED, &stats);
    EXPECT_TRUE(TimeLeftTimer(stats)->isActive());
    EXPECT_EQ(TimeLeftTimer(stats)->interval(), 30000);
    EXPECT_EQ(TimeLeft(stats)->text(), QTStr("Calculating"));

    // 8000 kb/s writes a million bytes a second.
    Samples(stats) = {6000.0, 10000.0};
    // Samples 6000 and 10000 average to 8000 kb/s, one million bytes per second. The disk holds 2
    // h 30 min 59 s of that, and the estimate drops the seconds, leaving 2 h 30. The samples are
    // then cleared for the next period.
    FreeDisk(stats) = 1000000ULL * (2 * 3600 + 30 * 60 + 59);
    stats.RecordingTimeLeft();
    EXPECT_EQ(TimeLeft(stats)->text(), MakeTimeLeftText(2, 30));
    EXPECT_TRUE(Samples(stats).empty());

    // A period without samples leaves the estimate as it is.
    stats.RecordingTimeLeft();
    EXPECT_EQ(TimeLeft(stats)->text(), MakeTimeLeftText(2, 30));

    // A recording stop halts the estimate timer and blanks its label.
    VYNBasicStats::VYNFrontendEvent(VYN_FE_RECORDING_STOPPED, &stats);
    EXPECT_FALSE(TimeLeftTimer(stats)->isActive());
    EXPECT_EQ(TimeLeft(stats)->text(), "");

    EXPECT_EQ(MakeTimeLeftText(1, 5), QString("1 %1, 5 %2").arg(QTStr("Hours"), QTStr("Minutes")));
    EXPECT_EQ(MakeMissedFramesText(3, 7, 42.857), "3 / 7 (42.9%)");
}

TEST_F(StatsTest, UpdatesRunWhileVisibleAndAfterAReset)
{
    AddOutput(&BasicOutputHandler::recordOutput, "rec");
    // The panel is made on the heap because closing deletes it. The QPointer turns null once that
    // happens.
    auto *stats = new VYNBasicStats(nullptr, true);
    QPointer<VYNBasicStats> guard = stats;
    EXPECT_FALSE(UpdateTimer(*stats)->isActive());
    stats->show();
    // The 2 s update timer runs only while the panel is shown.
    EXPECT_TRUE(UpdateTimer(*stats)->isActive());
    EXPECT_EQ(UpdateTimer(*stats)->interval(), 2000);
    stats->hide();
    EXPECT_FALSE(UpdateTimer(*stats)->isActive());
    stats->Reset();
    EXPECT_TRUE(UpdateTimer(*stats)->isActive()) << "a reset restarts updates also while hidden";

    // The window instance has Reset and Close; closing deletes it.
    QStringList buttons;
    for (QPushButton *button : stats->findChildren<QPushButton *>())
        buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{QTStr("Reset"), QTStr("Close")}));
    stats->show();
    stats->close();
    ASSERT_TRUE(ProcessUntil([&] {
        // Deferred deletes are sent by hand here, since processEvents outside the loop that posted
        // them does not deliver them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }));

    // A panel built with false has a single button in place of Reset and Close.
    VYNBasicStats docked(nullptr, false);
    EXPECT_EQ(docked.findChildren<QPushButton *>().size(), 1);
}
