// Scene switching: how a scene becomes the edited one and how it reaches the
// program output through the transition on output channel 0.

#include "main-window/window_basic_main.hpp"

#include <QComboBox>
#include <QLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "canvas/transition_durations.hpp"
#include "outputs/window_basic_vcam_config.hpp"
#include "scene-editing/scene_tree.hpp"

#include "ui_window_basic_main.h"

namespace
{

// Gives an empty weak reference for null, so a caller can assign the result straight to a stored
// scene field, and a null scene clears that field.
VYNWeakSource WeakOf(vyn_source_t *source)
{
    return source ? VYNGetWeakRef(source) : VYNWeakSource();
}

// True only for a non-null source that is a scene, so null, transitions and inputs are all turned
// away.
bool IsScene(vyn_source_t *source)
{
    return source && vyn_scene_from_source(source);
}

} // namespace

// Only a weak reference is kept, so a scene deleted later reads back as empty when it is turned
// into a strong reference.
void VYNBasic::SetProgramScene(vyn_source_t *scene)
{
    programScene = WeakOf(scene);
}

// SetCurrentScene raised the preview scene's showing count when it made it the preview in studio
// mode. Lowering the count here, before the weak reference is dropped, keeps it balanced. Clearing
// the other fields means no later transition end or black toggle can return to a stale scene.
void VYNBasic::ReleaseStudioScenes()
{
    VYNSource preview = VYNGetStrongRef(studioPreviewScene);
    if (preview)
        vyn_source_dec_showing(preview);
    studioPreviewScene = nullptr;
    studioProgramScene = nullptr;
    swapBackScene = nullptr;
    blackReturnScene = nullptr;
}

// Besides the studio scenes, this resets the program scene, the override flag that
// TransitionFullyStopped checks, and the T-bar state, so the next transition starts from nothing.
void VYNBasic::ClearStudioScenes()
{
    ReleaseStudioScenes();
    programScene = nullptr;
    transitionOverridden = false;
    tBarEngaged = false;
    tBarProgramScene = nullptr;
}

void VYNBasic::SetCurrentScene(VYNScene scene, bool force)
{
    // A null scene becomes an empty source, which the other overload passes on unchanged.
    SetCurrentScene(scene ? VYNSource(vyn_scene_get_source(scene)) : VYNSource(), force);
}

void VYNBasic::SetCurrentScene(VYNSource scene, bool force)
{
    // Without studio mode the chosen scene goes straight to program. In studio mode only the
    // preview changes, and the program is reached later through TransitionToScene.
    if (!IsPreviewProgramMode()) {
        TransitionToScene(scene, force);
    } else {
        VYNSource previous = VYNGetStrongRef(studioPreviewScene);
        // When the preview changes, the new scene's showing count is raised and the old one's is
        // lowered, so only the previewed scene stays counted as shown. Choosing the same scene
        // again changes nothing.
        if (previous != scene.Get()) {
            if (scene)
                vyn_source_inc_showing(scene);
            if (previous)
                vyn_source_dec_showing(previous);
            studioPreviewScene = WeakOf(scene);
        }
    }

    VYNSource current = GetCurrentSceneSource();
    // The scene list is brought in line with the new scene: the first item whose scene has this
    // source becomes current, and the loop stops there.
    if (current != scene.Get()) {
        for (int i = 0; i < ui->scenes->count(); i++) {
            QListWidgetItem *item = ui->scenes->item(i);
            VYNScene itemScene = item->data(Qt::UserRole).value<VYNScene>();
            if (!itemScene || vyn_scene_get_source(itemScene) != scene.Get())
                continue;

            {
                // Blocking the list's signals stops the selection change from re-entering the
                // list's change handler, and so this method. The preview event is fired by hand
                // below, once.
                QSignalBlocker blocker(ui->scenes);
                SetCurrentSceneItem(item);
                ui->scenes->setCurrentItem(item);
            }
            FireFrontendEvent(VYN_FE_PREVIEW_SCENE_CHANGED);
            break;
        }
    }

    UpdateContextBar(true);
    UpdatePreviewProgramIndicators();

    if (scene) {
        // Only a switch that is not forced, made while saving is enabled, is logged as a user
        // switch.
        bool userSwitched = !force && !SavingDisabled();
        blog(LOG_INFO, "%s to scene '%s'", userSwitched ? "User switched" : "Switched", vyn_source_get_name(scene));
    }
}

