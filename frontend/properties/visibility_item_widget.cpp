/*
 * Builds one list row per filter: a check box and a name label that follow the filter's "enable"
 * and "rename" engine signals. The static callbacks receive the widget as their parameter and hand
 * the values to its slots through invokeMethod. Toggling the box writes the filter's enabled
 * state, and each direction compares before writing, so the echo from the other side stops there.
 * The delegate paints the row, passes the widget the palette colour for the row's active and
 * selected state, and leaves Return and Enter to the name editor.
 */
#include "properties/visibility_item_widget.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>

#include "shell/visibility_checkbox.hpp"
#include "shell/vyn_app.hpp"

// Both signal connections are made in the initialiser list with this widget as their parameter,
// which the static callbacks cast back.
VisibilityItemWidget::VisibilityItemWidget(vyn_source_t *source)
    : filter(source), filterEnabledSignal(vyn_source_get_signal_handler(source), "enable", VYNSourceEnabled, this),
      filterRenamedSignal(vyn_source_get_signal_handler(source), "rename", VYNSourceRenamed, this)
{
    const char *name = vyn_source_get_name(source);
    bool enabled = vyn_source_enabled(source);

    enabledBox = new VisibilityCheckBox();
    enabledBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    // The initial state is set before the toggled connection below exists, so it writes nothing to
    // the filter.
    enabledBox->setChecked(enabled);
    enabledBox->setAccessibleName(QTStr("Basic.Filters.Enable"));

    nameLabel = new QLabel();
    // Plain text keeps any markup in a filter name from being interpreted.
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setText(QString::fromUtf8(name ? name : ""));
    nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The row is the list item a screen reader reads: the filter's name.
    setAccessibleName(nameLabel->text());

    QHBoxLayout *itemLayout = new QHBoxLayout();
    itemLayout->addWidget(enabledBox);
    itemLayout->addWidget(nameLabel);
    itemLayout->setContentsMargins(0, 0, 0, 0);
    setLayout(itemLayout);

    // A transparent background lets the list's own row painting show through the widget.
    setStyleSheet("background-color: rgba(255, 255, 255, 0);");

    // However the box is toggled (a click, the space bar, a screen reader's
    // action), the filter follows it.
    connect(enabledBox, &QCheckBox::toggled, this, &VisibilityItemWidget::VisibilityClicked);
}

VisibilityItemWidget::~VisibilityItemWidget()
{
    // The signals are disconnected first, so the engine stops calling back with this widget as
    // parameter before the filter reference is dropped.
    filterRenamedSignal.Disconnect();
    filterEnabledSignal.Disconnect();
    filter = nullptr;
}

void VisibilityItemWidget::VYNSourceEnabled(void *param, calldata_t *data)
{
    auto *widget = static_cast<VisibilityItemWidget *>(param);
    bool enabled = calldata_bool(data, "enabled");
    // Reads the new state from the signal's call data and forwards it to the SourceEnabled slot.
    QMetaObject::invokeMethod(widget, "SourceEnabled", Q_ARG(bool, enabled));
}

void VisibilityItemWidget::VYNSourceRenamed(void *param, calldata_t *data)
{
    auto *widget = static_cast<VisibilityItemWidget *>(param);
    const char *name = calldata_string(data, "new_name");
    // A missing name becomes an empty string rather than a null pointer.
    QMetaObject::invokeMethod(widget, "SourceRenamed", Q_ARG(QString, QString::fromUtf8(name ? name : "")));
}

void VisibilityItemWidget::VisibilityClicked(bool visible)
{
    // The box also follows the filter (SourceEnabled): nothing to tell it then.
    if (vyn_source_enabled(filter) != visible)
        vyn_source_set_enabled(filter, visible);
}

void VisibilityItemWidget::SourceEnabled(bool enabled)
{
    // Writing only on a difference keeps a state that came from the box itself from toggling it
    // again.
    if (enabledBox->isChecked() != enabled)
        enabledBox->setChecked(enabled);
}

void VisibilityItemWidget::SourceRenamed(QString name)
{
    if (nameLabel && nameLabel->text() != name)
        nameLabel->setText(name);
    // The accessible name is updated even when the label already shows the name.
    setAccessibleName(name);
}

void VisibilityItemWidget::SetColor(const QColor &color, bool active, bool selected)
{
    // The work is skipped when the active and selected flags equal the pair last applied, because
    // paint calls this on every repaint.
    if (active == shownActive && selected == shownSelected)
        return;

    QPalette pal = enabledBox->palette();
    pal.setBrush(QPalette::All, QPalette::WindowText, color);
    enabledBox->setPalette(pal);

    // The label gets its colour through a style sheet. HexRgb keeps only the RGB part, so the
    // colour's alpha is dropped.
    nameLabel->setStyleSheet(QString("color: %1;").arg(color.name(QColor::HexRgb)));

    shownActive = active;
    shownSelected = selected;
}

VisibilityItemDelegate::VisibilityItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void VisibilityItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);

    // The row widget is reached through the delegate's parent. A delegate that is not parented to
    // a QListWidget only does the default painting.
    QListWidget *list = qobject_cast<QListWidget *>(parent());
    if (!list)
        return;
    QListWidgetItem *item = list->item(index.row());
    auto *widget = qobject_cast<VisibilityItemWidget *>(list->itemWidget(item));
    if (!widget)
        return;

    bool active = option.state.testFlag(QStyle::State_Active);
    bool selected = option.state.testFlag(QStyle::State_Selected);

    QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
    // Highlighted text is used only for a row that is both active and selected. Any other state
    // uses the window text of the active or inactive group.
    QPalette::ColorRole role = active && selected ? QPalette::HighlightedText : QPalette::WindowText;
    widget->SetColor(list->palette().brush(group, role).color(), active, selected);
}

bool VisibilityItemDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (!object || !object->isWidgetType())
        return false;

    if (event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        // Tab and Backtab skip the base class's handling and reach the object as ordinary keys.
        if (keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab)
            return false;
    }

    // Return and Enter belong to the name editor: the dialog's rename
    // shortcut on the same key must not take them, or no name would ever be
    // committed from the keyboard.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }

    return QStyledItemDelegate::eventFilter(object, event);
}

void SetupVisibilityItem(QListWidget *list, QListWidgetItem *item, vyn_source_t *filter)
{
    auto *widget = new VisibilityItemWidget(filter);
    list->setItemWidget(item, widget);
}
