// The context bar's type toolbars and their shared undo recording.

#include "scene-editing/context_bar_controls.hpp"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QPalette>

#include <string>

#include <util/base.h>

#include "main-window/window_basic_main.hpp"
#include "properties/properties_view.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_browser_source_toolbar.h"
#include "ui_color_source_toolbar.h"
#include "ui_device_select_toolbar.h"
#include "ui_game_capture_toolbar.h"
#include "ui_image_source_toolbar.h"
#include "ui_text_source_toolbar.h"

namespace
{

// The main window the toolbar lives in.
VYNBasic *MainOf(QWidget *widget)
{
    // The toolbar's top-level window is used when it is the main window; otherwise, for example
    // while the toolbar is not yet placed in a window, the global main window is taken.
    if (auto *main = qobject_cast<VYNBasic *>(widget->window()))
        return main;
    return VYNBasic::Get();
}

// A copy of every setting of the source plus its name under "undo_sname".
VYNData SettingsRecord(vyn_source_t *source)
{
    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    // A separate object receives the settings, so the name key added below goes into the record
    // and not into the source's own settings.
    VYNData record = VYNData::Adopt(vyn_data_create());
    vyn_data_apply(record, settings);
    // The name lets RestoreToolbarSettings find the source again. It is also part of the JSON that
    // SetUndoProperties compares, so two records match only when both the settings and the name
    // match.
    vyn_data_set_string(record, "undo_sname", vyn_source_get_name(source));
    return record;
}

// Puts the recorded settings back on the source they name, makes the scene
// of the edit current again and refreshes the bar.
void RestoreToolbarSettings(const QPointer<VYNBasic> &main, const std::string &sceneName, const std::string &json)
{
    // If the JSON does not parse, nothing is restored, but the scene switch and bar refresh below
    // still run.
    VYNDataAutoRelease settings = vyn_data_create_from_json(json.c_str());
    if (settings) {
        // The source is looked up by the name it had when the edit was recorded. If no source has
        // that name any more, the settings are dropped.
        VYNSourceAutoRelease source = vyn_get_source_by_name(vyn_data_get_string(settings, "undo_sname"));
        // The name only finds the source; it is no setting of it.
        vyn_data_erase(settings, "undo_sname");
        if (source)
            vyn_source_reset_settings(source, settings);
    }

    // The pointer is guarded and becomes null once the main window is destroyed, because undo
    // actions can outlive it.
    if (!main)
        return;
    // The scene that was current at edit time becomes current again only if a source of that name
    // still exists and is a scene.
    VYNSourceAutoRelease scene = vyn_get_source_by_name(sceneName.c_str());
    if (scene && vyn_scene_from_source(scene))
        main->SetCurrentScene(VYNSource(scene.Get()), true);
    // The bar is rebuilt so that the toolbar shows the restored values.
    main->UpdateContextBar(false);
}

const char *ModuleText(const char *module, const char *key)
{
    vyn_module_t *mod = vyn_get_module(module);
    // Returns null when the module is not loaded. Callers turn null into empty text.
    return mod ? vyn_module_get_locale_text(mod, key) : nullptr;
}

bool IsFreeTypeText(vyn_source_t *source)
{
    const char *id = vyn_source_get_id(source);
    // Compares only the first 15 characters, the length of "text_ft2_source", so versioned ids
    // that begin with it also count as FreeType text.
    return id && strncmp(id, "text_ft2_source", 15) == 0;
}

QColor DescribedColorDialog(QWidget *parent, const QColor &initial, vyn_properties_t *props, const char *name)
{
    // The dialog title is the property's description, or empty when the property has none.
    // Cancelling returns an invalid QColor, which callers check.
    const char *desc = vyn_property_description(vyn_properties_get(props, name));
    return QColorDialog::getColor(initial, parent, QString::fromUtf8(desc ? desc : ""),
                                  QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog);
}

} // namespace

/* ------------------------------------------------------------------------ */
/* SourceToolbar */

SourceToolbar::SourceToolbar(QWidget *parent, VYNSource source)
    : QWidget(parent), weakSource(VYNGetWeakRef(source)), properties(vyn_source_properties(source))
{
}

SourceToolbar::~SourceToolbar()
{
    // The property list is created in the constructor and belongs to the toolbar, so it is
    // destroyed here.
    vyn_properties_destroy(properties);
}

