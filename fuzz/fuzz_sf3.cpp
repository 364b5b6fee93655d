/*
 * Passes each input to the shared SF3 routine, with error reports quieted first.
 */
#include "support/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quiet_errors();
    fuzz_sf3_input(data, size);
    return 0;
}
