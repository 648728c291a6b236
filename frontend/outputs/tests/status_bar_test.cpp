/*
 * Tests the main window's status bar against a stream output of the test kind and a clock that the
 * test moves by hand. SetUp points the bar's clockNs at the static counter Now, so the LIVE and
 * REC clocks advance only through Advance. SetUp also binds View, a struct of references to the
 * bar's inner fields, so tests can read and write them directly. Tick advances the clock and then
 * calls UpdateStatusBar itself rather than waiting for the timer. RunningStream starts a real
 * output, and Script calls that output's procedures to feed it stats and reconnect events;
 * TearDown force-stops it before the base fixture's teardown.
 */
#include "output_control_fixture.hpp"
#include "output_handler_fixture.hpp"

#include <QLabel>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

#include <callback/calldata.h>
#include <callback/proc.h>
#include <vyn.hpp>

class StatusBarTest : public OutputControlTest
{
protected:
    // The bar's inner state, as the tests read and set it.
    struct View {
        // A QPointer reads as null once the timer object is deleted, which is how the tests check
        // that the bar has stopped ticking.
        QPointer<QTimer> &tickTimer;
        bool &isActive;
        int &baseSkippedFrames;
        int &baseTotalFrames;
        int &lastSkippedDelta;
        uint64_t &lastTotalBytes;
        uint64_t &lastBytesTimeNs;
        // The congestion value carried over from the last update; the colour test writes it
        // directly to fix the "previous" input of each case.
        float &prevCongestion;
        int &reconnectAttempt;
        int &reconnectCountdown;
        int &delayStartingSec;
        QLabel *&bitrateLabel;
        QLabel *&congestionSquare;
        QLabel *&cpuLabel;
        QLabel *&delayLabel;
        QLabel *&recordClockLabel;
        QLabel *&recordIconLabel;
        QLabel *&streamClockLabel;
        QLabel *&streamIconLabel;
        QPixmap &greenSquare;
        QPixmap &greySquare;
        QPixmap &transparentSquare;
        QPixmap &recordingActiveIcon;
        QPixmap &recordingPauseIcon;
        QPixmap &recordingPauseInactiveIcon;
        QPixmap &streamingActiveIcon;
        QPixmap &streamingInactiveIcon;
    };

    // Binds each reference in View to the matching member of b, in View's field order as aggregate
    // initialisation requires. The View is only valid while b lives.
    static View Peek(VYNBasicStatusBar *b)
    {
        return View{b->tickTimer,
                    b->isActive,
                    b->baseSkippedFrames,
                    b->baseTotalFrames,
                    b->lastSkippedDelta,
                    b->lastTotalBytes,
                    b->lastBytesTimeNs,
                    b->prevCongestion,
                    b->reconnectAttempt,
                    b->reconnectCountdown,
                    b->delayStartingSec,
                    b->bitrateLabel,
                    b->congestionSquare,
                    b->cpuLabel,
                    b->delayLabel,
                    b->recordClockLabel,
                    b->recordIconLabel,
                    b->streamClockLabel,
                    b->streamIconLabel,
                    b->greenSquare,
                    b->greySquare,
                    b->transparentSquare,
                    b->recordingActiveIcon,
                    b->recordingPauseIcon,
                    b->recordingPauseInactiveIcon,
                    b->streamingActiveIcon,
                    b->streamingInactiveIcon};
    }

    // These forward to the bar's own update steps, so a test can run one step without the rest of
    // a tick.
    void UpdateDelayMsg() { bar->UpdateDelayMsg(); }
    void UpdateDroppedFrames() { bar->UpdateDroppedFrames(); }

    // The base SetUp builds the main window first, and bar comes from its form. Now is a
    // function-local static that persists from test to test, so it is reset here to 1000 s before
    // the clock is installed.
    void SetUp() override
    {
        OutputControlTest::SetUp();
        bar = Form()->statusbar;
        view = std::make_unique<View>(Peek(bar));
        Now() = 1000 * NsPerSecond;
        // The lambda captures nothing; it reads the shared static, so every later Advance shows up
        // in the bar.
        bar->clockNs = [] { return Now(); };
    }

    // The clock the bar's LIVE and REC clocks read; it moves only when a
    // test moves it.
    static constexpr uint64_t NsPerSecond = 1000000000ULL;
    static uint64_t &Now()
    {
        static uint64_t now;
        return now;
    }
    // Milliseconds to nanoseconds: Advance(1044) adds 1,044,000,000 ns to Now.
    static void Advance(uint64_t ms) { Now() += ms * 1000000ULL; }

