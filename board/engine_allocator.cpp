// Sanitized builds only: the ARM engine's allocations go to the C library's allocator.
//
// Debian 12's Unicorn keeps no record of which RAM pages hold translated code, so every guest
// store to RAM takes its slow path, which allocates and frees a small tree of pages to look
// through. Under AddressSanitizer each of those allocations records a call stack and each free
// passes through the quarantine: a simulated run of a program that stores much (the compressed
// block stage) took three times as long as all its own work. The engine is not instrumented, so
// the sanitizer learns nothing from its blocks. board/CMakeLists.txt links a copy of the engine's
// archive in which malloc, calloc, realloc, free and posix_memalign are renamed to the functions
// below, which call the C library's own. A block the engine frees may still be the sanitizer's:
// the C library's strdup and vasprintf allocate through the malloc the sanitizer put in place of
// its own, so free and realloc ask the sanitizer whose block it is.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" int __sanitizer_get_ownership(const volatile void* block);

namespace {

struct CLibraryAllocator {
    void* (*malloc)(size_t);
    void* (*calloc)(size_t, size_t);
    void* (*realloc)(void*, size_t);
    void (*free)(void*);
    int (*posix_memalign)(void**, size_t, size_t);
};

template <typename Function>
Function find(void* library, const char* name) {
    void* const address = dlsym(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "The C library has no %s for the ARM engine.\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(address);
}

// Looked up in the C library itself: the name alone would find the sanitizer's.
const CLibraryAllocator& c_library() {
    static const CLibraryAllocator allocator = [] {
        void* const library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) {
            std::fprintf(stderr, "The C library cannot be opened for the ARM engine: %s\n",
                         dlerror());
            std::abort();
        }
        return CLibraryAllocator{
            find<void* (*)(size_t)>(library, "malloc"),
            find<void* (*)(size_t, size_t)>(library, "calloc"),
            find<void* (*)(void*, size_t)>(library, "realloc"),
            find<void (*)(void*)>(library, "free"),
            find<int (*)(void**, size_t, size_t)>(library, "posix_memalign"),
        };
    }();
    return allocator;
}

bool sanitizer_owns(void* block) {
    return block != nullptr && __sanitizer_get_ownership(block) != 0;
}

} // namespace

extern "C" {

void* kit_engine_malloc(size_t size) {
    return c_library().malloc(size);
}

void* kit_engine_calloc(size_t count, size_t size) {
    return c_library().calloc(count, size);
}

void* kit_engine_realloc(void* block, size_t size) {
    return sanitizer_owns(block) ? std::realloc(block, size) : c_library().realloc(block, size);
}

void kit_engine_free(void* block) {
    if (sanitizer_owns(block)) {
        std::free(block);
    } else {
        c_library().free(block);
    }
}

int kit_engine_posix_memalign(void** block, size_t alignment, size_t size) {
    return c_library().posix_memalign(block, alignment, size);
}

} // extern "C"
