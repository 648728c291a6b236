/*
 * Implements the Linux side of the platform helpers: paths, file reads and writes, folder
 * listings, formatted file names, clocks, machine facts, sleep inhibition, shared libraries and
 * wide text. Helpers that tests control consult the fakes at the top first, through failing_path
 * for file operations and through fake_value or the atomics for values. Only then do they ask the
 * system. Safe writes go through write_safe: it clears leftovers of killed saves and creates a
 * uniquely named temporary file beside the target. A callback fills it, it is synced, and
 * os_safe_replace links the old file to the backup and renames the temporary over the target.
 */
#define _GNU_SOURCE

#include "platform.h"
#include "platform-testing.h"
#include "platform-write.h"
#include "base.h"
#include "bmem.h"
#include "safe-file.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

/* ---------------------------------------------------------------------------
 * Test controls */

static atomic_uint_fast64_t fake_time_ns;
/* Bits of os_testing_failure that currently fail; failing_path reads them atomically on every
   call. */
static atomic_uint fail_mask;
/* Faked core counts; 0 means the real count is used. */
static atomic_int fake_physical_cores;
static atomic_int fake_logical_cores;

/* Values whose 0 is meaningful are kept with a "set" flag under one lock. */
static pthread_mutex_t fake_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Each _set flag says whether the value after it replaces the real one; they are written under
   fake_mutex and read through fake_value. */
static bool fake_local_time_set;
static struct tm fake_local_time;
static bool fake_cpu_usage_set;
static double fake_cpu_usage;
static bool fake_resident_size_set;
static uint64_t fake_resident_size;
static bool fake_free_disk_space_set;
static uint64_t fake_free_disk_space;
static bool fake_emulation_set;
static bool fake_emulation;
/* A strdup copy, so it is released with free and not bfree; null means no fake root. */
static char *fake_config_root;

/* Stored atomically because os_gettime_ns and os_sleepto_ns read it without the lock; 0 turns the
   fake clock off. */
void os_testing_set_time_ns(uint64_t ns)
{
    atomic_store(&fake_time_ns, ns);
}

void os_testing_set_local_time(const struct tm *local_time)
{
    pthread_mutex_lock(&fake_mutex);
    fake_local_time_set = local_time != NULL;
    /* The struct is copied, so the caller's tm need not outlive the call. */
    if (local_time)
        fake_local_time = *local_time;
    pthread_mutex_unlock(&fake_mutex);
}

void os_testing_set_cpu_usage(const double *percent)
{
    pthread_mutex_lock(&fake_mutex);
    fake_cpu_usage_set = percent != NULL;
    fake_cpu_usage = percent ? *percent : 0.0;
    pthread_mutex_unlock(&fake_mutex);
}

void os_testing_set_proc_resident_size(const uint64_t *bytes)
{
    pthread_mutex_lock(&fake_mutex);
    fake_resident_size_set = bytes != NULL;
    fake_resident_size = bytes ? *bytes : 0;
    pthread_mutex_unlock(&fake_mutex);
}

void os_testing_set_free_disk_space(const uint64_t *bytes)
{
    pthread_mutex_lock(&fake_mutex);
    fake_free_disk_space_set = bytes != NULL;
    fake_free_disk_space = bytes ? *bytes : 0;
    pthread_mutex_unlock(&fake_mutex);
}

void os_testing_set_cores(int physical, int logical)
{
    /* Negative counts are stored as 0, which means the real count. */
    atomic_store(&fake_physical_cores, physical > 0 ? physical : 0);
    atomic_store(&fake_logical_cores, logical > 0 ? logical : 0);
}

void os_testing_set_emulation_status(const bool *translated)
{
    pthread_mutex_lock(&fake_mutex);
    fake_emulation_set = translated != NULL;
    fake_emulation = translated ? *translated : false;
    pthread_mutex_unlock(&fake_mutex);
}

void os_testing_set_config_root(const char *path)
{
    pthread_mutex_lock(&fake_mutex);
    /* The old copy is released and the new one taken under the lock, so config_root never reads a
       freed root. */
    free(fake_config_root);
    fake_config_root = path ? strdup(path) : NULL;
    pthread_mutex_unlock(&fake_mutex);
}

void os_testing_set_failures(unsigned int failures)
{
    atomic_store(&fail_mask, failures);
}

void os_testing_reset(void)
{
    os_testing_set_time_ns(0);
    os_testing_set_local_time(NULL);
    os_testing_set_cpu_usage(NULL);
    os_testing_set_proc_resident_size(NULL);
    os_testing_set_free_disk_space(NULL);
    os_testing_set_cores(0, 0);
    os_testing_set_emulation_status(NULL);
    os_testing_set_config_root(NULL);
    os_testing_set_failures(0);
}

/* True when a test made the operation fail. Reads, writes and renames also
 * honour the fault hook of util/safe-file.h, so one hook makes the settings
 * files and these helpers fail alike. */
static bool failing_path(unsigned int op, const char *path)
{
    /* The mask is checked first for every operation. Only reads, writes and renames then ask the
       safe-file hook, with a null path when called through failing. Every other operation fails
       only through the mask. */
    bool fail = (atomic_load(&fail_mask) & op) != 0;
    if (!fail && op == OS_TESTING_FAIL_READ)
        fail = safe_file_should_fail(SAFE_FILE_READ, path);
    else if (!fail && op == OS_TESTING_FAIL_WRITE)
        fail = safe_file_should_fail(SAFE_FILE_WRITE, path);
    else if (!fail && op == OS_TESTING_FAIL_RENAME)
        fail = safe_file_should_fail(SAFE_FILE_RENAME, path);
    /* Callers that report errno see an I/O error rather than a stale value. */
    if (fail)
        errno = EIO;
    return fail;
}

static bool failing(unsigned int op)
{
    return failing_path(op, NULL);
}

/* Copies size bytes out under the lock so a reader never sees a value half set by another thread;
   when the flag is clear out is left untouched. */
static bool fake_value(const bool *set, const void *value, void *out, size_t size)
{
    bool found;
    pthread_mutex_lock(&fake_mutex);
    found = *set;
    if (found)
        memcpy(out, value, size);
    pthread_mutex_unlock(&fake_mutex);
    return found;
}

/* ---------------------------------------------------------------------------
 * Small string helpers */

/* Joins up to three parts into dst; -1 when it does not fit. */
static int join_path(char *dst, size_t size, const char *a, const char *b, const char *c)
{
    int len;
    if (!dst || !size)
        return -1;
    len = snprintf(dst, size, "%s%s%s", a ? a : "", b ? b : "", c ? c : "");
    /* snprintf returns the length it wanted, so a result of size or more means truncation.
       Example: size 8 with parts "abc", "/" and "defg" needs 8 bytes plus the terminator, so dst
       is emptied and -1 returned. */
    if (len < 0 || (size_t)len >= size) {
        dst[0] = 0;
        return -1;
    }
    return len;
}

