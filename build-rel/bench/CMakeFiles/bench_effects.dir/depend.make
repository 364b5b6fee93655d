# Empty dependencies file for bench_effects.
# This may be replaced when dependencies are built.
