// The library's published interface, the script log, the string cache and
// the deferred-call queue.

#include <atomic>
#include <future>
#include <thread>

#include "scripting_fixture.hpp"

using namespace scripting_test;

namespace
{

class CoreTest : public ScriptingTest
{
};

} // namespace

TEST_F(CoreTest, NullScriptsAreAnsweredWithNeutralValuesAndOneWarning)
{
    struct Case {
        const char *function;
        std::function<bool()> neutral;
    };
    const Case cases[] = {
        {"vyn_script_reload", [] { return !vyn_script_reload(nullptr); }},
        {"vyn_script_loaded", [] { return !vyn_script_loaded(nullptr); }},
        {"vyn_script_update", [] { return vyn_script_update(nullptr, nullptr), true; }},
        {"vyn_script_save", [] { return vyn_script_save(nullptr) == nullptr; }},
        {"vyn_script_get_properties", [] { return vyn_script_get_properties(nullptr) == nullptr; }},
        {"vyn_script_get_settings", [] { return vyn_script_get_settings(nullptr) == nullptr; }},
        {"vyn_script_get_lang", [] { return vyn_script_get_lang(nullptr) == VYN_SCRIPT_LANG_UNKNOWN; }},
        {"vyn_script_get_path", [] { return std::string(vyn_script_get_path(nullptr)).empty(); }},
        {"vyn_script_get_file", [] { return std::string(vyn_script_get_file(nullptr)).empty(); }},
        {"vyn_script_get_description", [] { return vyn_script_get_description(nullptr) == nullptr; }},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(c.neutral()) << c.function;
        EXPECT_TRUE(ProgramLogged(std::string("vyn-scripting: [") + c.function + "] script is null", LOG_WARNING))
            << c.function;
    }

    EXPECT_EQ(vyn_script_create(nullptr, nullptr), nullptr);
    EXPECT_TRUE(ProgramLogged("vyn-scripting: [vyn_script_create] path is null", LOG_WARNING));

    size_t before = log->Lines().size();
    vyn_script_destroy(nullptr);
    EXPECT_EQ(log->Lines().size(), before) << "destroying null says nothing";
}

TEST_F(CoreTest, ScriptsAreHandedToTheirLanguageByExactExtension)
{
    EXPECT_EQ(std::string(vyn_scripting_supported_formats()[0]), "lua");

    std::string upper = vyn_test::DataPath("hooks.LUA");
    EXPECT_EQ(vyn_script_create(upper.c_str(), nullptr), nullptr);
    EXPECT_TRUE(ProgramLogged("Unsupported/unknown script type: " + upper, LOG_WARNING));

    size_t before = log->Lines().size();
    EXPECT_EQ(vyn_script_create("/no/extension/here", nullptr), nullptr);
    EXPECT_EQ(log->Lines().size(), before) << "a path without a dot is refused silently";

    vyn_script_t *script = Create("hooks.lua");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(vyn_script_get_lang(script), VYN_SCRIPT_LANG_LUA);
    EXPECT_EQ(std::string(vyn_script_get_path(script)), vyn_test::DataPath("hooks.lua"));
    EXPECT_EQ(std::string(vyn_script_get_file(script)), "hooks.lua");
}

TEST_F(CoreTest, NothingIsCreatedOrReloadedWhileTheLibraryIsUnloaded)
{
    vyn_script_t *script = Create("hooks.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    Destroy(script);
    vyn_scripting_unload();

    EXPECT_EQ(Create("hooks.lua"), nullptr);
    EXPECT_TRUE(ProgramLogged("[Scripting] Total detached callbacks: 0", LOG_INFO));

    // Loading again starts a working library (TearDown unloads it).
    ASSERT_TRUE(vyn_scripting_load());
    script = Create("hooks.lua");
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(vyn_script_reload(script));
}

TEST_F(CoreTest, LogLinesCarryTheScriptPrefixAndTheSinkGetsTheMessage)
{
    struct vyn_script fake = {};
    fake.lang = (enum vyn_script_lang)7;
    dstr_copy(&fake.file, "fake.lua");
    script_log(&fake, LOG_WARNING, "odd %d", 7);
    fake.lang = VYN_SCRIPT_LANG_LUA;
    script_log(&fake, LOG_INFO, "plain");
    fake.lang = VYN_SCRIPT_LANG_UNKNOWN;
    script_log(&fake, LOG_INFO, "nobody's");
    script_log(nullptr, LOG_ERROR, "orphan");
    dstr_free(&fake.file);

    EXPECT_TRUE(ProgramLogged("[(Unknown): fake.lua] odd 7", LOG_WARNING));
    EXPECT_TRUE(ProgramLogged("[Lua: fake.lua] plain", LOG_INFO));
    EXPECT_TRUE(ProgramLogged("[(Unknown language): fake.lua] nobody's", LOG_INFO));
    EXPECT_TRUE(ProgramLogged("[Unknown Script] orphan", LOG_ERROR));

    std::vector<ScriptLine> lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "odd 7");
    EXPECT_EQ(lines[0].level, LOG_WARNING);
    EXPECT_EQ(lines[0].file, "fake.lua");
    EXPECT_EQ(lines[3].text, "orphan");
    EXPECT_EQ(lines[3].file, "");
}

