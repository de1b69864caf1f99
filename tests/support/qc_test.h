// Shared helpers of the test programs.
#ifndef QUARRYCLASH_QC_TEST_H
#define QUARRYCLASH_QC_TEST_H

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace qc_test {

// A fixture with SDL's video started under the dummy driver and a 320x240x16
// display set, so that SDL_UpdateRect and friends have a video device.
class VideoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    SDL_Surface *display = nullptr;
};

// A fresh empty folder under the build tree's test-scratch folder.
std::string make_temp_dir(const char *tag);

// A software surface of the given depth (RGB565 at 2 bytes, RGB888 at 3 and 4).
SDL_Surface *make_surface(int width, int height, int bytes_per_pixel);

}  // namespace qc_test

#endif
