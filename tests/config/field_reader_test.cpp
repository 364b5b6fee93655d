/*
 * Pins down procesa_datos, which reads an input text by a format string and stores each field
 * through a matching pointer. In the format "&" opens a field, an optional name in parentheses
 * selects a table of named values, and the final letter sets the type and width of the
 * destination. The result is the number of fields converted before reading stopped. Bad input only
 * raises a warning, caught here by a CaptureSink, while some faults in the format end the process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/proc_dat.h"
#include "core/errors.h"
#include "support/capture_sink.h"

namespace {

TEST(FieldReader, CountsFieldsAndWarnsOnBadNumbers) {
    struct Case {
        const char* ent;
        int count;
        uint32_t a, b;
        const char* warning;  // "" = none
    } cases[] = {
        {"5 , 8", 2, 5, 8, ""},
        {"  5,8", 2, 5, 8, ""},
        {"5", 1, 5, 0, ""},
        {"5x", 1, 5, 0, ""},
        {"x,8", 0, 0, 0, "Número no válido: ,8"},
        {"x 7,8", 2, 7, 8, ""},  // an identifier without a type is skipped
        {"5;8", 1, 5, 0, ""},
        {"", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // A new sink for each case makes last() empty unless this very case has warned.
        CaptureSink sink;
        uint32_t a = 0, b = 0;
        // In "x,8" the identifier is consumed first and the number is then sought at ",8", which
        // is why the warning quotes only that part. In "5x" and "5;8" the first field is stored
        // and reading stops quietly, as the comma of the format is not met.
        EXPECT_EQ(procesa_datos(c.ent, "&d,&d", &a, &b), c.count) << c.ent;
        EXPECT_EQ(a, c.a) << c.ent;
        EXPECT_EQ(b, c.b) << c.ent;
        EXPECT_EQ(sink.last(), c.warning) << c.ent;
    }
}

TEST(FieldReader, FormatBlanksAndLiteralsMustMatch) {
    int32_t a = 0, b = 0;
    // A blank in the format needs at least one in the input, so the comma stops the reading after
    // one field. In the next line the same blank takes the whole run of blanks and tabs.
    EXPECT_EQ(procesa_datos("5,8", "&l &l", &a, &b), 1);
    EXPECT_EQ(procesa_datos("5 \t 8", "&l &l", &a, &b), 2);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(procesa_datos("v=3", "v=&l", &a), 1);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(procesa_datos("w=3", "v=&l", &a), 0);
    EXPECT_EQ(procesa_datos("1", "", &a), 0);
}

TEST(FieldReader, NamedValuesAreExactAndCaseSensitive) {
    struct Case {
        const char* frmt;
        const char* ent;
        int count;
        int32_t value;
    } cases[] = {
        {"&(tipo_si_no)l", "YES", 1, 1},      {"&(tipo_si_no)l", "OFF", 0 + 1, 0},
        {"&(tipo_si_no)l", "SI", 1, 1},       {"&(tipo_si_no)l", "7", 1, 7},
        {"&(tipo_si_no)l", "yes", 0, -1},     {"&(tipo_si_no)l", "YESS", 0, -1},
        {"&(tipo_bucle)l", "GLOBAL", 1, 2},   {"&(tipo_sample_signo)l", "SIGNED", 1, 1},
        {"&(tipo_sample_signo)l", "U", 1, 0}, {"&(tipo_sample_mnst)l", "ESTEREO", 1, 1},
        {"&(tipo_nota)l", "Bb3", 1, 58},
    };
    for (const Case& c : cases) {
        CaptureSink sink;
        // -1 is no value in the table, so it shows that a refused name stores nothing. Plain
        // numbers pass beside the names: "7" is stored as 7 and not reduced to 1.
        int32_t v = -1;
        EXPECT_EQ(procesa_datos(c.ent, c.frmt, &v), c.count) << c.ent;
        EXPECT_EQ(v, c.value) << c.ent;
        EXPECT_EQ(sink.last(), c.count ? "" : std::string("Identificador no válido: ") + c.ent) << c.ent;
    }
}

TEST(FieldReader, RangesOfTheSizedConversions) {
    struct Case {
        const char* frmt;
        const char* ent;
        bool ok;
        const char* warning;
    } cases[] = {
        {"&b", "255", true, ""},
        {"&b", "300", false, "Número fuera de rango: 300  (rango válido: 0 .. 255)"},
        {"&c", "-128", true, ""},
        {"&c", "-129", false, "Número fuera de rango: -129  (rango válido: -128 .. 127)"},
        {"&s", "32768", false, "Número fuera de rango: 32768  (rango válido: -32768 .. 32767)"},
        {"&w", "65535", true, ""},
        {"&w", "-1", false, "Número fuera de rango: -1  (rango válido: 0 .. 65535)"},
        {"&q", "1", false, "Número no válido: 1"},
    };
    for (const Case& c : cases) {
        CaptureSink sink;
        // One buffer serves all the cases, since the widest value stored here takes two bytes. An
        // unsupported letter such as q stores nothing and gives a warning instead of ending the
        // process.
        uint8_t buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(procesa_datos(c.ent, c.frmt, buf), c.ok ? 1 : 0) << c.frmt << " " << c.ent;
        EXPECT_EQ(sink.last(), c.warning);
    }
}

TEST(FieldReader, StoresEachConversionAtItsWidth) {
    // The second element of each array is a guard: a store wider than the type would overwrite its
    // 0x77.
    uint8_t b[2] = {0, 0x77};
    int8_t c[2] = {0, 0x77};
    int16_t s[2] = {0, 0x77};
    uint16_t w[2] = {0, 0x77};
    double g = 0;
    float f = 0;
    EXPECT_EQ(procesa_datos("200,-5,-300,60000,2.25,0.5", "&b,&c,&s,&w,&g,&f", b, c, s, w, &g, &f), 6);
    EXPECT_EQ(b[0], 200);
    EXPECT_EQ(c[0], -5);
    EXPECT_EQ(s[0], -300);
    EXPECT_EQ(w[0], 60000);
    EXPECT_EQ(b[1] + c[1] + s[1] + w[1], 4 * 0x77);  // neighbours untouched
    EXPECT_DOUBLE_EQ(g, 2.25);
    EXPECT_FLOAT_EQ(f, 0.5f);
    EXPECT_EQ(procesa_datos("7", "&d", nullptr), 1);  // a null destination converts without storing
}

TEST(FieldReader, ThirtyTwoBitFieldsSaturateInsteadOfWrapping) {
    uint32_t d = 0;
    int32_t l = 0;
    EXPECT_EQ(procesa_datos("5000000000", "&d", &d), 1);
    // Wrapping would have given 5000000000 - 4294967296 = 705032704. The field counts as
    // converted, unlike the narrower conversions, which refuse a value out of range.
    EXPECT_EQ(d, UINT32_MAX);
    EXPECT_EQ(procesa_datos("-5000000000", "&l", &l), 1);
    EXPECT_EQ(l, INT32_MIN);
}

TEST(FieldReader, TextFieldsStopAtCommaOrPrecision) {
    char t[16] = "";
    char u[16] = "";
    // The "*" takes the length from an int argument placed before the destination pointer.
    EXPECT_EQ(procesa_datos("abcdef", "&.*t", 3, t), 1);
    EXPECT_STREQ(t, "abc");
    // The limit takes "ab" and one blank, and the trailing blank is then trimmed.
    EXPECT_EQ(procesa_datos("ab  ,x", "&.*t", 3, t), 1);
    EXPECT_STREQ(t, "ab");
    EXPECT_EQ(procesa_datos(" one two , three ", "&t,&t", t, u), 2);
    EXPECT_STREQ(t, "one two");
    EXPECT_STREQ(u, "three");
    // The first field stops after two characters without needing a comma, so the second continues
    // with "cdef".
    EXPECT_EQ(procesa_datos("abcdef", "&.2t&t", t, u), 2);
    EXPECT_STREQ(u, "cdef");
    // An empty field counts too, and a null destination consumes its text without storing it.
    EXPECT_EQ(procesa_datos(",x", "&t,&t", nullptr, u), 2);
    EXPECT_STREQ(u, "x");
}

TEST(FieldReader, NoteConverter) {
    struct Case {
        const char* note;
        int result;
        const char* text;
    } cases[] = {
        {"C4", 0, "60"}, {"Bb3", 0, "58"},  {"Cx4", 0, "61"}, {"C#4", 0, "61"}, {"c-1", 0, "0"},
        {"A0", 0, "21"}, {"G#9", 0, "128"}, {"H4", -1, ""},   {"C", -1, ""},    {"Cz4", -1, ""},
    };
    for (const Case& c : cases) {
        char out[8] = "";
        // The number is 12 * (octave + 1) plus the semitone: Bb3 is 48 + 11 - 1 = 58. G#9 gives
        // 120 + 8 = 128, so the converter itself sets no upper limit. "x" serves as a sharp like
        // "#", and a note without an octave fails.
        EXPECT_EQ(tipo_nota_convert(c.note, nullptr, out, sizeof out), c.result) << c.note;
        EXPECT_STREQ(out, c.text) << c.note;
    }
    CaptureSink sink;
    uint8_t key = 0;
    // Only "C" reaches the converter, which fails for want of an octave; through the reader a
    // sharp has to be written with "x", as in Cx4.
    EXPECT_EQ(procesa_datos("C#4", "&(tipo_nota)b", &key), 0);  // the identifier ends at "#"
    EXPECT_EQ(sink.last(), "Identificador no válido: C");
}

TEST(FieldReaderDeath, UnknownTypeIsFatal) {
    int32_t v;
    // An unknown type name is fatal where an unknown value name only warns. The second case fails
    // because no digits or "*" follow the point.
    EXPECT_EXIT(procesa_datos("1", "&(tipo_x)l", &v), ::testing::ExitedWithCode(255),
                "procesa_datos\\(\\): Tipo no válido \\(tipo_x\\)");
    EXPECT_EXIT(procesa_datos("1", "&.x", &v), ::testing::ExitedWithCode(255), "num_campos == 1");
}

TEST(FieldReader, FormatEndingInsideAFieldConvertsNothing) {
    int32_t v = 0;
    // The three formats break off after a name, a point and the bare "&". Each returns 0 and
    // leaves the process running.
    EXPECT_EQ(procesa_datos("1", "&(tipo_si_no", &v), 0);
    EXPECT_EQ(procesa_datos("1", "&.", &v), 0);
    EXPECT_EQ(procesa_datos("1", "&", &v), 0);
}

}  // namespace
