#pragma once

// The context bar's toolbars: one small toolbar per common source type that
// edits the one or two settings that matter most, each edit recorded as one
// undo entry.

#include <QColor>
#include <QFont>
#include <QWidget>

#include <memory>

#include <vyn.hpp>

class QComboBox;

namespace Ui
{
class DeviceSelectToolbar;
class BrowserSourceToolbar;
class GameCaptureToolbar;
class ImageSourceToolbar;
class ColorSourceToolbar;
class TextSourceToolbar;
} // namespace Ui

// Base of the type toolbars: holds the source weakly and its property list,
// and turns every edit into one "Undo.Properties" entry.
class SourceToolbar : public QWidget
{
    Q_OBJECT

public:
    SourceToolbar(QWidget *parent, VYNSource source);
    ~SourceToolbar() override;

    // A strong reference to the edited source; empty once it is gone.
    VYNSource GetSource() const { return VYNGetStrongRef(weakSource); }

public slots:
    virtual void Update() {}

protected:
    // Every edit: SaveOldProperties, vyn_source_update with the changed
    // keys only, then SetUndoProperties.
    void SaveOldProperties(vyn_source_t *source);
    void SetUndoProperties(vyn_source_t *source, bool repeatable = false);
    // Applies the settings through that sequence.
    void UpdateWithUndo(vyn_source_t *source, vyn_data_t *changed, bool repeatable = false);

    VYNWeakSource weakSource;
    vyn_properties_t *properties = nullptr;
    VYNData oldSettings;
};

// A toolbar of one combo box bound to one list property of the source.
class ComboSelectToolbar : public SourceToolbar
{
    Q_OBJECT

public:
    ComboSelectToolbar(QWidget *parent, VYNSource source);
    ~ComboSelectToolbar() override;

    virtual void Init();

protected:
    // Removes the form's activate button, which the combo toolbars never show.
    void RemoveActivateButton();
    // Labels the combo with the module's text; false when the module is not loaded.
    bool SetModuleLabel(const char *module, const char *key);

    std::unique_ptr<Ui::DeviceSelectToolbar> ui;
    const char *propertyName = nullptr;
    bool isIntegerProperty = false;

private slots:
    void on_device_currentIndexChanged(int idx);
};

class AudioCaptureToolbar : public ComboSelectToolbar
{
    Q_OBJECT

public:
    using ComboSelectToolbar::ComboSelectToolbar;
    void Init() override;
};

class WindowCaptureToolbar : public ComboSelectToolbar
{
    Q_OBJECT

public:
    using ComboSelectToolbar::ComboSelectToolbar;
    void Init() override;
};

class ApplicationAudioCaptureToolbar : public ComboSelectToolbar
{
    Q_OBJECT

public:
    using ComboSelectToolbar::ComboSelectToolbar;
    void Init() override;
};

class DisplayCaptureToolbar : public ComboSelectToolbar
{
    Q_OBJECT

public:
    using ComboSelectToolbar::ComboSelectToolbar;
    void Init() override;
};

// One button that switches a video capture device on and off.
class DeviceCaptureToolbar : public QWidget
{
    Q_OBJECT

public:
    DeviceCaptureToolbar(QWidget *parent, VYNSource source);
    ~DeviceCaptureToolbar() override;

    VYNSource GetSource() const { return VYNGetStrongRef(weakSource); }

private slots:
    void on_activateButton_clicked();

private:
    VYNWeakSource weakSource;
    std::unique_ptr<Ui::DeviceSelectToolbar> ui;
    const char *activateText = nullptr;
    const char *deactivateText = nullptr;
    bool deviceActive = false;
};

class BrowserToolbar : public SourceToolbar
{
    Q_OBJECT

public:
    BrowserToolbar(QWidget *parent, VYNSource source);
    ~BrowserToolbar() override;

private slots:
    void on_refresh_clicked();

private:
    std::unique_ptr<Ui::BrowserSourceToolbar> ui;
};

class GameCaptureToolbar : public SourceToolbar
{
    Q_OBJECT

public:
    GameCaptureToolbar(QWidget *parent, VYNSource source);
    ~GameCaptureToolbar() override;

    void UpdateWindowVisibility();

private slots:
    void on_mode_currentIndexChanged(int idx);
    void on_window_currentIndexChanged(int idx);

private:
    std::unique_ptr<Ui::GameCaptureToolbar> ui;
};

class ImageSourceToolbar : public SourceToolbar
{
    Q_OBJECT

public:
    ImageSourceToolbar(QWidget *parent, VYNSource source);
    ~ImageSourceToolbar() override;

private slots:
    void on_browse_clicked();

private:
    std::unique_ptr<Ui::ImageSourceToolbar> ui;
};

class ColorSourceToolbar : public SourceToolbar
{
    Q_OBJECT

public:
    ColorSourceToolbar(QWidget *parent, VYNSource source);
    ~ColorSourceToolbar() override;

    void UpdateColor();

private slots:
    void on_choose_clicked();

private:
    std::unique_ptr<Ui::ColorSourceToolbar> ui;
    QColor currentColor;
};

class TextSourceToolbar : public SourceToolbar
{
    Q_OBJECT

public:
    TextSourceToolbar(QWidget *parent, VYNSource source);
    ~TextSourceToolbar() override;

private slots:
    void on_selectFont_clicked();
    void on_selectColor_clicked();
    void on_text_textChanged();

private:
    std::unique_ptr<Ui::TextSourceToolbar> ui;
    QFont currentFont;
    QColor currentColor;
};

// Fills the combo with the list property's items and selects the source's
// current value, with a disabled placeholder when the value is not listed.
void UpdateSourceComboToolbarProperties(QComboBox *combo, VYNSource source, vyn_properties_t *props,
                                        const char *propName, bool isInt);
// Appends the list's items (value text as user data); the index of the last
// item whose value equals `curValue`, or -1.
int FillPropertyCombo(QComboBox *c, vyn_property_t *p, const std::string &curValue, bool isInt);
// Stores the value of the combo's item `idx` under the property name.
void UpdateSourceComboToolbarValue(QComboBox *combo, VYNSource source, int idx, const char *propName, bool isInt);
// The "flags" of a font settings object: 1 bold (weight above 500), 2
// italic or oblique, 4 underline, 8 strike-out.
int FontSettingFlags(const QFont &font);
