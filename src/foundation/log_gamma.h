// The log-gamma function of the core, safe to call from several threads.
#ifndef CHORDMIX_FOUNDATION_LOG_GAMMA_H
#define CHORDMIX_FOUNDATION_LOG_GAMMA_H

#include <cmath>

// log |Gamma(x)|.  std::lgamma also stores the sign of Gamma(x) in the
// global signgam, a data race when the parallel sweeps score components on
// several threads; glibc's lgamma_r hands the sign back instead and computes
// the same double (both are its __ieee754_lgamma_r).  Elsewhere std::lgamma,
// whose sign is never read.  O(1).
inline double log_gamma(double x) {
#ifdef __GLIBC__
  int sign = 0;
  return lgamma_r(x, &sign);
#else
  return std::lgamma(x);
#endif
}

#endif  // CHORDMIX_FOUNDATION_LOG_GAMMA_H
