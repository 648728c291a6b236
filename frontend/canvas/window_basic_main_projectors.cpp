// The main window's projector commands: opening projectors from menus, the
// front-end API and saved records, closing them, the menus of screens, and
// the records kept with the scene collection.
#include "main-window/window_basic_main.hpp"

#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QStyle>

#include <util/config-file.h>

#include "canvas/window_projector.hpp"
#include "shell/output_file_names.hpp"
#include "shell/platform.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

// A monitor of -1 opens a window. A monitor above 9, or one past the screens present, returns
// nullptr. The projector has no parent and is tracked in projectors through a QPointer, which
// becomes null once the projector is deleted.
VYNProjector *VYNBasic::OpenProjector(vyn_source_t *source, int monitor, ProjectorType type)
{
    if (monitor > 9 || monitor >= QGuiApplication::screens().size())
        return nullptr;

    bool closeExisting = config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "CloseExistingProjectors");
    if (closeExisting && monitor > -1) {
        // The loop walks backwards, so erasing an entry does not shift entries not yet visited.
        // With CloseExistingProjectors set, every projector on the same monitor is closed, not
        // only the first.
        for (size_t i = projectors.size(); i > 0; i--) {
            size_t idx = i - 1;
            if (projectors[idx] && projectors[idx]->GetMonitor() == monitor) {
                projectors[idx]->deleteLater();
                projectors.erase(projectors.begin() + ptrdiff_t(idx));
            }
        }
    }

    auto *projector = new VYNProjector(nullptr, source, monitor, type);
    projectors.emplace_back(projector);
    return projector;
}

// Removes only the first matching entry. A pointer that is not in the list changes nothing.
void VYNBasic::DeleteProjector(VYNProjector *projector)
{
    for (size_t i = 0; i < projectors.size(); i++) {
        if (projectors[i] == projector) {
            projectors[i]->deleteLater();
            projectors.erase(projectors.begin() + ptrdiff_t(i));
            break;
        }
    }
}

// The list is swapped out first, so the member is already empty while each projector is deleted.
// Entries that are already null make delete a no-op.
void VYNBasic::ClearProjectors()
{
    std::vector<QPointer<VYNProjector>> open;
    open.swap(projectors);
    for (QPointer<VYNProjector> &projector : open)
        delete projector.data();
}

// Records the open projectors, closes them, and reopens them from the records. This also replaces
// savedProjectorsArray with the projectors that were open.
void VYNBasic::ResetProjectors()
{
    VYNDataArrayAutoRelease savedProjectorList = SaveProjectors();
    ClearProjectors();
    LoadSavedProjectors(savedProjectorList);
    for (const std::unique_ptr<SavedProjectorInfo> &info : savedProjectorsArray)
        OpenSavedProjector(info.get());
}

void VYNBasic::UpdateProjectorHideCursor()
{
    for (QPointer<VYNProjector> &projector : projectors) {
        if (projector)
            projector->SetHideCursor();
    }
}

void VYNBasic::UpdateProjectorAlwaysOnTop(bool top)
{
    for (QPointer<VYNProjector> &projector : projectors) {
        if (projector)
            SetAlwaysOnTop(projector, top);
    }
}

// The caller owns the returned array. A name is stored only for source and scene projectors, and
// is empty when the source is gone. The always-on-top state is stored only when it was overridden.
vyn_data_array_t *VYNBasic::SaveProjectors()
{
    vyn_data_array_t *savedProjectors = vyn_data_array_create();

    for (QPointer<VYNProjector> &projector : projectors) {
        if (!projector)
            continue;

        VYNDataAutoRelease data = vyn_data_create();
        ProjectorType type = projector->GetProjectorType();

        if (type == ProjectorType::Source || type == ProjectorType::Scene) {
            VYNSource source = projector->GetSource();
            const char *name = source ? vyn_source_get_name(source) : nullptr;
            vyn_data_set_string(data, "name", name ? name : "");
        }

        vyn_data_set_int(data, "monitor", projector->GetMonitor());
        vyn_data_set_int(data, "type", int(type));
        vyn_data_set_string(data, "geometry", projector->saveGeometry().toBase64().constData());

        if (projector->IsAlwaysOnTopOverridden())
            vyn_data_set_bool(data, "alwaysOnTop", projector->IsAlwaysOnTop());
        vyn_data_set_bool(data, "alwaysOnTopOverridden", projector->IsAlwaysOnTopOverridden());

        vyn_data_array_push_back(savedProjectors, data);
    }

    return savedProjectors;
}

