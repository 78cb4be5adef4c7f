// The two stb_image calls the editor makes to decode its built-in images (PNG, JPEG) from memory,
// declared as libstb exports them, so code above the framework needs no stb header.
#pragma once

extern "C" {
typedef unsigned char stbi_uc;
// Pixels of the image in data (rows top-down, desired_channels bytes each, 0 for the file's
// own count), or null when it cannot be read. Free with stbi_image_free.
stbi_uc* stbi_load_from_memory(const stbi_uc* buffer, int len, int* x, int* y, int* channels_in_file,
                               int desired_channels);
void stbi_image_free(void* retval_from_stbi_load);
}
