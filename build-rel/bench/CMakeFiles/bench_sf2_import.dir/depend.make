# Empty dependencies file for bench_sf2_import.
# This may be replaced when dependencies are built.