void VYNBasic::LoadSavedProjectors(vyn_data_array_t *array)
{
    // Earlier records are dropped, so the array holds only this call's list.
    savedProjectorsArray.clear();

    size_t num = vyn_data_array_count(array);
    for (size_t i = 0; i < num; i++) {
        VYNDataAutoRelease data = vyn_data_array_item(array, i);

        auto info = std::make_unique<SavedProjectorInfo>();
        info->monitor = int(vyn_data_get_int(data, "monitor"));
        info->type = ProjectorType(int(vyn_data_get_int(data, "type")));
        info->geometry = vyn_data_get_string(data, "geometry");
        info->name = vyn_data_get_string(data, "name");
        info->alwaysOnTop = vyn_data_get_bool(data, "alwaysOnTop");
        info->alwaysOnTopOverridden = vyn_data_get_bool(data, "alwaysOnTopOverridden");
        savedProjectorsArray.push_back(std::move(info));
    }
}

void VYNBasic::OpenSavedProjectors()
{
    for (const std::unique_ptr<SavedProjectorInfo> &info : savedProjectorsArray)
        OpenSavedProjector(info.get());
}

void VYNBasic::OpenSavedProjector(SavedProjectorInfo *info)
{
    // Source and scene projectors are found by name, and nothing opens when that name no longer
    // exists. The geometry is restored only for windows. A window that ends up off-screen is
    // centred on the primary screen.
    if (!info)
        return;

    // The monitor comes from a collection file or a plug-in: a screen that
    // is not there (any more) gives a window instead.
    int monitor = info->monitor;
    // For example, a saved monitor 3 with two screens present opens as a window.
    if (monitor < -1 || monitor > 9 || monitor >= int(QGuiApplication::screens().size()))
        monitor = -1;

    VYNProjector *projector = nullptr;
    switch (info->type) {
    case ProjectorType::Source:
    case ProjectorType::Scene: {
        VYNSourceAutoRelease source = vyn_get_source_by_name(info->name.c_str());
        if (!source)
            return;
        projector = OpenProjector(source, monitor, info->type);
        break;
    }
    default:
        projector = OpenProjector(nullptr, monitor, info->type);
        break;
    }

    if (!projector)
        return;

    if (!info->geometry.empty() && monitor < 0) {
        QByteArray geometry = QByteArray::fromBase64(QByteArray::fromStdString(info->geometry));
        projector->restoreGeometry(geometry);

        if (!WindowPositionValid(projector->normalGeometry())) {
            QRect rect = QGuiApplication::primaryScreen()->geometry();
            projector->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), rect));
        }
    }

    // Without an override, the projector keeps whatever always-on-top state it starts with.
    if (info->alwaysOnTopOverridden)
        projector->SetIsAlwaysOnTop(info->alwaysOnTop, true);
}

