/*
 * Builds a scrollable form of editing controls from a property list and ties each control to the
 * setting it edits. Construction queues ReloadProperties, which fetches the list through
 * reloadCallback for an object, held weakly or as a raw pointer, or for a type name;
 * RefreshProperties then rebuilds the whole container. AddProperty sends each visible property to
 * a builder that either returns a control for AddProperty to place with label, help icon and
 * screen-reader name, or places its own row. Each control is wrapped in a WidgetInfo kept in
 * children.
 */
#include "properties/properties_view.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

#include "shell/dialog_buttons.hpp"
#include "shell/double_slider.hpp"
#include "shell/plain_text_edit.hpp"
#include "shell/slider_ignore_scroll.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Bit of the property list's flags that turns on deferUpdate.
constexpr uint32_t kDeferUpdateFlag = 1;

// The light variant of the help icon goes with a dark theme; without an App() the regular one is
// used.
const char *HelpIconPath()
{
    return App() && App()->IsThemeDark() ? ":/res/images/help_light.svg" : ":/res/images/help.svg";
}

// Rich text of the label text followed by the help icon, aligned to the text's bottom.
QString HelpIconHtml(const QString &text)
{
    return QStringLiteral("<html>%1 <img src='%2' style=' \t\t\t\tvertical-align: bottom;  \t\t\t\t' /></html>")
        .arg(text, HelpIconPath());
}

// Widgets a user edits; containers fall through so NameRowControls looks inside them.
bool IsControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QAbstractSlider *>(widget) ||
           qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget) ||
           qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractItemView *>(widget);
}

// Whether a screen reader has a name for the control already: its own, a
// label that names it (a form row's buddy) or a button's text.
bool HasName(const QWidget *widget)
{
    if (!widget->accessibleName().isEmpty())
        return true;
    if (auto *button = qobject_cast<const QAbstractButton *>(widget); button && !button->text().isEmpty())
        return true;
    QWidget *parent = widget->parentWidget();
    if (!parent)
        return false;
    const QList<QLabel *> labels = parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    return std::any_of(labels.begin(), labels.end(), [widget](QLabel *label) { return label->buddy() == widget; });
}

// The controls of a property's row (a spin box beside its slider, a text
// field, a list) say nothing about what they set; the row's label only shows
// it. Each control without a name of its own is named by the property's
// description, as the label reads, also inside a composite field.
void NameRowControls(QLayoutItem *item, const QString &description)
{
    // itemAt gives null for an empty cell.
    if (!item)
        return;
    QLayout *layout = item->layout();
    if (QWidget *widget = item->widget()) {
        // A control is named at most once and not searched further, so a combo box's own line edit
        // is left alone.
        if (IsControl(widget)) {
            if (!HasName(widget))
                widget->setAccessibleName(description);
            return;
        }
        // A plain container is searched through its layout; one without a layout ends the walk
        // here.
        layout = widget->layout();
    }
    for (int i = 0; layout && i < layout->count(); i++)
        NameRowControls(layout->itemAt(i), description);
}

} // namespace

// Colour integers hold red in the low byte: 0xAABBGGRR.
QColor ColorFromSetting(long long val, bool alpha)
{
    // E.g. 0x80FF8000: red 0x00, green 0x80, blue 0xFF, alpha 0x80; with alpha off the alpha
    // becomes 255, so opaque colours ignore the top byte.
    QColor color(int(val & 0xff), int((val >> 8) & 0xff), int((val >> 16) & 0xff), int((val >> 24) & 0xff));
    if (!alpha)
        color.setAlpha(255);
    return color;
}

// The inverse of ColorFromSetting; alpha is packed even for properties without it.
long long ColorToSetting(const QColor &color)
{
    return (long long)(uint32_t(color.red()) | (uint32_t(color.green()) << 8) | (uint32_t(color.blue()) << 16) |
                       (uint32_t(color.alpha()) << 24));
}

void ShowColorOnLabel(QLabel *label, const QColor &color, bool alpha)
{
    // Names include alpha (#AARRGGBB) only for alpha-capable properties.
    QColor::NameFormat format = alpha ? QColor::HexArgb : QColor::HexRgb;
    // A palette built from one colour derives a matching text colour, so the hex text stays
    // readable on its own background.
    QPalette palette(color);
    label->setText(color.name(format));
    label->setPalette(palette);
    label->setStyleSheet(
        QStringLiteral("background-color :%1; color: %2;")
            .arg(palette.color(QPalette::Window).name(format), palette.color(QPalette::WindowText).name(format)));
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignCenter);
}

