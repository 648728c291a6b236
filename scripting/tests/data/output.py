# Output through print, sys.stderr and the log functions.
import sys
import vynpython

print("two", "words")
sys.stdout.write("partial ")
print("line")
vynpython.script_log_no_endl(vynpython.LOG_WARNING, "held ")
vynpython.script_log(vynpython.LOG_WARNING, "and ended")
vynpython.script_log_no_endl(vynpython.LOG_INFO, "first\nsecond\nthird ")
vynpython.script_log(vynpython.LOG_INFO, "done")
vynpython.script_log_no_endl(vynpython.LOG_INFO, "never ended")
