/* The check that follows every OpenGL call that can fail. */

#include "gl-subsystem.h"

static const char *gl_error_to_str(GLenum errorcode)
{
    static const struct {
        GLenum error;
        const char *str;
    } err_to_str[] = {
        {GL_INVALID_ENUM, "GL_INVALID_ENUM"},
        {GL_INVALID_VALUE, "GL_INVALID_VALUE"},
        {GL_INVALID_OPERATION, "GL_INVALID_OPERATION"},
        {GL_STACK_OVERFLOW, "GL_STACK_OVERFLOW"},
        {GL_STACK_UNDERFLOW, "GL_STACK_UNDERFLOW"},
        {GL_OUT_OF_MEMORY, "GL_OUT_OF_MEMORY"},
        {GL_INVALID_FRAMEBUFFER_OPERATION, "GL_INVALID_FRAMEBUFFER_OPERATION"},
    };

    /* A code not in the table maps to "Unknown"; the caller still logs its hex value beside it. */
    for (size_t i = 0; i < sizeof(err_to_str) / sizeof(err_to_str[0]); i++) {
        if (err_to_str[i].error == errorcode)
            return err_to_str[i].str;
    }
    return "Unknown";
}

bool gl_success(const char *funcname)
{
    /* glGetError can hold several pending errors, so a failure reads and logs up to eight of them;
       either way, older errors are gone before the next check. */
    GLenum errorcode = glGetError();
    if (errorcode == GL_NO_ERROR)
        return true;

    int attempts = 8;
    do {
        blog(LOG_ERROR, "%s failed, glGetError returned %s(0x%X)", funcname, gl_error_to_str(errorcode), errorcode);
        errorcode = glGetError();
        --attempts;
    } while (attempts > 0 && errorcode != GL_NO_ERROR);

    /* After eight reads, one more error is read and dropped before moving on. */
    if (attempts == 0) {
        glGetError();
        blog(LOG_ERROR, "Too many GL errors, moving on");
    }
    return false;
}

/* Returns at the first GL_NO_ERROR and, unlike gl_success, gives the caller no result. */
void gl_drain_errors(const char *label)
{
    /* a context that lost its device can answer errors forever: stop at a
     * bound like gl_success does */
    for (int i = 0; i < 64; i++) {
        GLenum errorcode = glGetError();
        if (errorcode == GL_NO_ERROR)
            return;
        blog(LOG_ERROR, "%s: OpenGL error %s(0x%X)", label, gl_error_to_str(errorcode), errorcode);
    }
}
