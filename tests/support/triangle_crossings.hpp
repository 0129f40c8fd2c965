#pragma once

#include <string>
#include <vector>

#include <openorvane/model/brep.hpp>

namespace orvane
{
    namespace test
    {
        /// The pairs of surface triangles of the model (within a surface or
        /// between surfaces) that meet where they should not, one line per
        /// pair, found with exact predicates; points are shared when their
        /// coordinates are equal. Two triangles without a shared point must
        /// not meet at all; two sharing one point must not meet beyond it
        /// (the side opposite the shared point of either touches the other
        /// triangle). Triangles sharing two points (an edge) are left to the
        /// surface checks.
        std::vector< std::string > crossing_triangle_pairs( const BRep& model );
    } // namespace test
} // namespace orvane
