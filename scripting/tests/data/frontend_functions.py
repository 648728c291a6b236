# Calls every front-end function once and prints what came back.
import vynpython

held = None


def name(source):
    return vynpython.vyn_source_get_name(source)


def script_load(settings):
    global held
    print("scene names", ",".join(vynpython.vyn_frontend_get_scene_names()))
    held = vynpython.vyn_frontend_get_scenes()
    print("scenes", len(held), name(held[0]) + "," + name(held[1]))
    current = vynpython.vyn_frontend_get_current_scene()
    print("current", name(current))
    vynpython.vyn_source_release(current)
    vynpython.vyn_frontend_set_current_scene(held[1])
    vynpython.vyn_frontend_set_current_scene("not a source")
    print("transitions", len(vynpython.vyn_frontend_get_transitions()))
    print("transition", vynpython.vyn_frontend_get_current_transition())
    vynpython.vyn_frontend_set_current_transition(held[0])
    print("collections", ",".join(vynpython.vyn_frontend_get_scene_collections()))
    print("collection", vynpython.vyn_frontend_get_current_scene_collection())
    vynpython.vyn_frontend_set_current_scene_collection("42")
    print("profiles", ",".join(vynpython.vyn_frontend_get_profiles()))
    print("profile", vynpython.vyn_frontend_get_current_profile())
    vynpython.vyn_frontend_set_current_profile("Second")
    print("duration", vynpython.vyn_frontend_get_transition_duration())
    vynpython.vyn_frontend_set_transition_duration(250)
    try:
        vynpython.vyn_frontend_set_transition_duration("fast")
    except TypeError as e:
        print("TypeError", e)


def script_update(settings):
    global held
    if held and vynpython.vyn_data_get_bool(settings, "release"):
        vynpython.source_list_release(held)
        held = None
        print("released")
