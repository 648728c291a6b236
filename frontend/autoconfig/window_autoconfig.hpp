#pragma once

#include <QWizard>

// The auto-configuration wizard: tests bandwidth and encoders and writes the
// recommended output and video settings to the profile.
class AutoConfig : public QWizard
{
    Q_OBJECT

public:
    explicit AutoConfig(QWidget *parent);
    ~AutoConfig() override;
};
