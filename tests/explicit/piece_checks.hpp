#pragma once

#include <string>
#include <vector>

#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <explicit/extracted_meshes.hpp>

namespace orvane
{
    namespace test
    {
        /// What keeps the piece extracted for input polygon `polygon` of
        /// `input` from covering exactly that polygon, one sentence per
        /// fault (empty when it covers it):
        /// - a piece vertex farther than 1e-6 from the closed polygon;
        /// - two piece triangles on one set of vertices;
        /// - a piece area that differs from the polygon's by more than a
        ///   band 1e-6 wide along the polygon's border (the background
        ///   vertices stand within 1e-6 of the input).
        /// Containment and equal area leave no room for a part of the
        /// polygon uncovered or covered twice, save a hole exactly as large
        /// as an overlap.
        std::vector< std::string > piece_coverage_faults(
            const SurfaceMesh< 3 >& piece, const SurfaceMesh< 3 >& input, index_t polygon );

        /// The faults of every piece of the extracted meshes that stands for
        /// a polygon of one of the surfaces, each prefixed with the
        /// surface's name and the polygon, in surface then polygon order.
        /// Polygons listed in `skipped` (those the zone did not insert) are
        /// not checked.
        std::vector< std::string > extracted_coverage_faults(
            const internal::ExtractedMeshes& extracted,
            absl::Span< const std::unique_ptr< TriangulatedSurface< 3 > > > surfaces,
            const absl::flat_hash_map< uuid, std::vector< index_t > >& skipped );
    } // namespace test
} // namespace orvane
