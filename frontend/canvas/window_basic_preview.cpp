#include "canvas/window_basic_preview.hpp"

#include <util/bmem.h>

VYNBasicPreview::VYNBasicPreview(QWidget *parent, Qt::WindowFlags flags) : VYNQTDisplay(parent, flags)
{
    setMouseTracking(true);
}

VYNBasicPreview::~VYNBasicPreview() = default;

void *VYNBasicPreview::operator new(size_t size)
{
    return bmalloc(size);
}

void VYNBasicPreview::operator delete(void *ptr)
{
    bfree(ptr);
}
