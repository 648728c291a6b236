/* OpenGL contexts on EGL (Mesa). */

#include "gl_context.h"

#include <util/base.h>
#include <util/bmem.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>

#include <pthread.h>
#include <stdlib.h>

#ifndef EGL_NO_CONFIG_KHR
/* Null config handle used for configless contexts. It has the same value as the NULL that
   choose_config returns when no config is found. */
#define EGL_NO_CONFIG_KHR ((EGLConfig)0)
#endif

/* Only the OpenGL version requested for the context; it defaults to 3.2. */
struct vyn_gl_pixel_format {
    int major;
    int minor;
};

/* Reference-counted context. view is 0 and surface is EGL_NO_SURFACE whenever no window is
   attached. */
struct vyn_gl_context {
    long refs;
    EGLContext context;
    EGLConfig config; /* the context's own config, EGL_NO_CONFIG_KHR when configless */
    pthread_mutex_t lock;
    Window view;
    EGLSurface surface;
};

/* Process-wide EGL state, filled once by egl_open. ok turns true only after every check passes. */
static struct {
    pthread_once_t once;
    bool ok;
    EGLDisplay display;
    Display *x_display;
    bool configless;
} egl = {PTHREAD_ONCE_INIT};

/* Per-thread record of the context this thread made current through these functions. release,
   set_view and clear_drawable compare against it. */
static __thread vyn_gl_context_t *current_context;

/* Logs X errors at debug level and returns, replacing Xlib's default handler, which exits the
   process. */
static int x_error_handler(Display *display, XErrorEvent *event)
{
    char text[128];
    XGetErrorText(display, event->error_code, text, sizeof(text));
    blog(LOG_DEBUG, "X error: %s (request %d)", text, event->request_code);
    return 0;
}

/* Whole-word search in a space-separated list. For example, "EGL_KHR_no_config" found inside
   "EGL_KHR_no_config_context" is followed by '_', so it is rejected and the search resumes after
   it. A null list returns false. */
static bool has_extension(const char *list, const char *name)
{
    size_t len = __builtin_strlen(name);
    const char *p = list;
    while (p && (p = __builtin_strstr(p, name)) != NULL) {
        if ((p == list || p[-1] == ' ') && (p[len] == ' ' || p[len] == 0))
            return true;
        p += len;
    }
    return false;
}

/* Tries an X11 display when DISPLAY is set, through the platform extension or else eglGetDisplay.
   It falls back to Mesa's surfaceless platform when no display results. Any failure leaves ok
   false, and since this runs under pthread_once it is never retried. */
static void egl_open(void)
{
    PFNEGLGETPLATFORMDISPLAYEXTPROC get_platform_display =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);

    if (getenv("DISPLAY")) {
        /* Called before any other Xlib use so the display can be used from several threads. */
        XInitThreads();
        egl.x_display = XOpenDisplay(NULL);
        if (egl.x_display)
            XSetErrorHandler(x_error_handler);
    }

    if (egl.x_display && get_platform_display && has_extension(client, "EGL_EXT_platform_x11"))
        egl.display = get_platform_display(EGL_PLATFORM_X11_KHR, egl.x_display, NULL);
    else if (egl.x_display)
        egl.display = eglGetDisplay((EGLNativeDisplayType)egl.x_display);

    /* Also reached when an X display opened but EGL gave no display for it. */
    if (egl.display == EGL_NO_DISPLAY && get_platform_display &&
        has_extension(client, "EGL_MESA_platform_surfaceless")) {
        egl.display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    }

    if (egl.display == EGL_NO_DISPLAY) {
        blog(LOG_ERROR, "EGL: no display");
        return;
    }
    if (!eglInitialize(egl.display, NULL, NULL)) {
        blog(LOG_ERROR, "EGL: eglInitialize failed (0x%X)", eglGetError());
        return;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        blog(LOG_ERROR, "EGL: desktop OpenGL is not available");
        return;
    }

    const char *ext = eglQueryString(egl.display, EGL_EXTENSIONS);
    /* Required because a context without a view is made current with EGL_NO_SURFACE. */
    if (!has_extension(ext, "EGL_KHR_surfaceless_context")) {
        blog(LOG_ERROR, "EGL: contexts without a surface are not supported");
        return;
    }
    /* When set, contexts are created without a config, and set_view picks one that matches each
       window's visual. */
    egl.configless =
        has_extension(ext, "EGL_KHR_no_config_context") || has_extension(ext, "EGL_MESA_configless_context");
    egl.ok = true;
}

