#include "log_upload_reply.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <regex>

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

namespace
{

struct SecretPattern {
    std::regex pattern;
    const char *replacement;
};

const std::vector<SecretPattern> &SecretPatterns()
{
    static const auto flags = std::regex::ECMAScript | std::regex::icase | std::regex::optimize;
    static const std::vector<SecretPattern> patterns = {
        // user:password@ in any address
        {std::regex(R"(([a-z][a-z0-9+.\-]*://[^\s/@:]*:)[^\s/@]+@)", flags), "$1[redacted]@"},
        // everything after the application part of a streaming address is the key
        {std::regex(R"((\b(?:rtmps?|rtmpt|rtmpe|rist|srt)://[^\s/]+/[^\s/?]+/)[^\s"']+)", flags), "$1[redacted]"},
        // name = value, name: value, name="value" (also in query strings)
        {std::regex(R"(\b((?:stream[ _\-]?)?key|pass(?:word|wd|phrase)?|pwd|(?:(?:access|refresh|auth|api|bearer|)"
                    R"(session|id|oauth)[ _\-]?)?token|secret|streamid|authorization)(["']?\s*[:=]\s*["']?))"
                    R"((?:bearer\s+)?[^\s"'&,;]+)",
                    flags),
         "$1$2[redacted]"},
        {std::regex(R"(\b(bearer\s+)[a-z0-9._~+/=\-]+)", flags), "$1[redacted]"},
    };
    return patterns;
}

bool MayHoldSecret(const std::string &line)
{
    static const char *const hints[] = {"key", "pass", "pwd", "token", "secret", "bearer", "auth", "://", "streamid"};
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::any_of(std::begin(hints), std::end(hints),
                       [&](const char *hint) { return lower.find(hint) != std::string::npos; });
}

} // namespace

std::string RemoveSecretsFromLog(const std::string &text)
{
    std::string result;
    result.reserve(text.size());

    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, next - pos);
        if (MayHoldSecret(line)) {
            for (const SecretPattern &secret : SecretPatterns())
                line = std::regex_replace(line, secret.pattern, secret.replacement);
        }
        result += line;
        pos = next;
    }
    return result;
}
