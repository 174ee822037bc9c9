#pragma once

// Boost.Geometry, the independent 2D reference of the tests.

// Its spatial index, which within() and covered_by() bring in, still includes
// boost/detail/no_exceptions_support.hpp, a header Boost has moved to
// boost/core/; Boost's own switch for moved headers keeps the note it prints
// out of the build.
#define BOOST_ALLOW_DEPRECATED_HEADERS
// The library's rescaling, buffer and envelope code trips this warning in
// GCC 12.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
