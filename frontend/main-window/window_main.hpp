#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>

#include <cstddef>

#include <util/config-file.h>

class QMessageBox;
class QWindow;

// What the application object needs of the main window, whatever its kind.
class VYNMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    using QMainWindow::QMainWindow;

    // The profile configuration (the profile's basic.ini).
    virtual config_t *Config() const = 0;

    // Second stage of construction, run once the engine has started.
    virtual void VYNInit() = 0;

    // A file path inside the current profile's directory.
    virtual int GetProfilePath(char *path, size_t size, const char *file) const = 0;

    // Decides whether a newly shown native window is hidden from screen capture.
    virtual void SetDisplayAffinity(QWindow *window) = 0;

    // Shows a notification of the system tray icon; a window without one
    // shows nothing.
    virtual void SysTrayNotify(const QString &text, QSystemTrayIcon::MessageIcon icon)
    {
        (void)text;
        (void)icon;
    }

    // The question whether to exit while it is open, or null.
    virtual QMessageBox *ExitQuestion() const { return nullptr; }
};