// Adds one entry per screen, labelled with its size in device pixels and its position, for example
// a 1280 x 720 screen at ratio 1.5 shows as 1920x1080. Each entry's "monitor" property holds the
// screen index, which OpenProjectorFromMenu reads back from the sender.
void VYNBasic::AddProjectorMenuMonitors(QMenu *parent, QObject *target, const char *slot)
{
    // Callers name the slot with or without the marker SLOT() puts in front.
    QByteArray name(slot);
    // SLOT() puts the code "1" in front of the name. It is stripped and added back, so
    // "OpenPreviewProjector()" and SLOT(OpenMultiviewProjector()) both connect.
    if (name.startsWith('1'))
        name.remove(0, 1);
    QByteArray signature = "1" + QMetaObject::normalizedSignature(name.constData());

    QList<QScreen *> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size(); i++) {
        QScreen *screen = screens[i];
        QRect geometry = screen->geometry();
        qreal ratio = screen->devicePixelRatio();

        QString screenName = screen->name().simplified();
        // A screen without a name is labelled with the translated word and its position counted
        // from 1.
        if (screenName.isEmpty())
            screenName = QString("%1 %2").arg(QTStr("Display")).arg(QString::number(i + 1));

        QString text = QString("%1: %2x%3 @ %4,%5")
                           .arg(screenName, QString::number(geometry.width() * ratio, 'g', 6),
                                QString::number(geometry.height() * ratio, 'g', 6))
                           .arg(geometry.left())
                           .arg(geometry.top());

        QAction *action = parent->addAction(text);
        QObject::connect(action, SIGNAL(triggered()), target, signature.constData());
        action->setProperty("monitor", int(i));
    }
}

void VYNBasic::UpdateMultiviewProjectorMenu()
{
    // The menu is cleared first, so entries are not duplicated each time it is rebuilt.
    ui->multiviewProjectorMenu->clear();
    AddProjectorMenuMonitors(ui->multiviewProjectorMenu, this, SLOT(OpenMultiviewProjector()));
}

void VYNBasic::OpenProjectorFromMenu(vyn_source_t *source, ProjectorType type)
{
    QObject *from = sender();
    // Without a sender, or a sender lacking the property, monitor 0 is used.
    int monitor = from ? from->property("monitor").toInt() : 0;
    OpenProjector(source, monitor, type);
}

VYNSource VYNBasic::SelectedSource()
{
    // The source of the current scene item, or an empty VYNSource when no item is current. The
    // callers below then open nothing.
    VYNSceneItem item = GetCurrentSceneItem();
    return item ? VYNSource(vyn_sceneitem_get_source(item)) : VYNSource();
}

void VYNBasic::OpenPreviewProjector()
{
    OpenProjectorFromMenu(nullptr, ProjectorType::Preview);
}

void VYNBasic::OpenStudioProgramProjector()
{
    OpenProjectorFromMenu(nullptr, ProjectorType::StudioProgram);
}

void VYNBasic::OpenMultiviewProjector()
{
    OpenProjectorFromMenu(nullptr, ProjectorType::Multiview);
}

void VYNBasic::OpenSourceProjector()
{
    VYNSource source = SelectedSource();
    if (source)
        OpenProjectorFromMenu(source, ProjectorType::Source);
}

void VYNBasic::OpenSceneProjector()
{
    VYNSource scene = GetCurrentSceneSource();
    if (scene)
        OpenProjectorFromMenu(scene, ProjectorType::Scene);
}

void VYNBasic::OpenPreviewWindow()
{
    // -1 opens a window rather than a full-screen projector.
    OpenProjector(nullptr, -1, ProjectorType::Preview);
}

void VYNBasic::OpenStudioProgramWindow()
{
    OpenProjector(nullptr, -1, ProjectorType::StudioProgram);
}

void VYNBasic::OpenSourceWindow()
{
    VYNSource source = SelectedSource();
    if (source)
        OpenProjector(source, -1, ProjectorType::Source);
}

void VYNBasic::OpenSceneWindow()
{
    VYNSource scene = GetCurrentSceneSource();
    if (scene)
        OpenProjector(scene, -1, ProjectorType::Scene);
}

void VYNBasic::on_multiviewProjectorWindowed_triggered()
{
    OpenProjector(nullptr, -1, ProjectorType::Multiview);
}

// Every projector that shows this source is renamed.
void VYNBasic::RenameProjectors(vyn_source_t *source, const QString &prevName, const QString &newName)
{
    for (QPointer<VYNProjector> &projector : projectors) {
        if (projector && projector->GetSource() == source)
            projector->RenameProjector(prevName, newName);
    }
}
