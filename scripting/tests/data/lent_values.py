# Values the engine only lends the script, used after their holder let go
# of them, and while the object they were got through lives after the
# script gave up its own reference of it. Each case prints "<case> raised <error>" when the use raised, and
# "<case> reached <result>" when it went through. The test holds the sources
# "A" and "B" in the scene "Scene" and a source "C"; after the load it
# renames "B", clicks the button of the properties it got from
# script_properties and destroys them, and then updates the script, which
# tries the values it kept.
import gc

import vynpython as v

handed = None
handed_bool = None
clicked_props = None
clicked_property = None
signal_cd = None
dying = None
dying_item = None
dying_filter = None
late = {}


def attempt(case, f, *args):
    try:
        result = f(*args)
        print("%s reached %s" % (case, result))
    except Exception as e:
        print("%s raised %s: %s" % (case, type(e).__name__, e))


def on_rename(cd):
    global signal_cd
    signal_cd = cd
    # The parameters stay the signal's: the script cannot take them over.
    attempt("signal's parameters acquired", lambda: cd.this.acquire())
    attempt("signal's parameters owned", lambda: cd.this.own(True))
    attempt("signal's parameters claimed", lambda: setattr(cd, "thisown", True))
    attempt("signal's parameters freed", v.calldata_free, cd)


def on_dying(cd):
    late["scene"] = v.vyn_sceneitem_get_scene(dying_item)
    late["parent"] = v.vyn_filter_get_parent(dying_filter)


def clicked(props, property):
    global clicked_props, clicked_property
    clicked_props = props
    clicked_property = property
    return False


