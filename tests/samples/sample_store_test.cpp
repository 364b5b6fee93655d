/*
 * Each test writes small files into a scratch directory, describes them as samples in a table,
 * loads them and checks the frames, the format bits, the messages and the return code. The fixture
 * ties these together: the store's samples directory points at the scratch directory, its log goes
 * to a temporary file that can be read back as text, and a capture sink collects the messages.
 * Tests of whole songs go through the table in a fixed order: mark what is needed, load it,
 * release the rest. The last part checks the blocks that hold the frames: huge page mappings,
 * shared regions and the tag in front of the data.
 */
#include "samples/sample_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "audio/wcs.h"
#include "config/cfg.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "platform/huge_pages.h"
#include "samples/huge_blocks.h"
#include "support/capture_sink.h"
#include "support/sample_files.h"

namespace {

// Samples added by a test belong to the tables and the store keeps only borrowed pointers such as
// the log, so a new member must be placed with the order of TearDown in mind.
class Store : public ::testing::Test {
   protected:
    ScratchDir dir;
    SampleStore st;
    std::unique_ptr<InstrumentTables> t = std::make_unique<InstrumentTables>();
    CaptureSink sink;
    // Serves as both the store's log and its output, so log_text() shows what goes to either one.
    FILE* log = std::tmpfile();

    // The directory is kept with its closing slash, the form samples_set_dir also produces.
    void SetUp() override {
        cad_copy(st.samples_dir, (dir.path + "/").c_str(), PATH_SIZE);
        st.log = log;
        st.out = log;
    }
    // The frames are released while the tables can still reach the samples, and only then are the
    // tables cleared. The log is closed last because the store holds its pointer until then.
    void TearDown() override {
        samples_release(*t, 1);
        tables_clear(*t);
        libraries_close(st);
        std::fclose(log);
    }

