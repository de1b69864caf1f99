/* A probe for the ARM instruction counter (bench/insn_count.c) whose counts
 * are known in advance: bench/insn_count_test.sh runs it under qemu-arm with
 * the plugin and checks the differences between its windows, which hold
 * whatever the calls around them cost.
 *
 *   qc_insn_count_probe marks | threads | entries
 */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* The benchmark's mark (bench/pass_cost.cpp) as a bare system call, so that
 * no C library code with paths of its own runs around it. */
static void mark(int code, int flags)
{
    register int r0 __asm__("r0") = -77;
    register int r1 __asm__("r1") = code;
    register int r2 __asm__("r2") = flags;
    register int r7 __asm__("r7") = 4; /* write, in the ARM EABI */
    __asm__ volatile("svc #0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7) : "memory");
}

/* Exactly 2 * n instructions in its loop (n >= 1), and the same call around
 * them every time. */
__attribute__((noinline)) static void spin(unsigned n)
{
    __asm__ volatile("1: subs %0, %0, #1\n\tbne 1b" : "+r"(n) : : "cc");
}

/* Entered once a round by "entries"; its name is what sym= looks for. */
__attribute__((noinline)) void probe_target(void)
{
    spin(10);
}

static void *other_thread(void *unused)
{
    (void)unused;
    spin(2000000);
    return NULL;
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "marks") == 0) {
        /* windows 1 and 2: 2,000 and 6,000 loop instructions */
        mark(0, 0);
        spin(1000);
        mark(1, 0);
        spin(3000);
        mark(2, 0);
        /* window 3's buckets: 1 twice (1,000 and 3,000), 2 once (500) */
        mark(2, 2);
        spin(250);
        mark(2, 4);
        mark(1, 2);
        spin(500);
        mark(1, 4);
        mark(1, 2);
        spin(1500);
        mark(1, 4);
        mark(3, 1);
        /* window 4: no bucket called since the last mark */
        spin(10);
        mark(4, 1);
        return 0;
    }
    if (strcmp(mode, "threads") == 0) {
        /* the same window, alone and with another thread busy meanwhile */
        pthread_t t;
        mark(0, 0);
        spin(100000);
        mark(1, 0);
        if (pthread_create(&t, NULL, other_thread, NULL) != 0)
            return 1;
        mark(0, 0);
        spin(100000);
        mark(2, 0);
        pthread_join(t, NULL);
        return 0;
    }
    if (strcmp(mode, "entries") == 0) {
        /* round i spins 1000 * i before the call: each entry is 2,000
         * instructions further from the one before than that one was */
        for (unsigned i = 1; i <= 6; i++) {
            spin(1000 * i);
            probe_target();
        }
        return 0;
    }
    fprintf(stderr, "usage: qc_insn_count_probe marks | threads | entries\n");
    return 2;
}
