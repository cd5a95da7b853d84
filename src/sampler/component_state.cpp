// The data, labels and component list shared by the samplers' states.
#include "sampler/component_state.h"

#include "foundation/interrupt_poll.h"

#include <utility>

ComponentState::ComponentState(const double* data, int n, GgmModel model_)
    : model(std::move(model_)),
      n_data(n),
      dim(model.dim()),
      X(n, dim, data),
      xi(n, -1),
      n_comp(0) {}

std::unique_ptr<GGM_CLASS> ComponentState::new_component() const {
  return std::make_unique<GGM_CLASS>(model);
}

GGM_CLASS& ComponentState::append(std::unique_ptr<GGM_CLASS> c) {
  comps.push_back(std::move(c));
  n_comp = static_cast<int>(comps.size());
  return *comps.back();
}

void ComponentState::remove(int c) {
  comps.erase(comps.begin() + c);
  n_comp = static_cast<int>(comps.size());
  for (int& label : xi)
    if (label > c) label--;
}

void ComponentState::UpdateG() {
  for (const std::unique_ptr<GGM_CLASS>& c : comps) {
    poll_interrupt();
    c->UpdateG();
  }
}
