/*
 * Builds the dialog that answers a log upload: it shows the address the upload returned, copies it
 * to the clipboard, or opens the analyser page. That page's address comes from the service list,
 * with the log's address added as the query item log_url. For a crash report, the analyser button
 * is hidden and the crash description is shown instead.
 */
#include "log_upload_reply.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QUrlQuery>

#include "shell/remote_text.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"
#include "ui_log_upload_reply.h"

VYNLogReply::VYNLogReply(QWidget *parent, const QString &url, bool crash)
    : QDialog(parent), ui(std::make_unique<Ui_VYNLogReply>())
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    ui->urlEdit->setText(url);
    if (crash) {
        ui->analyzeURL->hide();
        ui->description->setText(QTStr("LogReturnDialog.Description.Crash"));
    }

    // The dialog owns the filter through shortcutFilter and installs it on itself, so the filter
    // sees the dialog's events for as long as the dialog lives.
    shortcutFilter.reset(CreateShortcutFilter());
    installEventFilter(shortcutFilter.get());
}

VYNLogReply::~VYNLogReply() = default;

void VYNLogReply::on_copyURL_clicked()
{
    QGuiApplication::clipboard()->setText(ui->urlEdit->text(), QClipboard::Clipboard);
}

void VYNLogReply::on_analyzeURL_clicked()
{
    QDesktopServices::openUrl(LogAnalyzerURL(ui->urlEdit->text()));
}

QUrl LogAnalyzerURL(const QString &logUrl)
{
    QUrl url(QString::fromStdString(ServiceURL("LogAnalyzerURL")));
    QUrlQuery query;
    query.addQueryItem("log_url", QString::fromLatin1(QUrl::toPercentEncoding(logUrl)));
    url.setQuery(query);
    return url;
}
