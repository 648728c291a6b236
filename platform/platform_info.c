#include "platform_info.h"

const char *vyn_platform_name(void)
{
    return "linux";
}
