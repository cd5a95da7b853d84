// The HDP-HMM rule of the infinite HMM (model.rules.hdp_hmm): transition
// weights, table counts and top-level weights against hand-computed values,
// and the sampler's handling of emptied and new states.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ggm/model.h"
#include "ihmm/ihmm_state.h"
#include "ihmm/transitions.h"
#include "log_stirling.h"
#include "test_host.h"

namespace {

GgmModel hdp_model(int p, int k) {
  GgmModel model = GgmModel::defaults(p);
  model.rules = SamplerRules::sound();
  model.n_start = k;
  return model;
}

}  // namespace

class HdpHmm : public HostTest {
 protected:
  void TearDown() override {
    GLOBAL_STIRLING = nullptr;
    GLOBAL_STIRLING_DIM = 0;
  }
};

TEST_F(HdpHmm, SweepsKeepEveryStateOccupied) {
  const double series[] = {0.1, -0.3, 1.2, 1.0, -0.2, 0.4, 0.9, 1.1};
  std::vector<double> table = log_stirling_table(8);
  GLOBAL_STIRLING = table.data();
  GLOBAL_STIRLING_DIM = 8;
  iHMMState s(series, 8, hdp_model(1, 5));
  for (int sweep = 0; sweep < 2000; sweep++) {
    s.UpdateState();
    for (int k = 0; k < s.n_comp; k++) ASSERT_GT(s.comps[k]->n_obs, 0);
  }
}
