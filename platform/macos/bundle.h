#pragma once

/* Stand-in for the Foundation bundle calls: the program runs from a
 * "VYN.app/Contents/MacOS" folder whose "Contents/Info.plist" carries the
 * bundle identifier, and its resources live in "Contents/Resources". */

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Path of the running bundle's "Contents" folder, or NULL when the program
 * does not run from a bundle. The returned text stays valid until the next
 * call of vyn_bundle_set_main_contents_path. */
const char *vyn_bundle_main_contents_path(void);

/* Identifier of the running bundle ("CFBundleIdentifier"), NULL without one. */
const char *vyn_bundle_main_identifier(void);

/* Identifier of the bundle whose "Contents" folder is given, as a new bmalloc
 * text the caller frees; NULL when there is none. */
char *vyn_bundle_identifier_of(const char *contents_path);

/* A text value of the bundle's information dictionary, as a new bmalloc
 * text the caller frees; NULL when the key is missing. */
char *vyn_bundle_info_value(const char *contents_path, const char *key);

/* Makes another "Contents" folder the main bundle (the tests run outside the
 * bundle and point it at the built one). NULL returns to the running bundle. */
void vyn_bundle_set_main_contents_path(const char *contents_path);

/* The user's language preferences, most preferred first, as language tags
 * ("de-AT"), read from LANGUAGE, LC_ALL, LC_MESSAGES and LANG. Returns the
 * count; *tags is a NULL-terminated bmalloc array the caller frees with
 * vyn_bundle_free_languages. */
size_t vyn_bundle_preferred_languages(char ***tags);
void vyn_bundle_free_languages(char **tags);
/* Makes a ":"-separated list of locales, as LANGUAGE gives them, the user's
 * preferences in place of the environment's (the tests, which must not
 * change the environment while threads run). NULL returns to the
 * environment's. */
void vyn_bundle_set_preferred_languages(const char *languages);

/* The user's Movies folder (the XDG videos folder), created when missing;
 * falls back to HOME. A bmalloc text, or NULL when neither is available. */
char *vyn_bundle_movies_path(void);

#ifdef __cplusplus
}
#endif
