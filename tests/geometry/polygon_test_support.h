#pragma once

// Random test polygons and an independent reference (Boost.Geometry) for the
// polygon, segment tree and extrusion tests.

#include <cmath>
#include <random>
#include <vector>

#include "boost_geometry.h"
#include "geometry/polygon.h"

namespace vexlam::testing_support {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint, false>;  // counter-clockwise, closed
using BLine = bg::model::linestring<BPoint>;

constexpr double kPi = 3.14159265358979323846;

// A star-shaped (hence simple) counter-clockwise polygon of n vertices with
// radii in [0.2, 1]; `spikes` of them are pushed out to radius 2.5 at an
// angular width far below the rest, giving very sharp vertices.
inline std::vector<Point2> random_star(std::mt19937_64& rng, int n, int spikes) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> angles;
  for (int i = 0; i < n; ++i) angles.push_back(2.0 * kPi * (i + 0.1 + 0.8 * unit(rng)) / n);
  std::vector<Point2> v;
  for (int i = 0; i < n; ++i) {
    double r = 0.2 + 0.8 * unit(rng);
    if (spikes > 0 && i % std::max(1, n / spikes) == 0) r = 2.5;
    v.push_back(Point2{r * std::cos(angles[i]), r * std::sin(angles[i])});
  }
  return v;
}

// A spike of half-width w at angle 0 and radius 3 on an otherwise convex
// regular polygon: the exterior angle at its tip is nearly 2 pi.
inline std::vector<Point2> spiked_polygon(double w) {
  std::vector<Point2> v;
  v.push_back(Point2{3.0, 0.0});
  for (int i = 1; i < 12; ++i) {
    const double a = 2.0 * kPi * i / 12.0;
    v.push_back(Point2{std::cos(a), std::sin(a)});
  }
  v[1] = Point2{std::cos(w), std::sin(w)};
  v[11] = Point2{std::cos(-w), std::sin(-w)};
  return v;
}

inline BPolygon to_boost(const std::vector<Point2>& v) {
  BPolygon poly;
  for (const Point2& p : v) bg::append(poly.outer(), BPoint(p.x, p.y));
  bg::correct(poly);
  return poly;
}

inline BLine boundary_of(const std::vector<Point2>& v) {
  BLine line;
  for (const Point2& p : v) line.push_back(BPoint(p.x, p.y));
  if (!v.empty()) line.push_back(BPoint(v[0].x, v[0].y));
  return line;
}

// The outline of a polygon with arcs, each arc replaced by `per_arc` chords.
inline std::vector<Point2> densify(const Polygon& polygon, int per_arc) {
  std::vector<Point2> out;
  const std::size_t n = polygon.vertices.size();
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(polygon.vertices[i]);
    if (polygon.arcs.empty() || !polygon.arcs[i].present) continue;
    const PolygonArc& arc = polygon.arcs[i];
    const double sweep = 4.0 * std::atan(arc.bulge);
    for (int j = 1; j < per_arc; ++j) {
      const double a = arc.start_angle + sweep * j / per_arc;
      out.push_back(
          Point2{arc.centre.x + arc.radius * std::cos(a), arc.centre.y + arc.radius * std::sin(a)});
    }
  }
  return out;
}

inline double boundary_distance(const BLine& line, const Point2& p) {
  return bg::distance(BPoint(p.x, p.y), line);
}

inline bool covered(const BPolygon& poly, const Point2& p) {
  return bg::covered_by(BPoint(p.x, p.y), poly);
}

}  // namespace vexlam::testing_support
