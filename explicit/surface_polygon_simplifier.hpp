#pragma once

#include <vector>

#include <absl/container/flat_hash_set.h>

#include <openorvane/basic/types.hpp>

#include <explicit/surface_simplifier.hpp>

namespace orvane
{
    namespace internal
    {
        class BackgroundProvenance;
        class MeshesExtracterfromBackgroundSolid;
        struct ExtractedMeshes;

        /// Simplifies every extracted patch back to as few triangles as its
        /// provenance allows.
        class SurfacePolygonSimplifier
        {
        public:
            /// The most collapse cycles a patch may need.
            static constexpr index_t MAX_CYCLES = 100;

            /// Whether the points where surfaces meet may be simplified away
            /// like any other, or stay.
            enum struct Contacts
            {
                simplified,
                kept
            };

            /// Background vertices whose patch vertices must stay.
            using PinnedVertices = absl::flat_hash_set< index_t >;

            /// Every patch of every surface, in increasing surface uuid and
            /// polygon order. Each patch is simplified in cycles (collect the
            /// collapsible edges, collapse, repair degenerate triangles)
            /// until a cycle changes nothing (a cycle that ends in a state an
            /// earlier cycle ended in since the last collapse changed
            /// nothing either), then its edges are swapped
            /// towards fatter triangles and it is cleaned. Throws
            /// OpenOrvaneException "[SurfacePolygonSimplifier::apply] Max
            /// safety count reached" when the last allowed cycle still
            /// changed the patch; the patch is cleaned in any case.
            ///
            /// Patches that hold the same background vertex (on a line where
            /// surfaces cross or touch, or on an input edge between two
            /// polygons of one surface) keep or remove it together: a vertex
            /// that some of them keep and others remove is pinned, and every
            /// patch that removed a vertex so pinned is simplified again from
            /// its extracted state, until they agree. Patches then hold each
            /// other's vertices on the lines they share, and their borders
            /// stay on each other. A vertex that patches of two surfaces held
            /// and all removed is pinned the same way when triangles of the
            /// two surfaces around it then come within 1e-6 of each other
            /// beyond their common vertices, each reaching well beyond the
            /// tolerance from the other's plane: it is where the surfaces
            /// cross at a grazing angle off the lines they share. Where one
            /// of the triangles lies within a few 1e-6 of the other's plane
            /// throughout, the surfaces run together along a band, and no
            /// vertex is pinned there.
            ///
            /// Where input polygons of several surfaces overlap on one plane,
            /// each patch that holds the overlap then takes, by edge swaps,
            /// the edges of the overlapping patches before it (patches
            /// ordered by their triangles' coordinates, so that uuids do not
            /// matter), where the overlap is flat (within a tenth of the
            /// tolerance): both hold the same
            /// triangles there instead of two triangulations that overlap
            /// each other. A patch whose edges cannot all be recovered stays
            /// as it was.
            ///
            /// With Contacts::kept, the points where patches of different
            /// surfaces meet (background vertices they share that stand for
            /// no input vertex) are pinned from the start and stay.
            static void apply( MeshesExtracterfromBackgroundSolid& extracter,
                Contacts contacts = Contacts::simplified );

            static void apply( const BackgroundProvenance& provenance,
                ExtractedMeshes& meshes,
                Contacts contacts = Contacts::simplified );

            /// One patch, with at most `max_cycles` cycles; returns the
            /// number of cycles run. Pieces of the patch that touch only at a
            /// vertex are simplified with a vertex each there, joined back
            /// afterwards.
            /// The vertices of the background vertices in `pinned` (when
            /// given) stay where they are.
            static index_t simplify_patch( const BackgroundProvenance& provenance,
                ExtractedSurface& patch,
                index_t max_cycles = MAX_CYCLES,
                const PinnedVertices* pinned = nullptr );

        private:
            /// One simplification of the patch: split at the vertices where
            /// separate fans meet, simplified, joined back.
            static index_t simplify_once( const BackgroundProvenance& provenance,
                ExtractedSurface& patch,
                index_t max_cycles,
                SurfaceSimplifier::SliverRule sliver_rule,
                const PinnedVertices* pinned );

            /// simplify_patch on a patch with one fan per vertex.
            static index_t simplify_fans( const BackgroundProvenance& provenance,
                ExtractedSurface& patch,
                index_t max_cycles,
                SurfaceSimplifier::SliverRule sliver_rule,
                const PinnedVertices* pinned );
        };
    } // namespace internal
} // namespace orvane
