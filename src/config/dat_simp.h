// Typed get and set of a key's value within a section of a simple data file.
#pragma once

#include <cstdint>

#include "config/arch_dat.h"

// Typed values of a key within a section: 0 on success, -1 when missing or not convertible.
int dat_get_value(ARCH_DATOS_T* dat, const char* seccion, const char* clave, char* dest, int tam_dest);
int dat_get_long(ARCH_DATOS_T* dat, const char* seccion, const char* clave, int32_t* valor);
int dat_get_si_no(ARCH_DATOS_T* dat, const char* seccion, const char* clave, int32_t* valor);
int dat_get_ulong(ARCH_DATOS_T* dat, const char* seccion, const char* clave, uint32_t* valor);
int dat_get_float(ARCH_DATOS_T* dat, const char* seccion, const char* clave, float* valor);
int dat_get_text(ARCH_DATOS_T* dat, const char* seccion, const char* clave, char* dest, int tam_dest);
// 1 if the file changed, 0 if the key already had exactly this value.
int dat_set_value(ARCH_DATOS_T* dat, const char* seccion, const char* clave, const char* valor);
int dat_set_int(ARCH_DATOS_T* dat, const char* seccion, const char* clave, int valor);
