# Hooks that raise; the script stays loaded and its tick runs again.
ticks = 0


def script_description():
    return "Still described"


def script_load(settings):
    nonexistent_function()


def script_tick(seconds):
    global ticks
    ticks += 1
    print("tick", ticks)
    raise ValueError("tick failed")


def script_properties():
    return 42
