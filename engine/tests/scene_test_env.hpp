#pragma once

/* The fixture of the scene and scene-item tests: a running engine, sized
 * test inputs and scenes that the fixture releases at the end. */

#include "engine_test_env.hpp"

#include <string>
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

    /* Shuts the engine down, the fixture's sources and scenes released, and
     * starts a fresh one, as the program's next run. */
    void StartFreshEngine()
    {
        TearDown();
        owned.clear();
        scenes.clear();
        EngineTest::SetUp();
    }

    /* Loads records as a collection does. The callback's sources are
     * borrowed: the fixture keeps a reference of each, as the front end
     * does. Returns how many loaded. */
    size_t LoadAndKeep(vyn_data_array_t *records)
    {
        std::vector<vyn_source_t *> loaded;
        vyn_load_sources(
            records,
            [](void *param, vyn_source_t *source) {
                static_cast<std::vector<vyn_source_t *> *>(param)->push_back(vyn_source_get_ref(source));
            },
            &loaded);
        owned.insert(owned.end(), loaded.begin(), loaded.end());
        return loaded.size();
    }

    /* The named sources saved one by one in that order, as the front end
     * saves a collection (a name without a source is left out); `json`
     * takes the text of the records as a collection's "sources". */
    static vyn_data_array_t *SaveSources(const std::vector<std::string> &names, std::string &json)
    {
        vyn_data_array_t *saved = vyn_data_array_create();
        for (const std::string &name : names) {
            vyn_source_t *source = vyn_get_source_by_name(name.c_str());
            if (!source)
                continue;
            vyn_data_t *record = vyn_save_source(source);
            vyn_data_array_push_back(saved, record);
            vyn_data_release(record);
            vyn_source_release(source);
        }
        vyn_data_t *wrapper = vyn_data_create();
        vyn_data_set_array(wrapper, "sources", saved);
        json = vyn_data_get_json(wrapper);
        vyn_data_release(wrapper);
        return saved;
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