// Applies a font setting object onto font, keeping the passed font's family and size where the
// setting has none; style is set only together with a face. With limit, size is capped at the
// larger of 28 and the font's current size: a 9 pt label and a 72 pt setting give 28.
void MakeQFont(vyn_data_t *font_obj, QFont &font, bool limit)
{
    const char *face = vyn_data_get_string(font_obj, "face");
    const char *style = vyn_data_get_string(font_obj, "style");
    int size = (int)vyn_data_get_int(font_obj, "size");
    uint32_t flags = (uint32_t)vyn_data_get_int(font_obj, "flags");

    if (face) {
        font.setFamily(QString::fromUtf8(face));
        font.setStyleName(QString::fromUtf8(style ? style : ""));
    }

    if (size) {
        if (limit) {
            int max_size = font.pointSize();
            if (max_size < 28)
                max_size = 28;
            if (size > max_size)
                size = max_size;
        }
        font.setPointSize(size);
    }

    // Flag bits: 1 bold, 2 italic, 4 underline, 8 strike-out; others are ignored, and a clear bit
    // leaves the font as it was.
    if (flags & 1)
        font.setWeight(QFont::Bold);
    if (flags & 2)
        font.setItalic(true);
    if (flags & 4)
        font.setUnderline(true);
    if (flags & 8)
        font.setStrikeOut(true);
}

// Object view: the object is held through a weak reference that is resolved each time it is
// needed.
VYNPropertiesView::VYNPropertiesView(VYNData settings_, vyn_object_t *obj, PropertiesFetchCallback reloadCallback_,
                                     SettingsUpdateCallback callback_, SettingsPreviewCallback previewCallback_,
                                     int minSize_)
    : VScrollArea(nullptr), settings(settings_), weakObj(VYNWeakObject::Adopt(vyn_object_get_weak_object(obj))),
      reloadCallback(reloadCallback_), callback(callback_), cb(previewCallback_), minSize(minSize_)
{
    Init();
}

// Raw view: obj is stored as given, without a reference, and passed to reloadCallback.
VYNPropertiesView::VYNPropertiesView(VYNData settings_, void *obj, PropertiesFetchCallback reloadCallback_,
                                     SettingsUpdateCallback callback_, SettingsPreviewCallback previewCallback_,
                                     int minSize_)
    : VScrollArea(nullptr), settings(settings_), rawObj(obj), reloadCallback(reloadCallback_), callback(callback_),
      cb(previewCallback_), minSize(minSize_)
{
    Init();
}

// Type view: properties come from the type name and there is no update or preview callback.
VYNPropertiesView::VYNPropertiesView(VYNData settings_, const char *type_, PropertiesFetchCallback reloadCallback_,
                                     int minSize_)
    : VScrollArea(nullptr), settings(settings_), type(type_ ? type_ : ""), reloadCallback(reloadCallback_),
      minSize(minSize_)
{
    Init();
}

void VYNPropertiesView::Init()
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Queued so the first build runs from the event loop after the constructor returns, letting
    // the caller connect PropertiesRefreshed first.
    QMetaObject::invokeMethod(this, "ReloadProperties", Qt::QueuedConnection);
}

VYNPropertiesView::~VYNPropertiesView()
{
    // Pending deferred updates run while the edited object still resolves.
    children.clear();
    weakObj = nullptr;
    settings = nullptr;
    properties = nullptr;
}

// Resolves the object: a strong reference when the weak one still resolves, which the caller
// releases, else the raw pointer; in an object view whose object is gone, raw ends up null.
vyn_object_t *VYNPropertiesView::TakeObject(void **raw) const
{
    vyn_object_t *strong = weakObj ? vyn_weak_object_get_object(weakObj) : nullptr;
    *raw = strong ? static_cast<void *>(strong) : rawObj;
    return strong;
}

// Object views query the live object and skip the fetch when it is gone, keeping the previous
// list; type views also apply the current settings to the fresh list.
void VYNPropertiesView::ReloadProperties()
{
    if (weakObj || rawObj) {
        void *obj = nullptr;
        VYNObjectAutoRelease strong = TakeObject(&obj);
        if (obj && reloadCallback)
            properties = reloadCallback(obj);
    } else {
        if (reloadCallback)
            properties = reloadCallback((void *)type.c_str());
        vyn_properties_apply_settings(properties.Get(), settings);
    }

    // deferUpdate comes from the list's flags and is false when there is no list.
    deferUpdate = properties.Get() && (vyn_properties_get_flags(properties.Get()) & kDeferUpdateFlag) != 0;
    RefreshProperties();
}