    // One tick of the bar's timer, `ms` after the last.
    void Tick(uint64_t ms = 1000)
    {
        // The clock moves before the update so that UpdateStatusBar reads the new time.
        Advance(ms);
        bar->UpdateStatusBar();
    }

    void TearDown() override
    {
        // Only tests that created an output stop it; this runs before the base teardown.
        if (stream)
            vyn_output_force_stop(stream);
        OutputControlTest::TearDown();
    }

    // A stream output of the test kind that runs, so its signals and counters
    // are real. It is active from the start call on, but it resets its
    // statistics as it starts on its own thread: the test goes on once it
    // has started, or statistics it sets may be reset under it.
    vyn_output_t *RunningStream()
    {
        stream = VYNOutput::Adopt(vyn_output_create("test_output", "stream", nullptr, nullptr));
        // Atomic, because the start signal fires on the output's own thread while this thread
        // polls.
        std::atomic<bool> started = false;
        // Connected before vyn_output_start so the start signal cannot fire unseen.
        VYNSignal startSignal(
            vyn_output_get_signal_handler(stream), "start",
            [](void *data, calldata_t *) { static_cast<std::atomic<bool> *>(data)->store(true); }, &started);
        EXPECT_TRUE(vyn_output_start(stream));
        EXPECT_TRUE(ProcessUntil([&] { return started.load(); }));
        // The callback holds the address of the local `started`, so it is disconnected before that
        // variable goes out of scope.
        startSignal.Disconnect();
        // The fake handler now reports this output as the running stream, as a real handler would
        // once its stream is live.
        outputs->streamOutput = stream;
        outputs->streamingActive = true;
        return stream;
    }

    // Builds a calldata, lets fill set its fields, calls the named procedure on the stream's proc
    // handler and frees the calldata. stream must already be set.
    void Script(const char *procedure, const std::function<void(calldata_t *)> &fill)
    {
        calldata_t cd;
        calldata_init(&cd);
        fill(&cd);
        proc_handler_call(vyn_output_get_proc_handler(stream), procedure, &cd);
        calldata_free(&cd);
    }

    // Reports zero bytes and frames with the given congestion, then waits until the output's own
    // getter returns exactly that value before the test goes on.
    void SetCongestion(float congestion)
    {
        Script("script_stats", [&](calldata_t *cd) {
            calldata_set_int(cd, "total_bytes", 0);
            calldata_set_int(cd, "dropped_frames", 0);
            calldata_set_int(cd, "total_frames", 0);
            calldata_set_float(cd, "congestion", congestion);
            calldata_set_int(cd, "connect_time_ms", 0);
        });
        ASSERT_TRUE(ProcessUntil([&] { return vyn_output_get_congestion(stream) == congestion; }));
    }

    // The colour of one pixel at (10, 10) stands for the whole square.
    QColor SquareColor() const { return view->congestionSquare->pixmap().toImage().pixelColor(10, 10); }
    // QPixmap has no equality operator, so both pixmaps are converted to images and compared pixel
    // by pixel.
    static bool Shows(QLabel *label, const QPixmap &pixmap) { return label->pixmap().toImage() == pixmap.toImage(); }

    VYNBasicStatusBar *bar = nullptr;
    std::unique_ptr<View> view;
    // Held by the fixture so TearDown can force-stop it whatever the test did.
    VYNOutput stream;
};

