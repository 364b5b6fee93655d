/*
 * Hands the process to run_program with one statically allocated Program.
 */
#include "app/program.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    static Program program;
    return run_program(program, argc, argv);
}
