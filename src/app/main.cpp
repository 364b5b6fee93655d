#include "app/startup.h"
#include "front/program.h"

int main(int argc, char** argv) {
    // Never destroyed: start-up's fatal reports end the process with exit() while the window may be
    // up, and a static program would then be torn down after the toolkit's own statics are gone.
    // Shutdown has closed everything by the time a run returns; the process's end takes the rest.
    static Program* const program = new Program;
    return run_program(*program, argc, argv);
}
