
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/host/commands.cpp" "CMakeFiles/skevo_core.dir/host/commands.cpp.o" "gcc" "CMakeFiles/skevo_core.dir/host/commands.cpp.o.d"
  "/work/main/host/data_dir.cpp" "CMakeFiles/skevo_core.dir/host/data_dir.cpp.o" "gcc" "CMakeFiles/skevo_core.dir/host/data_dir.cpp.o.d"
  "/work/main/store/canvases.cpp" "CMakeFiles/skevo_core.dir/store/canvases.cpp.o" "gcc" "CMakeFiles/skevo_core.dir/store/canvases.cpp.o.d"
  "/work/main/store/clock.cpp" "CMakeFiles/skevo_core.dir/store/clock.cpp.o" "gcc" "CMakeFiles/skevo_core.dir/store/clock.cpp.o.d"
  "/work/main/store/database.cpp" "CMakeFiles/skevo_core.dir/store/database.cpp.o" "gcc" "CMakeFiles/skevo_core.dir/store/database.cpp.o.d"
  "/work/main/store/db_location.cpp" "CMakeFiles/skevo_core.dir/store/db_location.cpp.o" "gcc" "CMakeFiles/skevo_core.dir/store/db_location.cpp.o.d"
  "/work/main/store/json.cpp" "CMakeFiles/skevo_core.dir/store/json.cpp.o" "gcc" "CMakeFiles/skevo_core.dir/store/json.cpp.o.d"
  "/work/main/store/legacy_import.cpp" "CMakeFiles/skevo_core.dir/store/legacy_import.cpp.o" "gcc" "CMakeFiles/skevo_core.dir/store/legacy_import.cpp.o.d"
  "/work/main/store/libraries.cpp" "CMakeFiles/skevo_core.dir/store/libraries.cpp.o" "gcc" "CMakeFiles/skevo_core.dir/store/libraries.cpp.o.d"
  "/work/main/store/text.cpp" "CMakeFiles/skevo_core.dir/store/text.cpp.o" "gcc" "CMakeFiles/skevo_core.dir/store/text.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
