// Runs the program's tests inside the real application object, with the
// bundle pointed at the built one so resources and locale files are found.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <core/vyn-test.h>
#include <macos/bundle.h>
#include <util/platform-testing.h>
#include <util/safe-file.h>

#include "shell/vyn_app.hpp"
#include "test_home.hpp"
#include "test_runner.hpp"

namespace
{

// The stand-ins' test controls (the engine's fail points, clock and
// settings, the platform helpers' fakes and failures, the fault hook of user
// files) and a request to end the program hold for the whole process. Every test starts and ends with none of
// them set, so that a test that stops at a failed assertion before it puts
// one back leaves it set for no later test in the process (tests run one
// after another in one process when repeated or sharded, or when a test
// runs others of its executable).
class TestControlsReset : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo &) override { Reset(); }
    void OnTestEnd(const testing::TestInfo &) override { Reset(); }

    static void Reset()
    {
        vyn_test_reset();
        os_testing_reset();
        safe_file_set_fault_hook(nullptr, nullptr);
        ForgetProgramEndRequest();
    }
};

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleMock(&argc, argv);
    if (int status; vyn_test::RunEachTestInItsOwnProcess(status))
        return status;
    testing::UnitTest::GetInstance()->listeners().Append(new TestControlsReset);
    vyn_test::UseTemporaryHome();
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    vyn_bundle_set_main_contents_path(getenv("VYN_BUNDLE_DIR"));

    profiler_name_store_t *store = profiler_name_store_create();
    int ret;
    {
        VYNApp app(argc, argv, store);
        // Forms are translated as in the program; texts resolve once a test
        // has loaded the locale through AppInit.
        VYNTranslator translator;
        app.installTranslator(&translator);
        ret = vyn_test::RunTests();
        app.removeTranslator(&translator);
    }
    profiler_name_store_free(store);
    return vyn_test::EndTestProcess(ret);
}
