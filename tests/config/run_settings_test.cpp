/*
 * Follows the settings on their way into the values a run works with: block sizes, voice count,
 * start file and volume gain. The block test takes the steps in their order, copying the settings,
 * choosing the record mode and then computing the geometry. The last two tests read the program
 * names from GM.NOM, looking in the local directory before the program's own.
 */
#include "config/run_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "config/program_names.h"
#include "config_support.h"
#include "core/errors.h"
#include "support/capture_sink.h"
#include "support/sample_files.h"

namespace {

TEST(RunSettings, BlockGeometryAndVoiceCount) {
    struct Case {
        uint32_t rate;
        const char* wav;
        uint32_t blocks, channels;
        // Blocks hold 64 samples up to a rate of 26000 and 128 above it. The huge block count is
        // cut to 16777215, the largest whose product with 128 still fits an int (2147483520). A
        // channel count of 0 gives 64 voices.
        int tam_blq, bpb, voices;
    } cases[] = {
        {26000, "", 32, 0, 64, 32, 64},
        {26001, "", 32, 0, 128, 32, 64},
        {11025, "out.wav", 32, 8, 128, 64, 8},
        {44100, "", 2147483647u, 64, 128, 16777215, 64},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        TestCfg t(dir.path, {});
        t.cfg.mixing_freq = c.rate;
        cad_copy(t.cfg.arch_wav, c.wav, PATH_SIZE);
        t.cfg.blocks_per_buffer = c.blocks;
        t.cfg.channels = c.channels;
        RunSettings run;
        run_settings_from_cfg(&t.cfg, &run);
        // Recording shows in the geometry: at 11025 the blocks would have 64 samples, but with a
        // WAV file named they have 128, and the 32 blocks become 64.
        run_set_record_mode(&t.cfg, &run);
        run_set_block_geometry(&t.cfg, &run);
        EXPECT_EQ(run.tam_blq, c.tam_blq) << c.rate;
        EXPECT_EQ(run.blocks_per_buffer, c.bpb) << c.rate;
        EXPECT_EQ(run.samples_per_buffer, c.tam_blq * c.bpb) << c.rate;
        EXPECT_EQ(run.voice_count, c.voices) << c.rate;
        EXPECT_EQ(run.cpu_level, c.wav[0] ? 5 : 1) << c.rate;
    }
}

TEST(RunSettings, CopiesTheSettingsAndMakesTheStartFileAbsolute) {
    ScratchDir dir;
    TestCfg t(dir.path, {});
    t.cfg.mascara_canales = 0x00F0;
    t.cfg.avance = 7;
    t.cfg.use_digital_effects = 0;
    cad_copy(t.cfg.arch_mid, "song.mid", PATH_SIZE);
    cad_copy(t.cfg.dir_mid, "/music/", PATH_SIZE);
    RunSettings run;
    run_settings_from_cfg(&t.cfg, &run);
    EXPECT_STREQ(run.start_file, "/music/song.mid");
    EXPECT_EQ(run.channel_mask, 0x00F0);
    EXPECT_EQ(run.seek_seconds, 7);
    EXPECT_EQ(run.digital_effects, 0);
    // The same run is filled again, so the old path must be cleared. With no file name the result
    // is empty and not the bare directory.
    cad_copy(t.cfg.arch_mid, "", PATH_SIZE);
    run_settings_from_cfg(&t.cfg, &run);
    EXPECT_STREQ(run.start_file, "");
}

TEST(RunSettings, MainVolumeClampsAndMutesBelowTheFloor) {
    struct Case {
        // The stored level is clamped to -79 .. 24, but the gain is already 0 below -78: -78.5 is
        // kept as it is and yet silent. From -78 up the gain is 10^(dB/20), so 0 dB gives 1.
        float db, stored, gain;
    } cases[] = {
        {-80, -79, 0},
        {-79, -79, 0},
        {-78.5f, -78.5f, 0},
        {-78, -78, std::pow(10.0f, -78 / 20.0f)},
        {0, 0, 1},
        {-6, -6, std::pow(10.0f, -6 / 20.0f)},
        {30, 24, std::pow(10.0f, 24 / 20.0f)},
    };
    for (const Case& c : cases) {
        RunSettings run;
        main_volume_set(&run, c.db);
        EXPECT_FLOAT_EQ(run.main_volume_db, c.stored) << c.db;
        EXPECT_FLOAT_EQ(run.main_gain, c.gain) << c.db;
    }
}

TEST(ProgramNames, LocalFileFirstThenProgramDirectory) {
    ScratchDir prog, local;
    TestCfg t(prog.path, {});
    cad_copy(t.cfg.dir_local, (local.path + "/").c_str(), PATH_SIZE);
    std::string names;
    // Each name takes exactly eight characters, such as "Prog005 ", so the 128 names fill 1024
    // bytes with no separators.
    for (int i = 0; i < 128; i++)
        names += "Prog" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + " ";
    write_text_file(prog.file("GM.NOM"), names);
    ProgramNames pn;
    EXPECT_EQ(program_names_read(&t.cfg, &pn), 0);
    EXPECT_STREQ(pn.nombres[0], "Prog000 ");
    EXPECT_STREQ(pn.nombres[127], "Prog127 ");
    // The local file appears only now; the first read had to fall back on the program's directory,
    // and this one finds the local copy first.
    write_text_file(local.file("GM.NOM"), std::string(1024, 'L'));
    EXPECT_EQ(program_names_read(&t.cfg, &pn), 0);
    EXPECT_STREQ(pn.nombres[5], "LLLLLLLL");
}

TEST(ProgramNames, MissingIsAWarningAndShortIsFatal) {
    ScratchDir dir;
    TestCfg t(dir.path, {});
    ProgramNames pn;
    {
        // The sink lives only in this block, so the fatal message of the death test below goes to
        // stderr, where it can be matched.
        CaptureSink sink;
        EXPECT_EQ(program_names_read(&t.cfg, &pn), -1);
        EXPECT_EQ(sink.last(), "Archivo no encontrado (GM.NOM)");
        EXPECT_STREQ(pn.nombres[0], "");
    }
    // 1000 bytes are 24 short of the full table, which is fatal, whereas an absent file only warns
    // and leaves the names empty.
    write_text_file(dir.file("GM.NOM"), std::string(1000, 'x'));
    EXPECT_EXIT(program_names_read(&t.cfg, &pn), ::testing::ExitedWithCode(255), "\\(GM\\.NOM\\)");
}

}  // namespace
