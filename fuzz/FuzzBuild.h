#pragma once
// Included by every fuzz target: the checks a reader makes with assert() are part of what a run
// tests, so a build that compiled them out is refused.
#ifdef NDEBUG
#error "fuzz targets are built with assertions on (-UNDEBUG)"
#endif