    // The sample's index is its order of adding, starting at 0; zones and drums refer to it by
    // that number. Only the declared format is set here, and the file need not exist until the
    // load.
    sample_def* add(const char* name, uint16_t declared) {
        sample_def* sam = sample_new();
        sam->nombre_arch = cad_dup(name);
        sam->declared_info = declared;
        tables_add_sample(*t, sam);
        return sam;
    }
    void write(const char* name, const Bytes& b) { bytes_write_file(dir.file(name), b); }
    std::string log_text() { return stream_text(log); }
};

// The cast wraps negative values, so -4 is stored as 0xFFFC and reads back as -4 when signed. The
// same helper therefore serves unsigned data such as 0xFFFF.
Bytes le16(const std::vector<int>& values) {
    Bytes b;
    for (int v : values) bytes_put16(b, static_cast<uint16_t>(v));
    return b;
}

// Widens the frames to int so that they compare with plain literals. It may read past the sample's
// length into the guard frames, but no further, and the data must be loaded.
std::vector<int> frames(const sample_def* sam, int from, int count) {
    std::vector<int> v;
    for (int i = from; i < from + count; i++) v.push_back(sam->datos[i]);
    return v;
}

const uint16_t S16 = SAMPLE_INFO_S16, SIGNED = SAMPLE_INFO_SIGNED;

// The product wraps at 256 and 7 is odd, so the thousand bytes go through all 256 values. Byte 0
// must become -32768, 128 must become 0 and 255 must become 32512.
TEST_F(Store, RawEightBitUnsignedBecomesSixteenBitSigned) {
    Bytes raw(1000);
    for (int i = 0; i < 1000; i++) raw[i] = static_cast<uint8_t>(i * 7);
    write("raw8.raw", raw);
    sample_def* sam = add("raw8.raw", SAMPLE_KIND_RAW);
    ASSERT_EQ(sample_load(st, sam, 0), 0);
    EXPECT_EQ(sam->length, 1000);
    EXPECT_EQ(sam->info, S16 | SIGNED | SAMPLE_KIND_RAW);
    EXPECT_EQ(sam->end_pos, (SamplePos{1000, 0}));
    for (int i = 0; i < 1000; i++) ASSERT_EQ(sam->datos[i], (raw[i] - 128) * 256) << i;
    // The seven frames after the last one are silence, so code that looks a little past the end
    // reads zeros.
    EXPECT_EQ(frames(sam, 1000, 7), std::vector<int>(7, 0));
    EXPECT_GE(samples_touch(*t), 0);
}

TEST_F(Store, RawFormatsAreConverted) {
    struct Case {
        const char* what;
        uint16_t declared;
        Bytes file;
        std::vector<int> want;
    };
    // An 8-bit value moves to the high byte: unsigned 0xFF gives (255 - 128) * 256 = 0x7F00, while
    // signed 0xFF is -1 and gives -256. Unsigned 16-bit data only lose their offset: 0xFFFF -
    // 32768 = 32767. The fourth byte of the 8-bit files is not compared; every file here is longer
    // than the two bytes that ShortFilesFailCleanly sees refused.
    const Case cases[] = {
        {"8-bit unsigned", 0, {0x00, 0x80, 0xFF, 0}, {-32768, 0, 0x7F00}},
        {"8-bit signed", SIGNED, {0x80, 0x01, 0xFF, 0}, {-32768, 256, -256}},
        {"16-bit unsigned", S16, le16({0, 0x8000, 0xFFFF}), {-32768, 0, 32767}},
        {"16-bit signed", S16 | SIGNED, le16({0, 0x8000, 0x1234}), {0, -32768, 0x1234}},
    };
    for (const Case& c : cases) {
        write("r.raw", c.file);
        sample_def* sam = add("r.raw", c.declared);
        ASSERT_EQ(sample_load(st, sam, 0), 0) << c.what;
        EXPECT_EQ(frames(sam, 0, 3), c.want) << c.what;
        EXPECT_EQ(sam->info & (S16 | SIGNED), S16 | SIGNED) << c.what;
        sample_unload(sam);
    }
}

// Only the kind is declared, so width, sign and rate have to come from the header. The 8-bit data
// count as unsigned: 0xC0 gives (192 - 128) * 256 = 0x4000. The second file sets no rate and gets
// the 22050 of WavSpec.
TEST_F(Store, WavSamplesTakeTheirRateAndFormat) {
    WavSpec s16;
    s16.rate = 32000;
    s16.data = le16({100, -100, 32767});
    write("a.wav", wav_bytes(s16));
    WavSpec s8;
    s8.bits = 8;
    s8.data = {0x80, 0x00, 0xC0};
    write("b.wav", wav_bytes(s8));
    sample_def* a = add("a.wav", SAMPLE_KIND_WAV);
    sample_def* b = add("b.wav", SAMPLE_KIND_WAV);
    ASSERT_EQ(sample_load(st, a, 0), 0);
    ASSERT_EQ(sample_load(st, b, 0), 0);
    EXPECT_EQ(a->rate, 32000);
    EXPECT_EQ(a->length, 3);
    EXPECT_EQ(frames(a, 0, 3), (std::vector<int>{100, -100, 32767}));
    EXPECT_EQ(b->rate, 22050);
    EXPECT_EQ(frames(b, 0, 3), (std::vector<int>{0, -32768, 0x4000}));
    EXPECT_EQ(sink.count(), 0u);
}

TEST_F(Store, WcsSamplesDecodeAcrossBlocks) {
    std::vector<uint16_t> values(600);
    for (int i = 0; i < 600; i++) values[i] = static_cast<uint16_t>(i);
    write("w.wcs", wcs_bytes(16000, 16, 2, {values}));
    write("e.wcs", wcs_bytes(16000, 8, 0, {{0x80, 0x81}}));
    // A WAV name holding WCS data is taken as WCS without a message.
    sample_def* w = add("w.wcs", SAMPLE_KIND_WAV);
    sample_def* e = add("e.wcs", SAMPLE_KIND_WCS);
    ASSERT_EQ(sample_load(st, w, 0), 0);
    ASSERT_EQ(sample_load(st, e, 0), 0);
    // The load corrects the kind in the sample's own definition, not just for this one reading.
    EXPECT_EQ(w->declared_info & SAMPLE_INFO_KIND_MASK, SAMPLE_KIND_WCS);
    EXPECT_EQ(w->length, 600);
    EXPECT_EQ(w->rate, 16000);
    // The file was written with 2 as its third argument and each value comes back multiplied by 4,
    // so the last one, 599, reads as 2396.
    for (int i = 0; i < 600; i++) ASSERT_EQ(w->datos[i], i * 4) << i;
    // 8-bit WCS bytes are unsigned, as 8-bit WAV data are.
    EXPECT_EQ(frames(e, 0, 2), (std::vector<int>{-32768, -32512}));
    EXPECT_EQ(sink.count(), 0u);
}

// The offsets count bytes from the start of the file and the end is exclusive. The data begin at
// byte 40, so 42 to 48 covers six bytes, the frames 2, 3 and -4. The filler on both sides would
// show up in the frames if either bound were off.
TEST_F(Store, SoundFontRegionIsReadFromItsOffsets) {
    Bytes file(40, 0xAA);  // a RIFF tag, then filler up to the region
    std::memcpy(file.data(), "RIFF", 4);
    Bytes data = le16({1, 2, 3, -4});
    file.insert(file.end(), data.begin(), data.end());
    file.resize(file.size() + 6, 0xBB);
    write("bank.sf2", file);
    sample_def* sam = add((dir.path + "/bank.sf2").c_str(), SAMPLE_KIND_SF2);  // always 16-bit signed
    sam->sf2_begin = 42;                                                       // the second frame of the data
    sam->sf2_end = 48;
    ASSERT_EQ(sample_load(st, sam, 0), 0);
    EXPECT_EQ(sam->length, 3);
    EXPECT_EQ(frames(sam, 0, 3), (std::vector<int>{2, 3, -4}));
    EXPECT_EQ(sink.count(), 0u) << "a SoundFont starting with RIFF is its declared kind";

    sample_unload(sam);
    // The file has 40 + 8 + 6 = 54 bytes, so this end of 56 lies two bytes outside it. The start
    // stays valid, which leaves the end as the only cause of the refusal.
    sam->sf2_end = static_cast<int32_t>(file.size()) + 2;
    errno = 0;
    EXPECT_EQ(sample_load(st, sam, 0), -1) << "a region past the end of the file";
    EXPECT_EQ(sam->datos, nullptr);
}

// With no kind bits the sample counts as RAW. The message is a warning only: the load succeeds and
// takes the whole file as frames, 44 bytes of header plus 4 of data, which makes 48 / 2 = 24.
TEST_F(Store, KindMismatchIsReportedAndTheDeclaredKindRead) {
    WavSpec spec;
    spec.data = le16({5, 6});
    write("x.wav", wav_bytes(spec));
    sample_def* sam = add("x.wav", S16 | SIGNED);
    ASSERT_EQ(sample_load(st, sam, 0), 0);
    EXPECT_EQ(sink.last(), "The sample is defined as RAW, but seems to be of type WAV.");
    EXPECT_EQ(sam->length, 24) << "the header is read as frames";
    // The first two bytes, 0x52 and 0x49, form one little-endian frame, 0x4952.
    EXPECT_EQ(sam->datos[0], 0x4952);  // "RI"
}

TEST_F(Store, StereoIsRefused) {
    WavSpec spec;
    spec.channels = 2;
    spec.data = le16({1, 2, 3, 4});
    write("st.wav", wav_bytes(spec));
    sample_def* sam = add("st.wav", SAMPLE_KIND_WAV);
    errno = 0;
    // The last argument asks for the log line, which is written even though the sample is then
    // refused. It shows "st" and the 8 bytes of the four 16-bit values.
    EXPECT_EQ(sample_load(st, sam, 1), -1);
    EXPECT_EQ(error_code_now(), sample_mono_error());
    EXPECT_STREQ(error_text(sample_mono_error()), "The sample must be MONO");
    EXPECT_EQ(sam->datos, nullptr);
    EXPECT_NE(log_text().find("  16  st  22050 Hz           8"), std::string::npos) << log_text();
}

// Each file fails in its own way: a header that claims 2000 bytes with 6 present, a WCS stream cut
// by 100 bytes, a file of just two bytes, and no file at all. All of them return -1, the ordinary
// failure, and leave no data behind.
TEST_F(Store, ShortFilesFailCleanly) {
    WavSpec wav;
    wav.data = le16({1, 2, 3});
    wav.data_size = 2000;
    write("short.wav", wav_bytes(wav));
    std::vector<uint16_t> values(600, 7);
    Bytes wcs = wcs_bytes(22050, 16, 0, {values});
    wcs.resize(wcs.size() - 100);
    write("short.wcs", wcs);
    write("tiny.raw", {1, 2});
    struct Case {
        const char* name;
        uint16_t declared;
        int code;
    };
    const Case cases[] = {
        {"short.wav", SAMPLE_KIND_WAV, ERR_FORMATO},
        {"short.wcs", SAMPLE_KIND_WCS, wcs_error_damaged()},
        {"tiny.raw", S16, ERR_FORMATO},
        {"missing.raw", S16, KERR_ENOENT},
    };
    for (const Case& c : cases) {
        sample_def* sam = add(c.name, c.declared);
        // Cleared before each load so that a code left by the case before cannot pass for this
        // one's.
        errno = 0;
        EXPECT_EQ(sample_load(st, sam, 0), -1) << c.name;
        EXPECT_EQ(error_code_now(), c.code) << c.name;
        EXPECT_EQ(sam->datos, nullptr) << c.name;
    }
}

// Each value of the ramp equals its frame number, so any shift of the data shows directly in what
// an index returns.
TEST_F(Store, LoopsArePreparedWithGuardFrames) {
    std::vector<int> ramp(5000);
    for (int i = 0; i < 5000; i++) ramp[i] = i;
    write("ramp.raw", le16(ramp));
    struct Case {
        SamplePos start, end;
        bool moved;
        int looped;
        SamplePos end_pos;
    };
    // The data move when the loop start has no fraction or when fewer than seven frames remain
    // after the loop end. With 5000 frames the limit is 4993: {4993, 0} stays in place, while
    // {4993, 5} is already past it. An equal start and end means no loop, and the end position is
    // then the sample's length.
    const Case cases[] = {
        {{1000, 0}, {2000, 0}, true, 1, {2000, 0}},  {{1000, 8}, {2000, 0}, false, 1, {2000, 0}},
        {{1000, 8}, {4996, 0}, true, 1, {4996, 0}},  {{1000, 8}, {4993, 5}, true, 1, {4993, 5}},
        {{1000, 8}, {4993, 0}, false, 1, {4993, 0}}, {{1000, 8}, {5000, 0}, true, 1, {5000, 0}},
        {{2000, 0}, {2000, 0}, false, 0, {5000, 0}},
    };
    for (const Case& c : cases) {
        sample_def* sam = add("ramp.raw", S16 | SIGNED);
        sam->loop_start = c.start;
        sam->loop_end = c.end;
        ASSERT_EQ(sample_load(st, sam, 0), 0) << c.end.whole;
        EXPECT_EQ(sam->looped, c.looped) << c.end.whole;
        EXPECT_EQ(sam->end_pos, c.end_pos) << c.end.whole;
        // Subtraction borrows from the whole part: {2000, 0} - {1000, 8} is {999, 65528}. The
        // length is the same whether or not the data moved.
        EXPECT_EQ(sam->loop_length, c.end - c.start) << c.end.whole;
        if (c.moved) {
            // Moved data start seven frames later, so frame 1000 is found at 1007 and frame 4999
            // at 5006. Eight zeros are expected here because the seven guard frames are followed
            // by frame 0 of the ramp, which is 0 too.
            EXPECT_EQ(frames(sam, 0, 8), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(sam->datos[1007], 1000);
            EXPECT_EQ(sam->datos[5006], 4999);
        } else {
            EXPECT_EQ(sam->datos[1000], 1000);
            // Unmoved data keep their indexes, and the seven guard frames follow the last one.
            EXPECT_EQ(frames(sam, 4999, 8), (std::vector<int>{4999, 0, 0, 0, 0, 0, 0, 0}));
        }
        sample_unload(sam);
    }
}

// The 10000 bytes make 5000 frames. In the second case the end is past the sample by a fraction
// alone, and since the text shows only whole parts it reads 5000 > 5000. A start after the end is
// an error, unlike an equal pair, which just means no loop.
TEST_F(Store, InvalidLoopsFailTheLoad) {
    write("ramp.raw", Bytes(10000, 0));
    struct Case {
        SamplePos start, end;
        const char* message;
        const char* detail;
    };
    const Case cases[] = {
        {{0, 0},
         {6000, 0},
         "The loop end point is beyond the end of the sample",
         "\n  6000 (loop end) > 5000 (sample length)  (ramp.raw)"},
        {{0, 0},
         {5000, 1},
         "The loop end point is beyond the end of the sample",
         "\n  5000 (loop end) > 5000 (sample length)  (ramp.raw)"},
        {{3000, 0},
         {2000, 0},
         "The loop range is not valid",
         "\n  3000 (loop start) > 2000 (loop end)  (ramp.raw)"},
    };
    for (const Case& c : cases) {
        sample_def* sam = add("ramp.raw", S16 | SIGNED);
        sam->loop_start = c.start;
        sam->loop_end = c.end;
        errno = 0;
        EXPECT_EQ(sample_load(st, sam, 0), -1);
        EXPECT_EQ(error_code_now(), ERR_PARAM);
        EXPECT_EQ(sam->datos, nullptr);
        EXPECT_EQ(sink.last(), c.message);
        EXPECT_NE(log_text().find(c.detail), std::string::npos) << c.detail;
    }
}

TEST_F(Store, LibraryObjectsAndIndexRebuilding) {
    WavSpec wav;
    wav.data = le16({11, 12, 13});
    const std::vector<LibObject> objects = {{"PIANO.WAV", "note", wav_bytes(wav)}, {"raw.raw", "", {1, 2}}};
    write("BANK.LBR", lbr_bytes(objects));
    // The name is given without extension and in lower case, yet it has to find BANK.LBR.
    // Registering comes before opening, and the opening is what looks for the files.
    library_register(st, "bank");
    library_register(st, "absent");  // not on disk: no message
    libraries_open(st);
    EXPECT_EQ(sink.count(), 1u) << "only the missing index is reported";
    EXPECT_TRUE(sink.contains("Archivo no encontrado"));
    EXPECT_NE(log_text().find("Creating index for '" + dir.file("BANK.LBR") + "' ..."), std::string::npos);
    // The missing index is built from the archive and written beside it, byte for byte what the
    // helper makes for the same objects.
    EXPECT_EQ(bytes_read_file(dir.file("BANK.IND")), ind_bytes(lbr_bytes(objects)));

    // No such file lies in the directory, so the frames can only come from the archive, where the
    // object is named in upper case.
    sample_def* sam = add("piano.wav", SAMPLE_KIND_WAV);
    ASSERT_EQ(sample_load(st, sam, 1), 0);
    EXPECT_EQ(frames(sam, 0, 3), (std::vector<int>{11, 12, 13}));
    // The name fills a column of 48 characters: 9 for "piano.wav" and 39 spaces.
    EXPECT_NE(log_text().find("\npiano.wav" + std::string(39, ' ') + "  16  mn  22050 Hz           6"),
              std::string::npos)
        << log_text();

    // A second start finds the index in order; an archive rebuilt since then gets a new one.
    libraries_close(st);
    sink.clear();
    library_register(st, "BANK.LBR");
    // No message means that the index written by the first opening was accepted as it stands.
    libraries_open(st);
    EXPECT_EQ(sink.count(), 0u);
    libraries_close(st);
    // The archive is replaced while it is closed, which leaves the old index beside a different
    // archive. The next opening must notice the disagreement, report it and write an index that
    // fits the new bytes.
    write("BANK.LBR", lbr_bytes(objects, 2, 0x33));
    library_register(st, "bank.lbr");
    libraries_open(st);
    EXPECT_TRUE(sink.contains("La librería y el índice no concuerdan"));
    EXPECT_EQ(bytes_read_file(dir.file("BANK.IND")), ind_bytes(lbr_bytes(objects, 2, 0x33)));
}

// The name differs from the file's in case only, which matters on file systems that tell the cases
// apart. The 0x80 bytes are silence in unsigned 8-bit data, hence the 0.
TEST_F(Store, FileNamesAreFoundRegardlessOfCase) {
    write("Piano.Raw", {0x80, 0x80, 0x80, 0x80});
    sample_def* sam = add("PIANO.RAW", 0);
    ASSERT_EQ(sample_load(st, sam, 0), 0);
    EXPECT_EQ(sam->datos[0], 0);
}

TEST_F(Store, LongNamesAreFittedInTheLog) {
    const std::string name = std::string(60, 'n') + ".raw";
    write(name.c_str(), {0x80, 0x80, 0x80, 0x80});
    sample_def* sam = add(name.c_str(), 0);
    ASSERT_EQ(sample_load(st, sam, 1), 0);
    const std::string shown = dir.file(name);
    // A path too long for the column keeps its last 45 characters after three dots, 48 in all, so
    // the file name's end stays readable.
    EXPECT_NE(log_text().find("\n..." + shown.substr(shown.size() - 45) + "   8  mn"), std::string::npos)
        << log_text();
}

TEST_F(Store, SongPassesMarkLoadAndRelease) {
    write("a.raw", Bytes(100, 0x80));
    WavSpec wav;
    wav.data = le16({1, 2});
    write("b.wav", wav_bytes(wav));
    write("c.raw", Bytes(10, 0x80));
    sample_def* a = add("a.raw", 0);
    sample_def* b = add("b.wav", SAMPLE_KIND_WAV);
    sample_def* c = add("c.raw", 0);
    b->root_key = 60;
    b->fine_tune = 50;
    instrument_def* ins = instrument_new();
    // The zones name the samples by index, so this instrument covers a and b. The drum below
    // points to c and is left unused at first.
    ins->zone_count = 2;
    ins->zone_sample[0] = 0;
    ins->zone_sample[1] = 1;
    ins->used = 1;
    tables_add_instrument(*t, ins);
    drum_def* drum = drum_new();
    drum->sample = 2;
    tables_add_drum(*t, drum);

    // Only used instruments and drums mark their samples, and each call also writes the song's
    // line to the log.
    samples_mark_needed(st, *t, "song.mid", 1234);
    EXPECT_TRUE(a->info & SAMPLE_INFO_NEEDED);
    EXPECT_TRUE(b->info & SAMPLE_INFO_NEEDED);
    EXPECT_FALSE(c->info & SAMPLE_INFO_NEEDED) << "the drum is not used";
    EXPECT_EQ(log_text(), "song.mid  1234 bytes\n");

    ASSERT_EQ(samples_load_needed(st, *t, 44100), 0);
    EXPECT_NE(a->datos, nullptr);
    EXPECT_NE(b->datos, nullptr);
    EXPECT_EQ(c->datos, nullptr);
    EXPECT_TRUE(a->info & SAMPLE_INFO_NEEDED) << "the mark survives loading";
    // The parts add up as -1200 for the rate, half of 44100, then -6000 for root key 60 and -50
    // for the fine tune.
    EXPECT_EQ(b->tuning_cents, -7250) << "an octave down at 22050 Hz, minus 60 keys and 50 cents";
    EXPECT_EQ(a->tuning_cents, -6900);

    // The second song swaps the roles: marking again takes the marks off a and b and puts one on
    // c.
    ins->used = 0;
    drum->used = 1;
    const size_t before = log_text().size();
    samples_mark_needed(st, *t, "next.mid", 10);
    EXPECT_EQ(log_text().substr(before), "next.mid  10 bytes\n");
    // With 0 only loaded samples without a mark are released. Releasing before loading frees the
    // old song's memory before the new one needs it.
    ASSERT_EQ(samples_release(*t, 0), 0);
    EXPECT_EQ(a->datos, nullptr);
    EXPECT_EQ(b->datos, nullptr);
    EXPECT_EQ(samples_release(*t, 0), -1) << "nothing left to release";
    ASSERT_EQ(samples_load_needed(st, *t, 44100), 0);
    EXPECT_NE(c->datos, nullptr);

    // With this switch every sample is marked, although the instrument is not used in this song.
    st.cargar_todo = 1;
    samples_mark_needed(st, *t, "all.mid", 1);
    EXPECT_TRUE(a->info & b->info & c->info & SAMPLE_INFO_NEEDED);
    // With 1 the marks do not protect the data, so c goes although it is marked.
    ASSERT_EQ(samples_release(*t, 1), 0);
    EXPECT_EQ(c->datos, nullptr);
}

// A SoundFont instrument needs the samples of the zones that hold a key the song plays (all with -t).
TEST_F(Store, SoundFontInstrumentsMarkTheZonesOfThePlayedKeys) {
    for (const char* name : {"low.raw", "mid.raw", "high.raw"}) add(name, 0);
    sf2_zone_def zones[3];
    const int ranges[3][2] = {{0, 47}, {48, 71}, {72, 127}};
    for (int i = 0; i < 3; i++) {
        zones[i].sample = static_cast<int16_t>(i);
        zones[i].key_lo = static_cast<uint8_t>(ranges[i][0]);
        zones[i].key_hi = static_cast<uint8_t>(ranges[i][1]);
    }
    instrument_def* ins = instrument_new();
    // The instrument holds no zones itself, only the index of its first one in the tables and
    // their count.
    ins->sf2_first = tables_add_sf2_zones(*t, zones, 3);
    ins->sf2_count = 3;
    ins->used = 1;
    // The played keys form a bit set of 64 keys per word: bit 36 of word 1 is key 100, and bit 47
    // of word 0 is key 47. Key 47 is the last of the low range, so it also checks that the upper
    // bound is inclusive. Nothing is played between 48 and 71.
    ins->used_keys[1] = uint64_t{1} << (100 - 64);
    ins->used_keys[0] = uint64_t{1} << 47;
    tables_add_instrument(*t, ins);
    // Marks afresh at each call, so the second use below shows the effect of the switch and not
    // marks left by the first.
    auto needed = [&] {
        samples_mark_needed(st, *t, nullptr, 0);
        std::vector<bool> v;
        for (int i = 0; i < 3; i++) v.push_back(t->samples[i]->info & SAMPLE_INFO_NEEDED);
        return v;
    };
    EXPECT_EQ(needed(), (std::vector<bool>{true, false, true}));
    st.cargar_todo = 1;
    EXPECT_EQ(needed(), (std::vector<bool>{true, true, true}));
}

// A kit key's run of zones may hold zones of other keys between its own: their samples are not needed.
TEST_F(Store, KitKeysMarkOnlyTheSamplesOfTheirZones) {
    for (const char* name : {"k40.raw", "k42.raw", "k40b.raw"}) add(name, 0);
    sf2_zone_def zones[3];
    const int keys[3] = {40, 42, 40};
    for (int i = 0; i < 3; i++) {
        zones[i].sample = static_cast<int16_t>(i);
        zones[i].key_lo = zones[i].key_hi = static_cast<uint8_t>(keys[i]);
    }
    drum_def* drum = drum_new();
    drum->sf2_first = tables_add_sf2_zones(*t, zones, 3);
    // The count covers the whole run, including the zone of key 42 in the middle. Only the
    // comparison with sf2_key keeps that one out.
    drum->sf2_count = 3;
    drum->sf2_key = 40;
    drum->used = 1;
    tables_add_drum(*t, drum);
    samples_mark_needed(st, *t, nullptr, 0);
    EXPECT_TRUE(t->samples[0]->info & SAMPLE_INFO_NEEDED);
    EXPECT_FALSE(t->samples[1]->info & SAMPLE_INFO_NEEDED);
    EXPECT_TRUE(t->samples[2]->info & SAMPLE_INFO_NEEDED);
}

// Leaves a file beside the sample, which shows the test that the function was called and with
// which path.
MarkResult mark_ok(const char* path) {
    bytes_write_file(std::string(path) + ".marked", {});
    return MARK_OK;
}
MarkResult mark_unsupported(const char*) {
    return MARK_UNSUPPORTED;
}

// When marking works, the load counts as a success although no frames are kept. When it is not
// possible, the sample loads normally and the store turns the switch off with a message.
TEST_F(Store, MarkFilesDropsTheDataOfMarkedFiles) {
    write("m.raw", {1, 2, 3, 4});
    sample_def* sam = add("m.raw", 0);
    st.marcar_samples = 1;
    st.mark_file = mark_ok;
    ASSERT_EQ(sample_load(st, sam, 0), 0);
    EXPECT_EQ(sam->datos, nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir.file("m.raw.marked")));

    for (MarkFileFn unsupported : {mark_unsupported, static_cast<MarkFileFn>(nullptr)}) {
        // Set again on each turn because the store clears it when marking is refused.
        st.marcar_samples = 1;
        st.mark_file = unsupported;
        sample_unload(sam);
        ASSERT_EQ(sample_load(st, sam, 0), 0);
        EXPECT_NE(sam->datos, nullptr);
        EXPECT_EQ(st.marcar_samples, 0);
        EXPECT_EQ(sink.last(), "The file system keeps no archive attribute: switch /a is refused (" +
                                   dir.file("m.raw") + ")");
    }
}

TEST(SamplePositions, CompareSubtractAndZoneLoops) {
    EXPECT_EQ(pos_compare({5, 1}, {5, 0}), 1);
    EXPECT_EQ(pos_compare({4, 65535}, {5, 0}), -1);
    EXPECT_EQ(pos_compare({5, 3}, {5, 3}), 0);
    SamplePos r;
    // The fraction borrows from the whole part: 100 - 200 + 65536 = 65436, and 10 - 3 - 1 = 6.
    pos_subtract(&r, {10, 100}, {3, 200});
    EXPECT_EQ(r, (SamplePos{6, 65436}));
    struct Case {
        int32_t length, start, end;
        bool valid;
    };
    // The start must be at least 0 and below the end, and the end must leave eight frames before
    // the length: 92 is the last one allowed for 100.
    const Case cases[] = {
        {100, 0, 92, true},   {100, 0, 93, false},  {100, -1, 50, false},
        {100, 50, 50, false}, {100, 92, 93, false}, {100, 91, 92, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zone_loop_valid(c.length, c.start, c.end), c.valid) << c.start << ".." << c.end;
}

TEST_F(Store, SamplesDirectoryAndSwitchesComeFromTheSettings) {
    std::filesystem::create_directory(dir.file("snd"));
    auto cfg = std::make_unique<CONFIG_PROG>();
    cad_copy(cfg->dir_local, (dir.path + "/").c_str(), PATH_SIZE);
    cfg->cargar_todo = 1;
    cfg->marcar_samples = 1;
    SampleStore fresh;
    samples_set_dir(fresh, cfg.get(), "snd");
    EXPECT_STREQ(fresh.samples_dir, (dir.file("snd") + "/").c_str());
    EXPECT_EQ(fresh.cargar_todo, 1);
    EXPECT_EQ(fresh.marcar_samples, 1);
    // Detaches the fixture's sink so that the text of the fatal exit reaches standard error, where
    // the death test looks for it. The exit happens in a child process, so this one goes on.
    error_set_sink(nullptr);
    EXPECT_EXIT(samples_set_dir(fresh, cfg.get(), "nodir"), ::testing::ExitedWithCode(255), "\\(nodir\\)");
}

// Data that do not fit their format end the loading where they are met: nothing after them is tried or
// summed up, and the store hands the end back instead of ending the process.
TEST_F(Store, DataThatDoNotFitTheirFormatEndTheLoadingAtOnce) {
    write("odd.raw", {1, 2, 3, 4, 5});
    sample_def* odd = add("odd.raw", S16);
    // Five bytes cannot be split into 16-bit frames. This gets its own return code, apart from the
    // -1 of a missing or short file.
    EXPECT_EQ(sample_load(st, odd, 0), SAMPLE_LOAD_ENDS);
    EXPECT_EQ(odd->datos, nullptr);
    EXPECT_NE(sink.last().find("The length of the sample should be a multiple of 2 ("), std::string::npos)
        << sink.last();
    sample_def* missing = add("missing.raw", 0);
    // The marks are set by hand, as no instrument uses these samples. The order matters: odd.raw
    // comes first in the table, so an attempt at the missing file would add a second message, and
    // so would a closing summary.
    for (sample_def* sam : {odd, missing}) sam->info |= SAMPLE_INFO_NEEDED;
    sink.clear();
    EXPECT_EQ(samples_load_needed(st, *t, 44100), -2);
    ASSERT_EQ(sink.count(), 1u) << sink.last();
    EXPECT_NE(sink.last().find("odd.raw)"), std::string::npos) << sink.last();
}

// The flags of the mapping that holds `p`, from /proc/self/smaps ("hg": asked for huge pages).
std::string mapping_flags(const void* p) {
    // Reads the list one line at a time. A mapping starts with its address range, and its flags
    // come some lines later, so `inside` has to last from one range line to the next. The result
    // is empty when the list cannot be read or no mapping holds the address.
    std::FILE* f = std::fopen("/proc/self/smaps", "r");
    if (f == nullptr) return "";
    const auto at = reinterpret_cast<uintptr_t>(p);
    char line[512];
    bool inside = false;
    std::string flags;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long from = 0, to = 0;
        // Attribute lines are told from range lines by requiring two hexadecimal numbers joined by
        // a dash that stands before the first space.
        if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2 && std::strchr(line, '-') < std::strchr(line, ' '))
            inside = at >= from && at < to;
        else if (inside && std::strncmp(line, "VmFlags:", 8) == 0)
            flags = line + 8;
    }
    std::fclose(f);
    return flags;
}

