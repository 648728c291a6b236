/*
 * Shows a statistics panel with CPU, disk, memory, FPS, render time, skipped and missed frames,
 * and, per output, the status, dropped frames, data sent and bitrate. A 2 s timer runs Update
 * while the panel is shown; each run reads the engine counters and the frontend's stream and
 * recording outputs, and also samples the recording bitrate. While recording, a 30 s timer turns
 * those samples and the free disk space into a time-left estimate. Frame counts are shown relative
 * to baselines held in file-level variables, which Reset moves. Frontend recording events start
 * and clear the estimate, and geometry is restored on construction and saved on close.
 */
#include "outputs/window_basic_stats.hpp"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>

#include <util/config-file.h>
#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"
#include "shell/output_file_names.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"

namespace
{
// One estimate covers 30000 / 2000 = 15 updates, which is why the constructor reserves 15 bitrate
// samples.
constexpr int UpdateIntervalMs = 2000;
constexpr int TimeLeftIntervalMs = 30000;

// Shared by every panel; written on the GUI thread only.
uint32_t videoTotalBaseline = 0;
uint32_t videoSkippedBaseline = 0;
uint32_t renderTotalBaseline = 0;
uint32_t renderLaggedBaseline = 0;

// Binary units are used: MiB is 1048576 bytes, although the labels say "MB", "GB" and "TB".
constexpr uint64_t MiB = 1ULL << 20;
constexpr uint64_t GiB = 1ULL << 30;
constexpr uint64_t TiB = 1ULL << 40;

// Theme of a share of lost frames, in percent.
const char *LostFramesTheme(double percent)
{
    // For example, 3 lost of 100 is 3 % and gives "warning", 6 % gives "error", and exactly 5 %
    // still gives "warning".
    if (percent > 5.0)
        return "error";
    if (percent > 1.0)
        return "warning";
    return "";
}

// Counts since the baselines; baselines above the counts (an engine or
// video restart, or a reset) take the current counts.
void FramesSinceBaseline(uint32_t &total, uint32_t &lost, uint32_t &totalBaseline, uint32_t &lostBaseline)
{
    // Reset sets both baselines to UINT32_MAX, so the next read, for example total 1000 and lost
    // 4, takes 1000 and 4 as the baselines and shows 0 of 0. Both baselines move together so the
    // pair stays consistent.
    if (total < totalBaseline || lost < lostBaseline) {
        totalBaseline = total;
        lostBaseline = lost;
    }
    total -= totalBaseline;
    lost -= lostBaseline;
}

// Shows `lost` of the `due` frames; a due count below the lost one (counters
// read one after the other) takes the lost one, so no share reads above
// 100 %.
void SetLostFrames(QLabel *label, uint32_t lost, uint32_t due)
{
    // For example, lost 5 with due 3 gives due 5 and 100 %; due 0 shows 0 %.
    due = std::max(due, lost);
    double percent = due ? double(lost) / double(due) * 100.0 : 0.0;
    label->setText(MakeMissedFramesText(lost, due, percent));
    setThemeID(label, LostFramesTheme(percent));
}

// Null when no main window exists; geometry is then neither restored nor saved.
config_t *MainConfig()
{
    VYNBasic *main = VYNBasic::Get();
    return main ? main->Config() : nullptr;
}
} // namespace

// Also measures the widest expected text to size the label.
QString MakeTimeLeftText(int hours, int minutes)
{
    return QString::asprintf("%d %s, %d %s", hours, Str("Hours"), minutes, Str("Minutes"));
}

// For example, (12, 480, 2.5) gives "12 / 480 (2.5%)".
QString MakeMissedFramesText(uint32_t missed, uint32_t total, double percent)
{
    return QString("%1 / %2 (%3%)").arg(missed).arg(total).arg(percent, 0, 'f', 1);
}

