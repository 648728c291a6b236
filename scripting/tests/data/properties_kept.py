# Keeps the properties it hands over, hands the same ones over again, and
# tries to destroy them on every update.
import vynpython

kept = None


def script_properties():
    global kept
    if kept is None:
        kept = vynpython.vyn_properties_create()
        vynpython.vyn_properties_add_bool(kept, "kept", "Kept")
    return kept


def script_update(settings):
    if kept is not None:
        try:
            vynpython.vyn_properties_destroy(kept)
            print("destroying the handed properties released")
        except Exception as e:
            print("destroying the handed properties raised %s: %s" % (type(e).__name__, e))
