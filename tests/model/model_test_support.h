#pragma once

// Shared pieces of the simulation-model tests: temporary files, a minimal
// simulation description that loads, and a loader call that captures
// standard error.

#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/simulation.h"
#include "model/simulation_loader.h"

namespace vexlam::model_test {

inline constexpr const char* FATAL =
    "An internal error has occured\\. Please contact Stelvanorix support\\.";

// A folder of its own per test, removed at the end.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("vexlam_spec_") + (info ? info->test_suite_name() : "x") + "_" +
                       (info ? info->name() : "y") + "_" + std::to_string(::getpid());
    for (char& ch : name) {
      if (ch == '/') ch = '_';
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// An HDF5 file with nothing in it.
inline void write_empty_hdf5(const std::string& path) {
  hid_t f = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  H5Fclose(f);
}

// Every required top-level key; vacuum in (-1, 1)^3.
inline nlohmann::json base_spec() {
  return nlohmann::json::parse(R"({
    "version": "2.8.0",
    "run_time": 1e-12,
    "shutoff": 1e-5,
    "courant": 0.99,
    "courant_scaling": 0.99,
    "symmetry": [0, 0, 0],
    "subpixel_method": {
      "dielectric": {"type": "PolarizedAveraging"},
      "metal": {"type": "Staircasing"},
      "pec": {"type": "PECConformal", "edge_singularity_correction": false},
      "lossy_metal": {"type": "SurfaceImpedance", "edge_singularity_correction": false},
      "pmc": {"type": "Staircasing"}
    },
    "time_step": 1e-17,
    "total_time_steps": 100000,
    "fixed_angle_axis": 2,
    "fixed_angle_dir": [0.0, 0.0, 1.0],
    "fixed_angle_center": [0.0, 0.0, 0.0],
    "periodic_boundary": [false, false, false],
    "simulation_bounds": [[-1.0, -1.0, -1.0], [1.0, 1.0, 1.0]]
  })");
}

inline nlohmann::json box_structure(int str_index, int mat_index, const std::string& name = "") {
  nlohmann::json entry = {{"type", "Box"}, {"x_cent", 0.0},          {"y_cent", 0.0},
                          {"z_cent", 0.0}, {"x_span", 1.0},          {"y_span", 1.0},
                          {"z_span", 1.0}, {"str_index", str_index}, {"mat_index", mat_index}};
  if (!name.empty()) entry["name"] = name;
  return entry;
}

struct LoadResult {
  int status = 0;
  std::string stderr_text;
  std::unique_ptr<Simulation> sim;
};

// Loads the text as the simulation description (with an HDF5 input at hdf5_path, or an
// empty one) and returns the status, the record and what went to stderr.
inline LoadResult load_text(const TempDir& dir, const std::string& text,
                            std::string hdf5_path = "") {
  const std::string json_path = dir.file("spec.json");
  write_text(json_path, text);
  if (hdf5_path.empty()) {
    hdf5_path = dir.file("input.h5");
    write_empty_hdf5(hdf5_path);
  }
  LoadResult result;
  result.sim = std::make_unique<Simulation>();
  ::testing::internal::CaptureStderr();
  result.status = load_simulation(*result.sim, json_path.c_str(), hdf5_path.c_str());
  result.stderr_text = ::testing::internal::GetCapturedStderr();
  return result;
}

inline LoadResult load_json(const TempDir& dir, const nlohmann::json& spec,
                            const std::string& hdf5_path = "") {
  return load_text(dir, spec.dump(), hdf5_path);
}

// Loads a simulation description that must load; fails the test otherwise.
inline std::unique_ptr<Simulation> load_ok(const TempDir& dir, const nlohmann::json& spec,
                                           const std::string& hdf5_path = "") {
  LoadResult r = load_json(dir, spec, hdf5_path);
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  return std::move(r.sim);
}

// For death tests: load, and exit 0 if it returns at all.
inline void load_or_exit(const std::string& json_path, const std::string& hdf5_path) {
  Simulation sim;
  const int status = load_simulation(sim, json_path.c_str(), hdf5_path.c_str());
  std::exit(status == 0 ? 0 : 2);
}

}  // namespace vexlam::model_test
