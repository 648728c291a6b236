/*
 * Counts the calls the graphics module makes to each OpenGL function in the list below by defining
 * vyn_gl_get_proc_address in the test program. Each lookup is passed on to the platform's own
 * function of that name. For a listed name, the driver's pointer is stored and a counting wrapper
 * is returned instead, so later calls through that pointer bump an atomic counter and then reach
 * the driver. The one list expands into the id enum, the counter array and the name table in the
 * same order, so an id indexes both counts and counted_entries. gl_calls, gl_call_total and
 * reset_gl_calls read and zero the counters.
 */
#include "gl_call_counter.hpp"

#include <glad/gl.h>

#include <gl/gl_context.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>

// Every OpenGL function the graphics module calls.
#define GL_COUNTED_FUNCTIONS(X)                                                                                        \
    X(glActiveTexture)                                                                                                 \
    X(glAttachShader)                                                                                                  \
    X(glBindBuffer)                                                                                                    \
    X(glBindFramebuffer)                                                                                               \
    X(glBindRenderbuffer)                                                                                              \
    X(glBindTexture)                                                                                                   \
    X(glBindVertexArray)                                                                                               \
    X(glBlendEquation)                                                                                                 \
    X(glBlendFunc)                                                                                                     \
    X(glBlendFuncSeparate)                                                                                             \
    X(glBlitFramebuffer)                                                                                               \
    X(glBufferData)                                                                                                    \
    X(glClear)                                                                                                         \
    X(glClearColor)                                                                                                    \
    X(glClearDepth)                                                                                                    \
    X(glClearStencil)                                                                                                  \
    X(glColorMask)                                                                                                     \
    X(glCompileShader)                                                                                                 \
    X(glCompressedTexImage2D)                                                                                          \
    X(glCompressedTexImage3D)                                                                                          \
    X(glCopyImageSubData)                                                                                              \
    X(glCopyImageSubDataNV)                                                                                            \
    X(glCopyTexSubImage2D)                                                                                             \
    X(glCreateProgram)                                                                                                 \
    X(glCreateShader)                                                                                                  \
    X(glCullFace)                                                                                                      \
    X(glDeleteBuffers)                                                                                                 \
    X(glDeleteFramebuffers)                                                                                            \
    X(glDeleteProgram)                                                                                                 \
    X(glDeleteQueries)                                                                                                 \
    X(glDeleteRenderbuffers)                                                                                           \
    X(glDeleteShader)                                                                                                  \
    X(glDeleteTextures)                                                                                                \
    X(glDeleteVertexArrays)                                                                                            \
    X(glDepthFunc)                                                                                                     \
    X(glDetachShader)                                                                                                  \
    X(glDisable)                                                                                                       \
    X(glDrawArrays)                                                                                                    \
    X(glDrawElements)                                                                                                  \
    X(glEnable)                                                                                                        \
    X(glEnableVertexAttribArray)                                                                                       \
    X(glFlush)                                                                                                         \
    X(glFramebufferRenderbuffer)                                                                                       \
    X(glFramebufferTexture2D)                                                                                          \
    X(glFrontFace)                                                                                                     \
    X(glGenBuffers)                                                                                                    \
    X(glGenFramebuffers)                                                                                               \
    X(glGenQueries)                                                                                                    \
    X(glGenRenderbuffers)                                                                                              \
    X(glGenTextures)                                                                                                   \
    X(glGenVertexArrays)                                                                                               \
    X(glGetAttachedShaders)                                                                                            \
    X(glGetAttribLocation)                                                                                             \
    X(glGetError)                                                                                                      \
    X(glGetIntegerv)                                                                                                   \
    X(glGetProgramInfoLog)                                                                                             \
    X(glGetProgramiv)                                                                                                  \
    X(glGetQueryObjectui64v)                                                                                           \
    X(glGetShaderInfoLog)                                                                                              \
    X(glGetShaderiv)                                                                                                   \
    X(glGetString)                                                                                                     \
    X(glGetUniformLocation)                                                                                            \
    X(glIsEnabled)                                                                                                     \
    X(glLinkProgram)                                                                                                   \
    X(glMapBuffer)                                                                                                     \
    X(glMapBufferRange)                                                                                                \
    X(glPopDebugGroup)                                                                                                 \
    X(glPushDebugGroup)                                                                                                \
    X(glQueryCounter)                                                                                                  \
    X(glReadBuffer)                                                                                                    \
    X(glReadPixels)                                                                                                    \
    X(glRenderbufferStorage)                                                                                           \
    X(glScissor)                                                                                                       \
    X(glShaderSource)                                                                                                  \
    X(glStencilFuncSeparate)                                                                                           \
    X(glStencilMask)                                                                                                   \
    X(glStencilOpSeparate)                                                                                             \
    X(glTexImage2D)                                                                                                    \
    X(glTexImage3D)                                                                                                    \
    X(glTexParameterfv)                                                                                                \
    X(glTexParameteri)                                                                                                 \
    X(glTexSubImage2D)                                                                                                 \
    X(glUniform1fv)                                                                                                    \
    X(glUniform1i)                                                                                                     \
    X(glUniform1iv)                                                                                                    \
    X(glUniform2fv)                                                                                                    \
    X(glUniform2iv)                                                                                                    \
    X(glUniform3fv)                                                                                                    \
    X(glUniform3iv)                                                                                                    \
    X(glUniform4fv)                                                                                                    \
    X(glUniform4iv)                                                                                                    \
    X(glUniformMatrix4fv)                                                                                              \
    X(glUnmapBuffer)                                                                                                   \
    X(glUseProgram)                                                                                                    \
    X(glVertexAttribPointer)                                                                                           \
    X(glViewport)

