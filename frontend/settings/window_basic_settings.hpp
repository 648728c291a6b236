#pragma once

#include <QDialog>
#include <QIcon>

#include <memory>

class QAbstractButton;
class Ui_VYNBasicSettings;

// Getter and setter of one page's icon in the page list; themes set them by
// property name from their style sheets.
#define VYN_SETTINGS_PAGE_ICON(Name, member, row)                                                                      \
    QIcon Get##Name() const                                                                                            \
    {                                                                                                                  \
        return member;                                                                                                 \
    }                                                                                                                  \
    void Set##Name(const QIcon &icon)                                                                                  \
    {                                                                                                                  \
        SetPageIcon(row, icon);                                                                                        \
    }

// The settings dialog. While it exists message boxes of blocking jobs run
// on their own threads and the program's hotkeys are off. Its widget tree is
// the generated form, which only the settings dialog's own files include.
class VYNBasicSettings : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QIcon generalIcon READ GetGeneralIcon WRITE SetGeneralIcon DESIGNABLE true)
    Q_PROPERTY(QIcon streamIcon READ GetStreamIcon WRITE SetStreamIcon DESIGNABLE true)
    Q_PROPERTY(QIcon outputIcon READ GetOutputIcon WRITE SetOutputIcon DESIGNABLE true)
    Q_PROPERTY(QIcon audioIcon READ GetAudioIcon WRITE SetAudioIcon DESIGNABLE true)
    Q_PROPERTY(QIcon videoIcon READ GetVideoIcon WRITE SetVideoIcon DESIGNABLE true)
    Q_PROPERTY(QIcon hotkeysIcon READ GetHotkeysIcon WRITE SetHotkeysIcon DESIGNABLE true)
    Q_PROPERTY(QIcon accessibilityIcon READ GetAccessibilityIcon WRITE SetAccessibilityIcon DESIGNABLE true)
    Q_PROPERTY(QIcon advancedIcon READ GetAdvancedIcon WRITE SetAdvancedIcon DESIGNABLE true)

public:
    explicit VYNBasicSettings(QWidget *parent);
    ~VYNBasicSettings() override;

    VYN_SETTINGS_PAGE_ICON(GeneralIcon, generalIcon, 0)
    VYN_SETTINGS_PAGE_ICON(StreamIcon, streamIcon, 1)
    VYN_SETTINGS_PAGE_ICON(OutputIcon, outputIcon, 2)
    VYN_SETTINGS_PAGE_ICON(AudioIcon, audioIcon, 3)
    VYN_SETTINGS_PAGE_ICON(VideoIcon, videoIcon, 4)
    VYN_SETTINGS_PAGE_ICON(HotkeysIcon, hotkeysIcon, 5)
    VYN_SETTINGS_PAGE_ICON(AccessibilityIcon, accessibilityIcon, 6)
    VYN_SETTINGS_PAGE_ICON(AdvancedIcon, advancedIcon, 7)

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void InitStreamPage();
    void SetPageIcon(int row, const QIcon &icon);
    void FitToScreen();

    std::unique_ptr<Ui_VYNBasicSettings> ui;

    QIcon generalIcon;
    QIcon streamIcon;
    QIcon outputIcon;
    QIcon audioIcon;
    QIcon videoIcon;
    QIcon hotkeysIcon;
    QIcon accessibilityIcon;
    QIcon advancedIcon;

private slots:
    void on_buttonBox_clicked(QAbstractButton *button);
};

#undef VYN_SETTINGS_PAGE_ICON

// True when the engine has registered an encoder type of that id.
bool EncoderAvailable(const char *encoder);
