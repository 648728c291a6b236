# Timers at 100 and 60 ms (the second removes itself at its first run), one
# due every frame, and one with a negative interval that is never due.
import vynpython

count = 0


def every100():
    global count
    count += 1
    print("t100", count)


def once60():
    print("t60")
    vynpython.remove_current_callback()


def ticked(seconds):
    print("ticked")


vynpython.timer_add(every100, 100)
vynpython.timer_add(once60, 60)
vynpython.timer_add(lambda: print("zero"), 0)
vynpython.timer_add(lambda: print("negative"), -20)

# Removers look at every callback of the script, whatever its kind.
vynpython.vyn_add_tick_callback(ticked)
vynpython.timer_remove(ticked)


def script_update(settings):
    if vynpython.vyn_data_get_bool(settings, "stop"):
        vynpython.timer_remove(every100)
