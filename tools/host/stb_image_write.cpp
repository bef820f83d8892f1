// The header-only PNG writer's one definition, built with the project so that it exists on every platform.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