void VYNBasic::TransitionToScene(VYNScene scene, bool force)
{
    TransitionToScene(scene ? VYNSource(vyn_scene_get_source(scene)) : VYNSource(), force);
}

void VYNBasic::TransitionToScene(VYNSource source, bool force, bool quickTransition, int quickDuration, bool black,
                                 bool manual)
{
    // Null sources and non-scenes return before any state is touched.
    if (!IsScene(source))
        return;

    // The user's scene; `shown` may become a private copy of it.
    VYNSource scene = source;
    VYNSource shown = source;
    VYNSceneAutoRelease copy;
    bool studio = IsPreviewProgramMode();

    if (studio) {
        // A switch asked for while a transition runs is dropped whole: the
        // program scene and its name stay those of the scene coming in.
        VYNSource running = VYNSource::Adopt(vyn_get_output_source(0));
        // With no transition on channel 0 the time reads 0, which counts as idle. A time strictly
        // between 0 and 1 means a transition is partway through. Returning here, before
        // studioProgramScene is set, is what leaves the incoming scene as program.
        float t = running ? vyn_transition_get_time(running) : 0.0f;
        if (t > 0.0f && t < 1.0f)
            return;

        // While the T-bar is engaged the last program is left empty, so neither the same-scene
        // check nor the swap-back below can apply.
        VYNWeakSource lastProgram = tBarEngaged ? VYNWeakSource() : studioProgramScene;
        studioProgramScene = WeakOf(scene);
        SetProgramScene(scene);

        if (!force && !black) {
            VYNSource last = VYNGetStrongRef(lastProgram);
            // In duplication mode sending the same scene again is allowed, since it produces a
            // fresh private copy.
            if (!sceneDuplicationMode && last == scene.Get())
                return;
            // Swap mode records the old program scene unless it is already the preview.
            // TransitionStopped then makes it the preview.
            if (swapScenesMode && last && last != GetCurrentSceneSource().Get())
                swapBackScene = lastProgram;
        }

        if (sceneDuplicationMode) {
            // editPropertiesMode chooses a copy with its own sources over one that shares
            // references to the originals. `copy` owns the duplicate, and `shown` points at its
            // source for the rest of the call.
            copy = vyn_scene_duplicate(vyn_scene_from_source(scene), vyn_source_get_name(scene),
                                       editPropertiesMode ? VYN_SCENE_DUP_PRIVATE_COPY : VYN_SCENE_DUP_PRIVATE_REFS);
            shown = copy ? VYNSource(vyn_scene_get_source(copy)) : VYNSource();
            if (!shown)
                return;
        }
    }

    // Adopt takes over the reference that vyn_get_output_source returns, so it is released when
    // this scope ends.
    VYNSource transition = VYNSource::Adopt(vyn_get_output_source(0));
    if (!transition)
        return;

    // In studio mode the program scene was already set above.
    if (!studio)
        SetProgramScene(scene);

    if (force) {
        // vyn_transition_set puts the scene out at once, with no animation.
        vyn_transition_set(transition, shown);
        // The program changed at once: no transition end will name it.
        UpdatePreviewProgramIndicators();
        FireFrontendEvent(VYN_FE_SCENE_CHANGED);
        return;
    }

    int duration = quickTransition ? quickDuration : ui->transitionDuration->value();

    // The override is read from the user's scene: a private copy need not
    // carry the scene's private settings.
    VYNSource override = GetOverrideTransition(scene);
    // A scene's override is used only when no override is already in effect and the switch is not
    // a quick transition. It stays in place until TransitionFullyStopped puts the chosen
    // transition back.
    if (override && !transitionOverridden && !quickTransition) {
        duration = GetOverrideTransitionDuration(scene);
        OverrideTransition(override);
        transitionOverridden = true;
        transition = override;
    }

    VYNSource destination = shown;
    // Black works as a toggle. The first black call remembers the scene and transitions to no
    // source; the next black call returns to that scene. Any other switch forgets the remembered
    // scene.
    if (black) {
        if (blackReturnScene) {
            destination = blackReturnScene;
            blackReturnScene = nullptr;
        } else {
            blackReturnScene = shown;
            destination = nullptr;
        }
    } else {
        blackReturnScene = nullptr;
    }

    // The widgets stay disabled until TransitionStopped runs on "transition_video_stop".
    EnableTransitionWidgets(false);

    // Manual mode leaves the progress to the T-bar. Auto mode runs for `duration` milliseconds.
    bool started = vyn_transition_start(transition, manual ? VYN_TRANSITION_MODE_MANUAL : VYN_TRANSITION_MODE_AUTO,
                                        uint32_t(duration), destination);
    if (!started) {
        // A failed start still undoes any scene override.
        TransitionFullyStopped();
        // Nothing runs that would end with "transition_video_stop".
        EnableTransitionWidgets(true);
    }
}

