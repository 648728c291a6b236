// The floor of the start-up benchmark: a bare Qt Widgets window that makes
// its OpenGL contexts the way the program does (a device context without a
// drawable, then a context sharing it that draws into a native child
// window), clears that child once and waits for the end.
//
//   vyn-bare-window <title>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <gl/gl_context.h>

#include <cstdio>

namespace
{

constexpr unsigned kColorBufferBit = 0x00004000;

const int kContextAttributes[] = {
    VYN_GL_PFA_DOUBLE_BUFFER,
    VYN_GL_PFA_OPENGL_PROFILE,
    VYN_GL_PROFILE_VERSION_3_2_CORE,
    0,
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: vyn-bare-window <title>\n");
        return 2;
    }

    vyn_gl_pixel_format_t *format = vyn_gl_pixel_format_create(kContextAttributes);
    vyn_gl_context_t *device = format ? vyn_gl_context_create(format, nullptr) : nullptr;
    vyn_gl_context_t *view = device ? vyn_gl_context_create(format, device) : nullptr;
    vyn_gl_pixel_format_release(format);
    if (!view || !vyn_gl_context_make_current(device)) {
        fprintf(stderr, "vyn-bare-window: no OpenGL context\n");
        return 1;
    }
    vyn_gl_context_clear_current();

    QWidget window;
    window.setWindowTitle(QString::fromUtf8(argv[1]));
    window.resize(1280, 720);
    auto *layout = new QVBoxLayout(&window);
    auto *canvas = new QWidget(&window);
    canvas->setAttribute(Qt::WA_NativeWindow);
    canvas->setAttribute(Qt::WA_PaintOnScreen);
    layout->addWidget(canvas);
    window.show();

    using ClearColor = void (*)(float, float, float, float);
    using Clear = void (*)(unsigned);
    auto clearColor = reinterpret_cast<ClearColor>(vyn_gl_get_proc_address("glClearColor"));
    auto clear = reinterpret_cast<Clear>(vyn_gl_get_proc_address("glClear"));
    if (!clearColor || !clear || !vyn_gl_context_set_view(view, reinterpret_cast<void *>(canvas->winId())) ||
        !vyn_gl_context_make_current(view)) {
        fprintf(stderr, "vyn-bare-window: cannot draw into the window\n");
        return 1;
    }
    clearColor(0.1f, 0.1f, 0.1f, 1.0f);
    clear(kColorBufferBit);
    vyn_gl_context_flush_buffer(view);
    vyn_gl_context_clear_current();

    int result = app.exec();
    vyn_gl_context_release(view);
    vyn_gl_context_release(device);
    return result;
}
