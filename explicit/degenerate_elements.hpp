#pragma once

#include <openorvane/basic/types.hpp>

#include <explicit/modeler_meshes.hpp>

namespace orvane
{
    namespace internal
    {
        /// Rounds of local repairs a surface gets before its remaining
        /// degenerate triangles are simply deleted.
        inline constexpr index_t MAX_DEGENERATE_REPAIR_ROUNDS = 10;

        /// The state of a surface's adjacencies and vertices.
        enum struct SurfaceAdjacencies
        {
            /// Possibly not those its polygons give (pieces appended, say).
            stale,
            /// As delete_surface_polygons leaves them: recomputed from the
            /// polygons' vertices, no vertex unused, no edge isolated.
            recomputed
        };

        /// Rids the surface of its triangles whose smallest height is at most
        /// 1e-6 without opening it, so that no T-junction crack is left:
        /// - a needle (an edge of length at most 1e-6) has that edge
        ///   collapsed: the polygons of one end take the other end, and the
        ///   triangles left with a repeated vertex go;
        /// - a cap (a vertex within 1e-6 of the opposite, longest, edge) has
        ///   that edge swapped with the one polygon across it, the two new
        ///   triangles sharing both polygons' provenance; a cap on the
        ///   surface's border goes, its border moving by at most 1e-6;
        /// - a cap whose swap would make another cap (its short edge nearly
        ///   along both far corners) has the far side of the pair split at
        ///   the point nearest that edge's middle, with the polygon across
        ///   that side, when no new triangle is a cap.
        /// What the repairs cannot reach within MAX_DEGENERATE_REPAIR_ROUNDS
        /// rounds is deleted. Adjacencies are recomputed and the vertices
        /// left unused deleted, also when nothing changed, unless the caller
        /// says they already are as that would leave them
        /// (SurfaceAdjacencies::recomputed): a surface without degenerate
        /// triangle is then left as it is. Returns the number of triangles
        /// deleted.
        index_t remove_degenerate_triangles( TriangulatedSurface< 3 >& surface,
            SurfaceAdjacencies adjacencies = SurfaceAdjacencies::stale );

        /// Deletes the edges of length at most 1e-6, joining their two ends
        /// into one so that the curve stays connected; returns how many went.
        index_t remove_degenerate_edges( EdgedCurve< 3 >& curve );
    } // namespace internal
} // namespace orvane
