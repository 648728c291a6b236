// The main window's scene list: renaming scenes in place, renaming sources,
// the context bar of the selected source, and the toggle of that bar.
#include "main-window/window_basic_main.hpp"

#include <QLabel>
#include <QLineEdit>

#include <util/config-file.h>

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
    return item ? item->data(Qt::UserRole).value<VYNScene>() : VYNScene();
}

bool FindTopSelected(vyn_scene_t *, vyn_sceneitem_t *item, void *param)
{
    if (vyn_sceneitem_selected(item))
        *static_cast<vyn_sceneitem_t **>(param) = item;
    return true;
}

void RenameSource(const std::string &from, const std::string &to)
{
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

    ui->scenesDock->removeAction(renameScene);
    Qt::ItemFlags flags = item->flags();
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
            if (existing || text.empty()) {
                item->setText(QString::fromStdString(prevName));
                if (existing)
                    VYNMessageBox::warning(this, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
                else
                    VYNMessageBox::warning(this, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
            } else {
                undo_s.add_action(
                    QTStr("Undo.Rename").arg(QString::fromStdString(text)),
                    [prevName](const std::string &data) { RenameSource(data, prevName); },
                    [text](const std::string &data) { RenameSource(data, text); }, text, prevName);
                item->setText(QString::fromStdString(text));
                vyn_source_set_name(source, text.c_str());
            }
        }
    }

    ui->scenesDock->addAction(renameScene);
}

void VYNBasic::EditSceneItemName()
{
    QModelIndex index = ui->sources->currentIndex();
    if (index.isValid())
        ui->sources->edit(index);
}

void VYNBasic::UpdateContextBar(bool force)
{
    if (!ui->contextContainer->isVisible() && !force)
        return;

    vyn_sceneitem_t *top = nullptr;
    if (VYNScene scene = CurrentListScene(ui->scenes))
        vyn_scene_enum_items(scene, FindTopSelected, &top);

    bool small = contextBarSize < ContextBarSize::Normal;
    ui->sourcePropertiesButton->setText(small ? QString() : QTStr("Properties"));
    ui->sourceFiltersButton->setText(small ? QString() : QTStr("Filters"));
    ui->sourceInteractButton->setText(small ? QString() : QTStr("Interact"));

    if (top) {
        vyn_source_t *source = vyn_sceneitem_get_source(top);
        ui->contextSourceLabel->setText(QString::fromUtf8(vyn_source_get_name(source)));
        uint32_t flags = vyn_source_get_output_flags(source);
        ui->sourcePropertiesButton->setEnabled(vyn_source_configurable(source));
        ui->sourceFiltersButton->setEnabled(true);
        ui->sourceInteractButton->setEnabled((flags & VYN_SOURCE_INTERACTION) != 0);
    } else {
        ui->contextSourceIcon->hide();
        ui->contextSourceIconSpacer->show();
        ui->contextSourceLabel->setText(QTStr("ContextBar.NoSelectedSource"));
        ui->sourcePropertiesButton->setEnabled(false);
        ui->sourceFiltersButton->setEnabled(false);
        ui->sourceInteractButton->setEnabled(false);
    }
}

void VYNBasic::on_toggleContextBar_toggled(bool visible)
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowContextToolbars", visible);
    ui->contextContainer->setVisible(visible);
    UpdateContextBar(true);
}
