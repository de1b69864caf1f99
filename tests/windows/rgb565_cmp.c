/* rgb565_cmp: compares two screenshots (binary PPM, 8 bits a channel, as
 * e2e_screen saves them) in RGB565, the frame both programs drew: r >> 3,
 * g >> 2, b >> 3. SDL's X11 driver widens 16-bit pixels by plain shifts,
 * Wine may fill the low bits, so the 24-bit values can differ where the
 * frames do not.
 *
 *   rgb565_cmp A.ppm B.ppm    prints the number of differing pixels and the
 *                             first of them; exit 0 when none, 1 when some,
 *                             2 when a file cannot be read or sizes differ
 */
#include <stdio.h>
#include <stdlib.h>

struct image {
    int w, h;
    unsigned char *rgb;
};

static int read_ppm(const char *path, struct image *im)
{
    FILE *f = fopen(path, "rb");
    int max = 0;
    size_t n;
    if (!f)
        return 0;
    if (fscanf(f, "P6 %d %d %d", &im->w, &im->h, &max) != 3 || max != 255 || im->w <= 0 || im->h <= 0 ||
        im->w > 10000 || im->h > 10000 || fgetc(f) == EOF) {
        fclose(f);
        return 0;
    }
    n = (size_t)im->w * (size_t)im->h * 3;
    im->rgb = malloc(n);
    if (!im->rgb || fread(im->rgb, 1, n, f) != n) {
        fclose(f);
        return 0;
    }
    fclose(f);
    return 1;
}

static unsigned rgb565(const unsigned char *p)
{
    return ((unsigned)(p[0] >> 3) << 11) | ((unsigned)(p[1] >> 2) << 5) | (unsigned)(p[2] >> 3);
}

int main(int argc, char **argv)
{
    struct image a = {0, 0, NULL}, b = {0, 0, NULL};
    long differing = 0;
    int first_x = -1, first_y = -1, x, y;
    if (argc != 3) {
        fprintf(stderr, "usage: rgb565_cmp A.ppm B.ppm\n");
        return 2;
    }
    if (!read_ppm(argv[1], &a) || !read_ppm(argv[2], &b)) {
        fprintf(stderr, "rgb565_cmp: cannot read %s\n", a.rgb ? argv[2] : argv[1]);
        return 2;
    }
    if (a.w != b.w || a.h != b.h) {
        printf("sizes differ: %dx%d and %dx%d\n", a.w, a.h, b.w, b.h);
        return 2;
    }
    for (y = 0; y < a.h; y++) {
        for (x = 0; x < a.w; x++) {
            size_t at = ((size_t)y * (size_t)a.w + (size_t)x) * 3;
            if (rgb565(a.rgb + at) != rgb565(b.rgb + at)) {
                if (differing++ == 0) {
                    first_x = x;
                    first_y = y;
                }
            }
        }
    }
    if (differing == 0) {
        printf("0 pixels differ\n");
        return 0;
    }
    {
        size_t at = ((size_t)first_y * (size_t)a.w + (size_t)first_x) * 3;
        printf("%ld pixels differ, the first at (%d, %d): %04x and %04x\n", differing, first_x, first_y,
               rgb565(a.rgb + at), rgb565(b.rgb + at));
    }
    return 1;
}
