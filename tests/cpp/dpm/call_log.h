// Expected host calls, written out by hand, for comparison with the test
// host's log (host::expect_calls).
#ifndef CHORDMIX_TESTS_DPM_CALL_LOG_H
#define CHORDMIX_TESTS_DPM_CALL_LOG_H

#include <vector>

#include "test_host.h"

namespace calllog {

using Expected = host::Expected;

inline Expected unif() { return {"unif_rand", {}}; }
inline Expected norm() { return {"Rf_rnorm", {0.0, 1.0}}; }
inline Expected chisq(double df) { return {"Rf_rchisq", {df}}; }
inline Expected beta(double a, double b) { return {"Rf_rbeta", {a, b}}; }
inline Expected gamma(double shape, double scale) { return {"Rf_rgamma", {shape, scale}}; }

}  // namespace calllog

#endif  // CHORDMIX_TESTS_DPM_CALL_LOG_H