TEST_F(StatusBarTest, ClocksCountTheirOwnOutputs)
{
    bar->StreamStarted(RunningStream());
    EXPECT_TRUE(view->tickTimer);
    EXPECT_TRUE(Shows(view->streamIconLabel, view->streamingActiveIcon));
    EXPECT_TRUE(Shows(view->congestionSquare, view->greySquare));
    // The stream started at 1000 s, and this tick reads 1001 s, one second of LIVE.
    Tick();
    EXPECT_EQ(view->streamClockLabel->text(), "LIVE: 00:00:01");

    // The handler's flag is set before RecordingStarted, as it would be by the time a real output
    // reports starting.
    outputs->recordingActive = true;
    bar->RecordingStarted(stream);
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 00:00:00") << "the recording clock starts at zero";
    Tick();
    EXPECT_EQ(view->streamClockLabel->text(), "LIVE: 00:00:02");
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 00:00:01");

    // Long streams show every hour digit.
    int width = view->streamClockLabel->minimumWidth();
    // (100 × 3600 − 2) s is 359,998 s. LIVE goes from 2 s to 360,000 s, which is 100:00:00, and
    // REC goes from 1 s to 359,999 s, which is 99:59:59.
    Tick((100 * 3600 - 2) * 1000);
    EXPECT_EQ(view->streamClockLabel->text(), "LIVE: 100:00:00");
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 99:59:59");
    EXPECT_GE(view->streamClockLabel->minimumWidth(), width);

    // The stream stops, the recording goes on: only the live clock resets.
    SetCongestion(0.0f);
    Tick();
    ASSERT_TRUE(Shows(view->congestionSquare, view->greenSquare));
    outputs->streamingActive = false;
    bar->StreamStopped();
    EXPECT_EQ(view->streamClockLabel->text(), "LIVE: 00:00:00");
    EXPECT_TRUE(Shows(view->streamIconLabel, view->streamingInactiveIcon));
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 100:00:00");
    EXPECT_TRUE(Shows(view->congestionSquare, view->greenSquare)) << "kept while the recording runs";
    EXPECT_TRUE(view->tickTimer);

    outputs->recordingActive = false;
    bar->RecordingStopped();
    // The timer is gone once no output is active, and the QPointer reads null.
    EXPECT_FALSE(view->tickTimer);
    EXPECT_FALSE(view->isActive);
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 00:00:00");
    EXPECT_TRUE(Shows(view->congestionSquare, view->transparentSquare));
}

TEST_F(StatusBarTest, PausedRecordingClockStandsStillAndTheIconBlinks)
{
    vyn_output_t *record = RunningStream();
    // RunningStream marks streaming active; clearing the flag leaves the recording as the only
    // active output.
    outputs->streamingActive = false;
    outputs->recordingActive = true;
    bar->RecordingStarted(record);
    Tick(65 * 1000);
    ASSERT_EQ(view->recordClockLabel->text(), "REC: 00:01:05");

    // The global flag is what the front-end's pause query reads; it is set before RecordingPaused
    // as a real pause would do.
    recording_paused = true;
    bar->RecordingPaused();
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 00:01:05 (PAUSED)");
    EXPECT_TRUE(Shows(view->recordIconLabel, view->recordingPauseIcon));
    // While paused, the icon switches between its two pause pictures on each tick.
    Tick();
    EXPECT_TRUE(Shows(view->recordIconLabel, view->recordingPauseInactiveIcon));
    Tick();
    EXPECT_TRUE(Shows(view->recordIconLabel, view->recordingPauseIcon));
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 00:01:05 (PAUSED)");

    recording_paused = false;
    bar->RecordingUnpaused();
    EXPECT_TRUE(Shows(view->recordIconLabel, view->recordingActiveIcon));
    // The paused seconds are not counted: 65 s before the pause plus this tick's 1 s gives 1:06.
    Tick();
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 00:01:06");
}

TEST_F(StatusBarTest, ClocksShowTheTimeSinceTheOutputStartedHoweverLateTheTicksCome)
{
    // A busy machine delivers the one-second tick late, every time: 160
    // ticks in 167 seconds.
    bar->StreamStarted(RunningStream());
    outputs->recordingActive = true;
    bar->RecordingStarted(stream);
    // 160 × 1044 ms is 167.04 s, which is 2:47. Counting ticks instead of reading the clock would
    // show 2:40.
    for (int i = 0; i < 160; i++)
        Tick(1044);
    EXPECT_EQ(view->streamClockLabel->text(), "LIVE: 00:02:47");
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 00:02:47");

    // One tick after a stall shows all the time that passed.
    Tick(10500);
    EXPECT_EQ(view->streamClockLabel->text(), "LIVE: 00:02:57");
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 00:02:57");

    // A pause of 30.5 seconds, ticked late, is not recording time; the
    // stream's clock goes on.
    recording_paused = true;
    bar->RecordingPaused();
    // 25 × 1220 ms is 30.5 s paused. The next tick of 1.6 s brings LIVE to 177.54 + 30.5 + 1.6 =
    // 209.64 s (3:29) and REC to 177.54 + 1.6 = 179.14 s (2:59).
    for (int i = 0; i < 25; i++)
        Tick(1220);
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 00:02:57 (PAUSED)");
    recording_paused = false;
    bar->RecordingUnpaused();
    Tick(1600);
    EXPECT_EQ(view->streamClockLabel->text(), "LIVE: 00:03:29");
    EXPECT_EQ(view->recordClockLabel->text(), "REC: 00:02:59");

    // The tick itself never comes early, which would show a second less.
    ASSERT_TRUE(view->tickTimer);
    // A coarse timer may fire early, just before a second is complete, and the clock would then
    // lag by a second for that tick.
    EXPECT_EQ(view->tickTimer->timerType(), Qt::PreciseTimer);
}

