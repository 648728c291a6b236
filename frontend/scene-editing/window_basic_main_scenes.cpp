// The main window's scene list: renaming scenes in place and renaming sources.
#include "main-window/window_basic_main.hpp"

#include <QLineEdit>

#include "scene-editing/scene_tree.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{
VYNScene CurrentListScene(SceneTree *scenes)
{
    QListWidgetItem *item = scenes->currentItem();
    // A null current item yields an empty VYNScene.
    return item ? item->data(Qt::UserRole).value<VYNScene>() : VYNScene();
}

void RenameSource(const std::string &from, const std::string &to)
{
    // The rename is skipped when no source has the name any more.
    VYNSourceAutoRelease source = vyn_get_source_by_name(from.c_str());
    if (source)
        vyn_source_set_name(source, to.c_str());
}
} // namespace

void VYNBasic::EditSceneName()
{
    QListWidgetItem *item = ui->scenes->currentItem();
    if (!item)
        return;

    // The renameScene action stays off the dock until SceneNameEdited adds it back.
    ui->scenesDock->removeAction(renameScene);
    Qt::ItemFlags flags = item->flags();
    // The item is editable only while editItem opens the editor; its old flags come back right
    // after.
    item->setFlags(flags | Qt::ItemIsEditable);
    ui->scenes->editItem(item);
    item->setFlags(flags);
}

void VYNBasic::SceneNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
    VYNScene scene = CurrentListScene(ui->scenes);
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (scene && edit) {
        std::string text = edit->text().trimmed().toUtf8().toStdString();
        vyn_source_t *source = vyn_scene_get_source(scene);
        std::string prevName = vyn_source_get_name(source);
        QListWidgetItem *item = ui->scenes->currentItem();

        if (text != prevName) {
            VYNSourceAutoRelease existing = vyn_get_source_by_name(text.c_str());
            // An empty or taken name puts the old text back on the item and leaves the scene
            // unchanged.
            if (existing || text.empty()) {
                item->setText(QString::fromStdString(prevName));
                if (existing)
                    VYNMessageBox::warning(this, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
                else
                    VYNMessageBox::warning(this, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
            } else {
                // Undo data is the new name and redo data the old one: undo renames from text back
                // to prevName, and redo renames from prevName to text.
                undo_s.add_action(
                    QTStr("Undo.Rename").arg(QString::fromStdString(text)),
                    [prevName](const std::string &data) { RenameSource(data, prevName); },
                    [text](const std::string &data) { RenameSource(data, text); }, text, prevName);
                item->setText(QString::fromStdString(text));
                vyn_source_set_name(source, text.c_str());
            }
        }
    }

    // This runs on every path, including when the name did not change.
    ui->scenesDock->addAction(renameScene);
    FireFrontendEvent(VYN_FE_SCENE_LIST_CHANGED);
}
