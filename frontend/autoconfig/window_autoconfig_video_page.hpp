/*
 * Declares the wizard page for canvas size and frame-rate preference, which owns its generated
 * form through a unique pointer.
 */
#pragma once

#include <QWizardPage>

#include <memory>

class Ui_AutoConfigVideoPage;

// The wizard's canvas size and frame-rate preference.
class AutoConfigVideoPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit AutoConfigVideoPage(QWidget *parent = nullptr);
    ~AutoConfigVideoPage() override;

    bool validatePage() override;
    int nextId() const override;

    std::unique_ptr<Ui_AutoConfigVideoPage> ui;
};