// Rebuilds every row from scratch while the scroll position and the focused property survive the
// rebuild.
void VYNPropertiesView::RefreshProperties()
{
    int h, v;
    GetScrollPos(h, v);

    // WidgetInfos are dropped first; their controls stay alive until the old container's deferred
    // deletion.
    children.clear();
    if (container)
        container->deleteLater();

    container = new QWidget();
    container->setObjectName("PropertiesContainer");

    QFormLayout *layout = new QFormLayout;
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    container->setLayout(layout);
    layout->setLabelAlignment(Qt::AlignRight);

    vyn_property_t *property = properties.Get() ? vyn_properties_first(properties.Get()) : nullptr;
    bool hasNoProperties = !property;

    while (property) {
        AddProperty(property, layout);
        vyn_property_next(&property);
    }

    // Return in the dialog around the view runs the dialog's own button: a
    // button of the view (a plug-in's Reset or Refresh, Browse, Select color,
    // an editable list's Add and Remove) answers a click or the space bar
    // only, and does not become the dialog's default while it has the focus.
    for (QPushButton *button : container->findChildren<QPushButton *>())
        KeepReturnOff(button);

    setWidgetResizable(true);
    setWidget(container);
    // Restored after setWidget, which replaces the content the scroll bars measure.
    SetScrollPos(h, v);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // AddProperty has matched lastFocused by now; clearing it keeps later rebuilds from refocusing
    // unless it is set again.
    lastFocused.clear();
    if (lastWidget) {
        lastWidget->setFocus(Qt::OtherFocusReason);
        lastWidget = nullptr;
    }

    // With no properties the form holds a single notice label.
    if (hasNoProperties) {
        QLabel *noPropertiesLabel = new QLabel(QTStr("Basic.PropertiesWindow.NoProperties"));
        layout->addWidget(noPropertiesLabel);
    }

    emit PropertiesRefreshed();
}

void VYNPropertiesView::SignalChanged()
{
    emit Changed();
}

// The update callback wins when both exist and gets null as its old settings; the object passed is
// null when the weak reference no longer resolves or the view was made without one.
void VYNPropertiesView::UpdateSettings()
{
    if (callback) {
        VYNObjectAutoRelease strong = weakObj ? vyn_weak_object_get_object(weakObj) : nullptr;
        callback(strong.Get(), nullptr, settings);
    } else if (cb) {
        VYNObjectAutoRelease strong = weakObj ? vyn_weak_object_get_object(weakObj) : nullptr;
        cb(strong.Get(), settings);
    }
}

void VYNPropertiesView::GetScrollPos(int &h, int &v)
{
    // Zero for a missing scroll bar.
    h = v = 0;
    if (QScrollBar *scroll = horizontalScrollBar())
        h = scroll->value();
    if (QScrollBar *scroll = verticalScrollBar())
        v = scroll->value();
}

void VYNPropertiesView::SetScrollPos(int h, int v)
{
    if (QScrollBar *scroll = horizontalScrollBar())
        scroll->setValue(h);
    if (QScrollBar *scroll = verticalScrollBar())
        scroll->setValue(v);
}

void VYNPropertiesView::resizeEvent(QResizeEvent *event)
{
    // Emitted before the base class handles the resize.
    emit PropertiesResized();
    VScrollArea::resizeEvent(event);
}

// Ties a control's signal, given as SIGNAL() text, to ControlChanged of a new WidgetInfo kept in
// children, sets the long description as tooltip and returns the control for AddProperty to place.
QWidget *VYNPropertiesView::NewWidget(vyn_property_t *prop, QWidget *control, const char *signal)
{
    const char *long_desc = vyn_property_long_description(prop);

    WidgetInfo *info = new WidgetInfo(this, prop, control);
    connect(control, signal, info, SLOT(ControlChanged()));
    children.emplace_back(info);

    control->setToolTip(QString::fromUtf8(long_desc ? long_desc : ""));
    return control;
}

// The description is the checkbox's own text, so AddProperty gives it no separate label.
QWidget *VYNPropertiesView::AddCheckbox(vyn_property_t *prop)
{
    const char *name = vyn_property_name(prop);
    const char *desc = vyn_property_description(prop);
    bool val = vyn_data_get_bool(settings, name);

    QCheckBox *checkbox = new QCheckBox(QString::fromUtf8(desc ? desc : ""));
    checkbox->setCheckState(val ? Qt::Checked : Qt::Unchecked);
    return NewWidget(prop, checkbox, SIGNAL(stateChanged(int)));
}

