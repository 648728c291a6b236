/*
 * Finds the bundle the program runs from and reads its Info.plist, gathers the user's language
 * tags and locates the Movies folder. The main Contents path comes from an override set by
 * vyn_bundle_set_main_contents_path or, failing that, from the executable's path, worked out once
 * and cached. The overrides, the cached running path and the cached identifier are shared state
 * guarded by bundle_mutex and held in the C allocator, while texts handed to callers to free come
 * from bmalloc.
 */
#include "bundle.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <util/bmem.h>

/* Process-lifetime caches use the C allocator: they are not leaks. */
static pthread_mutex_t bundle_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Set by the tests. When non-null it takes precedence over the running bundle. */
static char *main_contents_override;
static char *preferred_languages_override;
static char *running_contents;
/* Marks the lookup as done, so an executable outside any bundle is not examined again on every
   call. */
static bool running_contents_known;

/* "<bundle>.app/Contents/MacOS/<exe>" -> "<bundle>.app/Contents" */
static char *contents_of_executable(const char *exe)
{
    /* Example: "/opt/VYN.app/Contents/MacOS/vyn" has its last slash before "vyn". The 19
       characters before that slash must read ".app/Contents/MacOS", and dropping "/MacOS" leaves
       "/opt/VYN.app/Contents". */
    const char *macos = strrchr(exe, '/');
    size_t len;

    if (!macos)
        return NULL;
    len = (size_t)(macos - exe);
    /* The length check comes first so neither comparison reaches before the start of exe. */
    if (len < strlen(".app/Contents/MacOS") || strncmp(macos - strlen("/Contents/MacOS"), "/Contents/MacOS", 15) != 0)
        return NULL;
    if (strncmp(macos - strlen(".app/Contents/MacOS"), ".app", 4) != 0)
        return NULL;
    return bstrdup_n(exe, len - strlen("/MacOS"));
}

static const char *running_bundle_contents(void)
{
    /* Called with bundle_mutex held, which keeps the one-time lookup to a single thread. */
    if (!running_contents_known) {
        char exe[PATH_MAX];
        ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        running_contents_known = true;
        if (len > 0) {
            char *contents;
            exe[len] = 0;
            contents = contents_of_executable(exe);
            running_contents = contents ? strdup(contents) : NULL;
            bfree(contents);
        }
    }
    return running_contents;
}

const char *vyn_bundle_main_contents_path(void)
{
    const char *path;
    pthread_mutex_lock(&bundle_mutex);
    /* The pointer is used after unlocking and stays valid until the override is replaced. */
    path = main_contents_override ? main_contents_override : running_bundle_contents();
    pthread_mutex_unlock(&bundle_mutex);
    return path;
}

void vyn_bundle_set_main_contents_path(const char *contents_path)
{
    pthread_mutex_lock(&bundle_mutex);
    free(main_contents_override);
    main_contents_override = contents_path ? strdup(contents_path) : NULL;
    pthread_mutex_unlock(&bundle_mutex);
}

/* Reads at most the first 65536 bytes. The buffer's extra byte holds the terminator. */
static char *read_small_file(const char *path)
{
    FILE *file = fopen(path, "rb");
    char *text;
    size_t size;

    if (!file)
        return NULL;
    text = bmalloc(65537);
    size = fread(text, 1, 65536, file);
    text[size] = 0;
    fclose(file);
    return text;
}

/* Reads <key>KEY</key><string>VALUE</string> from Info.plist. */
char *vyn_bundle_info_value(const char *contents_path, const char *key)
{
    char path[PATH_MAX];
    char key_tag[256];
    char *plist, *found, *start, *end, *value = NULL;

    if (!contents_path || !key)
        return NULL;
    snprintf(path, sizeof(path), "%s/Info.plist", contents_path);
    snprintf(key_tag, sizeof(key_tag), "<key>%s</key>", key);
    plist = read_small_file(path);
    if (!plist)
        return NULL;

    /* A plain text search: the value is what lies between the first "<string>" after the key tag
       and the next "</string>". */
    found = strstr(plist, key_tag);
    if (found && (start = strstr(found + strlen(key_tag), "<string>")) != NULL) {
        start += strlen("<string>");
        end = strstr(start, "</string>");
        if (end && end >= start)
            value = bstrdup_n(start, (size_t)(end - start));
    }
    bfree(plist);
    return value;
}

char *vyn_bundle_identifier_of(const char *contents_path)
{
    char *identifier = vyn_bundle_info_value(contents_path, "CFBundleIdentifier");
    /* An empty identifier counts as none. */
    if (identifier && !*identifier) {
        bfree(identifier);
        return NULL;
    }
    return identifier;
}

const char *vyn_bundle_main_identifier(void)
{
    /* Cached together with the Contents path it was read from, so a changed override triggers a
       re-read. */
    static char *identifier;
    static char *identifier_contents;
    const char *contents = vyn_bundle_main_contents_path();

    pthread_mutex_lock(&bundle_mutex);
    /* A null path never matches the cache, so without a bundle the lookup runs again on each call
       and yields null. */
    if (!contents || !identifier_contents || strcmp(contents, identifier_contents) != 0) {
        char *found = vyn_bundle_identifier_of(contents);
        free(identifier);
        free(identifier_contents);
        identifier = found ? strdup(found) : NULL;
        identifier_contents = contents ? strdup(contents) : NULL;
        bfree(found);
    }
    pthread_mutex_unlock(&bundle_mutex);
    return identifier;
}

