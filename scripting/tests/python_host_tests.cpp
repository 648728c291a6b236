// The Python host: hooks and their order, output into the log, failing
// scripts, each script its own module, reloads, frame ticks.

#include "python_fixture.hpp"

using namespace scripting_test;

TEST_F(PythonTest, HooksRunInTheirOrderAndOnTheirOperations)
{
    // The creation settings hold count 1, so the first update hook prints "update 1".
    vyn_data_t *initial = vyn_data_create_from_json(R"({"count": 1})");
    vyn_script_t *script = S().Create("hooks.py", initial);
    vyn_data_release(initial);
    ASSERT_NE(script, nullptr);
    ASSERT_TRUE(vyn_script_loaded(script));
    EXPECT_EQ(vyn_script_get_lang(script), VYN_SCRIPT_LANG_PYTHON);
    EXPECT_STREQ(vyn_script_get_description(script), "Hooks test");
    // Hooks run in this order on creation: defaults, description, load, then update with the
    // merged settings.
    EXPECT_EQ(S().Texts("hooks.py"), (std::vector<std::string>{"defaults", "description", "load hello", "update 1"}));
    // The program log gets an info line per load, and each script print is prefixed with the
    // script's file name.
    EXPECT_TRUE(S().ProgramLogged("[vyn-scripting]: Loaded python script: hooks.py", LOG_INFO));
    EXPECT_TRUE(S().ProgramLogged("[Python: hooks.py] load hello", LOG_INFO));

    S().ClearLines();
    // An update alone runs only the update hook, with the new count.
    S().Update(script, R"({"count": 2})");
    EXPECT_EQ(S().Texts(), (std::vector<std::string>{"update 2"}));

    ExpectHooksFixtureSavesAndOffersProperties(script, 2);

    S().ClearLines();
    EXPECT_TRUE(vyn_script_reload(script));
    std::string dir = vyn_test::DataPath("hooks.py");
    // Cuts the path after its last '/', keeping the slash: ".../hooks.py" becomes ".../".
    dir.resize(dir.rfind('/') + 1);
    // A reload first runs unload (which prints the script's folder), then the creation hooks;
    // "update 2" shows the settings outlived the reload.
    EXPECT_EQ(S().Texts(),
              (std::vector<std::string>{"unload", "dir " + dir, "defaults", "description", "load hello", "update 2"}));
    EXPECT_TRUE(S().ProgramLogged("[vyn-scripting]: Unloaded python script: hooks.py", LOG_INFO));

    S().ClearLines();
    S().Destroy(script);
    // Destroying runs unload only, with none of the creation hooks after it.
    EXPECT_EQ(S().Texts(), (std::vector<std::string>{"unload", "dir " + dir}));
}

TEST_F(PythonTest, OutputReachesTheLogALineAtATime)
{
    vyn_script_t *script = S().Create("output.py");
    ASSERT_TRUE(vyn_script_loaded(script));

    std::vector<ScriptLine> lines = S().Lines();
    std::vector<std::pair<int, std::string>> seen;
    for (const ScriptLine &line : lines) {
        // Every captured line is tagged with the file that printed it.
        EXPECT_EQ(line.file, "output.py");
        seen.emplace_back(line.level, line.text);
    }
    // The unfinished last text waits for a line end that never comes.
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{LOG_INFO, "two words"},
                                                              {LOG_INFO, "partial line"},
                                                              {LOG_WARNING, "held and ended"},
                                                              {LOG_INFO, "first"},
                                                              {LOG_INFO, "second"},
                                                              {LOG_INFO, "third done"}}));
    // Each finished line is also written to the program log under the script's prefix.
    EXPECT_TRUE(S().ProgramLogged("[Python: output.py] two words", LOG_INFO));
}

