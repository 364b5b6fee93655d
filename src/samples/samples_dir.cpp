// The samples directory comes from the settings; kept apart so that the store itself needs no settings.
#include "config/cfg.h"
#include "core/errors.h"
#include "core/paths.h"
#include "samples/sample_store.h"

void samples_set_dir(SampleStore& st, const CONFIG_PROG* cfg, const char* nombre) {
    char dir[PATH_SIZE + 1];
    cfg_resolve_local(cfg, dir, nombre, PATH_SIZE);
    if (!path_check_dir(dir)) error_report(error_code_now(), SALIR, " (%s)", nombre);
    cad_copy(st.samples_dir, dir, PATH_SIZE);
    st.cargar_todo = cfg->cargar_todo;
    st.marcar_samples = cfg->marcar_samples;
}