// Builds the layout, runs a first Update so values appear before the first tick, restores
// geometry, registers for frontend events, and starts the time-left estimate if a recording is
// already running.
VYNBasicStats::VYNBasicStats(QWidget *parent, bool closable)
    : QFrame(parent), cpuSampler(os_cpu_usage_info_start()), updateTimer(new QTimer(this)),
      timeLeftTimer(new QTimer(this))
{
    bitrateSamples.reserve(TimeLeftIntervalMs / UpdateIntervalMs);

    auto *mainLayout = new QVBoxLayout(this);
    auto *topLayout = new QGridLayout();

    // Each stat puts its name in the given column and its value in the next one, so the top grid
    // has two name/value column pairs.
    auto newStat = [&](int column, int row, const QString &name, QLabel *&value) {
        value = new QLabel(this);
        topLayout->addWidget(new QLabel(name, this), row, column);
        topLayout->addWidget(value, row, column + 1);
    };
    auto statName = [](const char *key) { return QTStr((std::string("Basic.Stats.") + key).c_str()); };

    newStat(0, 0, statName("CPUUsage"), cpuValue);
    newStat(0, 1, statName("HDDSpaceAvailable"), diskValue);
    newStat(0, 2, statName("DiskFullIn"), timeLeftValue);
    newStat(0, 3, statName("MemoryUsage"), memoryValue);
    newStat(2, 0, "FPS", fpsValue);
    newStat(2, 1, statName("AverageTimeToRender"), renderTimeValue);
    newStat(2, 2, statName("MissedFrames"), missedValue);
    newStat(2, 3, statName("SkippedFrames"), skippedValue);

    // Minimum widths come from the widest texts expected, so the layout does not jump as the
    // values change.
    timeLeftValue->setMinimumWidth(timeLeftValue->fontMetrics().boundingRect(MakeTimeLeftText(99999, 59)).width());
    missedValue->setMinimumWidth(
        missedValue->fontMetrics().boundingRect(MakeMissedFramesText(999999, 999999, 99.99)).width());

    auto *buttonLayout = new QHBoxLayout();
    auto *resetButton = new QPushButton(QTStr("Reset"), this);
    connect(resetButton, &QPushButton::clicked, this, &VYNBasicStats::Reset, Qt::DirectConnection);
    buttonLayout->addStretch();
    buttonLayout->addWidget(resetButton);
    if (closable) {
        auto *closeButton = new QPushButton(QTStr("Close"), this);
        connect(closeButton, &QPushButton::clicked, this, &QWidget::close, Qt::DirectConnection);
        buttonLayout->addWidget(closeButton);
    }

    // Row 0 holds the headers. The stream row is added first and the recording row second; Update
    // and Reset rely on indexes 0 and 1 following this order.
    outputGrid = new QGridLayout();
    const char *headers[] = {"Basic.Settings.Output", "Basic.Stats.Status", "Basic.Stats.DroppedFrames",
                             "Basic.Stats.MegabytesSent", "Basic.Stats.Bitrate"};
    for (int column = 0; column < int(std::size(headers)); column++) {
        auto *header = new QLabel(QTStr(headers[column]), this);
        header->setStyleSheet("font-weight: bold");
        outputGrid->addWidget(header, 0, column);
    }
    AddOutputLabels(QTStr("Basic.Stats.Output.Stream"));
    AddOutputLabels(QTStr("Basic.Stats.Output.Recording"));

    auto *webrtcGrid = new QGridLayout();
    AddWebRTCLabels(webrtcGrid);

    // Each table scrolls on its own.
    auto scrolled = [this](QLayout *grid) {
        auto *box = new QVBoxLayout();
        box->addLayout(grid);
        box->addStretch();
        auto *content = new QWidget(this);
        content->setLayout(box);
        auto *scrollArea = new QScrollArea(this);
        scrollArea->setWidget(content);
        scrollArea->setWidgetResizable(true);
        return scrollArea;
    };

    mainLayout->addLayout(topLayout);
    mainLayout->addWidget(scrolled(outputGrid));
    mainLayout->addWidget(scrolled(webrtcGrid));
    mainLayout->addLayout(buttonLayout);

    // The filter is owned by the panel and deleted in the destructor.
    hotkeyFilter = CreateShortcutFilter();
    installEventFilter(hotkeyFilter);

    resize(800, 280);
    setWindowTitle(QTStr("Basic.Stats"));
    setWindowIcon(QIcon::fromTheme("vyn", QIcon(":/res/images/vyn_256x256.png")));
    setWindowModality(Qt::NonModal);
    // Closing destroys the panel, and the destructor then removes the event callback.
    setAttribute(Qt::WA_DeleteOnClose, true);

    connect(updateTimer, &QTimer::timeout, this, &VYNBasicStats::Update);
    updateTimer->setInterval(UpdateIntervalMs);
    // The timer starts here only if the panel is already visible; otherwise showEvent starts it.
    if (isVisible())
        updateTimer->start();
    Update();

    connect(timeLeftTimer, &QTimer::timeout, this, &VYNBasicStats::RecordingTimeLeft);
    timeLeftTimer->setInterval(TimeLeftIntervalMs);

    config_t *config = MainConfig();
    const char *geometry = config ? config_get_string(config, "Stats", "geometry") : nullptr;
    // Restored geometry that no longer fits a valid position is recentred on the primary screen.
    if (geometry && *geometry) {
        restoreGeometry(QByteArray::fromBase64(QByteArray(geometry)));
        QScreen *primary = QGuiApplication::primaryScreen();
        if (!WindowPositionValid(normalGeometry()) && primary)
            setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), primary->geometry()));
    }

    // The panel itself is the callback data; the destructor removes it before the object is gone.
    vyn_frontend_add_event_callback(VYNFrontendEvent, this);

    if (vyn_frontend_recording_active())
        StartRecTimeLeft();
}

