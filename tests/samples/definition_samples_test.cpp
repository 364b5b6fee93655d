// A definition file naming samples of every kind, compiled and then loaded by the sample store.
#include <gtest/gtest.h>

#include <memory>

#include "core/errors.h"
#include "core/strings.h"
#include "instruments/banks.h"
#include "instruments/definitions.h"
#include "samples/sample_store.h"
#include "support/capture_sink.h"
#include "support/sample_files.h"

namespace {

// A ramp of count 16-bit values, two bytes each: le16(3000, 5) runs from 0 to 14995 and fills 6000
// bytes, the size the load log is checked for.
Bytes le16(int count, int step) {
    Bytes b;
    for (int i = 0; i < count; i++) bytes_put16(b, static_cast<uint16_t>(i * step));
    return b;
}

// Keeps the compiled tables and the sample store together for one test. Compiler output and the
// store's log share the stream out, so log() returns both.
struct Definition {
    ScratchDir dir;
    SampleStore st;
    std::unique_ptr<InstrumentTables> t = std::make_unique<InstrumentTables>();
    BankSet juego;
    FILE* out = std::tmpfile();

    Definition() {
        bank_set_init(&juego);
        cad_copy(st.samples_dir, (dir.path + "/").c_str(), PATH_SIZE);
        st.log = out;
    }
    ~Definition() {
        // The samples are released while the tables that list them still exist, and out is closed
        // last because st.log points to it.
        samples_release(*t, 1);
        tables_clear(*t);
        bank_set_free(&juego);
        libraries_close(st);
        std::fclose(out);
    }
    bool compile(const std::string& text) {
        bytes_write_file(dir.file("main.dat"), Bytes(text.begin(), text.end()));
        DefinitionHooks hooks;
        hooks.out = out;
        // A LIBRERIA entry reaches the store through this hook, which only registers the name; the
        // archive is opened later, by the load.
        hooks.library_register = [this](const char* name) { library_register(st, name); };
        return compile_definitions(*t, &juego, dir.file("main.dat").c_str(), hooks);
    }
    // Call after compile, which fills the table. The flag is or-ed in, so the other info bits
    // survive.
    void mark_all() {
        for (int i = 0; i < t->total_samples; i++) t->samples[i]->info |= SAMPLE_INFO_NEEDED;
    }
    std::string log() { return stream_text(out); }
};

void write_sample_files(const ScratchDir& dir) {
    WavSpec wav;
    wav.rate = 32000;
    wav.data = le16(3000, 5);
    bytes_write_file(dir.file("tone.wav"), wav_bytes(wav));
    std::vector<uint16_t> values(700);
    for (int i = 0; i < 700; i++) values[i] = static_cast<uint16_t>(i);
    bytes_write_file(dir.file("tone.wcs"), wcs_bytes(16000, 16, 0, {values}));
    // 0x80 is the midpoint of unsigned 8-bit audio, so these 2000 bytes are silence and must load
    // as 0.
    bytes_write_file(dir.file("tone.raw"), Bytes(2000, 0x80));
    WavSpec in_lib;
    in_lib.data = le16(100, 1);
    // Stored in upper case while the definition asks for "bank" and "inlib.wav", so the lookup has
    // to cope with case and extension. No index is written beside the archive.
    bytes_write_file(dir.file("BANK.LBR"), lbr_bytes({{"INLIB.WAV", "", wav_bytes(in_lib)}}));
}

// Declaration order fixes the table indices used below: WAV 0, WCS 1, LIB 2, RAW8 3.
const char* const kDefinition = R"(
LIBRERIA { "bank" }
SAMPLE_WAV {
    WAV = { "tone.wav", 0, 60, 1000, 500 }
    WCS = { "tone.wcs", 0, 60, 0, 0 }
    LIB = { "inlib.wav", 0, 60, 0, 0 }
}
SAMPLE_RAW {
    RAW8 = { "tone.raw", 8, 0, 0, 22050, 0, 60, 0, 0 }
}
)";

TEST(DefinitionSamples, EveryKindLoadsWithTheLog) {
    Definition d;
    write_sample_files(d.dir);
    ASSERT_TRUE(d.compile(kDefinition)) << d.log();
    ASSERT_EQ(d.t->total_samples, 4);
    // Created after compile, so the count at the end covers the loading alone.
    CaptureSink sink;
    d.mark_all();  // no explicit libraries_open: the needed pass opens what is registered
    ASSERT_EQ(samples_load_needed(d.st, *d.t, 44100), 0);
    for (int i = 0; i < 4; i++) EXPECT_NE(d.t->samples[i]->datos, nullptr) << i;

    const std::string log = d.log();
    const std::string wav = "\n" + d.dir.file("tone.wav");
    EXPECT_NE(log.find("  16  mn  32000 Hz        6000"), std::string::npos) << log;
    EXPECT_NE(log.find("  16  mn  16000 Hz        1400"), std::string::npos) << log;
    // A library sample is logged under its bare name, without a directory.
    EXPECT_NE(log.find("\ninlib.wav"), std::string::npos) << log;
    EXPECT_NE(log.find("   8  mn  22050 Hz        2000"), std::string::npos) << log;
    // The definition gives loop start 1000 and length 500, hence the end at 1500.
    EXPECT_EQ(d.t->samples[0]->loop_end, (SamplePos{1500, 0}));
    EXPECT_EQ(d.t->samples[0]->looped, 1);
    EXPECT_EQ(d.t->samples[1]->declared_info & SAMPLE_INFO_KIND_MASK, SAMPLE_KIND_WCS);
    EXPECT_EQ(d.t->samples[3]->datos[0], 0);
    // Only the missing index was reported; it now exists.
    EXPECT_EQ(sink.count(), 1u) << sink.last();
    EXPECT_FALSE(bytes_read_file(d.dir.file("BANK.IND")).empty());
}

// Compilation succeeds even though one file is missing and the other is stereo: the files are
// judged at load time, and the first failure does not stop the second from being reported.
TEST(DefinitionSamples, BadSamplesAreReportedByNameThenTheLoadFails) {
    Definition d;
    WavSpec stereo;
    stereo.channels = 2;
    stereo.data = le16(8, 1);
    bytes_write_file(d.dir.file("stereo.wav"), wav_bytes(stereo));
    ASSERT_TRUE(
        d.compile(R"(SAMPLE_WAV { S = { "stereo.wav", 0, 60, 0, 0 } M = { "missing.wav", 0, 60, 0, 0 } })"));
    d.mark_all();
    CaptureSink sink;
    EXPECT_EQ(samples_load_needed(d.st, *d.t, 44100), -2);
    const std::vector<std::string> texts = sink.texts();
    // Stops the test here if the count differs, since the lines below index all three texts.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find("The sample must be MONO (stereo.wav)"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("Archivo no encontrado (missing.wav)"), std::string::npos) << texts[1];
    EXPECT_EQ(texts[2], "2 errors has occurred during the sample loading");
}

}  // namespace
