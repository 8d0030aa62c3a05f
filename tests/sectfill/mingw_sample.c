/* A small Windows console program for the converter's tests: initialised data, read-only data,
   uninitialised data and code, linked by the mingw-w64 cross compilers. */
const char marker[] = "SECTFILL-SAMPLE-MARKER";
int table[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
int zeros[2048];

int main(void) {
    zeros[7] = table[3];
    return marker[0] + zeros[7];
}