static char *join_path_ptr(const char *a, const char *b, const char *c)
{
    size_t la = a ? strlen(a) : 0, lb = b ? strlen(b) : 0, lc = c ? strlen(c) : 0;
    /* Null parts count as empty; the caller frees the bmalloc'd result. */
    char *out = bmalloc(la + lb + lc + 1);
    memcpy(out, a ? a : "", la);
    memcpy(out + la, b ? b : "", lb);
    memcpy(out + la + lb, c ? c : "", lc);
    out[la + lb + lc] = 0;
    return out;
}

/* ---------------------------------------------------------------------------
 * Paths */

/* The per-user configuration root without a trailing slash, or false. */
static bool config_root(char *dst, size_t size)
{
    const char *xdg = getenv("XDG_CONFIG_HOME");
    const char *home;

    /* Sources in order: the test failure, the fake root, an absolute XDG_CONFIG_HOME, then HOME
       plus "/.config". */
    if (failing(OS_TESTING_FAIL_CONFIG_PATH))
        return false;
    pthread_mutex_lock(&fake_mutex);
    const bool faked = fake_config_root != NULL;
    /* A fake root that is empty or too long gives false instead of falling back to the
       environment; the lock covers only the copy. */
    const bool fits = faked && join_path(dst, size, fake_config_root, NULL, NULL) > 0;
    pthread_mutex_unlock(&fake_mutex);
    if (faked)
        return fits;
    /* Only an absolute XDG_CONFIG_HOME counts, as the base-directory rules say. */
    if (xdg && xdg[0] == '/')
        return join_path(dst, size, xdg, NULL, NULL) > 0;
    home = getenv("HOME");
    if (!home || !*home)
        return false;
    return join_path(dst, size, home, "/.config", NULL) > 0;
}

int os_get_config_path(char *dst, size_t size, const char *name)
{
    char root[PATH_MAX];
    if (!config_root(root, sizeof(root))) {
        if (dst && size)
            dst[0] = 0;
        return -1;
    }
    /* Returns the length written, or -1 on failure or truncation; an empty name gives the root
       itself. */
    if (!name || !*name)
        return join_path(dst, size, root, NULL, NULL);
    return join_path(dst, size, root, "/", name);
}

char *os_get_config_path_ptr(const char *name)
{
    char root[PATH_MAX];
    if (!config_root(root, sizeof(root)))
        return NULL;
    if (!name || !*name)
        return bstrdup(root);
    return join_path_ptr(root, "/", name);
}

static const char program_data_root[] = "/usr/local/share";

int os_get_program_data_path(char *dst, size_t size, const char *name)
{
    if (!name || !*name)
        return join_path(dst, size, program_data_root, NULL, NULL);
    return join_path(dst, size, program_data_root, "/", name);
}

char *os_get_program_data_path_ptr(const char *name)
{
    if (!name || !*name)
        return bstrdup(program_data_root);
    return join_path_ptr(program_data_root, "/", name);
}

char *os_get_executable_path_ptr(const char *name)
{
    char exe[PATH_MAX];
    /* readlink does not terminate its result, so one byte is kept for the NUL added below. */
    ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    char *slash;

    if (len <= 0) {
        blog(LOG_ERROR, "os_get_executable_path_ptr: cannot read the executable path: %s", strerror(errno));
        return NULL;
    }
    exe[len] = 0;
    slash = strrchr(exe, '/');
    /* The slash stays, so name follows it directly: "/opt/app/bin/prog" with name "data" gives
       "/opt/app/bin/data", and a null name gives the folder. */
    if (slash)
        slash[1] = 0;
    return join_path_ptr(exe, name, NULL);
}

size_t os_get_abs_path(const char *path, char *abspath, size_t size)
{
    char resolved[PATH_MAX];
    size_t len;

    if (!abspath || !size)
        return 0;
    abspath[0] = 0;
    /* realpath needs a path that exists. Any failure, or a result that does not fit, returns 0
       with abspath empty. */
    if (!path || !*path || !realpath(path, resolved))
        return 0;
    len = strlen(resolved);
    if (len >= size)
        return 0;
    memcpy(abspath, resolved, len + 1);
    return len;
}

char *os_get_abs_path_ptr(const char *path)
{
    char resolved[PATH_MAX];
    if (!path || !*path || !realpath(path, resolved))
        return NULL;
    return bstrdup(resolved);
}

/* ---------------------------------------------------------------------------
 * Files */

static bool mode_writes(const char *mode)
{
    /* Any of w, a or + counts as writing, so "r+" falls under the write failure for tests. */
    return strpbrk(mode, "wa+") != NULL;
}

FILE *os_fopen(const char *path, const char *mode)
{
    if (!path || !mode)
        return NULL;
    /* The failure asked for follows the mode, so tests can fail reads and writes separately. */
    if (failing_path(mode_writes(mode) ? OS_TESTING_FAIL_WRITE : OS_TESTING_FAIL_READ, path))
        return NULL;
    return fopen(path, mode);
}

int64_t os_fgetsize(FILE *file)
{
    struct stat st;
    if (!file || fstat(fileno(file), &st) != 0)
        return -1;
    return (int64_t)st.st_size;
}

int64_t os_get_file_size(const char *path)
{
    struct stat st;
    if (!path || failing_path(OS_TESTING_FAIL_READ, path) || stat(path, &st) != 0)
        return -1;
    return (int64_t)st.st_size;
}

bool os_file_exists(const char *path)
{
    /* access with F_OK follows symbolic links, so a link whose target is gone counts as missing. */
    return path && access(path, F_OK) == 0;
}