bool in_huge_pages(const void* p) {
    // Each flag follows a space, the first included, so the search matches only at the start of a
    // flag. An empty list also gives false, so a caller must rule that out first.
    return mapping_flags(p).find(" hg") != std::string::npos;
}

// Loaded while huge pages are on, the samples read as from the heap, live in mappings that ask for huge
// pages, and give back every byte they counted; loads after they are off come from the heap again.
TEST_F(Store, SamplesLoadedInHugePagesReadAsFromTheHeapAndAreGivenBack) {
    Bytes raw(3000);
    for (size_t i = 0; i < raw.size(); i++) raw[i] = static_cast<uint8_t>(i * 13);
    write("raw8.raw", raw);
    write("raw16.raw", le16({5, -6, 7, -8}));
    sample_def* heap = add("raw8.raw", 0);
    sample_def* eight = add("raw8.raw", 0);  // widened: its first block is given back at once
    sample_def* sixteen = add("raw16.raw", S16 | SIGNED);
    sample_def* after = add("raw16.raw", S16 | SIGNED);
    ASSERT_EQ(sample_load(st, heap, 0), 0);
    // Taken after the reference sample is loaded, so that only the two samples in huge pages count
    // towards the difference checked at the end.
    const long before = mem_in_use;

    sample_blocks_in_regions(&huge_page_regions());
    ASSERT_EQ(sample_load(st, eight, 0), 0);
    ASSERT_EQ(sample_load(st, sixteen, 0), 0);
    sample_blocks_in_regions(nullptr);

    if (mapping_flags(heap->datos).empty()) GTEST_SKIP() << "no /proc/self/smaps to read the mappings from";
    EXPECT_FALSE(in_huge_pages(heap->datos));
    EXPECT_TRUE(in_huge_pages(eight->datos));
    EXPECT_TRUE(in_huge_pages(sixteen->datos));
    // The guard frames are compared too, since they must be the same wherever the block lies.
    EXPECT_EQ(frames(eight, 0, int(raw.size()) + EXTRA_FRAMES),
              frames(heap, 0, int(raw.size()) + EXTRA_FRAMES));
    EXPECT_EQ(frames(sixteen, 0, 4), (std::vector<int>{5, -6, 7, -8}));
    EXPECT_GE(samples_touch(*t), 0) << "the blocks keep their tags";

    // The regions are already switched off here, so giving a block back must depend on where it
    // came from and not on the current setting.
    sample_unload(eight);
    sample_unload(sixteen);
    EXPECT_EQ(mem_in_use, before);
    ASSERT_EQ(sample_load(st, after, 0), 0);
    EXPECT_FALSE(in_huge_pages(after->datos));
}

