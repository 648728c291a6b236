# Makes each call of the setting "calls" (objects with "row" and "call", a
# call of a vynpython function without the module's name) with the objects
# source, scene, item (the source's item in the scene), data and array at
# hand, between "begin <row>" and "end <row>"; a caught error is logged as
# "raised <type>: <error>".
import vynpython


def script_load(settings):
    objects = {"vynpython": vynpython}
    objects["source"] = vynpython.vyn_source_create("scripting_test_input", "wrong arguments", None, None)
    objects["scene"] = vynpython.vyn_scene_create("wrong arguments scene")
    objects["item"] = vynpython.vyn_scene_add(objects["scene"], objects["source"])
    objects["data"] = vynpython.vyn_data_create()
    objects["array"] = vynpython.vyn_data_array_create()

    calls = vynpython.vyn_data_get_array(settings, "calls")
    for i in range(vynpython.vyn_data_array_count(calls)):
        entry = vynpython.vyn_data_array_item(calls, i)
        row = vynpython.vyn_data_get_int(entry, "row")
        call = "vynpython." + vynpython.vyn_data_get_string(entry, "call")
        vynpython.vyn_data_release(entry)
        print("begin", row)
        try:
            eval(call, objects)
        except Exception as e:
            print("raised %s: %s" % (type(e).__name__, e))
        print("end", row)
    vynpython.vyn_data_array_release(calls)

    vynpython.vyn_data_array_release(objects["array"])
    vynpython.vyn_data_release(objects["data"])
    vynpython.vyn_scene_release(objects["scene"])
    vynpython.vyn_source_release(objects["source"])
    print("survived")
