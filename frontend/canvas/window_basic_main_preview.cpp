// The main window's side of the preview: canvas placement, the preview's
// enabled state and its placeholder, the lock and scaling commands, the
// preview's menus, studio-mode labels and nudging.
#include "main-window/window_basic_main.hpp"

#include <QMenu>

#include <cmath>

#include <util/config-file.h>

#include "canvas/window_basic_preview.hpp"
#include "main-window/vyn_studio_api.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

// Works in device pixels and keeps a 10-pixel margin on every side. Fit mode scales the canvas by
// the limiting side. For example, an 800 x 350 widget at ratio 1 leaves 780 x 330; 780/330 is
// wider than 16:9, so the scale is 330/1080 and the shown width is 586. That gives x = 390 - 293 =
// 97 and y = 0, and the offsets become 107 and 10.
void VYNBasic::ResizePreview(uint32_t cx, uint32_t cy)
{
    VYNBasicPreview *preview = ui->preview;
    qreal ratio = preview->devicePixelRatioF();
    int targetCX = (int)std::lround(preview->width() * ratio);
    int targetCY = (int)std::lround(preview->height() * ratio);
    int usableCX = targetCX - 20;
    int usableCY = targetCY - 20;

    int x, y;
    // Fixed scaling centres the canvas at the chosen zoom, which may be larger than the widget,
    // and then shifts it by the scroll offset.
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

// The draw callback and the first placement use the canvas base size. When the video info cannot
// be read, the draw callback is still added but the placement is not recomputed.
void VYNBasic::ConnectPreviewDisplay()
{
    connect(ui->preview, &VYNQTDisplay::DisplayCreated, this, [this](VYNQTDisplay *) {
        if (vyn_display_t *display = ui->preview->GetDisplay())
            vyn_display_add_draw_callback(display, VYNBasic::RenderMain, this);
        vyn_video_info ovi;
        if (vyn_get_video_info(&ovi))
            ResizePreview(ovi.base_width, ovi.base_height);
    });
    // A display made before the connection (the window was shown early)
    // still gets its callback.
    if (vyn_display_t *display = ui->preview->GetDisplay()) {
        vyn_display_add_draw_callback(display, VYNBasic::RenderMain, this);
        vyn_video_info ovi;
        if (vyn_get_video_info(&ovi))
            ResizePreview(ovi.base_width, ovi.base_height);
    }
}

void VYNBasic::UpdatePreviewSafeAreas()
{
    // The setting is copied into a field, so a change to the config has no effect on the preview
    // until this is called again.
    showSafeAreas = config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowSafeAreas");
}

void VYNBasic::UpdatePreviewSpacingHelpers()
{
    showSpacingHelpers = config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "SpacingHelpersEnabled");
}

// Stops or starts drawing into the display and swaps the preview widget with the placeholder
// widget.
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
    // Has no effect while IsPreviewProgramMode is true. TogglePreview does not check the mode.
    if (IsPreviewProgramMode())
        return;
    previewDisplayOn = true;
    EnablePreviewDisplay(true);
}

void VYNBasic::DisablePreview()
{
    if (IsPreviewProgramMode())
        return;
    previewDisplayOn = false;
    EnablePreviewDisplay(false);
}

void VYNBasic::TogglePreview()
{
    previewDisplayOn = !previewDisplayOn;
    EnablePreviewDisplay(previewDisplayOn);
}

void VYNBasic::on_actionLockPreview_triggered()
{
    ui->preview->ToggleLocked();
    // The check mark is taken from the preview's state after the toggle, so it cannot drift from
    // the actual lock.
    ui->actionLockPreview->setChecked(ui->preview->Locked());
}

void VYNBasic::on_scalingMenu_aboutToShow()
{
    vyn_video_info ovi = {};
    vyn_get_video_info(&ovi);

    ui->actionScaleCanvas->setText(QTStr("Basic.MainMenu.Edit.Scale.Canvas")
                                       .arg(QString::number(ovi.base_width), QString::number(ovi.base_height)));
    ui->actionScaleOutput->setText(QTStr("Basic.MainMenu.Edit.Scale.Output")
                                       .arg(QString::number(ovi.output_width), QString::number(ovi.output_height)));
    // The output entry is shown only when the output size differs from the canvas size.
    ui->actionScaleOutput->setVisible(ovi.output_width != ovi.base_width || ovi.output_height != ovi.base_height);

    UpdatePreviewScalingMenu();
}

