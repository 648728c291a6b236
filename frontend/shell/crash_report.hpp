#pragma once

// Shows a crash report, lets the user copy it and ends the program.

#include <QDialog>

#include <memory>

class QPlainTextEdit;
class Ui_VYNCrashReport;

class VYNCrashReport : public QDialog
{
    Q_OBJECT

public:
    VYNCrashReport(QWidget *parent, const char *text);
    ~VYNCrashReport() override;

public slots:
    void CopyClicked();
    void ExitClicked();

private:
    std::unique_ptr<Ui_VYNCrashReport> ui;
    QPlainTextEdit *textBox = nullptr;
};
