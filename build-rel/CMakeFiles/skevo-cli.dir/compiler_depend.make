# Empty compiler generated dependencies file for skevo-cli.
# This may be replaced when dependencies are built.
