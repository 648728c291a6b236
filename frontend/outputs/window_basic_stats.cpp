#include "outputs/window_basic_stats.hpp"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vyn.h>

#include "shell/vyn_app.hpp"

namespace
{
uint32_t videoTotalBaseline = 0;
uint32_t videoSkippedBaseline = 0;
uint32_t renderTotalBaseline = 0;
uint32_t renderLaggedBaseline = 0;

QString FramesText(uint32_t count, uint32_t total)
{
    double percent = total ? (double)count / (double)total * 100.0 : 0.0;
    return QString("%1 / %2 (%3%)").arg(count).arg(total).arg(percent, 0, 'f', 1);
}
} // namespace

VYNBasicStats::VYNBasicStats(QWidget *parent, bool closable) : QFrame(parent), cpuSampler(os_cpu_usage_info_start())
{
    auto *mainLayout = new QVBoxLayout(this);
    auto *grid = new QGridLayout();
    mainLayout->addLayout(grid);

    auto addRow = [&](int row, const char *key) {
        auto *value = new QLabel(this);
        grid->addWidget(new QLabel(QTStr(key), this), row, 0);
        grid->addWidget(value, row, 1);
        return value;
    };
    cpuValue = addRow(0, "Basic.Stats.CPUUsage");
    fpsValue = addRow(1, "Basic.Stats.FPS");
    missedValue = addRow(2, "Basic.Stats.MissedFrames");
    skippedValue = addRow(3, "Basic.Stats.SkippedFrames");

    if (closable) {
        setWindowTitle(QTStr("Basic.Stats"));
        auto *buttons = new QDialogButtonBox(this);
        QPushButton *close = buttons->addButton(QTStr("Close"), QDialogButtonBox::RejectRole);
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        QPushButton *reset = buttons->addButton(QTStr("Reset"), QDialogButtonBox::ResetRole);
        connect(reset, &QPushButton::clicked, this, &VYNBasicStats::Reset);
        mainLayout->addWidget(buttons);
        setAttribute(Qt::WA_DeleteOnClose, true);
    }

    updateTimer.setInterval(2000);
    connect(&updateTimer, &QTimer::timeout, this, &VYNBasicStats::Update);
    Update();
}

VYNBasicStats::~VYNBasicStats()
{
    os_cpu_usage_info_destroy(cpuSampler);
}

void VYNBasicStats::InitializeValues()
{
    video_t *video = vyn_get_video();
    videoTotalBaseline = video ? video_output_get_total_frames(video) : 0;
    videoSkippedBaseline = video ? video_output_get_skipped_frames(video) : 0;
    renderTotalBaseline = vyn_get_total_frames();
    renderLaggedBaseline = vyn_get_lagged_frames();
}

void VYNBasicStats::Reset()
{
    updateTimer.start();
    InitializeValues();
    Update();
}

void VYNBasicStats::Update()
{
    cpuValue->setText(QString("%1%").arg(os_cpu_usage_info_query(cpuSampler), 0, 'f', 1));
    fpsValue->setText(QString::number(vyn_get_active_fps(), 'f', 2));

    uint32_t renderTotal = vyn_get_total_frames() - renderTotalBaseline;
    uint32_t renderLagged = vyn_get_lagged_frames() - renderLaggedBaseline;
    missedValue->setText(FramesText(renderLagged, renderTotal));

    video_t *video = vyn_get_video();
    uint32_t videoTotal = video ? video_output_get_total_frames(video) - videoTotalBaseline : 0;
    uint32_t videoSkipped = video ? video_output_get_skipped_frames(video) - videoSkippedBaseline : 0;
    skippedValue->setText(FramesText(videoSkipped, videoTotal));
}

void VYNBasicStats::showEvent(QShowEvent *event)
{
    updateTimer.start();
    QFrame::showEvent(event);
}

void VYNBasicStats::hideEvent(QHideEvent *event)
{
    updateTimer.stop();
    QFrame::hideEvent(event);
}
