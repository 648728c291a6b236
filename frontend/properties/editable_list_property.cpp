/*
 * Builds the properties-view row for an editable list property and carries out every edit made to
 * it. The row is a list widget filled from the settings array, with a column of icon buttons
 * beside it, and a WidgetInfo whose slots do the edits. Each add, edit, remove, move or drag
 * changes the QListWidget first and then calls EditableListChanged. That call rebuilds the whole
 * settings array from the widget's rows and reports it through ControlChanged, so in this file the
 * settings are read only when the row is built. EditableItemDialog is the one-line text prompt
 * used for strings and URLs, with an optional browse button.
 */
#include "properties/properties_view.hpp"

#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "main-window/window_basic_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Parent for the file and directory pickers; when there is no application object, null is passed
// to them instead.
QWidget *MainWindowOrNull()
{
    return App() ? App()->GetMainWindow() : nullptr;
}

// A null description becomes an empty string, so the .arg() calls that build dialog titles and
// button names always get text.
QString Description(vyn_property_t *prop)
{
    const char *desc = vyn_property_description(prop);
    return QString::fromUtf8(desc ? desc : "");
}

// A button the theme gives only an icon; name is what a screen reader says.
template <typename Slot>
QPushButton *NewButton(QLayout *layout, WidgetInfo *info, const char *themeIcon, Slot method, const QString &name)
{
    QPushButton *button = new QPushButton();
    button->setAccessibleName(name);
    button->setProperty("themeID", themeIcon);
    button->setFlat(true);
    button->setProperty("toolButton", true);

    // The slot runs on info, the WidgetInfo of this one list, so each button acts only on the list
    // it sits beside.
    QObject::connect(button, &QPushButton::clicked, info, method);
    layout->addWidget(button);
    return button;
}

} // namespace

