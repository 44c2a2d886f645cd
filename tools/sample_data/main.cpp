// sample_data <folder>: writes the sample data tree into the folder.
#include <cstdio>
#include <string>

#include "tools/sample_data/sample_tree.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    if (!SampleEngineStart()) {
        std::fprintf(stderr, "sample_data: the engine could not be started\n");
        return 1;
    }
    const bool ok = SampleTreeWrite(root);
    // The engine is stopped before ok is looked at, so a failed write still shuts it down; a wrong
    // argument count exits with 2, a failed start or write with 1.
    SampleEngineStop();
    if (!ok) return 1;
    return 0;
}
