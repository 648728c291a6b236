#include "outputs/window_basic_status_bar.hpp"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>

#include "main-window/window_basic_main.hpp"

namespace
{
QPixmap FilledSquare(const QColor &color)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(color);
    return pixmap;
}

QPixmap IconPixmap(const char *resource)
{
    return QIcon(resource).pixmap(20, 20);
}

QLabel *StatusLabel(QWidget *parent, const QString &text, int indent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignVCenter);
    if (indent >= 0)
        label->setIndent(indent);
    return label;
}
} // namespace

VYNBasicStatusBar::VYNBasicStatusBar(QWidget *parent)
    : QStatusBar(parent), delayLabel(StatusLabel(this, QString(), 20)), leadingLabel(StatusLabel(this, QString(), 20)),
      streamIconLabel(StatusLabel(this, QString(), 20)), streamClockLabel(StatusLabel(this, "LIVE: 00:00:00", -1)),
      recordClockLabel(StatusLabel(this, "REC: 00:00:00", -1)), recordIconLabel(StatusLabel(this, QString(), 20)),
      cpuLabel(StatusLabel(this, "CPU: 0.0%, 0.00 fps", 20)), bitrateLabel(StatusLabel(this, QString(), 10)),
      congestionSquare(new QLabel(this)), outputStatsText(new QPlainTextEdit(this)), bitrateGroup(new QWidget(this)),
      transparentSquare(FilledSquare(QColor(0, 0, 0, 0))), greenSquare(FilledSquare(QColor(0, 255, 0))),
      greySquare(FilledSquare(QColor(72, 72, 72))), redSquare(FilledSquare(QColor(255, 0, 0))),
      recordingActiveIcon(IconPixmap(":/res/images/recording-active.svg")),
      recordingPauseIcon(IconPixmap(":/res/images/recording-pause.svg")),
      recordingPauseInactiveIcon(IconPixmap(":/res/images/recording-pause-inactive.svg")),
      recordingInactiveIcon(IconPixmap(":/res/images/recording-inactive.svg")),
      streamingActiveIcon(IconPixmap(":/res/images/streaming-active.svg")),
      streamingInactiveIcon(IconPixmap(":/res/images/streaming-inactive.svg"))
{
    streamIconLabel->setPixmap(streamingInactiveIcon);
    recordIconLabel->setPixmap(recordingInactiveIcon);
    congestionSquare->setPixmap(transparentSquare);
    outputStatsText->setFixedSize(1, 1);

    auto *bitrateLayout = new QHBoxLayout(bitrateGroup);
    bitrateLayout->setContentsMargins(0, 0, 0, 0);
    bitrateLayout->addWidget(congestionSquare);
    bitrateLayout->addWidget(bitrateLabel);
    bitrateLayout->addWidget(outputStatsText);

    addPermanentWidget(leadingLabel, 0);
    addPermanentWidget(streamIconLabel, 0);
    addPermanentWidget(streamClockLabel, 0);
    addPermanentWidget(recordIconLabel, 0);
    addPermanentWidget(recordClockLabel, 0);
    addPermanentWidget(cpuLabel, 0);
    addPermanentWidget(delayLabel, 0);
    addPermanentWidget(bitrateGroup, 0);
}

VYNBasicStatusBar::~VYNBasicStatusBar() = default;

void VYNBasicStatusBar::UpdateCPUUsage()
{
    auto *main = qobject_cast<VYNBasic *>(parent());
    if (!main)
        return;

    double usage = main->GetCpuUsageInfo() ? os_cpu_usage_info_query(main->GetCpuUsageInfo()) : 0.0;
    QString text = QString("CPU: %1%, %2 fps").arg(usage, 0, 'f', 1).arg(vyn_get_active_fps(), 0, 'f', 2);
    cpuLabel->setText(text);
    cpuLabel->setMinimumWidth(cpuLabel->width());
}
