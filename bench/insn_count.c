/* The ARM instruction counter of the pass-cost benchmark: a TCG plugin for
 * qemu-user, built in the desktop tree (qc_insn_count.so) and loaded into
 * qemu-arm by tools/bench.sh; bench/insn_count_test.sh tests it:
 *
 *   qemu-arm -plugin qc_insn_count.so,out=FILE[,sym=NAME,limit=N] PROGRAM
 *
 * It counts the guest instructions each thread executes and writes to FILE:
 *
 *   - with the benchmark's marks: the program makes a write(2) to fd -77
 *     (see bench/pass_cost.cpp: it fails with EBADF and changes nothing),
 *     the code where write's buffer goes and the flags where its length
 *     goes. Flags 0 writes "mark CODE insns N", N being the thread's
 *     instructions since its previous mark; 1 also writes one line
 *     "bucket CODE BUCKET calls C insns M" for each bucket called since
 *     then; 2 opens BUCKET=CODE, 4 closes it: M sums the instructions
 *     between each open and its close. Every mark empties the buckets (one
 *     open across a mark counts from its open to its close in the next);
 *   - with sym=NAME: "entry K at 0xADDRESS insns N" each time a thread
 *     enters the function NAME (K counts from 1, N since the previous
 *     entry), for at most limit=N entries (default: no limit). The guest
 *     program must keep its symbols (not stripped).
 *
 * Counts are exact: a block of translated code adds its instruction count
 * when it starts, and a system call or a function's first instruction
 * always begins or ends a block, so at a mark or an entry every instruction
 * before it is counted and none after it. (A block left half-way by a
 * fault would count whole; the benchmark's code takes none.)
 *
 * Its mistakes of use (an unknown option, no out=, a file it cannot write)
 * go to standard error, where qemu, which then refuses to start, leaves them
 * (its own plugin log shows only with -d plugin).
 *
 * Debian ships no qemu-plugin.h, so the few declarations below are written
 * from qemu's documented plugin interface (docs/devel/tcg-plugins, the
 * interface version 1 of qemu 4.2 to 8.x; Debian 12 has 7.2). qemu resolves
 * these functions in itself when it loads the plugin.
 */
#include <inttypes.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- the plugin interface, version 1 ------------------------------------- */

typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t; /* only passed through here */
struct qemu_plugin_tb;
struct qemu_plugin_insn;

enum qemu_plugin_cb_flags {
    QEMU_PLUGIN_CB_NO_REGS,
    QEMU_PLUGIN_CB_R_REGS,
    QEMU_PLUGIN_CB_RW_REGS,
};

typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_syscall_cb_t)(qemu_plugin_id_t id, unsigned int vcpu_index, int64_t num,
                                              uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                              uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb *tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn *insn, qemu_plugin_vcpu_udata_cb_t cb,
                                            enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_vcpu_syscall_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_syscall_cb_t cb);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn *insn);
const char *qemu_plugin_insn_symbol(const struct qemu_plugin_insn *insn);

/* qemu refuses a plugin without this, or of a version it does not know */
__attribute__((visibility("default"))) int qemu_plugin_version = 1;

/* ---- the counts ----------------------------------------------------------- */

/* Guest threads are vCPUs numbered from 0 and run in parallel: each has its
 * own counts, touched only by its own vCPU thread. Threads past the last
 * slot share that slot (their counts are then mixed, and the file says so
 * at exit); the benchmark's programs mark on their main thread. */
#define MAX_THREADS 64
#define MARK_FD -77
#define MAX_BUCKETS 16

struct bucket {
    uint64_t calls, insns, opened_at;
    bool open;
};

struct thread_counts {
    uint64_t insns;     /* since the thread started */
    uint64_t last_mark; /* insns at the previous mark */
    uint64_t last_entry;
    struct bucket buckets[MAX_BUCKETS];
};

static struct thread_counts threads[MAX_THREADS];
static bool shared_slot_used;

static FILE *out;
static char *symbol;            /* sym=: the function whose entries count */
static uint64_t entry_address;  /* its first instruction, once translated */
static bool entry_known;
static uint64_t entry_limit;    /* 0: no limit */
static uint64_t entries;        /* all threads' */

static struct thread_counts *thread_of(unsigned int vcpu)
{
    if (vcpu < MAX_THREADS)
        return &threads[vcpu];
    shared_slot_used = true;
    return &threads[MAX_THREADS - 1];
}

static void block_runs(unsigned int vcpu, void *insns)
{
    thread_of(vcpu)->insns += (uintptr_t)insns;
}

