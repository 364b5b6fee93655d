file(REMOVE_RECURSE
  "CMakeFiles/kobla.dir/src/app/main.cpp.o"
  "CMakeFiles/kobla.dir/src/app/main.cpp.o.d"
  "CMakeFiles/kobla.dir/src/app/record.cpp.o"
  "CMakeFiles/kobla.dir/src/app/record.cpp.o.d"
  "CMakeFiles/kobla.dir/src/app/song.cpp.o"
  "CMakeFiles/kobla.dir/src/app/song.cpp.o.d"
  "CMakeFiles/kobla.dir/src/platform/file_mark.cpp.o"
  "CMakeFiles/kobla.dir/src/platform/file_mark.cpp.o.d"
  "kobla"
  "kobla.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kobla.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
