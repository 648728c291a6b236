/*
 * Gives each mixer test a main window with its basic config loaded and engine audio reset to 48000
 * Hz stereo, and keeps every source it makes. Sources stay in `sources` until teardown. Each
 * activation is recorded in `active` so that teardown can undo it before audio is freed.
 * StripNames and Strip read main->mixerStrips in list order.
 */
#pragma once

// A main window with its profile and running engine audio, and audio sources
// the tests make active or inactive.

#include <gtest/gtest.h>

#include <audio/vyn-audio.h>
#include <util/config-file.h>

#include <string>
#include <vector>

#include "main-window/tests/main_window_fixture.hpp"
#include "mixer/volume_control.hpp"

namespace vyn_test
{

class MixerTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        main = MakeWindow();
        ASSERT_TRUE(main->InitBasicConfig());
        struct vyn_audio_info2 info = {48000, SPEAKERS_STEREO, 0, false};
        ASSERT_TRUE(vyn_reset_audio2(&info));
    }

    void TearDown() override
    {
        // The strips go first, while the sources they show are still held in `sources` and still
        // active.
        if (main)
            main->ClearVolumeControls();
        // Each recorded activation is undone once, so a source activated twice is decremented
        // twice.
        for (vyn_source_t *source : active)
            vyn_source_dec_active(source);
        active.clear();
        sources.clear();
        vyn_audio_free();
        MainWindowTest::TearDown();
    }

    // A new audio source; active ones count as shown on the program.
    vyn_source_t *AudioSource(const char *name, bool makeActive = true)
    {
        // The source is kept in `sources` until teardown clears the list, so the returned pointer
        // stays usable for the whole test.
        sources.emplace_back(VYNSource::Adopt(vyn_source_create("test_audio_input", name, nullptr, nullptr)));
        vyn_source_t *source = sources.back();
        if (makeActive)
            Activate(source);
        return source;
    }

    void Activate(vyn_source_t *source)
    {
        vyn_source_inc_active(source);
        active.push_back(source);
    }

    void Deactivate(vyn_source_t *source)
    {
        // Only the first record of the source is removed, which matches one Activate call. A
        // source never activated here is left as it is.
        for (auto it = active.begin(); it != active.end(); ++it) {
            if (*it == source) {
                vyn_source_dec_active(source);
                active.erase(it);
                return;
            }
        }
    }

    std::vector<std::string> StripNames() const
    {
        std::vector<std::string> names;
        for (VolControl *vol : main->mixerStrips)
            names.push_back(vol->GetName().toStdString());
        return names;
    }

    VolControl *Strip(const char *name) const
    {
        // Returns the first strip whose name matches exactly, or null.
        for (VolControl *vol : main->mixerStrips)
            if (vol->GetName() == name)
                return vol;
        return nullptr;
    }

    VYNBasic *main = nullptr;
    std::vector<VYNSource> sources;
    std::vector<vyn_source_t *> active;
};

} // namespace vyn_test