// Swap begin and swap end bracket the output change so the new transition takes over from the old
// one. A null transition, or the one already on the output, changes nothing. Unlike SetTransition,
// this leaves the transitions list alone, which is what lets TransitionFullyStopped read the
// user's choice back from it.
void VYNBasic::OverrideTransition(VYNSource transition)
{
    if (!transition)
        return;

    VYNSourceAutoRelease oldTransition = vyn_get_output_source(0);
    if (oldTransition.Get() == transition.Get())
        return;

    if (oldTransition) {
        vyn_transition_swap_begin(transition, oldTransition);
        vyn_set_output_source(0, transition);
        vyn_transition_swap_end(transition, oldTransition);
    } else {
        vyn_set_output_source(0, transition);
    }
    VYNBasicVCamConfig::UpdateOutputSource();
}

// The override is stored by transition name in the scene's private settings. An empty name, or a
// name no longer in the list, yields no override.
VYNSource VYNBasic::GetOverrideTransition(VYNSource scene)
{
    if (!scene)
        return VYNSource();

    VYNDataAutoRelease data = vyn_source_get_private_settings(scene);
    const char *name = vyn_data_get_string(data, "transition");
    if (!name || !*name)
        return VYNSource();
    return VYNSource(FindTransition(name));
}

int VYNBasic::GetOverrideTransitionDuration(VYNSource scene)
{
    if (!scene)
        return DefaultTransitionDurationMs;

    VYNDataAutoRelease data = vyn_source_get_private_settings(scene);
    // Setting the default first means a scene with no saved duration yields
    // DefaultTransitionDurationMs. The value is then passed through BoundedTransitionDuration.
    vyn_data_set_default_int(data, "transition_duration", DefaultTransitionDurationMs);
    return BoundedTransitionDuration(vyn_data_get_int(data, "transition_duration"));
}

// Runs on the GUI thread, posted when the running transition's video stops. In swap mode the saved
// old program scene becomes the preview. swapBackScene is cleared only at the end, so it is read
// before it goes.
void VYNBasic::TransitionStopped()
{
    if (swapScenesMode) {
        VYNSource scene = VYNGetStrongRef(swapBackScene);
        if (IsScene(scene))
            SetCurrentScene(scene, false);
    }

    EnableTransitionWidgets(true);
    UpdatePreviewProgramIndicators();

    FireFrontendEvent(VYN_FE_TRANSITION_STOPPED);
    FireFrontendEvent(VYN_FE_SCENE_CHANGED);

    swapBackScene = nullptr;
}

// Posted on "transition_stop". It puts the list's current transition back on the output in place
// of a scene's override.
void VYNBasic::TransitionFullyStopped()
{
    if (!transitionOverridden)
        return;

    OverrideTransition(GetCurrentTransition());
    transitionOverridden = false;
}

void VYNBasic::EnableTransitionWidgets(bool enable)
{
    ui->transitions->setEnabled(enable);

    VYNSource transition = GetCurrentTransition();
    // Properties stay disabled unless the current transition is configurable, matching
    // SetTransition.
    ui->transitionProps->setEnabled(enable && transition && vyn_source_configurable(transition));

    if (!IsPreviewProgramMode())
        return;

    // Only QPushButton children of the pane are toggled; any other widgets in it are left as they
    // are.
    if (programOptionsPane && programOptionsPane->layout()) {
        QLayout *layout = programOptionsPane->layout();
        for (int i = 0; i < layout->count(); i++) {
            if (auto *button = qobject_cast<QPushButton *>(layout->itemAt(i)->widget()))
                button->setEnabled(enable);
        }
    }
    if (transitionButton)
        transitionButton->setEnabled(enable);
}
