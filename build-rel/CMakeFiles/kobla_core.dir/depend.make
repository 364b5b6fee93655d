# Empty dependencies file for kobla_core.
# This may be replaced when dependencies are built.
