#include "board/bank_memory.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace board {

BankMemory::BankMemory(size_t size, uint8_t fill) : size_(size) {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // Only advice: without huge pages the memory works the same, at the small pages' cost.
    madvise(memory, size, MADV_HUGEPAGE);
    data_ = static_cast<uint8_t*>(memory);
    std::memset(data_, fill, size);
}

BankMemory::~BankMemory() {
    munmap(data_, size_);
}

} // namespace board