TEST_F(StatusBarTest, CongestionSquareColours)
{
    bar->StreamStarted(RunningStream());
    struct Case {
        float previous;
        float current;
        QColor colour;
    } cases[] = {
        {0.0f, 0.0f, QColor(0, 255, 0)},
        {0.0f, 1.0f, QColor(255, 0, 0)},
        {0.25f, 0.25f, QColor(127, 255, 0)},
        {0.8f, 0.2f, QColor(255, 255, 0)},
        // Single-precision arithmetic, cut towards zero: (1 - 0.6) x 2 x 255 is 203.99...
        {0.6f, 0.6f, QColor(255, 203, 0)},
    };
    // For each case, previous is written after the congestion has arrived and before the update,
    // so both inputs are fixed. The update is then expected to store current as the next previous.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.previous) + " -> " + std::to_string(c.current));
        SetCongestion(c.current);
        view->prevCongestion = c.previous;
        UpdateDroppedFrames();
        EXPECT_EQ(SquareColor(), c.colour);
        EXPECT_EQ(view->prevCongestion, c.current);
    }
}

TEST_F(StatusBarTest, ReconnectCountsDownThenAttemptsAndSucceeds)
{
    bar->StreamStarted(RunningStream());
    // The output's test procedure starts a reconnect with a 10-second timeout; the bar learns of
    // it through a signal, so the test waits for the attempt count.
    Script("script_reconnect", [](calldata_t *cd) { calldata_set_int(cd, "timeout_sec", 10); });
    ASSERT_TRUE(ProcessUntil([this] { return view->reconnectAttempt == 1; }));
    EXPECT_EQ(view->reconnectCountdown, 10);

    // The first tick shows the full 10, so the countdown reaches 1 on the tenth tick and the
    // eleventh tick shows the attempt message.
    for (int left = 10; left >= 1; left--) {
        Tick();
        EXPECT_EQ(bar->currentMessage(), QTStr("Basic.StatusBar.Reconnecting").arg(1).arg(left));
    }
    Tick();
    EXPECT_EQ(bar->currentMessage(), QTStr("Basic.StatusBar.AttemptingReconnect").arg(1));

    // A second reconnect event raises the attempt count to 2, and a success sets both the attempt
    // count and the countdown back to 0.
    Script("script_reconnect", [](calldata_t *cd) { calldata_set_int(cd, "timeout_sec", 10); });
    ASSERT_TRUE(ProcessUntil([this] { return view->reconnectAttempt == 2; }));

    Script("script_reconnect_success", [](calldata_t *) {});
    ASSERT_TRUE(ProcessUntil([this] { return view->reconnectAttempt == 0; }));
    EXPECT_EQ(bar->currentMessage(), QTStr("Basic.StatusBar.ReconnectSuccessful"));
    EXPECT_EQ(view->reconnectCountdown, 0);

    // The next bit rate comes on the third tick.
    uint64_t clearedAt = view->lastBytesTimeNs;
    Tick();
    Tick();
    EXPECT_EQ(view->lastBytesTimeNs, clearedAt);
    Tick();
    EXPECT_GT(view->lastBytesTimeNs, clearedAt);
}

