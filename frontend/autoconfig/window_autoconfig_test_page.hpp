#pragma once

#include "autoconfig/autoconfig_test_rules.hpp"

#include <QPointer>
#include <QWizardPage>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <vyn.h>

class AutoConfig;
class QFormLayout;
class Ui_AutoConfigTestPage;

// The wizard's last page: runs the bandwidth and encoder tests the earlier
// answers ask for, one stage at a time on a worker thread, and shows what
// they recommend. Workers talk to the page only by posting its slots; the
// page stops them through `cancelRequested` under `stateLock`.
class AutoConfigTestPage : public QWizardPage
{
    Q_OBJECT

public:
    using ServerInfo = AutoConfigServerInfo;
    using Result = AutoConfigResult;

    enum class TestStage { Idle, Bandwidth, StreamEncoding, RecordEncoding, Done };

    explicit AutoConfigTestPage(QWidget *parent = nullptr);
    ~AutoConfigTestPage() override;

    void initializePage() override;
    void cleanupPage() override;
    bool isComplete() const override;
    int nextId() const override;

    QPointer<QFormLayout> resultsForm;
    std::unique_ptr<Ui_AutoConfigTestPage> ui;
    std::thread worker;
    std::condition_variable wakeCondition;
    std::mutex stateLock;
    bool cancelRequested = false;
    bool testingStarted = false;
    TestStage stage = TestStage::Idle;
    bool softwareTestDone = false;
    // Every step the software search encoded skipped frames: its result is
    // only the lowest step it tried.
    bool noStepKeptUp = false;

    // How long a test output may take to report that it started before the
    // bandwidth test force-stops it and goes on to the next server.
    std::chrono::nanoseconds outputStartCap;

    void GetServers(std::vector<ServerInfo> &servers);

    // Stops the running stage and waits for its thread; the wizard calls it
    // before its own data goes away.
    void StopWorker();

private slots:
    void NextStage();
    void UpdateMessage(QString message);
    void Failure(QString message);
    void Progress(int percentage);

private:
    AutoConfig *Wizard() const;

    void StartBandwidthStage();
    void StartStreamEncoderStage();
    void StartRecordingEncoderStage();

    void TestBandwidthThread();
    void TestStreamEncoderThread();
    void TestRecordingEncoderThread();
    bool TestSoftwareEncoding();
    void FindIdealHardwareResolution();
    void FinalizeResults();

    // Worker helpers.
    bool Cancelled();
    AutoConfigSearch NewSearch(bool hardware);
    void ApplySearchResult(const AutoConfigSearch &search);
    void PostToVisit(std::function<void()> call);
    void Post(const char *slot);
    void PostMessage(const QString &message);
    void PostProgress(int percentage);
    void PostFailure(const char *key);
    void AddResultRow(const char *key, const QString &value);

    // Counts the page's visits (GUI thread only); a worker's posts carry the
    // visit it was started in.
    int visit = 0;
    int workerVisit = 0;
};

// Swaps the program's output for random noise while a test runs, and puts
// the output channels and the video settings back when it goes away.
class TestMode
{
public:
    TestMode();
    ~TestMode();
    TestMode(const TestMode &) = delete;
    TestMode &operator=(const TestMode &) = delete;

    vyn_video_info savedVideo = {};
    vyn_source_t *savedChannels[6] = {};

    static void render_rand(void *param, uint32_t cx, uint32_t cy);
};
