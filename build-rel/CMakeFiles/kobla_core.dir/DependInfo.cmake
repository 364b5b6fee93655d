
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-effects/src/audio/wav.cpp" "CMakeFiles/kobla_core.dir/src/audio/wav.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/audio/wav.cpp.o.d"
  "/work/wt-effects/src/audio/wcs.cpp" "CMakeFiles/kobla_core.dir/src/audio/wcs.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/audio/wcs.cpp.o.d"
  "/work/wt-effects/src/core/dynlist.cpp" "CMakeFiles/kobla_core.dir/src/core/dynlist.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/core/dynlist.cpp.o.d"
  "/work/wt-effects/src/core/errors.cpp" "CMakeFiles/kobla_core.dir/src/core/errors.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/core/errors.cpp.o.d"
  "/work/wt-effects/src/core/memory.cpp" "CMakeFiles/kobla_core.dir/src/core/memory.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/core/memory.cpp.o.d"
  "/work/wt-effects/src/core/paths.cpp" "CMakeFiles/kobla_core.dir/src/core/paths.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/core/paths.cpp.o.d"
  "/work/wt-effects/src/core/strings.cpp" "CMakeFiles/kobla_core.dir/src/core/strings.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/core/strings.cpp.o.d"
  "/work/wt-effects/src/core/version.cpp" "CMakeFiles/kobla_core.dir/src/core/version.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/core/version.cpp.o.d"
  "/work/wt-effects/src/core/wildcard.cpp" "CMakeFiles/kobla_core.dir/src/core/wildcard.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/core/wildcard.cpp.o.d"
  "/work/wt-effects/src/instruments/banks.cpp" "CMakeFiles/kobla_core.dir/src/instruments/banks.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/instruments/banks.cpp.o.d"
  "/work/wt-effects/src/instruments/definitions.cpp" "CMakeFiles/kobla_core.dir/src/instruments/definitions.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/instruments/definitions.cpp.o.d"
  "/work/wt-effects/src/instruments/instruments_load.cpp" "CMakeFiles/kobla_core.dir/src/instruments/instruments_load.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/instruments/instruments_load.cpp.o.d"
  "/work/wt-effects/src/instruments/lexer.cpp" "CMakeFiles/kobla_core.dir/src/instruments/lexer.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/instruments/lexer.cpp.o.d"
  "/work/wt-effects/src/instruments/symbols.cpp" "CMakeFiles/kobla_core.dir/src/instruments/symbols.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/instruments/symbols.cpp.o.d"
  "/work/wt-effects/src/instruments/tables.cpp" "CMakeFiles/kobla_core.dir/src/instruments/tables.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/instruments/tables.cpp.o.d"
  "/work/wt-effects/src/instruments/tables_dump.cpp" "CMakeFiles/kobla_core.dir/src/instruments/tables_dump.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/instruments/tables_dump.cpp.o.d"
  "/work/wt-effects/src/instruments/values.cpp" "CMakeFiles/kobla_core.dir/src/instruments/values.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/instruments/values.cpp.o.d"
  "/work/wt-effects/src/midi/midi_file.cpp" "CMakeFiles/kobla_core.dir/src/midi/midi_file.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/midi/midi_file.cpp.o.d"
  "/work/wt-effects/src/midi/prescan.cpp" "CMakeFiles/kobla_core.dir/src/midi/prescan.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/midi/prescan.cpp.o.d"
  "/work/wt-effects/src/midi/sequencer.cpp" "CMakeFiles/kobla_core.dir/src/midi/sequencer.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/midi/sequencer.cpp.o.d"
  "/work/wt-effects/src/render/chorus.cpp" "CMakeFiles/kobla_core.dir/src/render/chorus.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/render/chorus.cpp.o.d"
  "/work/wt-effects/src/render/echo.cpp" "CMakeFiles/kobla_core.dir/src/render/echo.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/render/echo.cpp.o.d"
  "/work/wt-effects/src/render/effects.cpp" "CMakeFiles/kobla_core.dir/src/render/effects.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/render/effects.cpp.o.d"
  "/work/wt-effects/src/render/effects_sink.cpp" "CMakeFiles/kobla_core.dir/src/render/effects_sink.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/render/effects_sink.cpp.o.d"
  "/work/wt-effects/src/render/mixer.cpp" "CMakeFiles/kobla_core.dir/src/render/mixer.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/render/mixer.cpp.o.d"
  "/work/wt-effects/src/render/mixer_tables.cpp" "CMakeFiles/kobla_core.dir/src/render/mixer_tables.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/render/mixer_tables.cpp.o.d"
  "/work/wt-effects/src/render/renderer.cpp" "CMakeFiles/kobla_core.dir/src/render/renderer.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/render/renderer.cpp.o.d"
  "/work/wt-effects/src/render/renderer_record.cpp" "CMakeFiles/kobla_core.dir/src/render/renderer_record.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/render/renderer_record.cpp.o.d"
  "/work/wt-effects/src/render/reverb.cpp" "CMakeFiles/kobla_core.dir/src/render/reverb.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/render/reverb.cpp.o.d"
  "/work/wt-effects/src/render/reverb_lines.cpp" "CMakeFiles/kobla_core.dir/src/render/reverb_lines.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/render/reverb_lines.cpp.o.d"
  "/work/wt-effects/src/samples/library.cpp" "CMakeFiles/kobla_core.dir/src/samples/library.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/samples/library.cpp.o.d"
  "/work/wt-effects/src/samples/sample_data.cpp" "CMakeFiles/kobla_core.dir/src/samples/sample_data.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/samples/sample_data.cpp.o.d"
  "/work/wt-effects/src/samples/sample_load.cpp" "CMakeFiles/kobla_core.dir/src/samples/sample_load.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/samples/sample_load.cpp.o.d"
  "/work/wt-effects/src/samples/sample_store.cpp" "CMakeFiles/kobla_core.dir/src/samples/sample_store.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/samples/sample_store.cpp.o.d"
  "/work/wt-effects/src/samples/samples_dir.cpp" "CMakeFiles/kobla_core.dir/src/samples/samples_dir.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/samples/samples_dir.cpp.o.d"
  "/work/wt-effects/src/samples/sf2_mapping.cpp" "CMakeFiles/kobla_core.dir/src/samples/sf2_mapping.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/samples/sf2_mapping.cpp.o.d"
  "/work/wt-effects/src/samples/sf2_reader.cpp" "CMakeFiles/kobla_core.dir/src/samples/sf2_reader.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/samples/sf2_reader.cpp.o.d"
  "/work/wt-effects/src/synth/channels.cpp" "CMakeFiles/kobla_core.dir/src/synth/channels.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/synth/channels.cpp.o.d"
  "/work/wt-effects/src/synth/envelope.cpp" "CMakeFiles/kobla_core.dir/src/synth/envelope.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/synth/envelope.cpp.o.d"
  "/work/wt-effects/src/synth/synth_tables.cpp" "CMakeFiles/kobla_core.dir/src/synth/synth_tables.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/synth/synth_tables.cpp.o.d"
  "/work/wt-effects/src/synth/voices.cpp" "CMakeFiles/kobla_core.dir/src/synth/voices.cpp.o" "gcc" "CMakeFiles/kobla_core.dir/src/synth/voices.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
