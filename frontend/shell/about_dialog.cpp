/*
 * Builds the About dialog: the version, the contribution links, and three buttons that fill one
 * text browser with the patron list, the authors file or the license file. The patron list is kept
 * on the main window for the whole run. A fetch starts only when the main window holds neither the
 * text nor a running fetch, so later dialogs reuse what is there. When a fetch finishes, the main
 * window stores the text and this dialog then renders it. Links clicked in the browser go through
 * OpenWebLink.
 */
#include "about_dialog.hpp"

#include <QUrl>

#include <nlohmann/json.hpp>

#include <util/bmem.h>
#include <util/platform.h>

#include "main-window/window_basic_main.hpp"
#include "shell/bounded_file.hpp"
#include "shell/command_line.hpp"
#include "shell/platform.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/remote_text.hpp"
#include "shell/json_fields.hpp"
#include "shell/vyn_app.hpp"
#include "ui_about_dialog.h"

namespace
{

// The main window that keeps the patron list for the whole run.
VYNBasic *PatronStore(QWidget *parent)
{
    // The parent is used when it is the main window; otherwise the application's main window is
    // asked for. The result is null when neither is a VYNBasic.
    if (auto *main = qobject_cast<VYNBasic *>(parent))
        return main;
    return qobject_cast<VYNBasic *>(App()->GetMainWindow());
}

QString Anchor(const std::string &address, const QString &text)
{
    // The href is wrapped in single quotes, so quotes are escaped as well as the usual HTML
    // characters; a raw quote would end the attribute early. The link text is inserted unescaped.
    QString href = QString::fromStdString(address).toHtmlEscaped().replace("'", "&#39;");
    return QString("<a href='%1'>%2</a>").arg(href, text);
}

} // namespace

VYNAbout::VYNAbout(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui_VYNAbout>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    ui->version->setText(QString(VYN_VERSION) + " (64 bit)");
    ui->info->setText(QTStr("About.Info"));
    ui->contribute->setText(QTStr("About.Contribute"));

    if (steam) {
        delete ui->donate;
        // The pointer is nulled after the delete so it does not dangle.
        ui->donate = nullptr;
    } else {
        ui->donate->setText("&nbsp;&nbsp;" + Anchor(ServiceURL("ContributeURL"), QTStr("About.Donate")));
    }
    ui->getInvolved->setText("&nbsp;&nbsp;" + Anchor(ServiceURL("ContributeGuideURL"), QTStr("About.GetInvolved")));

    ui->about->setText("<a href='#'>" + QTStr("About") + "</a>");
    ui->authors->setText("<a href='#'>" + QTStr("About.Authors") + "</a>");
    ui->license->setText("<a href='#'>" + QTStr("About.License") + "</a>");

    setThemeID(ui->name, "aboutName");
    setThemeID(ui->version, "aboutVersion");
    setThemeID(ui->about, "aboutHLayout");
    setThemeID(ui->authors, "aboutHLayout");
    setThemeID(ui->license, "aboutHLayout");
    setThemeID(ui->info, "aboutInfo");

    connect(ui->about, SIGNAL(clicked()), this, SLOT(ShowAbout()));
    connect(ui->authors, SIGNAL(clicked()), this, SLOT(ShowAuthors()));
    connect(ui->license, SIGNAL(clicked()), this, SLOT(ShowLicense()));

    // Links in the text area come from the network: only web pages open.
    connect(ui->textBrowser, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { OpenWebLink(url); });

    VYNBasic *main = PatronStore(parent);
    if (!main)
        return;

    // The text is already stored or a fetch is running, so no second thread starts. ShowAbout
    // shows nothing while the text is still empty.
    if (!main->patronJson.empty() || main->patronJsonThread) {
        ShowAbout();
        return;
    }

    auto *thread = new RemoteTextThread(ServiceURL("PatronListURL"), "application/json");
    // Both slots are connected in this order, so the main window stores the result before
    // ShowAbout reads it. The thread is owned by the main window, so closing the dialog leaves it
    // running.
    connect(thread, &RemoteTextThread::Result, main, &VYNBasic::UpdatePatronJson);
    connect(thread, &RemoteTextThread::Result, this, &VYNAbout::ShowAbout);
    main->patronJsonThread.reset(thread);
    thread->start();
}

VYNAbout::~VYNAbout() = default;

QString VYNAbout::PatronListHtml(const std::string &json)
{
    // The text is parsed without exceptions. Malformed text or a non-array becomes an empty list,
    // leaving only the heading.
    nlohmann::json list = nlohmann::json::parse(json, nullptr, false);
    if (!list.is_array())
        list = nlohmann::json::array();

    QString html = "<h1>Top Patreon contributors:</h1>";
    html += "<p style=\"font-size:16px;\">";
    bool top = true;
    bool first = true;

    for (const nlohmann::json &entry : list) {
        if (!entry.is_object())
            continue;
        std::string name = JsonStringField(entry, "name");
        std::string link = JsonStringField(entry, "link");
        int64_t amount = JsonIntegerField(entry, "amount");

        // The first entry under 10000 closes the top paragraph instead of taking a break; every
        // other non-first entry gets <br/>. For example, amounts 20000, 15000, 500 give
        // a<br/>b</p>c.
        if (top && amount < 10000) {
            html += "</p>";
            top = false;
        } else if (!first) {
            html += "<br/>";
        }

        // Only web pages become links; anything else is shown as a plain name.
        bool linked = !link.empty() && IsWebLink(QUrl(QString::fromStdString(link), QUrl::StrictMode));
        if (linked)
            html += "<a href=\"" + QString::fromStdString(link).toHtmlEscaped() + "\">";
        html += QString::fromStdString(name).toHtmlEscaped();
        if (linked)
            html += "</a>";

        first = false;
    }
    return html;
}

void VYNAbout::ShowAbout()
{
    VYNBasic *main = PatronStore(parentWidget());
    if (!main || main->patronJson.empty())
        return;
    ui->textBrowser->setHtml(PatronListHtml(main->patronJson));
}

void VYNAbout::ShowDataFile(const char *file, const char *onlineKey)
{
    QString error =
        QString("Error! File could not be read.\n\n \t\tGo to: ") + QString::fromStdString(ServiceURL(onlineKey));

    std::string path;
    if (!GetDataFilePath(file, path)) {
        ui->textBrowser->setPlainText(error);
        return;
    }

    std::string text;
    // Anything but a successful, non-empty bounded read shows the same error as a missing file,
    // including the online address.
    if (ReadBoundedFile(path, kMaxDataTextFileBytes, text, "Data file") == BoundedRead::Read && !text.empty())
        ui->textBrowser->setPlainText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    else
        ui->textBrowser->setPlainText(error);
}

void VYNAbout::ShowAuthors()
{
    ShowDataFile("AUTHORS", "AuthorsURL");
}

void VYNAbout::ShowLicense()
{
    ShowDataFile("license/gplv2.txt", "LicenseURL");
}
