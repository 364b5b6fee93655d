// The configuration file. A bad value ends the process by design (start-up's behaviour), so the
// fatal reports of the reader (not a failed assertion) return to the harness through the report
// module's exit hook instead. The data file the reader had open is released here: dat_create is
// linked as __wrap__Z10dat_createv (-Wl,--wrap), the only way to reach it from outside the reader.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/arch_dat.h"
#include "core/errors.h"
#include "support/fuzz_inputs.h"

extern "C" ARCH_DATOS_T* __real__Z10dat_createv();

namespace {

std::jmp_buf back;
std::string last_report;
ARCH_DATOS_T* open_dat = nullptr;

[[noreturn]] void back_to_the_harness(int status) {
    // A failed assertion's text starts so; a report quoting a line of the file cannot.
    if (last_report.rfind("assert2(", 0) != 0) std::longjmp(back, 1);
    std::exit(status);
}

}  // namespace

extern "C" ARCH_DATOS_T* __wrap__Z10dat_createv() {
    open_dat = __real__Z10dat_createv();
    return open_dat;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        error_set_sink([](const char* text) { last_report = text; });
        error_set_exit(back_to_the_harness);
        return true;
    }();
    (void)installed;
    last_report.clear();
    open_dat = nullptr;
    if (setjmp(back) == 0) {
        fuzz_config_input(data, size);
    } else if (open_dat) {
        dat_destroy(open_dat);
    }
    return 0;
}
