#include "app/engine.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    static Engine engine;
    return run_program(engine, argc, argv);
}
