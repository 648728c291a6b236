# Values used on the graphics thread while the test's thread destroys what
# they were got through. Each round the test makes the scene "race scene"
# (holding "A"), updates the script with the round (it takes its values),
# takes the properties of script_properties, and destroys both once a tick
# has begun to use the values. The first tick of a round prints
# "round <n> uses" and uses the values until all of them raise. Each tick
# prints "round <n> worked <w> raised <r>" with the uses that went through
# and that raised.
import vynpython as v

state = {"round": 0, "started": 0}
handed = None
handed_bool = None
scene = None
item = None
handler = None


def script_properties():
    global handed, handed_bool
    handed = v.vyn_properties_create()
    handed_bool = v.vyn_properties_add_bool(handed, "kept", "Kept")
    return handed


# The usual pattern: what the scene source lends, without a reference of the
# source's own.
def script_update(settings):
    global scene, item, handler
    state["round"] = v.vyn_data_get_int(settings, "round")
    source = v.vyn_get_source_by_name("race scene")
    if source is None:
        return
    scene = v.vyn_scene_from_source(source)
    item = v.vyn_scene_find_source(scene, "A")
    handler = v.vyn_source_get_signal_handler(source)
    v.vyn_source_release(source)


# 1 when the use went through, 0 when it raised.
def use(f, *args):
    try:
        f(*args)
        return 1
    except Exception:
        return 0


def script_tick(seconds):
    round = state["round"]
    if round == 0:
        return
    first = state["started"] != round
    state["started"] = round
    if first:
        print("round %d uses" % round)
    worked = 0
    raised = 0
    for i in range(20000 if first else 1):
        went = (use(v.vyn_properties_get, handed, "kept") + use(v.vyn_property_name, handed_bool) +
                use(v.vyn_scene_is_group, scene) + use(v.vyn_sceneitem_visible, item) +
                use(v.signal_handler_add, handler, "void race()"))
        worked += went
        raised += 5 - went
        if went == 0:
            break
    print("round %d worked %d raised %d" % (round, worked, raised))