char *os_quick_read_utf8_file(const char *path)
{
    FILE *file = os_fopen(path, "rb");
    char *text;
    size_t capacity = 4096, len = 0, got;

    if (!file)
        return NULL;
    /* Read to the end rather than trusting the size: the file may grow, and
     * some files (pipes, /proc) report no size at all. */
    text = bmalloc(capacity);
    /* One byte always stays free for the terminator. When that free room is used up the buffer
       doubles, so the first pass reads at most 4095 bytes. */
    while ((got = fread(text + len, 1, capacity - len - 1, file)) > 0) {
        len += got;
        if (capacity - len - 1 == 0) {
            capacity *= 2;
            text = brealloc(text, capacity);
        }
    }
    /* A read error discards everything read so far; a clean end of file does not. */
    if (ferror(file)) {
        blog(LOG_WARNING, "os_quick_read_utf8_file: failed to read '%s'", path);
        fclose(file);
        bfree(text);
        return NULL;
    }
    fclose(file);
    text[len] = 0;
    /* A UTF-8 byte order mark is dropped. Moving len - 2 bytes shifts the len - 3 text bytes
       together with the terminator. */
    if (len >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        memmove(text, text + 3, len - 2);
    return text;
}

struct text_to_write {
    const char *str;
    size_t len;
    /* Whether a UTF-8 byte order mark is written before str. */
    bool marker;
};

static bool write_text(FILE *file, void *param)
{
    const struct text_to_write *text = param;
    /* Short-circuit: the text is not written when writing the mark fails. */
    return (!text->marker || fwrite("\xEF\xBB\xBF", 1, 3, file) == 3) &&
           fwrite(text->str, 1, text->len, file) == text->len;
}

/* Syncs what was written and closes the file; true when all of it is on
 * disk. */
static bool sync_and_close(FILE *file, bool ok)
{
    /* ok is the right operand in each step, so fflush, fsync and fclose all run after a failure
       and the file is always closed. fflush comes first so fsync covers the stdio buffer. */
    ok = fflush(file) == 0 && ok;
    /* The data must be on disk before a rename can make it the real file. */
    ok = fsync(fileno(file)) == 0 && ok;
    ok = fclose(file) == 0 && ok;
    return ok;
}

bool os_quick_write_utf8_file(const char *path, const char *str, size_t len, bool marker)
{
    FILE *file;

    if (!path || !str)
        return false;
    /* Writes in place: "wb" truncates the old file at once, unlike the safe variants. */
    file = os_fopen(path, "wb");
    if (!file)
        return false;
    /* A len of 0 means the text runs to its terminator. */
    struct text_to_write text = {str, len ? len : strlen(str), marker};
    return sync_and_close(file, write_text(file, &text));
}

/* A name no other writer uses: the process, a counter and random bits
 * (read back by temp_name_writer). */
static char *unique_temp_name(const char *path, const char *temp_ext)
{
    /* Shared by all threads; the atomic increment gives every call in this process a different
       number. */
    static atomic_uint_fast64_t counter;
    uint64_t noise = 0;
    char suffix[64];

    /* Falls back to the clock mixed with a stack address when the kernel has no random bytes
       ready. */
    if (getrandom(&noise, sizeof(noise), GRND_NONBLOCK) != (ssize_t)sizeof(noise))
        noise = os_gettime_ns() ^ ((uint64_t)(uintptr_t)&noise << 17);
    /* This layout of process id, counter and 16 lower-case hex digits must match what
       temp_name_writer accepts, or leftovers would never be recognised. */
    snprintf(suffix, sizeof(suffix), "%ld-%llu-%016llx", (long)getpid(),
             (unsigned long long)atomic_fetch_add(&counter, 1), (unsigned long long)noise);
    size_t lp = strlen(path), le = strlen(temp_ext), ls = strlen(suffix);
    /* Room for path, two dots, the extension, the suffix and the terminator. */
    char *name = bmalloc(lp + le + ls + 3);
    snprintf(name, lp + le + ls + 3, "%s.%s.%s", path, temp_ext, suffix);
    return name;
}

FILE *os_create_temp_beside(const char *path, const char *temp_ext, int mode, char **temp_path)
{
    if (temp_path)
        *temp_path = NULL;
    if (!path || !temp_ext || !*temp_ext || !temp_path || failing_path(OS_TESTING_FAIL_WRITE, path))
        return NULL;

    /* Only a name collision (EEXIST) leads to another attempt with a fresh name; after 16
       collisions errno is EEXIST. */
    for (int attempt = 0; attempt < 16; attempt++) {
        char *name = unique_temp_name(path, temp_ext);
        int fd;
        FILE *file;

        /* The test hook is asked again with the actual temporary name. */
        if (failing_path(OS_TESTING_FAIL_WRITE, name)) {
            bfree(name);
            return NULL;
        }
        /* Created here and now, never opened if it already exists: no other
         * writer, thread or process, can share or truncate it. Owner-only
         * until the requested bits are set, so nothing is readable before. */
        fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode >= 0 ? S_IRUSR | S_IWUSR : 0666);
        /* errno is saved first so that freeing the name cannot change the reported error. */
        if (fd < 0) {
            int err = errno;
            bfree(name);
            if (err == EEXIST)
                continue;
            errno = err;
            return NULL;
        }
        /* fchmod sets the requested bits exactly, without the umask that open applies. With a
           negative mode the file keeps 0666 less the umask. */
        if (mode >= 0 && fchmod(fd, (mode_t)mode) != 0) {
            int err = errno;
            close(fd);
            unlink(name);
            bfree(name);
            errno = err;
            return NULL;
        }
        /* On success the FILE owns fd, and the caller owns *temp_path and frees it with bfree. */
        file = fdopen(fd, "wb");
        if (!file) {
            close(fd);
            unlink(name);
            bfree(name);
            return NULL;
        }
        *temp_path = name;
        return file;
    }
    errno = EEXIST;
    return NULL;
}

static bool write_safe(const char *path, os_write_file_cb write, void *param, const char *temp_ext,
                       const char *backup_ext, int mode)
{
    char *temp_path = NULL, *backup_path = NULL;
    struct stat st;
    FILE *file;
    bool ok;

    /* Needs a path, a callback and a non-empty temporary extension. */
    if (!path || !write || !temp_ext || !*temp_ext)
        return false;
    /* Saves of this file that were killed before they finished left their
     * files beside it; nothing else ever removes them. */
    os_remove_stale_temps(path, temp_ext, backup_ext);
    /* The new file replaces the old one with the old one's permissions, so a
     * file its owner keeps private stays private. */
    if (mode < 0 && stat(path, &st) == 0)
        mode = (int)(st.st_mode & 07777);
    file = os_create_temp_beside(path, temp_ext, mode, &temp_path);
    /* When write fails, the temporary file is still synced and closed and then removed; the target
       is not touched on this path. */
    if (!file || !sync_and_close(file, write(file, param))) {
        blog(LOG_WARNING, "os_quick_write_utf8_file_safe: failed to write a temporary file for '%s'", path);
        if (temp_path)
            os_unlink(temp_path);
        bfree(temp_path);
        return false;
    }
    /* The backup is named path.backup_ext; no backup is kept for a null or empty extension. */
    if (backup_ext && *backup_ext)
        backup_path = join_path_ptr(path, ".", backup_ext);
    ok = os_safe_replace(path, temp_path, backup_path) == 0;
    if (!ok) {
        blog(LOG_WARNING, "os_quick_write_utf8_file_safe: failed to replace '%s'", path);
        /* The temporary file goes when the replace fails. When the backup step failed, the target
           is still the old file. */
        os_unlink(temp_path);
    }
    bfree(temp_path);
    bfree(backup_path);
    return ok;
}

