/*
 * Tests for the threading helpers: manual and auto events, counting semaphores, the recursive
 * mutex initialiser and thread naming. Results follow errno style: 0 for success, EAGAIN from a
 * try on an unsignalled event and ETIMEDOUT from a timed wait that expires. Waits that depend on
 * another thread get 10000 ms, so a lost signal fails the test instead of hanging it, while 5 ms
 * waits check that nothing is left signalled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <util/threading.h>

TEST(Event, ManualEventWakesEveryWaiterAndStaysSignalled)
{
    os_event_t *event = nullptr;
    ASSERT_EQ(os_event_init(&event, OS_EVENT_TYPE_MANUAL), 0);
    ASSERT_NE(event, nullptr);
    // A new event starts unsignalled.
    EXPECT_EQ(os_event_try(event), EAGAIN);

    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; i++)
        waiters.emplace_back([&] {
            // A waiter may start after the signal; the manual event stays set, so a late waiter
            // still returns 0.
            if (os_event_timedwait(event, 10000) == 0)
                woken++;
        });
    EXPECT_EQ(os_event_signal(event), 0);
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);

    // Still signalled after waking all four, until it is reset.
    EXPECT_EQ(os_event_try(event), 0);
    EXPECT_EQ(os_event_wait(event), 0);
    os_event_reset(event);
    EXPECT_EQ(os_event_try(event), EAGAIN);
    EXPECT_EQ(os_event_timedwait(event, 5), ETIMEDOUT);
    os_event_destroy(event);
}

TEST(Event, AutoEventReleasesOneWaitPerSignal)
{
    os_event_t *event = nullptr;
    ASSERT_EQ(os_event_init(&event, OS_EVENT_TYPE_AUTO), 0);
    os_event_signal(event);
    // The first successful try consumes an auto event's signal, so the second try returns EAGAIN.
    EXPECT_EQ(os_event_try(event), 0);
    EXPECT_EQ(os_event_try(event), EAGAIN);

    // A completion on another thread releases the caller's wait.
    std::thread completion([&] { os_event_signal(event); });
    EXPECT_EQ(os_event_timedwait(event, 10000), 0);
    completion.join();
    // The wait consumed the signal, so nothing remains.
    EXPECT_EQ(os_event_timedwait(event, 5), ETIMEDOUT);
    os_event_destroy(event);
}

TEST(Event, NullArgumentsAreRefused)
{
    EXPECT_NE(os_event_init(nullptr, OS_EVENT_TYPE_MANUAL), 0);
    EXPECT_NE(os_event_wait(nullptr), 0);
    EXPECT_NE(os_event_signal(nullptr), 0);
    // Reset and destroy return nothing to check; they only must accept null.
    os_event_reset(nullptr);
    os_event_destroy(nullptr);
}

TEST(Semaphore, CountsPostsAcrossThreads)
{
    os_sem_t *sem = nullptr;
    ASSERT_EQ(os_sem_init(&sem, 0), 0);
    EXPECT_EQ(os_sem_timedwait(sem, 5), ETIMEDOUT);

    const int perThread = 250;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; t++)
        producers.emplace_back([&] {
            for (int i = 0; i < perThread; i++)
                os_sem_post(sem);
        });
    int taken = 0;
    // The loop stops after 1000 takes or at the first 10 s timeout, so a lost post ends the test
    // instead of blocking it.
    while (taken < 4 * perThread && os_sem_timedwait(sem, 10000) == 0)
        taken++;
    for (auto &t : producers)
        t.join();
    EXPECT_EQ(taken, 4 * perThread);
    EXPECT_EQ(os_sem_timedwait(sem, 5), ETIMEDOUT) << "no count may be left over";
    os_sem_destroy(sem);

    ASSERT_EQ(os_sem_init(&sem, 2), 0);
    EXPECT_EQ(os_sem_wait(sem), 0);
    EXPECT_EQ(os_sem_wait(sem), 0);
    EXPECT_EQ(os_sem_timedwait(sem, 5), ETIMEDOUT);
    os_sem_destroy(sem);

    // A negative initial count is refused and leaves the out pointer null.
    EXPECT_NE(os_sem_init(&sem, -1), 0);
    EXPECT_EQ(sem, nullptr);
    EXPECT_NE(os_sem_wait(nullptr), 0) << "a failed wait must be visible to end the thread";
    os_sem_destroy(nullptr);
}

TEST(Threads, RecursiveMutexAndThreadName)
{
    pthread_mutex_t mutex;
    ASSERT_EQ(pthread_mutex_init_recursive(&mutex), 0);
    ASSERT_EQ(pthread_mutex_lock(&mutex), 0);
    ASSERT_EQ(pthread_mutex_lock(&mutex), 0);
    int other = 0;
    // While this thread holds the lock twice, a trylock from another thread gets EBUSY.
    std::thread([&] { other = pthread_mutex_trylock(&mutex); }).join();
    EXPECT_EQ(other, EBUSY);
    pthread_mutex_unlock(&mutex);
    pthread_mutex_unlock(&mutex);
    // After both unlocks, another thread can take the lock.
    std::thread([&] {
        other = pthread_mutex_trylock(&mutex);
        if (other == 0)
            pthread_mutex_unlock(&mutex);
    }).join();
    EXPECT_EQ(other, 0);
    pthread_mutex_destroy(&mutex);

    char name[32] = {};
    std::thread([&] {
        os_set_thread_name("scripting: defer");
        pthread_getname_np(pthread_self(), name, sizeof(name));
    }).join();
    // The expected name keeps the first 15 characters and drops the final r.
    EXPECT_STREQ(name, "scripting: defe");
}
