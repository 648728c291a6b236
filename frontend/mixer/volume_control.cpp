#include "volume_control.hpp"

QString VolumeLevelText(float db)
{
    if (db < -96.0f)
        return "-inf dB";
    return QString::number(db, 'f', 1) + " dB";
}

VolumeSlider::VolumeSlider(vyn_fader_t *fader, QWidget *parent) : SliderIgnoreScroll(parent), fad(fader) {}

VolumeSlider::VolumeSlider(vyn_fader_t *fader, Qt::Orientation orientation, QWidget *parent)
    : SliderIgnoreScroll(orientation, parent), fad(fader)
{
}

VolumeAccessibleInterface::VolumeAccessibleInterface(QWidget *w) : QAccessibleWidget(w) {}

VolumeSlider *VolumeAccessibleInterface::slider() const
{
    return qobject_cast<VolumeSlider *>(object());
}

QString VolumeAccessibleInterface::levelText() const
{
    return VolumeLevelText(vyn_fader_get_db(slider()->fad));
}

QVariant VolumeAccessibleInterface::currentValue() const
{
    return levelText();
}

void VolumeAccessibleInterface::setCurrentValue(const QVariant &value)
{
    slider()->setValue(value.toInt());
}

QVariant VolumeAccessibleInterface::maximumValue() const
{
    return slider()->maximum();
}

QVariant VolumeAccessibleInterface::minimumValue() const
{
    return slider()->minimum();
}

QVariant VolumeAccessibleInterface::minimumStepSize() const
{
    return slider()->singleStep();
}

QAccessible::Role VolumeAccessibleInterface::role() const
{
    return QAccessible::Slider;
}

QString VolumeAccessibleInterface::text(QAccessible::Text t) const
{
    if (slider()->isVisible() && t == QAccessible::Value)
        return levelText();
    return QAccessibleWidget::text(t);
}

void *VolumeAccessibleInterface::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}
