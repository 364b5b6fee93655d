# Empty dependencies file for kobla.
# This may be replaced when dependencies are built.
