// serput: the serial file sender. See serput.h.
#include "serput/direct_port.h"
#include "serput/serput.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return run_serput(args, stdout, open_direct_port);
}
