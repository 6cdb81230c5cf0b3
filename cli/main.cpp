/*
 * Hands the arguments, without the program name, to run and exits with its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/run.h"
#include "io/write_file.h"

int main(int argc, char** argv) {
    zorvane::IgnoreFileSizeSignal();
    // An argc of 0 gives an empty list.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return zorvane::cli::run(args, std::cout, std::cerr);
}
