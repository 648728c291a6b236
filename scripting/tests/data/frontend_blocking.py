# Switches the scene from the engine's graphics thread, once; the switch
# delivers an event to this script while the call waits.
import vynpython

switched = False


def script_load(settings):
    vynpython.vyn_frontend_add_event_callback(
        lambda event: print("event", event, "names", len(vynpython.vyn_frontend_get_scene_names())))


def script_tick(seconds):
    global switched
    if not switched:
        switched = True
        scene = vynpython.vyn_frontend_get_current_scene()
        try:
            vynpython.vyn_frontend_set_current_scene(scene)
            print("switch returned")
        finally:
            vynpython.vyn_source_release(scene)
