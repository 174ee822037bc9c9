#pragma once

// Placeholder until the simulation model lands.
namespace vexlam {

struct Simulation {};

}  // namespace vexlam