static bool write_text_safe(const char *path, const char *str, size_t len, bool marker, const char *temp_ext,
                            const char *backup_ext, int mode)
{
    if (!str)
        return false;
    /* A len of 0 again means the whole string. */
    struct text_to_write text = {str, len ? len : strlen(str), marker};
    return write_safe(path, write_text, &text, temp_ext, backup_ext, mode);
}

bool os_quick_write_utf8_file_safe(const char *path, const char *str, size_t len, bool marker, const char *temp_ext,
                                   const char *backup_ext)
{
    /* -1 keeps the permissions of the file being replaced. */
    return write_text_safe(path, str, len, marker, temp_ext, backup_ext, -1);
}

bool os_quick_write_utf8_file_private(const char *path, const char *str, size_t len, bool marker, const char *temp_ext,
                                      const char *backup_ext)
{
    /* Always owner read and write only, whatever the old file had. */
    return write_text_safe(path, str, len, marker, temp_ext, backup_ext, S_IRUSR | S_IWUSR);
}

bool os_write_file_safe(const char *path, os_write_file_cb write, void *param, const char *temp_ext,
                        const char *backup_ext)
{
    return write_safe(path, write, param, temp_ext, backup_ext, -1);
}

int os_safe_replace(const char *target, const char *from, const char *backup)
{
    /* The test hook is asked with the target name. */
    if (!target || !from || failing_path(OS_TESTING_FAIL_RENAME, target))
        return -1;
    /* Without an existing target there is nothing to back up, and only the rename runs. */
    if (backup && os_file_exists(target)) {
        /* A hard link keeps the old file under the backup name while the
         * rename below swaps the new one in atomically, so the target name
         * never stops existing. The link is made under a name of its own and
         * renamed over the backup, so two saves at once never trip over
         * each other's backup. */
        char *link_path = unique_temp_name(backup, "new");
        /* The link is named backup.new.<suffix>, which is_stale_temp recognises through backup_ext
           and "new" if this process dies before the rename. */
        bool linked = link(target, link_path) == 0;
        /* The link is the old file and bears its date, which may be long
         * past; dated now, it cannot pass for a save's leftover while it
         * waits for its rename (see is_stale_temp). */
        if (linked)
            utimensat(AT_FDCWD, link_path, NULL, 0);
        /* No hard links on this volume: fall back to a copy. */
        if (!linked)
            linked = os_copyfile(target, link_path) == 0;
        /* When the backup cannot be made the target is left alone, and -1 tells the caller to drop
           its temporary file. */
        if (!linked || rename(link_path, backup) != 0) {
            unlink(link_path);
            bfree(link_path);
            return -1;
        }
        /* When another save has just made the backup from the same old file,
         * the link and the backup are one file and the rename leaves both
         * names; the link's goes. */
        unlink(link_path);
        bfree(link_path);
    }
    /* rename swaps the target in one step; when it fails, the old target and the backup both
       remain. */
    return rename(from, target) == 0 ? 0 : -1;
}

/* The process that made a temporary file, when suffix is exactly what
 * unique_temp_name puts after the target's name and extension: the process
 * id, "-", the counter, "-" and 16 lower-case hex digits. 0 otherwise. */
