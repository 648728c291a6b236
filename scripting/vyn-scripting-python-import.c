/* Finding and binding Python at run time. The caller names the installation
 * folder (the prefix Python was installed under, such as /usr); the library
 * file is looked for in the folder's multiarch and plain library folders and
 * in the folder itself, newest version first. Only an absolute folder is
 * searched: a relative or empty one would make the search, and thus the code
 * that runs, depend on the current directory. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <util/base.h>
#include <util/dstr.h>
#include <util/platform.h>

#include "vyn-scripting-python-import.h"

#define VYN_PY_DEFINE(name) __typeof__(name) *Import_##name = NULL;
VYN_PY_NAMES(VYN_PY_DEFINE, VYN_PY_DEFINE)
#undef VYN_PY_DEFINE

#define NEWEST_MINOR 11
#define OLDEST_MINOR 6

#ifndef VYN_LIBRARY_ARCHITECTURE
#define VYN_LIBRARY_ARCHITECTURE ""
#endif

static void *python_lib = NULL;
/* The library opened a second time, with its symbols made global. */
static void *python_lib_global = NULL;

/* Library folders under the installation folder, in search order. */
static const char *library_folders[] = {"lib/" VYN_LIBRARY_ARCHITECTURE "/", "lib/", ""};

/* The opened library, or null: every name of one version in every folder;
 * *path is the file opened. */
static void *open_version(const char *dir, int minor, struct dstr *path)
{
    /* Before 3.8 the library carried the "m" of its build flags. */
    const char *names[] = {"libpython3.%d.so.1.0", "libpython3.%dm.so.1.0"};
    void *lib = NULL;

    for (size_t f = 0; !lib && f < sizeof(library_folders) / sizeof(library_folders[0]); f++) {
        if (strcmp(library_folders[f], "lib//") == 0)
            continue;
        for (size_t n = 0; !lib && n < sizeof(names) / sizeof(names[0]); n++) {
            dstr_printf(path, "%s%s", dir, library_folders[f]);
            dstr_catf(path, names[n], minor);
            if (access(path->array, F_OK) == 0)
                lib = os_dlopen(path->array);
        }
    }
    return lib;
}

static bool bind_name(const char *name, void **ptr, bool required)
{
    *ptr = os_dlsym(python_lib, name);
    if (!*ptr && required) {
        blog(LOG_WARNING, "[Python] Failed to import: %s", name);
        return false;
    }
    return true;
}

static bool bind_names(int minor)
{
    bool ok = true;
    /* The thread set-up names exist up to 3.6 only; the two newer names
     * from 3.9 on. */
    bool old_threads = minor <= 6;
    bool new_api = minor >= 9;

#define VYN_PY_BIND(name) ok = ok && bind_name(#name, (void **)&Import_##name, true);
#define VYN_PY_BIND_OPTIONAL(name)                                                                                     \
    ok = ok && bind_name(#name, (void **)&Import_##name,                                                               \
                         strcmp(#name, "PyCMethod_New") == 0 || strcmp(#name, "PyType_GetFlags") == 0 ? new_api        \
                                                                                                      : old_threads);
    VYN_PY_NAMES(VYN_PY_BIND, VYN_PY_BIND_OPTIONAL)
#undef VYN_PY_BIND
#undef VYN_PY_BIND_OPTIONAL
    return ok;
}

static void clear_names(void)
{
#define VYN_PY_CLEAR(name) Import_##name = NULL;
    VYN_PY_NAMES(VYN_PY_CLEAR, VYN_PY_CLEAR)
#undef VYN_PY_CLEAR
}

bool import_python(const char *python_dir, struct python_version *version)
{
    struct dstr dir = {0};
    struct dstr path = {0};
    bool ok = false;

    if (!version) {
        blog(LOG_DEBUG, "[Python] Invalid python_version pointer provided.");
        return false;
    }

    /* A library left open by a set-up that failed before its interpreter
     * started is searched for again. */
    close_python_library();

    dstr_copy(&dir, python_dir ? python_dir : "");
    dstr_replace(&dir, "\\", "/");
    if (!dstr_is_empty(&dir))
        dstr_cat_ch(&dir, '/');

    if (dstr_is_empty(&dir) || dir.array[0] != '/') {
        blog(LOG_WARNING, "[Python] Not searching a Python folder that is not absolute: '%s'",
             dir.array ? dir.array : "");
        goto done;
    }

    int minor;
    for (minor = NEWEST_MINOR; minor >= OLDEST_MINOR && !python_lib; minor--)
        python_lib = open_version(dir.array, minor, &path);
    if (!python_lib) {
        blog(LOG_WARNING, "[Python] Could not load library: %s", dir.array);
        goto done;
    }

    version->major = 3;
    version->minor = minor + 1;
    if (!bind_names(version->minor)) {
        close_python_library();
        goto done;
    }
    /* The interpreter's own extension modules (lib-dynload) expect its
     * symbols to be global, as they are in the python program. */
    python_lib_global = dlopen(path.array, RTLD_LAZY | RTLD_NOLOAD | RTLD_GLOBAL);
    ok = true;

done:
    dstr_free(&path);
    dstr_free(&dir);
    return ok;
}

void close_python_library(void)
{
    if (!python_lib)
        return;
    if (python_lib_global)
        dlclose(python_lib_global);
    os_dlclose(python_lib);
    python_lib = NULL;
    python_lib_global = NULL;
    clear_names();
}
