/*
 * Checks how the main window batches scene collection writes, with each write seen through the api
 * mock's on_save and the collection file on disk. SaveProject requests made inside one event
 * handler collapse into a single write after the handler returns. DeferSaveBegin and DeferSaveEnd
 * nest through a counter that SaveCounter reads back, and SaveProjectNow writes at once. Most
 * tests call LiveSaving first; without it, saving starts held back and requests only mark the
 * collection changed. A failed write keeps that mark, logs an error, opens a message box and
 * retries later.
 */
#include "collection_fixture.hpp"

#include <QMessageBox>
#include <QTimer>

#include <util/platform.h>

#include "log_capture.hpp"

using testing::_;

namespace
{

class Saving : public CollectionTest
{
protected:
    // Runs `work` as one event handler, then lets the event loop turn.
    void InOneHandler(const std::function<void()> &work)
    {
        // The zero timer makes work run inside a real event handler; the first processEvents runs
        // it and the second runs anything it queued, such as the one deferred write.
        QTimer::singleShot(0, window.get(), work);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(Saving, RequestsOfOneHandlerWriteOnce)
{
    LiveSaving();
    // Ten requests in one handler must reach on_save exactly once.
    EXPECT_CALL(api, on_save(_)).Times(1);
    InOneHandler([this] {
        for (int i = 0; i < 10; i++)
            window->SaveProject();
    });
    EXPECT_TRUE(os_file_exists(CollectionPath().c_str()));
    EXPECT_FALSE(Changed());
}

TEST_F(Saving, WriteSeesTheStateAfterTheWholeBurst)
{
    LiveSaving();
    // Declared outside the handler so both sources stay alive until the file has been read back.
    VYNSourceAutoRelease first;
    VYNSourceAutoRelease second;
    InOneHandler([&] {
        first = CreateInput("First");
        window->SaveProject();
        second = CreateInput("Second");
        window->SaveProject();
    });
    VYNDataAutoRelease saved = vyn_data_create_from_json_file(CollectionPath().c_str());
    ASSERT_TRUE(saved);
    VYNDataArrayAutoRelease sources = vyn_data_get_array(saved, "sources");
    // Two sources show the write ran after the second CreateInput, not at the first SaveProject.
    EXPECT_EQ(vyn_data_array_count(sources), 2u);
}

TEST_F(Saving, NestedDeferralWritesOnceAtTheOuterEnd)
{
    LiveSaving();
    EXPECT_CALL(api, on_save(_)).Times(0);
    window->DeferSaveBegin();
    window->DeferSaveBegin();
    // The depth is 2 here, so this request only waits.
    window->SaveProject();
    window->DeferSaveEnd();
    QCoreApplication::processEvents();
    EXPECT_FALSE(os_file_exists(CollectionPath().c_str())) << "the inner end writes nothing";
    // Clears the Times(0) expectation so the next one counts only the write at the outer end.
    testing::Mock::VerifyAndClearExpectations(&api);

    // The outer end asks for a save even without an edit in between.
    EXPECT_CALL(api, on_save(_)).Times(1);
    window->DeferSaveEnd();
    QCoreApplication::processEvents();
    EXPECT_TRUE(os_file_exists(CollectionPath().c_str()));
    // Matched begins and ends bring the counter back to 0.
    EXPECT_EQ(SaveCounter(), 0);
}

TEST_F(Saving, UnmatchedDeferralEndKeepsSavingLive)
{
    LiveSaving();
    vyn_test::LogCapture log;
    window->DeferSaveEnd();
    EXPECT_EQ(SaveCounter(), 0) << "the counter never goes below 0";
    EXPECT_TRUE(log.Contains("DeferSaveEnd: no deferral to end; saving stays as it is", LOG_WARNING));

    EXPECT_CALL(api, on_save(_)).Times(1);
    window->SaveProject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(os_file_exists(CollectionPath().c_str()));
}

TEST_F(Saving, SuppressedRequestsAreKeptForTheNextWrite)
{
    // Start-up holds saving back: nothing is written, but the request is
    // remembered.
    EXPECT_CALL(api, on_save(_)).Times(0);
    window->SaveProject();
    window->SaveProjectNow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(os_file_exists(CollectionPath().c_str()));
    EXPECT_TRUE(Changed());
    testing::Mock::VerifyAndClearExpectations(&api);

    LiveSaving();
    EXPECT_CALL(api, on_save(_)).Times(1);
    // SaveProjectDeferred must write before it returns, since the check below runs with no
    // event-loop turn in between.
    window->SaveProjectDeferred();
    EXPECT_TRUE(os_file_exists(CollectionPath().c_str()));
}

TEST_F(Saving, SaveNowWritesBeforeReturning)
{
    LiveSaving();
    window->SaveProjectNow();
    EXPECT_TRUE(os_file_exists(CollectionPath().c_str()));
    EXPECT_FALSE(Changed());
}

TEST_F(Saving, FailedWriteKeepsTheRequestTellsTheUserAndRetries)
{
    LiveSaving();
    // A folder in the file's place makes every write fail.
    std::string path = CollectionPath();
    ASSERT_EQ(os_mkdir(path.c_str()), MKDIR_SUCCESS);

    vyn_test::LogCapture log;
    window->SaveProject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.Contains("Could not save scene data to " + path, LOG_ERROR));
    EXPECT_TRUE(Changed()) << "the edits are still unsaved";

    QMessageBox *box = window->findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Scene Collection Not Saved");
    EXPECT_TRUE(box->isVisible());

    // Once the disk takes writes again, the retry saves without a new edit.
    os_rmdir(path.c_str());
    QEventLoop loop;
    // The nested loop ends on the retry's write, or after 20 seconds at most through the timer
    // below.
    EXPECT_CALL(api, on_save(_)).WillOnce([&loop](vyn_data_t *) { loop.quit(); });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::processEvents();
    EXPECT_TRUE(os_file_exists(path.c_str()));
    EXPECT_FALSE(Changed());
    delete box;
}