// Multiline and plain text return their editor for AddProperty to place; password and info rows
// place themselves and return null, leaving label set so AddProperty can find the row.
QWidget *VYNPropertiesView::AddText(vyn_property_t *prop, QFormLayout *layout, QLabel *&label)
{
    const char *name = vyn_property_name(prop);
    const char *val = vyn_data_get_string(settings, name);
    const char *desc = vyn_property_description(prop);
    const char *long_desc = vyn_property_long_description(prop);
    QString value = QString::fromUtf8(val ? val : "");
    QString description = QString::fromUtf8(desc ? desc : "");
    QString tooltip = QString::fromUtf8(long_desc ? long_desc : "");
    enum vyn_text_type type = vyn_property_text_type(prop);

    if (type == VYN_TEXT_MULTILINE) {
        VYNPlainTextEdit *edit = new VYNPlainTextEdit(this, vyn_property_text_monospace(prop));
        edit->setPlainText(value);
        edit->setTabStopDistance(40.0);
        return NewWidget(prop, edit, SIGNAL(textChanged()));
    } else if (type == VYN_TEXT_PASSWORD) {
        // The WidgetInfo wraps the line edit; the Show button only toggles TogglePasswordText and
        // its own caption, not the setting.
        QLayout *subLayout = new QHBoxLayout();
        QLineEdit *edit = new QLineEdit();
        QPushButton *show = new QPushButton();

        show->setText(QTStr("Show"));
        show->setCheckable(true);
        edit->setText(value);
        edit->setEchoMode(QLineEdit::Password);

        subLayout->addWidget(edit);
        subLayout->addWidget(show);

        WidgetInfo *info = new WidgetInfo(this, prop, edit);
        connect(show, &QAbstractButton::toggled, info, &WidgetInfo::TogglePasswordText);
        connect(show, &QAbstractButton::toggled,
                [=](bool hide) { show->setText(hide ? QTStr("Hide") : QTStr("Show")); });
        children.emplace_back(info);

        label = new QLabel(description);
        layout->addRow(label, subLayout);

        edit->setToolTip(tooltip);
        // Any change of the text counts: typed, pasted or set by a screen
        // reader.
        connect(edit, SIGNAL(textChanged(const QString &)), info, SLOT(ControlChanged()));
        return nullptr;
    } else if (type == VYN_TEXT_INFO) {
        QLabel *info_label = new QLabel(value);

        // Empty info text without a long description shows the description itself as the field,
        // with no label, and AddProperty then does nothing more for the row.
        if (value.isEmpty() && !long_desc) {
            label = nullptr;
            info_label->setText(description);
        } else {
            label = new QLabel(description);
        }

        if (long_desc) {
            if (!value.isEmpty()) {
                info_label->setText(
                    QStringLiteral("<html>%1 <img src='%2' style=' \t\t\t\tvertical-align: bottom; ' /></html>")
                        .arg(value, HelpIconPath()));
                info_label->setToolTip(tooltip);
            } else {
                // With a long description but no value, the long description is the shown text.
                info_label->setText(tooltip);
            }
        }

        // A link of the text is a web address the plug-in chose: the user
        // sees it and is asked before it opens.
        info_label->setOpenExternalLinks(false);
        connect(info_label, &QLabel::linkActivated, this, &VYNPropertiesView::AskToOpenUrl);
        info_label->setWordWrap(vyn_property_text_info_word_wrap(prop));

        enum vyn_text_info_type info_type = vyn_property_text_info_type(prop);
        if (info_type == VYN_TEXT_INFO_ERROR)
            info_label->setObjectName("errorLabel");
        else if (info_type == VYN_TEXT_INFO_WARNING)
            info_label->setObjectName("warningLabel");

        // The label takes the same object name so the theme can colour the label like its error or
        // warning text.
        if (label)
            label->setObjectName(info_label->objectName());

        WidgetInfo *info = new WidgetInfo(this, prop, info_label);
        children.emplace_back(info);

        layout->addRow(label, info_label);
        return nullptr;
    }

    QLineEdit *edit = new QLineEdit();
    edit->setText(value);
    edit->setToolTip(tooltip);
    return NewWidget(prop, edit, SIGNAL(textChanged(const QString &)));
}

// The path field is read-only; only the Browse button reports a change, through a WidgetInfo that
// wraps the field.
void VYNPropertiesView::AddPath(vyn_property_t *prop, QFormLayout *layout, QLabel **label)
{
    const char *name = vyn_property_name(prop);
    const char *val = vyn_data_get_string(settings, name);
    const char *desc = vyn_property_description(prop);
    const char *long_desc = vyn_property_long_description(prop);
    QLayout *subLayout = new QHBoxLayout();
    QLineEdit *edit = new QLineEdit();
    QPushButton *button = new QPushButton(QTStr("Browse"));

    if (!vyn_property_enabled(prop)) {
        edit->setEnabled(false);
        button->setEnabled(false);
    }

    button->setProperty("themeID", "settingsButtons");
    edit->setText(QString::fromUtf8(val ? val : ""));
    edit->setReadOnly(true);
    edit->setToolTip(QString::fromUtf8(long_desc ? long_desc : ""));

    subLayout->addWidget(edit);
    subLayout->addWidget(button);

    WidgetInfo *info = new WidgetInfo(this, prop, edit);
    connect(button, SIGNAL(clicked()), info, SLOT(ControlChanged()));
    children.emplace_back(info);

    *label = new QLabel(QString::fromUtf8(desc ? desc : ""));
    layout->addRow(*label, subLayout);
}

