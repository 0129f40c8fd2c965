#pragma once

#include <optional>

#include <openorvane/basic/types.hpp>
#include <openorvane/basic/uuid.hpp>
#include <openorvane/geometry/point.hpp>

namespace orvane
{
    template < index_t dimension >
    class Metric;
    class BRep;
    class BRepGeometricModifier;
    template < typename Model >
    class RemeshingData;

    namespace internal
    {
        /// The shape a surface must keep while it is relaxed: the input
        /// surface it was remeshed from.
        class SurfaceProjection
        {
        public:
            virtual ~SurfaceProjection() = default;

            /// The point nearest to `point` on the input of the output
            /// surface `surface`; none when the surface has no input to
            /// follow or when that input lies farther than `max_distance`.
            /// Called for different surfaces from different threads at
            /// once, never for one surface from two threads.
            [[nodiscard]] virtual std::optional< Point< 3 > > closest_point(
                const uuid& surface, const Point< 3 >& point, double max_distance ) const = 0;

            /// Told once the relaxation of `surface` has ended: what the
            /// queries of that surface keep to answer fast may be freed. A
            /// later query of it must still answer as before. Called from
            /// the thread that relaxed the surface, never while the surface
            /// is queried.
            virtual void surface_relaxed( const uuid& surface ) const
            {
                static_cast< void >( surface );
            }
        };

        /// What the surface relaxation of a whole model does: the
        /// vertex-smoothing queue, the edge-flip queue, the metric its
        /// collapses and smoothing read (may be null), and the input
        /// surfaces its moved vertices are put back on (may be null: they
        /// then stay on the remeshed triangles they move over). With
        /// `keep_surfaces_apart`, an edit that would make two triangles of
        /// the model's surfaces meet beyond their common vertices where they
        /// did not is refused (the surfaces are then relaxed one after the
        /// other).
        struct SurfaceRelaxerOptions
        {
            bool smooth_vertices{ false };
            bool flip_edges{ false };
            const Metric< 3 >* metric{ nullptr };
            const SurfaceProjection* projection{ nullptr };
            bool keep_surfaces_apart{ false };
        };

        /// Remeshes every surface of the model from the input surfaces, one
        /// task per surface, attaching the new surface vertices to the
        /// output unique vertices of the corners and remeshed lines. All
        /// tasks are joined before it returns; a task's failure is rethrown.
        void remesh_surfaces( RemeshingData< BRep >& data );

        /// Relaxes every surface of the model; every edit goes through the
        /// modifier.
        void relax_surfaces( BRep& model,
            BRepGeometricModifier& modifier,
            const SurfaceRelaxerOptions& options );
    } // namespace internal
} // namespace orvane