// Window is checked when the scaling is not fixed. Canvas is checked for a factor of exactly 1.
// Output is checked when the factor equals output width over canvas width, for example 1280/1920.
void VYNBasic::UpdatePreviewScalingMenu()
{
    VYNBasicPreview *preview = ui->preview;
    bool fixedScaling = preview->IsFixedScaling();
    float scalingAmount = preview->GetScalingAmount();
    if (!fixedScaling) {
        ui->actionScaleWindow->setChecked(true);
        ui->actionScaleCanvas->setChecked(false);
        ui->actionScaleOutput->setChecked(false);
        return;
    }

    vyn_video_info ovi = {};
    vyn_get_video_info(&ovi);
    float outputRatio = ovi.base_width ? float(ovi.output_width) / float(ovi.base_width) : 0.0f;

    ui->actionScaleWindow->setChecked(false);
    ui->actionScaleCanvas->setChecked(scalingAmount == 1.0f);
    ui->actionScaleOutput->setChecked(scalingAmount == outputRatio);
}

void VYNBasic::on_actionScaleWindow_triggered()
{
    ui->preview->SetFixedScaling(false);
    ui->preview->ResetScrollingOffset();
    // Emitted by hand because the widget's size has not changed.
    emit ui->preview->DisplayResized();
}

void VYNBasic::on_actionScaleCanvas_triggered()
{
    ui->preview->SetFixedScaling(true);
    ui->preview->SetScalingLevel(0);
    emit ui->preview->DisplayResized();
}

void VYNBasic::on_actionScaleOutput_triggered()
{
    vyn_video_info ovi = {};
    vyn_get_video_info(&ovi);
    ui->preview->SetFixedScaling(true);
    if (ovi.base_width) {
        float scalingAmount = float(ovi.output_width) / float(ovi.base_width);
        // The nearest zoom step, with the factor exactly the output's.
        int32_t approxScalingLevel = int32_t(std::round(std::log(scalingAmount) / std::log(1.125)));
        ui->preview->SetScalingLevel(approxScalingLevel);
        ui->preview->SetScalingAmount(scalingAmount);
    }
    emit ui->preview->DisplayResized();
}

void VYNBasic::ProgramViewContextMenuRequested(const QPoint &)
{
    // The popup lives on the stack and exec blocks until it closes. The projector submenu is its
    // child, so it is deleted with it.
    QMenu popup(this);
    QMenu *studioProgramProjectorMenu = new QMenu(QTStr("StudioProgramProjector"), &popup);
    AddProjectorMenuMonitors(studioProgramProjectorMenu, this, "OpenStudioProgramProjector()");
    popup.addMenu(studioProgramProjectorMenu);
    popup.addAction(QTStr("StudioProgramWindow"), this, &VYNBasic::OpenStudioProgramWindow);
    popup.addAction(QTStr("Screenshot.StudioProgram"), this, &VYNBasic::ScreenshotProgram);
    popup.exec(QCursor::pos());
}

void VYNBasic::on_preview_customContextMenuRequested(const QPoint &)
{
    CreateSourcePopupMenu(GetTopSelectedSourceItem(), true);
}

void VYNBasic::PreviewDisabledMenu(const QPoint &)
{
    delete previewProjectorMenu;

    QMenu popup(this);
    // Checked when the display exists and is drawing. Triggering it toggles the preview.
    QAction *enable = popup.addAction(QTStr("Basic.Main.PreviewConextMenu.Enable"), this, &VYNBasic::TogglePreview);
    enable->setCheckable(true);
    vyn_display_t *display = ui->preview->GetDisplay();
    enable->setChecked(display && vyn_display_enabled(display));

    previewProjectorMenu = new QMenu(QTStr("PreviewProjector"), &popup);
    AddProjectorMenuMonitors(previewProjectorMenu, this, "OpenPreviewProjector()");
    popup.addMenu(previewProjectorMenu);
    popup.addAction(QTStr("PreviewWindow"), this, &VYNBasic::OpenPreviewWindow);
    popup.exec(QCursor::pos());
}
