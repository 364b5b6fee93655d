// The configuration file. A bad value ends the process by design, so an exit that follows a report of
// the reader (not a failed assertion) returns to the harness instead: the exit is linked as
// __wrap_exit (-Wl,--wrap=exit) and the data file the reader had open is released here.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/arch_dat.h"
#include "core/errors.h"
#include "support/fuzz_inputs.h"

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" ARCH_DATOS_T* __real__Z10dat_createv();

namespace {

std::jmp_buf back;
bool in_input = false;
std::string last_report;
ARCH_DATOS_T* open_dat = nullptr;

}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int status) {
    // A failed assertion's text starts so; a report quoting a line of the file cannot.
    if (in_input && last_report.rfind("assert2(", 0) != 0) std::longjmp(back, 1);
    __real_exit(status);
}

extern "C" ARCH_DATOS_T* __wrap__Z10dat_createv() {
    open_dat = __real__Z10dat_createv();
    return open_dat;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool sink = [] {
        error_set_sink([](const char* text) { last_report = text; });
        return true;
    }();
    (void)sink;
    last_report.clear();
    open_dat = nullptr;
    in_input = true;
    if (setjmp(back) == 0) {
        fuzz_config_input(data, size);
    } else if (open_dat) {
        dat_destroy(open_dat);
    }
    in_input = false;
    return 0;
}
