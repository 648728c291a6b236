/*
 * Ties each control of the properties view to the settings it edits. WidgetInfo keeps one property
 * and its widget, and ControlChanged reads the control through the handler for the property's type
 * and writes the result into the view's settings. The first change of a burst snapshots the
 * settings from before it. A single-shot 500 ms timer, restarted on each change, then hands the
 * view's callback that snapshot together with the current settings. Path, colour, font and
 * frame-rate handlers can return false (a cancelled dialog for path, colour and font), and in that
 * case ControlChanged stops before starting the timer or notifying anyone.
 */
#include "properties/properties_view.hpp"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QButtonGroup>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

#include "main-window/window_basic_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

QColor ColorFromSetting(long long val, bool alpha);
long long ColorToSetting(const QColor &color);
void ShowColorOnLabel(QLabel *label, const QColor &color, bool alpha);

WidgetInfo::WidgetInfo(VYNPropertiesView *view_, vyn_property_t *prop, QWidget *widget_)
    : view(view_), property(prop), widget(widget_)
{
}

// A burst still pending at destruction is flushed. Invoking the timeout signal runs the connected
// callback with the old and new settings before the timer is disposed of.
WidgetInfo::~WidgetInfo()
{
    if (recently_updated && update_timer) {
        update_timer->stop();
        QMetaObject::invokeMethod(update_timer, "timeout");
        update_timer->deleteLater();
    }
}

void WidgetInfo::TogglePasswordText(bool show)
{
    // The widget of a text property with a password field is taken to be a QLineEdit.
    reinterpret_cast<QLineEdit *>(widget)->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
}

void WidgetInfo::BoolChanged(const char *setting)
{
    QCheckBox *checkbox = static_cast<QCheckBox *>(widget);
    // A partially checked box stores false, like an unchecked one.
    vyn_data_set_bool(view->settings, setting, checkbox->checkState() == Qt::Checked);
}

void WidgetInfo::IntChanged(const char *setting)
{
    QSpinBox *spin = static_cast<QSpinBox *>(widget);
    vyn_data_set_int(view->settings, setting, spin->value());
}

void WidgetInfo::FloatChanged(const char *setting)
{
    QDoubleSpinBox *spin = static_cast<QDoubleSpinBox *>(widget);
    vyn_data_set_double(view->settings, setting, spin->value());
}

void WidgetInfo::TextChanged(const char *setting)
{
    // Multiline text lives in a QPlainTextEdit, and every other text type in a QLineEdit.
    if (vyn_property_text_type(property) == VYN_TEXT_MULTILINE) {
        QPlainTextEdit *edit = static_cast<QPlainTextEdit *>(widget);
        vyn_data_set_string(view->settings, setting, edit->toPlainText().toUtf8().constData());
        return;
    }

    QLineEdit *edit = static_cast<QLineEdit *>(widget);
    vyn_data_set_string(view->settings, setting, edit->text().toUtf8().constData());
}

bool WidgetInfo::PathChanged(const char *setting)
{
    const char *desc = vyn_property_description(property);
    enum vyn_path_type type = vyn_property_path_type(property);
    const char *filter = vyn_property_path_filter(property);
    const char *default_path = vyn_property_path_default_path(property);
    QString title = QString::fromUtf8(desc ? desc : "");
    QString start = QString::fromUtf8(default_path ? default_path : "");
    QString filters = QString::fromUtf8(filter ? filter : "");
    QString path;

    // Any other path type leaves the path empty, so nothing is written.
    if (type == VYN_PATH_DIRECTORY)
        path = SelectDirectory(view, title, start);
    else if (type == VYN_PATH_FILE)
        path = OpenFile(view, title, start, filters);
    else if (type == VYN_PATH_FILE_SAVE)
        path = SaveFile(view, title, start, filters);

    // A cancelled file dialog returns an empty path, and then the setting and the line edit stay
    // as they were.
    if (path.isEmpty())
        return false;

    QLineEdit *edit = static_cast<QLineEdit *>(widget);
    edit->setText(path);
    vyn_data_set_string(view->settings, setting, path.toUtf8().constData());
    return true;
}

void WidgetInfo::ListChanged(const char *setting)
{
    QComboBox *combo = static_cast<QComboBox *>(widget);
    enum vyn_combo_format format = vyn_property_list_format(property);
    enum vyn_combo_type type = vyn_property_list_type(property);
    QVariant data;

    // An editable list stores the text as typed, while a fixed list stores the data of the chosen
    // entry. With no entry chosen (index -1), nothing is written.
    if (type == VYN_COMBO_TYPE_EDITABLE) {
        data = combo->currentText().toUtf8();
    } else {
        int index = combo->currentIndex();
        if (index != -1)
            data = combo->itemData(index);
        else
            return;
    }

    // The property's format picks how the value is stored. For an editable list, the text is
    // converted through QVariant, so "42" is stored as the integer 42.
    switch (format) {
    case VYN_COMBO_FORMAT_INVALID:
        return;
    case VYN_COMBO_FORMAT_INT:
        vyn_data_set_int(view->settings, setting, data.value<long long>());
        break;
    case VYN_COMBO_FORMAT_FLOAT:
        vyn_data_set_double(view->settings, setting, data.value<double>());
        break;
    case VYN_COMBO_FORMAT_STRING:
        vyn_data_set_string(view->settings, setting, data.toByteArray().constData());
        break;
    }
}