TEST_F(PythonTest, FailingHooksAreLoggedWithTheirTracebackAndTheScriptRunsOn)
{
    vyn_script_t *script = S().Create("hook_errors.py");
    ASSERT_TRUE(vyn_script_loaded(script));
    // A failing hook does not stop the other hooks: the description is still taken.
    EXPECT_STREQ(vyn_script_get_description(script), "Still described");
    std::vector<std::string> texts = S().Texts("hook_errors.py");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "NameError: name 'nonexistent_function' is not defined"),
              texts.end());
    // The error is logged together with its traceback, each as lines of its own.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Traceback (most recent call last):"), texts.end());

    // A tick that raises is called again on the next frame.
    S().ClearLines();
    // Two frames: the tick prints its count, then raises, and it is called again the next frame.
    ASSERT_TRUE(S().Pump(2));
    EXPECT_EQ(S().Count("tick 1"), 1u);
    EXPECT_EQ(S().Count("tick 2"), 1u);
    // One error line per failing frame.
    EXPECT_EQ(S().Count("ValueError: tick failed"), 2u);
    for (const ScriptLine &line : S().Lines()) {
        // Every line other than the tick's own prints, traceback lines included, is logged at
        // error level.
        if (line.text.rfind("tick ", 0) != 0)
            EXPECT_EQ(line.level, LOG_ERROR) << line.text;
    }

    // A properties hook that answers something else gives empty properties.
    vyn_properties_t *props = vyn_script_get_properties(script);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(vyn_properties_first(props), nullptr);
    vyn_properties_destroy(props);
}

TEST_F(PythonTest, ScriptsThatFailToLoadStayUnloadedAndLeaveNothingBehind)
{
    // One file fails to parse; the other raises while its top level runs.
    for (const char *file : {"syntax_error.py", "top_level_error.py"}) {
        S().ClearLines();
        vyn_script_t *script = S().Create(file);
        // Creation still gives a script object; only its loaded state is false.
        ASSERT_NE(script, nullptr) << file;
        EXPECT_FALSE(vyn_script_loaded(script)) << file;
        EXPECT_FALSE(S().Texts(file).empty()) << file << ": the error is logged";
        S().Drain();
        ASSERT_TRUE(S().Pump(3));
        // After a drain and three frames, nothing from the failed load prints "fired".
        EXPECT_FALSE(S().Logged("fired")) << file;
    }
    EXPECT_TRUE(S().Logged("RuntimeError: top level failed"));
}

TEST_F(PythonTest, EachScriptIsItsOwnFileUnderItsOwnModule)
{
    // Two scripts of one file name in two folders, the name also that of a
    // module of the interpreter's own library.
    TempFolder first("python-first");
    TempFolder second("python-second");
    std::string text = ReadFixture("isolation.py");
    // Both copies share the fixture text; only the final print tells the two runs apart.
    std::string firstPath = first.Write("string.py", text + "print('first')\n");
    std::string secondPath = second.Write("string.py", text + "print('second')\n");

    vyn_script_t *a = S().Create(firstPath);
    vyn_script_t *b = S().Create(secondPath);
    ASSERT_TRUE(vyn_script_loaded(a));
    ASSERT_TRUE(vyn_script_loaded(b));
    // Each script runs as module "string" from its own file, without its folder being added to the
    // import path.
    EXPECT_EQ(S().Texts(),
              (std::vector<std::string>{"module string file string.py", "folder on path False", "first",
                                        "module string file string.py", "folder on path False", "second"}));

    // The interpreter's own module of that name is untouched.
    std::string probe = first.Write("probe.py", "import string\nprint(string.ascii_lowercase[:3])\n");
    S().ClearLines();
    ASSERT_TRUE(vyn_script_loaded(S().Create(probe)));
    EXPECT_EQ(S().Texts(), (std::vector<std::string>{"abc"}));
}

TEST_F(PythonTest, AReloadRunsTheFileAfresh)
{
    TempFolder folder("python-reload");
    // The first version has a tick hook, so one frame prints "tick".
    std::string path = folder.Write("edited.py", "def script_tick(seconds):\n    print('tick')\n"
                                                 "def script_description():\n    return 'first'\n");
    vyn_script_t *script = S().Create(path);
    ASSERT_TRUE(vyn_script_loaded(script));
    ASSERT_TRUE(S().Pump(1));
    EXPECT_EQ(S().Count("tick"), 1u);

    // The file is rewritten without hooks; the reload must execute the new text, not keep the old
    // module's functions.
    folder.Write("edited.py", "print('reloaded')\n");
    S().ClearLines();
    EXPECT_TRUE(vyn_script_reload(script));
    ASSERT_TRUE(S().Pump(2));
    EXPECT_EQ(S().Texts(), (std::vector<std::string>{"reloaded"})) << "the removed script_tick no longer runs";
}

