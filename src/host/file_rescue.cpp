/*
 * Holds one shared pointer to the hooks, not a copy, so the struct must outlive its use.
 */
#include "host/file_rescue.h"

namespace {

const FileRescueHooks* hooks_set = nullptr;

}  // namespace

void file_rescue_set(const FileRescueHooks* hooks) {
    hooks_set = hooks;
}

const FileRescueHooks* file_rescue() {
    return hooks_set;
}