void WidgetInfo::ButtonGroupChanged(const char *setting)
{
    // The text of the checked button is stored, not its id. With no group or no checked button,
    // nothing is written.
    QButtonGroup *group = widget->findChild<QButtonGroup *>();
    QAbstractButton *checked = group ? group->checkedButton() : nullptr;
    if (!checked)
        return;
    vyn_data_set_string(view->settings, setting, checked->text().toUtf8().constData());
}

bool WidgetInfo::ColorChangedInternal(const char *setting, bool supportAlpha)
{
    const char *desc = vyn_property_description(property);
    // The stored colour is the dialog's starting colour.
    long long val = vyn_data_get_int(view->settings, setting);
    QColor color = ColorFromSetting(val, supportAlpha);

    QColorDialog::ColorDialogOptions options = QColorDialog::DontUseNativeDialog;
    if (supportAlpha)
        options |= QColorDialog::ShowAlphaChannel;

    color = QColorDialog::getColor(color, view, QString::fromUtf8(desc ? desc : ""), options);
    if (!color.isValid())
        return false;

    // Without alpha support, the chosen colour is stored fully opaque.
    if (!supportAlpha)
        color.setAlpha(255);

    ShowColorOnLabel(static_cast<QLabel *>(widget), color, supportAlpha);
    vyn_data_set_int(view->settings, setting, ColorToSetting(color));
    return true;
}

bool WidgetInfo::FontChanged(const char *setting)
{
    VYNDataAutoRelease font_obj = vyn_data_get_obj(view->settings, setting);
    bool success;
    uint32_t flags;
    QFont font;

    QFontDialog::FontDialogOptions options = QFontDialog::DontUseNativeDialog;

    // With no font object stored yet, the dialog starts from a default QFont.
    if (!font_obj) {
        QFont initial;
        font = QFontDialog::getFont(&success, initial, view, "Pick a Font", options);
    } else {
        MakeQFont(font_obj, font);
        font = QFontDialog::getFont(&success, font, view, "Pick a Font", options);
    }

    if (!success)
        return false;

    VYNDataAutoRelease new_obj = vyn_data_create();
    vyn_data_set_string(new_obj, "face", font.family().toUtf8().constData());
    vyn_data_set_string(new_obj, "style", font.styleName().toUtf8().constData());
    vyn_data_set_int(new_obj, "size", font.pointSize());
    // Flags: 1 for a weight above Medium, 2 for any non-normal style, 4 for underline and 8 for
    // strikeout. For example, a bold, underlined font stores 1 | 4 = 5.
    flags = font.weight() > QFont::Medium ? 1 : 0;
    flags |= font.style() != QFont::StyleNormal ? 2 : 0;
    flags |= font.underline() ? 4 : 0;
    flags |= font.strikeOut() ? 8 : 0;
    vyn_data_set_int(new_obj, "flags", flags);

    QLabel *label = static_cast<QLabel *>(widget);
    QFont labelFont;
    // The label is given a font built from the stored object rather than the dialog's QFont, so it
    // shows what was saved.
    MakeQFont(new_obj, labelFont, true);
    label->setFont(labelFont);
    label->setText(QStringLiteral("%1 %2").arg(font.family(), font.styleName()));

    vyn_data_set_obj(view->settings, setting, new_obj);
    return true;
}

void WidgetInfo::GroupChanged(const char *setting)
{
    QGroupBox *groupbox = static_cast<QGroupBox *>(widget);
    // A group box that cannot be checked always stores true.
    vyn_data_set_bool(view->settings, setting, groupbox->isCheckable() ? groupbox->isChecked() : true);
}

void WidgetInfo::ButtonClicked()
{
    enum vyn_button_type type = vyn_property_button_type(property);
    const char *savedUrl = vyn_property_button_url(property);

    // A URL button with a non-empty address only asks to open it and never calls the plug-in.
    if (type == VYN_BUTTON_URL && savedUrl && *savedUrl) {
        view->AskToOpenUrl(QString::fromUtf8(savedUrl));
        return;
    }

    if (!view->weakObj && !view->rawObj)
        return;

    // The plug-in's callback works on its object; one that is gone gets none.
    void *obj = nullptr;
    VYNObjectAutoRelease strong = view->TakeObject(&obj);
    if (!obj)
        return;
    // A true result asks for a rebuild, which is queued so the view is rebuilt only after this
    // handler has returned.
    if (vyn_property_button_clicked(property, obj))
        QMetaObject::invokeMethod(view, "RefreshProperties", Qt::QueuedConnection);
}

