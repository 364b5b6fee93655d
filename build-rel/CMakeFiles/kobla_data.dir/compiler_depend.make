# Empty custom commands generated dependencies file for kobla_data.
# This may be replaced when dependencies are built.