TEST_F(PythonTest, ScriptTickRunsEveryFrameWithTheFrameTime)
{
    TempFolder folder("python-tick");
    std::string path = folder.Write("tick.py", "def script_tick(seconds):\n    print('%.3f' % seconds)\n");
    vyn_script_t *script = S().Create(path);
    ASSERT_TRUE(vyn_script_loaded(script));
    ASSERT_TRUE(S().Pump(3));
    // Frames are 20 ms, so each of the three ticks prints 0.020.
    EXPECT_EQ(S().Count("0.020"), 3u);

    S().ClearLines();
    S().Destroy(script);
    ASSERT_TRUE(S().Pump(2));
    // After the destroy, two frames call no tick.
    EXPECT_TRUE(S().Texts().empty());
}

TEST_F(PythonTest, AScriptCannotEndTheProgram)
{
    TempFolder folder("python-exit");
    // The top-level print only runs when the module is named after the file, "exits".
    std::string path = folder.Write("exits.py", "import sys\n"
                                                "def script_update(settings):\n"
                                                "    sys.exit(2)\n"
                                                "if __name__ == 'exits':\n"
                                                "    print('loading')\n");
    vyn_script_t *script = S().Create(path);
    ASSERT_TRUE(vyn_script_loaded(script));
    S().ClearLines();
    S().Update(script, R"({"count": 1})");
    // The update's sys.exit is caught and logged with this message, and the program keeps running.
    EXPECT_EQ(S().Texts("exits.py"), std::vector<std::string>{"SystemExit: a script cannot end the program"});
    // The script stays loaded after its hook tried to exit.
    EXPECT_TRUE(vyn_script_loaded(script));

    std::string atTop = folder.Write("exits_at_top.py", "import sys\nsys.exit(3)\n");
    S().ClearLines();
    // An exit at the top level makes the load fail, with the same message.
    EXPECT_FALSE(vyn_script_loaded(S().Create(atTop)));
    EXPECT_EQ(S().Texts("exits_at_top.py"), std::vector<std::string>{"SystemExit: a script cannot end the program"});
}

TEST_F(PythonTest, AScriptAtAPathThatIsNotUtf8LoadsAndOneThatFailsNamesItsPath)
{
    // Latin-1 names, as an older system or a copied disk leaves them: the
    // bytes are no UTF-8.
    TempFolder folder("python-caf\xe9");
    folder.Write("beside.txt", "found");
    std::string path =
        folder.Write("t\xe9st.py", "import os\n"
                                   "def script_load(settings):\n"
                                   "    with open(os.path.join(script_path(), 'beside.txt')) as f:\n"
                                   "        print('beside', f.read())\n"
                                   "    print('file', os.fsencode(__file__).endswith(b'/t\\xe9st.py'))\n");
    vyn_script_t *script = S().Create(path);
    EXPECT_TRUE(vyn_script_loaded(script)) << ::testing::PrintToString(S().Texts());
    EXPECT_EQ(S().Texts("t\xe9st.py"), (std::vector<std::string>{"beside found", "file True"}));

    // A file that cannot be used is named in the log, with the reason; the
    // bytes that are no UTF-8 read as Python escapes them.
    struct Case {
        const char *file;
        const char *text;
        const char *reason;
    } cases[] = {
        {"syntax\xe9.py", "def broken(:\n", "SyntaxError: "},
        {"gone\xe9.py", nullptr, "FileNotFoundError: [Errno 2] No such file or directory: "},
    };
    std::string shownFolder = (folder.path.parent_path() / "python-caf\\udce9").string();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        S().ClearLines();
        std::string file = c.text ? folder.Write(c.file, c.text) : (folder.path / c.file).string();
        EXPECT_FALSE(vyn_script_loaded(S().Create(file)));
        std::vector<std::string> texts = S().Texts(c.file);
        std::string shownFile = std::string(c.file).replace(std::string(c.file).find('\xe9'), 1, "\\udce9");
        // True when any logged line contains the given part.
        auto logged = [&](const std::string &part) {
            return std::any_of(texts.begin(), texts.end(),
                               [&](const std::string &text) { return text.find(part) != std::string::npos; });
        };
        // The full escaped path must appear, not just the file name.
        EXPECT_TRUE(logged(shownFolder + "/" + shownFile)) << ::testing::PrintToString(texts);
        EXPECT_TRUE(logged(c.reason)) << ::testing::PrintToString(texts);
    }
}
