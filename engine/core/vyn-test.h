#pragma once

/* Controls for tests of the engine and of its callers: failure injection,
 * the transition clock and the stand-in's settings. Not used by the program
 * itself. */

#include <core/vyn-defs.h>

typedef struct vyn_data vyn_data_t;

#ifdef __cplusplus
extern "C" {
#endif

enum vyn_test_fail_point {
    VYN_TEST_FAIL_STARTUP = 0,
    VYN_TEST_FAIL_SOURCE_CREATE = 1,
    VYN_TEST_FAIL_LOAD_SOURCE = 2,
    VYN_TEST_FAIL_TRANSITION_START = 3,
    VYN_TEST_FAIL_RESET_VIDEO = 4,
    VYN_TEST_FAIL_ENCODER_CREATE = 5,
    /* The stand-in's modules cannot start a thread to open files on. */
    VYN_TEST_FAIL_FILE_THREAD = 6,
    VYN_TEST_FAIL_COUNT
};

/* While set, the call fails as the engine would on an error. */
EXPORT void vyn_test_set_fail(enum vyn_test_fail_point point, bool fail);
/* Whether the point is set; the stand-in's modules ask before the calls
 * that a test makes fail. */
EXPORT bool vyn_test_should_fail(int point);

/* Replaces the clock that times transitions (nanoseconds). While a test
 * clock is set, transitions advance only when the test calls
 * vyn_test_clock_changed, which lets the engine's thread look at the clock
 * again; null restores the real clock. */
typedef uint64_t (*vyn_test_clock_t)(void *param);
EXPORT void vyn_test_set_clock(vyn_test_clock_t clock, void *param);
EXPORT void vyn_test_clock_changed(void);

/* How many objects the engine looked at while finding sources by name,
 * hotkeys of an owner and scene items by id, so that a test can tell a
 * lookup from a walk of everything without timing it. */
enum vyn_test_counter {
    VYN_TEST_COUNT_SOURCES_BY_NAME = 0,
    VYN_TEST_COUNT_HOTKEYS_OF_OWNER = 1,
    VYN_TEST_COUNT_ITEMS_BY_ID = 2,
    VYN_TEST_COUNT_COUNT
};
EXPORT uint64_t vyn_test_counter(enum vyn_test_counter counter);
EXPORT void vyn_test_reset_counters(void);

/* Settings that every "test_output" created from now on starts from (over
 * its type's defaults), so that a test can script an output that the code
 * under test creates and starts itself; null goes back to the defaults. */
EXPORT void vyn_test_set_test_output_defaults(vyn_data_t *settings);

/* The stand-in's own settings, otherwise read from the environment
 * ("VYN_STANDIN_TIME_SCALE", "VYN_STANDIN_SERVICES_FILE",
 * "VYN_STANDIN_EXTRA_ENCODERS"): a value set here is taken in place of the
 * variable's, and null goes back to the environment. Tests change them here
 * and never in the environment, which a running thread (the graphics
 * driver's, say) may be reading while setenv moves it. */
EXPORT void vyn_test_set_standin_setting(const char *name, const char *value);

/* The stand-in's modules name each file of a source to the hook before they
 * read it themselves (a text file) or look it up for the missing files; the
 * hook may hold the thread there, as a file on a hung network mount holds
 * the thread that reads it (FFmpeg's opens are held through its log). Null
 * removes the hook. */
enum vyn_test_file_access {
    VYN_TEST_FILE_READ = 0,
    VYN_TEST_FILE_LOOKUP = 1,
};
typedef void (*vyn_test_file_hook_t)(const char *path, enum vyn_test_file_access access);
EXPORT void vyn_test_set_file_hook(vyn_test_file_hook_t hook);
/* What the modules call before each read or lookup. */
EXPORT void vyn_test_file_access(const char *path, enum vyn_test_file_access access);

/* Counts frames as the graphics thread does: `rendered` more frames drawn
 * and `lagged` more frame times it fell behind by, and on the main video
 * output `delivered` more frames handed to the outputs of which `skipped`
 * were lost; so that a test of a caller can give the counts of a machine too
 * busy to keep up. */
EXPORT void vyn_test_count_frames(uint32_t rendered, uint32_t lagged, uint32_t delivered, uint32_t skipped);

/* Threads waiting to enter the graphics context, the one inside it not
 * counted; so that a test can know that a thread has asked for the context
 * before it lets the render loop go on. */
EXPORT size_t vyn_test_graphics_waiters(void);

/* Puts every control above back as a process starts with it: no fail point
 * set, the real clock, no defaults for test outputs, the stand-in's settings
 * from the environment. The counters are left as they are. Test fixtures call
 * it between tests, so that a test that fails before it puts a control back
 * leaves it set for no other test. */
EXPORT void vyn_test_reset(void);

#ifdef __cplusplus
}
#endif
