# Empty dependencies file for skevo_core.
# This may be replaced when dependencies are built.
