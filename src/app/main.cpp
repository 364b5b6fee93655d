#include "app/startup.h"
#include "front/program.h"

int main(int argc, char** argv) {
    static Program program;
    return run_program(program, argc, argv);
}