// A host that counts the regions it has given out.
int regions_out = 0;
// The lambdas capture nothing, so the count they share is a global.
const MemoryRegions counted{4096,
                            [](size_t bytes) -> void* {
                                regions_out++;
                                return std::aligned_alloc(4096, bytes);
                            },
                            [](void* region, size_t) {
                                regions_out--;
                                std::free(region);
                            }};

// Blocks of every size, one larger than a whole region among them, never overlap, stay aligned as the
// heap's would, and their regions go back to the host with the last of them.
TEST(HugeBlocks, BlocksAreDisjointAlignedAndTheirRegionsGoBackWithTheLast) {
    // The block of 65 MiB is the one that gets a region to itself. The two sizes after it check
    // that small blocks still find room in the region opened before.
    const size_t sizes[] = {1, 17, 4096, size_t(3) << 20, size_t(65) << 20, 5, 100000};
    std::vector<unsigned char*> blocks;
    sample_blocks_in_regions(&counted);
    for (size_t n : sizes) {
        auto* b = static_cast<unsigned char*>(huge_blocks_alloc(n));
        ASSERT_NE(b, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u) << n;
        // Fills each block with its own number, 1 for the first. A later block that overlapped it
        // would leave a different number at the start, middle or end read below.
        std::memset(b, int(blocks.size() + 1), n);
        blocks.push_back(b);
    }
    sample_blocks_in_regions(nullptr);
    EXPECT_EQ(huge_blocks_alloc(64), nullptr) << "none taken: the caller takes the heap";
    for (size_t k = 0; k < blocks.size(); k++) {
        const size_t n = sizes[k];
        for (size_t i : {size_t(0), n / 2, n - 1})
            ASSERT_EQ(blocks[k][i], k + 1) << "block " << k << " at " << i;
    }
    EXPECT_EQ(regions_out, 2) << "the small blocks share one region";
    int heap_block = 0;
    // An address from outside the regions is turned down, which tells the caller to free it
    // elsewhere.
    EXPECT_FALSE(huge_blocks_free(&heap_block));
    for (unsigned char* b : blocks) {
        // Blocks are given back in the order they were taken, and at least one region must remain
        // while any of them is still out.
        EXPECT_GT(regions_out, 0);
        EXPECT_TRUE(huge_blocks_free(b));
    }
    EXPECT_EQ(regions_out, 0);
}

