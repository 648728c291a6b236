#pragma once

// The answer to a log upload: the address under which the maker's service
// keeps the log, with buttons to copy it and to open the log analyser. Also
// the cleaning every log gets before it leaves the computer.

#include <QDialog>
#include <QUrl>

#include <memory>
#include <string>

class Ui_VYNLogReply;
class VYNEventFilter;

class VYNLogReply : public QDialog
{
    Q_OBJECT

public:
    VYNLogReply(QWidget *parent, const QString &url, bool crash);
    ~VYNLogReply() override;

private slots:
    void on_copyURL_clicked();
    void on_analyzeURL_clicked();

private:
    std::unique_ptr<Ui_VYNLogReply> ui;
    std::unique_ptr<VYNEventFilter> shortcutFilter;
};

// The address of the analyser page for an uploaded log.
QUrl LogAnalyzerURL(const QString &logUrl);

// The log text with stream keys, passwords, tokens and the secret parts of
// addresses replaced by "[redacted]".
std::string RemoveSecretsFromLog(const std::string &text);
