#pragma once

// A still image of the program output or of one source, rendered on the
// graphics thread over three frames and written as a PNG by its own thread.

#include <QImage>
#include <QObject>

#include <cstdint>
#include <string>
#include <thread>

#include <vyn.hpp>
#include <graphics/graphics.h>

class ScreenshotObj : public QObject
{
    Q_OBJECT

public:
    explicit ScreenshotObj(vyn_source_t *source);
    ~ScreenshotObj() override;

    static void ScreenshotTick(void *param, float seconds);

    void Screenshot();
    void Download();
    void Copy();
    void MuxAndFinish();

    // Where the file was (or is being) written; empty before Save.
    const std::string &Path() const { return path; }

public slots:
    void Save();

private:
    gs_texrender_t *texrender = nullptr;
    gs_stagesurf_t *stagesurf = nullptr;
    VYNWeakSource weakSource;
    std::string path;
    QImage image;
    uint32_t cx = 0;
    uint32_t cy = 0;
    std::thread writer;
    // Set by the writer thread; read after it has been joined.
    bool saved = false;
    int stage = 0;
};
