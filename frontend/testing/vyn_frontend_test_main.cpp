// Runs the program's tests inside the real application object, with the
// bundle pointed at the built one so resources and locale files are found.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <macos/bundle.h>

#include "shell/vyn_app.hpp"
#include "test_home.hpp"
#include "test_runner.hpp"

int main(int argc, char **argv)
{
    testing::InitGoogleMock(&argc, argv);
    if (int status; vyn_test::RunEachTestInItsOwnProcess(status))
        return status;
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
