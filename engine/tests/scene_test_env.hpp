#pragma once

/* The fixture of the scene and scene-item tests: a running engine, sized
 * test inputs and scenes that the fixture releases at the end. */

#include "engine_test_env.hpp"

#include <vector>

namespace engine_test
{

class SceneTest : public EngineTest
{
protected:
    vyn_source_t *Input(const char *name, int width = 100, int height = 50)
    {
        vyn_data_t *settings = vyn_data_create();
        vyn_data_set_int(settings, "width", width);
        vyn_data_set_int(settings, "height", height);
        vyn_source_t *source = vyn_source_create(kInput, name, settings, nullptr);
        vyn_data_release(settings);
        owned.push_back(source);
        return source;
    }

    void TearDown() override
    {
        for (vyn_source_t *source : owned)
            vyn_source_release(source);
        for (vyn_scene_t *scene : scenes)
            vyn_scene_release(scene);
        EngineTest::TearDown();
    }

    vyn_scene_t *Scene(const char *name)
    {
        vyn_scene_t *scene = vyn_scene_create(name);
        scenes.push_back(scene);
        return scene;
    }

    std::vector<vyn_source_t *> owned;
    std::vector<vyn_scene_t *> scenes;
};

} // namespace engine_test
