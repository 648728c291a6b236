// gl_success, the check after every OpenGL call, with a scripted glGetError.

#include "gl_test_support.hpp"

#include <deque>

using namespace gl_test;

namespace
{

// Errors scripted_get_error hands out in order, and the number of times it was called.
std::deque<GLenum> pending_errors;
int reads;

// Stands in for glGetError: each call counts one read and pops the next scripted error, or returns
// GL_NO_ERROR once the queue is empty.
GLenum GLAD_API_PTR scripted_get_error()
{
    reads++;
    if (pending_errors.empty())
        return GL_NO_ERROR;
    GLenum error = pending_errors.front();
    pending_errors.pop_front();
    return error;
}

// errors is what glGetError will return, result the expected return of gl_success, lines its
// expected error lines, reads the expected number of glGetError calls.
struct Case {
    const char *name;
    std::vector<GLenum> errors;
    bool result;
    std::vector<std::string> lines;
    int reads;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class GLSuccess : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        // gl_success calls through glad's pointer, so swapping it makes the script its error
        // source; TearDown puts the driver's back.
        saved_ = glad_glGetError;
        glad_glGetError = scripted_get_error;
        pending_errors.clear();
        reads = 0;
    }
    void TearDown() override { glad_glGetError = saved_; }

    PFNGLGETERRORPROC saved_ = nullptr;
};

// The hex is uppercase: GL_INVALID_ENUM gives "glBindTexture failed, glGetError returned
// GL_INVALID_ENUM(0x500)".
std::string line(const char *name, GLenum error)
{
    char text[128];
    snprintf(text, sizeof(text), "glBindTexture failed, glGetError returned %s(0x%X)", name, error);
    return text;
}

} // namespace

TEST_P(GLSuccess, LogsPendingErrors)
{
    const Case &c = GetParam();
    pending_errors.assign(c.errors.begin(), c.errors.end());
    LogRecorder log;

    EXPECT_EQ(gl_success("glBindTexture"), c.result);
    EXPECT_EQ(log.lines_at(LOG_ERROR), c.lines);
    // With the line above, nothing may be logged at any other level.
    EXPECT_EQ(log.lines().size(), c.lines.size());
    EXPECT_EQ(reads, c.reads);
}

static std::vector<std::string> twelve_lines()
{
    std::vector<std::string> lines(8, line("GL_INVALID_VALUE", 0x501));
    lines.push_back("Too many GL errors, moving on");
    return lines;
}

// Reads count the final GL_NO_ERROR: TwoErrors reads two errors and then one empty read, 3.
// TwelvePending reads 10 of 12, leaving two queued until the next SetUp clears them.
INSTANTIATE_TEST_SUITE_P(
    Errors, GLSuccess,
    ::testing::Values(Case{"NoError", {}, true, {}, 1},
                      Case{"TwoErrors",
                           {GL_INVALID_ENUM, GL_OUT_OF_MEMORY},
                           false,
                           {line("GL_INVALID_ENUM", 0x500), line("GL_OUT_OF_MEMORY", 0x505)},
                           3},
                      Case{"EveryName",
                           {0x506, 0x503, 0x504, 0x502},
                           false,
                           {line("GL_INVALID_FRAMEBUFFER_OPERATION", 0x506), line("GL_STACK_OVERFLOW", 0x503),
                            line("GL_STACK_UNDERFLOW", 0x504), line("GL_INVALID_OPERATION", 0x502)},
                           5},
                      Case{"UnknownNumber", {0x507}, false, {line("Unknown", 0x507)}, 2},
                      // twelve pending: eight lines, one further read, the summary
                      Case{"TwelvePending", std::vector<GLenum>(12, GL_INVALID_VALUE), false, twelve_lines(), 10}),
    [](const auto &info) { return std::string(info.param.name); });
