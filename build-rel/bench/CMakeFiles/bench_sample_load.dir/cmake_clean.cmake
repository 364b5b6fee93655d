file(REMOVE_RECURSE
  "CMakeFiles/bench_sample_load.dir/sample_load.cpp.o"
  "CMakeFiles/bench_sample_load.dir/sample_load.cpp.o.d"
  "bench_sample_load"
  "bench_sample_load.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/bench_sample_load.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
