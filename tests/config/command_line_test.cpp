/*
 * Command lines are run through the program's readers and passes, and the resulting settings or
 * the way the process ends are checked. The first pass picks the configuration file and local
 * directory and answers requests for help; the second sets the remaining fields and reports bad
 * options. A pre-pass and a version check work on plain argv before any settings exist. Tests that
 * expect the program to end run it in a child process and match its status and standard error, so
 * changes made there do not reach later tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/cmdline.h"
#include "config/msg_box.h"
#include "config_support.h"
#include "core/errors.h"
#include "support/capture_sink.h"
#include "support/sample_files.h"

namespace {

using ::testing::ExitedWithCode;

// Message boxes go to standard error because that is the only output EXPECT_EXIT matches. The
// calls are made inside its child process, so the test program keeps its own box.
void boxes_to_stderr() {
    info_box_set([](const char* t) { std::fputs(t, stderr); });
}

// Runs the passes in the order they depend on: help is answered by the first one, before the
// second can complain about an option.
void both_passes(CONFIG_PROG* cfg) {
    boxes_to_stderr();
    cmd_first_pass(cfg);
    cmd_second_pass(cfg);
}

TEST(CommandLine, NumberReaders) {
    struct Case {
        const char* text;
        int base;
        long min, max;
        int result;
        uint32_t value;
        const char* motivo;
    } cases[] = {
        {"11025", 10, 11025, 2147483647, 0, 11025, ""},
        {"100", 10, 11025, 2147483647, -1, 7, "out of range"},
        {"99999999999", 10, 0, 2147483647, -1, 7, "out of range"},
        {"ZZ", 16, 0, 0xFFFF, -1, 7, "invalid data"},
        {"00ff", 16, 0, 0xFFFF, 0, 0xFF, ""},
        {"10000", 16, 0, 0xFFFF, -1, 7, "out of range"},
        {"-1", 10, 0, 10, -1, 7, "out of range"},
    };
    for (const Case& c : cases) {
        CmdError err;
        // 7 marks a result that was not touched: a refused number must leave the caller's value as
        // it was. The hexadecimal 10000 is 65536, one above FFFF, and so is out of range rather
        // than invalid.
        uint32_t v = 7;
        EXPECT_EQ(cmd_int(c.text, c.base, c.min, c.max, &v, &err), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_STREQ(err.motivo, c.motivo) << c.text;
    }
    CmdError err;
    float f = 0;
    EXPECT_EQ(cmd_float("-3.5", -79, 24, &f, &err), 0);
    EXPECT_FLOAT_EQ(f, -3.5f);
    // The text nan does parse as a float but lies within no range, so the reason differs from that
    // for x, which is no number at all.
    EXPECT_EQ(cmd_float("nan", -79, 24, &f, &err), -1);
    EXPECT_STREQ(err.motivo, "out of range");
    EXPECT_EQ(cmd_float("x", -79, 24, &f, &err), -1);
    EXPECT_STREQ(err.motivo, "invalid data");
}

TEST(CommandLine, SwitchAndTextReaders) {
    struct Case {
        const char* arg;
        // Only the character after the letter decides: a minus clears the flag whatever follows
        // it, while anything else is an error that leaves the 5 in place.
        int result, flag;
    } switches[] = {{"-v", 0, 1}, {"-V", 0, 1}, {"-v-", 0, 0}, {"-v-junk", 0, 0}, {"-vx", -1, 5}};
    for (const Case& c : switches) {
        CmdError err;
        int flag = 5;
        EXPECT_EQ(cmd_switch(c.arg, &flag, &err), c.result) << c.arg;
        EXPECT_EQ(flag, c.flag) << c.arg;
        // An error in a switch is marked as having no value, which is why the message for -vx
        // further down shows the argument alone.
        EXPECT_EQ(err.no_val, c.result ? 1 : 0);
        EXPECT_STREQ(err.motivo, "");
    }
    // Three forms of one option: the value joined to it, the value in the next argument, and no
    // value because the arguments end.
    char a0[] = "kobla", a1[] = "-fmy.cfg", a2[] = "-f", a3[] = "other.cfg", a4[] = "-f";
    char* argv[] = {a0, a1, a2, a3, a4, nullptr};
    char dest[PATH_SIZE];
    CmdError err;
    int argn = 1;
    EXPECT_EQ(cmd_text(dest, PATH_SIZE, 5, argv, &argn, &err), 0);
    EXPECT_STREQ(dest, "my.cfg");
    argn = 2;
    EXPECT_EQ(cmd_text(dest, PATH_SIZE, 5, argv, &argn, &err), 0);
    EXPECT_STREQ(dest, "other.cfg");
    // The index now stands on the value that was taken, so a caller that steps to the next
    // argument does not read it again as a file name.
    EXPECT_EQ(argn, 3);
    argn = 4;
    EXPECT_EQ(cmd_text(nullptr, 0, 5, argv, &argn, &err), -1);
    EXPECT_STREQ(err.motivo, "incomplete");
}

TEST(CommandLine, SecondPassSetsTheFields) {
    ScratchDir dir;
    // A value that starts with a minus, as after -n, still belongs to the option before it. The
    // capital M shows that the case of the letter does not matter.
    TestCfg t(dir.path, {"-M11025", "-c00ff", "-gout", "-n", "-3.5", "-t", "-e", "12", "-a", "-d", "-i"});
    cmd_first_pass(&t.cfg);
    cmd_second_pass(&t.cfg);
    EXPECT_EQ(t.cfg.mixing_freq, 11025u);
    EXPECT_EQ(t.cfg.mascara_canales, 0xFFu);
    EXPECT_STREQ(t.cfg.arch_wav, "out.wav");
    EXPECT_FLOAT_EQ(t.cfg.main_volume, -3.5f);
    EXPECT_EQ(t.cfg.cargar_todo, 1);
    EXPECT_EQ(t.cfg.avance, 12u);
    // Three switches that were each given once, so the sum is 3 only if all of them are on.
    EXPECT_EQ(t.cfg.marcar_samples + t.cfg.volcado + t.cfg.info_modulos, 3);
}

TEST(CommandLine, FirstPassChoosesTheConfigurationFileAndLocalDirectory) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("loc"));
    // An unknown option and a frequency out of range stand before the others to show that this
    // pass steps over both without an error. Of the three -v forms the last one counts.
    TestCfg t(dir.path, {"-x", "-m", "5", "-f", "mine", "-lloc", "-v", "-v-", "-V"});
    cmd_first_pass(&t.cfg);  // -x and -m are left for the second pass
    EXPECT_STREQ(t.cfg.arch_cfg, "mine.cfg");
    EXPECT_EQ(t.cfg.dir_local, dir.file("loc") + "/");
    EXPECT_EQ(t.cfg.ver_opciones, 1);
    // Still the default, as -m 5 was neither stored nor refused here.
    EXPECT_EQ(t.cfg.mixing_freq, 44100u);
    // A local directory that does not exist ends the program with 255, unlike a malformed option,
    // which gives 1.
    TestCfg bad(dir.path, {"-l", "nowhere"});
    EXPECT_EXIT((boxes_to_stderr(), cmd_first_pass(&bad.cfg)), ExitedWithCode(255), "nowhere");
}

// One line names the option, the value the reader stopped at, why and the allowed range; the next one
// points to the help, which is not shown.
TEST(CommandLine, ErrorsNameTheOptionTheValueAndTheRangeThenExitWithOne) {
    // The text in shown is a regular expression, hence the escaped brackets and dots. Joined and
    // separate values must lead to the same message, as the first two rows check.
    struct Case {
        std::vector<std::string> args;
        const char* shown;
    } cases[] = {
        {{"-m100"}, "-m 100: out of range \\(11025 \\.\\. 192000\\)"},
        {{"-m", "100"}, "-m 100: out of range \\(11025 \\.\\. 192000\\)"},
        {{"-m", "2147483647"}, "-m 2147483647: out of range \\(11025 \\.\\. 192000\\)"},
        {{"-m"}, "-m: incomplete \\(11025 \\.\\. 192000\\)"},
        {{"-cZZ"}, "-c ZZ: invalid data \\(hexadecimal 0 \\.\\. FFFF\\)"},
        {{"-n", "30"}, "-n 30: out of range \\(-79 \\.\\. 24\\)"},
        {{"-e", "-5"}, "-e -5: out of range \\(0 \\.\\. 2147483647\\)"},
        {{"-vx"}, "-vx"},
        {{"-x"}, "-x"},
        {{"--bogus"}, "--bogus"},
        {{"--no-console=1"}, "--no-console=1"},
        {{"-r"}, "-r: incomplete"},
        {{"-f"}, "-f: incomplete"},
        {{"--format"}, "--format: incomplete"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        TestCfg t(dir.path, c.args);
        // The pattern is tied to both ends of the output, so a help text printed before or after
        // the two lines would fail the test.
        EXPECT_EXIT(both_passes(&t.cfg), ExitedWithCode(1),
                    std::string("^invalid option: ") + c.shown + "\nTry 'kobla --help'\\.\n$")
            << c.args[0];
    }
}

// -? and -h keep their form (the help on standard error, status 1); --help is a request that succeeds.
TEST(CommandLine, HelpComesAfterTheFirstPassAndShowsTheDefaults) {
    ScratchDir dir;
    // The default name KOBLA.CFG is expected although -f chose another, and -x is never reported
    // because the help ends the program first.
    TestCfg t(dir.path, {"-?", "-f", "other.cfg", "-x"});
    EXPECT_EXIT(both_passes(&t.cfg), ExitedWithCode(1), "def: -fKOBLA.CFG\\)");
    TestCfg h(dir.path, {"--help", "-cff"});
    // This help goes to standard output, so that is joined to standard error, where the pattern is
    // looked for. The mask is shown as FFFF, not FF, because -cff is left to the second pass,
    // which is not reached.
    EXPECT_EXIT((dup2(2, 1), both_passes(&h.cfg)), ExitedWithCode(0),
                "  kobla \\[<file\\[\\.MID\\]>\\].*def: FFFF\\).*--version");
    TestCfg off(dir.path, {"-h", "-h-"});
    cmd_first_pass(&off.cfg);  // cleared again: returns instead of ending the test program
}

TEST(CommandLine, HelpTextShowsDashesOnPosix) {
    ScratchDir dir;
    TestCfg t(dir.path, {});
    // Tabs and spaces are part of the pattern, so realigning these lines of the help fails here
    // too.
    EXPECT_EXIT(cmd_help(&t.cfg, false), ExitedWithCode(1),
                "  -\\?     \t show this help \\(also -h\\)\\.\n  -rxxx  \t play.*\n  -n#    \t main volume "
                "\\(dB\\)");
}

// Every long option is one option however its words are joined.
TEST(CommandLine, LongOptionsTakeHyphensAndUnderscores) {
    ScratchDir dir;
    for (const char* api : {"--audio-api", "--audio_api"}) {
        // Values come both after an equals sign and as the next argument, with hyphens and
        // underscores mixed in the names.
        TestCfg t(dir.path, {api, "jack", "--midi_in=none", "--sample_format", "s24", "--no_console",
                             "--audio_device=hw:1"});
        cmd_first_pass(&t.cfg);
        cmd_second_pass(&t.cfg);
        EXPECT_STREQ(t.cfg.audio_api, "jack") << api;
        EXPECT_STREQ(t.cfg.midi_in, "none");
        EXPECT_STREQ(t.cfg.sample_format, "s24");
        EXPECT_STREQ(t.cfg.audio_device, "hw:1");
        EXPECT_EQ(t.cfg.no_console, 1);
    }
    // The whole name has to match after two hyphens: a longer name, a single hyphen and a plain
    // word are all refused.
    char a0[] = "kobla", a1[] = "--no_window", a2[] = "--no-windows", a3[] = "-no-window";
    EXPECT_TRUE(cmd_long_is(a1, "no-window"));
    EXPECT_FALSE(cmd_long_is(a2, "no-window"));
    EXPECT_FALSE(cmd_long_is(a3, "no-window"));
    EXPECT_FALSE(cmd_long_is(a0, "no-window"));
}

TEST(CommandLine, FileArguments) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("midi"));
    // One file has the extension and the other has none, so that the rows can tell a name
    // completed with .mid from one that exists as typed. A name found in neither form, such as
    // new, gets the extension as well.
    write_text_file(dir.file("midi/song.mid"), "");
    write_text_file(dir.file("midi/plain"), "");
    struct Case {
        const char* arg;
        std::string dir_mid, arch_mid, extens0, extens1;
    } cases[] = {
        {"midi/song", dir.file("midi/"), "song.mid", "*.MID", "*.KAR"},
        {"midi/plain", dir.file("midi/"), "plain", "*.MID", "*.KAR"},
        {"midi/new", dir.file("midi/"), "new.mid", "*.MID", "*.KAR"},
        {"midi/*.kar", dir.file("midi/"), "", "*.kar", ""},  // a pattern replaces the patterns
        {"midi", dir.file("midi/"), "", "*.MID", "*.KAR"},
        {"/m100", "/", "m100.mid", "*.MID", "*.KAR"},  // a slash does not start an option on POSIX
    };
    for (const Case& c : cases) {
        TestCfg t(dir.path, {c.arg});
        cmd_second_pass(&t.cfg);
        EXPECT_EQ(t.cfg.dir_mid, c.dir_mid) << c.arg;
        EXPECT_EQ(t.cfg.arch_mid, c.arch_mid) << c.arg;
        EXPECT_EQ(t.cfg.extens[0], c.extens0) << c.arg;
        EXPECT_EQ(t.cfg.extens[1], c.extens1) << c.arg;
    }
    // A missing directory ends the program with 255, while a missing file in an existing directory
    // was accepted above.
    TestCfg missing(dir.path, {"nodir/x.mid"});
    EXPECT_EXIT(cmd_second_pass(&missing.cfg), ExitedWithCode(255), "nodir");
}

// A -g name without an extension takes that of its type; what is streamed or refused by name stays as
// typed.
TEST(CommandLine, OutputNamesGetTheirTypesExtension) {
    ScratchDir dir;
    // The format may stand before or after -g: the name out becomes out.flac although --format
    // follows it, so the extension cannot be settled before all arguments are read. A name that
    // already has one keeps it, even if the type is another.
    struct Case {
        std::vector<std::string> args;
        std::string arch_wav;
    } cases[] = {
        {{"-gout"}, "out.wav"},
        {{"-g", "out", "--format", "FLAC"}, "out.flac"},
        {{"--format=ogg", "-g", "out.wav"}, "out.wav"},
        {{"-g", "-"}, "-"},
        {{"-g", "/dev/stdout"}, "/dev/stdout"},
        {{"-g", "sub/"}, "sub/"},
        {{"-g", "*"}, "*"},
    };
    for (const Case& c : cases) {
        TestCfg t(dir.path, c.args);
        cmd_second_pass(&t.cfg);
        EXPECT_EQ(t.cfg.arch_wav, c.arch_wav) << c.args[1];
    }
}

TEST(CommandLine, SongArgumentsAreCounted) {
    ScratchDir dir;
    // The value of -g is not counted as a song, which leaves a.mid and b, and for the listings the
    // directory and the pattern.
    TestCfg t(dir.path, {"a.mid", "-g", "x.wav", dir.path, "b", "*.kar"});
    cmd_second_pass(&t.cfg);
    EXPECT_EQ(t.cfg.song_args, 2);  // a directory and a pattern name no song
    EXPECT_EQ(t.cfg.listing_args, 2);
    // The last song named stays, and the pattern after it does not clear it.
    EXPECT_STREQ(t.cfg.arch_mid, "b.mid");
}

// The configuration file's SoundFont gives way to the first -s; each later -s stacks on the ones before.
TEST(CommandLine, RepeatedSoundFontsStack) {
    ScratchDir dir;
    TestCfg t(dir.path, {"-s", "gm.sf2", "--soundfont=gs.sf2", "-sthird.sf2"});
    // Stands in for a name read from the configuration file, which is in place before the second
    // pass.
    cad_copy(t.cfg.soundfont, "from_cfg.sf2", PATH_SIZE);
    cmd_second_pass(&t.cfg);
    EXPECT_STREQ(t.cfg.soundfont, "third.sf2");
    // Two below and one on top: the fonts given first are kept in their order, and from_cfg.sf2 is
    // in neither place.
    ASSERT_EQ(t.cfg.soundfonts_below_count, 2);
    EXPECT_STREQ(t.cfg.soundfonts_below[0], "gm.sf2");
    EXPECT_STREQ(t.cfg.soundfonts_below[1], "gs.sf2");
    std::vector<std::string> too_many;
    // The loop includes its limit and so gives one font more than CFG_SOUNDFONT_STACK, the first
    // number that is refused.
    for (int i = 0; i <= CFG_SOUNDFONT_STACK; i++) too_many.insert(too_many.end(), {"-s", "f.sf2"});
    TestCfg over(dir.path, too_many);
    EXPECT_EXIT(both_passes(&over.cfg), ExitedWithCode(1), "too many SoundFonts");
}

TEST(CommandLine, PrePassTakesOnlyTheSingleInstanceFile) {
    char a0[] = "kobla", a1[] = "-m", a2[] = "-rx.mid", a3[] = "-R", a4[] = "song.mid";
    char* argv[] = {a0, a1, a2, a3, a4, nullptr};
    char dest[PATH_SIZE] = "";
    // A count of 3 hides the last two arguments, so only the joined form is seen. With 5, the
    // later -R with a separate value replaces it. The -m without a usable value is no error in
    // this pass.
    cmd_pre_pass(3, argv, dest);
    EXPECT_STREQ(dest, "x.mid");
    cmd_pre_pass(5, argv, dest);
    EXPECT_STREQ(dest, "song.mid");
    ScratchDir dir;
    TestCfg t(dir.path, {"-r", "song.mid", "-m22050"});
    cmd_second_pass(&t.cfg);  // the /r value is skipped, not taken as a file argument
    EXPECT_STREQ(t.cfg.arch_mid, "");
    EXPECT_EQ(t.cfg.mixing_freq, 22050u);
}

TEST(CommandLine, VersionIsRequestedOnlyByItsLongName) {
    char a0[] = "kobla", a1[] = "-v", a2[] = "--version";
    char* argv[] = {a0, a1, a2, nullptr};
    // A count of 2 leaves --version out and shows that -v alone does not ask for it.
    EXPECT_FALSE(cmd_version_requested(2, argv));
    EXPECT_TRUE(cmd_version_requested(3, argv));
    char text[256] = "";
    // One byte less than the array is offered, so the zero that ends the text remains even if the
    // output fills it. Closing the stream is what makes the text complete before it is read.
    std::FILE* out = fmemopen(text, sizeof text - 1, "w");
    cmd_version_write(out);
    std::fclose(out);
    // Searching backwards from position 0 can match only at the start, so this checks how the text
    // begins and leaves the rest open.
    EXPECT_EQ(std::string(text).rfind("kobla 2.04\nKOBLA v2.04  (comp. ", 0), 0u) << text;
    EXPECT_NE(std::string(banner_text()).find("\nKOBLA v2.04  (comp. "), std::string::npos);
    EXPECT_NE(std::string(banner_text()).find(")  English version"), std::string::npos);
}

}  // namespace
