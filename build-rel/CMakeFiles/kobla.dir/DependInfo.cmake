
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt-effects/src/app/main.cpp" "CMakeFiles/kobla.dir/src/app/main.cpp.o" "gcc" "CMakeFiles/kobla.dir/src/app/main.cpp.o.d"
  "/work/wt-effects/src/app/record.cpp" "CMakeFiles/kobla.dir/src/app/record.cpp.o" "gcc" "CMakeFiles/kobla.dir/src/app/record.cpp.o.d"
  "/work/wt-effects/src/app/song.cpp" "CMakeFiles/kobla.dir/src/app/song.cpp.o" "gcc" "CMakeFiles/kobla.dir/src/app/song.cpp.o.d"
  "/work/wt-effects/src/platform/file_mark.cpp" "CMakeFiles/kobla.dir/src/platform/file_mark.cpp.o" "gcc" "CMakeFiles/kobla.dir/src/platform/file_mark.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt-effects/build-rel/CMakeFiles/kobla_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
