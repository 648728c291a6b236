// A plug-in hosts a Lua script through the scripting library inside the
// process of a running main window with real video: the script defines a
// source type, reaches the window through the front-end API from a timer,
// hears its events and saves, and its source draws what the script draws.

#include "collection_fixture.hpp"

#include <dlfcn.h>

#include <QColor>

#include <graphics/graphics.h>

#include "log_capture.hpp"
#include "process_until.hpp"
#include "test_home.hpp"
#include "texture_read_back.hpp"

namespace
{

constexpr uint32_t CanvasCX = 96;
constexpr uint32_t CanvasCY = 64;

// The plug-in module, loaded for the test; its script is unloaded before the
// window goes, whatever the test's outcome.
class ScriptingPlugin
{
public:
    ScriptingPlugin() : module(dlopen(vyn_test::Location("VYN_FRONTEND_SCRIPTING_PLUGIN"), RTLD_NOW | RTLD_LOCAL))
    {
        if (!module)
            return;
        load = reinterpret_cast<bool (*)(const char *)>(dlsym(module, "vyn_test_scripting_plugin_load"));
        unload = reinterpret_cast<void (*)(void)>(dlsym(module, "vyn_test_scripting_plugin_unload"));
    }
    // The module stays loaded, as the program keeps its plug-ins until it
    // ends: the engine still holds the source type the script registered.
    ~ScriptingPlugin() { Unload(); }

    bool Load(const std::string &path)
    {
        loaded = load && unload && load(path.c_str());
        return loaded;
    }
    void Unload()
    {
        if (unload && loaded)
            unload();
        loaded = false;
    }

private:
    void *module;
    bool (*load)(const char *) = nullptr;
    void (*unload)(void) = nullptr;
    bool loaded = false;
};

// The program's final frame, as the engine last rendered it from the
// program channel, read back from the graphics card.
QImage ProgramFrame()
{
    QImage image;
    vyn_enter_graphics();
    gs_texture_t *canvas = vyn_get_main_texture();
    if (canvas && gs_texture_get_width(canvas) == CanvasCX && gs_texture_get_height(canvas) == CanvasCY)
        image = vyn_test::ReadBackTexture(canvas, CanvasCX, CanvasCY);
    vyn_leave_graphics();
    return image;
}

bool Near(const QColor &colour, int r, int g, int b)
{
    return std::abs(colour.red() - r) <= 2 && std::abs(colour.green() - g) <= 2 && std::abs(colour.blue() - b) <= 2;
}

class ScriptingPluginTest : public CollectionTest
{
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        config_set_string(App()->GlobalConfigFile(), "Basic", "Profile", "Untitled");
        config_set_string(App()->GlobalConfigFile(), "Basic", "ProfileDir", "Untitled");
        ASSERT_TRUE(window->InitBasicConfig());
        config_t *config = window->Config();
        config_set_uint(config, "Video", "BaseCX", CanvasCX);
        config_set_uint(config, "Video", "BaseCY", CanvasCY);
        config_set_uint(config, "Video", "OutputCX", CanvasCX);
        config_set_uint(config, "Video", "OutputCY", CanvasCY);
        ASSERT_EQ(window->ResetVideo(), VYN_VIDEO_SUCCESS);
        window->InitVYNCallbacks();
        window->InitDefaultTransitions();
        LiveSaving();
        window->Load(CollectionPath().c_str());
    }

    static std::string ScriptLine(const std::string &text) { return "[Lua: scripted_source.lua] " + text; }
    bool ScriptLogged(const std::string &text) const { return log.Contains(ScriptLine(text)); }
    // What the script printed, for failure messages.
    std::string ScriptLines() const
    {
        std::string lines;
        for (const auto &[level, line] : log.Lines())
            if (line.rfind("[Lua", 0) == 0)
                lines += line + "\n";
        return lines;
    }

    vyn_test::LogCapture log;
};

} // namespace