void SourceToolbar::SaveOldProperties(vyn_source_t *source)
{
    // Replaces any earlier record, so only the latest snapshot is compared.
    oldSettings = SettingsRecord(source);
}

void SourceToolbar::SetUndoProperties(vyn_source_t *source, bool repeatable)
{
    // Reached when SetUndoProperties runs without a SaveOldProperties before it. The edit then
    // gets no undo entry.
    if (!oldSettings) {
        blog(LOG_ERROR, "%s: somehow oldData was null.", "SetUndoProperties");
        return;
    }

    QPointer<VYNBasic> main = MainOf(this);
    VYNSource sceneSource = main ? main->GetCurrentSceneSource() : VYNSource();
    // Without a main window or a current scene no entry is made. oldSettings is left as it is, and
    // the next SaveOldProperties replaces it.
    if (!sceneSource)
        return;

    // Only the scene's name is captured, so the undo closure holds no reference to the scene.
    std::string sceneName = vyn_source_get_name(sceneSource);
    VYNData after = SettingsRecord(source);

    std::string undoData = vyn_data_get_json(oldSettings);
    std::string redoData = vyn_data_get_json(after);
    // Equal JSON means the edit changed nothing, for example picking the value already set, so no
    // entry is added.
    if (undoData != redoData) {
        // The same closure serves undo and redo. Only the JSON it receives differs: the old record
        // for undo, the new one for redo.
        auto restore = [main, sceneName](const std::string &data) { RestoreToolbarSettings(main, sceneName, data); };
        // repeatable is true only for the text toolbar's typing edits.
        main->UndoStack().add_action(QTStr("Undo.Properties").arg(QString::fromUtf8(vyn_source_get_name(source))),
                                     restore, restore, undoData, redoData, repeatable);
    }

    // Cleared so that a later SetUndoProperties without a fresh snapshot hits the error branch
    // instead of reusing a stale record.
    oldSettings = nullptr;
}

void SourceToolbar::UpdateWithUndo(vyn_source_t *source, vyn_data_t *changed, bool repeatable)
{
    // The snapshot must be taken before the update, because SetUndoProperties compares it with the
    // settings after the update.
    SaveOldProperties(source);
    // `changed` holds only the edited keys. Other settings of the source are kept.
    vyn_source_update(source, changed);
    SetUndoProperties(source, repeatable);
}

/* ------------------------------------------------------------------------ */
/* Combo toolbars */

int FillPropertyCombo(QComboBox *c, vyn_property_t *p, const std::string &curValue, bool isInt)
{
    // Items are appended to whatever the combo already holds.
    size_t count = vyn_property_list_item_count(p);
    int curIdx = -1;

    for (size_t i = 0; i < count; i++) {
        const char *name = vyn_property_list_item_name(p, i);
        std::string value;
        if (isInt) {
            // Integer values become decimal text, for example 3 becomes "3", so integer and string
            // lists are matched and stored the same way.
            value = std::to_string(vyn_property_list_item_int(p, i));
        } else {
            const char *text = vyn_property_list_item_string(p, i);
            value = text ? text : "";
        }

        // There is no break, so when several items have the current value the last one wins.
        if (value == curValue)
            curIdx = int(i);

        // The user data is the value text. UpdateSourceComboToolbarValue and GameCaptureToolbar
        // read it back with toString.
        c->addItem(QString::fromUtf8(name ? name : ""), QByteArray(value.c_str()));
    }

    return curIdx;
}

void UpdateSourceComboToolbarProperties(QComboBox *combo, VYNSource source, vyn_properties_t *props,
                                        const char *propName, bool isInt)
{
    std::string curValue;
    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    if (isInt) {
        curValue = std::to_string(vyn_data_get_int(settings, propName));
    } else {
        const char *text = vyn_data_get_string(settings, propName);
        curValue = text ? text : "";
    }

    // Blocks currentIndexChanged while the combo is filled and selected, so that showing the
    // current value does not write it back as an edit.
    QSignalBlocker blocker(combo);
    vyn_property_t *p = vyn_properties_get(props, propName);
    int idx = FillPropertyCombo(combo, p, curValue, isInt);

    // The current value is not in the list. A disabled placeholder is inserted at the top and
    // selected, so the combo does not jump to a real item. The placeholder carries no user data.
    if (idx == -1) {
        combo->insertItem(0, QTStr("Basic.Settings.Audio.UnknownAudioDevice"));
        SetComboItemEnabled(combo, 0, false);
        idx = 0;
    } else if (vyn_property_list_item_disabled(p, size_t(idx))) {
        SetComboItemEnabled(combo, idx, false);
    }

    combo->setCurrentIndex(idx);
}

