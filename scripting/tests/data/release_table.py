# Every kind of release, destroy, close and free the binding offers, each
# given a value that holds a reference (or a block) of the script's own and,
# where the engine lends one, a value only lent to the script. For each case
# it prints "<case> owned <result>", "<case> twice <result>" (the owned value
# again) and "<case> lent <result>", where the result is "released" or
# "raised <type>: <error>". The test holds the sources "A" and "B" in the
# scene "Scene"; it renames "B" once the script is loaded, and the script
# frees the parameters of the signal.
import vynpython as v


def attempt(f, *args):
    try:
        f(*args)
        return "released"
    except Exception as e:
        return "raised %s: %s" % (type(e).__name__, e)


def on_rename(cd):
    print("signal's calldata", attempt(v.calldata_free, cd))


def script_load(settings):
    a = v.vyn_get_source_by_name("A")
    scene_source = v.vyn_get_source_by_name("Scene")
    scene = v.vyn_scene_from_source(scene_source)
    item = v.vyn_scene_find_source(scene, "A")
    cd = v.calldata()
    v.calldata_set_ptr(cd, "source", a)
    output = v.vyn_output_create("null_output", "release test output", None, None)
    encoder = v.vyn_video_encoder_create("vyn_x264", "release test encoder", None, None)
    service = v.vyn_service_create("rtmp_custom", "release test service", None, None)
    v.vyn_output_set_video_encoder(output, encoder)
    v.vyn_output_set_service(output, service)
    library = v.os_dlopen("libm.so.6")
    props = v.vyn_properties_create()
    group = v.vyn_properties_add_group(props, "group", "Group", v.VYN_GROUP_NORMAL, v.vyn_properties_create())
    files = v.vyn_missing_files_create()
    v.vyn_missing_files_add_file(files, v.vyn_missing_file_create("/missing", None, 0, None, None))

    cases = [
        ("scene's source", v.vyn_source_release, lambda: v.vyn_get_source_by_name("A"),
         lambda: v.vyn_scene_get_source(scene)),
        ("item's source", v.vyn_source_release, lambda: v.vyn_source_get_ref(v.vyn_sceneitem_get_source(item)),
         lambda: v.vyn_sceneitem_get_source(item)),
        ("signal's source", v.vyn_source_release, lambda: v.vyn_get_source_by_name("B"),
         lambda: v.calldata_source(cd, "source")),
        ("scene", v.vyn_scene_release, lambda: v.vyn_scene_get_ref(scene),
         lambda: v.vyn_scene_from_source(scene_source)),
        ("item", v.vyn_sceneitem_release, lambda: v.vyn_scene_sceneitem_from_source(scene, a),
         lambda: v.vyn_scene_find_source(scene, "A")),
        ("settings", v.vyn_data_release, lambda: v.vyn_source_get_settings(a), lambda: settings),
        ("array", v.vyn_data_array_release, v.vyn_data_array_create, None),
        ("weak source", v.vyn_weak_source_release, lambda: v.vyn_source_get_weak_source(a), None),
        ("encoder", v.vyn_encoder_release, lambda: v.vyn_output_get_video_encoder(output), None),
        ("output", v.vyn_output_release, lambda: v.vyn_output_get_ref(output), None),
        ("service", v.vyn_service_release, lambda: v.vyn_service_get_ref(service),
         lambda: v.vyn_output_get_service(output)),
        ("properties", v.vyn_properties_destroy, v.vyn_properties_create,
         lambda: v.vyn_property_group_content(group)),
        ("signal handler", v.signal_handler_destroy, v.signal_handler_create,
         lambda: v.vyn_source_get_signal_handler(a)),
        ("procedure handler", v.proc_handler_destroy, v.proc_handler_create,
         lambda: v.vyn_source_get_proc_handler(a)),
        ("directory", v.os_closedir, lambda: v.os_opendir(script_path()), None),
        ("library", v.os_dlclose, lambda: v.os_dlopen("libm.so.6"), lambda: v.os_dlsym(library, "cos")),
        ("memory", v.bfree, lambda: v.bmalloc(16), lambda: v.calldata_ptr(cd, "source")),
        ("missing file", v.vyn_missing_file_release, lambda: v.vyn_missing_file_create("/gone", None, 0, None, None),
         lambda: v.vyn_missing_files_get_file(files, 0)),
        ("missing files", v.vyn_missing_files_destroy, v.vyn_missing_files_create, None),
        ("sleep inhibitor", v.os_inhibit_sleep_destroy, lambda: v.os_inhibit_sleep_create("release test"), None),
        ("processor usage", v.os_cpu_usage_info_destroy, v.os_cpu_usage_info_start, None),
        ("fader", v.vyn_fader_destroy, lambda: v.vyn_fader_create(0), None),
        ("volume meter", v.vyn_volmeter_destroy, lambda: v.vyn_volmeter_create(0), None),
        ("view", v.vyn_view_destroy, v.vyn_view_create, None),
    ]
    for name, release, owned, lent in cases:
        obj = owned()
        print(name, "owned", attempt(release, obj))
        print(name, "twice", attempt(release, obj))
        if lent:
            print(name, "lent", attempt(release, lent()))

    # A structure the script made goes with its object, never through the
    # engine.
    print("glob made by the script", attempt(v.os_globfree, v.os_glob_t()))
    print("vertex data made by the script", attempt(v.gs_vertex_data_destroy, v.vertex_data()))
    # A void pointer is freed only as the kind of block it is.
    print("source as memory", attempt(v.bfree, a))
    print("library as memory", attempt(v.bfree, library))
    block = v.bmalloc(8)
    print("memory as library", attempt(v.os_dlclose, block))

    # A reference added to a lent value is the script's to release, once per
    # reference.
    v.vyn_sceneitem_addref(item)
    v.vyn_sceneitem_addref(item)
    print("added references %s, %s, %s" % (attempt(v.vyn_sceneitem_release, item),
                                           attempt(v.vyn_sceneitem_release, item),
                                           attempt(v.vyn_sceneitem_release, item)))
    # Texts the engine copies for the script are freed once they are the
    # script's.
    print("copied %s and %s" % (v.bstrdup("text"), v.bstrdup_n("text", 2)))
    # A reallocated block is given up for the new one.
    grown = v.brealloc(block, 64)
    print("reallocated %s, %s" % (attempt(v.bfree, block), attempt(v.bfree, grown)))
    # What a group or a list took over is theirs to free.
    content = v.vyn_properties_create()
    v.vyn_properties_add_group(props, "second", "Second", v.VYN_GROUP_NORMAL, content)
    print("group content", attempt(v.vyn_properties_destroy, content))
    # Freeing parameters of the script's own empties them and leaves them
    # usable; the parameters of a signal are only lent.
    print("calldata %s, %s" % (attempt(v.calldata_free, cd), attempt(v.calldata_free, cd)))
    b = v.vyn_get_source_by_name("B")
    v.signal_handler_connect(v.vyn_source_get_signal_handler(b), "rename", on_rename)
    v.vyn_source_release(b)
    # A list of objects to release holds only the script's own.
    print("list with a lent source", attempt(v.source_list_release, [v.vyn_scene_get_source(scene)]))

    # The host's objects are whole.
    # (item's value was emptied with the last reference the script added)
    top = v.vyn_scene_find_source(scene, "A")
    print("the scene shows %s in %s" % (v.vyn_source_get_name(v.vyn_sceneitem_get_source(top)),
                                        v.vyn_source_get_name(v.vyn_scene_get_source(scene))))
    print("the output keeps its service", v.vyn_output_get_service(output) is not None)

    v.vyn_properties_destroy(props)
    v.vyn_missing_files_destroy(files)
    v.os_dlclose(library)
    v.vyn_output_release(output)
    v.vyn_encoder_release(encoder)
    v.vyn_service_release(service)
    v.vyn_source_release(scene_source)
    v.vyn_source_release(a)
