/*
 * Takes a still of one source, or of the program output when no source is given, spread over
 * graphics ticks. The tick callback renders into a texture on the first tick, stages it into a
 * CPU-readable surface on the second, and on the third copies the pixels into a QImage and invokes
 * Save through Qt's meta-object system. Save picks a file name from the output settings and starts
 * a writer thread that writes the PNG and schedules the object's deletion. The destructor frees
 * the graphics objects, joins the writer and reports the result in the status bar; `stage` alone
 * carries the callback from one step to the next, so each step runs once and in order.
 */
#include "canvas/screenshot_obj.hpp"

#include <cstring>

#include <util/config-file.h>
#include <render/vyn-render.h>
#include <vyn-frontend-api.h>

#include "main-window/window_basic_main.hpp"
#include "shell/output_file_names.hpp"
#include "shell/vyn_app.hpp"

ScreenshotObj::ScreenshotObj(vyn_source_t *source)
{
    // A weak reference lets the source go away before the first tick; Screenshot then falls back
    // to the program output.
    if (source)
        weakSource = VYNGetWeakRef(source);
    vyn_add_tick_callback(ScreenshotTick, this);
}

ScreenshotObj::~ScreenshotObj()
{
    // The texture render and staging surface belong to the graphics system, so they are destroyed
    // inside its context.
    vyn_enter_graphics();
    gs_stagesurface_destroy(stagesurf);
    gs_texrender_destroy(texrender);
    vyn_leave_graphics();

    vyn_remove_tick_callback(ScreenshotTick, this);

    // `saved` is written by the writer thread, so it is read only after the join.
    if (writer.joinable()) {
        writer.join();
        auto *main = static_cast<VYNBasic *>(vyn_frontend_get_main_window());
        // An unusable folder has already been reported when the file was named.
        if (main && cx && cy && !path.empty()) {
            const char *message = saved ? "Basic.StatusBar.ScreenshotSavedTo" : "Basic.StatusBar.ScreenshotFailed";
            main->ShowStatusBarMessage(QTStr(message).arg(QString::fromStdString(path)));
        }
    }
}

void ScreenshotObj::Screenshot()
{
    VYNSource source = VYNGetStrongRef(weakSource);

    if (source) {
        cx = vyn_source_get_base_width(source);
        cy = vyn_source_get_base_height(source);
    } else {
        struct vyn_video_info ovi = {};
        vyn_get_video_info(&ovi);
        cx = ovi.base_width;
        cy = ovi.base_height;
    }

    // A zero width or height ends the capture: the callback is removed and the object deleted, so
    // no later stage runs.
    if (!cx || !cy) {
        blog(LOG_WARNING, "Cannot screenshot, invalid target size");
        vyn_remove_tick_callback(ScreenshotTick, this);
        deleteLater();
        return;
    }

    texrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    stagesurf = gs_stagesurface_create(cx, cy, GS_RGBA);

    // The clear leaves zeroed pixels, and the ONE/ZERO blend writes the rendered colour and alpha
    // as they are instead of mixing them with that background.
    if (gs_texrender_begin_with_color_space(texrender, cx, cy, GS_CS_SRGB)) {
        vec4 zero;
        vec4_zero(&zero);

        gs_clear(GS_CLEAR_COLOR, &zero, 0.0f, 0);
        gs_ortho(0.0f, float(cx), 0.0f, float(cy), -100.0f, 100.0f);

        gs_blend_state_push();
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);

        if (source) {
            vyn_source_inc_showing(source);
            vyn_source_video_render(source);
            vyn_source_dec_showing(source);
        } else {
            vyn_render_main_texture();
        }

        gs_blend_state_pop();
        gs_texrender_end(texrender);
    }
}

void ScreenshotObj::Download()
{
    // The copy into the staging surface is only issued here; Copy maps the surface on the next
    // tick, giving the copy a frame to complete.
    gs_stage_texture(stagesurf, gs_texrender_get_texture(texrender));
}

void ScreenshotObj::Copy()
{
    uint8_t *videoData = nullptr;
    uint32_t videoLinesize = 0;

    // On a failed map the image stays null; Save still runs, and saving a null QImage fails, so
    // the status bar shows the failure message.
    if (!gs_stagesurface_map(stagesurf, &videoData, &videoLinesize))
        return;

    image = QImage(int(cx), int(cy), QImage::Format::Format_RGBX8888);

    int linesize = image.bytesPerLine();
    // Rows are copied one at a time because the staging surface's line size may be wider than the
    // image's: for cx = 1921, each image row takes 7684 bytes, while the surface can pad its rows
    // further.
    for (int y = 0; y < int(cy); y++)
        memcpy(image.scanLine(y), videoData + size_t(y) * videoLinesize, size_t(linesize));

    gs_stagesurface_unmap(stagesurf);
}

void ScreenshotObj::Save()
{
    auto *main = static_cast<VYNBasic *>(vyn_frontend_get_main_window());
    config_t *config = main ? main->Config() : nullptr;

    // The folder follows the output mode: advanced mode takes RecFilePath when RecType is
    // "Standard" and FFFilePath otherwise, simple mode takes SimpleOutput's FilePath.
    const char *type = config_get_string(config, "AdvOut", "RecType");
    const char *adv_path = type && strcmp(type, "Standard") == 0 ? config_get_string(config, "AdvOut", "RecFilePath")
                                                                 : config_get_string(config, "AdvOut", "FFFilePath");
    const char *rec_path =
        AdvancedOutputMode(config) ? adv_path : config_get_string(config, "SimpleOutput", "FilePath");

    bool noSpace = config_get_bool(config, "SimpleOutput", "FileNameWithoutSpace");
    const char *filenameFormat = config_get_string(config, "Output", "FilenameFormatting");
    bool overwriteIfExists = config_get_bool(config, "Output", "OverwriteIfExists");

    std::string format = GetFormatString(filenameFormat ? filenameFormat : "", "Screenshot", nullptr);
    path = GetOutputFilename(rec_path ? rec_path : "", "png", noSpace, overwriteIfExists, format.c_str());

    // The writer runs MuxAndFinish on its own thread; the destructor, reached through deleteLater,
    // joins it.
    writer = std::thread([this]() { MuxAndFinish(); });
}

void ScreenshotObj::MuxAndFinish()
{
    // An empty path counts as a failure without touching the disk.
    saved = !path.empty() && image.save(QString::fromStdString(path));
    if (saved)
        blog(LOG_INFO, "Saved screenshot to '%s'", path.c_str());
    else
        blog(LOG_WARNING, "Failed to save screenshot to '%s'", path.c_str());
    // Posts the deletion to the object's thread, where the destructor joins this thread once it
    // has returned.
    deleteLater();
}

void ScreenshotObj::ScreenshotTick(void *param, float)
{
    auto *data = static_cast<ScreenshotObj *>(param);

    // Stage 3 means the capture is finished; a tick that arrives after the callback was removed
    // does nothing.
    if (data->stage == 3)
        return;

    vyn_enter_graphics();

    switch (data->stage) {
    case 0:
        data->Screenshot();
        break;
    case 1:
        data->Download();
        break;
    case 2:
        data->Copy();
        QMetaObject::invokeMethod(data, "Save");
        vyn_remove_tick_callback(ScreenshotTick, data);
        break;
    }

    vyn_leave_graphics();

    // The stage advances after every step, including a failed first step.
    data->stage++;
}
