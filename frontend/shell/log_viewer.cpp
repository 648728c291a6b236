/*
 * Shows the current run's log in a dialog. The constructor restores the saved geometry and the
 * startup option from the global configuration. InitLog then loads the log file line by line and
 * stores the dialog in vynLogViewer, after which new lines arrive through AddLine, coloured by
 * their level. The dialog deletes itself when closed, and its destructor writes the geometry back.
 */
#include "log_viewer.hpp"

#include <QDesktopServices>
#include <QFile>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextStream>
#include <QUrl>

#include <util/base.h>
#include <util/config-file.h>

#include "shell/dialog_buttons.hpp"
#include "shell/log_file.hpp"
#include "shell/output_file_names.hpp"
#include "shell/vyn_app.hpp"
#include "ui_log_viewer.h"

namespace
{

// "Kelbo/logs/<this run's log>", empty when the folder cannot be named.
QString CurrentLogPath()
{
    char logDir[512];
    // A result of zero or less means the folder could not be named, for example when it does not
    // fit the 512-byte buffer; callers then skip reading or opening the file.
    if (GetConfigPath(logDir, sizeof(logDir), "Kelbo/logs") <= 0)
        return QString();
    return QString::fromUtf8(logDir) + "/" + QString::fromStdString(VYNApp::GetCurrentLog());
}

} // namespace

VYNLogViewer::VYNLogViewer(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui_VYNLogViewer>())
{
    setWindowFlags(Qt::WindowMaximizeButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    // Return closes the viewer; Clear answers only a click.
    SetReturnButton(this, ui->closeButton, ui->textArea);
    KeepReturnOff(ui->clearButton);

    config_t *config = App()->GlobalConfigFile();
    ui->showStartup->setChecked(config_get_bool(config, "LogViewer", "ShowLogStartup"));

    // The geometry is kept as the base64 of saveGeometry's bytes; a missing or empty entry leaves
    // the dialog at its default size.
    const char *geometry = config_get_string(config, "LogViewer", "geometry");
    if (geometry && *geometry)
        restoreGeometry(QByteArray::fromBase64(QByteArray(geometry)));

    InitLog();
}

VYNLogViewer::~VYNLogViewer()
{
    // Because of WA_DeleteOnClose, closing the dialog runs this destructor, so the last size and
    // position are saved on every close.
    config_set_string(App()->GlobalConfigFile(), "LogViewer", "geometry", saveGeometry().toBase64().constData());
}

void VYNLogViewer::on_showStartup_clicked(bool checked)
{
    config_set_bool(App()->GlobalConfigFile(), "LogViewer", "ShowLogStartup", checked);
}

void VYNLogViewer::InitLog()
{
    QString path = CurrentLogPath();
    QFile file(path);
    // An empty path or a file that will not open leaves the text area empty, but the scrolling and
    // the registration below still run, so live lines still appear.
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        QTextStream in(&file);
        QTextCursor cursor(ui->textArea->document());
        cursor.movePosition(QTextCursor::End);
        // One edit block around the whole file makes the load a single undo step.
        cursor.beginEditBlock();
        while (!in.atEnd()) {
            // readLine drops the line ending and insertBlock starts a new paragraph, so each log
            // line becomes one block.
            cursor.insertText(in.readLine());
            cursor.insertBlock();
        }
        cursor.endEditBlock();
    }

    QScrollBar *bar = ui->textArea->verticalScrollBar();
    bar->setValue(bar->maximum());

    vynLogViewer = this;
}

void VYNLogViewer::AddLine(int type, const QString &text)
{
    // The text is escaped before it is wrapped in a font tag, so "<" and "&" in a log line show as
    // written and are not read as markup.
    QString html = text.toHtmlEscaped();
    switch (type) {
    case LOG_ERROR:
        html = QString("<font color=\"#c00000\">%1</font>").arg(html);
        break;
    case LOG_WARNING:
        html = QString("<font color=\"#c08000\">%1</font>").arg(html);
        break;
    default:
        html = QString("<font>%1</font>").arg(html);
    }

    QScrollBar *bar = ui->textArea->verticalScrollBar();
    // The viewer follows new lines only when it is within 10 of the bottom: with a maximum of 500,
    // a value of 492 follows and 489 stays put. This is checked before inserting, because the
    // insertion raises the maximum.
    bool follow = bar->value() >= bar->maximum() - 10;
    if (follow)
        bar->setValue(bar->maximum());

    QTextCursor cursor(ui->textArea->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertHtml(html);
    cursor.insertBlock();
    cursor.endEditBlock();

    // After the insert the maximum has grown, so the bar is moved again to keep the newest line in
    // view.
    if (follow)
        bar->setValue(bar->maximum());
}

void VYNLogViewer::on_openButton_clicked()
{
    QString path = CurrentLogPath();
    if (!path.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
