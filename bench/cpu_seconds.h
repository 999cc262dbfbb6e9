// The processor time the benchmarks' figures are read in.
#pragma once

#include <sys/resource.h>

namespace codepregen {

// User and system seconds of this process so far, every thread counted.
inline double CpuSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace codepregen
