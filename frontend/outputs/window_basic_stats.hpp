#pragma once

#include <QFrame>
#include <QTimer>

#include <util/platform.h>

class QLabel;

// The statistics panel: CPU usage, frame rate and the frames the engine
// missed or the video output skipped since the last reset.
class VYNBasicStats : public QFrame
{
    Q_OBJECT

public:
    VYNBasicStats(QWidget *parent = nullptr, bool closable = true);
    ~VYNBasicStats() override;

    static void InitializeValues();
    void Reset();

public slots:
    void Update();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QLabel *fpsValue = nullptr;
    QLabel *cpuValue = nullptr;
    QLabel *skippedValue = nullptr;
    QLabel *missedValue = nullptr;

    os_cpu_usage_info_t *cpuSampler = nullptr;
    QTimer updateTimer;
};
