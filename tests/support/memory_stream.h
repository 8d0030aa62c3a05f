// A stream that collects what is written to it, for a test to read once it is done.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

struct MemoryStream {
    char* data = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    ~MemoryStream() {
        if (file != nullptr) {
            std::fclose(file);
        }
        std::free(data);
    }
    // Closes the stream: what was written to it.
    std::string text() {
        std::fclose(file);
        file = nullptr;
        return std::string(data, size);
    }
};
