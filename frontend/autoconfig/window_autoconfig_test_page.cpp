/*
 * Runs the wizard's tests on a worker thread, one stage at a time: bandwidth, stream encoder,
 * recording encoder, then the results. NextStage, on the UI thread, joins the finished worker,
 * chooses the next stage from the usage type and the bandwidth-test choice, and starts a new
 * thread; each worker ends by posting NextStage or a failure back. Workers reach the UI only
 * through PostToVisit, which drops posts from an earlier visit of the page, and they share
 * cancelRequested and the output flags with the UI under stateLock, waiting on wakeCondition.
 * TestMode swaps the scene for random noise and restores the saved video and channels when it
 * goes. Results are written into the AutoConfig wizard's fields and shown as rows of a form.
 */
#include "autoconfig/window_autoconfig_test_page.hpp"

#include "autoconfig/window_autoconfig.hpp"
#include "main-window/window_basic_main.hpp"
#include "outputs/audio_encoders.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_autoconfig_test_page.h"

#include <QFormLayout>
#include <QLabel>

#include <graphics/math-extra.h>
#include <util/config-file.h>
#include <util/platform.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

namespace
{
// The engine runs faster than real time under test; the tests' measuring
// windows follow it (a scale of 1 in the program).
std::chrono::nanoseconds Scaled(double seconds)
{
    // The product is truncated to whole nanoseconds: at a scale of 1, Scaled(2.5) is 2,500,000,000
    // ns.
    return std::chrono::nanoseconds(int64_t(seconds * 1e9 * vyn_output_time_scale()));
}

// How long an output may take to report its start or its end before the
// test gives up on it and force-stops it: its own connect time-out and the
// second a stream takes to send what it still holds, with room to spare.
std::chrono::nanoseconds StartCap()
{
    // Only the first term follows the time scale; at a scale of 1 the cap is 20 s.
    return Scaled(10.0) + std::chrono::seconds(10);
}
// Not scaled. Each stop below may wait this long twice, once after the stop and once after a
// force-stop, so a silent output is given up on after at most 20 s.
constexpr std::chrono::seconds stopCap(10);

// The flags a test output's signals set under the page's lock.
struct OutputState {
    // Gives the signal callbacks the lock and condition they share with the worker.
    AutoConfigTestPage *page;
    // Set by the start signal and cleared by the stop signal.
    bool connected = false;
    bool stopped = false;
    // Set only by the deactivate signal, which the encoding test waits on instead of stopped.
    bool deactivated = false;
};

// Called through the output's signal handler; notify_one wakes the one worker waiting on
// wakeCondition, whose predicate then reads the flags under the same lock.
void OutputStarted(void *data, calldata_t *)
{
    auto *state = static_cast<OutputState *>(data);
    std::lock_guard lock(state->page->stateLock);
    state->connected = true;
    state->stopped = false;
    state->page->wakeCondition.notify_one();
}

// Clears connected too, so a stream that ends after starting reads as stopped, not connected.
void OutputStopped(void *data, calldata_t *)
{
    auto *state = static_cast<OutputState *>(data);
    std::lock_guard lock(state->page->stateLock);
    state->connected = false;
    state->stopped = true;
    state->page->wakeCondition.notify_one();
}

// Leaves connected and stopped as they are; only the encoding test watches this flag.
void OutputDeactivated(void *data, calldata_t *)
{
    auto *state = static_cast<OutputState *>(data);
    std::lock_guard lock(state->page->stateLock);
    state->deactivated = true;
    state->page->wakeCondition.notify_one();
}

// Any encoder not listed, such as x264, gets the software label.
QString EncoderText(AutoConfig::Encoder encoder)
{
    switch (encoder) {
    case AutoConfig::Encoder::NVENC:
        return QTStr("Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.H264");
    case AutoConfig::Encoder::QSV:
        return QTStr("Basic.Settings.Output.Simple.Encoder.Hardware.QSV.H264");
    case AutoConfig::Encoder::AMD:
        return QTStr("Basic.Settings.Output.Simple.Encoder.Hardware.AMD.H264");
    case AutoConfig::Encoder::Stream:
        return QTStr("Basic.Settings.Output.Simple.RecordingQuality.Stream");
    default:
        return QTStr("Basic.Settings.Output.Simple.Encoder.Software");
    }
}

// Preference is NVENC, then QSV, then AMD; callers only reach it when hardwareEncodingAvailable is
// true.
AutoConfig::Encoder HardwareEncoder(const AutoConfig *wiz)
{
    if (wiz->nvencAvailable)
        return AutoConfig::Encoder::NVENC;
    if (wiz->qsvAvailable)
        return AutoConfig::Encoder::QSV;
    return AutoConfig::Encoder::AMD;
}
} // namespace

/* ------------------------------------------------------------------------ */
/* TestMode */

TestMode::TestMode()
{
    // The saved video info is what the destructor resets to; tests copy it and change only size
    // and rate.
    vyn_get_video_info(&savedVideo);
    vyn_add_main_render_callback(render_rand, this);
    // Clearing all six channels leaves the noise from render_rand as the only picture; the
    // references taken here are released in the destructor.
    for (uint32_t i = 0; i < 6; i++) {
        savedChannels[i] = vyn_get_output_source(i);
        vyn_set_output_source(i, nullptr);
    }
}

TestMode::~TestMode()
{
    // Channels go back before the saved references are released at the end.
    for (uint32_t i = 0; i < 6; i++)
        vyn_set_output_source(i, savedChannels[i]);
    vyn_remove_main_render_callback(render_rand, this);
    // Restores the size and rate the tests changed.
    vyn_reset_video(&savedVideo);
    for (vyn_source_t *source : savedChannels)
        vyn_source_release(source);
}