VYNBasicStats::~VYNBasicStats()
{
    // Unregistering first keeps events from reaching a panel that is being torn down.
    vyn_frontend_remove_event_callback(VYNFrontendEvent, this);
    delete hotkeyFilter;
    os_cpu_usage_info_destroy(cpuSampler);
}

// Static callback; data is the panel registered in the constructor.
void VYNBasicStats::VYNFrontendEvent(enum vyn_frontend_event event, void *data)
{
    auto *stats = static_cast<VYNBasicStats *>(data);
    switch (event) {
    case VYN_FE_RECORDING_STARTED:
        stats->StartRecTimeLeft();
        break;
    case VYN_FE_RECORDING_STOPPED:
        stats->ResetRecTimeLeft();
        break;
    default:
        break;
    }
}

void VYNBasicStats::AddOutputLabels(const QString &name)
{
    OutputLabels row;
    row.nameLabel = new QLabel(name, this);
    row.statusLabel = new QLabel(this);
    row.droppedLabel = new QLabel(this);
    row.sentLabel = new QLabel(this);
    row.bitrateValueLabel = new QLabel(this);

    // The grid row is the number of rows added before plus one for the header: the first call
    // gives row 1.
    int gridRow = int(outputRows.size()) + 1;
    outputGrid->addWidget(row.nameLabel, gridRow, 0);
    outputGrid->addWidget(row.statusLabel, gridRow, 1);
    outputGrid->addWidget(row.droppedLabel, gridRow, 2);
    outputGrid->addWidget(row.sentLabel, gridRow, 3);
    outputGrid->addWidget(row.bitrateValueLabel, gridRow, 4);
    outputRows.append(row);
}

// Sets the frame baselines to the current counts, so skipped and missed frames count from zero.
void VYNBasicStats::InitializeValues()
{
    video_t *video = vyn_get_video();
    videoTotalBaseline = video ? video_output_get_total_frames(video) : 0;
    videoSkippedBaseline = video ? video_output_get_skipped_frames(video) : 0;
    renderTotalBaseline = vyn_get_total_frames();
    renderLaggedBaseline = vyn_get_lagged_frames();
}

