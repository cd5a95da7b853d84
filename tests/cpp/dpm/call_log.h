// Expected host calls, written out by hand, and their comparison with the
// test host's log.
#ifndef CHORDMIX_TESTS_DPM_CALL_LOG_H
#define CHORDMIX_TESTS_DPM_CALL_LOG_H

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "test_host.h"

namespace calllog {

struct Expected {
  std::string name;
  std::vector<double> args;
};

inline Expected unif() { return {"unif_rand", {}}; }
inline Expected norm() { return {"Rf_rnorm", {0.0, 1.0}}; }
inline Expected chisq(double df) { return {"Rf_rchisq", {df}}; }
inline Expected beta(double a, double b) { return {"Rf_rbeta", {a, b}}; }
inline Expected gamma(double shape, double scale) { return {"Rf_rgamma", {shape, scale}}; }

inline std::string names(const std::vector<std::string>& v) {
  std::ostringstream out;
  for (size_t k = 0; k < v.size(); k++) out << k << ":" << v[k] << " ";
  return out.str();
}

// Compares every call (name and arguments, the latter to a relative 1e-12).
inline void expect_log(const std::vector<Expected>& want) {
  const std::vector<host::Call>& got = host::log();
  std::vector<std::string> want_names;
  for (const Expected& e : want) want_names.push_back(e.name);
  ASSERT_EQ(host::calls(), want_names) << "got:  " << names(host::calls())
                                       << "\nwant: " << names(want_names);
  for (size_t k = 0; k < want.size(); k++) {
    ASSERT_EQ(got[k].args.size(), want[k].args.size()) << "call " << k;
    for (size_t a = 0; a < want[k].args.size(); a++)
      EXPECT_NEAR(got[k].args[a], want[k].args[a], 1e-12 * (1 + std::fabs(want[k].args[a])))
          << "call " << k << " (" << want[k].name << ") argument " << a;
  }
}

}  // namespace calllog

#endif  // CHORDMIX_TESTS_DPM_CALL_LOG_H
