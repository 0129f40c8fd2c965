#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openorvane/model/brep.hpp>

namespace orvane
{
    namespace test
    {
        /// Remeshes the bumpy height field of the seed on the road of the
        /// façade after explicit modeling: model built from the one surface,
        /// split at the feature angle (degrees), metric set up with the
        /// surface's edge length as default, then remesh_brep with the
        /// default options. Failures propagate. `n` is the grid size of
        /// the height field.
        BRep remesh_bumpy_surface( std::uint64_t seed, double angle, index_t n = 30 );

        /// Every fault of a remeshed model: its own problems (brep_problems
        /// with the default options, which compare the copies of a unique
        /// vertex exactly, and check every surface mesh), then the triangle
        /// pairs that cross.
        std::vector< std::string > bumpy_surface_problems( const BRep& model );
    } // namespace test
} // namespace orvane
