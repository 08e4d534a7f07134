// Large tables come from a mapping of their own, advised onto huge pages where the kernel
// allows: the fill writes every cell, and touching fresh memory a 4 KiB page at a time costs
// a fault per page, each dearer than zeroing a whole huge page. Small tables, systems without
// anonymous mappings and sanitizer builds (which check every access to the heap) take malloc,
// not calloc: zeroing would touch pages that the fill may never write.
#include "tablemem.h"

#include <cstdlib>
#include <cstring>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace featdist {

#if defined(MAP_ANONYMOUS) && !defined(FEATDIST_SANITIZE)
constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr size_t SMALLEST_MAPPED = HUGE_PAGE / 8;

// From an eighth of a huge page on, one huge page costs less than the small pages it spares.
static bool mapped(size_t bytes) { return bytes >= SMALLEST_MAPPED; }
static size_t mappedSize(size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

void* tableMemory(size_t bytes) {
    if (!mapped(bytes)) return std::malloc(bytes);
    // The kernel starts a mapping of whole huge pages on a huge-page boundary by itself (and
    // where it does not, only the ends miss out), so no slack is mapped for alignment: a table
    // needs no more address space than it holds.
    const size_t size = mappedSize(bytes);
    void* table = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (table == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
    madvise(table, size, MADV_HUGEPAGE);
#endif
    return table;
}

void releaseTable(void* table, size_t bytes) {
    if (table == nullptr) return;
    if (mapped(bytes))
        munmap(table, mappedSize(bytes));
    else
        std::free(table);
}

void* shrinkTable(void* table, size_t bytes, size_t newBytes, size_t* keptBytes) {
    if (mapped(bytes)) {
        // A mapping gives back its whole huge pages beyond what stays, and stays a mapping.
        const size_t kept = newBytes < SMALLEST_MAPPED ? SMALLEST_MAPPED : newBytes;
        if (mappedSize(kept) < mappedSize(bytes))
            munmap(static_cast<char*>(table) + mappedSize(kept), mappedSize(bytes) - mappedSize(kept));
        *keptBytes = kept;
        return table;
    }
    void* shrunk = std::realloc(table, newBytes);
    if (shrunk != nullptr) *keptBytes = newBytes;
    return shrunk;
}
#else
void* tableMemory(size_t bytes) { return std::malloc(bytes); }
void releaseTable(void* table, size_t) { std::free(table); }
void* shrinkTable(void* table, size_t, size_t newBytes, size_t* keptBytes) {
    void* shrunk = std::realloc(table, newBytes);
    if (shrunk != nullptr) *keptBytes = newBytes;
    return shrunk;
}
#endif

void* reserveScratch(scratch& s, size_t bytes) {
    if (s.data != nullptr && s.bytes >= bytes) return s.data;
    releaseScratch(s);
    s.data = tableMemory(bytes > 0 ? bytes : 1);
    s.bytes = (s.data != nullptr) ? bytes : 0;
    return s.data;
}

void* growScratch(scratch& s, size_t bytes, size_t kept) {
    if (s.data != nullptr && s.bytes >= bytes) return s.data;
    // Doubling, so that a buffer grown a little at a time is copied few times.
    const size_t room = bytes > 2 * s.bytes ? bytes : 2 * s.bytes;
    void* fresh = tableMemory(room);
    if (fresh == nullptr) return nullptr;
    if (kept > 0) std::memcpy(fresh, s.data, kept);
    releaseScratch(s);
    s.data = fresh;
    s.bytes = room;
    return fresh;
}

void releaseScratch(scratch& s) {
    releaseTable(s.data, s.bytes);
    s.data = nullptr;
    s.bytes = 0;
}

}  // namespace featdist
