#include "autoconfig/window_autoconfig_start_page.hpp"

#include "autoconfig/window_autoconfig.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_autoconfig_start_page.h"

#include <QLabel>
#include <QRadioButton>

AutoConfigStartPage::AutoConfigStartPage(QWidget *parent) : QWizardPage(parent), ui(new Ui_AutoConfigStartPage)
{
    ui->setupUi(this);
    setTitle(QTStr("Basic.AutoConfig.StartPage"));
    setSubTitle(QTStr("Basic.AutoConfig.StartPage.SubTitle"));

    VYNBasic *main = VYNBasic::Get();
    if (main && main->vcamEnabled) {
        auto *prioritizeVCam = new QRadioButton(QTStr("Basic.AutoConfig.StartPage.PrioritizeVirtualCam"), this);
        ui->verticalLayout->insertWidget(2, prioritizeVCam);
        connect(prioritizeVCam, &QRadioButton::toggled, this, &AutoConfigStartPage::PrioritizeVCam);
    }
}

AutoConfigStartPage::~AutoConfigStartPage() = default;

AutoConfig *AutoConfigStartPage::Wizard() const
{
    return qobject_cast<AutoConfig *>(wizard());
}

// Said before anything is asked, so that the user can stop the outputs
// first rather than learn it after the questions.
void AutoConfigStartPage::initializePage()
{
    ui->outputsActiveLabel->setVisible(AutoConfigOutputsActive());
}

int AutoConfigStartPage::nextId() const
{
    AutoConfig *wiz = Wizard();
    if (!wiz)
        return -1;
    return wiz->NextPageOrFinish(wiz->usageType == AutoConfig::UsageType::VirtualCam ? AutoConfig::TestPage
                                                                                     : AutoConfig::VideoPage);
}

// The use chosen is the button checked, however it was checked (a click,
// the arrow keys, a screen reader's action).
void AutoConfigStartPage::on_prioritizeStreaming_toggled(bool checked)
{
    if (AutoConfig *wiz = Wizard(); wiz && checked)
        wiz->usageType = AutoConfig::UsageType::Streaming;
}

void AutoConfigStartPage::on_prioritizeRecording_toggled(bool checked)
{
    if (AutoConfig *wiz = Wizard(); wiz && checked)
        wiz->usageType = AutoConfig::UsageType::Recording;
}

void AutoConfigStartPage::PrioritizeVCam(bool checked)
{
    if (AutoConfig *wiz = Wizard(); wiz && checked)
        wiz->usageType = AutoConfig::UsageType::VirtualCam;
}
