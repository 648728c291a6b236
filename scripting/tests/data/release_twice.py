# Gives up each kind of reference twice, with the sources "A" and "B" and
# the scene "Scene" holding both. Each case prints "<case> raised <type>:
# <error>" when the second release raises, "<case> released twice" when it
# went through.
import vynpython


def twice(case, release, obj):
    release(obj)
    try:
        release(obj)
        print(case, "released twice")
    except Exception as e:
        print("%s raised %s: %s" % (case, type(e).__name__, e))


def script_load(settings):
    source = vynpython.vyn_get_source_by_name("A")
    scene_source = vynpython.vyn_get_source_by_name("Scene")
    scene = vynpython.vyn_scene_get_ref(vynpython.vyn_scene_from_source(scene_source))
    vynpython.vyn_source_release(scene_source)
    item = vynpython.vyn_scene_find_source(scene, "A")
    vynpython.vyn_sceneitem_addref(item)

    twice("data", vynpython.vyn_data_release, vynpython.vyn_source_get_settings(source))
    twice("array", vynpython.vyn_data_array_release, vynpython.vyn_data_array_create())
    twice("item", vynpython.vyn_sceneitem_release, item)
    twice("item list", vynpython.sceneitem_list_release, vynpython.vyn_scene_enum_items(scene))
    twice("scene", vynpython.vyn_scene_release, scene)
    twice("source list", vynpython.source_list_release, vynpython.vyn_enum_sources())

    # The list's other objects are still released.
    objects = vynpython.vyn_enum_sources()
    vynpython.vyn_source_release(objects[1])
    try:
        vynpython.source_list_release(objects)
        print("list with a released object released twice")
    except Exception as e:
        print("list with a released object raised %s: %s" % (type(e).__name__, e))

    # A structure the script made goes with its object, once.
    v = vynpython.vec2()
    v.x = 1.0
    del v

    # None is no reference: giving it up stays harmless.
    vynpython.vyn_source_release(None)
    print("nil released true")

    twice("source", vynpython.vyn_source_release, source)
    print("name of a released source", vynpython.vyn_source_get_name(source))

    # Uncaught, the error ends the hook, not the script.
    vynpython.vyn_source_release(source)
    print("not reached")
