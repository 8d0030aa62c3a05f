/* A Windows program whose image is mostly one initialised 64 MiB data section: the converter's
   benchmark input. */
unsigned char big_data[64u << 20] = {1};

int main(void) {
    return big_data[12345];
}
