# The same function registered twice for events, one that drops itself on
# its first event, and a save callback that writes into the saved data.
import vynpython


def on_event(event):
    print("event", event)


def once(event):
    print("once", event)
    vynpython.remove_current_callback()


def on_save(data, saving):
    print("save", saving)
    if saving:
        vynpython.vyn_data_set_string(data, "from_script", "kept")


def script_load(settings):
    vynpython.vyn_frontend_add_event_callback(on_event)
    vynpython.vyn_frontend_add_event_callback(on_event)
    vynpython.vyn_frontend_add_event_callback(once)
    vynpython.vyn_frontend_add_save_callback(on_save)
    vynpython.vyn_frontend_add_event_callback(print)


def script_update(settings):
    if vynpython.vyn_data_get_bool(settings, "remove_one"):
        vynpython.vyn_frontend_remove_event_callback(on_event)
    if vynpython.vyn_data_get_bool(settings, "remove_save"):
        vynpython.vyn_frontend_remove_save_callback(on_save)