// A spin box, plus a linked slider for slider-type properties; the WidgetInfo watches only the
// spin box, so slider moves reach the setting through it.
void VYNPropertiesView::AddInt(vyn_property_t *prop, QFormLayout *layout, QLabel **label)
{
    enum vyn_number_type type = vyn_property_int_type(prop);
    QLayout *subLayout = new QHBoxLayout();

    const char *name = vyn_property_name(prop);
    int val = (int)vyn_data_get_int(settings, name);
    const char *desc = vyn_property_description(prop);
    const char *long_desc = vyn_property_long_description(prop);
    const char *suffix = vyn_property_int_suffix(prop);
    QSpinBox *spin = new SpinBoxIgnoreScroll();

    spin->setEnabled(vyn_property_enabled(prop));

    int minVal = vyn_property_int_min(prop);
    int maxVal = vyn_property_int_max(prop);
    int stepVal = vyn_property_int_step(prop);

    spin->setMinimum(minVal);
    spin->setMaximum(maxVal);
    spin->setSingleStep(stepVal);
    spin->setValue(val);
    spin->setToolTip(QString::fromUtf8(long_desc ? long_desc : ""));
    spin->setSuffix(QString::fromUtf8(suffix ? suffix : ""));

    WidgetInfo *info = new WidgetInfo(this, prop, spin);
    children.emplace_back(info);

    if (type == VYN_NUMBER_SLIDER) {
        QSlider *slider = new SliderIgnoreScroll();
        slider->setMinimum(minVal);
        slider->setMaximum(maxVal);
        slider->setPageStep(stepVal);
        slider->setValue(val);
        slider->setOrientation(Qt::Horizontal);
        slider->setEnabled(vyn_property_enabled(prop));
        subLayout->addWidget(slider);

        // Each side sets the other; the loop ends because setValue emits nothing when the value is
        // already equal.
        connect(slider, SIGNAL(valueChanged(int)), spin, SLOT(setValue(int)));
        connect(spin, SIGNAL(valueChanged(int)), slider, SLOT(setValue(int)));
    }

    connect(spin, SIGNAL(valueChanged(int)), info, SLOT(ControlChanged()));
    subLayout->addWidget(spin);

    *label = new QLabel(QString::fromUtf8(desc ? desc : ""));
    layout->addRow(*label, subLayout);
}

void VYNPropertiesView::AddFloat(vyn_property_t *prop, QFormLayout *layout, QLabel **label)
{
    enum vyn_number_type type = vyn_property_float_type(prop);
    QLayout *subLayout = new QHBoxLayout();

    const char *name = vyn_property_name(prop);
    double val = vyn_data_get_double(settings, name);
    QDoubleSpinBox *spin = new QDoubleSpinBox();

    if (!vyn_property_enabled(prop))
        spin->setEnabled(false);

    const char *desc = vyn_property_description(prop);
    const char *long_desc = vyn_property_long_description(prop);
    const char *suffix = vyn_property_float_suffix(prop);

    double minVal = vyn_property_float_min(prop);
    double maxVal = vyn_property_float_max(prop);
    double stepVal = vyn_property_float_step(prop);

    if (stepVal < 1.0) {
        constexpr int sane_limit = 8;
        // Enough decimals to show one step, capped at 8: step 0.05 gives log10(20) + 0.99 = 2.29,
        // so 2; step 0.001 gives 3.99, so 3. The spin box's default is never lowered.
        int decimals = std::min<int>(int(log10(1.0 / stepVal) + 0.99), sane_limit);
        if (decimals > spin->decimals())
            spin->setDecimals(decimals);
    }

    // Decimals are set first, since a QDoubleSpinBox rounds its range and value to the current
    // decimals.
    spin->setMinimum(minVal);
    spin->setMaximum(maxVal);
    spin->setSingleStep(stepVal);
    spin->setValue(val);
    spin->setToolTip(QString::fromUtf8(long_desc ? long_desc : ""));
    spin->setSuffix(QString::fromUtf8(suffix ? suffix : ""));

    WidgetInfo *info = new WidgetInfo(this, prop, spin);
    children.emplace_back(info);

    if (type == VYN_NUMBER_SLIDER) {
        DoubleSlider *slider = new DoubleSlider();
        slider->setDoubleConstraints(minVal, maxVal, stepVal, val);
        slider->setOrientation(Qt::Horizontal);
        subLayout->addWidget(slider);

        connect(slider, SIGNAL(doubleValChanged(double)), spin, SLOT(setValue(double)));
        connect(spin, SIGNAL(valueChanged(double)), slider, SLOT(setDoubleVal(double)));
    }

    connect(spin, SIGNAL(valueChanged(double)), info, SLOT(ControlChanged()));
    subLayout->addWidget(spin);

    *label = new QLabel(QString::fromUtf8(desc ? desc : ""));
    layout->addRow(*label, subLayout);
}

// Item data typed by format as long long, double or QByteArray, the same types FindListValue
// compares against; an unknown format gives an invalid QVariant.
static QVariant ListItemData(vyn_property_t *prop, size_t idx, enum vyn_combo_format format)
{
    switch (format) {
    case VYN_COMBO_FORMAT_INT:
        return QVariant::fromValue<long long>(vyn_property_list_item_int(prop, idx));
    case VYN_COMBO_FORMAT_FLOAT:
        return QVariant::fromValue<double>(vyn_property_list_item_float(prop, idx));
    case VYN_COMBO_FORMAT_STRING: {
        const char *s = vyn_property_list_item_string(prop, idx);
        return QByteArray(s ? s : "");
    }
    default:
        return QVariant();
    }
}

