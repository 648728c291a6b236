// The "Add" menu of the main window: one entry per registered input type,
// the scene and group entries, and the deprecated types in a sub-menu of
// their own. Choosing an entry runs the add-source dialog for that type.

#include "main-window/window_basic_main.hpp"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include <cstring>

#include "scene-editing/window_basic_source_select.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Inserts the action before the first entry whose text is not smaller, so
// the menu stays sorted by text.
void InsertSorted(QMenu *menu, QAction *action)
{
    // The scan runs over the actions as they were before this insertion. For example, with "Audio"
    // and "Image" present, "Browser" passes "Audio" (smaller) and goes in before "Image"; an equal
    // text goes in before its twin.
    const QList<QAction *> actions = menu->actions();
    for (QAction *existing : actions) {
        if (existing->text().compare(action->text()) >= 0) {
            menu->insertAction(existing, action);
            return;
        }
    }
    menu->addAction(action);
}

} // namespace

QMenu *VYNBasic::CreateAddSourcePopupMenu()
{
    // Each action is given the unversioned id, so choosing it adds the unversioned type.
    const char *unversioned_type;
    const char *type;
    bool foundValues = false;
    bool foundDeprecated = false;
    size_t idx = 0;

    QMenu *popup = new QMenu(QTStr("Add"), this);
    // The sub-menu is a child of popup, so it is deleted along with it.
    QMenu *deprecated = new QMenu(QTStr("Deprecated"), popup);

    // The actions belong to the menu, so they go with it.
    auto makeAction = [this, popup](const QString &text, const char *id) {
        // Parenting to popup ties each action's lifetime to the menu.
        QAction *action = new QAction(text, popup);
        action->setData(QString::fromUtf8(id));
        connect(action, SIGNAL(triggered(bool)), this, SLOT(AddSourceFromAction()));
        action->setIcon(strcmp(id, "scene") == 0 ? GetSceneIcon() : GetSourceIcon(id));
        return action;
    };

    // idx++ walks the input types until the enumeration reports no more.
    while (vyn_enum_input_types2(idx++, &type, &unversioned_type)) {
        const char *name = vyn_source_get_display_name(type);
        uint32_t caps = vyn_get_source_output_flags(type);

        // Disabled types get no entry at all, not even under Deprecated.
        if ((caps & VYN_SOURCE_CAP_DISABLED) != 0)
            continue;

        QAction *action = makeAction(QString::fromUtf8(name), unversioned_type);
        if ((caps & VYN_SOURCE_DEPRECATED) == 0) {
            InsertSorted(popup, action);
        } else {
            InsertSorted(deprecated, action);
            foundDeprecated = true;
        }
        // Deprecated types count too; only a list with no shown type at all yields no menu.
        foundValues = true;
    }

    // The Scene entry is sorted in among the inputs by its translated text.
    InsertSorted(popup, makeAction(QTStr("Basic.Scene"), "scene"));
    popup->addSeparator();

    // Group sits below the separator, outside the sorted part.
    QAction *addGroup = new QAction(QTStr("Group"), popup);
    addGroup->setData(QString("group"));
    addGroup->setIcon(GetGroupIcon());
    connect(addGroup, SIGNAL(triggered(bool)), this, SLOT(AddSourceFromAction()));
    popup->addAction(addGroup);

    // A Deprecated sub-menu with no entries is dropped so it does not show empty.
    if (!foundDeprecated) {
        delete deprecated;
        deprecated = nullptr;
    }

    // Without any shown input type, the caller gets no menu, even though Scene and Group were
    // built.
    if (!foundValues) {
        delete popup;
        return nullptr;
    }

    if (deprecated) {
        popup->addSeparator();
        popup->addMenu(deprecated);
    }

    return popup;
}

void VYNBasic::AddSourcePopupMenu(const QPoint &pos)
{
    // With no current scene there is nowhere to add, so a help box is shown instead of the menu.
    if (!GetCurrentScene()) {
        VYNMessageBox::information(this, QTStr("Basic.Main.AddSourceHelp.Title"),
                                   QTStr("Basic.Main.AddSourceHelp.Text"));
        return;
    }

    // The menu and its actions are deleted once exec returns.
    std::unique_ptr<QMenu> popup(CreateAddSourcePopupMenu());
    if (popup)
        popup->exec(pos);
}

void VYNBasic::on_actionAddSource_triggered()
{
    AddSourcePopupMenu(QCursor::pos());
}

void VYNBasic::AddSourceFromAction()
{
    // Without a sending action, as when the slot is called directly, nothing is added.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;

    // The id is copied into a std::string so its c_str stays valid throughout AddSource.
    std::string id = action->data().toString().toUtf8().toStdString();
    AddSource(id.c_str());
}

void VYNBasic::AddSource(const char *id)
{
    // A null or empty id is ignored.
    if (!id || !*id)
        return;

    // The dialog runs modally and records its addition on the window's undo stack.
    VYNBasicSourceSelect sourceSelect(this, id, undo_s);
    sourceSelect.exec();

    vyn_source_t *created = sourceSelect.createdSource;
    // A properties window opens only for a created, configurable source that is not a group and
    // does not ask to skip properties.
    if (created && strcmp(id, "group") != 0 && vyn_source_configurable(created) &&
        (vyn_source_get_output_flags(created) & VYN_SOURCE_CAP_DONT_SHOW_PROPERTIES) == 0)
        CreatePropertiesWindow(created);
}