// Three parameters of the solid effect get fresh random values on every frame, so each frame the
// encoder sees differs from the last.
void TestMode::render_rand(void *, uint32_t cx, uint32_t cy)
{
    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    gs_eparam_t *randomvals[3] = {
        gs_effect_get_param_by_name(solid, "randomvals1"),
        gs_effect_get_param_by_name(solid, "randomvals2"),
        gs_effect_get_param_by_name(solid, "randomvals3"),
    };

    for (gs_eparam_t *param : randomvals) {
        vec4 r;
        float x = rand_float(1) * 100.0f;
        float y = rand_float(1) * 100.0f;
        float z = rand_float(1) * 50000.0f + 10000.0f;
        vec4_set(&r, x, y, z, 0.0f);
        gs_effect_set_vec4(param, &r);
    }

    // Draws one sprite of cx by cy for each pass of the effect's Random technique.
    while (gs_effect_loop(solid, "Random"))
        gs_draw_sprite(nullptr, 0, cx, cy);
}

/* ------------------------------------------------------------------------ */
/* The page */

AutoConfigTestPage::AutoConfigTestPage(QWidget *parent)
    : QWizardPage(parent), ui(new Ui_AutoConfigTestPage), outputStartCap(StartCap())
{
    // outputStartCap is fixed once from StartCap in the initializer list.
    SetupUiQuietly(ui.get(), this);
    setTitle(QTStr("Basic.AutoConfig.TestPage"));
    setSubTitle(QTStr("Basic.AutoConfig.TestPage.Subtitle.Testing"));
    // On a commit page the wizard offers no way back once the user moves past it.
    setCommitPage(true);
}

AutoConfigTestPage::~AutoConfigTestPage()
{
    // The worker holds this page, so it must end before the page does.
    StopWorker();
    if (testingStarted)
        blog(LOG_INFO, "\n==== Auto-config wizard testing stopping ========\n");
}

AutoConfig *AutoConfigTestPage::Wizard() const
{
    // Null when the page is not in an AutoConfig wizard; NextStage checks for it, the workers do
    // not.
    return qobject_cast<AutoConfig *>(wizard());
}

void AutoConfigTestPage::StopWorker()
{
    // Posts of this visit that are still queued are dropped with it.
    visit++;
    // Even with no thread, the visit has moved on, so posts already queued by a finished worker
    // are dropped.
    if (!worker.joinable())
        return;
    {
        // Setting the flag under the lock means a worker's wait predicate cannot miss it;
        // notify_one wakes it early from any wait_for.
        std::lock_guard lock(stateLock);
        cancelRequested = true;
        wakeCondition.notify_one();
    }
    // Blocks the UI thread until the worker returns; every wait in the workers ends on cancel or
    // within its cap.
    worker.join();
}

void AutoConfigTestPage::initializePage()
{
    AutoConfig *wiz = Wizard();
    // An earlier run is stopped and its posts dropped before any state below is reset.
    StopWorker();

    // Every test and every result needs the video set to other sizes and
    // rates, which an output in use keeps as they are: a test would run on
    // the current video and name settings it never tried, and the results
    // could not be applied. Nothing runs until the outputs have stopped.
    const bool outputsActive = AutoConfigOutputsActive();

    // The virtual camera needs no test: output at base size and 30/1, and stage Done makes
    // NextStage go straight to the results.
    if (wiz && wiz->usageType == AutoConfig::UsageType::VirtualCam && !outputsActive) {
        wiz->outputWidth = wiz->baseWidth;
        wiz->outputHeight = wiz->baseHeight;
        wiz->fpsNum = 30;
        wiz->fpsDen = 1;
        stage = TestStage::Done;
    } else {
        stage = TestStage::Idle;
    }

    setSubTitle(QTStr("Basic.AutoConfig.TestPage.Subtitle.Testing"));
    softwareTestDone = false;
    noStepKeptUp = false;
    // StopWorker leaves this set; without clearing it NextStage would return at once.
    cancelRequested = false;

    // The previous visit's rows go with their layout; the new form goes in at index 1 of the
    // finish page.
    if (resultsForm)
        DeleteLayout(resultsForm);
    resultsForm = new QFormLayout;
    resultsForm->setContentsMargins(0, 0, 0, 0);
    ui->finishPageLayout->insertLayout(1, resultsForm);

    // The failure page stays up and stage never reaches Done, so isComplete keeps Finish disabled.
    if (outputsActive) {
        Failure(QTStr("Basic.AutoConfig.TestPage.OutputsActive"));
        return;
    }
    // Index 0 is the progress page; 1 is results and 2 the error page.
    ui->stackedWidget->setCurrentIndex(0);
    NextStage();
}

void AutoConfigTestPage::cleanupPage()
{
    StopWorker();
}

bool AutoConfigTestPage::isComplete() const
{
    // Finish is enabled only after FinalizeResults; NextStage emits completeChanged then.
    return stage == TestStage::Done;
}

int AutoConfigTestPage::nextId() const
{
    // No page follows this one.
    return -1;
}

