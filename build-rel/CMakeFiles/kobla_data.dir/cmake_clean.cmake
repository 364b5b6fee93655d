file(REMOVE_RECURSE
  "CMakeFiles/kobla_data"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/kobla_data.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
