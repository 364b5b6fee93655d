// The symbol table of the definition language: named integer constants and record indices.
#include <cstring>

#include "core/memory.h"
#include "instruments/compiler.h"

namespace {

// Gives the address of the chain's head pointer rather than the first record, so that sym_define
// and sym_undefine can rewrite the head in place.
id** bucket_of(DefCompiler& c, const char* nombre) {
    return &c.symbols[sym_hash(nombre) % SYM_BUCKETS];
}

}  // namespace

// Shifts the hash four bits per character and adds the byte: "ab" gives 0x61, then 0x610 + 0x62 =
// 0x672. Callers reduce the result modulo SYM_BUCKETS.
unsigned sym_hash(const char* nombre) {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(nombre); *p; p++) {
        h = (h << 4) + *p;
        // The top four bits are folded into bits 4 to 7 and then cleared, so h stays below 2^28
        // and the next shift drops nothing.
        if (uint32_t g = h & 0xF0000000u; g != 0) {
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return h;
}

id* sym_lookup(const DefCompiler& c, const char* nombre) {
    for (id* s = c.symbols[sym_hash(nombre) % SYM_BUCKETS]; s; s = s->next)
        if (std::strcmp(s->nombre, nombre) == 0) return s;
    return nullptr;
}

id* sym_define(DefCompiler& c, const char* nombre, bool report_duplicate) {
    // A name already present returns its record unchanged, value included, whether or not the
    // duplicate is reported.
    if (id* s = sym_lookup(c, nombre)) {
        if (report_duplicate) report(c, REPORT_ERROR, "Symbol '%s' already defined", nombre);
        return s;
    }
    // The new record goes to the front of its chain, with its own copy of the name and value 0.
    id** bucket = bucket_of(c, nombre);
    id* s = static_cast<id*>(mem_alloc(sizeof(id)));
    *s = id{*bucket, cad_dup(nombre), 0, ID_ENTERO};
    *bucket = s;
    return s;
}

id* sym_find(DefCompiler& c, const char* nombre) {
    id* s = sym_lookup(c, nombre);
    if (s == nullptr) report(c, REPORT_ERROR, "Symbol '%s' not defined", nombre);
    return s;
}

void sym_undefine(DefCompiler& c, const char* nombre) {
    // Walking the links instead of the records makes removal of the first record the same as
    // removal of a later one.
    for (id** link = bucket_of(c, nombre); *link; link = &(*link)->next) {
        id* s = *link;
        if (std::strcmp(s->nombre, nombre) == 0) {
            *link = s->next;
            mem_free(s->nombre);
            mem_free(s);
            return;
        }
    }
    report(c, REPORT_ERROR, "Symbol '%s' not defined", nombre);
}

void sym_show(DefCompiler& c, const char* nombre) {
    id* s = sym_find(c, nombre);
    if (s == nullptr) return;
    c.line_open = true;
    std::fprintf(c.out, "\n%s = ", s->nombre);
    if (s->tipo == ID_ENTERO) {
        std::fprintf(c.out, "%ld", static_cast<long>(s->value));
    } else {
        std::fprintf(c.out, "(invalid type)");
    }
}

void sym_clear(DefCompiler& c) {
    // The reference leaves each bucket null after its chain is freed, so the table can be filled
    // again.
    for (id*& head : c.symbols) {
        while (head) {
            id* s = head;
            head = s->next;
            mem_free(s->nombre);
            mem_free(s);
        }
    }
}