void AutoConfigTestPage::NextStage()
{
    // Reached from the worker's posted NextStage; the join waits for that thread to end, since
    // assigning a new thread to a joinable std::thread terminates the program.
    if (worker.joinable())
        worker.join();
    // A cancelled run starts no further stage.
    if (cancelRequested)
        return;

    AutoConfig *wiz = Wizard();
    if (!wiz)
        return;

    // Clears the last server or resolution line between stages.
    ui->subProgressLabel->setText(QString());

    TestStage from = stage;
    // Idle is where the stage order is chosen. Not streaming: from becomes StreamEncoding, so the
    // next stage is RecordEncoding. Streaming without a bandwidth test: from becomes Bandwidth, so
    // the stream encoder is tested next.
    if (from == TestStage::Idle) {
        if (!testingStarted) {
            blog(LOG_INFO, "\n==== Auto-config wizard testing commencing ======\n");
            testingStarted = true;
        }
        if (wiz->usageType != AutoConfig::UsageType::Streaming)
            from = TestStage::StreamEncoding;
        else if (!wiz->bandwidthTest)
            from = TestStage::Bandwidth;
    }

    switch (from) {
    case TestStage::Idle:
        stage = TestStage::Bandwidth;
        StartBandwidthStage();
        break;
    case TestStage::Bandwidth:
        stage = TestStage::StreamEncoding;
        StartStreamEncoderStage();
        break;
    case TestStage::StreamEncoding:
        stage = TestStage::RecordEncoding;
        StartRecordingEncoderStage();
        break;
    // Done is reached straight from initializePage in the virtual camera case.
    case TestStage::RecordEncoding:
    case TestStage::Done:
        stage = TestStage::Done;
        FinalizeResults();
        emit completeChanged();
        break;
    }
}

void AutoConfigTestPage::UpdateMessage(QString message)
{
    ui->subProgressLabel->setText(message);
}

void AutoConfigTestPage::Failure(QString message)
{
    // No test runs any more: the heading says so too.
    setSubTitle(QTStr("Basic.AutoConfig.TestPage.Subtitle.Failed"));
    // stage is left as it is, so isComplete stays false after a failure.
    ui->errorLabel->setText(message);
    ui->stackedWidget->setCurrentIndex(2);
}

void AutoConfigTestPage::Progress(int percentage)
{
    ui->progressBar->setValue(percentage);
}

void AutoConfigTestPage::StartBandwidthStage()
{
    ui->progressLabel->setText(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth"));
    // Tagged before the thread starts, so every post the worker makes belongs to this visit.
    workerVisit = visit;
    worker = std::thread(&AutoConfigTestPage::TestBandwidthThread, this);
}

void AutoConfigTestPage::StartStreamEncoderStage()
{
    ui->progressLabel->setText(QTStr("Basic.AutoConfig.TestPage.TestingStreamEncoder"));
    workerVisit = visit;
    worker = std::thread(&AutoConfigTestPage::TestStreamEncoderThread, this);
}

void AutoConfigTestPage::StartRecordingEncoderStage()
{
    ui->progressLabel->setText(QTStr("Basic.AutoConfig.TestPage.TestingRecordingEncoder"));
    workerVisit = visit;
    worker = std::thread(&AutoConfigTestPage::TestRecordingEncoderThread, this);
}

/* ------------------------------------------------------------------------ */
/* Posting from the workers. A post made during one visit of the page is
 * dropped when it arrives after the user went back or came again, so no
 * stale result reaches the next run. */

void AutoConfigTestPage::PostToVisit(std::function<void()> call)
{
    // Read on the worker thread and copied into the lambda; the lambda runs later on the UI
    // thread, where visit is compared. Posted in visit 3 and run after the user went back (visit
    // 4): the call is dropped.
    int postVisit = workerVisit;
    QMetaObject::invokeMethod(
        this,
        [this, postVisit, call = std::move(call)] {
            if (postVisit == visit)
                call();
        },
        Qt::QueuedConnection);
}

// The name is copied because the lambda outlives the caller's pointer; the direct invoke is fine
// since the lambda already runs on the UI thread.
void AutoConfigTestPage::Post(const char *slot)
{
    std::string name = slot;
    PostToVisit([this, name] { QMetaObject::invokeMethod(this, name.c_str(), Qt::DirectConnection); });
}

void AutoConfigTestPage::PostMessage(const QString &message)
{
    PostToVisit([this, message] {
        QMetaObject::invokeMethod(this, "UpdateMessage", Qt::DirectConnection, Q_ARG(QString, message));
    });
}

void AutoConfigTestPage::PostProgress(int percentage)
{
    PostToVisit([this, percentage] {
        QMetaObject::invokeMethod(this, "Progress", Qt::DirectConnection, Q_ARG(int, percentage));
    });
}

void AutoConfigTestPage::PostFailure(const char *key)
{
    // Translated on the worker thread; only the text crosses to the UI.
    QString message = QTStr(key);
    PostToVisit(
        [this, message] { QMetaObject::invokeMethod(this, "Failure", Qt::DirectConnection, Q_ARG(QString, message)); });
}

bool AutoConfigTestPage::Cancelled()
{
    // A locked read of the cancel flag for callers that hold no lock.
    std::lock_guard lock(stateLock);
    return cancelRequested;
}

/* ------------------------------------------------------------------------ */
/* Bandwidth test */

void AutoConfigTestPage::GetServers(std::vector<ServerInfo> &servers)
{
    AutoConfig *wiz = Wizard();
    // Only the service name is set; it selects which server list the properties fill.
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "service", wiz->serviceName.c_str());

    vyn_properties_t *props = vyn_get_service_properties("rtmp_common");
    // Without properties the list is left as given.
    if (!props)
        return;
    vyn_property_t *service = vyn_properties_get(props, "service");
    // Running the service property's modified callback with these settings fills the server list
    // for that service.
    if (service)
        vyn_property_modified(service, settings);
    vyn_property_t *list = vyn_properties_get(props, "server");
    size_t count = list ? vyn_property_list_item_count(list) : 0;
    // Appends to what the caller already put in the list.
    servers.reserve(servers.size() + count);
    for (size_t i = 0; i < count; i++) {
        const char *name = vyn_property_list_item_name(list, i);
        const char *address = vyn_property_list_item_string(list, i);
        // Entries with no name or address, or that the wizard will not test, are skipped.
        if (name && address && wiz->CanTestServer(name))
            servers.emplace_back(name, address);
    }
    vyn_properties_destroy(props);
}

