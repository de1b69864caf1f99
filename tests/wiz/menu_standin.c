/* Stand-in for the device's menu program /usr/gp2x/gp2xmenu, for the tests of
 * the handover at exit. The handheld game's exit handler replaces its process
 * with this program (a test build points the menu folder here); it records
 * where and how it was started, then ends with status 0.
 *
 * The record goes to the file named by $QC_MENU_RECORD (else to stdout), one
 * item a line:
 *   pid=<process id, the game's own if the game's process was replaced>
 *   cwd=<working directory>
 *   argc=<n>
 *   argv[<i>]=<argument i>
 * It runs natively: qemu-arm hands an exec'd program to this machine's kernel. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        snprintf(cwd, sizeof cwd, "(getcwd failed)");

    const char *path = getenv("QC_MENU_RECORD");
    FILE *out = path ? fopen(path, "w") : stdout;
    if (!out) {
        perror(path);
        return 1;
    }
    fprintf(out, "pid=%ld\ncwd=%s\nargc=%d\n", (long)getpid(), cwd, argc);
    for (int i = 0; i < argc; i++)
        fprintf(out, "argv[%d]=%s\n", i, argv[i]);
    return fclose(out) == 0 ? 0 : 1;
}
