#include "sampler/component_state.h"

#include <string>
#include <utility>
#include <vector>

#include "ggm/model.h"
#include "test_host.h"

namespace {

// The shared base alone, its list operations made reachable.
struct BareState : ComponentState {
  BareState(const double* data, int n, GgmModel model) : ComponentState(data, n, std::move(model)) {}
  using ComponentState::append;
  using ComponentState::new_component;
  using ComponentState::populate;
  using ComponentState::remove;
};

// Four observations of dimension 2, column-major.
const double kData[] = {0.5, -1.0, 1.5, 0.3, 0.2, 0.8, -0.4, 1.1};

GgmModel three_components() {
  GgmModel model = GgmModel::defaults(2);
  model.n_start = 3;
  return model;
}

}  // namespace

class ComponentStateTest : public HostTest {};

TEST_F(ComponentStateTest, PopulatePreparesEachComponentAsItIsMadeThenDrawsTheLabels) {
  // Graphs: 0.2 (edge), 0.7, 0.2; labels rand_int(3) of 0.9, 0.1, 0.5, 0.9.
  host::script_uniforms({0.2, 0.7, 0.2, 0.9, 0.1, 0.5, 0.9});
  BareState s(kData, 4, three_components());
  EXPECT_EQ(s.dim, 2);
  EXPECT_EQ(s.xi, std::vector<int>(4, -1));
  std::vector<const GGM_CLASS*> prepared;
  std::vector<size_t> calls_before;
  s.populate([&](GGM_CLASS& c) {
    prepared.push_back(&c);
    calls_before.push_back(host::log().size());
  }, nullptr);
  ASSERT_EQ(s.n_comp, 3);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(prepared[k], s.comps[k].get());
    EXPECT_EQ(s.comps[k]->model, &s.model);
  }
  EXPECT_EQ(calls_before, (std::vector<size_t>{1, 2, 3}));  // each after its own graph
  EXPECT_EQ(s.xi, (std::vector<int>{2, 0, 1, 2}));
  const int members[] = {1, 1, 2};
  for (int k = 0; k < 3; k++) EXPECT_EQ(s.comps[k]->n_obs, members[k]);
  EXPECT_DOUBLE_EQ(s.comps[2]->mean[1], (0.2 + 1.1) / 2);
}

TEST_F(ComponentStateTest, AGivenStartPlacesEveryObservationWithoutADraw) {
  BareState s(kData, 4, three_components());
  const int start[] = {1, 1, 0, 2};
  s.populate([](GGM_CLASS&) {}, start);
  // Only the three graphs' uniforms: none for the placement.
  EXPECT_EQ(host::draw_names(), std::vector<std::string>(3, "unif_rand"));
  EXPECT_EQ(s.xi, (std::vector<int>{1, 1, 0, 2}));
  const int members[] = {1, 2, 1};
  for (int k = 0; k < 3; k++) EXPECT_EQ(s.comps[k]->n_obs, members[k]);
  EXPECT_DOUBLE_EQ(s.comps[1]->mean[0], (0.5 + -1.0) / 2);
}

TEST_F(ComponentStateTest, RemoveLowersTheLabelsAboveAndAppendListsLast) {
  host::script_uniforms({0.2, 0.7, 0.2, 0.9, 0.1, 0.5, 0.9});
  BareState s(kData, 4, three_components());
  s.populate([](GGM_CLASS&) {}, nullptr);
  const GGM_CLASS* c0 = s.comps[0].get();
  const GGM_CLASS* c2 = s.comps[2].get();
  // Observation 2, component 1's only member, is being redrawn: its mark
  // stays, the labels of component 2 drop to 1, those of component 0 stay.
  s.xi[2] = -1;
  s.remove(1);
  ASSERT_EQ(s.n_comp, 2);
  EXPECT_EQ(s.comps[0].get(), c0);
  EXPECT_EQ(s.comps[1].get(), c2);
  EXPECT_EQ(s.xi, (std::vector<int>{1, 0, -1, 1}));

  std::unique_ptr<GGM_CLASS> fresh = s.new_component();
  const GGM_CLASS* raw = fresh.get();
  EXPECT_EQ(&s.append(std::move(fresh)), raw);
  EXPECT_EQ(s.n_comp, 3);
  EXPECT_EQ(s.comps[2].get(), raw);
}
