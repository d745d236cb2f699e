// Linked into a copy of the program built with -finstrument-functions (the
// ZELKAI_RECORD_STARTUP_ORDER build of scripts/refresh-startup-order.sh).
// Where ZELKAI_FUNCTION_ORDER names a folder, each process records every
// function of the executable the first time it runs, in that order, as
// offsets from the executable's load address: <folder>/<pid>.offsets holds
// them as 64-bit numbers (0 ends the list), <folder>/<pid>.cmdline the
// process's command line. The list is a shared file mapping, so it holds what
// ran even when the process is killed.

#define _GNU_SOURCE
#include <fcntl.h>
#include <link.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#define NO_HOOK __attribute__((no_instrument_function))

enum { kSlots = 1 << 21, kMaxFunctions = 1 << 20 };
enum { kUnset, kStarting, kRecording, kOff };

static atomic_int state = kUnset;
static uintptr_t loadAddress;
static _Atomic uintptr_t seen[kSlots];
static atomic_size_t recorded;
static uint64_t* offsets;

NO_HOOK static int firstObject(struct dl_phdr_info* info, size_t size, void* data)
{
    (void)size;
    *(uintptr_t*)data = info->dlpi_addr;
    return 1;
}

NO_HOOK static void copyCommandLine(const char* folder)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%d.cmdline", folder, (int)getpid());
    int from = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    int to = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char buffer[4096];
    ssize_t count;
    while (from >= 0 && to >= 0 && (count = read(from, buffer, sizeof buffer)) > 0) {
        if (write(to, buffer, (size_t)count) != count)
            break;
    }
    if (from >= 0)
        close(from);
    if (to >= 0)
        close(to);
}

NO_HOOK static int start(void)
{
    const char* folder = getenv("ZELKAI_FUNCTION_ORDER");
    if (!folder || !*folder)
        return kOff;
    char path[4096];
    snprintf(path, sizeof path, "%s/%d.offsets", folder, (int)getpid());
    int file = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return kOff;
    size_t size = (size_t)kMaxFunctions * sizeof(uint64_t);
    void* mapping = MAP_FAILED;
    if (ftruncate(file, (off_t)size) == 0)
        mapping = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    close(file);
    if (mapping == MAP_FAILED)
        return kOff;
    offsets = mapping;
    dl_iterate_phdr(firstObject, &loadAddress);
    copyCommandLine(folder);
    return kRecording;
}

NO_HOOK void __cyg_profile_func_enter(void* function, void* caller)
{
    (void)caller;
    int now = atomic_load_explicit(&state, memory_order_acquire);
    if (now == kOff)
        return;
    if (now != kRecording) {
        int expected = kUnset;
        if (atomic_compare_exchange_strong(&state, &expected, kStarting))
            atomic_store_explicit(&state, start(), memory_order_release);
        while ((now = atomic_load_explicit(&state, memory_order_acquire)) == kStarting) { }
        if (now != kRecording)
            return;
    }
    uintptr_t address = (uintptr_t)function;
    size_t slot = (size_t)((address >> 4) * 0x9E3779B97F4A7C15ull >> 43) & (kSlots - 1);
    for (size_t probe = 0; probe < kSlots; ++probe, slot = (slot + 1) & (kSlots - 1)) {
        uintptr_t held = atomic_load_explicit(&seen[slot], memory_order_relaxed);
        if (held == address)
            return;
        if (held == 0) {
            if (!atomic_compare_exchange_strong(&seen[slot], &held, address)) {
                if (held == address)
                    return;
                continue;
            }
            size_t index = atomic_fetch_add(&recorded, 1);
            if (index < kMaxFunctions - 1)
                offsets[index] = address - loadAddress;
            return;
        }
    }
}

NO_HOOK void __cyg_profile_func_exit(void* function, void* caller)
{
    (void)function;
    (void)caller;
}