TEST_F(CoreTest, EveryLineOfAMessageIsALogLineOfItsOwn)
{
    struct Case {
        const char *message;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"one\ntwo", {"one", "two"}},
        {"one\ntwo\n", {"one", "two"}},
        {"one\n\nthree", {"one", "", "three"}},
        {"", {""}},
    };
    for (const Case &c : cases) {
        ClearLines();
        script_log(nullptr, LOG_INFO, "%s", c.message);
        EXPECT_EQ(Texts(), c.lines) << c.message;
    }

    // A forged prefix in the middle of a message stays inside a line of the
    // script that wrote it.
    script_log(nullptr, LOG_INFO, "a\n[Lua: other.lua] forged");
    EXPECT_TRUE(ProgramLogged("[Unknown Script] [Lua: other.lua] forged"));
    EXPECT_FALSE(ProgramLogged("[Lua: other.lua] forged"));

    // A line is cut so that it fits the line buffer with its prefix.
    ClearLines();
    script_log(nullptr, LOG_INFO, "%s", std::string(5000, 'x').c_str());
    std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].size() + std::string("[Unknown Script] ").size(), 2047u);
}

TEST(CStrCache, EqualTextsShareOneStoredCopy)
{
    EXPECT_STREQ(cstrcache_get(nullptr), "");
    EXPECT_EQ(cstrcache_get(nullptr), cstrcache_get(""));

    std::string first = "type_id";
    std::string second = "type_id";
    const char *a = cstrcache_get(first.c_str());
    const char *b = cstrcache_get(second.c_str());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, first.c_str());
    first = "changed";
    EXPECT_STREQ(a, "type_id");
    EXPECT_NE(cstrcache_get("other"), a);

    // Stored copies keep their address while the table grows.
    for (int i = 0; i < 5000; i++)
        cstrcache_get(("grow" + std::to_string(i)).c_str());
    EXPECT_EQ(cstrcache_get("type_id"), a);
}

namespace
{

// Holds the deferred-call thread inside a call until released.
struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    static void Call(void *param)
    {
        auto *gate = static_cast<Gate *>(param);
        gate->entered.set_value();
        gate->released.wait();
    }
};

struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<int, int>> calls; // (poster, sequence)
    std::thread::id thread;

    struct Entry {
        Recorder *recorder;
        int poster;
        int seq;
    };

    static void Call(void *param)
    {
        auto *entry = static_cast<Entry *>(param);
        std::lock_guard lock(entry->recorder->mutex);
        entry->recorder->calls.emplace_back(entry->poster, entry->seq);
        entry->recorder->thread = std::this_thread::get_id();
    }
};

} // namespace

TEST_F(CoreTest, DeferredCallsRunInPostingOrderAcrossRingGrowth)
{
    Recorder recorder;
    std::vector<Recorder::Entry> entries;
    for (int i = 0; i < 1000; i++)
        entries.push_back({&recorder, 0, i});

    // The first gate holds the thread while a few calls and a second gate
    // queue up; once the thread has run up to the second gate, the queue's
    // start lies inside the ring, so the calls posted next wrap around its
    // end and the ring grows with wrapped content.
    Gate first, second;
    defer_call_post(Gate::Call, &first);
    first.entered.get_future().wait();
    for (int i = 0; i < 2; i++)
        defer_call_post(Recorder::Call, &entries[i]);
    defer_call_post(Gate::Call, &second);
    for (int i = 2; i < 6; i++)
        defer_call_post(Recorder::Call, &entries[i]);
    first.release.set_value();
    second.entered.get_future().wait();
    for (int i = 6; i < 1000; i++)
        defer_call_post(Recorder::Call, &entries[i]);
    second.release.set_value();
    Drain();

    ASSERT_EQ(recorder.calls.size(), 1000u);
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(recorder.calls[i].second, i);
    EXPECT_NE(recorder.thread, std::this_thread::get_id());
}

