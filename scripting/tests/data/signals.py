# Signals of a source and the global signals of its handler.
import vynpython

source = None


def renamed(cd):
    print("renamed to", vynpython.calldata_string(cd, "new_name"))
    missing = vynpython.calldata_source(cd, "missing")
    print("missing", missing)


def any_signal(name, cd):
    if name == "rename":
        print("global", name)


def script_load(settings):
    global source
    source = vynpython.vyn_get_source_by_name("watched")
    handler = vynpython.vyn_source_get_signal_handler(source)
    vynpython.signal_handler_connect(handler, "rename", renamed)
    vynpython.signal_handler_connect_global(handler, any_signal)


def script_update(settings):
    if vynpython.vyn_data_get_bool(settings, "disconnect"):
        handler = vynpython.vyn_source_get_signal_handler(source)
        vynpython.signal_handler_disconnect(handler, "rename", renamed)
        vynpython.signal_handler_disconnect_global(handler, any_signal)


def script_unload():
    vynpython.vyn_source_release(source)