// The index of the item holding the stored (or auto-selected) value; -1 when
// none does or the format is unknown.
static int FindListValue(QComboBox *combo, vyn_data_t *settings, const char *name, enum vyn_combo_format format,
                         bool autoselect)
{
    QVariant value;
    switch (format) {
    case VYN_COMBO_FORMAT_INT:
        value = QVariant::fromValue<long long>(autoselect ? vyn_data_get_autoselect_int(settings, name)
                                                          : vyn_data_get_int(settings, name));
        break;
    case VYN_COMBO_FORMAT_FLOAT:
        value = QVariant::fromValue<double>(autoselect ? vyn_data_get_autoselect_double(settings, name)
                                                       : vyn_data_get_double(settings, name));
        break;
    case VYN_COMBO_FORMAT_STRING: {
        const char *s =
            autoselect ? vyn_data_get_autoselect_string(settings, name) : vyn_data_get_string(settings, name);
        value = QByteArray(s ? s : "");
        break;
    }
    default:
        return -1;
    }

    for (int i = 0; i < combo->count(); i++) {
        if (combo->itemData(i) == value)
            return i;
    }
    return -1;
}

QWidget *VYNPropertiesView::AddList(vyn_property_t *prop, bool &warning)
{
    const char *name = vyn_property_name(prop);
    QComboBox *combo = new QComboBox();
    enum vyn_combo_type type = vyn_property_list_type(prop);
    enum vyn_combo_format format = vyn_property_list_format(prop);
    size_t count = vyn_property_list_item_count(prop);
    const char *long_desc = vyn_property_long_description(prop);

    for (size_t i = 0; i < count; i++) {
        const char *item_name = vyn_property_list_item_name(prop, i);
        QString text = QString::fromUtf8(item_name ? item_name : "");
        combo->addItem(text, ListItemData(prop, i, format));

        // A disabled item keeps its place but has no flags, so it cannot be selected.
        if (vyn_property_list_item_disabled(prop, i)) {
            int idx = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (auto *model = qobject_cast<QStandardItemModel *>(combo->model())) {
                if (QStandardItem *item = model->item(idx))
                    item->setFlags(Qt::NoItemFlags);
            }
        }
    }

    if (type == VYN_COMBO_TYPE_EDITABLE)
        combo->setEditable(true);

    combo->setMaxVisibleItems(40);
    combo->setToolTip(QString::fromUtf8(long_desc ? long_desc : ""));

    // Editable string lists show the stored text directly, even when no item matches, and report
    // each edit.
    if (type == VYN_COMBO_TYPE_EDITABLE && format == VYN_COMBO_FORMAT_STRING) {
        const char *val = vyn_data_get_string(settings, name);
        combo->lineEdit()->setText(QString::fromUtf8(val ? val : ""));
        return NewWidget(prop, combo, SIGNAL(editTextChanged(const QString &)));
    }

    int idx = FindListValue(combo, settings, name, format, false);

    if (type == VYN_COMBO_TYPE_EDITABLE)
        return NewWidget(prop, combo, SIGNAL(editTextChanged(const QString &)));

    if (idx != -1)
        combo->setCurrentIndex(idx);

    // When the auto-selected value is a different item, the stored item's text is rewritten to
    // name both, using the translated format.
    if (vyn_data_has_autoselect_value(settings, name)) {
        int id = FindListValue(combo, settings, name, format, true);

        if (id != -1 && id != idx) {
            QString actual = combo->itemText(id);
            QString selected = combo->itemText(idx);
            QString combined = QTStr("Basic.PropertiesWindow.AutoSelectFormat");
            combo->setItemText(idx, combined.arg(selected).arg(actual));
        }
    }

    // A stored value that points at a disabled item marks the row red.
    if (idx != -1) {
        if (auto *model = qobject_cast<QStandardItemModel *>(combo->model())) {
            QStandardItem *item = model->item(idx);
            if (item && item->flags() == Qt::NoItemFlags)
                warning = true;
        }
    }

    WidgetInfo *info = new WidgetInfo(this, prop, combo);
    connect(combo, SIGNAL(currentIndexChanged(int)), info, SLOT(ControlChanged()));
    children.emplace_back(info);

    // A stored value that matches no item is reported as a change at once, while the combo shows
    // its first item.
    if (idx == -1)
        info->ControlChanged();

    return combo;
}

QWidget *VYNPropertiesView::AddButton(vyn_property_t *prop)
{
    const char *desc = vyn_property_description(prop);

    QPushButton *button = new QPushButton(QString::fromUtf8(desc ? desc : ""));
    button->setProperty("themeID", "settingsButtons");
    // Maximum policy keeps the button at its text width instead of filling the field column.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    return NewWidget(prop, button, SIGNAL(clicked()));
}