void AutoConfigTestPage::TestBandwidthThread()
{
    AutoConfig *wiz = Wizard();
    // Lives for the whole thread, so the video is restored on every return below.
    TestMode testMode;

    vyn_video_info ovi = testMode.savedVideo;
    // A tiny canvas at 60 fps; with CBR below, the bitrate, not the picture, sets how much is
    // sent.
    ovi.output_width = 128;
    ovi.output_height = 128;
    ovi.fps_num = 60;
    ovi.fps_den = 1;
    vyn_reset_video(&ovi);

    PostProgress(0);
    PostMessage(QString());

    const char *serviceType = wiz->useCustomServer ? "rtmp_custom" : "rtmp_common";
    VYNEncoderAutoRelease vencoder = vyn_video_encoder_create("vyn_x264", "test_x264", nullptr, nullptr);
    VYNEncoderAutoRelease aencoder = vyn_audio_encoder_create("ffmpeg_aac", "test_aac", nullptr, 0, nullptr);
    VYNServiceAutoRelease service = vyn_service_create(serviceType, "test_service", nullptr, nullptr);
    VYNDataAutoRelease serviceSettings = vyn_data_create();
    VYNDataAutoRelease vencoderSettings = vyn_data_create();
    VYNDataAutoRelease aencoderSettings = vyn_data_create();
    VYNDataAutoRelease outputSettings = vyn_data_create();
    // One check for all three; anything already created is released with its holder.
    if (!vencoder || !aencoder || !service) {
        PostFailure("Basic.AutoConfig.TestPage.TestingBandwidth.ConnectFailed");
        return;
    }

    std::string key =
        BandwidthTestKey(wiz->streamKey, wiz->serviceKind == AutoConfig::ServiceKind::Twitch, wiz->serviceName);

    vyn_data_set_string(serviceSettings, "service", wiz->serviceName.c_str());
    vyn_data_set_string(serviceSettings, "key", key.c_str());
    vyn_data_set_int(vencoderSettings, "bitrate", wiz->startingBitrate);
    vyn_data_set_string(vencoderSettings, "rate_control", "CBR");
    vyn_data_set_string(vencoderSettings, "preset", "veryfast");
    vyn_data_set_int(vencoderSettings, "keyint_sec", 2);
    vyn_data_set_int(aencoderSettings, "bitrate", 32);
    VYNBasic *main = VYNBasic::Get();
    // Empty when there is no main window or no bind address set.
    const char *bindIP = main ? config_get_string(main->Config(), "Output", "BindIP") : nullptr;
    vyn_data_set_string(outputSettings, "bind_ip", bindIP ? bindIP : "");

    std::vector<ServerInfo> servers;
    // A custom server is the only candidate and is shown by its address.
    if (wiz->useCustomServer)
        servers.emplace_back(wiz->serverAddress, wiz->serverAddress);
    else
        GetServers(servers);
    TrimCandidates(servers, wiz->serviceName, wiz->serviceKind == AutoConfig::ServiceKind::Twitch,
                   wiz->twitchAutoServer);

    // Sending the settings to the service before the output is made lets it report its output type
    // and adjust the encoder settings.
    vyn_service_update(service, serviceSettings);
    vyn_service_apply_encoder_settings(service, vencoderSettings, aencoderSettings);

    const char *outputType = vyn_service_get_output_type(service);
    // Falls back to rtmp_output when the service names no type.
    VYNOutputAutoRelease output =
        vyn_output_create(outputType ? outputType : "rtmp_output", "test_stream", nullptr, nullptr);
    if (!output) {
        PostFailure("Basic.AutoConfig.TestPage.TestingBandwidth.ConnectFailed");
        return;
    }
    vyn_output_update(output, outputSettings);

    const char *codec = vyn_output_get_supported_audio_codecs(output);
    // An output that wants another audio codec gets an encoder for it; when none is found or it
    // cannot be made, AAC stays.
    if (codec && strcmp(codec, "aac") != 0) {
        const char *type = FindAudioEncoderFromCodec(codec);
        if (type) {
            vyn_encoder_t *replacement = vyn_audio_encoder_create(type, "test_audio", nullptr, 0, nullptr);
            if (replacement)
                aencoder = replacement;
        }
    }

    vyn_encoder_update(vencoder, vencoderSettings);
    vyn_encoder_update(aencoder, aencoderSettings);
    vyn_encoder_set_video(vencoder, vyn_get_video());
    vyn_encoder_set_audio(aencoder, vyn_get_audio());
    vyn_output_set_video_encoder(output, vencoder);
    vyn_output_set_audio_encoder(output, aencoder, 0);
    vyn_output_set_service(output, service);
    // Zero retries and zero delay: a dropped stream ends the server's test through the stop signal
    // instead of reconnecting.
    vyn_output_set_reconnect_settings(output, 0, 0);

    // Declared after the output, so they are disconnected before it goes.
    OutputState state{this};
    signal_handler_t *handler = vyn_output_get_signal_handler(output);
    VYNSignal startSignal(handler, "start", OutputStarted, &state);
    VYNSignal stopSignal(handler, "stop", OutputStopped, &state);

    // Stops the output and waits for its end; one that stays silent is
    // force-stopped so that the test goes on. Called with the lock held.
    auto stopOutput = [&](std::unique_lock<std::mutex> &lock, bool force) {
        lock.unlock();
        if (force)
            vyn_output_force_stop(output);
        else
            vyn_output_stop(output);
        lock.lock();
        if (!wakeCondition.wait_for(lock, stopCap, [&] { return state.stopped; })) {
            lock.unlock();
            vyn_output_force_stop(output);
            lock.lock();
            wakeCondition.wait_for(lock, stopCap, [&] { return state.stopped; });
        }
    };

    // Each server has its share of the progress bar, which fills with the
    // time its stream settles and is measured.
    const size_t count = servers.size();
    const std::chrono::nanoseconds settleTime = Scaled(2.5);
    const std::chrono::nanoseconds measureTime = Scaled(10.0);
    auto postServerProgress = [&](size_t i, std::chrono::nanoseconds elapsed) {
        // Fraction of the server's settle plus measure time that has passed, capped at 1.
        double share = std::min(1.0, double(elapsed.count()) / double((settleTime + measureTime).count()));
        // Four servers, the second one halfway: (1 + 0.5) * 100 / 4 = 37.5, shown as 37.
        PostProgress(int((double(i) + share) * 100.0 / double(count)));
    };

    // Waits out one window of a server's measurement unless its stream stops
    // or the test is cancelled, moving the bar on meanwhile. Called with the
    // lock held.
    auto waitWindow = [&](std::unique_lock<std::mutex> &lock, size_t i, std::chrono::nanoseconds windowStart,
                          std::chrono::nanoseconds window) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + window;
        // At a scale of 1, 12.5 s / 25 gives a bar update every half second.
        const std::chrono::nanoseconds tick = (settleTime + measureTime) / 25;
        auto ended = [&] { return state.stopped || cancelRequested; };
        // Each wake posts progress; waits end early when the stream stops or the test is
        // cancelled.
        for (Clock::time_point now = start; !ended() && now < end; now = Clock::now()) {
            postServerProgress(i, windowStart + (now - start));
            wakeCondition.wait_until(lock, std::min(end, now + tick), ended);
        }
        // A full window moves the bar to its end mark.
        if (!ended())
            postServerProgress(i, windowStart + window);
    };

    // True once any server was measured to the end.
    bool measured = false;
    for (size_t i = 0; i < count; i++) {
        ServerInfo &server = servers[i];
        {
            // Flags from the previous server are cleared before this one starts.
            std::lock_guard lock(stateLock);
            state.connected = false;
            state.stopped = false;
        }
        postServerProgress(i, std::chrono::nanoseconds(0));
        PostMessage(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.Connecting").arg(server.displayName.c_str()));

        vyn_data_set_string(serviceSettings, "server", server.url.c_str());
        vyn_service_update(service, serviceSettings);

        std::unique_lock lock(stateLock);
        if (cancelRequested)
            return;
        lock.unlock();
        // A server whose stream will not start is skipped without a measurement.
        if (!vyn_output_start(output))
            continue;
        lock.lock();

        // Waits for a connect, an end or a cancel, up to outputStartCap.
        bool settled = wakeCondition.wait_for(lock, outputStartCap,
                                              [&] { return state.connected || state.stopped || cancelRequested; });
        // No answer in time: the output is force-stopped before the next server or the return.
        if (cancelRequested || !settled) {
            stopOutput(lock, true);
            if (cancelRequested)
                return;
            continue;
        }
        // Stopped without connecting: the stream already ended, so nothing needs stopping.
        if (!state.connected)
            continue;

        PostMessage(QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.Server").arg(server.displayName.c_str()));

        // The settle window is not measured; counting starts after it.
        waitWindow(lock, i, std::chrono::nanoseconds(0), settleTime);
        if (cancelRequested) {
            stopOutput(lock, true);
            return;
        }
        if (state.stopped)
            continue;

        // Bytes and time are read after settling so the start-up burst is left out.
        uint64_t startBytes = vyn_output_get_total_bytes(output);
        uint64_t startTime = os_gettime_ns();

        waitWindow(lock, i, settleTime, measureTime);
        if (cancelRequested) {
            stopOutput(lock, true);
            return;
        }
        if (state.stopped)
            continue;

        // A normal stop, so the stream sends what it holds before the end figures are read.
        stopOutput(lock, false);
        if (cancelRequested)
            return;

        uint64_t endBytes = vyn_output_get_total_bytes(output);
        uint64_t endTime = os_gettime_ns();
        // Bytes sent and nanoseconds passed during the measuring window go to MeasuredKbps.
        uint64_t kbps = MeasuredKbps(int32_t(endBytes - startBytes), endTime - startTime);

        // CandidateKbps also weighs the starting bitrate and the frames the output dropped.
        server.measuredKbps = CandidateKbps(wiz->startingBitrate, kbps, vyn_output_get_frames_dropped(output));
        server.connectMs = vyn_output_get_connect_time_ms(output);
        measured = true;
    }

    PostProgress(100);
    int best = ChooseServer(servers);
    // Either no server ran to the end or none could be chosen.
    if (!measured || best < 0) {
        PostFailure("Basic.AutoConfig.TestPage.TestingBandwidth.ConnectFailed");
        return;
    }

    // The chosen server's measured rate becomes the bitrate later stages work from.
    wiz->serverAddress = servers[best].url;
    wiz->serverName = servers[best].displayName;
    wiz->idealBitrate = servers[best].measuredKbps;
    Post("NextStage");
}

/* ------------------------------------------------------------------------ */
/* Encoder tests */

AutoConfigSearch AutoConfigTestPage::NewSearch(bool hardware)
{
    AutoConfig *wiz = Wizard();
    AutoConfigSearch search;
    // The search starts from the base size scaled by ScaledBaseSize.
    ScaledBaseSize(wiz->baseWidth, wiz->baseHeight, search.scaledWidth, search.scaledHeight);
    // The pixel-rate ceiling depends on hardware and on physical and logical core counts.
    search.pixelLimit = PixelRateLimit(hardware, os_get_physical_cores(), os_get_logical_cores());
    search.recording = wiz->usageType == AutoConfig::UsageType::Recording;
    search.hardware = hardware;
    search.nvenc = wiz->streamingEncoder == AutoConfig::Encoder::NVENC;
    search.idealBitrate = wiz->idealBitrate;
    search.specificFpsNum = wiz->specificFpsNum;
    search.specificFpsDen = wiz->specificFpsDen;
    return search;
}

void AutoConfigTestPage::ApplySearchResult(const AutoConfigSearch &search)
{
    AutoConfig *wiz = Wizard();
    // Without any result the canvas stays unscaled at the current rate, or
    // the one the user fixed.
    vyn_video_info ovi = {};
    // Rate chosen when nothing fits: the user's fixed rate, else the current video rate, else the
    // wizard's. With no fixed rate and the video at 60/1, it is 60/1.
    int num = wiz->specificFpsNum, den = wiz->specificFpsDen;
    if ((!num || !den) && vyn_get_video_info(&ovi)) {
        num = int(ovi.fps_num);
        den = int(ovi.fps_den);
    }
    if (!num || !den) {
        num = wiz->fpsNum;
        den = wiz->fpsDen;
    }
    // Whether a fixed rate was set is passed on to PickResult.
    AutoConfigResult result = PickResult(search.results, wiz->preferHighFps, wiz->specificFpsNum != 0, wiz->baseWidth,
                                         wiz->baseHeight, num, den);
    wiz->outputWidth = result.width;
    wiz->outputHeight = result.height;
    wiz->fpsNum = result.fpsNum;
    wiz->fpsDen = result.fpsDen;
}

bool AutoConfigTestPage::TestSoftwareEncoding()
{
    AutoConfig *wiz = Wizard();
    // Only this call's video changes are undone when it returns.
    TestMode testMode;
    PostMessage(QString());

    VYNEncoderAutoRelease vencoder = vyn_video_encoder_create("vyn_x264", "test_x264", nullptr, nullptr);
    VYNEncoderAutoRelease aencoder = vyn_audio_encoder_create("ffmpeg_aac", "test_aac", nullptr, 0, nullptr);
    // Encodes without sending anywhere, so only the encoder's speed is measured.
    VYNOutputAutoRelease output = vyn_output_create("null_output", "null", nullptr, nullptr);
    VYNDataAutoRelease aencoderSettings = vyn_data_create();
    VYNDataAutoRelease vencoderSettings = vyn_data_create();
    if (!vencoder || !aencoder || !output) {
        PostFailure("Basic.AutoConfig.TestPage.TestingRes.Fail");
        return false;
    }

    vyn_data_set_int(aencoderSettings, "bitrate", 32);
    // Recording: constant quality 20 with the high profile; streaming: CBR at the measured bitrate
    // with the main profile and 2 s keyframes.
    if (wiz->usageType == AutoConfig::UsageType::Recording) {
        vyn_data_set_int(vencoderSettings, "crf", 20);
        vyn_data_set_string(vencoderSettings, "rate_control", "CRF");
        vyn_data_set_string(vencoderSettings, "profile", "high");
    } else {
        vyn_data_set_int(vencoderSettings, "keyint_sec", 2);
        vyn_data_set_int(vencoderSettings, "bitrate", wiz->idealBitrate);
        vyn_data_set_string(vencoderSettings, "rate_control", "CBR");
        vyn_data_set_string(vencoderSettings, "profile", "main");
    }
    vyn_data_set_string(vencoderSettings, "preset", "veryfast");
    vyn_encoder_update(vencoder, vencoderSettings);
    vyn_encoder_update(aencoder, aencoderSettings);
    vyn_output_set_video_encoder(output, vencoder);
    vyn_output_set_audio_encoder(output, aencoder, 0);

    OutputState state{this};
    // Disconnected when the function returns, before the output it listens to is released.
    VYNSignal deactivateSignal(vyn_output_get_signal_handler(output), "deactivate", OutputDeactivated, &state);

    AutoConfigSearch search = NewSearch(false);
    // The ladder depends on whether the user fixed a frame rate.
    const std::vector<AutoConfigLadderStep> ladder = ResolutionLadder(wiz->specificFpsNum && wiz->specificFpsDen);
    int stepNumber = 0;
    bool encodedAnyStep = false;
    bool anyStepKept = false;
    for (const AutoConfigLadderStep &step : ladder) {
        stepNumber++;
        // Posted before the skip check, so skipped steps move the bar too: step 3 of 8 shows 37.
        PostProgress(stepNumber * 100 / int(ladder.size()));

        AutoConfigResult candidate = {};
        // StepWorthTrying fills in the candidate; steps it rejects are not encoded.
        if (!StepWorthTrying(search, step, candidate))
            continue;

        vyn_video_info ovi = testMode.savedVideo;
        ovi.output_width = uint32_t(candidate.width);
        ovi.output_height = uint32_t(candidate.height);
        ovi.fps_num = uint32_t(candidate.fpsNum);
        ovi.fps_den = uint32_t(candidate.fpsDen);
        // A step encoded at a size other than its own would recommend what
        // was never tried.
        if (int reset = vyn_reset_video(&ovi); reset != VYN_VIDEO_SUCCESS) {
            PostFailure(reset == VYN_VIDEO_CURRENTLY_ACTIVE ? "Basic.AutoConfig.TestPage.OutputsActive"
                                                            : "Basic.AutoConfig.TestPage.TestingRes.Fail");
            return false;
        }
        // After a reset the encoders are bound to the new video and updated again.
        vyn_encoder_set_video(vencoder, vyn_get_video());
        vyn_encoder_set_audio(aencoder, vyn_get_audio());
        vyn_encoder_update(vencoder, vencoderSettings);
        vyn_output_set_media(output, vyn_get_video(), vyn_get_audio());

        PostMessage(QTStr("Basic.AutoConfig.TestPage.TestingRes.Resolution")
                        .arg(candidate.width)
                        .arg(candidate.height)
                        .arg(AutoConfigFpsText(candidate.fpsNum, candidate.fpsDen)));

        // The video's count covers everything since the program started:
        // only what this step skips tells about this step.
        const uint32_t skippedBefore = video_output_get_skipped_frames(vyn_get_video());

        std::unique_lock lock(stateLock);
        if (cancelRequested)
            return false;
        // Cleared under the lock before starting, so a deactivate from the last step cannot end
        // this wait.
        state.deactivated = false;
        lock.unlock();
        if (!vyn_output_start(output)) {
            PostFailure("Basic.AutoConfig.TestPage.TestingRes.Fail");
            return false;
        }
        lock.lock();

        // Encodes for a scaled 5 s; only a cancel cuts it short.
        wakeCondition.wait_for(lock, Scaled(5.0), [&] { return cancelRequested; });
        bool cancelled = cancelRequested;
        lock.unlock();
        // Force-stopped when cancelled; otherwise a normal stop, with the same two-step wait as
        // the bandwidth test.
        if (cancelled)
            vyn_output_force_stop(output);
        else
            vyn_output_stop(output);
        lock.lock();
        if (!wakeCondition.wait_for(lock, stopCap, [&] { return state.deactivated; })) {
            lock.unlock();
            vyn_output_force_stop(output);
            lock.lock();
            wakeCondition.wait_for(lock, stopCap, [&] { return state.deactivated; });
        }

        // Unsigned difference of the running count: 1000 before and 1008 after is 8, so the step
        // is kept.
        const bool kept = video_output_get_skipped_frames(vyn_get_video()) - skippedBefore <= 10;
        anyStepKept = anyStepKept || kept;
        // A forced step joins the results even when it fell behind.
        if (step.forced || kept)
            search.results.push_back(candidate);
        if (cancelRequested)
            return false;
        encodedAnyStep = true;
    }

    // Sets the wizard's output size and rate from the kept results.
    ApplySearchResult(search);
    // The lowest step is kept whatever it skipped: when no step kept up, the
    // result is only the floor of the ladder, and the result page says so.
    noStepKeptUp = encodedAnyStep && !anyStepKept;

    // The bitrate can only be lowered here, to the cap for the chosen size and rate.
    int cap = BitrateCap(wiz->outputWidth, wiz->outputHeight, double(wiz->fpsNum) / double(wiz->fpsDen),
                         wiz->streamingEncoder == AutoConfig::Encoder::x264);
    if (wiz->idealBitrate > cap)
        wiz->idealBitrate = cap;

    // Lets later stages skip a second software test.
    softwareTestDone = true;
    return true;
}

void AutoConfigTestPage::FindIdealHardwareResolution()
{
    AutoConfig *wiz = Wizard();
    // Nothing is encoded: every step StepWorthTrying accepts under the hardware pixel limit is a
    // result, and PickResult chooses among them.
    AutoConfigSearch search = NewSearch(true);
    for (const AutoConfigLadderStep &step : ResolutionLadder(wiz->specificFpsNum && wiz->specificFpsDen)) {
        AutoConfigResult candidate = {};
        if (StepWorthTrying(search, step, candidate))
            search.results.push_back(candidate);
    }
    ApplySearchResult(search);
}

void AutoConfigTestPage::TestStreamEncoderThread()
{
    AutoConfig *wiz = Wizard();
    // Hardware is preferred only when the user asked and it is available.
    bool preferHardware = wiz->preferHardwareEncoding && wiz->hardwareEncodingAvailable;

    if (!softwareTestDone && !preferHardware) {
        // On failure a message is already posted; without NextStage the page stays on the error.
        if (!TestSoftwareEncoding())
            return;
    }

    // softwareTestDone false here means preferHardware was true, so a hardware encoder exists.
    wiz->streamingEncoder = softwareTestDone ? AutoConfig::Encoder::x264 : HardwareEncoder(wiz);
    if (preferHardware && !softwareTestDone)
        FindIdealHardwareResolution();

    Post("NextStage");
}

void AutoConfigTestPage::TestRecordingEncoderThread()
{
    AutoConfig *wiz = Wizard();
    bool recording = wiz->usageType == AutoConfig::UsageType::Recording;

    // Runs only when there is no hardware and no earlier software test: a stream tested with x264
    // earlier is not tested again.
    if (!wiz->hardwareEncodingAvailable && !softwareTestDone) {
        if (!TestSoftwareEncoding())
            return;
    }

    // The hardware size search is only for recording; a stream's size was set by the earlier
    // stage.
    if (recording && wiz->hardwareEncodingAvailable)
        FindIdealHardwareResolution();

    wiz->recordingQuality = AutoConfig::RecordingQuality::High;
    wiz->recordingEncoder = wiz->hardwareEncodingAvailable ? HardwareEncoder(wiz) : AutoConfig::Encoder::x264;

    // Not recording and not NVENC: the recording reuses the stream's encoder and quality.
    // Streaming with QSV gives Stream and Stream; with NVENC, NVENC and High.
    if (wiz->recordingEncoder != AutoConfig::Encoder::NVENC && !recording) {
        wiz->recordingEncoder = AutoConfig::Encoder::Stream;
        wiz->recordingQuality = AutoConfig::RecordingQuality::Stream;
    }

    Post("NextStage");
}

/* ------------------------------------------------------------------------ */
/* Results */

void AutoConfigTestPage::AddResultRow(const char *key, const QString &value)
{
    // Labels are owned by the finish page; their rows go into resultsForm, which initializePage
    // recreates each visit.
    auto *label = new QLabel(QTStr(key), ui->finishPage);
    auto *valueLabel = new QLabel(value, ui->finishPage);
    resultsForm->addRow(label, valueLabel);
}

void AutoConfigTestPage::FinalizeResults()
{
    AutoConfig *wiz = Wizard();
    // Index 1 is the results page.
    ui->stackedWidget->setCurrentIndex(1);
    setSubTitle(QTStr("Basic.AutoConfig.TestPage.Subtitle.Complete"));
    // Settings the machine did not keep up with are no recommendation.
    ui->finalResultLabel->setText(QTStr(noStepKeptUp ? "Basic.AutoConfig.TestPage.Result.NoStepKeptUp"
                                                     : "Basic.AutoConfig.TestPage.Result.Header"));

    if (wiz->usageType == AutoConfig::UsageType::Streaming) {
        // A throwaway service is made with the chosen service name to apply its own limits to the
        // results.
        VYNDataAutoRelease serviceSettings = vyn_data_create();
        vyn_data_set_string(serviceSettings, "service", wiz->serviceName.c_str());
        VYNServiceAutoRelease service = vyn_service_create(wiz->useCustomServer ? "rtmp_custom" : "rtmp_common",
                                                           "temp_service", serviceSettings, nullptr);
        VYNDataAutoRelease videoSettings = vyn_data_create();
        vyn_data_set_int(videoSettings, "bitrate", wiz->idealBitrate);
        if (service) {
            // The service may change the bitrate in videoSettings; it is read back below.
            vyn_service_apply_encoder_settings(service, videoSettings, nullptr);

            vyn_service_resolution *resolutions = nullptr;
            size_t count = 0;
            vyn_service_get_supported_resolutions(service, &resolutions, &count);
            // With a list, the output size is moved to the closest size the service supports.
            if (count)
                set_closest_res(wiz->outputWidth, wiz->outputHeight, resolutions, count);
            bfree(resolutions);

            int maxFps = 0;
            vyn_service_get_max_fps(service, &maxFps);
            // The fpsDen check guards the division: 60/1 with a maximum of 30 becomes 30/1.
            if (maxFps && wiz->fpsDen && double(wiz->fpsNum) / double(wiz->fpsDen) > maxFps) {
                wiz->fpsNum = maxFps;
                wiz->fpsDen = 1;
            }
        }
        // Without a service this reads back the bitrate set above, unchanged.
        wiz->idealBitrate = int(vyn_data_get_int(videoSettings, "bitrate"));

        // A custom server has no service name to show.
        if (!wiz->useCustomServer)
            AddResultRow("Basic.AutoConfig.StreamPage.Service", QString::fromStdString(wiz->serviceName));
        AddResultRow("Basic.AutoConfig.StreamPage.Server", QString::fromStdString(wiz->serverName));
        AddResultRow("Basic.Settings.Output.VideoBitrate", QString::number(wiz->idealBitrate));
        AddResultRow("Basic.AutoConfig.TestPage.Result.StreamingEncoder", EncoderText(wiz->streamingEncoder));
    }

    // The recording encoder row is left out only when both encoder and quality are Stream.
    if (wiz->recordingEncoder != AutoConfig::Encoder::Stream ||
        wiz->recordingQuality != AutoConfig::RecordingQuality::Stream)
        AddResultRow("Basic.AutoConfig.TestPage.Result.RecordingEncoder", EncoderText(wiz->recordingEncoder));
    AddResultRow("Basic.Settings.Output.Simple.RecordingQuality",
                 QTStr(wiz->recordingQuality == AutoConfig::RecordingQuality::High
                           ? "Basic.Settings.Output.Simple.RecordingQuality.Small"
                           : "Basic.Settings.Output.Simple.RecordingQuality.Stream"));
    AddResultRow("Basic.Settings.Video.BaseResolution", QString("%1x%2").arg(wiz->baseWidth).arg(wiz->baseHeight));
    // The output size after the test and any snapping by the service.
    AddResultRow("Basic.Settings.Video.ScaledResolution",
                 QString("%1x%2").arg(wiz->outputWidth).arg(wiz->outputHeight));
    AddResultRow("Basic.Settings.Video.FPS", AutoConfigFpsText(wiz->fpsNum, wiz->fpsDen));
}
