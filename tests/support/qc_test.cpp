/*
 * Each test gets its own SDL video session, opened before its body and closed after it, while
 * folders and surfaces made here are left to the caller.
 */
#include "qc_test.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qc_test {

void VideoTest::SetUp()
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    display = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
    ASSERT_NE(display, nullptr) << SDL_GetError();
}

void VideoTest::TearDown()
{
    // Frees the display surface too, so a test must not free it.
    SDL_Quit();
}

// Only the Linux-only test programs use it (tests/CMakeLists.txt).
#ifndef _WIN32
std::string make_temp_dir(const char *tag)
{
    std::string base = std::string(QC_BINARY_DIR) + "/test-scratch";
    // Fails harmlessly when the folder exists; any other failure surfaces as mkdtemp's null below.
    mkdir(base.c_str(), 0755);
    std::string templ = base + "/" + tag + "-XXXXXX";
    char *made = mkdtemp(&templ[0]);
    return made ? std::string(made) : std::string();
}
#endif

SDL_Surface *make_surface(int width, int height, int bytes_per_pixel)
{
    Uint32 r = 0, g = 0, b = 0;
    switch (bytes_per_pixel) {
    case 2: r = 0xF800; g = 0x07E0; b = 0x001F; break;
    case 3:
    case 4: r = 0xFF0000; g = 0x00FF00; b = 0x0000FF; break;
    // One byte keeps zero masks: an 8-bit surface uses a palette.
    default: break;
    }
    return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, bytes_per_pixel * 8, r, g, b, 0);
}

}  // namespace qc_test
