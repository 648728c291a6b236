// Studio mode: the program view beside the preview, the options pane between
// them with the Transition button, the quick transitions and the T-bar, and
// the name labels of both views.

#include "main-window/window_basic_main.hpp"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

#include <graphics/graphics.h>
#include <util/config-file.h>

#include "canvas/window_basic_preview.hpp"
#include "shell/qt_display.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/slider_ignore_scroll.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{

// The range is 0 to 1023. TBarChanged maps a value to value/1024 of the transition, so even the
// far end stays just short of 1.0.
constexpr int TBarMaximum = 1023;
// A release this close to either end finishes or takes back the transition.
constexpr int TBarClamp = 102;

const char *Separator = "------------------------------------------------";

enum vyn_scene_duplicate_type DuplicateType(bool editProperties)
{
    // With edit-properties on, the program gets a private copy of the scene. Otherwise it gets a
    // duplicate holding private references.
    return editProperties ? VYN_SCENE_DUP_PRIVATE_COPY : VYN_SCENE_DUP_PRIVATE_REFS;
}

QString SourceName(vyn_source_t *source)
{
    return QString::fromUtf8(source ? vyn_source_get_name(source) : "");
}

} // namespace

bool ValidTBarTransition(VYNSource transition)
{
    if (!transition)
        return false;
    const char *id = vyn_source_get_id(transition);
    // Cut and stinger transitions are refused for the T-bar. TBarChanged then falls back to
    // another transition.
    return strcmp(id, "cut_transition") != 0 && strcmp(id, "vyn_stinger_transition") != 0;
}

void VYNBasic::SetPreviewProgramMode(bool enabled)
{
    if (IsPreviewProgramMode() == enabled)
        return;

    ui->modeSwitch->setChecked(enabled);
    // The flag changes after the switch is checked but before the program widgets exist, so the
    // calls below already see studio mode.
    previewProgramMode.exchange(enabled);

    if (enabled) {
        if (!previewDisplayOn)
            EnablePreviewDisplay(true);

        // The program display and the options pane must exist before RefreshQuickTransitions,
        // which places buttons in the pane.
        CreateProgramDisplay();
        CreateProgramOptions();

        VYNScene scene = GetCurrentScene();
        VYNSceneAutoRelease shown;
        // In duplication mode the program shows a duplicate named like the scene. Edits to the
        // preview scene then do not reach program until the next transition.
        if (scene && sceneDuplicationMode)
            shown = vyn_scene_duplicate(scene, vyn_source_get_name(vyn_scene_get_source(scene)),
                                        DuplicateType(editPropertiesMode));
        else if (scene)
            shown = vyn_scene_get_ref(scene);

        VYNSourceAutoRelease transition = vyn_get_output_source(0);
        if (transition && shown)
            vyn_transition_set(transition, vyn_scene_get_source(shown));

        if (scene) {
            vyn_source_t *source = vyn_scene_get_source(scene);
            vyn_source_inc_showing(source);
            // On entry the preview and program both point at the scene that was current.
            studioPreviewScene = VYNGetWeakRef(source);
            studioProgramScene = VYNGetWeakRef(source);
            SetProgramScene(source);
        }

        RefreshQuickTransitions();

        programSceneLabel = new QLabel(QTStr("StudioMode.ProgramSceneLabel"), this);
        programSceneLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        programSceneLabel->setProperty("themeID", "previewProgramLabels");

        programColumn = new QWidget(this);
        programColumnLayout = new QVBoxLayout(programColumn);
        programColumnLayout->setContentsMargins(0, 0, 0, 0);
        programColumnLayout->setSpacing(0);
        programColumnLayout->addWidget(programSceneLabel);
        programColumnLayout->addWidget(programDisplay);

        ui->previewLayout->addWidget(programOptionsPane);
        ui->previewLayout->setAlignment(programOptionsPane, Qt::AlignCenter);
        ui->previewLayout->addWidget(programColumn);

        FireFrontendEvent(VYN_FE_STUDIO_MODE_ENABLED);
        blog(LOG_INFO, "Switched to Preview/Program mode");
        blog(LOG_INFO, "%s", Separator);
    } else {
        VYNSource program = VYNGetStrongRef(studioProgramScene);
        if (program) {
            // On leaving studio mode the scene that was on program becomes current, so the output
            // does not jump to the scene last edited in the preview.
            SetCurrentScene(program, true);
            TransitionToScene(program, true);
        } else {
            TransitionToScene(GetCurrentSceneSource(), true);
        }

        DeleteStudioWidgets();

        ReleaseStudioScenes();

        // Deleting the pane also deleted the quick buttons, which are its children, so the records
        // must not keep pointing at them.
        for (auto &qt : quickTransitions)
            qt->button = nullptr;

        if (!previewDisplayOn)
            EnablePreviewDisplay(false);

        ui->transitions->setEnabled(true);
        // A drag in progress is dropped with the program widgets. The next studio session starts
        // with an idle T-bar.
        tBarEngaged = false;

        FireFrontendEvent(VYN_FE_STUDIO_MODE_DISABLED);
        blog(LOG_INFO, "Switched to regular Preview mode");
        blog(LOG_INFO, "%s", Separator);
    }

    ResetUI();
    UpdateTitleBar();
}

