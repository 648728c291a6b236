#pragma once

// One row of the advanced audio properties: a source's icon, name, state,
// volume, mono, balance, sync offset, monitoring and tracks, placed into a
// grid the dialog owns.

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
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
class QLineEdit;

// The volume of a row in dB. Its lowest value shows "-inf dB" once the
// volume has gone down to nothing, and that is the level it stands for.
class DecibelSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    using QDoubleSpinBox::QDoubleSpinBox;

    // The level it shows: minus infinity where it shows "-inf dB".
    double ShownLevel() const;
};

// Screen readers read a row's volume as the level it shows: minus infinity
// where it shows "-inf dB", not the number of its lowest step. Its text field
// is the box itself to them, as for every spin box: the box's text is the
// field's, read and edited through it.
class DecibelSpinBoxAccessible : public QAccessibleWidget,
                                 public QAccessibleValueInterface,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface
{
public:
    explicit DecibelSpinBoxAccessible(QWidget *widget);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    DecibelSpinBox *spinBox() const;
    QLineEdit *field() const;
};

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
