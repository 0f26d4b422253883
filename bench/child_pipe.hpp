// popen and pclose under their names on each platform: the benchmarks read
// frames and reference figures from a python3 child.
#pragma once

#include <cstdio>

#if defined(_WIN32)
#define OLV_POPEN _popen
#define OLV_PCLOSE _pclose
#else
#define OLV_POPEN popen
#define OLV_PCLOSE pclose
#endif
