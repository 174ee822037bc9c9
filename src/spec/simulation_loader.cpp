// Placeholder until the simulation model lands.
#include "spec/simulation_loader.h"

namespace vexlam {

int load_simulation(Simulation&, const char*, const char*) { return 0; }

}  // namespace vexlam
