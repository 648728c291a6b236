#include "settings/window_basic_settings.hpp"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include <cstring>

#include <vyn.h>

#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

VYNBasicSettings::VYNBasicSettings(QWidget *parent) : QDialog(parent)
{
    setObjectName("VYNBasicSettings");
    setWindowTitle(QTStr("Basic.Settings"));
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    EnableThreadedMessageBoxes(true);
}

VYNBasicSettings::~VYNBasicSettings()
{
    EnableThreadedMessageBoxes(false);
}

void VYNBasicSettings::showEvent(QShowEvent *event)
{
    App()->DisableHotkeys();
    QDialog::showEvent(event);
}

void VYNBasicSettings::done(int result)
{
    App()->UpdateHotkeyFocusSetting();
    QDialog::done(result);
}

bool EncoderAvailable(const char *encoder)
{
    const char *val;
    for (size_t i = 0; vyn_enum_encoder_types(i, &val); i++) {
        if (val && encoder && strcmp(val, encoder) == 0)
            return true;
    }
    return false;
}
