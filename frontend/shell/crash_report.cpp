/*
 * Puts the crash report into the dialog's text box, copies that text to the clipboard when asked,
 * and on exit ends the process at once through std::_Exit.
 */
#include "crash_report.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include <cstdlib>

#include "ui_crash_report.h"

VYNCrashReport::VYNCrashReport(QWidget *parent, const char *text)
    : QDialog(parent), ui(std::make_unique<Ui_VYNCrashReport>())
{
    ui->setupUi(this);
    textBox = ui->textBox;
    // A null report shows as an empty box.
    textBox->setPlainText(QString::fromUtf8(text ? text : ""));

    connect(ui->copyButton, SIGNAL(clicked()), this, SLOT(CopyClicked()));
    connect(ui->exitButton, SIGNAL(clicked()), this, SLOT(ExitClicked()));
}

VYNCrashReport::~VYNCrashReport() = default;

void VYNCrashReport::CopyClicked()
{
    QGuiApplication::clipboard()->setText(textBox->toPlainText());
}

void VYNCrashReport::ExitClicked()
{
    // Nothing may be saved or closed on the way out of a crashed program.
    std::_Exit(-1);
}
