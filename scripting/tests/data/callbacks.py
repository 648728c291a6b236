# Which callables each function accepts, what the wrong arguments raise, and
# the results of the hotkey and property callbacks.
import vynpython


class Holder:
    def method(self, seconds):
        print("method tick")


ticks = 0


def script_load(settings):
    def tick(seconds):
        global ticks
        ticks += 1
        print("tick", ticks)
        if ticks == 2:
            vynpython.vyn_remove_tick_callback(tick)

    vynpython.vyn_add_tick_callback(tick)
    vynpython.vyn_add_tick_callback(lambda seconds: print("lambda tick"))
    vynpython.vyn_add_tick_callback(Holder().method)

    for call in (lambda: vynpython.timer_add("x"), lambda: vynpython.vyn_add_tick_callback()):
        try:
            call()
        except TypeError as e:
            print("TypeError", e)

    print("builtin hotkey", vynpython.vyn_hotkey_register_frontend("py.builtin", "Builtin", print))
    hotkey = vynpython.vyn_hotkey_register_frontend("py.hotkey", "Hotkey", lambda pressed: print("pressed", pressed))
    print("hotkey valid", hotkey != 18446744073709551615)


def returns_true(props, prop):
    print("true button")
    return True


def returns_one(props, prop):
    print("one button")
    return 1


def modified(props, prop, settings):
    print("modified", vynpython.vyn_data_get_int(settings, "value"))
    return True


def script_properties():
    props = vynpython.vyn_properties_create()
    vynpython.vyn_properties_add_button(props, "true", "True", returns_true)
    vynpython.vyn_properties_add_button(props, "one", "One", returns_one)
    prop = vynpython.vyn_properties_add_int(props, "value", "Value", 0, 10, 1)
    vynpython.vyn_property_set_modified_callback(prop, modified)
    return props
