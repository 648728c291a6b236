# A timer added at the top level of a file that then fails leaves nothing
# behind.
import vynpython


def fired():
    print("fired")


vynpython.timer_add(fired, 0)
raise RuntimeError("top level failed")
