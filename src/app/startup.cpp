#include "app/startup.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#endif

#include "data/catalog.hpp"
#include "data/visit_cells.hpp"
#include "placement/creature_data.hpp"
#include "placement/free_space.hpp"
#include "reference/reference.hpp"
#include "stages/roads/road_paint.hpp"
#include "stages/roads/tuning.hpp"
#include "templates/registry.hpp"

namespace brimsolt::app {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UNDER_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool UNDER_SANITIZER = true;
#else
constexpr bool UNDER_SANITIZER = false;
#endif
#else
constexpr bool UNDER_SANITIZER = false;
#endif

#if defined(__GLIBC__)
constexpr std::size_t MIB = std::size_t{1} << 20;
constexpr std::size_t HUGE_PAGE = 2 * MIB;
// Address space the heap takes at each growth: no generation needs more than one step.
constexpr std::size_t HEAP_STEP = 256 * MIB;
// The C library's own margin of a growth (128 KiB): the heap grows by about what is asked.
constexpr std::size_t NEEDED_STEP = 128 * 1024;

// Whether the process may take only so much address space (ulimit -v): a step of the heap
// would then take room the work may need.
bool address_space_limited() {
    struct rlimit limit {};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// When the heap cannot take a step (the system refuses the address space), it grows by what
// each request needs from then on. Installed as the handler of a failed operator new: the
// request is tried once more, and fails for want of memory only if it fails again.
void grow_by_need() {
    mallopt(M_TOP_PAD, static_cast<int>(NEEDED_STEP));
    std::set_new_handler(nullptr);
}

// The heap's address range from the process's memory map; {0, 0} when it is not listed.
std::pair<std::uintptr_t, std::uintptr_t> heap_range() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return {0, 0};
    char line[512];
    unsigned long lo = 0, hi = 0;
    while (std::fgets(line, sizeof line, maps)) {
        if (!std::strstr(line, "[heap]")) continue;
        if (std::sscanf(line, "%lx-%lx", &lo, &hi) != 2) lo = hi = 0;
        break;
    }
    std::fclose(maps);
    return {lo, hi};
}
#endif

}  // namespace

void prepare_heap() {
#if defined(__GLIBC__)
    if (UNDER_SANITIZER) return;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(32 * MIB));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(1024 * MIB));
    if (address_space_limited()) return;
    mallopt(M_TOP_PAD, static_cast<int>(HEAP_STEP));
    // One block larger than what is left at the top makes the heap take its step now.
    // (Through a volatile pointer: the compiler would drop a block that nothing uses.)
    void* volatile block = std::malloc(4 * MIB);
    if (!block) {
        grow_by_need();
        return;
    }
    std::free(block);
    std::set_new_handler(grow_by_need);
    const auto [lo, hi] = heap_range();
    const std::uintptr_t from = (lo + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE, to = hi / HUGE_PAGE * HUGE_PAGE;
#ifdef MADV_HUGEPAGE
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // advice only
#endif
#endif
}

int leave(int code) {
    if (UNDER_SANITIZER) return code;
    placement::_shadow_summary();  // registered for exit, which is skipped here
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

void load_tables() {
    stages::roads::load_tuning();
    stages::roads::_load_full_table();
    data::catalog::store();
    reference::init();
    data::visit_cells::init();
    placement::creature_data::init();
    templates::registry::instance();
}

}  // namespace brimsolt::app
