// Writes the generated seed inputs of every harness: make_seeds DIR makes DIR/<harness>/<n>.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/remote_link.h"
#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/sf2_writer.h"
#include "support/vorbis_writer.h"

namespace {

namespace fs = std::filesystem;

// Names follow the position in the vector: gen0, gen1 and so on. A later run with fewer seeds
// leaves the higher-numbered files of the earlier run in place.
void put(const fs::path& dir, const std::vector<Bytes>& seeds) {
    fs::create_directories(dir);
    for (size_t i = 0; i < seeds.size(); i++)
        bytes_write_file((dir / ("gen" + std::to_string(i))).string(), seeds[i]);
}

// Returns one file of each MIDI format: three parallel tracks (1), a single track (0) and two
// independent ones (2), each with its own time division.
std::vector<Bytes> midi_seeds() {
    MidiTrack a;
    a.meta(0, 3, "Melody").tempo(0, 400000).program(0, 0, 25).cc(0, 0, 7, 100).cc(0, 0, 91, 40);
    a.on(0, 0, 60).on(24, 0, 64).off(24, 0, 60).raw(0, {0xE0, 0x00, 0x50}).off(24, 0, 64);
    // Controllers 101 and 100 at zero select the pitch bend range and controller 6 sets it to 12
    // semitones. The last two messages leave out the status byte, so a reader has to carry 0xB0
    // over from the first.
    a.raw(0, {0xB0, 101, 0}).raw(0, {100, 0}).raw(0, {6, 12}).on(0, 0, 67, 90).off(96, 0, 67).end(0);
    MidiTrack drums;
    drums.meta(0, 3, "@KMIDI KARAOKE FILE").on(0, 9, 36).on(0, 9, 42).off(48, 9, 36).off(0, 9, 42);
    drums.meta(0, 1, "@Ttitle").meta(12, 1, "/Hel").meta(12, 1, "lo").end(0);
    MidiTrack sys;
    sys.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    sys.sysex(0, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});
    sys.sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}).cc(10, 1, 0, 127).program(0, 1, 48).on(0, 1, 50).end(200);
    MidiTrack single;
    // The raw pairs rely on the note-on status of the first event. {72, 80} starts key 72, while
    // {70, 0} and {72, 0} are note-ons with velocity 0, which end their notes.
    single.on(0, 2, 70).raw(10, {72, 80}).raw(10, {70, 0}).raw(0, {72, 0}).end(5);
    return {midi_file_bytes({a, drums, sys}, 96, 1), midi_file_bytes({single}, 480, 0),
            midi_file_bytes({single, a}, 120, 2)};
}

// A rough periodic wave that needs no tables. The remainder less 200 lies in -200..199, so samples
// stay within -8000..7960 and fit 16 bits: i = 0 gives -8000, i = 1 gives 440, i = 2 gives -7120.
// The frame count must not be negative, as it is cast to an unsigned size.
std::vector<int16_t> tone(int frames) {
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; i++) v[i] = static_cast<int16_t>((i * 211 % 400 - 200) * 40);
    return v;
}

std::vector<Bytes> sf2_seeds() {
    using namespace sf2w;
    Font two = minimal_font();
    two.samples.push_back(Sample{"second", std::vector<int16_t>(100, 300), 22050, 72, -3, 10, 90});
    Instrument inst;
    inst.has_global = true;
    // SoundFont generators in their usual units: attack -1200 timecents is half a second, release
    // 0 is one second, and attenuation 40 centibels is 4 dB.
    inst.global = {{34, amount(-1200)}, {38, amount(0)}, {48, amount(40)}};
    // Generator 43 is the key range. The two zones meet at 60 and 61, so each key falls in exactly
    // one of them.
    inst.zones = {{{{43, range(0, 60)}, {54, 1}, {58, amount(64)}}, 0}, {{{43, range(61, 127)}, {57, 1}}, 1}};
    two.instruments.push_back(inst);
    Preset melodic{"organ", 16, 8, true, {{44, range(0, 100)}}, {{{{48, amount(10)}}, 1}}};
    // Bank 128 marks a percussion preset. Its first zone has no generators, and the second narrows
    // to keys 36 to 40.
    Preset kit{"kit", 0, 128, false, {}, {{{}, 0}, {{{43, range(36, 40)}}, 1}}};
    two.presets.push_back(melodic);
    two.presets.push_back(kit);
    two.add_sm24 = true;
    Font plain = minimal_font();
    plain.write_eos_sample = false;
    Font compressed = minimal_font();
    compressed.samples[0].frames = tone(800);
    compressed.samples[0].vorbis = true;
    // The order matters: sample_file_seeds takes element 1, the font with the added sample,
    // instrument and presets.
    return {build(minimal_font()), build(two), build(plain), build(compressed)};
}