static bool egl_ready(void)
{
    /* pthread_once runs egl_open exactly once, and concurrent callers wait until it has finished. */
    pthread_once(&egl.once, egl_open);
    return egl.ok;
}

/* Opens EGL first so the display is set. Null when DISPLAY is unset or the X display could not be
   opened. */
void *vyn_gl_x_display(void)
{
    egl_ready();
    return egl.x_display;
}

vyn_gl_pixel_format_t *vyn_gl_pixel_format_create(const int *attributes)
{
    struct vyn_gl_pixel_format format = {3, 2};

    /* The list is zero-terminated, and a null list keeps the default. A PROFILE attribute consumes
       the value after it, so {VYN_GL_PFA_OPENGL_PROFILE, VYN_GL_PROFILE_VERSION_4_1_CORE, 0} gives
       4.1. Any other attribute or version returns NULL. */
    for (const int *attr = attributes; attr && *attr; attr++) {
        switch (*attr) {
        case VYN_GL_PFA_DOUBLE_BUFFER:
            /* window surfaces are always double-buffered */
            break;
        case VYN_GL_PFA_OPENGL_PROFILE:
            attr++;
            if (*attr == VYN_GL_PROFILE_VERSION_3_2_CORE) {
                format.major = 3;
                format.minor = 2;
            } else if (*attr == VYN_GL_PROFILE_VERSION_4_1_CORE) {
                format.major = 4;
                format.minor = 1;
            } else {
                return NULL;
            }
            break;
        default:
            return NULL;
        }
    }

    /* Attributes are checked before EGL is opened, and an unusable EGL also yields NULL. */
    if (!egl_ready())
        return NULL;

    vyn_gl_pixel_format_t *result = bzalloc(sizeof(*result));
    *result = format;
    return result;
}

void vyn_gl_pixel_format_release(vyn_gl_pixel_format_t *format)
{
    bfree(format);
}

/* Asks for up to 128 configs with 8-bit RGB and desktop OpenGL. A visual_id of 0 takes the first
   one; otherwise the config's native visual must equal the window's, and NULL results when none
   does. */
static EGLConfig choose_config(EGLint surface_type, EGLint visual_id)
{
    EGLint attribs[] = {EGL_SURFACE_TYPE,
                        surface_type,
                        EGL_RENDERABLE_TYPE,
                        EGL_OPENGL_BIT,
                        EGL_RED_SIZE,
                        8,
                        EGL_GREEN_SIZE,
                        8,
                        EGL_BLUE_SIZE,
                        8,
                        EGL_NONE};
    EGLConfig configs[128];
    EGLint count = 0;

    if (!eglChooseConfig(egl.display, attribs, configs, 128, &count) || count == 0)
        return NULL;
    if (visual_id == 0)
        return configs[0];

    for (EGLint i = 0; i < count; i++) {
        EGLint id = 0;
        eglGetConfigAttrib(egl.display, configs[i], EGL_NATIVE_VISUAL_ID, &id);
        if (id == visual_id)
            return configs[i];
    }
    return NULL;
}

vyn_gl_context_t *vyn_gl_context_create(const vyn_gl_pixel_format_t *format, vyn_gl_context_t *share)
{
    if (!format || !egl_ready())
        return NULL;

    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!egl.configless) {
        /* The context's config must allow window surfaces when an X display exists, because
           set_view reuses it for windows. */
        config = choose_config(EGL_PBUFFER_BIT | (egl.x_display ? EGL_WINDOW_BIT : 0), 0);
        if (!config)
            return NULL;
    }

    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                              format->major,
                              EGL_CONTEXT_MINOR_VERSION,
                              format->minor,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
    EGLContext context = eglCreateContext(egl.display, config, share ? share->context : EGL_NO_CONTEXT, attribs);
    if (context == EGL_NO_CONTEXT) {
        blog(LOG_DEBUG, "EGL: eglCreateContext failed (0x%X)", eglGetError());
        return NULL;
    }

    /* Recursive, so the thread holding the lock can take it again. bzalloc leaves view at 0. */
    vyn_gl_context_t *result = bzalloc(sizeof(*result));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&result->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    result->refs = 1;
    result->context = context;
    result->config = config;
    result->surface = EGL_NO_SURFACE;
    return result;
}

vyn_gl_context_t *vyn_gl_context_retain(vyn_gl_context_t *context)
{
    /* Relaxed ordering suffices because the caller already holds a reference. */
    if (context)
        __atomic_add_fetch(&context->refs, 1, __ATOMIC_RELAXED);
    return context;
}