class StoreDeath : public Store {};

TEST_F(StoreDeath, FatalPaths) {
    error_set_sink(nullptr);  // the fatal texts go to standard error, where the death test reads them
    sample_def* missing = add("missing.raw", 0);
    missing->info |= SAMPLE_INFO_NEEDED;
    missing->declared_info = 0;
    {
        // Takes the messages only within this block. The death test further down needs them on
        // standard error again.
        CaptureSink sink;
        EXPECT_EQ(samples_load_needed(st, *t, 44100), -2);
        EXPECT_TRUE(sink.contains("Archivo no encontrado (missing.raw)")) << sink.last();
        // A missing file does not stop the loading at once: its own message comes first, then the
        // count of errors. The return is the same -2 as for data that do not fit their format.
        EXPECT_EQ(sink.last(), "1 error has occurred during the sample loading");
    }
    missing->info &= ~SAMPLE_INFO_NEEDED;

    write("ok.raw", {1, 2, 3, 4});
    sample_def* ok = add("ok.raw", 0);
    ASSERT_EQ(sample_load(st, ok, 0), 0);
    // Each block carries the tag "Samp" eight bytes before its first frame, and samples_touch ends
    // the process when it is not there.
    std::memcpy(reinterpret_cast<char*>(ok->datos) - 8, "Xamp", 4);
    EXPECT_EXIT(samples_touch(*t), ::testing::ExitedWithCode(255), "!memcmp\\( p, \"Samp\", 4 \\)");
    // Only the child process ended, so the tag is restored here for TearDown, which still has to
    // release this block.
    std::memcpy(reinterpret_cast<char*>(ok->datos) - 8, "Samp", 4);
}

}  // namespace