// Colour rows show the value as hex on a swatch label beside a Select color button; alpha is shown
// and kept only when supportAlpha is set.
void VYNPropertiesView::AddColorInternal(vyn_property_t *prop, QFormLayout *layout, QLabel *&label, bool supportAlpha)
{
    QPushButton *button = new QPushButton;
    QLabel *colorLabel = new QLabel;
    const char *name = vyn_property_name(prop);
    long long val = vyn_data_get_int(settings, name);
    const char *long_desc = vyn_property_long_description(prop);
    QString tooltip = QString::fromUtf8(long_desc ? long_desc : "");

    if (!vyn_property_enabled(prop)) {
        button->setEnabled(false);
        colorLabel->setEnabled(false);
    }

    button->setProperty("themeID", "settingsButtons");
    button->setText(QTStr("Basic.PropertiesWindow.SelectColor"));
    button->setToolTip(tooltip);

    QColor color = ColorFromSetting(val, supportAlpha);
    colorLabel->setFrameStyle(QFrame::Sunken | QFrame::Panel);
    ShowColorOnLabel(colorLabel, color, supportAlpha);
    colorLabel->setToolTip(tooltip);

    AddValueWithButton(prop, layout, label, colorLabel, button);
}

void VYNPropertiesView::AddFont(vyn_property_t *prop, QFormLayout *layout, QLabel *&label)
{
    const char *name = vyn_property_name(prop);
    VYNDataAutoRelease font_obj = vyn_data_get_obj(settings, name);
    const char *face = vyn_data_get_string(font_obj, "face");
    const char *style = vyn_data_get_string(font_obj, "style");
    QPushButton *button = new QPushButton;
    QLabel *fontLabel = new QLabel;
    const char *long_desc = vyn_property_long_description(prop);
    QString tooltip = QString::fromUtf8(long_desc ? long_desc : "");

    if (!vyn_property_enabled(prop)) {
        button->setEnabled(false);
        fontLabel->setEnabled(false);
    }

    QFont font = fontLabel->font();
    // limit keeps a very large font setting from stretching the row.
    MakeQFont(font_obj, font, true);

    button->setProperty("themeID", "settingsButtons");
    button->setText(QTStr("Basic.PropertiesWindow.SelectFont"));
    button->setToolTip(tooltip);

    fontLabel->setFrameStyle(QFrame::Sunken | QFrame::Panel);
    fontLabel->setFont(font);
    fontLabel->setText(
        QStringLiteral("%1 %2").arg(QString::fromUtf8(face ? face : ""), QString::fromUtf8(style ? style : "")));
    fontLabel->setAlignment(Qt::AlignCenter);
    fontLabel->setToolTip(tooltip);

    AddValueWithButton(prop, layout, label, fontLabel, button);
}

// Puts value and button in one field with the description label; the WidgetInfo wraps the value
// label and only the button's click reports a change.
void VYNPropertiesView::AddValueWithButton(vyn_property_t *prop, QFormLayout *layout, QLabel *&label, QLabel *value,
                                           QPushButton *button)
{
    QHBoxLayout *subLayout = new QHBoxLayout;
    subLayout->setContentsMargins(0, 0, 0, 0);
    subLayout->addWidget(value);
    subLayout->addWidget(button);

    WidgetInfo *info = new WidgetInfo(this, prop, value);
    connect(button, SIGNAL(clicked()), info, SLOT(ControlChanged()));
    children.emplace_back(info);

    const char *desc = vyn_property_description(prop);
    label = new QLabel(QString::fromUtf8(desc ? desc : ""));
    layout->addRow(label, subLayout);
}

// A group spans the full form width and holds its members in a nested form built through
// AddProperty, so their WidgetInfos join the same children list.
void VYNPropertiesView::AddGroup(vyn_property_t *prop, QFormLayout *layout)
{
    const char *name = vyn_property_name(prop);
    bool val = vyn_data_get_bool(settings, name);
    const char *desc = vyn_property_description(prop);
    enum vyn_group_type type = vyn_property_group_type(prop);

    QGroupBox *groupBox = new QGroupBox(QString::fromUtf8(desc ? desc : ""));
    groupBox->setCheckable(type == VYN_GROUP_CHECKABLE);
    // A non-checkable group is always checked, since an unchecked checkable QGroupBox disables its
    // contents.
    groupBox->setChecked(groupBox->isCheckable() ? val : true);
    groupBox->setAccessibleName("group");
    groupBox->setEnabled(vyn_property_enabled(prop));

    QFormLayout *subLayout = new QFormLayout();
    subLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    groupBox->setLayout(subLayout);

    vyn_properties_t *content = vyn_property_group_content(prop);
    vyn_property_t *el = content ? vyn_properties_first(content) : nullptr;
    while (el) {
        AddProperty(el, subLayout);
        vyn_property_next(&el);
    }

    // rowCount() is the next free row, so the group is appended after existing rows.
    layout->setWidget(layout->rowCount(), QFormLayout::ItemRole::SpanningRole, groupBox);

    WidgetInfo *info = new WidgetInfo(this, prop, groupBox);
    children.emplace_back(info);
    connect(groupBox, SIGNAL(toggled(bool)), info, SLOT(ControlChanged()));
}

