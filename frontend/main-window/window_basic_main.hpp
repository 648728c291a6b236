#pragma once

#include <memory>
#include <string>

#include "main-window/window_main.hpp"
#include "shell/news_file.hpp"
#include "shell/remote_text.hpp"

// The program's main window.
class VYNBasic : public VYNMainWindow
{
    Q_OBJECT

public:
    explicit VYNBasic(QWidget *parent = nullptr);

    void VYNInit() override;
    void SetDisplayAffinity(QWindow *window) override;

    // Log files and log upload (window_basic_main_logs.cpp).
    void UploadLog(const char *subdir, const std::string &file, bool crash);
    void openLogDialog(const QString &text, bool crash);
    bool LogUploadRunning() const { return logUploadRunning; }

    // News and the about box's patron list (window_basic_main_news.cpp).
    void StartWhatsNewFetch();

    // The about box's patron list, fetched once per run.
    std::string patronJson;
    std::unique_ptr<RemoteTextThread> patronJsonThread;

public slots:
    void ReceivedIntroJson(const QString &text);
    void UpdatePatronJson(const QString &text, const QString &error);

private slots:
    void on_actionShowLogs_triggered();
    void on_actionUploadCurrentLog_triggered();
    void on_actionUploadLastLog_triggered();
    void on_actionShowCrashLogs_triggered();
    void on_actionUploadLastCrashLog_triggered();

    void logUploadFinished(const QString &text, const QString &error);
    void crashUploadFinished(const QString &text, const QString &error);

private:
    void SetLogUploadMenusEnabled(bool enabled);

    bool closing = false;
    bool logUploadRunning = false;
    std::unique_ptr<RemoteTextThread> logUploadThread;
    std::unique_ptr<WhatsNewInfoThread> whatsNewInfoThread;
};
