#!/usr/bin/env bash
# Prints how many tests ctest runs at once: most of them sleep on ticks
# rather than compute, so four per core, at least 8 and at most 32.
n=$(( $(nproc) * 4 ))
(( n < 8 )) && n=8
(( n > 32 )) && n=32
echo "$n"
