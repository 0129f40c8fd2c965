#pragma once

#include <memory>

#include <absl/types/span.h>

#include <openorvane/basic/uuid.hpp>

#include <simplex/surface/surface_relaxer.hpp>

namespace orvane
{
    namespace internal
    {
        /// The surface relaxer of a BRep surface: each vertex's ring is laid
        /// on the tangent plane at the vertex, every neighbour at its true
        /// distance in the direction of its projection; flips that would
        /// fold the surface are refused.
        class BRepSurfaceRelaxer : public SurfaceRelaxer< BRep >
        {
        public:
            BRepSurfaceRelaxer( BRep& model,
                BRepGeometricModifier& modifier,
                const Surface< 3 >& surface,
                const SurfaceRelaxerOptions& options );
            ~BRepSurfaceRelaxer() override;

        protected:
            /// False when the vertex has no normal, or when a neighbour lies
            /// on the normal through it (no direction in the plane).
            bool compute_2d_projection( index_t vertex,
                const PolygonsAroundVertex& polygons,
                RingPlane& plane ) const override;

            /// Accepts flips of nearly coplanar triangles; otherwise the new
            /// triangles must face the same way and follow the surface
            /// around both ends of the edge. A flip that turns a new
            /// triangle over is always refused.
            [[nodiscard]] bool is_flip_valid( const FlipCandidate& candidate ) const override;
        };

        /// Relaxes the listed surfaces of the model, logging progress as
        /// "Relaxing Surfaces", with the result of relaxing them one after
        /// the other in list order on the calling thread: same points,
        /// triangles, unique vertices (and their numbers) and vertex map.
        /// When relaxes_side_by_side allows it, each surface first relaxes
        /// on its own pool task for as long as its edits stay within it,
        /// then finishes on a pool task once the surfaces it shares unique
        /// vertices, lines or corners with are settled for it: those before
        /// it in the list have finished, those after it have stopped.
        /// Errors propagate (the first failed surface in list order);
        /// surfaces before it are relaxed, surfaces after it may keep some
        /// edits, and the working attributes are removed from every mesh.
        void relax_listed_surfaces( BRep& model,
            BRepGeometricModifier& modifier,
            const SurfaceRelaxerOptions& options,
            absl::Span< const uuid > surfaces );

        /// Whether relax_listed_surfaces runs the surfaces side by side: on
        /// more than one thread, with flips switched on, for two listed
        /// surfaces or more with triangles (each listed once), when no block
        /// has a mesh, no surface mesh has interpolated vertex attributes
        /// and every vertex of a corner's unique vertex lies on the corner
        /// to the bit.
        [[nodiscard]] bool relaxes_side_by_side( const BRep& model,
            const SurfaceRelaxerOptions& options,
            absl::Span< const uuid > surfaces );
    } // namespace internal
} // namespace orvane
