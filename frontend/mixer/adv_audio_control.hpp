#pragma once

// One row of the advanced audio properties: a source's icon, name, state,
// volume, mono, balance, sync offset, monitoring and tracks, placed into a
// grid the dialog owns.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QSpinBox>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

#include <vyn.hpp>

#include "shell/balance_slider.hpp"

class QGridLayout;

// The visible volume page of the rows: 0 decibels, 1 percent.
using VolumeType = int;

class VYNAdvAudioCtrl : public QObject
{
    Q_OBJECT

public:
    VYNAdvAudioCtrl(QGridLayout *layout, vyn_source_t *source);
    ~VYNAdvAudioCtrl() override;

    inline vyn_source_t *GetSource() const { return source; }
    // Puts the row's widgets into `row` of the grid; below its last row
    // without one.
    void ShowAudioControl(QGridLayout *layout, int row = -1);
    void SetVolumeWidget(VolumeType type);
    void SetIconVisible(bool visible);

    // The row's widgets, for the dialog and tests.
    QLabel *IconLabel() const { return iconLabel; }
    QLabel *NameLabel() const { return nameLabel; }
    QLabel *ActiveLabel() const { return active; }
    QStackedWidget *VolumeStack() const { return stackedWidget; }
    QSpinBox *PercentBox() const { return percent; }
    QDoubleSpinBox *VolumeBox() const { return volume; }
    QCheckBox *MonoBox() const { return forceMono; }
    BalanceSlider *Balance() const { return balance; }
    QWidget *BalanceContainer() const { return balanceContainer; }
    QSpinBox *SyncOffset() const { return syncOffset; }
    QComboBox *Monitoring() const { return monitoringType; }
    QCheckBox *Mixer(int index) const;

public slots:
    void SourceActiveChanged(bool active);
    void SourceFlagsChanged(uint32_t flags);
    void SourceVolumeChanged(float volume);
    void SourceSyncChanged(int64_t offset);
    void SourceMonitoringTypeChanged(int type);
    void SourceMixersChanged(uint32_t mixers);
    void SourceBalanceChanged(int balance);
    void SetSourceName(QString newName);

    void volumeChanged(double db);
    void percentChanged(int percent);
    void downmixMonoChanged(bool checked);
    void balanceChanged(int val);
    void syncOffsetChanged(int milliseconds);
    void monitoringTypeChanged(int index);
    void mixer1Changed(bool checked);
    void mixer2Changed(bool checked);
    void mixer3Changed(bool checked);
    void mixer4Changed(bool checked);
    void mixer5Changed(bool checked);
    void mixer6Changed(bool checked);
    void ResetBalance();

private:
    static void VYNSourceActivated(void *param, calldata_t *calldata);
    static void VYNSourceDeactivated(void *param, calldata_t *calldata);
    static void VYNSourceFlagsChanged(void *param, calldata_t *calldata);
    static void VYNSourceVolumeChanged(void *param, calldata_t *calldata);
    static void VYNSourceSyncChanged(void *param, calldata_t *calldata);
    static void VYNSourceMonitoringTypeChanged(void *param, calldata_t *calldata);
    static void VYNSourceMixersChanged(void *param, calldata_t *calldata);
    static void VYNSourceBalanceChanged(void *param, calldata_t *calldata);
    static void VYNSourceRenamed(void *param, calldata_t *calldata);

    void setMixer(int mixerIdx, bool checked);

    VYNSource source;

    // The grid the row's widgets are in, once they are.
    QGridLayout *shownIn = nullptr;
    QPointer<QWidget> mixerContainer;
    QPointer<QWidget> balanceContainer;

    QPointer<QLabel> iconLabel;
    QPointer<QLabel> nameLabel;
    QPointer<QLabel> active;
    QPointer<QStackedWidget> stackedWidget;
    QPointer<QSpinBox> percent;
    QPointer<QDoubleSpinBox> volume;
    QPointer<QCheckBox> forceMono;
    QPointer<BalanceSlider> balance;
    QPointer<QLabel> labelL;
    QPointer<QLabel> labelR;
    QPointer<QSpinBox> syncOffset;
    QPointer<QComboBox> monitoringType;
    QPointer<QCheckBox> mixer1;
    QPointer<QCheckBox> mixer2;
    QPointer<QCheckBox> mixer3;
    QPointer<QCheckBox> mixer4;
    QPointer<QCheckBox> mixer5;
    QPointer<QCheckBox> mixer6;

    std::vector<VYNSignal> signals_;
};