// While neither the stream nor the recording output exists, nothing is refreshed and the labels
// keep their last values.
void VYNBasicStats::Update()
{
    struct vyn_video_info ovi = {};
    vyn_get_video_info(&ovi);

    VYNOutputAutoRelease streamOutput = vyn_frontend_get_streaming_output();
    VYNOutputAutoRelease recOutput = vyn_frontend_get_recording_output();
    if (!streamOutput && !recOutput)
        return;

    double fps = vyn_get_active_fps();
    // For example, at a 60/1 target, 47 fps is under 48 and shows "error", and 56 fps is under 57
    // and shows "warning".
    double targetFps = double(ovi.fps_num) / double(ovi.fps_den);
    fpsValue->setText(QString::number(fps, 'f', 2));
    if (fps < targetFps * 0.8)
        setThemeID(fpsValue, "error");
    else if (fps < targetFps * 0.95)
        setThemeID(fpsValue, "warning");
    else
        setThemeID(fpsValue, "");

    double usage = os_cpu_usage_info_query(cpuSampler);
    // One decimal, as the status bar shows it: two significant digits gave
    // "1.2e+02%" from 120 % on.
    cpuValue->setText(QString::number(usage, 'f', 1) + "%");

    const char *path = nullptr;
    if (VYNBasic *main = VYNBasic::Get())
        path = main->GetCurrentOutputPath();
    // Free space is read for the current output path, or for "" when there is none.
    freeDiskBytes = os_get_free_disk_space(path ? path : "");

    double amount = double(freeDiskBytes) / double(MiB);
    const char *suffix = " MB";
    // The thresholds are strict: 3.5 GiB shows "3.5 GB", but exactly 1 GiB shows "1024.0 MB".
    if (freeDiskBytes > TiB) {
        amount = double(freeDiskBytes) / double(TiB);
        suffix = " TB";
    } else if (freeDiskBytes > GiB) {
        amount = double(freeDiskBytes) / double(GiB);
        suffix = " GB";
    }
    diskValue->setText(QString::number(amount, 'f', 1) + suffix);
    uint64_t wholeGiB = freeDiskBytes / GiB;
    // Whole GiB free: 0 shows "error", 1 to 4 shows "warning".
    setThemeID(diskValue, wholeGiB == 0 ? "error" : wholeGiB <= 4 ? "warning" : "");

    double memoryMB = double(os_get_proc_resident_size()) / double(MiB);
    memoryValue->setText(QString::number(memoryMB, 'f', 1) + " MB");

    double renderMs = double(vyn_get_average_frame_time_ns()) / 1000000.0;
    // At 60 fps a frame lasts 16.7 ms; rendering above that shows "error", and above 12.5 ms shows
    // "warning".
    double frameMs = double(ovi.fps_den) * 1000.0 / double(ovi.fps_num);
    renderTimeValue->setText(QString::number(renderMs, 'f', 1) + " ms");
    if (renderMs > frameMs)
        setThemeID(renderTimeValue, "error");
    else if (renderMs > frameMs * 0.75)
        setThemeID(renderTimeValue, "warning");
    else
        setThemeID(renderTimeValue, "");

    video_t *video = vyn_get_video();
    uint32_t videoTotal = video ? video_output_get_total_frames(video) : 0;
    uint32_t videoSkipped = video ? video_output_get_skipped_frames(video) : 0;
    FramesSinceBaseline(videoTotal, videoSkipped, videoTotalBaseline, videoSkippedBaseline);
    // The video output counts the frames it skipped among those it had.
    SetLostFrames(skippedValue, videoSkipped, videoTotal);

    uint32_t rendered = vyn_get_total_frames();
    uint32_t lagged = vyn_get_lagged_frames();
    FramesSinceBaseline(rendered, lagged, renderTotalBaseline, renderLaggedBaseline);
    // A frame missed in rendering was never rendered: the frames due are
    // those rendered and those missed.
    const uint32_t due = rendered > UINT32_MAX - lagged ? UINT32_MAX : rendered + lagged;
    SetLostFrames(missedValue, lagged, due);

    outputRows[0].Update(streamOutput, false);
    outputRows[1].Update(recOutput, true);

    // Samples are taken only while the recording is active, and only while the panel updates.
    if (recOutput && vyn_output_active(recOutput))
        bitrateSamples.push_back(outputRows[1].currentKbps);

    UpdateWebRTC(streamOutput);
}

// A restart drops the samples of the previous recording before the next estimate.
void VYNBasicStats::StartRecTimeLeft()
{
    if (timeLeftTimer->isActive())
        ResetRecTimeLeft();

    timeLeftValue->setText(QTStr("Calculating"));
    timeLeftTimer->start();
}

// Does nothing when no estimate is running.
void VYNBasicStats::ResetRecTimeLeft()
{
    if (!timeLeftTimer->isActive())
        return;
    bitrateSamples.clear();
    timeLeftTimer->stop();
    timeLeftValue->setText(QTStr(""));
}

void VYNBasicStats::RecordingTimeLeft()
{
    // Without samples (the panel was hidden) or without data written there
    // is nothing to estimate from; the last text stays.
    double average = bitrateSamples.empty() ? 0.0
                                            : std::accumulate(bitrateSamples.begin(), bitrateSamples.end(), 0.0) /
                                                  double(bitrateSamples.size());
    bitrateSamples.clear();
    if (!(average > 0.0))
        return;

    // Converts kb/s to bytes per second. For example, 6000 kb/s is 750000 B/s, and 100 GiB free
    // gives about 143165 s, shown as 39 hours and 46 minutes.
    double bytesPerSecond = average / 8.0 * 1000.0;
    // Clamped so the conversion to int cannot overflow.
    double seconds = std::min(double(freeDiskBytes) / bytesPerSecond, double(INT_MAX));
    int totalSeconds = int(seconds);
    int hours = totalSeconds / 3600;
    int minutes = (totalSeconds / 60) % 60;

    timeLeftValue->setText(MakeTimeLeftText(hours, minutes));
    // The minimum width only follows the current width, so the label does not shrink between
    // estimates.
    timeLeftValue->setMinimumWidth(timeLeftValue->width());
}

