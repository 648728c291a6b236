#pragma once

// The main window as scripts see it through the front-end API: a callbacks
// table whose registrations are kept, two scenes, and a thread that plays
// the main window's.

#include <condition_variable>
#include <deque>
#include <thread>

#include <gmock/gmock.h>

#include "../../frontend-api/tests/mock_callbacks.hpp"
#include "scripting_fixture.hpp"

namespace scripting_test
{

// A thread that plays the main window: jobs run there one at a time, and
// Run waits for its job as the program's blocking front-end calls do.
class MainThread
{
public:
    MainThread() : thread([this] { Loop(); }) {}
    ~MainThread()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        cv.notify_all();
        thread.join();
    }

    // False when the job did not finish in time (the caller is not left
    // hanging; the job still runs).
    bool Run(std::function<void()> job)
    {
        auto done = std::make_shared<bool>(false);
        {
            std::lock_guard lock(mutex);
            jobs.push_back([this, job, done] {
                job();
                std::lock_guard lock(mutex);
                *done = true;
                cv.notify_all();
            });
        }
        cv.notify_all();
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return *done; });
    }

private:
    void Loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return stop || !jobs.empty(); });
            if (jobs.empty())
                return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool stop = false;
    std::thread thread;
};

class FrontendStandIn
{
public:
    // The scenes need the engine running.
    void CreateScenes()
    {
        sceneA = vyn_source_create(kTestInput, "Scene A", nullptr, nullptr);
        sceneB = vyn_source_create(kTestInput, "Scene B", nullptr, nullptr);
    }

    void ReleaseScenes()
    {
        vyn_source_release(sceneA);
        vyn_source_release(sceneB);
        sceneA = sceneB = nullptr;
    }

    // Installs the table; registrations go to `regs`.
    ::testing::NiceMock<MockCallbacks> &Install()
    {
        auto *mock = new ::testing::NiceMock<MockCallbacks>();
        ON_CALL(*mock, vyn_frontend_add_event_callback(::testing::_, ::testing::_))
            .WillByDefault([this](vyn_frontend_event_func f, void *p) { regs.events.add(f, p); });
        ON_CALL(*mock, vyn_frontend_remove_event_callback(::testing::_, ::testing::_))
            .WillByDefault([this](vyn_frontend_event_func f, void *p) { regs.events.remove(f, p); });
        ON_CALL(*mock, vyn_frontend_add_save_callback(::testing::_, ::testing::_))
            .WillByDefault([this](vyn_frontend_save_func f, void *p) { regs.saves.add(f, p); });
        ON_CALL(*mock, vyn_frontend_remove_save_callback(::testing::_, ::testing::_))
            .WillByDefault([this](vyn_frontend_save_func f, void *p) { regs.saves.remove(f, p); });
        ON_CALL(*mock, vyn_frontend_get_scenes(::testing::_)).WillByDefault([this](vyn_frontend_source_list *list) {
            vyn_frontend_source_list_push(list, vyn_source_get_ref(sceneA));
            vyn_frontend_source_list_push(list, vyn_source_get_ref(sceneB));
        });
        vyn_frontend_set_callbacks_internal(mock);
        return *mock;
    }

    // Answers: scene B is current, collections "Show" (current) and
    // "Rehearsal", profile "Main", transitions last 300 ms.
    void AnswerAsAMainWindow(::testing::NiceMock<MockCallbacks> &mock)
    {
        using ::testing::_;
        ON_CALL(mock, vyn_frontend_get_current_scene()).WillByDefault([this] { return vyn_source_get_ref(sceneB); });
        ON_CALL(mock, vyn_frontend_get_scene_collections(_)).WillByDefault([](std::vector<std::string> &names) {
            names = {"Show", "Rehearsal"};
        });
        ON_CALL(mock, vyn_frontend_get_current_scene_collection()).WillByDefault([] { return bstrdup("Show"); });
        ON_CALL(mock, vyn_frontend_get_profiles(_)).WillByDefault([](std::vector<std::string> &names) {
            names = {"Main"};
        });
        ON_CALL(mock, vyn_frontend_get_current_profile()).WillByDefault([] { return bstrdup("Main"); });
        ON_CALL(mock, vyn_frontend_get_transition_duration()).WillByDefault([] { return 300; });
    }

    vyn_source_t *sceneA = nullptr;
    vyn_source_t *sceneB = nullptr;
    vyn_frontend_registrations regs;
};

} // namespace scripting_test
