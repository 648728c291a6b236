/* The OpenGL 3.3 graphics device. */

const char *device_get_name(void)
{
    return "OpenGL";
}