TEST_F(CoreTest, DeferredCallsFromManyThreadsKeepEachThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kCalls = 2000;
    Recorder recorder;
    std::vector<std::vector<Recorder::Entry>> entries(kThreads);
    for (int t = 0; t < kThreads; t++)
        for (int i = 0; i < kCalls; i++)
            entries[t].push_back({&recorder, t, i});

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; t++)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kCalls; i++)
                defer_call_post(Recorder::Call, &entries[t][i]);
        });
    for (auto &poster : posters)
        poster.join();
    Drain();

    ASSERT_EQ(recorder.calls.size(), size_t(kThreads * kCalls));
    std::vector<int> next(kThreads, 0);
    for (const auto &[poster, seq] : recorder.calls)
        ASSERT_EQ(seq, next[poster]++) << "poster " << poster;
}

TEST_F(CoreTest, ReloadLoadsAgainOnlyAfterTheCallsPostedBeforeIt)
{
    vyn_script_t *script = Create("hooks.lua");
    ASSERT_TRUE(vyn_script_loaded(script));

    Recorder recorder;
    std::vector<Recorder::Entry> entries;
    for (int i = 0; i < 100; i++)
        entries.push_back({&recorder, 0, i});
    Gate gate;
    defer_call_post(Gate::Call, &gate);
    gate.entered.get_future().wait();
    for (auto &entry : entries)
        defer_call_post(Recorder::Call, &entry);

    // The calls are held until the reload has unloaded the script and has
    // had time to load it again if it were not waiting; when loading does
    // start (its first hook), all of them have run. The bounded wait only
    // gives a reload that does not wait the chance to show it.
    std::atomic<long> ranAtLoad{-1};
    OnLine = [&](const std::string &text) {
        if (text == "defaults") {
            std::lock_guard lock(recorder.mutex);
            ranAtLoad = (long)recorder.calls.size();
        }
    };
    std::thread releaser([&] {
        WaitFor("unload");
        WaitFor("defaults", 2, std::chrono::milliseconds(200));
        gate.release.set_value();
    });
    EXPECT_TRUE(vyn_script_reload(script));
    releaser.join();
    OnLine = nullptr;
    EXPECT_EQ(ranAtLoad, 100);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(recorder.calls[i].second, i);
}

TEST_F(CoreTest, UnloadFreesTheDroppedCallbacksAndReportsThem)
{
    struct Case {
        const char *name;
        bool dropFirst; // removed by the script before it goes
    };
    for (const Case &c : {Case{"destroyed", false}, Case{"dropped", true}}) {
        vyn_script_t *script = Create("callbacks.lua");
        ASSERT_TRUE(vyn_script_loaded(script));
        Drain();
        if (c.dropFirst) {
            // The engine still holds the records: they would unregister
            // themselves at their next call, which comes only after the
            // unload.
            vyn_data_t *drop = vyn_data_create_from_json(R"({"drop": true})");
            vyn_script_update(script, drop);
            vyn_data_release(drop);
        }
        Destroy(script);

        auto reports = [&] {
            size_t n = 0;
            for (const auto &[level, line] : log->Lines())
                n += level == LOG_INFO && line == "[Scripting] Total detached callbacks: 4";
            return n;
        };
        size_t before = reports();
        vyn_scripting_unload();
        EXPECT_EQ(reports(), before + 1) << c.name;

        // Frames and signals after the unload reach none of the freed
        // records (the sanitizer runs check the memory).
        ASSERT_TRUE(Pump(3));
        vyn_source_release(vyn_source_create(kTestInput, c.name, nullptr, nullptr));
        ASSERT_TRUE(vyn_scripting_load());
    }

    Recorder recorder;
    Recorder::Entry entry{&recorder, 0, 0};
    defer_call_post(Recorder::Call, &entry);
    Drain();
    EXPECT_EQ(recorder.calls.size(), 1u) << "a new queue after loading again";
}