std::vector<Bytes> sf3_seeds() {
    std::vector<int16_t> stereo;
    // Left and right are interleaved, with right the negated left. Negating is exact because tone
    // never reaches -32768. The 600 frames become 1200 values, which the encoder is told to read
    // as two channels.
    for (int16_t f : tone(600)) stereo.insert(stereo.end(), {f, static_cast<int16_t>(-f)});
    return {sf2w::vorbis_encode(tone(2000), 44100), sf2w::vorbis_encode(tone(90), 8000),
            sf2w::vorbis_encode(stereo, 22050, 2)};
}

std::vector<Bytes> wav_seeds() {
    std::vector<Bytes> seeds;
    WavSpec s16;
    s16.data = Bytes(200, 0x11);
    seeds.push_back(wav_bytes(s16));
    WavSpec s8;
    s8.bits = 8;
    // 0x80 is the middle level of unsigned 8-bit WAV data, so this sample is silent. The interest
    // lies in the longer fmt chunk and the extra chunk that has to be passed over to find the
    // data.
    s8.data = Bytes(60, 0x80);
    s8.fmt_extra = 2;
    s8.chunk_before_data = "LIST";
    seeds.push_back(wav_bytes(s8));
    WavSpec st;
    st.channels = 2;
    st.data = Bytes(64, 0x22);
    seeds.push_back(wav_bytes(st));
    return seeds;
}

std::vector<Bytes> wcs_seeds() {
    std::vector<uint16_t> ramp(300);
    // The largest value is 299 * 97 = 29003, so the ramp never wraps in 16 bits.
    for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<uint16_t>(i * 97);
    return {wcs_bytes(22050, 16, 0, {ramp}), wcs_bytes(11025, 8, 2, {std::vector<uint16_t>(80, 7)}),
            wcs_bytes(44100, 16, 1, {ramp, ramp})};
}

// The library harness's input: archive length, archive, index.
Bytes library_input(const Bytes& lbr, const Bytes& ind) {
    // The length goes low byte first: 300 bytes give 0x2C, 0x01. An archive must stay below 65536
    // bytes, or the cut length would put the start of the index in the wrong place. The index
    // needs no length, as it is whatever remains.
    Bytes in{static_cast<uint8_t>(lbr.size()), static_cast<uint8_t>(lbr.size() >> 8)};
    in.insert(in.end(), lbr.begin(), lbr.end());
    in.insert(in.end(), ind.begin(), ind.end());
    return in;
}

std::vector<Bytes> library_seeds() {
    const Bytes lbr = lbr_bytes({{"piano", "a piano", Bytes(40, 0x90)}, {"Bass", "", Bytes(17, 0x30)}});
    const Bytes other = lbr_bytes({{"x", "", Bytes(3, 1)}});
    // The same archive comes with its own index, with none, and with the index of a different
    // archive, so stale entries are covered too.
    return {library_input(lbr, ind_bytes(lbr)), library_input(lbr, {}), library_input(lbr, ind_bytes(other))};
}

// Copies the characters without a terminating zero, so a reader gets only the text itself.
std::vector<Bytes> text_seeds(const std::vector<std::string>& texts) {
    std::vector<Bytes> seeds;
    for (const std::string& t : texts) seeds.emplace_back(t.begin(), t.end());
    return seeds;
}