// A real stream whose server goes away: the bar counts the engine's reconnect
// down, the square turns red, and the frames rendered meanwhile are not
// reported as an overload.
TEST_F(StatusBarTest, LostStreamShowsItsReconnectAndNoOverload)
{
    // A 320×180 canvas for both the base and output size, applied by the audio and video resets
    // below.
    for (const char *key : {"BaseCX", "OutputCX"})
        config_set_uint(main->Config(), "Video", key, 320);
    for (const char *key : {"BaseCY", "OutputCY"})
        config_set_uint(main->Config(), "Video", key, 180);
    ASSERT_TRUE(main->ResetAudio());
    ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);

    auto server = std::make_unique<output_handler_test::StreamServer>();
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "server", server->Url().c_str());
    vyn_data_set_string(settings, "key", "test-key");
    VYNServiceAutoRelease service = vyn_service_create("rtmp_custom", "lost_service", settings, nullptr);
    VYNEncoderAutoRelease video = vyn_video_encoder_create("vyn_x264", "lost_video", nullptr, nullptr);
    VYNEncoderAutoRelease audio = vyn_audio_encoder_create("ffmpeg_aac", "lost_audio", nullptr, 0, nullptr);
    stream = VYNOutput::Adopt(vyn_output_create("rtmp_output", "lost_stream", nullptr, nullptr));
    vyn_output_set_video_encoder(stream, video);
    vyn_output_set_audio_encoder(stream, audio, 0);
    vyn_output_set_service(stream, service);
    // With this call, the first tick after the loss expects a countdown of 10.
    vyn_output_set_reconnect_settings(stream, 5, 10);
    ASSERT_TRUE(vyn_output_start(stream));
    // The connection counts as up only once the server has received bytes.
    ASSERT_TRUE(ProcessUntil([&] { return server->Bytes() > 0; }));
    outputs->streamOutput = stream;
    outputs->streamingActive = true;
    bar->StreamStarted(stream);

    // Destroying the server drops the connection, and the output is expected to start its first
    // reconnect.
    server.reset();
    ASSERT_TRUE(ProcessUntil([this] { return view->reconnectAttempt == 1; }));
    EXPECT_TRUE(vyn_output_reconnecting(stream));
    // Snapshots taken before more than 20 further frames are rendered. The skipped count must not
    // change across that span, although rendering goes on while the output reconnects.
    uint32_t skipped = video_output_get_skipped_frames(vyn_get_video());
    uint32_t rendered = vyn_get_total_frames();
    ASSERT_TRUE(ProcessUntil([&] { return vyn_get_total_frames() > rendered + 20; }));

    Tick();
    EXPECT_EQ(bar->currentMessage(), QTStr("Basic.StatusBar.Reconnecting").arg(1).arg(10));
    EXPECT_EQ(SquareColor(), QColor(255, 0, 0)) << "nothing goes out while the server is gone";
    EXPECT_EQ(video_output_get_skipped_frames(vyn_get_video()), skipped) << "no overload while reconnecting";
    Tick();
    EXPECT_EQ(bar->currentMessage(), QTStr("Basic.StatusBar.Reconnecting").arg(1).arg(9));
}

TEST_F(StatusBarTest, BitRateComesOnTheSecondTickAndTheLabelNeverNarrows)
{
    bar->StreamStarted(RunningStream());
    Tick();
    EXPECT_TRUE(view->bitrateLabel->text().isEmpty());
    Tick();
    EXPECT_TRUE(view->bitrateLabel->text().startsWith("kb/s: "));

    // A counter that went back counts from zero instead of wrapping.
    view->lastTotalBytes = uint64_t(1) << 40;
    Tick();
    Tick();
    EXPECT_EQ(view->bitrateLabel->text(), "kb/s: 0");
    EXPECT_EQ(view->lastTotalBytes, 0u);
}

TEST_F(StatusBarTest, DelayCountdowns)
{
    outputs->streamOutput = RunningStream();
    // The delay start alone makes the bar active and starts the LIVE clock, which is why one tick
    // shows both 19 seconds left and 00:00:01.
    main->StreamDelayStarting(20);
    EXPECT_EQ(view->delayLabel->text(), QTStr("Basic.StatusBar.DelayStartingIn").arg(20));
    EXPECT_TRUE(view->isActive) << "the stream output is held from the start of the delay";
    Tick();
    EXPECT_EQ(view->delayLabel->text(), QTStr("Basic.StatusBar.DelayStartingIn").arg(19));
    EXPECT_EQ(view->streamClockLabel->text(), "LIVE: 00:00:01");

    main->StreamingStart();
    Tick();
    EXPECT_EQ(view->streamClockLabel->text(), "LIVE: 00:00:02") << "the clock is not restarted";

    // With no seconds left to count, UpdateDelayMsg falls back to showing just the delay length.
    view->delayStartingSec = 0;
    UpdateDelayMsg();
    EXPECT_EQ(view->delayLabel->text(), QTStr("Basic.StatusBar.Delay").arg(20));

    // A stop during a start countdown shows both numbers. Once delayStartingSec is 0, the tick
    // shows only the stop countdown, one second down from 20.
    view->delayStartingSec = 5;
    main->StreamDelayStopping(20);
    EXPECT_EQ(view->delayLabel->text(), QTStr("Basic.StatusBar.DelayStartingStoppingIn").arg(20).arg(5));
    view->delayStartingSec = 0;
    Tick();
    EXPECT_EQ(view->delayLabel->text(), QTStr("Basic.StatusBar.DelayStoppingIn").arg(19));
}