namespace
{

// Gives each listed function an index id_<name> in list order; counted_functions comes after the
// last one, equals the number of functions, and sizes counts.
enum CountedFunction : size_t {
#define GL_COUNTED_ID(name) id_##name,
    GL_COUNTED_FUNCTIONS(GL_COUNTED_ID)
#undef GL_COUNTED_ID
        counted_functions
};

// One counter per function, indexed by id. Static storage starts them at zero, and reset_gl_calls
// sets them back to zero.
std::atomic<uint64_t> counts[counted_functions];

// The wrapper of one function: counts the call and makes it with the
// driver's function found at the lookup.
template <typename F, size_t Id> struct Counted;

// Splits a function's glad pointer type into return and argument types, so call has the exact
// signature and calling convention of the driver function. Id makes a separate instantiation, and
// so a separate driver slot, for each function, even when two functions share a signature.
template <typename R, typename... Args, size_t Id> struct Counted<R(GLAD_API_PTR *)(Args...), Id> {
    using Function = R(GLAD_API_PTR *)(Args...);
    // The driver's pointer for this function, shared by every caller; it stays null until wrap has
    // run once.
    static inline std::atomic<Function> driver{nullptr};

    static R GLAD_API_PTR call(Args... args)
    {
        // Relaxed order is enough because only the totals are read, not their ordering against
        // other memory; calls from several threads still add up.
        counts[Id].fetch_add(1, std::memory_order_relaxed);
        // Each call forwards to the pointer stored by the latest wrap for this function.
        return driver.load(std::memory_order_relaxed)(args...);
    }

    static GLADapiproc wrap(GLADapiproc function)
    {
        // There is one slot per function, so a later lookup of the same name replaces the stored
        // pointer for every wrapper already handed out. The address returned is always the same
        // call function.
        driver.store(reinterpret_cast<Function>(function), std::memory_order_relaxed);
        return reinterpret_cast<GLADapiproc>(&call);
    }
};

// Pairs a name, spelled as in the list, with the wrap of its instantiation.
struct CountedEntry {
    const char *name;
    GLADapiproc (*wrap)(GLADapiproc);
};

// Built from the same list, so entry i carries the name of id i; gl_calls relies on this to name
// counts[i].
const CountedEntry counted_entries[] = {
#define GL_COUNTED_ENTRY(name) {#name, &Counted<decltype(glad_##name), id_##name>::wrap},
    GL_COUNTED_FUNCTIONS(GL_COUNTED_ENTRY)
#undef GL_COUNTED_ENTRY
};

using Lookup = void (*(*)(const char *))(void);

// The platform's own lookup: next after this program's, or, in a program
// that calls nothing else of the platform, in the library the graphics
// module loaded.
Lookup platform_lookup()
{
    // The found lookup is cached. A null result is stored too but reads as not found, so the
    // search runs again on the next call.
    static std::atomic<Lookup> found{nullptr};
    Lookup lookup = found.load();
    if (lookup)
        return lookup;

    // RTLD_NEXT skips this program's definition and finds the next one in load order, which is the
    // platform's when it is linked into the program.
    void *symbol = dlsym(RTLD_NEXT, "vyn_gl_get_proc_address");
    if (!symbol) {
        // RTLD_NOLOAD returns a handle only when the library is already loaded and never loads it,
        // so this finds the library only once the graphics module has brought it in.
        if (void *platform = dlopen("libvyn-platform-gl.so.1", RTLD_LAZY | RTLD_NOLOAD))
            symbol = dlsym(platform, "vyn_gl_get_proc_address");
    }
    lookup = reinterpret_cast<Lookup>(symbol);
    found.store(lookup);
    return lookup;
}

} // namespace

// extern "C" keeps the name unmangled, so it is the same symbol name that the platform library
// exports and that is searched for above.
extern "C" void (*vyn_gl_get_proc_address(const char *name))(void)
{
    Lookup lookup = platform_lookup();
    // With no platform lookup, or when the platform knows no such function, null is returned and
    // nothing is wrapped.
    GLADapiproc function = lookup ? lookup(name) : nullptr;
    if (!function)
        return nullptr;

    // A linear strcmp over the table. Names not in the list get the driver's own pointer, and
    // calls to them are not counted.
    for (const auto &entry : counted_entries) {
        if (strcmp(entry.name, name) == 0)
            return entry.wrap(function);
    }
    return function;
}

namespace gl_test
{

// Only functions called at least once appear, keyed by their names from counted_entries.
GLCalls gl_calls()
{
    GLCalls calls;
    for (size_t i = 0; i < counted_functions; i++) {
        uint64_t n = counts[i].load(std::memory_order_relaxed);
        if (n)
            calls[counted_entries[i].name] = n;
    }
    return calls;
}

// Sums every counter, so totals taken before and after a step can be compared without listing
// names.
uint64_t gl_call_total()
{
    uint64_t total = 0;
    for (const auto &count : counts)
        total += count.load(std::memory_order_relaxed);
    return total;
}

// Zeroes each counter. The stored driver pointers stay, so wrappers already handed out go on
// counting from zero.
void reset_gl_calls()
{
    for (auto &count : counts)
        count.store(0, std::memory_order_relaxed);
}

} // namespace gl_test