void UpdateSourceComboToolbarValue(QComboBox *combo, VYNSource source, int idx, const char *propName, bool isInt)
{
    QString value = combo->itemData(idx).toString();

    VYNDataAutoRelease settings = vyn_data_create();
    // An integer property parses the stored text, for example "3" gives 3. Text that is not a
    // number gives 0.
    if (isInt)
        vyn_data_set_int(settings, propName, value.toInt());
    else
        vyn_data_set_string(settings, propName, value.toUtf8().constData());
    // Updates the source directly with the one key. The on_device_currentIndexChanged handler
    // wraps this call in the undo snapshot and record.
    vyn_source_update(source, settings);
}

// All four combo toolbars share the device-select form, including its button and label.
ComboSelectToolbar::ComboSelectToolbar(QWidget *parent, VYNSource source)
    : SourceToolbar(parent, source), ui(new Ui::DeviceSelectToolbar)
{
    ui->setupUi(this);
}

ComboSelectToolbar::~ComboSelectToolbar() = default;

void ComboSelectToolbar::Init()
{
    VYNSource source = GetSource();
    // propertyName is set by each subclass's Init before it calls this one. Until then the combo
    // stays empty.
    if (!source || !propertyName)
        return;
    UpdateSourceComboToolbarProperties(ui->device, source, properties, propertyName, isIntegerProperty);
}

void ComboSelectToolbar::RemoveActivateButton()
{
    // The pointer is nulled as well as the widget deleted, so later code can tell the button is
    // gone.
    delete ui->activateButton;
    ui->activateButton = nullptr;
}

bool ComboSelectToolbar::SetModuleLabel(const char *module, const char *key)
{
    // When the module is missing, the label keeps the text from the form.
    if (!vyn_get_module(module))
        return false;
    const char *text = ModuleText(module, key);
    ui->deviceLabel->setText(QString::fromUtf8(text ? text : ""));
    return true;
}

void ComboSelectToolbar::on_device_currentIndexChanged(int idx)
{
    VYNSource source = GetSource();
    // An index of -1 means the combo has no selection, so there is no value to store.
    if (idx == -1 || !source || !propertyName)
        return;

    // Follows the same snapshot, update and record sequence as UpdateWithUndo, but the value comes
    // from the combo's user data.
    SaveOldProperties(source);
    UpdateSourceComboToolbarValue(ui->device, source, idx, propertyName, isIntegerProperty);
    SetUndoProperties(source);
}

void AudioCaptureToolbar::Init()
{
    RemoveActivateButton();
    // When the module is not loaded, propertyName stays null, so the combo stays empty and never
    // writes.
    if (!SetModuleLabel("orvik-telm", "CoreAudio.Device"))
        return;
    propertyName = "device_id";
    isIntegerProperty = false;
    ComboSelectToolbar::Init();
}

void WindowCaptureToolbar::Init()
{
    RemoveActivateButton();
    if (!SetModuleLabel("orvik-telm", "WindowUtils.Window"))
        return;
    propertyName = "window";
    isIntegerProperty = true;
    ComboSelectToolbar::Init();
}

void ApplicationAudioCaptureToolbar::Init()
{
    RemoveActivateButton();
    // The result is not checked here, so the combo is filled even when this module is missing.
    SetModuleLabel("brask-omel", "Window");
    propertyName = "window";
    isIntegerProperty = false;
    ComboSelectToolbar::Init();
}

void DisplayCaptureToolbar::Init()
{
    RemoveActivateButton();
    if (!SetModuleLabel("orvik-telm", "DisplayCapture.Display"))
        return;
    propertyName = "display";
    isIntegerProperty = true;
    ComboSelectToolbar::Init();
}

/* ------------------------------------------------------------------------ */
/* Device activation */

