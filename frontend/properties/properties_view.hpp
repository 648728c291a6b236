#pragma once
// A form over any engine property list. The view keeps one settings object in
// step with its controls and hands every accepted change to its owner's
// callbacks; one WidgetInfo per control turns the control's state into the
// setting and drives the callbacks.

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include <vyn.hpp>

#include "shell/scroll_areas.hpp"

class QFormLayout;
class QLabel;
class QLineEdit;
class QComboBox;
class QStackedWidget;
class QTimer;
class SpinBoxIgnoreScroll;
class VYNPropertiesView;

using PropertiesFetchCallback = vyn_properties_t *(*)(void *obj);
using SettingsUpdateCallback = void (*)(void *obj, vyn_data_t *old_settings, vyn_data_t *new_settings);
using SettingsPreviewCallback = void (*)(void *obj, vyn_data_t *new_settings);

class WidgetInfo : public QObject
{
    Q_OBJECT

    friend class VYNPropertiesView;

public:
    WidgetInfo(VYNPropertiesView *view, vyn_property_t *prop, QWidget *widget);
    ~WidgetInfo() override;

public slots:
    void ControlChanged();

    // Editable lists.
    void EditListAdd();
    void EditListAddText();
    void EditListAddFiles();
    void EditListAddDir();
    void EditListRemove();
    void EditListEdit();
    void EditListUp();
    void EditListDown();
    void EditListReordered(const QModelIndex &parent, int start, int end, const QModelIndex &destination, int row);

public:
    void TogglePasswordText(bool show);

private:
    void BoolChanged(const char *setting);
    void IntChanged(const char *setting);
    void FloatChanged(const char *setting);
    void TextChanged(const char *setting);
    bool PathChanged(const char *setting);
    void ListChanged(const char *setting);
    void ButtonGroupChanged(const char *setting);
    bool ColorChangedInternal(const char *setting, bool supportAlpha);
    bool ColorChanged(const char *setting) { return ColorChangedInternal(setting, false); }
    bool ColorAlphaChanged(const char *setting) { return ColorChangedInternal(setting, true); }
    bool FontChanged(const char *setting);
    void GroupChanged(const char *setting);
    void EditableListChanged();
    void ButtonClicked();
    // Writes the frame rate shown by the control; false when nothing changed.
    bool FrameRateChanged(const char *setting);

    VYNPropertiesView *view;
    vyn_property_t *property;
    QWidget *widget;
    QPointer<QTimer> update_timer;
    bool recently_updated = false;
    VYNData old_settings_cache;
};

class VYNPropertiesView : public VScrollArea
{
    Q_OBJECT

    friend class WidgetInfo;

public:
    VYNPropertiesView(VYNData settings, vyn_object_t *obj, PropertiesFetchCallback reloadCallback,
                      SettingsUpdateCallback callback, SettingsPreviewCallback previewCallback = nullptr,
                      int minSize = 0);
    VYNPropertiesView(VYNData settings, void *obj, PropertiesFetchCallback reloadCallback,
                      SettingsUpdateCallback callback, SettingsPreviewCallback previewCallback = nullptr,
                      int minSize = 0);
    VYNPropertiesView(VYNData settings, const char *type, PropertiesFetchCallback reloadCallback, int minSize = 0);
    ~VYNPropertiesView() override;

    void UpdateSettings();
    bool UpdatesDeferred() const { return deferUpdate; }
    void GetScrollPos(int &h, int &v);
    void SetScrollPos(int h, int v);

    vyn_data_t *GetSettings() const { return settings; }
    vyn_properties_t *GetProperties() const { return properties.Get(); }
    // A new strong reference to the edited engine object; null when the view
    // edits none or the object is gone.
    vyn_object_t *GetObjectRef() const { return weakObj ? vyn_weak_object_get_object(weakObj) : nullptr; }

    // Opens a web address from a URL button or a link of an info text, after
    // showing it to the user and asking; anything but http and https is
    // never opened.
    void AskToOpenUrl(const QString &address);

signals:
    void PropertiesResized();
    void Changed();
    void PropertiesRefreshed();

public slots:
    void ReloadProperties();
    void RefreshProperties();
    void SignalChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Init();
    // A new strong reference to the edited object, or the raw pointer.
    vyn_object_t *TakeObject(void **raw) const;

    QWidget *NewWidget(vyn_property_t *prop, QWidget *widget, const char *signal);
    QWidget *AddCheckbox(vyn_property_t *prop);
    QWidget *AddText(vyn_property_t *prop, QFormLayout *layout, QLabel *&label);
    void AddPath(vyn_property_t *prop, QFormLayout *layout, QLabel **label);
    void AddInt(vyn_property_t *prop, QFormLayout *layout, QLabel **label);
    void AddFloat(vyn_property_t *prop, QFormLayout *layout, QLabel **label);
    QWidget *AddList(vyn_property_t *prop, bool &warning);
    void AddEditableList(vyn_property_t *prop, QFormLayout *layout, QLabel *&label);
    QWidget *AddButton(vyn_property_t *prop);
    void AddColorInternal(vyn_property_t *prop, QFormLayout *layout, QLabel *&label, bool supportAlpha);
    void AddColor(vyn_property_t *prop, QFormLayout *layout, QLabel *&label)
    {
        AddColorInternal(prop, layout, label, false);
    }
    void AddColorAlpha(vyn_property_t *prop, QFormLayout *layout, QLabel *&label)
    {
        AddColorInternal(prop, layout, label, true);
    }
    void AddFont(vyn_property_t *prop, QFormLayout *layout, QLabel *&label);
    // The row of a value shown in a label beside the button that changes it.
    void AddValueWithButton(vyn_property_t *prop, QFormLayout *layout, QLabel *&label, QLabel *value,
                            QPushButton *button);
    void AddFrameRate(vyn_property_t *prop, bool &warning, QFormLayout *layout, QLabel *&label);
    void AddGroup(vyn_property_t *prop, QFormLayout *layout);
    void AddProperty(vyn_property_t *property, QFormLayout *layout);

    QWidget *container = nullptr;
    VYNProperties properties;
    VYNData settings;
    VYNWeakObject weakObj;
    void *rawObj = nullptr;
    std::string type;
    PropertiesFetchCallback reloadCallback = nullptr;
    SettingsUpdateCallback callback = nullptr;
    SettingsPreviewCallback cb = nullptr;
    int minSize = 0;
    std::vector<std::unique_ptr<WidgetInfo>> children;
    std::string lastFocused;
    QWidget *lastWidget = nullptr;
    bool deferUpdate = false;
};

// Turns a font settings object ("face", "style", "size", "flags") into a
// font; with limit the size stays at most max(28, the font's current size).
void MakeQFont(vyn_data_t *font_obj, QFont &font, bool limit = false);
// Colours as sources store them, red in the low byte: 0xAABBGGRR. Without
// alpha the colour is opaque.
QColor ColorFromSetting(long long val, bool alpha);
long long ColorToSetting(const QColor &color);

// The small text entry dialog of editable lists, with an optional Browse
// button.
class EditableItemDialog : public QDialog
{
    QLineEdit *edit;
    QString filter;
    QString default_path;

    void BrowseClicked();

public:
    EditableItemDialog(QWidget *parent, const QString &text, bool browse, const char *filter_ = nullptr,
                       const char *default_path_ = nullptr);

    QString GetText() const;
};