static void function_entered(unsigned int vcpu, void *unused)
{
    (void)unused;
    struct thread_counts *t = thread_of(vcpu);
    /* the entries come from every thread: one writer at a time */
    uint64_t k = __atomic_add_fetch(&entries, 1, __ATOMIC_RELAXED);
    if (entry_limit == 0 || k <= entry_limit) {
        fprintf(out, "entry %" PRIu64 " at 0x%" PRIx64 " insns %" PRIu64 "\n", k, entry_address,
                t->insns - t->last_entry);
        fflush(out);
    }
    t->last_entry = t->insns;
}

static void block_translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    size_t n = qemu_plugin_tb_n_insns(tb);
    qemu_plugin_register_vcpu_tb_exec_cb(tb, block_runs, QEMU_PLUGIN_CB_NO_REGS, (void *)(uintptr_t)n);
    if (!symbol)
        return;
    /* The first instruction of the function ever translated is its entry:
     * nothing jumps into the middle of a function before it was called. */
    for (size_t i = 0; i < n; i++) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        uint64_t at = qemu_plugin_insn_vaddr(insn);
        if (!entry_known) {
            const char *name = qemu_plugin_insn_symbol(insn);
            if (!name || strcmp(name, symbol) != 0)
                continue;
            entry_address = at;
            entry_known = true;
        }
        if (at == entry_address)
            qemu_plugin_register_vcpu_insn_exec_cb(insn, function_entered, QEMU_PLUGIN_CB_NO_REGS, NULL);
    }
}

static void syscall_made(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1, uint64_t a2,
                         uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8)
{
    (void)id, (void)num, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    /* Only the fd is checked, not the system call's number (which differs
     * between guests): any call with fd -77 first would fail with EBADF.
     * A 32-bit guest's registers come zero-extended. */
    if ((int32_t)a1 != MARK_FD)
        return;
    struct thread_counts *t = thread_of(vcpu);
    int64_t code = (int32_t)a2;
    unsigned flags = (unsigned)a3;
    if (flags == 2 || flags == 4) {
        if (code < 0 || code >= MAX_BUCKETS) {
            fprintf(out, "error: bucket %" PRId64 " is not in 0..%d\n", code, MAX_BUCKETS - 1);
            return;
        }
        struct bucket *b = &t->buckets[code];
        if (flags == 2) {
            b->open = true;
            b->opened_at = t->insns;
        } else if (b->open) {
            b->open = false;
            b->calls++;
            b->insns += t->insns - b->opened_at;
        }
        return;
    }
    fprintf(out, "mark %" PRId64 " insns %" PRIu64 "\n", code, t->insns - t->last_mark);
    t->last_mark = t->insns;
    for (int i = 0; i < MAX_BUCKETS; i++) {
        struct bucket *b = &t->buckets[i];
        if (flags == 1 && b->calls)
            fprintf(out, "bucket %" PRId64 " %d calls %" PRIu64 " insns %" PRIu64 "\n", code, i, b->calls,
                    b->insns);
        b->calls = b->insns = 0;
    }
    fflush(out);
}

static void finished(qemu_plugin_id_t id, void *unused)
{
    (void)id, (void)unused;
    uint64_t all = 0;
    for (int i = 0; i < MAX_THREADS; i++)
        all += threads[i].insns;
    fprintf(out, "total insns %" PRIu64 "\n", all);
    if (shared_slot_used)
        fprintf(out, "note: more than %d threads; the last ones' counts are mixed\n", MAX_THREADS);
    if (symbol && !entry_known)
        fprintf(out, "note: no function %s was ever run (or the program has no symbols)\n", symbol);
    fclose(out);
    out = NULL;
}

static bool parse_count(const char *text, uint64_t *value)
{
    char *end;
    if (*text < '0' || *text > '9')
        return false;
    *value = strtoull(text, &end, 10);
    return *end == '\0';
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                               int argc, char **argv)
{
    (void)info;
    const char *path = NULL;
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        if (strncmp(a, "out=", 4) == 0 && a[4]) {
            path = a + 4;
        } else if (strncmp(a, "sym=", 4) == 0 && a[4]) {
            free(symbol);
            symbol = strdup(a + 4);
        } else if (strncmp(a, "limit=", 6) == 0 && parse_count(a + 6, &entry_limit)) {
        } else {
            fprintf(stderr, "insn_count: unknown option \"%s\" (out=FILE, sym=NAME, limit=N)\n", a);
            return -1;
        }
    }
    if (!path) {
        fprintf(stderr, "insn_count: give out=FILE\n");
        return -1;
    }
    out = fopen(path, "w");
    if (!out) {
        fprintf(stderr, "insn_count: cannot write %s\n", path);
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, block_translated);
    qemu_plugin_register_vcpu_syscall_cb(id, syscall_made);
    qemu_plugin_register_atexit_cb(id, finished, NULL);
    return 0;
}
