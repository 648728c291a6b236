# Lists the input sources, the items of a scene and of a group, releasing
# every list.
import vynpython


def names(objects, get):
    return ",".join(sorted(get(obj) for obj in objects))


def item_name(item):
    return vynpython.vyn_source_get_name(vynpython.vyn_sceneitem_get_source(item))


def script_load(settings):
    sources = vynpython.vyn_enum_sources()
    print("sources", names(sources, vynpython.vyn_source_get_name))
    vynpython.source_list_release(sources)

    source = vynpython.vyn_get_source_by_name("Scene")
    scene = vynpython.vyn_scene_from_source(source)
    items = vynpython.vyn_scene_enum_items(scene)
    print("items", names(items, item_name))
    vynpython.sceneitem_list_release(items)
    vynpython.vyn_source_release(source)

    print("not a scene", vynpython.vyn_scene_enum_items("text"))
    # A value that is no source does not convert.
    vynpython.source_list_release(["text"])