std::vector<Bytes> definitions_seeds() {
    // The first text declares samples, envelopes and modulation before the instruments that name
    // them; keep that order when editing. The second is about syntax: a nested comment, an
    // include, a trailing comma, nested braces, a name redefined from its own value and a number
    // outside any section. The third uses one SoundFont name both as a section and inside an
    // instrument.
    return text_seeds({
        "INFO_DAT { \"KOBLA\", \"0.18\" }\nDEFINE { KIT_STD = 0, GM_BANK = 0, X = 0x10 + 010 - 2.5 }\n"
        "SAMPLE_WAV {\n  PIANO_C4 = { \"piano_c4.wav\", 0, 60, 1200, 800 }\n"
        "  KICK = { \"kick.wav\", -5, 36, 0, 0 }\n}\n"
        "SAMPLE_RAW { S = { \"s.raw\", 16, 1, 0, 22050, -40, 60, 100:8, 50:8 } }\n"
        "ENVOLV {\n  ENV_PIANO = { 0, 1, 0, 120, 80, 20, 4 }\n  ENV_DRUM = { 0, 0, 0, 60, 0, 10, 2 }\n}\n"
        "MODUL { VIB = { 5500, 300, 10, 0 } }\n"
        "INSTRUM {\n  BANCO = GM_BANK;\n"
        "  0 = { VIB, ENV_PIANO, -1, -1, 0, 0, 0, 0, 1, PIANO_C4, 64, 127, 127 }\n"
        "  1 = { -1, ENV_PIANO, -1, -1, 0, 0, 0, 0, 2, PIANO_C4, 64, 127, 59, KICK, 64, 127, 127 }\n}\n"
        "PERCUSION {\n  BANCO = KIT_STD;\n  42 = { ENV_DRUM, -1, -1, 0, 0, 0, 0, KICK, 64, 127, 0 }\n}\n"
        "BANCO_DEF { INST = { 1, 127, 0 } }\nMOSTRAR { X, GM_BANK }\nFIN_DEF { X }\n",
        "/* a /* nested */ comment */ // line\n#inc \"fuzz.dat\"\nLIBRERIA { \"drums\", \"more.lbr\", }\n"
        "FOO { a { b } c }\nDEFINE { A = 1 } DEFINE { A = A + 1 } MOSTRAR { A }\n42\n",
        "SOUNDFONT { \"fuzz.sf2\", 0 }\nINSTRUM { BANCO = 0; 5 = { \"fuzz.sf2\", 0, 0, 0, 0 } }\n",
    });
}

// Lines end in CR LF here, while the short texts beside it in both seed lists use a bare LF, so
// both endings are covered.
const char* const CONFIG_TEXT =
    "; configuration\r\n[kobla_config]\r\nversion = 1\r\nuse_digital_effects = YES\r\nmono_recording = NO\r\n"
    "mixing_freq = 44100\r\nchannels = 32\r\nblocks_per_buffer = 16\r\nmax_CPU_percent = 90\r\n"
    "main_volume = -6.5\r\nreverb_level = 1.0\r\necho_params = 0.4, 0.3, 0.5\r\ninfo_screen = 5, 8\r\n"
    "dat_file = GM.DAT\r\nsamples_dir = samples\r\nextens = *.MID, *.KAR , *.RMI\r\n"
    "canales = 64\r\nvolumen_general = 3\r\n";

std::vector<Bytes> config_seeds() {
    // The second text has a different version number, and the third lacks the [kobla_config]
    // section altogether.
    return text_seeds({CONFIG_TEXT, "[kobla_config]\nversion = 2\nsurround = 4\n", "[other]\nx=1\n"});
}

std::vector<Bytes> datafile_seeds() {
    // These vary the layout more than the values: no spaces around the equals sign, a blank line,
    // a comment between sections, a # inside a value, and a key of 300 characters.
    return text_seeds({CONFIG_TEXT, "[ventana]\nx = 10\ny=-3\n; c\n\n[kobla_config]\nchannels=C#4\n",
                       "[a]\n" + std::string(300, 'k') + " = v\n"});
}

// The sample files harness's input: the declared kind byte, then the file.
Bytes kind_and_file(uint8_t kind, const Bytes& file) {
    Bytes in{kind};
    in.insert(in.end(), file.begin(), file.end());
    return in;
}

std::vector<Bytes> sample_file_seeds() {
    std::vector<Bytes> seeds;
    for (const Bytes& w : wav_seeds()) seeds.push_back(kind_and_file(0x19, w));  // WAV, 16-bit, signed
    for (const Bytes& w : wcs_seeds()) seeds.push_back(kind_and_file(0x1A, w));
    // The harness masks 0x43 with 0x3B, which leaves kind 3, and bit 0x40 makes the sample begin
    // at 4. The whole font file serves as the sample data.
    seeds.push_back(kind_and_file(0x43, sf2_seeds()[1]));   // SoundFont sample data after 4 bytes
    seeds.push_back(kind_and_file(0x10, Bytes(90, 0x40)));  // raw signed 8-bit
    // A first byte of 0xF0 or more selects the archive reader. One entry must be called "a",
    // because that is the name the harness looks up.
    seeds.push_back(kind_and_file(0xF0, lbr_bytes({{"a", "one", Bytes(40, 0x90)}, {"b", "", Bytes(5, 1)}})));
    return seeds;
}