DeviceCaptureToolbar::DeviceCaptureToolbar(QWidget *parent, VYNSource source)
    : QWidget(parent), weakSource(VYNGetWeakRef(source)), ui(new Ui::DeviceSelectToolbar)
{
    ui->setupUi(this);

    // The form's combo and its label are removed, which leaves only the activate button.
    delete ui->deviceLabel;
    ui->deviceLabel = nullptr;
    delete ui->device;
    ui->device = nullptr;

    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    // The button starts from the source's "active" setting.
    deviceActive = vyn_data_get_bool(settings, "active");

    if (vyn_get_module("quin-fodar")) {
        // Both texts are kept for later clicks. When the module is not loaded they stay null.
        activateText = ModuleText("quin-fodar", "Activate");
        deactivateText = ModuleText("quin-fodar", "Deactivate");
        const char *text = deviceActive ? deactivateText : activateText;
        ui->activateButton->setText(QString::fromUtf8(text ? text : ""));
    }
}

DeviceCaptureToolbar::~DeviceCaptureToolbar() = default;

void DeviceCaptureToolbar::on_activateButton_clicked()
{
    VYNSource source = GetSource();
    if (!source)
        return;

    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    // The live setting is compared with the state the button last showed. For example, if the
    // button remembers off and the setting is already on, the flip below makes the button show on,
    // which now matches, and no call is made.
    bool now = vyn_data_get_bool(settings, "active");
    bool previous = deviceActive;
    deviceActive = !deviceActive;

    const char *text = deviceActive ? deactivateText : activateText;
    ui->activateButton->setText(QString::fromUtf8(text ? text : ""));

    // A device that changed elsewhere: the click only brings the button back
    // in step.
    if (now != previous)
        return;

    // The new state goes to the source's "activate" procedure as a bool named "active". The call
    // data is freed right after the call.
    calldata_t cd = {};
    calldata_set_bool(&cd, "active", deviceActive);
    proc_handler_call(vyn_source_get_proc_handler(source), "activate", &cd);
    calldata_free(&cd);
}

/* ------------------------------------------------------------------------ */
/* Browser */

BrowserToolbar::BrowserToolbar(QWidget *parent, VYNSource source)
    : SourceToolbar(parent, source), ui(new Ui::BrowserSourceToolbar)
{
    ui->setupUi(this);
}

BrowserToolbar::~BrowserToolbar() = default;

void BrowserToolbar::on_refresh_clicked()
{
    VYNSource source = GetSource();
    if (!source)
        return;
    // Presses the source's "refreshnocache" button property. No setting changes, so no undo entry
    // is made.
    vyn_property_t *p = vyn_properties_get(properties, "refreshnocache");
    vyn_property_button_clicked(p, source.Get());
}

/* ------------------------------------------------------------------------ */
/* Game capture */

GameCaptureToolbar::GameCaptureToolbar(QWidget *parent, VYNSource source)
    : SourceToolbar(parent, source), ui(new Ui::GameCaptureToolbar)
{
    ui->setupUi(this);

    // Without the module, the labels and both combos stay empty and the window row keeps its form
    // visibility.
    if (!vyn_get_module("murd-vaspel"))
        return;

    const char *modeText = ModuleText("murd-vaspel", "Mode");
    const char *windowText = ModuleText("murd-vaspel", "WindowCapture.Window");
    ui->modeLabel->setText(QString::fromUtf8(modeText ? modeText : ""));
    ui->windowLabel->setText(QString::fromUtf8(windowText ? windowText : ""));

    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    const char *mode = vyn_data_get_string(settings, "capture_mode");
    const char *window = vyn_data_get_string(settings, "window");

    {
        // The blocker keeps filling and selecting the combo from starting an edit and an undo
        // entry.
        QSignalBlocker blocker(ui->mode);
        int idx = FillPropertyCombo(ui->mode, vyn_properties_get(properties, "capture_mode"), mode ? mode : "", false);
        // If the current mode is not listed, the index is -1 and nothing is selected.
        ui->mode->setCurrentIndex(idx);
    }
    {
        QSignalBlocker blocker(ui->window);
        vyn_property_t *p = vyn_properties_get(properties, "window");
        int idx = FillPropertyCombo(ui->window, p, window ? window : "", false);
        ui->window->setCurrentIndex(idx);
        // A disabled window item stays selected and is only greyed out.
        if (idx != -1 && vyn_property_list_item_disabled(p, size_t(idx)))
            SetComboItemEnabled(ui->window, idx, false);
    }

    // The window row is shown only when the selected mode is "window".
    UpdateWindowVisibility();
}

GameCaptureToolbar::~GameCaptureToolbar() = default;

