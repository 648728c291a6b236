#include "settings/window_basic_settings.hpp"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <cstring>

#include <vyn.h>

#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_settings.h"

VYNBasicSettings::VYNBasicSettings(QWidget *parent) : QDialog(parent), ui(new Ui_VYNBasicSettings)
{
    EnableThreadedMessageBoxes(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);

    // Nothing is pending when the dialog opens.
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);

    InitStreamPage();
    FitToScreen();
}

VYNBasicSettings::~VYNBasicSettings()
{
    EnableThreadedMessageBoxes(false);
}

// The form's size suits a large screen; on a small one the dialog takes what
// the screen offers, less the window frame the parent window shows, and the
// long pages scroll.
void VYNBasicSettings::FitToScreen()
{
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;

    QSize frame(0, 0);
    if (owner && owner->isVisible())
        frame = owner->frameGeometry().size() - owner->geometry().size();

    QSize available = screen->availableGeometry().size() - frame;
    resize(size().boundedTo(available).expandedTo(minimumSizeHint()));
}

// The account rows show only once an account is connected; the service row,
// the login page and the stream key page sit half a row apart.
void VYNBasicSettings::InitStreamPage()
{
    for (QWidget *widget : std::initializer_list<QWidget *>{
             ui->connectAccount2, ui->disconnectAccount, ui->bandwidthTestEnable, ui->twitchAddonDropdown,
             ui->twitchAddonLabel, ui->connectedAccountLabel, ui->connectedAccountText})
        widget->setVisible(false);

    const int half = ui->topStreamLayout->verticalSpacing() / 2;
    auto setMargin = [](QLayout *layout, int top, int bottom) {
        QMargins margins = layout->contentsMargins();
        if (top >= 0)
            margins.setTop(top);
        if (bottom >= 0)
            margins.setBottom(bottom);
        layout->setContentsMargins(margins);
    };
    setMargin(ui->topStreamLayout, -1, half);
    setMargin(ui->loginPageLayout, half, -1);
    setMargin(ui->streamkeyPageLayout, half, -1);

    for (const char *addon : {"Basic.Settings.Stream.TTVAddon.None", "Basic.Settings.Stream.TTVAddon.BTTV",
                              "Basic.Settings.Stream.TTVAddon.FFZ", "Basic.Settings.Stream.TTVAddon.Both"})
        ui->twitchAddonDropdown->addItem(QTStr(addon));
}

void VYNBasicSettings::SetPageIcon(int row, const QIcon &icon)
{
    if (QListWidgetItem *item = ui->listWidget->item(row))
        item->setIcon(icon);
}

void VYNBasicSettings::on_buttonBox_clicked(QAbstractButton *button)
{
    switch (ui->buttonBox->buttonRole(button)) {
    case QDialogButtonBox::AcceptRole:
        accept();
        break;
    case QDialogButtonBox::RejectRole:
        reject();
        break;
    default:
        break;
    }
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
