file(REMOVE_RECURSE
  "CMakeFiles/kobla.dir/src/app/main.cpp.o"
  "CMakeFiles/kobla.dir/src/app/main.cpp.o.d"
  "kobla"
  "kobla.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kobla.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