void vyn_gl_context_release(vyn_gl_context_t *context)
{
    /* Acquire-release ordering makes the last releaser see every other thread's writes before
       teardown. */
    if (!context || __atomic_sub_fetch(&context->refs, 1, __ATOMIC_ACQ_REL) != 0)
        return;

    /* Unbinds first when the context is current on this thread. Other threads are not checked. */
    if (current_context == context)
        vyn_gl_context_clear_current();
    if (context->surface != EGL_NO_SURFACE)
        eglDestroySurface(egl.display, context->surface);
    eglDestroyContext(egl.display, context->context);
    pthread_mutex_destroy(&context->lock);
    bfree(context);
}

bool vyn_gl_context_make_current(vyn_gl_context_t *context)
{
    if (!context)
        return false;
    /* With no view, both surfaces are EGL_NO_SURFACE, which relies on EGL_KHR_surfaceless_context. */
    if (!eglMakeCurrent(egl.display, context->surface, context->surface, context->context)) {
        blog(LOG_DEBUG, "EGL: eglMakeCurrent failed (0x%X)", eglGetError());
        return false;
    }
    current_context = context;
    return true;
}

void vyn_gl_context_clear_current(void)
{
    /* EGL is touched only when it opened successfully. */
    if (egl.ok)
        eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    current_context = NULL;
}

vyn_gl_context_t *vyn_gl_context_current(void)
{
    return current_context;
}

void vyn_gl_context_lock(vyn_gl_context_t *context)
{
    pthread_mutex_lock(&context->lock);
}

void vyn_gl_context_unlock(vyn_gl_context_t *context)
{
    pthread_mutex_unlock(&context->lock);
}

bool vyn_gl_context_set_view(vyn_gl_context_t *context, void *view)
{
    XWindowAttributes attrs;
    Window window = (Window)(uintptr_t)view;

    /* The view pointer carries an X window id; 0 or the absence of an X display fails. */
    if (!context || !window || !egl.x_display)
        return false;
    /* Attaching the window that is already attached is a no-op. */
    if (context->view == window && context->surface != EGL_NO_SURFACE)
        return true;

    if (!XGetWindowAttributes(egl.x_display, window, &attrs))
        return false;

    EGLConfig config = context->config;
    if (config == EGL_NO_CONFIG_KHR)
        config = choose_config(EGL_WINDOW_BIT, (EGLint)XVisualIDFromVisual(attrs.visual));
    if (!config)
        return false;

    /* The new surface is made before the old one is destroyed, so on failure the old drawable
       stays attached. */
    EGLSurface surface = eglCreateWindowSurface(egl.display, config, (EGLNativeWindowType)window, NULL);
    if (surface == EGL_NO_SURFACE) {
        blog(LOG_DEBUG, "EGL: eglCreateWindowSurface failed (0x%X)", eglGetError());
        return false;
    }

    /* clear_drawable resets view and surface, so the new values are stored after it. A current
       context is then rebound to the new surface. */
    vyn_gl_context_clear_drawable(context);
    context->view = window;
    context->surface = surface;
    if (current_context == context)
        eglMakeCurrent(egl.display, surface, surface, context->context);
    return true;
}

void *vyn_gl_context_get_view(const vyn_gl_context_t *context)
{
    return context ? (void *)(uintptr_t)context->view : NULL;
}

void vyn_gl_context_clear_drawable(vyn_gl_context_t *context)
{
    if (!context || context->surface == EGL_NO_SURFACE)
        return;
    /* A current context stays current, surfaceless, while its surface is destroyed. */
    if (current_context == context)
        eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->context);
    eglDestroySurface(egl.display, context->surface);
    context->surface = EGL_NO_SURFACE;
    context->view = 0;
}

void vyn_gl_context_update(vyn_gl_context_t *context)
{
    /* Rebinds the current context to its own surface. */
    if (context && current_context == context)
        eglMakeCurrent(egl.display, context->surface, context->surface, context->context);
}

void vyn_gl_context_flush_buffer(vyn_gl_context_t *context)
{
    if (context && context->surface != EGL_NO_SURFACE)
        eglSwapBuffers(egl.display, context->surface);
}

void vyn_gl_context_set_swap_interval(vyn_gl_context_t *context, int interval)
{
    /* eglSwapInterval acts on the calling thread's current drawable, hence both checks. */
    if (context && current_context == context && context->surface != EGL_NO_SURFACE)
        eglSwapInterval(egl.display, interval);
}

void (*vyn_gl_get_proc_address(const char *name))(void)
{
    /* Null until EGL has opened successfully. */
    if (!egl_ready())
        return NULL;
    return (void (*)(void))eglGetProcAddress(name);
}
