/*
 * Writes small configuration files into scratch directories, reads them over freshly set defaults
 * and compares the resulting fields, the captured reports or the way the process ends. A CfgFile
 * writes its file when constructed, but nothing is parsed until read() is called, so a test can
 * change the configuration in between. Problems that are only warnings land in the CaptureSink.
 * Values that end the process are read in a death-test child, where the sink is replaced so that
 * the text can reach standard error.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/cfg.h"
#include "config/msg_box.h"
#include "config_support.h"
#include "core/errors.h"
#include "core/strings.h"
#include "support/capture_sink.h"
#include "support/sample_files.h"

namespace {

using ::testing::ExitedWithCode;

// A KOBLA.CFG in a scratch directory, read into fresh defaults.
struct CfgFile {
    // Declaration order matters: t is initialised from dir.path, so dir has to come first. All
    // three members exist before the constructor body writes the file.
    ScratchDir dir;
    TestCfg t{dir.path, {}};
    CaptureSink sink;
    explicit CfgFile(const std::string& body, bool header = true) {
        write_text_file(dir.file("KOBLA.CFG"), (header ? "[kobla_config]\n" : "") + body);
    }
    void read() { cfg_read_file(&t.cfg); }
};

TEST(SettingsFile, DefaultsFollowTheProgramAndTheStartDirectory) {
    ScratchDir dir;
    TestCfg t(dir.path, {});
    EXPECT_STREQ(t.cfg.nombre_prog, "kobla");
    // Directories are held with a closing slash. dir_local starts equal to dir_prog; the last test
    // of this file gives them different values to tell which one a lookup uses.
    EXPECT_EQ(t.cfg.dir_prog, dir.path + "/");
    EXPECT_STREQ(t.cfg.dir_local, t.cfg.dir_prog);
    EXPECT_EQ(t.cfg.dir_mid, dir.path + "/");
    EXPECT_STREQ(t.cfg.arch_cfg, "KOBLA.CFG");
    EXPECT_STREQ(t.cfg.dat_file, "GM.DAT");
    EXPECT_STREQ(t.cfg.extens[0], "*.MID");
    EXPECT_STREQ(t.cfg.extens[1], "*.KAR");
    EXPECT_STREQ(t.cfg.extens[2], "*.RMI");
    EXPECT_STREQ(t.cfg.extens[3], "");
    EXPECT_EQ(t.cfg.mixing_freq, 44100u);
    EXPECT_EQ(t.cfg.mascara_canales, 0xFFFFu);
    // Zero occurs as a default only: "canales = 0" in a file is refused below, with 1 .. 256 as
    // the valid range.
    EXPECT_EQ(t.cfg.channels, 0u);
    EXPECT_FLOAT_EQ(t.cfg.main_volume, -6.0f);
    EXPECT_FLOAT_EQ(t.cfg.echo_params[2], 0.5f);
}

TEST(SettingsFile, EnglishKeysWinWhateverTheirOrder) {
    for (const char* body :
         {"frec_mezcla = 11025\nmixing_freq = 44100\n", "mixing_freq = 44100\nfrec_mezcla = 11025\n"}) {
        CfgFile f(body);
        // The default is already 44100, the value expected here, so without this preset the test
        // would pass even if neither key were read.
        f.t.cfg.mixing_freq = 22050;
        f.read();
        EXPECT_EQ(f.t.cfg.mixing_freq, 44100u) << body;
    }
    // Spanish keys on their own set the same fields as the English ones. The file name gains its
    // missing extension on the way: mysynth becomes mysynth.dat.
    CfgFile only_spanish(
        "frec_mezcla = 11025\nvolumen_general = -3.5\narch_dat = mysynth\nusar_efec_dig = NO\n");
    only_spanish.read();
    EXPECT_EQ(only_spanish.t.cfg.mixing_freq, 11025u);
    EXPECT_FLOAT_EQ(only_spanish.t.cfg.main_volume, -3.5f);
    EXPECT_STREQ(only_spanish.t.cfg.dat_file, "mysynth.dat");
    EXPECT_EQ(only_spanish.t.cfg.use_digital_effects, 0);
    EXPECT_EQ(only_spanish.sink.count(), 0u);
}

// An unknown word is reported, not fatal: its field keeps the default and the other key is still
// applied. The word NO in capitals is accepted in the test above, while si in small letters is
// not.
TEST(SettingsFile, NamedValuesAreCaseSensitive) {
    CfgFile f("use_digital_effects = si\nswap_channels = 2\n");
    f.read();
    EXPECT_EQ(f.t.cfg.use_digital_effects, 1);  // default left
    EXPECT_EQ(f.t.cfg.swap_channels, 1);        // any non-zero number is yes
    EXPECT_EQ(f.sink.last(), "Identificador no válido: si");
}

TEST(SettingsFile, OutOfRangeValuesEndTheProcess) {
    // Single values are reported with key, value and range, floats with three decimals (24.5 gives
    // 24.500). Lists name only the parameter, and a list with too few items is quoted with its
    // line number. 4294967295 must show up unchanged, not wrapped to a negative number.
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"mixing_freq = 11024", "Out of range\n\nmixing_freq = 11024\n\nvalid range: 11025 .. 192000"},
        // Beyond any machine: the buffers and the output file would grow by gigabytes.
        {"mixing_freq = 192001", "Out of range\n\nmixing_freq = 192001\n\nvalid range: 11025 .. 192000"},
        {"frec_mezcla = 2147483647",
         "Out of range\n\nfrec_mezcla = 2147483647\n\nvalid range: 11025 .. 192000"},
        {"blocks_per_buffer = 1025", "Out of range\n\nblocks_per_buffer = 1025\n\nvalid range: 0 .. 1024"},
        {"bloques_por_buffer = 4294967295",
         "Out of range\n\nbloques_por_buffer = 4294967295\n\nvalid range: 0 .. 1024"},
        {"canales = 0", "Out of range\n\ncanales = 0\n\nvalid range: 1 .. 256"},
        {"surround = 4", "Out of range\n\nsurround = 4\n\nvalid range: 0 .. 3"},
        {"max_CPU_percent = 9", "Out of range\n\nmax_CPU_percent = 9\n\nvalid range: 10 .. 95"},
        {"main_volume = 24.5", "Out of range\n\nmain_volume = 24.500\n\nvalid range: -79.000 .. 24.000"},
        {"reverb_level = -0.1", "Out of range\n\nreverb_level = -0.100\n\nvalid range: 0.000 .. 100.000"},
        {"info_screen = 5, 13", "Out of range (param: info_screen)"},
        {"echo_params = 0.5, 101, 0.5", "Out of range (param: echo_params)"},
        {"params_eco = -1.5, 1, 0.5", "Out of range (param: params_eco)"},
        {"info_screen = 5", "Faltan datos (línea 2):\ninfo_screen = 5"},
        {"echo_params = 0.5, 50", "Faltan datos (línea 2):\necho_params = 0.5, 50"},
    };
    for (const Case& c : cases) {
        CfgFile f(std::string(c.line) + "\n");
        std::string msg = c.message;
        // The whole message is compared inside the child and only MATCH is printed, because the
        // texts hold line breaks, dots and parentheses that a pattern would have to escape. The
        // replaced sink stays in the child and does not disturb the next case.
        EXPECT_EXIT(
            {
                error_set_sink([&](const char* t) {
                    if (msg == t) std::fputs("MATCH", stderr);
                });
                f.read();
            },
            ExitedWithCode(255), "MATCH")
            << c.line;
    }
}

// Both ends of a range are valid: 192000 and 1024 pass where 192001 and 1025 end the process
// above, and 12, -1 and 100 pass where 13, -1.5 and 101 do not.
TEST(SettingsFile, InRangeEdgesAreKept) {
    CfgFile f(
        "channels = 64\ninfo_screen = 12, 0\necho_params = -1, 100, 1\nmain_volume = -79\n"
        "mixing_freq = 192000\nblocks_per_buffer = 1024\n");
    f.read();
    EXPECT_EQ(f.t.cfg.channels, 64u);
    EXPECT_EQ(f.t.cfg.mixing_freq, 192000u);
    EXPECT_EQ(f.t.cfg.blocks_per_buffer, 1024u);
    EXPECT_EQ(f.t.cfg.info_screen[0], 12u);
    EXPECT_FLOAT_EQ(f.t.cfg.echo_params[0], -1.0f);
    EXPECT_FLOAT_EQ(f.t.cfg.main_volume, -79.0f);
    EXPECT_EQ(f.sink.count(), 0u);
}

TEST(SettingsFile, ExtensionsSkipEmptyItemsAndKeepOnlyNameAndExtension) {
    CfgFile f("extens = *.mid, sub/*.kar, , *.rmi\n");
    f.read();
    EXPECT_STREQ(f.t.cfg.extens[0], "*.mid");
    EXPECT_STREQ(f.t.cfg.extens[1], "*.kar");
    EXPECT_STREQ(f.t.cfg.extens[2], "*.rmi");
    EXPECT_STREQ(f.t.cfg.extens[3], "");
    CfgFile one("extens = *.mid\n");  // a list replaces every default pattern
    one.read();
    EXPECT_STREQ(one.t.cfg.extens[0], "*.mid");
    EXPECT_STREQ(one.t.cfg.extens[1], "");
    // A key without any item leaves the default patterns in place, unlike a list of one, which
    // clears the rest.
    CfgFile empty("extens =\n");
    empty.read();
    EXPECT_STREQ(empty.t.cfg.extens[0], "*.MID");
    EXPECT_STREQ(empty.t.cfg.extens[2], "*.RMI");
}

TEST(SettingsFile, TooManyOrTooLongExtensionsEndTheProcess) {
    std::string many = "extens = ";
    for (int i = 0; i < 17; i++) many += "*.x" + std::to_string(i) + ",";
    CfgFile f(many + "\n");
    // The capturing sink of f would keep the text from the death test, so the child first goes
    // back to standard error.
    EXPECT_EXIT((error_set_sink(nullptr), f.read()), ExitedWithCode(255),
                "Too many extensions defined \\(param: extens\\)");
    // Cutting before "*.x16" leaves *.x0 to *.x15, exactly sixteen items, plus a closing comma
    // whose empty item does not count towards the limit.
    CfgFile sixteen(many.substr(0, many.rfind("*.x16")) + "\n");
    sixteen.read();
    EXPECT_STREQ(sixteen.t.cfg.extens[15], "*.x15");
    CfgFile long_item("extens = " + std::string(64, 'a') + "\n");
    EXPECT_EXIT((error_set_sink(nullptr), long_item.read()), ExitedWithCode(255),
                "The extension is too long \\(param: extens\\)");
}

TEST(SettingsFile, VersionAndMissingPiecesAreWarningsOnly) {
    CfgFile none("mixing_freq = 22050\n");
    none.read();
    EXPECT_EQ(none.sink.count(), 0u);
    // A wrong version is reported but the values are still taken; a file with no version at all,
    // as above, is accepted silently.
    CfgFile wrong("version = 2\nmixing_freq = 22050\n");
    wrong.read();
    EXPECT_EQ(wrong.sink.last(), "The configuration file is not valid for this version of KOBLA (" +
                                     wrong.dir.file("KOBLA.CFG") + ")");
    EXPECT_EQ(wrong.t.cfg.mixing_freq, 22050u);
    // Without the section line nothing is read: the frequency stays at its default of 44100 even
    // though the file says 22050.
    CfgFile no_section("mixing_freq = 22050\n", false);
    no_section.read();
    EXPECT_EQ(no_section.sink.last(), "Can't find the section [ kobla_config ]");
    EXPECT_EQ(no_section.t.cfg.mixing_freq, 44100u);
    CfgFile missing("");
    // KOBLA.CFG does exist in the directory, so the name is changed to one that does not. The
    // expected report shows it joined to that directory.
    cad_copy(missing.t.cfg.arch_cfg, "other.cfg", PATH_SIZE);
    missing.read();
    EXPECT_EQ(missing.sink.last(), "Archivo no encontrado (" + missing.dir.file("other.cfg") + ")");
}

TEST(SettingsFile, EchoShowsEveryValueReadAndPauses) {
    CfgFile f(
        "version = 1\nusar_efec_dig = NO\nmixing_freq = 22050\nmain_volume = -3\ndat_file = x\n"
        "info_screen = 1, 2\necho_params = 0.5, 2, 0.25\nextens = *.mid, *.kar\n");
    f.t.cfg.ver_opciones = 1;
    std::string paused;
    // Stands in for the wait on a key. The lambda refers to a local string, so it has to be
    // removed before the test returns.
    key_pause_set([&] { paused = "paused"; });
    CaptureBoxes boxes;
    f.read();
    key_pause_set(nullptr);
    // Keys are echoed as spelled in the file and floats with six decimals, so -3 shows as
    // -3.000000. dat_file is echoed as written, x, although the field ends up as x.dat.
    std::string want = "\nconfiguration file: " + f.dir.file("KOBLA.CFG") +
                       "\n\n[ kobla_config ]\nversion = 1\nusar_efec_dig = NO\nmixing_freq = 22050"
                       "\nmain_volume = -3.000000\ndat_file = x\ninfo_screen = 1, 2"
                       "\necho_params = 0.500000, 2.000000, 0.250000\nextens = *.mid, *.kar";
    EXPECT_EQ(boxes.text, want);
    EXPECT_EQ(paused, "paused");
    EXPECT_STREQ(f.t.cfg.dat_file, "x.dat");
}

TEST(SettingsFile, ResolveAgainstLocalAndProgramDirectories) {
    ScratchDir dir;
    TestCfg t(dir.path, {});
    cad_copy(t.cfg.dir_local, "/tmp/local/", PATH_SIZE);
    char out[PATH_SIZE];
    EXPECT_STREQ(cfg_resolve_local(&t.cfg, out, "mysynth.dat", PATH_SIZE), "/tmp/local/mysynth.dat");
    EXPECT_EQ(std::string(cfg_resolve_prog(&t.cfg, out, "GM.NOM", PATH_SIZE)), dir.file("GM.NOM"));
    EXPECT_STREQ(cfg_resolve_local(&t.cfg, out, "/abs/x", PATH_SIZE), "/abs/x");
    // From /tmp/local/ two steps up reach the root and the third would leave it. Such a name ends
    // the process, with base and name in the text.
    EXPECT_EXIT(cfg_resolve_local(&t.cfg, out, "../../../x", PATH_SIZE), ExitedWithCode(255),
                "\\( /tmp/local/ \\.\\./\\.\\./\\.\\./x \\)");
}

}  // namespace