TEST_F(ScriptingPluginTest, AScriptedSourceIsAddedSwitchedToDrawnAndSaved)
{
    ScriptingPlugin plugin;
    ASSERT_TRUE(plugin.Load(std::string(getenv("VYN_TEST_DATA_DIR")) + "/scripted_source.lua"));

    // The timer runs in a frame, on a thread of the scripting library: the
    // scene switch and the read of the current scene wait for this thread's
    // event loop, and the scene change reaches the script while its timer
    // waits.
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return ScriptLogged("added to Lua scene"); }, 20000)) << ScriptLines();
    ASSERT_TRUE(vyn_test::ProcessUntil(
        [&] {
            return ScriptLogged("event " + std::to_string(VYN_FE_SCENE_LIST_CHANGED)) &&
                   ScriptLogged("event " + std::to_string(VYN_FE_PREVIEW_SCENE_CHANGED));
        },
        20000))
        << ScriptLines();
    EXPECT_STREQ(vyn_source_get_name(window->GetCurrentSceneSource()), "Lua scene");

    // The program output shows what the script's video_render draws at the
    // source's size, once the switch to its scene has finished, and nothing
    // around it.
    QImage frame;
    auto shown = [&] {
        frame = ProgramFrame();
        return !frame.isNull() && Near(frame.pixelColor(20, 15), 0x20, 0xc0, 0x40) &&
               Near(frame.pixelColor(39, 29), 0x20, 0xc0, 0x40) && Near(frame.pixelColor(40, 15), 0, 0, 0) &&
               Near(frame.pixelColor(20, 30), 0, 0, 0) && Near(frame.pixelColor(90, 60), 0, 0, 0);
    };
    EXPECT_TRUE(vyn_test::ProcessUntil(shown, 20000))
        << (frame.isNull()
                ? std::string("no frame")
                : frame.pixelColor(20, 15).name().toStdString() + " " + frame.pixelColor(90, 60).name().toStdString())
        << "\n"
        << ScriptLines();
    VYNSourceAutoRelease program = vyn_get_output_source(0);
    ASSERT_TRUE(program);
    VYNSourceAutoRelease programScene = vyn_transition_get_active_source(program);
    EXPECT_STREQ(vyn_source_get_name(programScene), "Lua scene");

    // A save reaches the script, which leaves its note in the plug-in data;
    // the collection holds the scripted source in the current scene.
    window->SaveProjectNow();
    EXPECT_TRUE(ScriptLogged("saved"));
    VYNDataAutoRelease saved(vyn_data_create_from_json_file(CollectionPath().c_str()));
    ASSERT_TRUE(saved);
    EXPECT_STREQ(vyn_data_get_string(saved, "current_scene"), "Lua scene");
    VYNDataAutoRelease modules = vyn_data_get_obj(saved, "modules");
    EXPECT_STREQ(vyn_data_get_string(modules, "lua_solid_note"), "saved by the script");
    VYNDataArrayAutoRelease sources = vyn_data_get_array(saved, "sources");
    bool sourceSaved = false, sceneHoldsIt = false;
    for (size_t i = 0; i < vyn_data_array_count(sources); i++) {
        VYNDataAutoRelease item = vyn_data_array_item(sources, i);
        std::string name = vyn_data_get_string(item, "name");
        if (name == "Lua solid")
            sourceSaved = std::string(vyn_data_get_string(item, "id")) == "lua_solid_source";
        if (name == "Lua scene") {
            VYNDataAutoRelease settings = vyn_data_get_obj(item, "settings");
            VYNDataArrayAutoRelease items = vyn_data_get_array(settings, "items");
            for (size_t j = 0; j < vyn_data_array_count(items); j++) {
                VYNDataAutoRelease sceneItem = vyn_data_array_item(items, j);
                sceneHoldsIt |= std::string(vyn_data_get_string(sceneItem, "name")) == "Lua solid";
            }
        }
    }
    EXPECT_TRUE(sourceSaved);
    EXPECT_TRUE(sceneHoldsIt);

    // Unloaded, the script's source stays in the scene without a size.
    VYNSourceAutoRelease source = vyn_get_source_by_name("Lua solid");
    ASSERT_TRUE(source);
    EXPECT_EQ(vyn_source_get_width(source), 40u);
    plugin.Unload();
    EXPECT_EQ(vyn_source_get_width(source), 0u);
}