void VYNBasic::DeleteStudioWidgets()
{
    delete programOptionsPane;
    delete programDisplay;
    delete programSceneLabel;
    delete programColumn;
}

void VYNBasic::on_modeSwitch_clicked()
{
    SetPreviewProgramMode(!IsPreviewProgramMode());
}

void VYNBasic::TransitionClicked()
{
    if (IsPreviewProgramMode())
        TransitionToScene(GetCurrentSceneSource(), false);
}

void VYNBasic::CreateProgramDisplay()
{
    programDisplay = new VYNQTDisplay(this);
    programDisplay->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(programDisplay.data(), &QWidget::customContextMenuRequested, this,
            &VYNBasic::ProgramViewContextMenuRequested);

    auto resize = [this]() {
        vyn_video_info ovi;
        if (vyn_get_video_info(&ovi))
            ResizeProgram(ovi.base_width, ovi.base_height);
    };
    connect(programDisplay.data(), &VYNQTDisplay::DisplayResized, this, resize);
    // The draw callback can only be attached once the native display exists. The first resize then
    // runs as soon as it is ready.
    connect(programDisplay.data(), &VYNQTDisplay::DisplayCreated, this, [this, resize](VYNQTDisplay *display) {
        vyn_display_add_draw_callback(display->GetDisplay(), VYNBasic::RenderProgram, this);
        resize();
    });

    programDisplay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void VYNBasic::CreateProgramOptions()
{
    programOptionsPane = new QWidget(this);
    auto *layout = new QVBoxLayout(programOptionsPane);
    layout->setSpacing(4);

    transitionButton = new QPushButton(QTStr("Transition"), programOptionsPane);
    transitionButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The icon buttons and the T-bar show no text: screen readers say their
    // names.
    auto *optionsButton = new QPushButton(programOptionsPane);
    optionsButton->setProperty("themeID", "menuIconSmall");
    optionsButton->setAccessibleName(QTStr("StudioMode.Options"));

    auto *transitionRow = new QHBoxLayout();
    transitionRow->setSpacing(2);
    transitionRow->addWidget(transitionButton);
    transitionRow->addWidget(optionsButton);

    auto *quickLabel = new QLabel(QTStr("QuickTransitions"), programOptionsPane);
    quickLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto *addQuickButton = new QPushButton(programOptionsPane);
    addQuickButton->setProperty("themeID", "addIconSmall");
    addQuickButton->setAccessibleName(QTStr("QuickTransitions.Add"));

    auto *quickRow = new QHBoxLayout();
    quickRow->setSpacing(2);
    quickRow->addWidget(quickLabel);
    quickRow->addWidget(addQuickButton);

    tBarSlider = new SliderIgnoreScroll(Qt::Horizontal, programOptionsPane);
    tBarSlider->setMinimum(0);
    tBarSlider->setMaximum(TBarMaximum);
    tBarSlider->setProperty("themeID", "tBarSlider");
    tBarSlider->setAccessibleName(QTStr("StudioMode.TBar"));

    // The stretches above and below centre the rows vertically. The first stretch, the transition
    // row and the quick row are items 0 to 2, which FirstQuickButtonRow counts on.
    layout->addStretch();
    layout->addLayout(transitionRow);
    layout->addLayout(quickRow);
    layout->addWidget(tBarSlider);
    layout->addStretch();

    connect(transitionButton.data(), &QPushButton::clicked, this, &VYNBasic::TransitionClicked);
    connect(addQuickButton, &QPushButton::clicked, this, [this]() {
        // The Add menu's only owner is the unique_ptr. exec blocks until an entry is chosen, so
        // its spin box is still alive when AddQuickTransition reads it.
        std::unique_ptr<QMenu> menu(CreateTransitionMenu(this, nullptr));
        menu->exec(QCursor::pos());
    });
    connect(optionsButton, &QPushButton::clicked, this, &VYNBasic::StudioOptionsMenu);
    // Only user drags (sliderMoved) drive the transition. valueChanged reports every change,
    // including the reset to 0.
    connect(tBarSlider.data(), &QSlider::sliderMoved, this, &VYNBasic::TBarChanged);
    connect(tBarSlider.data(), &QSlider::valueChanged, this, &VYNBasic::on_tbar_position_valueChanged);
    connect(tBarSlider.data(), &QSlider::sliderReleased, this, &VYNBasic::TBarReleased);
}

void VYNBasic::StudioOptionsMenu()
{
    QMenu menu(this);

    auto addOption = [&menu](const char *text, const char *toolTip, bool checked) {
        QAction *action = menu.addAction(QTStr(text));
        action->setToolTip(QTStr(toolTip));
        action->setCheckable(true);
        action->setChecked(checked);
        return action;
    };

    QAction *duplicate =
        addOption("QuickTransitions.DuplicateScene", "QuickTransitions.DuplicateSceneTT", sceneDuplicationMode);
    QAction *editProperties =
        addOption("QuickTransitions.EditProperties", "QuickTransitions.EditPropertiesTT", editPropertiesMode);
    // Edit-properties only matters for duplicated scenes, so it is offered only while duplication
    // is on.
    editProperties->setEnabled(sceneDuplicationMode);
    QAction *swap = addOption("QuickTransitions.SwapScenes", "QuickTransitions.SwapScenesTT", swapScenesMode);

    // Menus show no tool tips of their own.
    connect(&menu, &QMenu::hovered, &menu, [&menu](QAction *action) {
        QToolTip::showText(QCursor::pos(), action->toolTip(), &menu, menu.actionGeometry(action));
    });

    // Re-sending the program scene applies a changed duplication mode at once, instead of waiting
    // for the next transition.
    auto recut = [this]() {
        VYNSource program = VYNGetStrongRef(studioProgramScene);
        if (program)
            TransitionToScene(program, true);
    };
    connect(duplicate, &QAction::triggered, this, [this, recut]() {
        sceneDuplicationMode = !sceneDuplicationMode;
        recut();
    });
    connect(editProperties, &QAction::triggered, this, [this, recut]() {
        editPropertiesMode = !editPropertiesMode;
        recut();
    });
    // The swap option only flips its flag. The program is left as it is.
    connect(swap, &QAction::triggered, this, [this]() { swapScenesMode = !swapScenesMode; });

    menu.exec(QCursor::pos());
}

void VYNBasic::ResizeProgram(uint32_t cx, uint32_t cy)
{
    if (!programDisplay || !cx || !cy)
        return;

    qreal ratio = programDisplay->devicePixelRatioF();
    // Each side keeps a 10-pixel margin. For example, a 1000x600 display at ratio 1 leaves
    // 980x580.
    int usableCX = int(std::lround(programDisplay->width() * ratio)) - 20;
    int usableCY = int(std::lround(programDisplay->height() * ratio)) - 20;
    if (usableCX <= 0 || usableCY <= 0)
        return;

    double windowAspect = double(usableCX) / double(usableCY);
    double canvasAspect = double(cx) / double(cy);
    int shownCX = usableCX;
    int shownCY = usableCY;
    // Continuing the example with a 1920x1080 canvas: 980/580 (about 1.69) is below 1.78, so the
    // width limits. The scale is 980/1920 (about 0.51) and the shown height is 551.
    if (windowAspect > canvasAspect) {
        programScale = float(usableCY) / float(cy);
        shownCX = int(usableCY * canvasAspect);
    } else {
        programScale = float(usableCX) / float(cx);
        shownCY = int(usableCX / canvasAspect);
    }

    // The canvas is centred in the usable area and then shifted by the margin. The example gives
    // offsets of 10 and 25 (15 + 10).
    int x = usableCX / 2 - shownCX / 2;
    int y = usableCY / 2 - shownCY / 2;
    programOffsetX = int32_t(x + 10.0);
    programOffsetY = int32_t(y + 10.0);
}

void VYNBasic::RenderProgram(void *data, uint32_t, uint32_t)
{
    auto *window = static_cast<VYNBasic *>(data);
    vyn_video_info ovi;
    if (!vyn_get_video_info(&ovi))
        return;

    window->programPixelWidth = int32_t(float(ovi.base_width) * window->programScale);
    window->programPixelHeight = int32_t(float(ovi.base_height) * window->programScale);

    gs_viewport_push();
    gs_projection_push();

    gs_ortho(0.0f, float(ovi.base_width), 0.0f, float(ovi.base_height), -100.0f, 100.0f);
    gs_set_viewport(window->programOffsetX, window->programOffsetY, window->programPixelWidth,
                    window->programPixelHeight);

    // The program view always shows the main output texture, which is whatever the output
    // transition is producing.
    vyn_render_main_texture_src_color_only();
    gs_load_vertexbuffer(nullptr);

    gs_projection_pop();
    gs_viewport_pop();
}

void VYNBasic::TBarChanged(int value)
{
    // Without studio mode there is no T-bar to move.
    if (!tBarSlider)
        return;

    VYNSource transition = VYNSource::Adopt(vyn_get_output_source(0));
    // The slider is set explicitly because this handler is also called directly, not only from
    // drags.
    tBarSlider->setValue(value);

    if (!tBarEngaged) {
        // The transition for a drag is chosen in order: the scene's own override, then the current
        // transition, then the fade, skipping cut and stinger each time.
        VYNSource override = GetOverrideTransition(GetCurrentSceneSource());
        if (!ValidTBarTransition(override)) {
            VYNSource manual = GetCurrentTransition();
            if (!ValidTBarTransition(manual))
                manual = FindTransition(vyn_source_get_display_name("fade_transition"));
            if (manual) {
                OverrideTransition(manual);
                transitionOverridden = true;
                transition = manual;
            }
        }

        vyn_transition_set_manual_torque(transition, 8.0f, 0.05f);
        // The program scene before the drag is saved, so a release near the start can put it back.
        tBarProgramScene = studioProgramScene;
        TransitionToScene(GetCurrentSceneSource(), false, false, 0, false, true);

        // Nothing started (the scene is on program already): the transition
        // put in for the drag goes again and the T-bar stays idle.
        VYNSource running = VYNSource::Adopt(vyn_get_output_source(0));
        // Without an active transition, the override put in for the drag is undone. The program is
        // restored and tBarEngaged stays false, so the next move tries again.
        if (!vyn_transition_active(running)) {
            TransitionFullyStopped();
            studioProgramScene = tBarProgramScene;
            SetProgramScene(VYNGetStrongRef(tBarProgramScene));
            return;
        }
        tBarEngaged = true;

        // A scene's own override was installed by the switch: it runs now
        // and follows the T-bar from its first position.
        if (running != transition.Get()) {
            transition = running;
            vyn_transition_set_manual_torque(transition, 8.0f, 0.05f);
        }
    }

    // 0.0009765625 is 1/1024. A value of 512 sets time 0.5, and the top value of 1023 sets just
    // under 1.
    vyn_transition_set_manual_time(transition, float(value) * 0.0009765625f);
}

void VYNBasic::TBarReleased()
{
    if (!tBarSlider)
        return;

    int value = tBarSlider->value();
    int maximum = tBarSlider->maximum();
    VYNSourceAutoRelease transition = vyn_get_output_source(0);

    auto resetSlider = [this]() {
        QSignalBlocker blocker(tBarSlider.data());
        tBarSlider->setValue(0);
        tBarEngaged = false;
        EnableTransitionWidgets(true);
    };

    // With TBarClamp 102 of 1023, a release at 950 (73 from the top) finishes the transition. A
    // release at 50 takes it back, and one at 500 leaves it where it is.
    if (maximum - value <= TBarClamp) {
        vyn_transition_set_manual_time(transition, 1.0f);
        resetSlider();
    } else if (value <= TBarClamp) {
        vyn_transition_set_manual_time(transition, 0.0f);
        // The blocker stops resetting the slider to 0 from sending the value-changed event as if
        // the user had moved it.
        TransitionFullyStopped();
        // The program stays with the scene it showed before the drag.
        if (tBarEngaged) {
            studioProgramScene = tBarProgramScene;
            SetProgramScene(VYNGetStrongRef(tBarProgramScene));
        }
        resetSlider();
    }

    tBarSlider->clearFocus();
}

void VYNBasic::on_tbar_position_valueChanged(int)
{
    FireFrontendEvent(VYN_FE_TBAR_VALUE_CHANGED);
}

int VYNBasic::GetTbarPosition()
{
    // Outside studio mode there is no slider, and the position reads as 0.
    return tBarSlider ? tBarSlider->value() : 0;
}

void VYNBasic::UpdatePreviewProgramIndicators()
{
    // Labels appear only in studio mode with the StudioModeLabels setting on. Otherwise both are
    // hidden and no text is built.
    bool labels =
        IsPreviewProgramMode() && config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "StudioModeLabels");

    ui->previewLabel->setHidden(!labels);
    if (programSceneLabel)
        programSceneLabel->setHidden(!labels);
    if (!labels)
        return;

    VYNSource preview = GetCurrentSceneSource();
    VYNSource program = GetProgramSource();
    QString previewText = QTStr("StudioMode.PreviewSceneName").arg(SourceName(preview));
    QString programText = QTStr("StudioMode.ProgramSceneName").arg(SourceName(program));

    // Scene names are shown as written, never as markup.
    ui->previewLabel->setTextFormat(Qt::PlainText);
    // The text is set only when it differs, so repeated calls with the same scenes leave the
    // labels as they are.
    if (ui->previewLabel->text() != previewText)
        ui->previewLabel->setText(previewText);
    if (programSceneLabel) {
        programSceneLabel->setTextFormat(Qt::PlainText);
        if (programSceneLabel->text() != programText)
            programSceneLabel->setText(programText);
    }
}