// Builders either return a control for this method to place, or place their own row and hand back
// its label.
void VYNPropertiesView::AddProperty(vyn_property_t *property, QFormLayout *layout)
{
    const char *name = vyn_property_name(property);
    enum vyn_property_type type = vyn_property_get_type(property);

    // Hidden properties get no row and no WidgetInfo.
    if (!vyn_property_visible(property))
        return;

    QLabel *label = nullptr;
    QWidget *control = nullptr;
    bool warning = false;

    switch (type) {
    case VYN_PROPERTY_INVALID:
        return;
    case VYN_PROPERTY_BOOL:
        control = AddCheckbox(property);
        break;
    case VYN_PROPERTY_INT:
        AddInt(property, layout, &label);
        break;
    case VYN_PROPERTY_FLOAT:
        AddFloat(property, layout, &label);
        break;
    case VYN_PROPERTY_TEXT:
        control = AddText(property, layout, label);
        break;
    case VYN_PROPERTY_PATH:
        AddPath(property, layout, &label);
        break;
    case VYN_PROPERTY_LIST:
        control = AddList(property, warning);
        break;
    case VYN_PROPERTY_COLOR:
        AddColor(property, layout, label);
        break;
    case VYN_PROPERTY_FONT:
        AddFont(property, layout, label);
        break;
    case VYN_PROPERTY_BUTTON:
        control = AddButton(property);
        break;
    case VYN_PROPERTY_EDITABLE_LIST:
        AddEditableList(property, layout, label);
        break;
    case VYN_PROPERTY_FRAME_RATE:
        AddFrameRate(property, warning, layout, label);
        break;
    case VYN_PROPERTY_GROUP:
        AddGroup(property, layout);
        break;
    case VYN_PROPERTY_COLOR_ALPHA:
        AddColorAlpha(property, layout, label);
        break;
    default:
        return;
    }

    // Nothing left to place or label: groups, and info text shown without a label.
    if (!control && !label)
        return;

    // Returned controls without a label get the description as one, except where the control or
    // group shows the description itself.
    if (!label && type != VYN_PROPERTY_BOOL && type != VYN_PROPERTY_BUTTON && type != VYN_PROPERTY_GROUP) {
        const char *desc = vyn_property_description(property);
        label = new QLabel(QString::fromUtf8(desc ? desc : ""));
    }

    if (label) {
        // warning is set by the list and frame-rate builders when the stored value is disabled or
        // outside what is offered.
        if (warning)
            label->setStyleSheet("QLabel { color: red; }");
        // minSize gives every label the same minimum width so the fields line up.
        if (minSize) {
            label->setMinimumWidth(minSize);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (!vyn_property_enabled(property))
            label->setEnabled(false);
    }

    // A builder that placed its own row names its controls here.
    const char *rowDesc = vyn_property_description(property);
    const QString description = QString::fromUtf8(rowDesc ? rowDesc : "");
    // A self-placed row is found through its label, and the controls in its field are named after
    // the description.
    if (!control) {
        int row = -1;
        QFormLayout::ItemRole role;
        if (label)
            layout->getWidgetPosition(label, &row, &role);
        if (row >= 0)
            NameRowControls(layout->itemAt(row, QFormLayout::FieldRole), description);
        return;
    }

    if (!vyn_property_enabled(property))
        control->setEnabled(false);

    const char *long_desc = vyn_property_long_description(property);
    if (long_desc) {
        QString tooltip = QString::fromUtf8(long_desc);
        if (label) {
            label->setText(HelpIconHtml(label->text()));
            label->setToolTip(tooltip);
        } else if (type == VYN_PROPERTY_BOOL) {
            QWidget *newWidget = new QWidget();
            QHBoxLayout *boxLayout = new QHBoxLayout(newWidget);
            boxLayout->setContentsMargins(0, 0, 0, 0);
            boxLayout->setAlignment(Qt::AlignLeft);
            boxLayout->setSpacing(0);

            QCheckBox *check = qobject_cast<QCheckBox *>(control);
            const char *desc = vyn_property_description(property);
            check->setText(QString::fromUtf8(desc ? desc : ""));
            check->setToolTip(tooltip);

            QLabel *help = new QLabel(
                QStringLiteral("<html> <img src='%1' style=' \t\t\t\tvertical-align: bottom;  \t\t\t\t' /></html>")
                    .arg(HelpIconPath()));
            help->setToolTip(tooltip);

            boxLayout->addWidget(check);
            boxLayout->addWidget(help);
            control = newWidget;
        }
    }

    layout->addRow(label, control);
    // Only labelled rows name their controls; a checkbox or button already carries its own text.
    if (label) {
        QWidgetItem field(control);
        NameRowControls(&field, description);
    }

    // The control of the property named by lastFocused gets focus after the rebuild; self-placed
    // rows are never picked since they return earlier.
    if (!lastFocused.empty() && lastFocused == name)
        lastWidget = control;
}
