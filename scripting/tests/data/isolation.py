# Shows which file runs, under which module name, and whether its folder was
# put on the module search path.
import sys

print("module", __name__, "file", __file__.rsplit("/", 1)[-1])
print("folder on path", any(p.rstrip("/") == __file__.rsplit("/", 1)[0] for p in sys.path))
