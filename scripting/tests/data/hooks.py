# Every hook prints its name, so the order of the hooks shows in the log.
import vynpython


def script_defaults(settings):
    print("defaults")
    vynpython.vyn_data_set_default_string(settings, "greeting", "hello")


def script_description():
    print("description")
    return "Hooks test"


def script_load(settings):
    print("load", vynpython.vyn_data_get_string(settings, "greeting"))


def script_update(settings):
    print("update", vynpython.vyn_data_get_int(settings, "count"))


def script_save(settings):
    print("save")
    vynpython.vyn_data_set_bool(settings, "saved", True)


def script_properties():
    props = vynpython.vyn_properties_create()
    vynpython.vyn_properties_add_bool(props, "enabled", "Enabled")
    return props


def script_unload():
    print("unload")
    print("dir", script_path())
