#pragma once

// The mixer strip's fader slider and what screen readers learn of it.

#include <QAccessibleWidget>
#include <QString>

#include <audio/vyn-audio.h>

#include "shell/slider_ignore_scroll.hpp"

// The fader's level as the strip shows it: "-inf dB" below -96 dB, else the
// value with one decimal ("-6.0 dB").
QString VolumeLevelText(float db);

class VolumeSlider : public SliderIgnoreScroll
{
    Q_OBJECT

public:
    vyn_fader_t *fad;

    VolumeSlider(vyn_fader_t *fader, QWidget *parent = nullptr);
    VolumeSlider(vyn_fader_t *fader, Qt::Orientation orientation, QWidget *parent = nullptr);
};

class VolumeAccessibleInterface : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit VolumeAccessibleInterface(QWidget *w);

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

private:
    VolumeSlider *slider() const;
    QString levelText() const;
};
