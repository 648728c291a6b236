#pragma once

// Python scripts share one interpreter, which starts once per process and
// cannot start again after the library unloaded: the engine, the library and
// Python are started once per test suite (from the installation the library
// was built against), and each test's scripts are destroyed when it ends.
// Start-up and shutdown of the interpreter itself are tested through the
// test host, in processes of their own.

#include "scripting_fixture.hpp"

namespace scripting_test
{

class PythonTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        session = new ScriptingSession;
        session->Start();
        pythonLoaded = vyn_scripting_load_python(VYN_TEST_PYTHON_PREFIX);
    }

    static void TearDownTestSuite()
    {
        session->Stop();
        delete session;
        session = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(pythonLoaded) << "Python did not start from " << VYN_TEST_PYTHON_PREFIX;
        S().ClearLines();
    }

    void TearDown() override
    {
        S().DestroyAll();
        S().Drain();
    }

    static ScriptingSession &S() { return *session; }

private:
    static inline ScriptingSession *session = nullptr;
    static inline bool pythonLoaded = false;
};

} // namespace scripting_test
