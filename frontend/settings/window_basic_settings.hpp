#pragma once

#include <QDialog>

// The settings dialog. While it exists message boxes of blocking jobs run
// on their own threads and the program's hotkeys are off.
class VYNBasicSettings : public QDialog
{
    Q_OBJECT

public:
    explicit VYNBasicSettings(QWidget *parent);
    ~VYNBasicSettings() override;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
};

// True when the engine has registered an encoder type of that id.
bool EncoderAvailable(const char *encoder);