void GameCaptureToolbar::UpdateWindowVisibility()
{
    // Compares the item's stored value, not its displayed name. With no selection the data is
    // empty, so the row is hidden.
    bool isWindow = ui->mode->currentData().toString() == "window";
    ui->windowLabel->setVisible(isWindow);
    ui->window->setVisible(isWindow);
}

void GameCaptureToolbar::on_mode_currentIndexChanged(int idx)
{
    VYNSource source = GetSource();
    if (idx == -1 || !source)
        return;

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "capture_mode", ui->mode->itemData(idx).toString().toUtf8().constData());
    // Only the capture_mode key changes. The visibility update runs after it so it follows the new
    // mode.
    UpdateWithUndo(source, settings);

    UpdateWindowVisibility();
}

void GameCaptureToolbar::on_window_currentIndexChanged(int idx)
{
    VYNSource source = GetSource();
    if (idx == -1 || !source)
        return;

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "window", ui->window->itemData(idx).toString().toUtf8().constData());
    UpdateWithUndo(source, settings);
}

/* ------------------------------------------------------------------------ */
/* Image */

ImageSourceToolbar::ImageSourceToolbar(QWidget *parent, VYNSource source)
    : SourceToolbar(parent, source), ui(new Ui::ImageSourceToolbar)
{
    ui->setupUi(this);

    // The label is taken from the module's text only when the module is loaded. Otherwise the
    // form's label stays.
    if (vyn_get_module("tamble-rusk")) {
        const char *text = ModuleText("tamble-rusk", "File");
        ui->pathLabel->setText(QString::fromUtf8(text ? text : ""));
    }

    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    const char *file = vyn_data_get_string(settings, "file");
    ui->path->setText(QString::fromUtf8(file ? file : ""));
}

ImageSourceToolbar::~ImageSourceToolbar() = default;

void ImageSourceToolbar::on_browse_clicked()
{
    VYNSource source = GetSource();
    if (!source)
        return;

    vyn_property_t *p = vyn_properties_get(properties, "file");
    // The file dialog's title, filter and starting folder all come from the source's "file"
    // property, each empty when missing.
    const char *desc = vyn_property_description(p);
    const char *filter = vyn_property_path_filter(p);
    const char *defaultPath = vyn_property_path_default_path(p);

    QString path = OpenFile(this, QString::fromUtf8(desc ? desc : ""),
                            QString::fromUtf8(defaultPath ? defaultPath : ""), QString::fromUtf8(filter ? filter : ""));
    // An empty path means the dialog was cancelled, so nothing changes.
    if (path.isEmpty())
        return;

    // The field shows the new path before the setting is written.
    ui->path->setText(path);

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "file", path.toUtf8().constData());
    UpdateWithUndo(source, settings);
}

/* ------------------------------------------------------------------------ */
/* Colour */

ColorSourceToolbar::ColorSourceToolbar(QWidget *parent, VYNSource source)
    : SourceToolbar(parent, source), ui(new Ui::ColorSourceToolbar)
{
    ui->setupUi(this);

    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    currentColor = ColorFromSetting(vyn_data_get_int(settings, "color"), true);
    UpdateColor();
}

ColorSourceToolbar::~ColorSourceToolbar() = default;

void ColorSourceToolbar::UpdateColor()
{
    // Qt derives the palette's other roles from this colour. The stylesheet then uses its window
    // and window-text roles, so the hex text stays readable on the swatch.
    QPalette palette(currentColor);
    ui->color->setFrameStyle(QFrame::Sunken | QFrame::Panel);
    // HexRgb leaves out alpha, so the label shows #rrggbb even when the colour is translucent.
    ui->color->setText(currentColor.name(QColor::HexRgb));
    ui->color->setPalette(palette);
    ui->color->setStyleSheet(QString("background-color :%1; color: %2;")
                                 .arg(palette.color(QPalette::Window).name(QColor::HexRgb))
                                 .arg(palette.color(QPalette::WindowText).name(QColor::HexRgb)));
    ui->color->setAutoFillBackground(true);
    ui->color->setAlignment(Qt::AlignCenter);
}

void ColorSourceToolbar::on_choose_clicked()
{
    VYNSource source = GetSource();
    if (!source)
        return;

    QColor color = DescribedColorDialog(this, currentColor, properties, "color");
    if (!color.isValid())
        return;

    // The swatch is updated before the setting is written. Both are skipped when the dialog was
    // cancelled.
    currentColor = color;
    UpdateColor();

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_int(settings, "color", ColorToSetting(color));
    UpdateWithUndo(source, settings);
}

