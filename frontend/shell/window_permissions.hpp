#pragma once

#include <QDialog>

#include <memory>

#include "shell/platform.hpp"

class QPushButton;
class Ui_VYNPermissions;

// Explains the four privacy permissions and lets the user grant them.
class VYNPermissions : public QDialog
{
    Q_OBJECT

public:
    VYNPermissions(QWidget *parent, MacPermissionStatus capture, MacPermissionStatus video, MacPermissionStatus audio,
                   MacPermissionStatus accessibility);
    ~VYNPermissions() override;

private slots:
    void on_capturePermissionButton_clicked();
    void on_videoPermissionButton_clicked();
    void on_audioPermissionButton_clicked();
    void on_accessibilityPermissionButton_clicked();
    void on_continueButton_clicked();

private:
    void SetStatus(QPushButton *btn, MacPermissionStatus status, const QString &preference);
    void RequestDeviceAccess(QPushButton *btn, MacPermissionType type, const char *pane, const char *itemKey);

    std::unique_ptr<Ui_VYNPermissions> ui;
};

// Runs the dialog at start-up unless the user has already continued past it.
void ShowPermissionsDialogIfNeeded(MacPermissionStatus capture, MacPermissionStatus video, MacPermissionStatus audio,
                                   MacPermissionStatus accessibility);
