/*
 * Declares the wizard's first page, whose toggle slots store the chosen use (streaming, recording
 * or virtual camera) in the AutoConfig wizard, and whose nextId picks the following page from that
 * choice.
 */
#pragma once

#include <QWizardPage>

#include <memory>

class AutoConfig;
class Ui_AutoConfigStartPage;

// The wizard's first page: what the program is mainly used for.
class AutoConfigStartPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit AutoConfigStartPage(QWidget *parent = nullptr);
    ~AutoConfigStartPage() override;

    void initializePage() override;
    int nextId() const override;

    std::unique_ptr<Ui_AutoConfigStartPage> ui;

public slots:
    void on_prioritizeStreaming_toggled(bool checked);
    void on_prioritizeRecording_toggled(bool checked);
    void PrioritizeVCam(bool checked);

private:
    AutoConfig *Wizard() const;
};
