// The main window's side of the preview: canvas placement, the preview's
// enabled state and its placeholder, studio-mode labels and nudging.
#include "main-window/window_basic_main.hpp"

#include <QMenu>

#include <cmath>

#include <util/config-file.h>

#include "canvas/window_basic_preview.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

void VYNBasic::ResizePreview(uint32_t cx, uint32_t cy)
{
    VYNBasicPreview *preview = ui->preview;
    qreal ratio = preview->devicePixelRatioF();
    int targetCX = (int)std::lround(preview->width() * ratio);
    int targetCY = (int)std::lround(preview->height() * ratio);
    int usableCX = targetCX - 20;
    int usableCY = targetCY - 20;

    int x, y;
    if (preview->IsFixedScaling()) {
        canvasScale = preview->GetScalingAmount();
        x = (int)((usableCX - cx * canvasScale) * 0.5f);
        y = (int)((usableCY - cy * canvasScale) * 0.5f);
        x = (int)(x + preview->GetScrollOffset().x());
        y = (int)(y + preview->GetScrollOffset().y());
    } else if (cx && cy && usableCY > 0) {
        double windowAspect = (double)usableCX / (double)usableCY;
        double canvasAspect = (double)cx / (double)cy;
        int shownCX, shownCY;
        if (windowAspect > canvasAspect) {
            canvasScale = (float)usableCY / (float)cy;
            shownCX = (int)(usableCY * canvasAspect);
            shownCY = usableCY;
        } else {
            canvasScale = (float)usableCX / (float)cx;
            shownCY = (int)(usableCX / canvasAspect);
            shownCX = usableCX;
        }
        x = usableCX / 2 - shownCX / 2;
        y = usableCY / 2 - shownCY / 2;
    } else {
        return;
    }

    previewOffsetX = (int)(x + 10.0);
    previewOffsetY = (int)(y + 10.0);
}

void VYNBasic::SetPreviewDisplayEnabled(bool enable)
{
    if (vyn_display_t *display = ui->preview->GetDisplay())
        vyn_display_set_enabled(display, enable);
    ui->preview->setVisible(enable);
    ui->previewDisabledWidget->setVisible(!enable);
}

void VYNBasic::EnablePreviewDisplay(bool enable)
{
    SetPreviewDisplayEnabled(enable);
}

void VYNBasic::EnablePreview()
{
    if (IsPreviewProgramMode())
        return;
    previewEnabled = true;
    EnablePreviewDisplay(true);
}

void VYNBasic::DisablePreview()
{
    if (IsPreviewProgramMode())
        return;
    previewEnabled = false;
    EnablePreviewDisplay(false);
}

void VYNBasic::TogglePreview()
{
    previewEnabled = !previewEnabled;
    EnablePreviewDisplay(previewEnabled);
}

void VYNBasic::PreviewDisabledMenu(const QPoint &pos)
{
    QMenu popup(this);
    QAction *enable = popup.addAction(QTStr("Basic.Main.PreviewConextMenu.Enable"));
    connect(enable, &QAction::triggered, this, &VYNBasic::TogglePreview);
    popup.exec(ui->previewDisabledWidget->mapToGlobal(pos));
}

void VYNBasic::UpdatePreviewProgramIndicators()
{
    bool labels = config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "StudioModeLabels");
    ui->previewLabel->setHidden(!(labels && IsPreviewProgramMode()));
}

namespace
{
struct NudgeOffset {
    float dx;
    float dy;
};

bool NudgeSelectedItem(vyn_scene_t *, vyn_sceneitem_t *item, void *param)
{
    if (vyn_sceneitem_locked(item))
        return true;
    if (vyn_sceneitem_is_group(item))
        vyn_sceneitem_group_enum_items(item, NudgeSelectedItem, param);
    if (!vyn_sceneitem_selected(item))
        return true;

    auto *offset = static_cast<NudgeOffset *>(param);
    vec2 pos;
    vyn_sceneitem_get_pos(item, &pos);
    pos.x += offset->dx;
    pos.y += offset->dy;
    vyn_sceneitem_set_pos(item, &pos);
    return true;
}
} // namespace

void VYNBasic::Nudge(int dist, int dx, int dy)
{
    if (ui->preview->Locked())
        return;

    QListWidgetItem *item = ui->scenes->currentItem();
    if (!item)
        return;
    VYNScene scene = item->data(Qt::UserRole).value<VYNScene>();
    if (!scene)
        return;

    NudgeOffset offset{(float)(dist * dx), (float)(dist * dy)};
    vyn_scene_enum_items(scene, NudgeSelectedItem, &offset);
}

void VYNBasic::NudgeUp()
{
    Nudge(1, 0, -1);
}

void VYNBasic::NudgeDown()
{
    Nudge(1, 0, 1);
}

void VYNBasic::NudgeLeft()
{
    Nudge(1, -1, 0);
}

void VYNBasic::NudgeRight()
{
    Nudge(1, 1, 0);
}

void VYNBasic::NudgeUpFar()
{
    Nudge(10, 0, -1);
}

void VYNBasic::NudgeDownFar()
{
    Nudge(10, 0, 1);
}

void VYNBasic::NudgeLeftFar()
{
    Nudge(10, -1, 0);
}

void VYNBasic::NudgeRightFar()
{
    Nudge(10, 1, 0);
}