void VYNPropertiesView::AddEditableList(vyn_property_t *prop, QFormLayout *layout, QLabel *&label)
{
    const char *name = vyn_property_name(prop);
    VYNDataArrayAutoRelease array = vyn_data_get_array(settings, name);
    QListWidget *list = new QListWidget();
    // A source that has not stored its list yet has none: an empty list.
    size_t count = array ? vyn_data_array_count(array) : 0;
    const char *long_desc = vyn_property_long_description(prop);

    if (!vyn_property_enabled(prop))
        list->setEnabled(false);

    // Sorting stays off so rows keep the stored order; item((int)i) is then the row just added for
    // array index i.
    list->setSortingEnabled(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setToolTip(QString::fromUtf8(long_desc ? long_desc : ""));
    list->setSpacing(1);

    // Each stored entry carries its text under "value" and its "selected" and "hidden" flags;
    // hidden rows are kept but not shown, and all three are written back by EditableListChanged.
    for (size_t i = 0; i < count; i++) {
        VYNDataAutoRelease item = vyn_data_array_item(array, i);
        const char *value = vyn_data_get_string(item, "value");
        list->addItem(QString::fromUtf8(value ? value : ""));
        QListWidgetItem *const list_item = list->item((int)i);
        list_item->setSelected(vyn_data_get_bool(item, "selected"));
        list_item->setHidden(vyn_data_get_bool(item, "hidden"));
    }

    // One WidgetInfo ties this property to this list; every slot below reaches the list through
    // its widget member.
    WidgetInfo *info = new WidgetInfo(this, prop, list);

    // InternalMove lets the user drag rows into a new order, and rowsMoved then calls
    // EditListReordered so the new order is saved.
    list->setDragDropMode(QAbstractItemView::InternalMove);
    connect(list->model(), SIGNAL(rowsMoved(QModelIndex, int, int, QModelIndex, int)), info,
            SLOT(EditListReordered(const QModelIndex &, int, int, const QModelIndex &, int)));

    QVBoxLayout *sideLayout = new QVBoxLayout();
    const QString description = Description(prop);
    NewButton(sideLayout, info, "addIconSmall", &WidgetInfo::EditListAdd,
              QTStr("Basic.PropertiesWindow.AddEditableListEntry").arg(description));
    NewButton(sideLayout, info, "removeIconSmall", &WidgetInfo::EditListRemove, QTStr("Remove"));
    NewButton(sideLayout, info, "configIconSmall", &WidgetInfo::EditListEdit,
              QTStr("Basic.PropertiesWindow.EditEditableListEntry").arg(description));
    NewButton(sideLayout, info, "upArrowIconSmall", &WidgetInfo::EditListUp, QTStr("MoveUp"));
    NewButton(sideLayout, info, "downArrowIconSmall", &WidgetInfo::EditListDown, QTStr("MoveDown"));
    sideLayout->addStretch(0);

    QHBoxLayout *subLayout = new QHBoxLayout();
    subLayout->addWidget(list);
    subLayout->addLayout(sideLayout);

    // The WidgetInfo is kept in the view's children, next to those of the view's other rows.
    children.emplace_back(info);

    label = new QLabel(Description(prop));
    layout->addRow(label, subLayout);
}

// The array is built from scratch in row order, so the stored order always matches what the user
// sees, hidden rows included.
void WidgetInfo::EditableListChanged()
{
    const char *setting = vyn_property_name(property);
    // The widget is always the QListWidget made in AddEditableList, which is what makes the cast
    // hold.
    QListWidget *list = reinterpret_cast<QListWidget *>(widget);
    VYNDataArrayAutoRelease array = vyn_data_array_create();

    for (int i = 0; i < list->count(); i++) {
        QListWidgetItem *item = list->item(i);
        VYNDataAutoRelease arrayItem = vyn_data_create();
        vyn_data_set_string(arrayItem, "value", item->text().toUtf8().constData());
        vyn_data_set_bool(arrayItem, "selected", item->isSelected());
        vyn_data_set_bool(arrayItem, "hidden", item->isHidden());
        vyn_data_array_push_back(array, arrayItem);
    }

    // The new array replaces the whole stored array under the property's name before the change is
    // reported.
    vyn_data_set_array(view->settings, setting, array);
    ControlChanged();
}

// A string list goes straight to the text prompt. Other lists get a popup menu offering files and
// a directory, plus a URL entry only for VYN_EDITABLE_LIST_TYPE_FILES_AND_URLS.
void WidgetInfo::EditListAdd()
{
    enum vyn_editable_list_type type = vyn_property_editable_list_type(property);

    if (type == VYN_EDITABLE_LIST_TYPE_STRINGS) {
        EditListAddText();
        return;
    }

    QMenu popup(view->window());

    // The actions are children of popup and are destroyed with it when this method returns.
    QAction *action = new QAction(QTStr("Basic.PropertiesWindow.AddFiles"), &popup);
    connect(action, &QAction::triggered, this, &WidgetInfo::EditListAddFiles);
    popup.addAction(action);

    action = new QAction(QTStr("Basic.PropertiesWindow.AddDir"), &popup);
    connect(action, &QAction::triggered, this, &WidgetInfo::EditListAddDir);
    popup.addAction(action);

    if (type == VYN_EDITABLE_LIST_TYPE_FILES_AND_URLS) {
        action = new QAction(QTStr("Basic.PropertiesWindow.AddURL"), &popup);
        connect(action, &QAction::triggered, this, &WidgetInfo::EditListAddText);
        popup.addAction(action);
    }

    // exec blocks at the cursor until an entry is chosen or the menu is dismissed; the chosen slot
    // runs before popup goes away.
    popup.exec(QCursor::pos());
}

// Cancelling the prompt or confirming it empty leaves both the list and the settings unchanged.
void WidgetInfo::EditListAddText()
{
    QListWidget *list = reinterpret_cast<QListWidget *>(widget);

    // browse is false here, so the prompt has no browse button; entries are typed, as for strings
    // or URLs.
    EditableItemDialog dialog(widget->window(), QString(), false);
    dialog.setWindowTitle(QTStr("Basic.PropertiesWindow.AddEditableListEntry").arg(Description(property)));

    if (dialog.exec() == QDialog::Rejected)
        return;

    QString text = dialog.GetText();
    if (text.isEmpty())
        return;

    list->addItem(text);
    EditableListChanged();
}

// Null filter and default path become empty strings. When no file is chosen the method returns
// before anything is stored.
void WidgetInfo::EditListAddFiles()
{
    QListWidget *list = reinterpret_cast<QListWidget *>(widget);
    const char *filter = vyn_property_editable_list_filter(property);
    const char *default_path = vyn_property_editable_list_default_path(property);

    QString title = QTStr("Basic.PropertiesWindow.AddEditableListFiles").arg(Description(property));

    QStringList files = OpenFiles(MainWindowOrNull(), title, QString::fromUtf8(default_path ? default_path : ""),
                                  QString::fromUtf8(filter ? filter : ""));

    if (files.count() == 0)
        return;

    // The chosen files are appended in the order the picker returned them.
    list->addItems(files);
    EditableListChanged();
}

void WidgetInfo::EditListAddDir()
{
    QListWidget *list = reinterpret_cast<QListWidget *>(widget);
    const char *default_path = vyn_property_editable_list_default_path(property);

    QString title = QTStr("Basic.PropertiesWindow.AddEditableListDir").arg(Description(property));

    QString dir = SelectDirectory(MainWindowOrNull(), title, QString::fromUtf8(default_path ? default_path : ""));

    if (dir.isEmpty())
        return;

    list->addItem(dir);
    EditableListChanged();
}

// Deleting a QListWidgetItem takes it out of its list. With nothing selected the loop does
// nothing, but the settings are still rewritten and reported.
void WidgetInfo::EditListRemove()
{
    QListWidget *list = reinterpret_cast<QListWidget *>(widget);
    QList<QListWidgetItem *> items = list->selectedItems();

    for (QListWidgetItem *item : items)
        delete item;
    EditableListChanged();
}

// Only the first selected row is edited; with no selection the method returns at once.
void WidgetInfo::EditListEdit()
{
    QListWidget *list = reinterpret_cast<QListWidget *>(widget);
    enum vyn_editable_list_type type = vyn_property_editable_list_type(property);
    const char *filter = vyn_property_editable_list_filter(property);
    QList<QListWidgetItem *> selectedItems = list->selectedItems();

    if (!selectedItems.count())
        return;

    QListWidgetItem *item = selectedItems[0];

    // For a file list the entry's text picks the picker: an existing directory opens a directory
    // picker there, and anything else opens a file picker using the property's filter.
    if (type == VYN_EDITABLE_LIST_TYPE_FILES) {
        QDir pathDir(item->text());
        QString path;

        if (pathDir.exists())
            path = SelectDirectory(MainWindowOrNull(), QTStr("Browse"), item->text());
        else
            path = OpenFile(MainWindowOrNull(), QTStr("Browse"), item->text(), QString::fromUtf8(filter ? filter : ""));

        if (path.isEmpty())
            return;

        item->setText(path);
        EditableListChanged();
        return;
    }

    // Other types use the text prompt, with a browse button for every type except plain strings.
    EditableItemDialog dialog(widget->window(), item->text(), type != VYN_EDITABLE_LIST_TYPE_STRINGS, filter);
    dialog.setWindowTitle(QTStr("Basic.PropertiesWindow.EditEditableListEntry").arg(Description(property)));

    if (dialog.exec() == QDialog::Rejected)
        return;

    QString text = dialog.GetText();
    if (text.isEmpty())
        return;

    item->setText(text);
    EditableListChanged();
}

// Moves every selected entry one row up (step -1) or down (step 1); a block
// of selected entries moves as one and a block at the edge stays.
static void MoveSelected(QListWidget *list, int step)
{
    // lastItemRow is the row the last selected item handled now holds, starting at the edge
    // sentinel (-1 or count). A selected item whose target equals it is blocked and stays. Worked
    // example, step -1 with rows 0 and 2 selected: row 0 targets -1, equal to the sentinel, so it
    // stays and lastItemRow becomes 0. Row 2 targets 1, not 0, so it moves to 1.
    int count = list->count();
    int lastItemRow = step < 0 ? -1 : count;

    for (int n = 0; n < count; n++) {
        // Scanning from the side the items move toward means each take-and-insert only touches
        // rows already visited, so item(i) for the rows still to come is unaffected.
        int i = step < 0 ? n : count - 1 - n;
        QListWidgetItem *item = list->item(i);
        if (!item->isSelected())
            continue;

        int row = list->row(item);
        if ((row + step) != lastItemRow) {
            lastItemRow = row + step;
            list->takeItem(row);
            list->insertItem(lastItemRow, item);
            // The item is selected again after it is reinserted, so a repeated move still finds
            // it.
            item->setSelected(true);
        } else {
            lastItemRow = row;
        }
    }
}

void WidgetInfo::EditListUp()
{
    MoveSelected(reinterpret_cast<QListWidget *>(widget), -1);
    EditableListChanged();
}

void WidgetInfo::EditListDown()
{
    MoveSelected(reinterpret_cast<QListWidget *>(widget), 1);
    EditableListChanged();
}

// Moved positions are ignored, because the whole array is rebuilt from the widget's new order.
void WidgetInfo::EditListReordered(const QModelIndex &, int, int, const QModelIndex &, int)
{
    EditableListChanged();
}

// Null filter and default path become empty strings. The browse button is built only when browse
// is true.
EditableItemDialog::EditableItemDialog(QWidget *parent, const QString &text, bool browse, const char *filter_,
                                       const char *default_path_)
    : QDialog(parent), filter(QString::fromUtf8(filter_ ? filter_ : "")),
      default_path(QString::fromUtf8(default_path_ ? default_path_ : ""))
{
    QHBoxLayout *topLayout = new QHBoxLayout();
    QVBoxLayout *mainLayout = new QVBoxLayout();

    edit = new QLineEdit();
    edit->setText(text);
    topLayout->addWidget(edit);
    topLayout->setAlignment(edit, Qt::AlignVCenter);

    if (browse) {
        QPushButton *browseButton = new QPushButton(QTStr("Browse"));
        browseButton->setProperty("themeID", "settingsButtons");
        topLayout->addWidget(browseButton);
        topLayout->setAlignment(browseButton, Qt::AlignVCenter);

        connect(browseButton, &QPushButton::clicked, this, &EditableItemDialog::BrowseClicked);
    }

    QDialogButtonBox::StandardButtons buttons = QDialogButtonBox::Ok | QDialogButtonBox::Cancel;

    QDialogButtonBox *buttonBox = new QDialogButtonBox(buttons);
    buttonBox->setCenterButtons(true);

    mainLayout->addLayout(topLayout);
    mainLayout->addWidget(buttonBox);

    setLayout(mainLayout);
    resize(QSize(400, 80));

    // OK accepts and Cancel rejects, which gives the QDialog::Rejected result that callers test
    // after exec.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString EditableItemDialog::GetText() const
{
    return edit->text();
}

// The picker starts in the folder of the current text and falls back to default_path if that
// folder comes out empty. Cancelling the picker keeps the text as it was.
void EditableItemDialog::BrowseClicked()
{
    QString curPath = QFileInfo(edit->text()).absoluteDir().path();

    if (curPath.isEmpty())
        curPath = default_path;

    QString file = OpenFile(MainWindowOrNull(), QTStr("Browse"), curPath, filter);
    if (file.isEmpty())
        return;

    edit->setText(file);
}
