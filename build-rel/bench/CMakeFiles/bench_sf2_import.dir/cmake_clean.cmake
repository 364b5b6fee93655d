file(REMOVE_RECURSE
  "CMakeFiles/bench_sf2_import.dir/sf2_import.cpp.o"
  "CMakeFiles/bench_sf2_import.dir/sf2_import.cpp.o.d"
  "bench_sf2_import"
  "bench_sf2_import.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/bench_sf2_import.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