void WidgetInfo::ControlChanged()
{
    const char *setting = vyn_property_name(property);
    enum vyn_property_type type = vyn_property_get_type(property);

    // Only the first change of a burst copies the settings. Later changes keep that copy, so the
    // callback compares against the state from before the whole burst.
    if (!recently_updated) {
        old_settings_cache = VYNData::Adopt(vyn_data_create());
        vyn_data_apply(old_settings_cache, view->settings);
    }

    switch (type) {
    case VYN_PROPERTY_INVALID:
        return;
    case VYN_PROPERTY_BOOL:
        BoolChanged(setting);
        break;
    case VYN_PROPERTY_INT:
        IntChanged(setting);
        break;
    case VYN_PROPERTY_FLOAT:
        FloatChanged(setting);
        break;
    case VYN_PROPERTY_TEXT:
        TextChanged(setting);
        break;
    case VYN_PROPERTY_LIST:
        ListChanged(setting);
        break;
    // A button press returns here: no timer, no immediate callback and no change signal.
    case VYN_PROPERTY_BUTTON:
        ButtonClicked();
        return;
    case VYN_PROPERTY_COLOR:
        if (!ColorChanged(setting))
            return;
        break;
    case VYN_PROPERTY_FONT:
        if (!FontChanged(setting))
            return;
        break;
    case VYN_PROPERTY_PATH:
        if (!PathChanged(setting))
            return;
        break;
    // An editable list reads nothing here, but still restarts the timer and notifies the view.
    case VYN_PROPERTY_EDITABLE_LIST:
        break;
    case VYN_PROPERTY_FRAME_RATE:
        if (!FrameRateChanged(setting))
            return;
        break;
    case VYN_PROPERTY_GROUP:
        GroupChanged(setting);
        break;
    case VYN_PROPERTY_COLOR_ALPHA:
        if (!ColorAlphaChanged(setting))
            return;
        break;
    case VYN_PROPERTY_BUTTON_GROUP:
        ButtonGroupChanged(setting);
        break;
    default:
        return;
    }

    // A new single-shot timer is made for each burst.
    if (!recently_updated) {
        recently_updated = true;
        update_timer = new QTimer;
        connect(update_timer, &QTimer::timeout, this, [this]() {
            void *obj = nullptr;
            VYNObjectAutoRelease strong = view->TakeObject(&obj);
            // With the object gone, the burst ends without a callback. The undo history is
            // re-enabled when an immediate-update callback exists.
            if (!obj) {
                recently_updated = false;
                // A preview may have held the undo history back until this
                // burst was recorded; with the object gone nothing records it.
                if (view->cb)
                    if (VYNBasic *main = VYNBasic::Get())
                        main->UndoStack().enable();
                return;
            }
            // When updates are deferred, the burst ends without the callback, so its snapshot is
            // never reported.
            if (view->callback && !view->deferUpdate)
                view->callback(obj, old_settings_cache, view->settings);
            recently_updated = false;
        });
        // The timer deletes itself after firing, and the next burst creates a new one.
        connect(update_timer, &QTimer::timeout, update_timer.data(), &QObject::deleteLater);
        update_timer->setSingleShot(true);
    }

    // Every change restarts the 500 ms wait. Changes at 0, 300 and 700 ms therefore give a single
    // callback at 1200 ms.
    if (update_timer) {
        update_timer->stop();
        update_timer->start(500);
    } else {
        blog(LOG_DEBUG, "No update timer or no callback!");
    }

    // The immediate callback runs on every single change, unlike the timed one, and gets only the
    // current settings.
    if (view->cb && !view->deferUpdate) {
        void *obj = nullptr;
        VYNObjectAutoRelease strong = view->TakeObject(&obj);
        if (obj)
            view->cb(obj, view->settings);
    }

    view->SignalChanged();

    // When the property reports that the change alters the property list, the setting's name is
    // kept as the focus to restore. The view then rebuilds through a queued call.
    if (vyn_property_modified(property, view->settings)) {
        view->lastFocused = setting;
        QMetaObject::invokeMethod(view, "RefreshProperties", Qt::QueuedConnection);
    }
}

void VYNPropertiesView::AskToOpenUrl(const QString &address)
{
    // Only URLs that parse in strict mode and use http or https are offered.
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme().compare("http") != 0 && url.scheme().compare("https") != 0))
        return;

    QString msg(QTStr("Basic.PropertiesView.UrlButton.Text"));
    msg += "\n\n";
    msg += QTStr("Basic.PropertiesView.UrlButton.Text.Url").arg(address);

    // The question defaults to No, and the URL is opened only on Yes.
    QMessageBox::StandardButton button =
        VYNMessageBox::question(window(), QTStr("Basic.PropertiesView.UrlButton.OpenUrl"), msg,
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (button == QMessageBox::Yes)
        QDesktopServices::openUrl(url);
}