/* "de_AT.UTF-8" -> "de-AT"; NULL for "C" and "POSIX". */
static char *language_tag(const char *locale, size_t len)
{
    char *tag;
    size_t i;

    /* Cuts at the codeset or modifier: "de_AT.UTF-8" and "de_AT@euro" both keep "de_AT", which
       becomes "de-AT". */
    for (i = 0; i < len; i++) {
        if (locale[i] == '.' || locale[i] == '@') {
            len = i;
            break;
        }
    }
    /* Empty entries give no tag. Neither do the C and POSIX locales, with or without a codeset:
       "C.UTF-8" keeps just "C". */
    if (!len || (len == 1 && locale[0] == 'C') || (len == 5 && strncmp(locale, "POSIX", 5) == 0))
        return NULL;

    tag = bstrdup_n(locale, len);
    for (i = 0; tag[i]; i++) {
        if (tag[i] == '_')
            tag[i] = '-';
    }
    return tag;
}

static bool contains_tag(char **tags, size_t count, const char *tag)
{
    for (size_t i = 0; i < count; i++) {
        if (strcmp(tags[i], tag) == 0)
            return true;
    }
    return false;
}

/* Adds the tags of a ":"-separated list of locales that are not listed yet. */
static void add_language_tags(char ***tags, size_t *count, const char *value)
{
    while (value && *value) {
        size_t len = strcspn(value, ":");
        char *tag = language_tag(value, len);
        /* A duplicate is dropped so the first, most preferred occurrence keeps its place. The
           array grows by one and stays null-terminated. */
        if (tag && !contains_tag(*tags, *count, tag)) {
            *tags = brealloc(*tags, sizeof(char *) * (*count + 2));
            (*tags)[(*count)++] = tag;
            (*tags)[*count] = NULL;
        } else {
            bfree(tag);
        }
        /* Steps past the entry and its separator. An empty entry, as in "de::fr", adds nothing
           because language_tag returns null. */
        value += len;
        if (*value == ':')
            value++;
    }
}

void vyn_bundle_set_preferred_languages(const char *languages)
{
    pthread_mutex_lock(&bundle_mutex);
    free(preferred_languages_override);
    preferred_languages_override = languages ? strdup(languages) : NULL;
    pthread_mutex_unlock(&bundle_mutex);
}

size_t vyn_bundle_preferred_languages(char ***out)
{
    static const char *vars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    /* Starts as an array holding just the terminator, so a count of 0 still comes with a list that
       can be freed. */
    char **tags = bzalloc(sizeof(char *));
    size_t count = 0;

    pthread_mutex_lock(&bundle_mutex);
    /* Copied under the lock and parsed after it, so the mutex is not held while tags are built. */
    char *override = preferred_languages_override ? bstrdup(preferred_languages_override) : NULL;
    pthread_mutex_unlock(&bundle_mutex);
    /* An override replaces the environment even when it yields no tags. */
    if (override) {
        add_language_tags(&tags, &count, override);
        bfree(override);
        *out = tags;
        return count;
    }

    /* When LANGUAGE gives no tags, LC_ALL, LC_MESSAGES and LANG are all added in that order,
       without duplicates. */
    for (size_t v = 0; v < sizeof(vars) / sizeof(vars[0]); v++) {
        add_language_tags(&tags, &count, getenv(vars[v]));
        /* LANGUAGE lists every preference; the others name one locale. */
        if (count && v == 0)
            break;
    }
    *out = tags;
    return count;
}

void vyn_bundle_free_languages(char **tags)
{
    if (!tags)
        return;
    for (size_t i = 0; tags[i]; i++)
        bfree(tags[i]);
    bfree(tags);
}

/* The XDG videos folder from user-dirs.dirs, "$HOME/..." expanded. */
static char *xdg_videos_folder(const char *home)
{
    char path[PATH_MAX];
    char line[PATH_MAX];
    const char *config = getenv("XDG_CONFIG_HOME");
    char *result = NULL;
    FILE *file;

    /* Uses XDG_CONFIG_HOME when it is set and non-empty, otherwise HOME's .config folder. */
    if (config && *config)
        snprintf(path, sizeof(path), "%s/user-dirs.dirs", config);
    else
        snprintf(path, sizeof(path), "%s/.config/user-dirs.dirs", home);

    file = fopen(path, "r");
    if (!file)
        return NULL;
    /* The first line that yields a path wins. Lines in other forms, such as a relative path, are
       passed over. */
    while (!result && fgets(line, sizeof(line), file)) {
        char *value, *end;
        if (strncmp(line, "XDG_VIDEOS_DIR=\"", 16) != 0)
            continue;
        value = line + 16;
        end = strchr(value, '"');
        if (!end)
            continue;
        *end = 0;
        /* "$HOME/Videos" with HOME "/home/u" becomes "/home/u/Videos". */
        if (strncmp(value, "$HOME", 5) == 0) {
            char expanded[PATH_MAX];
            snprintf(expanded, sizeof(expanded), "%s%s", home, value + 5);
            result = bstrdup(expanded);
        } else if (value[0] == '/') {
            result = bstrdup(value);
        }
    }
    fclose(file);
    return result;
}

char *vyn_bundle_movies_path(void)
{
    const char *home = getenv("HOME");
    char *movies;
    char path[PATH_MAX];

    if (!home || !*home)
        return NULL;

    movies = xdg_videos_folder(home);
    if (!movies) {
        snprintf(path, sizeof(path), "%s/Movies", home);
        movies = bstrdup(path);
    }
    /* Only the last folder is created and an existing one is accepted. Any other failure falls
       back to a copy of HOME. */
    if (mkdir(movies, 0755) == 0 || errno == EEXIST)
        return movies;

    bfree(movies);
    return bstrdup(home);
}