/* ------------------------------------------------------------------------ */
/* Text */

int FontSettingFlags(const QFont &font)
{
    // Each property adds its own bit. For example, a bold, italic, underlined font gives 1|2|4 =
    // 7.
    int flags = 0;
    // Only weights above Medium, such as DemiBold or Bold, count as bold.
    if (font.weight() > QFont::Medium)
        flags |= 1;
    if (font.style() != QFont::StyleNormal)
        flags |= 2;
    if (font.underline())
        flags |= 4;
    if (font.strikeOut())
        flags |= 8;
    return flags;
}

TextSourceToolbar::TextSourceToolbar(QWidget *parent, VYNSource source)
    : SourceToolbar(parent, source), ui(new Ui::TextSourceToolbar)
{
    ui->setupUi(this);

    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    const char *unversioned = vyn_source_get_unversioned_id(source);
    // Unlike IsFreeTypeText, this needs an exact match of the unversioned id. It decides which key
    // holds the read-from-file flag.
    bool ft2 = unversioned && strcmp(unversioned, "text_ft2_source") == 0;
    bool readFromFile = vyn_data_get_bool(settings, ft2 ? "from_file" : "read_from_file");

    VYNDataAutoRelease font = vyn_data_get_obj(settings, "font");
    MakeQFont(font, currentFont);

    // FreeType text keeps its colour under "color1", other text under "color".
    currentColor = ColorFromSetting(vyn_data_get_int(settings, IsFreeTypeText(source) ? "color1" : "color"), true);

    const char *text = vyn_data_get_string(settings, "text");
    // The one-line editor is shown only for text that is not read from a file and has no line
    // break. For example, "a\nb" hides the editor and shows the empty space instead.
    bool singleLine = !readFromFile && (!text || !strchr(text, '\n'));

    ui->emptySpace->setVisible(!singleLine);
    ui->text->setVisible(singleLine);
    if (singleLine) {
        // Blocks textChanged so that loading the current text does not come back as an edit with
        // an undo entry.
        QSignalBlocker blocker(ui->text);
        ui->text->setText(QString::fromUtf8(text ? text : ""));
    }
}

TextSourceToolbar::~TextSourceToolbar() = default;

void TextSourceToolbar::on_selectFont_clicked()
{
    VYNSource source = GetSource();
    if (!source)
        return;

    bool ok = false;
    // On cancel, QFontDialog returns the initial font, so currentFont is unchanged.
    currentFont = QFontDialog::getFont(&ok, currentFont, this, "Pick a Font", QFontDialog::DontUseNativeDialog);
    if (!ok)
        return;

    // Builds a whole new font object with face, style, size and flags, which replaces the source's
    // "font" setting.
    VYNDataAutoRelease font = vyn_data_create();
    vyn_data_set_string(font, "face", currentFont.family().toUtf8().constData());
    vyn_data_set_string(font, "style", currentFont.styleName().toUtf8().constData());
    vyn_data_set_int(font, "size", currentFont.pointSize());
    vyn_data_set_int(font, "flags", FontSettingFlags(currentFont));

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_obj(settings, "font", font);
    UpdateWithUndo(source, settings);
}

void TextSourceToolbar::on_selectColor_clicked()
{
    VYNSource source = GetSource();
    if (!source)
        return;

    bool ft2 = IsFreeTypeText(source);
    QColor color = DescribedColorDialog(this, currentColor, properties, ft2 ? "color1" : "color");
    if (!color.isValid())
        return;

    currentColor = color;

    VYNDataAutoRelease settings = vyn_data_create();
    if (ft2) {
        // FreeType text gets the picked colour in both of its colour keys.
        vyn_data_set_int(settings, "color1", ColorToSetting(color));
        vyn_data_set_int(settings, "color2", ColorToSetting(color));
    } else {
        vyn_data_set_int(settings, "color", ColorToSetting(color));
    }
    UpdateWithUndo(source, settings);
}

void TextSourceToolbar::on_text_textChanged()
{
    VYNSource source = GetSource();
    if (!source)
        return;

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "text", ui->text->text().toUtf8().constData());
    // Runs on every text change. repeatable is true only for these typing edits.
    UpdateWithUndo(source, settings, true);
}
