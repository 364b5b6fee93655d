// The field reader: typed fields out of a text by a small format language ("&d,&d", "&(tipo_si_no)l",
// "&.*t"), with named values for identifiers.
#pragma once

// Fields: &[(type)][.N|.*]conv; conv t = text (char*), b/c = byte, s/w = 16 bits, l/d = 32 bits,
// f = float, g = double. A blank in the format needs blanks in the input; "," allows blanks around it.
// Returns the number of fields converted and stored.
int procesa_datos(const char* ent, const char* frmt, ...);

// The converter behind tipo_nota: a note name as C4, Bb3, Cx4 to its key number text ("60").
// 0 on success, -1 when the text is not a note.
int tipo_nota_convert(const char* ident, const char* const* tipo, char* dest, int tam_dest);
