/*
 * Counts this user's processes whose executable sits in a bundle with a given identifier by
 * walking /proc. Each numeric entry owned by the caller's user id is examined. Its exe link is
 * resolved and cut back to the Contents folder, and that folder's Info.plist identifier is
 * compared with the one asked for.
 */
#include "running_apps.h"
#include "bundle.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <util/bmem.h>

static bool process_belongs_to(const char *pid, const char *identifier)
{
    char link[64];
    char exe[PATH_MAX];
    char *slash, *contents, *found;
    ssize_t len;
    bool match;

    snprintf(link, sizeof(link), "/proc/%s/exe", pid);
    len = readlink(link, exe, sizeof(exe) - 1);
    if (len <= 0)
        return false;
    exe[len] = 0;

    /* "<bundle>.app/Contents/MacOS/<exe>" */
    slash = strrchr(exe, '/');
    if (!slash)
        return false;
    *slash = 0;
    len = (ssize_t)strlen(exe);
    /* Requires the executable's folder to end in "/Contents/MacOS". Cutting 6 characters drops
       "/MacOS", so "/opt/VYN.app/Contents/MacOS" becomes "/opt/VYN.app/Contents". */
    if (len < 15 || strcmp(exe + len - 15, "/Contents/MacOS") != 0)
        return false;
    exe[len - 6] = 0;
    contents = exe;

    found = vyn_bundle_identifier_of(contents);
    match = found && strcmp(found, identifier) == 0;
    bfree(found);
    return match;
}

size_t vyn_running_apps_count_with_identifier(const char *identifier)
{
    DIR *proc;
    struct dirent *entry;
    size_t count = 0;
    uid_t uid = getuid();

    if (!identifier)
        return 0;
    proc = opendir("/proc");
    if (!proc)
        return 0;

    while ((entry = readdir(proc)) != NULL) {
        char path[300];
        struct stat st;
        /* Only entries starting with a digit name processes. */
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        snprintf(path, sizeof(path), "/proc/%s", entry->d_name);
        if (stat(path, &st) != 0 || st.st_uid != uid)
            continue;
        if (process_belongs_to(entry->d_name, identifier))
            count++;
    }
    closedir(proc);
    return count;
}