// The remote harness's input: pieces (length << 2 | peer) of the frames a few peers send.
std::vector<Bytes> remote_seeds() {
    // Cuts bytes into pieces of at most 63, the largest length that fits the six bits above the
    // peer number. The peer must be 0 to 3: a full piece for peer 1 starts with 63 << 2 | 1 =
    // 0xFD. Empty input writes nothing.
    const auto piece = [](Bytes& in, int peer, const std::vector<uint8_t>& bytes) {
        for (size_t at = 0; at < bytes.size(); at += 63) {
            const size_t n = std::min<size_t>(63, bytes.size() - at);
            in.push_back(static_cast<uint8_t>(n << 2 | size_t(peer)));
            in.insert(in.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
        }
    };
    const std::string name = "song.mid";
    Bytes whole;
    piece(whole, 0, remote_frame(remote_message(REMOTE_PLAY, name.data(), uint32_t(name.size()))));
    piece(whole, 1, remote_frame(remote_int_message(REMOTE_VOLUME, -600)));
    piece(whole, 2, remote_frame(remote_message(REMOTE_ASK_STATE)));
    Bytes split;  // a frame in pieces between another peer's frames, then garbage
    const std::vector<uint8_t> skip = remote_frame(remote_int_message(REMOTE_SKIP, 30));
    // Five bytes are the 4-byte code and the first byte of the size, so the link must keep half a
    // header for peer 0 while it handles a whole frame from peer 3.
    piece(split, 0, {skip.begin(), skip.begin() + 5});
    piece(split, 3, remote_frame(remote_message(REMOTE_PAUSE)));
    piece(split, 0, {skip.begin() + 5, skip.end()});
    // The size field, low byte first, reads 65535 with no data behind it. It must stay above
    // REMOTE_DATA_MAX, or the harness would count this as an unfinished frame and not as garbage.
    piece(split, 1, {4, 0, 0, 0, 0xFF, 0xFF, 0, 0});
    return {whole, split};
}

// The live harness's input: messages (length, bytes); a zero length renders a buffer.
std::vector<Bytes> live_seeds() {
    // A message must be shorter than 64 bytes, since the harness keeps only the low six bits of
    // the length: 64 would read as 0 and render a buffer.
    const auto port = [](const std::vector<Bytes>& messages) {
        Bytes in;
        for (const Bytes& m : messages) {
            in.push_back(static_cast<uint8_t>(m.size()));
            in.insert(in.end(), m.begin(), m.end());
        }
        return in;
    };
    // The first stream sends {64, 90} without a status byte, relying on the 0x90 of the message
    // before, and a lone clock byte. The second spreads one system-exclusive message over three
    // deliveries, then leaves another unfinished when a note-on arrives.
    return {port({{0xC0, 48}, {0x90, 60, 100}, {64, 90}, {}, {0xF8}, {0x80, 60, 0}, {}, {0xB0, 7, 80}, {}}),
            port({{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                  {0x99, 36, 100},
                  {},
                  {0xF0, 0x41},
                  {0x10, 0x42},
                  {0xF7},
                  {0x99, 36, 0},
                  {},
                  {0xE0, 0, 0x50},
                  {0xF0},
                  {0x90, 62, 80},
                  {}})};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const fs::path dir = argv[1];
    // Each subdirectory carries the name of the harness that reads it, and its seeds must follow
    // that harness's input layout. The two MIDI harnesses get identical files.
    put(dir / "fuzz_midi", midi_seeds());
    put(dir / "fuzz_midi_file", midi_seeds());
    put(dir / "fuzz_sample_files", sample_file_seeds());
    put(dir / "fuzz_remote_frames", remote_seeds());
    put(dir / "fuzz_live_input", live_seeds());
    put(dir / "fuzz_sf2", sf2_seeds());
    put(dir / "fuzz_sf3", sf3_seeds());
    put(dir / "fuzz_wav", wav_seeds());
    put(dir / "fuzz_wcs", wcs_seeds());
    put(dir / "fuzz_library", library_seeds());
    put(dir / "fuzz_definitions", definitions_seeds());
    put(dir / "fuzz_config", config_seeds());
    put(dir / "fuzz_datafile", datafile_seeds());
    return 0;
}
