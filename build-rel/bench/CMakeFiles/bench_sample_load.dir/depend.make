# Empty dependencies file for bench_sample_load.
# This may be replaced when dependencies are built.
