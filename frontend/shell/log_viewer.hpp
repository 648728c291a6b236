#pragma once

// Shows this run's log and then every new line as it is written, errors and
// warnings in colour.

#include <QDialog>

#include <memory>

class Ui_VYNLogViewer;

class VYNLogViewer : public QDialog
{
    Q_OBJECT

public:
    explicit VYNLogViewer(QWidget *parent = nullptr);
    ~VYNLogViewer() override;

    // Loads the current log file and starts receiving new lines.
    void InitLog();

public slots:
    void AddLine(int type, const QString &text);

private slots:
    void on_showStartup_clicked(bool checked);
    void on_openButton_clicked();

private:
    std::unique_ptr<Ui_VYNLogViewer> ui;
};