// Restarts the update timer. The UINT32_MAX baselines make FramesSinceBaseline take the current
// counts at the next read, the output rows rebase their dropped-frame counts, and Update then
// shows zeros.
void VYNBasicStats::Reset()
{
    updateTimer->start();

    videoTotalBaseline = UINT32_MAX;
    videoSkippedBaseline = UINT32_MAX;
    renderTotalBaseline = UINT32_MAX;
    renderLaggedBaseline = UINT32_MAX;

    VYNOutputAutoRelease streamOutput = vyn_frontend_get_streaming_output();
    VYNOutputAutoRelease recOutput = vyn_frontend_get_recording_output();
    if (streamOutput)
        outputRows[0].Reset(streamOutput);
    if (recOutput)
        outputRows[1].Reset(recOutput);

    Update();
}

// The bitrate is the byte difference since the previous call divided by the elapsed time. For
// example, going from 1000000 to 1500000 bytes in 2 s gives 2000 kb/s. Falling bytes, as from a
// new output run, read as 0, and intervals under 10 ms give 0 kb/s.
void VYNBasicStats::OutputLabels::Update(vyn_output_t *output, bool rec)
{
    uint64_t totalBytes = output ? vyn_output_get_total_bytes(output) : 0;
    uint64_t now = os_gettime_ns();
    uint64_t bytesSent = totalBytes;

    if (bytesSent < prevTotalBytes)
        bytesSent = 0;
    if (bytesSent == 0)
        prevTotalBytes = 0;

    double seconds = double(now - prevBytesTimeNs) / 1000000000.0;
    currentKbps = seconds < 0.01 ? 0.0 : double(bytesSent - prevTotalBytes) * 8.0 / seconds / 1000.0;

    QString status = QTStr("Basic.Stats.Status.Inactive");
    QString theme;
    if (output && vyn_output_active(output)) {
        if (rec) {
            status = QTStr("Basic.Stats.Status.Recording");
        } else if (vyn_output_reconnecting(output)) {
            status = QTStr("Basic.Stats.Status.Reconnecting");
            theme = "error";
        } else {
            status = QTStr("Basic.Stats.Status.Live");
            theme = "good";
        }
    }
    if (statusLabel) {
        statusLabel->setText(status);
        setThemeID(statusLabel, theme);
    }

    if (sentLabel)
        sentLabel->setText(QString("%1 MB").arg(double(totalBytes) / double(MiB), 0, 'f', 1));
    if (bitrateValueLabel)
        bitrateValueLabel->setText(QString("%1 kb/s").arg(currentKbps, 0, 'f', 0));

    // Dropped frames are only counted for the stream row. Counts below the baselines set by Reset,
    // as after the output restarts, reset the baselines to 0 so the raw counts show.
    if (!rec) {
        int total = output ? vyn_output_get_total_frames(output) : 0;
        int dropped = output ? vyn_output_get_frames_dropped(output) : 0;
        if (total < baseOutputFrames || dropped < baseDroppedFrames) {
            baseOutputFrames = 0;
            baseDroppedFrames = 0;
        }
        total -= baseOutputFrames;
        dropped -= baseDroppedFrames;

        // The output counts the frames it dropped among those it had.
        if (droppedLabel)
            SetLostFrames(droppedLabel, uint32_t(dropped), uint32_t(total));
    }

    // These become the reference for the next call's bitrate.
    prevTotalBytes = bytesSent;
    prevBytesTimeNs = now;
}

void VYNBasicStats::OutputLabels::Reset(vyn_output_t *output)
{
    if (!output)
        return;
    baseOutputFrames = vyn_output_get_total_frames(output);
    baseDroppedFrames = vyn_output_get_frames_dropped(output);
}

// Geometry is saved only while the panel is visible and a main config exists.
void VYNBasicStats::closeEvent(QCloseEvent *event)
{
    config_t *config = MainConfig();
    if (isVisible() && config) {
        config_set_string(config, "Stats", "geometry", saveGeometry().toBase64().constData());
        config_save_safe(config, "tmp", nullptr);
    }
    QFrame::closeEvent(event);
}

// The update timer runs only while the panel is shown, so a hidden panel neither refreshes nor
// samples the bitrate.
void VYNBasicStats::showEvent(QShowEvent *event)
{
    updateTimer->start(UpdateIntervalMs);
    QFrame::showEvent(event);
}

void VYNBasicStats::hideEvent(QHideEvent *event)
{
    updateTimer->stop();
    QFrame::hideEvent(event);
}
