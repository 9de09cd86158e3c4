file(REMOVE_RECURSE
  "CMakeFiles/skevo_core.dir/host/commands.cpp.o"
  "CMakeFiles/skevo_core.dir/host/commands.cpp.o.d"
  "CMakeFiles/skevo_core.dir/host/data_dir.cpp.o"
  "CMakeFiles/skevo_core.dir/host/data_dir.cpp.o.d"
  "CMakeFiles/skevo_core.dir/store/canvases.cpp.o"
  "CMakeFiles/skevo_core.dir/store/canvases.cpp.o.d"
  "CMakeFiles/skevo_core.dir/store/clock.cpp.o"
  "CMakeFiles/skevo_core.dir/store/clock.cpp.o.d"
  "CMakeFiles/skevo_core.dir/store/database.cpp.o"
  "CMakeFiles/skevo_core.dir/store/database.cpp.o.d"
  "CMakeFiles/skevo_core.dir/store/db_location.cpp.o"
  "CMakeFiles/skevo_core.dir/store/db_location.cpp.o.d"
  "CMakeFiles/skevo_core.dir/store/json.cpp.o"
  "CMakeFiles/skevo_core.dir/store/json.cpp.o.d"
  "CMakeFiles/skevo_core.dir/store/legacy_import.cpp.o"
  "CMakeFiles/skevo_core.dir/store/legacy_import.cpp.o.d"
  "CMakeFiles/skevo_core.dir/store/libraries.cpp.o"
  "CMakeFiles/skevo_core.dir/store/libraries.cpp.o.d"
  "CMakeFiles/skevo_core.dir/store/text.cpp.o"
  "CMakeFiles/skevo_core.dir/store/text.cpp.o.d"
  "libskevo_core.a"
  "libskevo_core.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/skevo_core.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
