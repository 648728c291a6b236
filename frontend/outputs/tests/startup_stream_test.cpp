// The whole path of --startstreaming --scene: start-up loads the collection,
// makes the scene current and posts the stream start, the real output handler
// connects to a stream server on this machine, and a later collection switch
// starts nothing again.

#include "main-window/tests/collection_fixture.hpp"

#include <QDeadlineTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <fstream>

#include "log_capture.hpp"
#include "process_until.hpp"
#include "shell/command_line.hpp"

class StartupStreamTest : public CollectionTest
{
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connections++;
                sockets.push_back(socket);
            }
        });
    }

    void TearDown() override
    {
        opt_start_streaming = false;
        opt_start_recording = false;
        opt_starting_scene.clear();
        CollectionTest::TearDown();
    }

    static void WriteText(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

    std::string ProfileFile(const char *name)
    {
        char path[512];
        EXPECT_GT(window->GetProfilePath(path, sizeof(path), name), 0);
        return path;
    }

    static bool ProcessUntil(const std::function<bool()> &done, int timeoutMs = 5000)
    {
        return vyn_test::ProcessUntil(done, timeoutMs);
    }

    QTcpServer server;
    int connections = 0;
    std::vector<QTcpSocket *> sockets;
};

TEST_F(StartupStreamTest, StartStreamingOptionStartsTheStreamOnceOnTheChosenScene)
{
    WriteText(CollectionPath(),
              R"({"name": "Test Collection", "current_scene": "A", "current_program_scene": "A", "sources": [)"
              R"({"id": "scene", "name": "A", "settings": {}}, {"id": "scene", "name": "S", "settings": {}}]})");

    ASSERT_TRUE(window->InitBasicConfig());
    std::string server_url = "rtmp://127.0.0.1:" + std::to_string(server.serverPort()) + "/live";
    WriteText(ProfileFile("service.json"),
              R"({"type": "rtmp_custom", "settings": {"server": ")" + server_url + R"(", "key": "secret"}})");

    opt_start_streaming = true;
    opt_starting_scene = "S";

    vyn_test::LogCapture log;
    int starting = 0;
    EXPECT_CALL(api, on_event(testing::_)).Times(testing::AnyNumber());
    EXPECT_CALL(api, on_event(VYN_FE_STREAMING_STARTING)).WillRepeatedly([&starting](auto) { starting++; });
    window->VYNInit();

    // The program channel's transition shows the scene.
    VYNSourceAutoRelease transition = vyn_get_output_source(0);
    ASSERT_TRUE(transition);
    VYNSourceAutoRelease program = vyn_transition_get_active_source(transition);
    ASSERT_TRUE(program);
    EXPECT_STREQ(vyn_source_get_name(program), "S");

    // The output reports its start on its own thread; the window hears of it
    // through its event queue, later, and logs it then.
    ASSERT_TRUE(ProcessUntil(
        [&] {
            return streaming_active.load() && connections == 1 &&
                   log.Contains("==== Streaming Start ===============================================");
        },
        10000));
    EXPECT_EQ(window->OutputHandler()->StreamingActive(), true);
    EXPECT_EQ(starting, 1);

    // Switching collections loads again, but nothing asks for a second start.
    ASSERT_TRUE(window->AddSceneCollection(true, "Other Show"));
    for (int i = 0; i < 20; i++)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(connections, 1);
    EXPECT_EQ(starting, 1);
    int startLines = 0;
    for (const auto &[level, line] : log.Lines())
        startLines += line == "Starting stream due to command line parameter" ? 1 : 0;
    EXPECT_EQ(startLines, 1);

    window->StopStreaming();
    ASSERT_TRUE(ProcessUntil([] { return !streaming_active.load(); }, 10000));
    ASSERT_TRUE(ProcessUntil(
        [&] { return log.Contains("==== Streaming Stop ================================================"); }));
    auto *streamButton = window->findChild<QPushButton *>("streamButton");
    ASSERT_TRUE(streamButton);
    EXPECT_TRUE(streamButton->isEnabled());
    EXPECT_EQ(streamButton->text(), "Start Streaming");
}

// Without a collection file start-up makes the default collection, and the
// start options act all the same, then; a later collection switch finds
// them spent.
TEST_F(StartupStreamTest, StartRecordingOptionActsAtStartWithoutACollectionFile)
{
    opt_start_recording = true;
    opt_starting_scene = "Nowhere";

    vyn_test::LogCapture log;
    EXPECT_CALL(api, on_event(testing::_)).Times(testing::AnyNumber());
    window->VYNInit();
    EXPECT_FALSE(opt_start_recording);
    EXPECT_TRUE(opt_starting_scene.empty());
    ASSERT_TRUE(ProcessUntil([] { return recording_active.load(); }, 10000));
    window->StopRecording();
    ASSERT_TRUE(ProcessUntil([] { return !recording_active.load(); }, 10000));

    ASSERT_TRUE(window->AddSceneCollection(true, "Other Show"));
    for (int i = 0; i < 20; i++)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(recording_active.load());
    int startLines = 0;
    for (const auto &[level, line] : log.Lines())
        startLines += line == "Starting recording due to command line parameter" ? 1 : 0;
    EXPECT_EQ(startLines, 1);
}
