// The header-only PNG reader's one definition, for reading RetroArch's screenshots.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
