#pragma once
// The non-modal dialog that edits one source's settings with a live preview:
// OK keeps the changes as one undo entry, Cancel restores the settings the
// dialog opened with, and closing with unconfirmed changes asks first.

#include <QDialog>
#include <QPointer>
#include <memory>

#include <vyn.hpp>

class VYNBasic;
class VYNPropertiesView;
class QAbstractButton;
class Ui_VYNBasicProperties;

class VYNBasicProperties : public QDialog
{
    Q_OBJECT

public:
    VYNBasicProperties(QWidget *parent, VYNSource source_);
    ~VYNBasicProperties() override;

    void Init();

    VYNPropertiesView *PropertiesView() const { return view; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private slots:
    void on_buttonBox_clicked(QAbstractButton *button);
    void SourceLeft();
    void AddPreviewButton();

private:
    static void SourceRenamed(void *data, calldata_t *params);
    static void UpdateProperties(void *data, calldata_t *params);
    static void DrawPreview(void *data, uint32_t cx, uint32_t cy);
    static void DrawTransitionPreview(void *data, uint32_t cx, uint32_t cy);

    void Cleanup();
    int CheckSettings();
    bool ConfirmQuit();
    void RestoreOldSettings();

    VYNBasic *main;
    std::unique_ptr<Ui_VYNBasicProperties> ui;
    bool acceptClicked = false;
    // The source has left the collection: the window closes without asking.
    bool sourceLeft = false;

    VYNSource source;
    VYNSignal renamedSignal;
    VYNSignal updatePropertiesSignal;
    VYNData oldSettings;
    VYNPropertiesView *view = nullptr;

    VYNSource sourceA;
    VYNSource sourceB;
    VYNSource sourceClone;
    bool direction = true;
};
