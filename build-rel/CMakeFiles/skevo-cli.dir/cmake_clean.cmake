file(REMOVE_RECURSE
  "CMakeFiles/skevo-cli.dir/host/cli_main.cpp.o"
  "CMakeFiles/skevo-cli.dir/host/cli_main.cpp.o.d"
  "skevo-cli"
  "skevo-cli.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/skevo-cli.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