TEST_F(StatusBarTest, SkippedFramesWarnForFourSeconds)
{
    bar->StreamStarted(RunningStream());
    video_t *video = vyn_get_video();
    int skipped = int(video_output_get_skipped_frames(video));
    int total = int(video_output_get_total_frames(video));

    // Eleven frames skipped of a hundred since activation.
    view->baseSkippedFrames = skipped - 11;
    view->baseTotalFrames = total - 100;
    view->lastSkippedDelta = 0;
    Tick();
    EXPECT_EQ(bar->currentMessage(), QTStr("HighResourceUsage"));
    EXPECT_EQ(view->lastSkippedDelta, 11);

    // Ten more are not enough for a second warning.
    bar->clearMessage();
    // The delta since activation grows from 11 to 21. lastSkippedDelta still holds 11, so this
    // tick adds only 10 new skips, which the test expects to raise no warning.
    view->baseSkippedFrames -= 10;
    Tick();
    EXPECT_TRUE(bar->currentMessage().isEmpty());
}

TEST_F(StatusBarTest, CpuLabelWithoutTheMainWindowStaysAsItIs)
{
    // A bar with no parent has no main window to ask, so the update leaves the label at its
    // initial text.
    VYNBasicStatusBar orphan(nullptr);
    orphan.UpdateCPUUsage();
    EXPECT_EQ(Peek(&orphan).cpuLabel->text(), "CPU: 0.0%, 0.00 fps");

    bar->UpdateCPUUsage();
    EXPECT_TRUE(view->cpuLabel->text().startsWith("CPU: "));
    EXPECT_TRUE(view->cpuLabel->text().endsWith(" fps"));
}

TEST_F(StatusBarTest, ALongMessageIsShortenedBeforeTheClocksNotCutOffByThem)
{
    // The window is shown and exposed so that the layout gives the permanent labels real
    // positions.
    main->resize(900, 600);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QCoreApplication::processEvents();

    // Where the clocks begin: the message's room ends two pixels before the
    // first permanent widget.
    QWidget *firstPermanent = nullptr;
    // Among the visible direct child labels, the leftmost is taken as the first permanent widget.
    for (QLabel *label : bar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->isVisible() && (!firstPermanent || label->x() < firstPermanent->x()))
            firstPermanent = label;
    }
    ASSERT_NE(firstPermanent, nullptr);
    const int roomEnd = firstPermanent->x() - 2;
    ASSERT_GT(roomEnd, 100) << "the window leaves room for a message";

    // Reference picture of the bar with no message, compared column by column below.
    QImage empty = bar->grab().toImage();

    // 400 wide glyphs, far wider than any room a 900-pixel window leaves.
    const QString longText = QString("W").repeated(400);
    bar->showMessage(longText);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->currentMessage(), longText) << "the message itself stays whole";

    // The displayed text must end in an ellipsis after a prefix of the message, and its width plus
    // the 6-pixel left offset must stay within roomEnd.
    QString shown = bar->DisplayedMessage();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(longText.startsWith(shown.chopped(1)));
    const int shownWidth = bar->fontMetrics().horizontalAdvance(shown);
    EXPECT_LE(6 + shownWidth, roomEnd);

    // Painted: the text reaches no further than its shortened width, and the
    // strip up to the clocks stays as it was without a message.
    QImage painted = bar->grab().toImage();
    ASSERT_EQ(painted.size(), empty.size());
    // Grabs are in device pixels, so logical x values are multiplied by the ratio of image width
    // to widget width.
    qreal scale = painted.width() / qreal(bar->width());
    auto columnsDiffer = [&](int from, int to) {
        for (int x = int(from * scale); x < int(to * scale); x++)
            for (int y = 0; y < painted.height(); y++)
                if (painted.pixel(x, y) != empty.pixel(x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE(columnsDiffer(6, 6 + shownWidth)) << "the message is drawn";
    // From two pixels past the shortened text up to roomEnd, the painted bar must match the empty
    // one.
    EXPECT_FALSE(columnsDiffer(6 + shownWidth + 2, roomEnd)) << "nothing is cut off at the clocks";

    // A message that fits is shown as it is.
    bar->showMessage("Short");
    EXPECT_EQ(bar->DisplayedMessage(), "Short");
    bar->clearMessage();
    EXPECT_TRUE(bar->DisplayedMessage().isEmpty());
}
