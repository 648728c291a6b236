#pragma once

#include <QPixmap>
#include <QPointer>
#include <QStatusBar>

#include <vyn.h>

class QLabel;
class QPlainTextEdit;
class QTimer;
class QWidget;

// The main window's status bar: output clocks, bit rate and congestion while
// an output is active, and always the CPU usage and the rendered frame rate.
class VYNBasicStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit VYNBasicStatusBar(QWidget *parent);
    ~VYNBasicStatusBar() override;

public slots:
    void UpdateCPUUsage();

private:
    QLabel *delayLabel;
    QLabel *leadingLabel;
    QLabel *streamIconLabel;
    QLabel *streamClockLabel;
    QLabel *recordClockLabel;
    QLabel *recordIconLabel;
    QLabel *cpuLabel;
    QLabel *bitrateLabel;
    QLabel *congestionSquare;
    QPlainTextEdit *outputStatsText;
    QWidget *bitrateGroup;

    vyn_output_t *watchedStreamOutput = nullptr;
    vyn_output_t *watchedRecordOutput = nullptr;
    bool isActive = false;

    QPixmap transparentSquare;
    QPixmap greenSquare;
    QPixmap greySquare;
    QPixmap redSquare;
    QPixmap recordingActiveIcon;
    QPixmap recordingPauseIcon;
    QPixmap recordingPauseInactiveIcon;
    QPixmap recordingInactiveIcon;
    QPixmap streamingActiveIcon;
    QPixmap streamingInactiveIcon;

    QPointer<QTimer> tickTimer;
};