static pid_t temp_name_writer(const char *suffix)
{
    const char *p = suffix;
    long long pid = 0;
    size_t digits;

    /* The process id must start with 1 to 9 and have at most 9 digits, so it fits pid_t. The
       counter may have 1 to 20 digits, the most a 64-bit value prints. Example:
       "4242-7-0123456789abcdef" yields 4242. */
    if (*p < '1' || *p > '9')
        return 0;
    for (digits = 0; *p >= '0' && *p <= '9'; p++, digits++) {
        if (digits == 9)
            return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (*p++ != '-')
        return 0;
    for (digits = 0; *p >= '0' && *p <= '9'; p++)
        digits++;
    if (digits == 0 || digits > 20 || *p++ != '-')
        return 0;
    for (digits = 0; (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'); p++)
        digits++;
    return digits == 16 && *p == 0 ? (pid_t)pid : 0;
}

/* Whether the first len bytes of name are target + "." + ext (+ "." + more
 * when more is given); with no target, any non-empty name in its place. */
static bool names_temp_of(const char *name, size_t len, const char *target, const char *ext, const char *more)
{
    size_t le = strlen(ext), lm = more ? strlen(more) + 1 : 0;
    size_t tail = 1 + le + lm;

    /* tail is the dot and ext, plus the dot and more when given; len > tail keeps the target part
       non-empty. Example: "prof.json.tmp" with ext "tmp" has tail 4 and leaves "prof.json" to
       compare. */
    if (len <= tail || name[len - tail] != '.' || strncmp(name + len - tail + 1, ext, le) != 0)
        return false;
    if (more && (name[len - lm] != '.' || strncmp(name + len - lm + 1, more, lm - 1) != 0))
        return false;
    /* Without a target any name in front is accepted, which is how os_remove_stale_temps_in clears
       a whole folder. */
    return !target || (strlen(target) == len - tail && strncmp(name, target, len - tail) == 0);
}

/* How long a temporary file stays untouched before it counts as left
 * behind. The process id in its name says little on its own: the writer may
 * run in another PID namespace, or on another computer sharing the home
 * folder, where this one cannot see it. No save takes an hour between
 * creating its file and renaming it. */
#define STALE_TEMP_AGE_SECONDS 3600

static bool older_than_grace_period(const struct stat *st)
{
    struct timespec now;
    /* If the clock cannot be read, the file counts as young and is kept. */
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    /* A time in the future (another computer's clock) is not old. */
    return st->st_mtim.tv_sec <= now.tv_sec && now.tv_sec - st->st_mtim.tv_sec >= STALE_TEMP_AGE_SECONDS;
}

/* Whether the entry name of the folder dir is a temporary file (temp_ext)
 * or a backup being linked into place (backup_ext + ".new") that a safe
 * write of target (of any file, for null) left behind when its process
 * ended: exactly the names the writer makes, of regular files only, not
 * changed for an hour and whose process is no longer running. A process
 * that is still running may be writing it right now, and this process's own
 * are its own saves. */
static bool is_stale_temp(int dir, const char *name, const char *target, const char *temp_ext, const char *backup_ext)
{
    const char *dot = strrchr(name, '.');
    struct stat st;
    pid_t writer;

    /* The cheap checks on the name come before any system call. */
    if (!dot || (writer = temp_name_writer(dot + 1)) <= 0)
        return false;
    if (!names_temp_of(name, (size_t)(dot - name), target, temp_ext, NULL) &&
        !(backup_ext && *backup_ext && names_temp_of(name, (size_t)(dot - name), target, backup_ext, "new")))
        return false;
    /* AT_SYMLINK_NOFOLLOW makes a symbolic link with such a name fail S_ISREG, instead of
       describing what it points to. */
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || !older_than_grace_period(&st))
        return false;
    /* Only ESRCH counts. EPERM means a process with that id exists under another user, and success
       covers this process and any live writer. */
    return kill(writer, 0) != 0 && errno == ESRCH;
}

/* Removes the stale temporary files of target (of every file, for null) in
 * the folder; the number removed. */
static int remove_stale_temps(const char *folder, const char *target, const char *temp_ext, const char *backup_ext)
{
    DIR *dir;
    struct dirent *entry;
    int removed = 0;

    if (!folder || !temp_ext || !*temp_ext)
        return 0;
    dir = opendir(folder);
    if (!dir)
        return 0;
    while ((entry = readdir(dir)) != NULL) {
        /* dirfd lets fstatat and unlinkat resolve the entry inside the opened folder rather than
           the working directory. */
        if (!is_stale_temp(dirfd(dir), entry->d_name, target, temp_ext, backup_ext))
            continue;
        /* A failed removal is skipped quietly and not counted. */
        if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) {
            blog(LOG_DEBUG, "Removed '%s/%s', left by a save that did not finish", folder, entry->d_name);
            removed++;
        }
    }
    closedir(dir);
    return removed;
}

int os_remove_stale_temps(const char *path, const char *temp_ext, const char *backup_ext)
{
    const char *slash;
    char *folder;
    int removed;

    if (!path || !*path)
        return 0;
    slash = strrchr(path, '/');
    /* A bare name is looked for in the working directory. */
    if (!slash)
        return remove_stale_temps(".", path, temp_ext, backup_ext);
    /* A path ending in a slash names a folder rather than a file, so nothing is removed. */
    if (!slash[1])
        return 0;
    /* Example: "/home/u/a.json" gives folder "/home/u" and target "a.json"; "/a.json" gives folder
       "/". */
    folder = slash == path ? bstrdup("/") : bstrdup_n(path, (size_t)(slash - path));
    removed = remove_stale_temps(folder, slash + 1, temp_ext, backup_ext);
    bfree(folder);
    return removed;
}

int os_remove_stale_temps_in(const char *folder, const char *temp_ext, const char *backup_ext)
{
    return remove_stale_temps(folder, NULL, temp_ext, backup_ext);
}

int os_rename(const char *old_path, const char *new_path)
{
    /* The rename failure is keyed on the destination, as in os_safe_replace. */
    if (!old_path || !new_path || failing_path(OS_TESTING_FAIL_RENAME, new_path))
        return -1;
    return rename(old_path, new_path) == 0 ? 0 : -1;
}

int os_unlink(const char *path)
{
    /* Removal fails for tests only through the mask; the safe-file hook is not asked. */
    if (!path || failing(OS_TESTING_FAIL_REMOVE))
        return -1;
    return unlink(path) == 0 ? 0 : -1;
}

int os_rmdir(const char *path)
{
    if (!path || failing(OS_TESTING_FAIL_REMOVE))
        return -1;
    return rmdir(path) == 0 ? 0 : -1;
}

int os_copyfile(const char *file_in, const char *file_out)
{
    char buf[65536];
    int in, out;
    ssize_t got;
    bool ok = true;
    struct stat st;
    mode_t mode = 0644;

    if (!file_in || !file_out || failing_path(OS_TESTING_FAIL_WRITE, file_out))
        return -1;
    in = open(file_in, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    /* A copy is no more open to others than its original. */
    if (fstat(in, &st) == 0)
        mode = st.st_mode & 0777;
    /* O_EXCL makes an existing destination an error, which keeps the unique link name of
       os_safe_replace its own. The mode is the source's permission bits, or 0644 when fstat fails,
       less the umask. */
    out = open(file_out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out < 0) {
        close(in);
        return -1;
    }
    /* A read of 0 ends the copy. An interrupted read or write is retried, and any other error
       stops the copy. */
    while (ok && (got = read(in, buf, sizeof(buf))) != 0) {
        ssize_t done = 0;
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        while (ok && done < got) {
            /* write may take fewer bytes than asked, so the rest of the chunk goes in further
               calls. */
            ssize_t put = write(out, buf + done, (size_t)(got - done));
            if (put < 0)
                ok = errno == EINTR;
            else
                done += put;
        }
    }
    close(in);
    ok = close(out) == 0 && ok;
    /* A failed copy removes the partial destination; the close of the output is checked because
       close can report a failed write. */
    if (!ok) {
        unlink(file_out);
        return -1;
    }
    return 0;
}

int os_mkdir(const char *path)
{
    struct stat st;
    if (!path || !*path || failing(OS_TESTING_FAIL_MKDIR))
        return MKDIR_ERROR;
    if (mkdir(path, 0755) == 0)
        return MKDIR_SUCCESS;
    /* An existing path counts as MKDIR_EXISTS only when it is a directory; an existing file is an
       error. */
    if (errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return MKDIR_EXISTS;
    return MKDIR_ERROR;
}

int os_mkdirs(const char *path)
{
    char *copy;
    size_t len;
    int result;

    if (!path || !*path || failing(OS_TESTING_FAIL_MKDIR))
        return MKDIR_ERROR;
    result = os_mkdir(path);
    /* Only a missing parent (ENOENT) leads to making each level in turn; every other result of the
       direct attempt is returned as is. */
    if (result != MKDIR_ERROR || errno != ENOENT)
        return result;

    /* A parent is missing: make each level in turn. */
    copy = bstrdup(path);
    len = strlen(copy);
    /* Trailing slashes are trimmed, but a lone "/" is kept. */
    while (len > 1 && copy[len - 1] == '/')
        copy[--len] = 0;
    /* Starting at copy + 1 keeps the leading slash of an absolute path from giving an empty
       prefix. Example: "a/b/c" makes "a", then "a/b", and "a/b/c" below. */
    for (char *p = copy + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = 0;
        if (os_mkdir(copy) == MKDIR_ERROR) {
            bfree(copy);
            return MKDIR_ERROR;
        }
        *p = '/';
    }
    result = os_mkdir(copy);
    bfree(copy);
    return result == MKDIR_EXISTS ? MKDIR_EXISTS : result;
}

uint64_t os_get_free_disk_space(const char *path)
{
    struct statvfs info;
    uint64_t fake;

    if (fake_value(&fake_free_disk_space_set, &fake_free_disk_space, &fake, sizeof(fake)))
        return fake;
    if (!path || statvfs(path, &info) != 0)
        return 0;
    /* f_bavail counts the blocks free to unprivileged users, and times f_frsize that gives bytes;
       0 means unknown. */
    return (uint64_t)info.f_bavail * (uint64_t)info.f_frsize;
}

/* ---------------------------------------------------------------------------
 * Glob and directory listing */

static bool is_directory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int os_glob(const char *pattern, int flags, os_glob_t **pglob)
{
    glob_t found;
    os_glob_t *result;
    int ret;
    /* flags is accepted, but no glob flags are passed on. */
    UNUSED_PARAMETER(flags);

    if (!pglob)
        return -1;
    *pglob = NULL;
    if (!pattern || failing(OS_TESTING_FAIL_GLOB))
        return -1;

    ret = glob(pattern, 0, NULL, &found);
    /* No match is not an error: the result is an empty list and 0. */
    if (ret != 0 && ret != GLOB_NOMATCH) {
        globfree(&found);
        return -1;
    }

    result = bzalloc(sizeof(*result));
    if (ret == 0 && found.gl_pathc) {
        result->gl_pathc = found.gl_pathc;
        result->gl_pathv = bzalloc(sizeof(struct os_globent) * found.gl_pathc);
        for (size_t i = 0; i < found.gl_pathc; i++) {
            result->gl_pathv[i].path = bstrdup(found.gl_pathv[i]);
            /* stat follows symbolic links, so a link to a folder is marked as a directory. */
            result->gl_pathv[i].directory = is_directory(found.gl_pathv[i]);
        }
    }
    if (ret == 0)
        globfree(&found);
    *pglob = result;
    return 0;
}

void os_globfree(os_glob_t *pglob)
{
    if (!pglob)
        return;
    for (size_t i = 0; i < pglob->gl_pathc; i++)
        bfree(pglob->gl_pathv[i].path);
    bfree(pglob->gl_pathv);
    bfree(pglob);
}

struct os_dir {
    DIR *dir;
    /* Kept so that entries whose type the listing leaves open can be checked with stat. */
    char *path;
    /* Reused for every entry: the pointer os_readdir returns is valid until the next call or
       os_closedir. */
    struct os_dirent entry;
};

os_dir_t *os_opendir(const char *path)
{
    struct os_dir *dir;
    DIR *handle;

    if (!path || failing_path(OS_TESTING_FAIL_READ, path))
        return NULL;
    handle = opendir(path);
    if (!handle)
        return NULL;
    dir = bzalloc(sizeof(*dir));
    dir->dir = handle;
    dir->path = bstrdup(path);
    return dir;
}

struct os_dirent *os_readdir(os_dir_t *dir)
{
    struct dirent *ent;

    if (!dir)
        return NULL;
    while ((ent = readdir(dir->dir)) != NULL) {
        /* The entries for the folder itself and its parent are never returned. */
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0)
            continue;
        break;
    }
    if (!ent)
        return NULL;

    /* snprintf cuts a name longer than the entry's buffer instead of overflowing it. */
    snprintf(dir->entry.d_name, sizeof(dir->entry.d_name), "%s", ent->d_name);
    if (ent->d_type == DT_DIR) {
        dir->entry.directory = true;
    } else if (ent->d_type == DT_UNKNOWN || ent->d_type == DT_LNK) {
        char *full = join_path_ptr(dir->path, "/", ent->d_name);
        dir->entry.directory = is_directory(full);
        bfree(full);
    } else {
        dir->entry.directory = false;
    }
    return &dir->entry;
}

void os_closedir(os_dir_t *dir)
{
    if (!dir)
        return;
    closedir(dir->dir);
    bfree(dir->path);
    bfree(dir);
}

/* ---------------------------------------------------------------------------
 * Formatted file names */

struct text_buf {
    char *array;
    size_t len;
    size_t capacity;
};

static void text_append(struct text_buf *buf, const char *str, size_t len)
{
    /* Capacity starts at 64 and doubles until the text and its terminator fit: appending 100 bytes
       to an empty buffer grows it to 64, then 128. */
    if (buf->len + len + 1 > buf->capacity) {
        size_t capacity = buf->capacity ? buf->capacity : 64;
        while (buf->len + len + 1 > capacity)
            capacity *= 2;
        buf->array = brealloc(buf->array, capacity);
        buf->capacity = capacity;
    }
    memcpy(buf->array + buf->len, str, len);
    buf->len += len;
    buf->array[buf->len] = 0;
}

static void text_append_time(struct text_buf *buf, const char *conversion, const struct tm *tm)
{
    char out[128];
    /* strftime returns 0 when the result does not fit in 128 bytes or is empty, and then nothing
       is appended. */
    size_t len = strftime(out, sizeof(out), conversion, tm);
    text_append(buf, out, len);
}

static void current_local_time(struct tm *tm)
{
    time_t now;
    /* A time faked with os_testing_set_local_time wins over the clock. */
    if (fake_value(&fake_local_time_set, &fake_local_time, tm, sizeof(*tm)))
        return;
    now = time(NULL);
    localtime_r(&now, tm);
}

char *os_generate_formatted_filename(const char *extension, bool space, const char *format)
{
    static const struct {
        const char *conversion;
        const char *strftime_spec;
    } long_conversions[] = {
        {"CCYY", "%Y"}, {"YY", "%y"}, {"MM", "%m"}, {"DD", "%d"}, {"hh", "%H"}, {"mm", "%M"}, {"ss", "%S"},
    };
    static const char single_specs[] = "aAbBdHImMpSyYzZ";
    struct text_buf buf = {0};
    struct tm tm;
    const char *p = format ? format : "";

    current_local_time(&tm);
    /* Appending nothing still allocates, so an empty or null format yields "" rather than null. */
    text_append(&buf, "", 0);
    while (*p) {
        bool expanded = false;
        if (*p != '%') {
            text_append(&buf, p++, 1);
            continue;
        }
        /* "%%" becomes a single '%'. */
        if (p[1] == '%') {
            text_append(&buf, "%", 1);
            p += 2;
            continue;
        }
        /* The multi-letter codes are tried first, in table order. So "%YY" is the two-digit year
           and "%MM" the month, while a single "%Y" or "%M" is the four-digit year or the minute. */
        for (size_t i = 0; i < sizeof(long_conversions) / sizeof(long_conversions[0]); i++) {
            size_t len = strlen(long_conversions[i].conversion);
            if (strncmp(p + 1, long_conversions[i].conversion, len) == 0) {
                text_append_time(&buf, long_conversions[i].strftime_spec, &tm);
                p += 1 + len;
                expanded = true;
                break;
            }
        }
        if (!expanded && p[1] && strchr(single_specs, p[1])) {
            char conversion[3] = {'%', p[1], 0};
            text_append_time(&buf, conversion, &tm);
            p += 2;
            expanded = true;
        }
        /* An unknown code keeps its '%' as text, and the character after it is copied on the next
           pass. */
        if (!expanded)
            text_append(&buf, p++, 1);
    }

    /* Spaces are replaced before the extension is added, so only the expanded name changes. */
    if (!space) {
        for (size_t i = 0; i < buf.len; i++) {
            if (buf.array[i] == ' ')
                buf.array[i] = '_';
        }
    }
    if (extension && *extension) {
        text_append(&buf, ".", 1);
        text_append(&buf, extension, strlen(extension));
    }
    /* The caller frees the name with bfree. */
    return buf.array;
}

/* ---------------------------------------------------------------------------
 * Time */

uint64_t os_gettime_ns(void)
{
    struct timespec ts;
    uint64_t fake = atomic_load(&fake_time_ns);
    /* A non-zero fake time is returned as set and does not advance by itself. */
    if (fake)
        return fake;
    /* CLOCK_MONOTONIC does not jump when the wall clock is changed, so differences of these values
       are real durations. */
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

void os_sleep_ms(uint32_t duration)
{
    struct timespec ts = {(time_t)(duration / 1000), (long)(duration % 1000) * 1000000L};
    /* nanosleep writes the time left back into ts, so an interrupted sleep resumes for only the
       remainder. */
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
        ;
}

bool os_sleepto_ns(uint64_t time_target)
{
    struct timespec ts;
    uint64_t now = os_gettime_ns();

    /* A target already reached returns false without sleeping. */
    if (time_target <= now)
        return false;
    /* With the fake clock the target is in fake time, so the call returns at once. */
    if (atomic_load(&fake_time_ns))
        return true;
    ts.tv_sec = (time_t)(time_target / 1000000000ULL);
    ts.tv_nsec = (long)(time_target % 1000000000ULL);
    /* An absolute target on the clock of os_gettime_ns means retries after a signal add no time.
       clock_nanosleep returns the error number rather than setting errno. */
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) == EINTR)
        ;
    return true;
}

/* ---------------------------------------------------------------------------
 * Machine facts */

bool os_get_emulation_status(void)
{
    bool fake;
    if (fake_value(&fake_emulation_set, &fake_emulation, &fake, sizeof(fake)))
        return fake;
    /* Linux runs no translation layer of its own. */
    return false;
}

int os_get_logical_cores(void)
{
    int fake = atomic_load(&fake_logical_cores);
    long count;
    if (fake)
        return fake;
    count = sysconf(_SC_NPROCESSORS_ONLN);
    /* At least 1 is reported even when sysconf fails. */
    return count > 0 ? (int)count : 1;
}

/* Distinct (package, core) pairs of /proc/cpuinfo; 0 when it does not say. */
static int count_physical_cores(void)
{
    enum { MAX_CORES = 4096 };
    /* Static to keep 64 KiB off the stack; count_physical_cores runs only through pthread_once, so
       one caller uses it at a time. */
    static long pairs[MAX_CORES][2];
    FILE *file = fopen("/proc/cpuinfo", "r");
    char line[512];
    long package = -1, core = -1;
    int count = 0;

    if (!file)
        return 0;
    while (fgets(line, sizeof(line), file)) {
        long value;
        /* Spaces in the sscanf format match any run of whitespace, so tabs or spaces before the
           colon both match. */
        if (sscanf(line, "physical id : %ld", &value) == 1) {
            package = value;
        } else if (sscanf(line, "core id : %ld", &value) == 1) {
            core = value;
        } else if (line[0] == '\n') {
            bool seen = false;
            if (package < 0 || core < 0)
                continue;
            for (int i = 0; i < count; i++)
                seen = seen || (pairs[i][0] == package && pairs[i][1] == core);
            if (!seen && count < MAX_CORES) {
                pairs[count][0] = package;
                pairs[count][1] = core;
                count++;
            }
            package = core = -1;
        }
    }
    fclose(file);
    return count;
}

static int physical_cores;
static pthread_once_t physical_cores_once = PTHREAD_ONCE_INIT;

static void init_physical_cores(void)
{
    physical_cores = count_physical_cores();
}

int os_get_physical_cores(void)
{
    int fake = atomic_load(&fake_physical_cores);
    int logical;

    if (fake)
        return fake;
    /* /proc/cpuinfo is parsed once per process; the fake is checked before it, so a faked count is
       never cached. */
    pthread_once(&physical_cores_once, init_physical_cores);
    /* Without core ids (virtual machines, some containers) every logical
     * processor counts as a core. */
    logical = os_get_logical_cores();
    /* A count of 0, or one above the logical count, falls back to the logical count. */
    return physical_cores > 0 && physical_cores <= logical ? physical_cores : logical;
}

uint64_t os_get_proc_resident_size(void)
{
    uint64_t fake;
    unsigned long size, resident;
    FILE *file;

    if (fake_value(&fake_resident_size_set, &fake_resident_size, &fake, sizeof(fake)))
        return fake;
    file = fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    /* The second field of statm is the resident size in pages, turned into bytes with the page
       size; a bad read gives 0. */
    if (fscanf(file, "%lu %lu", &size, &resident) != 2)
        resident = 0;
    fclose(file);
    return (uint64_t)resident * (uint64_t)sysconf(_SC_PAGESIZE);
}

struct os_cpu_usage_info {
    /* Monotonic time and process CPU time at the previous query, or at start. */
    uint64_t last_wall_ns;
    uint64_t last_cpu_ns;
};

static uint64_t process_cpu_ns(void)
{
    struct timespec ts;
    /* CLOCK_PROCESS_CPUTIME_ID sums the CPU time of all threads of the process. */
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

static uint64_t wall_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ULL + (uint64_t)ts.tv_nsec;
}

os_cpu_usage_info_t *os_cpu_usage_info_start(void)
{
    struct os_cpu_usage_info *info = bzalloc(sizeof(*info));
    info->last_wall_ns = wall_ns();
    info->last_cpu_ns = process_cpu_ns();
    return info;
}

double os_cpu_usage_info_query(os_cpu_usage_info_t *info)
{
    uint64_t wall, cpu;
    double percent = 0.0, fake;

    if (!info)
        return 0.0;
    if (fake_value(&fake_cpu_usage_set, &fake_cpu_usage, &fake, sizeof(fake)))
        return fake;
    wall = wall_ns();
    cpu = process_cpu_ns();
    /* Percent of one processor since the previous query, so several busy threads can pass 100.
       Example: 2 s of CPU over 1 s of wall time gives 200. No elapsed wall time gives 0. */
    if (wall > info->last_wall_ns)
        percent = (double)(cpu - info->last_cpu_ns) * 100.0 / (double)(wall - info->last_wall_ns);
    /* Each query starts the next interval. */
    info->last_wall_ns = wall;
    info->last_cpu_ns = cpu;
    return percent;
}

void os_cpu_usage_info_destroy(os_cpu_usage_info_t *info)
{
    bfree(info);
}

/* ---------------------------------------------------------------------------
 * Sleep inhibition */

struct os_inhibit_info {
    char *reason;
    bool active;
};

os_inhibit_t *os_inhibit_sleep_create(const char *reason)
{
    struct os_inhibit_info *info = bzalloc(sizeof(*info));
    info->reason = bstrdup(reason ? reason : "");
    return info;
}

bool os_inhibit_sleep_set_active(os_inhibit_t *info, bool active)
{
    if (!info)
        return false;
    /* Repeating the current state changes nothing and logs nothing. */
    if (info->active == active)
        return true;
    info->active = active;
    /* Only this log line records the request; no system inhibitor is taken. */
    blog(LOG_INFO, "Sleep inhibition %s for '%s' (this platform keeps no inhibitor, nothing else changes)",
         active ? "requested" : "released", info->reason);
    return true;
}

void os_inhibit_sleep_destroy(os_inhibit_t *info)
{
    if (!info)
        return;
    /* An active request is released, and logged, before the memory is freed. */
    os_inhibit_sleep_set_active(info, false);
    bfree(info->reason);
    bfree(info);
}

/* ---------------------------------------------------------------------------
 * Shared libraries */

void *os_dlopen(const char *path)
{
    void *module;
    const char *base;

    if (!path || !*path)
        return NULL;
    /* RTLD_LAZY resolves functions at their first call rather than at load. */
    module = dlopen(path, RTLD_LAZY);
    if (module)
        return module;

    base = strrchr(path, '/');
    base = base ? base + 1 : path;
    /* A name with no dot in its last component is tried again with ".so": "plugins/foo" becomes
       "plugins/foo.so". */
    if (!strchr(base, '.')) {
        char *with_ext = join_path_ptr(path, ".so", NULL);
        module = dlopen(with_ext, RTLD_LAZY);
        bfree(with_ext);
        if (module)
            return module;
    }
    /* dlerror reports the last failed attempt. */
    blog(LOG_INFO, "os_dlopen(%s): %s", path, dlerror());
    return NULL;
}

void *os_dlsym(void *module, const char *func)
{
    if (!module || !func)
        return NULL;
    return dlsym(module, func);
}

void os_dlclose(void *module)
{
    if (module)
        dlclose(module);
}

/* ---------------------------------------------------------------------------
 * UTF-8 and wide text */

/* Decodes one character; returns its byte length, or 0 when invalid. */
static size_t utf8_decode(const unsigned char *s, size_t avail, uint32_t *out)
{
    uint32_t cp;
    size_t n;

    if (s[0] < 0x80) {
        *out = s[0];
        return 1;
    }
    if ((s[0] & 0xE0) == 0xC0) {
        n = 2;
        cp = s[0] & 0x1F;
    } else if ((s[0] & 0xF0) == 0xE0) {
        n = 3;
        cp = s[0] & 0x0F;
    } else if ((s[0] & 0xF8) == 0xF0) {
        n = 4;
        cp = s[0] & 0x07;
    } else {
        return 0;
    }
    /* A sequence cut off by avail is invalid, so nothing past the end is read. */
    if (n > avail)
        return 0;
    for (size_t i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    /* Overlong forms, surrogates and values past Unicode are invalid. */
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *out = cp;
    return n;
}

static size_t utf8_encode(uint32_t cp, char *out)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    /* Surrogate values have no UTF-8 form; 0 makes the caller fail the whole conversion. */
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    if (cp < 0x10000) {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp > 0x10FFFF)
        return 0;
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

size_t os_utf8_to_wcs(const char *str, size_t len, wchar_t *dst, size_t dst_size)
{
    const unsigned char *s = (const unsigned char *)str;
    size_t count = 0, pos = 0;

    if (dst && dst_size)
        dst[0] = 0;
    if (!str)
        return 0;
    if (!len)
        len = strlen(str);
    while (pos < len) {
        uint32_t cp;
        /* Each decoded code point is stored as one wchar_t. */
        size_t n = utf8_decode(s + pos, len - pos, &cp);
        /* Any invalid sequence makes the whole conversion fail with 0 and an empty dst. */
        if (!n) {
            if (dst && dst_size)
                dst[0] = 0;
            return 0;
        }
        if (dst) {
            /* count + 1 must stay below dst_size to leave room for the terminator; with a null dst
               only the count is computed. */
            if (count + 1 >= dst_size) {
                if (dst_size)
                    dst[0] = 0;
                return 0;
            }
            dst[count] = (wchar_t)cp;
        }
        count++;
        pos += n;
    }
    if (dst)
        dst[count] = 0;
    return count;
}

size_t os_wcs_to_utf8(const wchar_t *str, size_t len, char *dst, size_t dst_size)
{
    size_t out_len = 0;

    if (dst && dst_size)
        dst[0] = 0;
    if (!str)
        return 0;
    if (!len)
        len = wcslen(str);
    for (size_t i = 0; i < len; i++) {
        char bytes[4];
        size_t n = utf8_encode((uint32_t)str[i], bytes);
        /* n + 1 keeps room for the terminator; with a null dst the call only measures. */
        if (!n || (dst && out_len + n + 1 > dst_size)) {
            if (dst && dst_size)
                dst[0] = 0;
            return 0;
        }
        if (dst)
            memcpy(dst + out_len, bytes, n);
        out_len += n;
    }
    if (dst)
        dst[out_len] = 0;
    return out_len;
}

size_t os_utf8_to_wcs_ptr(const char *str, size_t len, wchar_t **pstr)
{
    size_t out_len;

    if (!pstr)
        return 0;
    *pstr = NULL;
    if (!str)
        return 0;
    if (!len)
        len = strlen(str);
    out_len = os_utf8_to_wcs(str, len, NULL, 0);
    /* 0 for a non-empty input means invalid text; an empty input still gets an allocated empty
       string. */
    if (!out_len && len)
        return 0;
    *pstr = bmalloc((out_len + 1) * sizeof(wchar_t));
    /* The first call measured the length; this one converts into a buffer of that size plus the
       terminator. */
    os_utf8_to_wcs(str, len, *pstr, out_len + 1);
    (*pstr)[out_len] = 0;
    return out_len;
}

size_t os_wcs_to_utf8_ptr(const wchar_t *str, size_t len, char **pstr)
{
    size_t out_len;

    if (!pstr)
        return 0;
    *pstr = NULL;
    if (!str)
        return 0;
    if (!len)
        len = wcslen(str);
    out_len = os_wcs_to_utf8(str, len, NULL, 0);
    /* As in os_utf8_to_wcs_ptr, 0 for non-empty input means a value with no UTF-8 form, while
       empty input yields an allocated "". */
    if (!out_len && len)
        return 0;
    *pstr = bmalloc(out_len + 1);
    os_wcs_to_utf8(str, len, *pstr, out_len + 1);
    (*pstr)[out_len] = 0;
    return out_len;
}