def script_load(settings):
    a = v.vyn_get_source_by_name("A")
    scratch = v.vyn_scene_create("lent values")

    # Removing an item, or a group, lets go of every value of it.
    item = v.vyn_scene_add(scratch, a)
    v.vyn_sceneitem_remove(item)
    attempt("item removed twice", v.vyn_sceneitem_remove, item)
    group = v.vyn_scene_add_group(scratch, "group")
    v.vyn_sceneitem_group_ungroup(group)
    attempt("group ungrouped twice", v.vyn_sceneitem_group_ungroup, group)
    added = v.vyn_scene_add(scratch, a)
    found = v.vyn_scene_find_source(scratch, "A")
    v.vyn_sceneitem_remove(added)
    attempt("item after its removal", v.vyn_sceneitem_visible, found)

    # A removed source takes its items along.
    c = v.vyn_get_source_by_name("C")
    shown = v.vyn_scene_add(scratch, c)
    v.vyn_source_remove(c)
    attempt("items of a removed source", v.vyn_sceneitem_visible, shown)
    v.vyn_source_release(c)

    # An item the script took a reference of its own for stays its own.
    keeper = v.vyn_scene_create("keeper")
    kept_item = v.vyn_scene_add(keeper, a)
    v.vyn_sceneitem_addref(kept_item)
    v.vyn_sceneitem_get_source(kept_item)
    v.vyn_sceneitem_remove(kept_item)
    v.vyn_scene_release(keeper)
    attempt("item with a reference of its own", v.vyn_sceneitem_removed, kept_item)
    attempt("source of an item with a reference of its own",
            lambda: v.vyn_source_get_name(v.vyn_sceneitem_get_source(kept_item)))
    v.vyn_sceneitem_release(kept_item)

    # A released scene takes its own source along.
    doomed = v.vyn_scene_create("doomed")
    doomed_source = v.vyn_scene_get_source(doomed)
    v.vyn_scene_release(doomed)
    v.vyn_wait_for_destroy_queue()
    attempt("scene's source after the scene's release", v.vyn_source_get_name, doomed_source)

    # Properties go with their list, with a removal by name, and with the
    # group that holds them.
    props = v.vyn_properties_create()
    property = v.vyn_properties_add_bool(props, "b", "B")
    v.vyn_properties_remove_by_name(props, "b")
    attempt("property after its removal by name", v.vyn_property_name, property)
    content = v.vyn_properties_create()
    inner = v.vyn_properties_add_bool(content, "inner", "Inner")
    v.vyn_properties_add_group(props, "group", "Group", v.VYN_GROUP_NORMAL, content)
    inner_by_name = v.vyn_properties_get(props, "inner")
    v.vyn_properties_remove_by_name(props, "group")
    attempt("property in a removed group", v.vyn_property_name, inner)
    attempt("property in a removed group found by name", v.vyn_property_name, inner_by_name)
    attempt("group content after its removal", v.vyn_properties_add_int, content, "late", "Late", 0, 1, 1)
    parent = v.vyn_properties_create()
    second = v.vyn_properties_create()
    v.vyn_properties_add_group(parent, "second", "Second", v.VYN_GROUP_NORMAL, second)
    v.vyn_properties_destroy(parent)
    attempt("group content after its parent's destruction", v.vyn_properties_add_int, second, "late", "Late", 0, 1,
            1)
    v.vyn_properties_destroy(props)

    # A holder that takes another object lets go of the one it lent.
    output = v.vyn_output_create("null_output", "lent values output", None, None)
    service = v.vyn_service_create("rtmp_custom", "lent values service", None, None)
    v.vyn_output_set_service(output, service)
    lent_service = v.vyn_output_get_service(output)
    v.vyn_service_release(service)
    v.vyn_output_set_service(output, None)
    attempt("service its output let go of", v.vyn_service_get_name, lent_service)
    v.vyn_output_release(output)
    v.vyn_enter_graphics()
    texrender = v.gs_texrender_create(v.GS_RGBA, v.GS_ZS_NONE)
    v.gs_texrender_begin(texrender, 16, 16)
    v.gs_texrender_end(texrender)
    texture = v.gs_texrender_get_texture(texrender)
    v.gs_texrender_reset(texrender)
    v.gs_texrender_begin(texrender, 32, 32)
    v.gs_texrender_end(texrender)
    attempt("texture its render made again", v.gs_texture_get_width, texture)
    v.gs_texrender_destroy(texrender)
    v.vyn_leave_graphics()
    with_transition = v.vyn_scene_add(scratch, a)
    transition = v.vyn_source_create_private("scripting_test_transition", "transition", None)
    v.vyn_sceneitem_set_transition(with_transition, True, transition)
    v.vyn_source_release(transition)
    lent_transition = v.vyn_sceneitem_get_transition(with_transition, True)
    no_transition = v.vyn_data_create()
    v.vyn_sceneitem_transition_load(with_transition, no_transition, True)
    v.vyn_data_release(no_transition)
    v.vyn_wait_for_destroy_queue()
    attempt("transition its item loaded another in place of", v.vyn_source_get_name, lent_transition)

    # What a holder points at without holding it goes with its source: an
    # item's scene, a filter's parent.
    owner = v.vyn_scene_create("owner")
    held_item = v.vyn_scene_add(owner, a)
    v.vyn_sceneitem_addref(held_item)
    items_scene = v.vyn_sceneitem_get_scene(held_item)
    v.vyn_scene_release(owner)
    v.vyn_wait_for_destroy_queue()
    attempt("scene of an item after the scene's release", v.vyn_scene_get_source, items_scene)
    v.vyn_sceneitem_release(held_item)
    filtered = v.vyn_scene_create("filtered")
    filter = v.vyn_source_create_private("scripting_test_filter", "filter", None)
    v.vyn_source_filter_add(v.vyn_scene_get_source(filtered), filter)
    filter_parent = v.vyn_filter_get_parent(filter)
    filter_target = v.vyn_filter_get_target(filter)
    v.vyn_scene_release(filtered)
    v.vyn_wait_for_destroy_queue()
    attempt("filter's parent after the parent's release", v.vyn_source_get_name, filter_parent)
    attempt("filter's target after the parent's release", v.vyn_source_get_name, filter_target)
    v.vyn_source_release(filter)

    # A removed group takes its items along.
    outer = v.vyn_scene_create("outer")
    group_of_a = v.vyn_scene_add_group(outer, "group of A")
    v.vyn_sceneitem_group_add_item(group_of_a, v.vyn_scene_add(outer, a))
    in_group = v.vyn_scene_find_source_recursive(outer, "A")
    v.vyn_sceneitem_remove(group_of_a)
    v.vyn_wait_for_destroy_queue()
    attempt("item of a removed group", v.vyn_sceneitem_visible, in_group)
    v.vyn_scene_release(outer)

    # A member of a structure keeps the structure alive.
    pos = v.vyn_transform_info().pos
    gc.collect()
    def write_and_read():
        pos.x = 3
        return pos.x

    attempt("member of a collected structure", write_and_read)

    # An item of data is released as it was given.
    data = v.vyn_data_create()
    v.vyn_data_set_int(data, "x", 1)
    data_item = v.vyn_data_item_byname(data, "x")
    attempt("data item", v.vyn_data_item_release, data_item)
    attempt("data item twice", v.vyn_data_item_release, data_item)
    v.vyn_data_release(data)

    # A lent value cannot be made the script's own.
    scene = v.vyn_scene_from_source(v.vyn_scene_get_source(scratch))
    lent = v.vyn_scene_get_source(scene)
    attempt("lent value acquired", lent.acquire)
    attempt("lent value owned", lent.own, True)
    attempt("lent value released", v.vyn_source_release, lent)

    # What an object lent lives as long as the object, also once the script
    # gave up its own reference of it: it works while another holder keeps
    # the object, and raises once the object went.
    kept = v.vyn_source_create_private("scripting_test_filter", "kept source", None)
    kept_ref = v.vyn_source_get_ref(kept)
    kept_handler = v.vyn_source_get_signal_handler(kept)
    kept_procs = v.vyn_source_get_proc_handler(kept)
    v.vyn_source_release(kept)

    def add_signal(handler):
        return v.signal_handler_add(handler, "void probe()")

    def call_procedure(procs):
        return v.proc_handler_call(procs, "probe", v.calldata())

    attempt("signal handler of a released source while the source lives", add_signal, kept_handler)
    attempt("procedure handler of a released source while the source lives", call_procedure, kept_procs)
    v.vyn_source_release(kept_ref)
    v.vyn_wait_for_destroy_queue()
    attempt("signal handler of a released source once the source went", add_signal, kept_handler)
    attempt("procedure handler of a released source once the source went", call_procedure, kept_procs)

    kept_scene = v.vyn_scene_create("kept scene")
    kept_scene_source = v.vyn_get_source_by_name("kept scene")
    scene_of_source = v.vyn_scene_from_source(kept_scene_source)
    item_of_scene = v.vyn_scene_add(scene_of_source, a)
    v.vyn_source_release(kept_scene_source)

    attempt("scene of a released scene source while the scene lives", v.vyn_scene_is_group, scene_of_source)
    attempt("item of a released scene while the scene lives", v.vyn_sceneitem_visible, item_of_scene)
    v.vyn_scene_release(kept_scene)
    v.vyn_wait_for_destroy_queue()
    attempt("scene of a released scene source once the scene went", v.vyn_scene_is_group, scene_of_source)
    attempt("item of a released scene once the scene went", v.vyn_sceneitem_visible, item_of_scene)

    kept_filter = v.vyn_source_create_private("scripting_test_filter", "kept filter", None)
    kept_filter_ref = v.vyn_source_get_ref(kept_filter)
    filtered = v.vyn_scene_create_private("filtered scene")
    filtered_source = v.vyn_scene_get_source(filtered)
    v.vyn_source_filter_add(filtered_source, kept_filter)
    parent_of_filter = v.vyn_filter_get_parent(kept_filter)
    v.vyn_source_release(kept_filter)
    attempt("parent of a released filter while the filter lives", v.vyn_source_get_name, parent_of_filter)
    v.vyn_source_filter_remove(filtered_source, kept_filter_ref)
    v.vyn_source_release(kept_filter_ref)
    v.vyn_wait_for_destroy_queue()
    attempt("parent of a released filter once the filter went", v.vyn_source_get_name, parent_of_filter)
    v.vyn_scene_release(filtered)

    kept_output = v.vyn_output_create("null_output", "kept output", None, None)
    kept_output_ref = v.vyn_output_get_ref(kept_output)
    kept_service = v.vyn_service_create("rtmp_custom", "kept service", None, None)
    v.vyn_output_set_service(kept_output, kept_service)
    v.vyn_service_release(kept_service)
    service_of_output = v.vyn_output_get_service(kept_output)
    output_handler = v.vyn_output_get_signal_handler(kept_output)
    v.vyn_output_release(kept_output)
    attempt("service of a released output while the output lives", v.vyn_service_get_name, service_of_output)
    attempt("signal handler of a released output while the output lives", add_signal, output_handler)
    v.vyn_output_release(kept_output_ref)
    attempt("service of a released output once the output went", v.vyn_service_get_name, service_of_output)
    attempt("signal handler of a released output once the output went", add_signal, output_handler)

    # The signal handler of an object whose reference the script released
    # while its other reference (ref) keeps it, then once that goes too.
    def handler_of_released(what, obj, ref, get_handler, release):
        handler = get_handler(obj)
        release(obj)
        attempt("signal handler of a released %s while the %s lives" % (what, what), add_signal, handler)
        release(ref)
        attempt("signal handler of a released %s once the %s went" % (what, what), add_signal, handler)

    kept_encoder = v.vyn_video_encoder_create("vyn_x264", "kept encoder", None, None)
    handler_of_released("encoder", kept_encoder, v.vyn_encoder_get_ref(kept_encoder), v.vyn_encoder_get_signal_handler,
                        v.vyn_encoder_release)
    lone_service = v.vyn_service_create("rtmp_custom", "lone service", None, None)
    handler_of_released("service", lone_service, v.vyn_service_get_ref(lone_service), v.vyn_service_get_signal_handler,
                        v.vyn_service_release)

    items_scene_of_a = v.vyn_scene_create("item holder")
    held_item_of_a = v.vyn_scene_add(items_scene_of_a, a)
    v.vyn_sceneitem_addref(held_item_of_a)
    source_of_item = v.vyn_sceneitem_get_source(held_item_of_a)
    v.vyn_sceneitem_release(held_item_of_a)
    attempt("source of a released item while the item lives", v.vyn_source_get_name, source_of_item)
    v.vyn_scene_release(items_scene_of_a)

    # What the engine lends without a reference, asked for while it goes
    # (the scene is released in script_update): there is none.
    global dying, dying_item, dying_filter
    dying = v.vyn_scene_create("dying")
    dying_item = v.vyn_scene_add(dying, a)
    v.vyn_sceneitem_addref(dying_item)
    dying_filter = v.vyn_source_create_private("scripting_test_filter", "dying filter", None)
    v.vyn_source_filter_add(v.vyn_scene_get_source(dying), dying_filter)
    dying_handler = v.vyn_source_get_signal_handler(v.vyn_scene_get_source(dying))
    v.signal_handler_connect(dying_handler, "destroy", on_dying)

    # The usual pattern: the script keeps no reference it does not need.
    b = v.vyn_get_source_by_name("B")
    b_handler = v.vyn_source_get_signal_handler(b)
    v.vyn_source_release(b)
    v.signal_handler_connect(b_handler, "rename", on_rename)
    v.vyn_scene_release(scratch)
    v.vyn_source_release(a)


def script_properties():
    global handed, handed_bool
    handed = v.vyn_properties_create()
    handed_bool = v.vyn_properties_add_bool(handed, "kept", "Kept")
    v.vyn_properties_add_button(handed, "press", "Press", clicked)
    return handed


def script_update(settings):
    if handed is None:
        return
    attempt("handed properties edited", v.vyn_properties_add_bool, handed, "late", "Late")
    attempt("handed properties read", v.vyn_properties_get, handed, "kept")
    attempt("property of handed properties", v.vyn_property_name, handed_bool)
    attempt("callback's properties", v.vyn_properties_get, clicked_props, "kept")
    attempt("callback's property", v.vyn_property_name, clicked_property)
    attempt("signal's parameters", v.calldata_string, signal_cd, "new_name")
    attempt("signal's source through its parameters", v.calldata_source, signal_cd, "source")
    v.vyn_scene_release(dying)
    v.vyn_wait_for_destroy_queue()
    attempt("scene of an item asked for while the scene goes", lambda: late["scene"])
    attempt("parent of a filter asked for while the parent goes", lambda: late["parent"])
    v.vyn_sceneitem_release(dying_item)
    v.vyn_source_release(dying_filter)
    gc.collect()
