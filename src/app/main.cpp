#include <memory>

#include "app/program.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    // Not a static: start-up's fatal reports end the process with exit() while the window may be up,
    // and exit() leaves main's objects alone, where a static would be torn down after the toolkit's
    // own statics are gone. A run that returns tears it down here, before them.
    const auto program = std::make_unique<Program>();
    return run_program(*program, argc, argv);
}
