// The engine's fail points between tests of one process: a test that stops
// at a failed assertion while it has encoders fail leaves them failing for
// no later test.

#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include <string>

#include <core/vyn-test.h>
#include <vyn.hpp>

#include "main-window/tests/main_window_fixture.hpp"
#include "program_rerun.hpp"

namespace
{

class EngineTestControls : public vyn_test::MainWindowTest
{
};

} // namespace

// Run only by the test below, in one process with the next one.
TEST_F(EngineTestControls, DISABLED_StopsWhileEncodersFail)
{
    vyn_test_set_fail(VYN_TEST_FAIL_ENCODER_CREATE, true);
    VYNEncoderAutoRelease encoder = vyn_video_encoder_create("vyn_x264", "failing", nullptr, nullptr);
    ASSERT_NE(encoder, nullptr) << "stops here, as a test that fails before it puts the fail point back";
    vyn_test_set_fail(VYN_TEST_FAIL_ENCODER_CREATE, false);
}

TEST_F(EngineTestControls, DISABLED_MakesAnEncoderAfterwards)
{
    VYNEncoderAutoRelease encoder = vyn_video_encoder_create("vyn_x264", "next", nullptr, nullptr);
    EXPECT_NE(encoder, nullptr) << "the fail point of an earlier test still holds";
}

TEST(EngineTestControlsBetweenTests, AFailedTestLeavesNoFailPointToTheNext)
{
    // One shard keeps both tests in one process, one after the other.
    QProcessEnvironment oneProcess;
    oneProcess.insert("GTEST_TOTAL_SHARDS", "1");
    oneProcess.insert("GTEST_SHARD_INDEX", "0");
    vyn_test::ProgramRun run = vyn_test::RerunThisProgram(
        {"--gtest_also_run_disabled_tests", "--gtest_filter=EngineTestControls.DISABLED_*"}, oneProcess);
    ASSERT_TRUE(run.finished);
    const std::string output = run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  FAILED  ] EngineTestControls.DISABLED_StopsWhileEncodersFail")) << output;
    EXPECT_TRUE(run.output.contains("[       OK ] EngineTestControls.DISABLED_MakesAnEncoderAfterwards")) << output;
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << output;
}
