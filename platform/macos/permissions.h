#pragma once

/* Stand-in for the privacy authorization calls (capture devices, screen
 * capture, accessibility). This platform has no privacy prompts: every access
 * is authorized. */

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

enum vyn_privacy_access {
    VYN_PRIVACY_MICROPHONE,
    VYN_PRIVACY_CAMERA,
    VYN_PRIVACY_SCREEN_CAPTURE,
    VYN_PRIVACY_ACCESSIBILITY,
};

enum vyn_privacy_status {
    VYN_PRIVACY_NOT_DETERMINED = 0,
    VYN_PRIVACY_RESTRICTED = 1,
    VYN_PRIVACY_DENIED = 2,
    VYN_PRIVACY_AUTHORIZED = 3,
};

enum vyn_privacy_status vyn_privacy_status(enum vyn_privacy_access access);

/* Asks the user; returns the status after the answer. */
enum vyn_privacy_status vyn_privacy_request(enum vyn_privacy_access access);

/* Test control: makes the status of one access a fixed value. */
void vyn_privacy_set_status(enum vyn_privacy_access access, enum vyn_privacy_status status);

#ifdef __cplusplus
}
#endif
