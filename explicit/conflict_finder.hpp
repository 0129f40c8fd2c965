#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <openorvane/basic/types.hpp>

#include <conversion/model_builder_from_meshes.hpp>

#include <explicit/conflict_graph.hpp>
#include <explicit/modeler_meshes.hpp>

namespace orvane
{
    namespace internal
    {
        /// Finds the elements of the current meshes that intersect or come
        /// within 1e-6 of each other. The surfaces and the curves are each
        /// merged first (tolerance 1e-6), so that elements touching through
        /// shared vertices are neighbours rather than conflicts; findings on
        /// the merged meshes are mapped back to the current elements. Four
        /// searches run as pool tasks (exact intersections, proximity,
        /// polygons lost in the merge, surface vertices the merge joins
        /// although their points differ), each into its own graph, merged
        /// in that order.
        ///
        /// Returns the graph when a search found anything (possibly only
        /// lost polygons, leaving the graph without vertex), nothing
        /// otherwise.
        std::optional< std::unique_ptr< ConflictGraph > > find_conflicts(
            const ModelerMeshes& meshes );

        /// What a search of the meshes learnt for the next one: the merged
        /// triangles that were in no intersecting or close pair, each by
        /// the bits of its corner coordinates in polygon order. Merged
        /// vertices are points more than the tolerance apart, so two merged
        /// triangles share a vertex exactly when they share its point: the
        /// tests of a pair, and whether the pair's grown boxes meet, depend
        /// on these coordinates only. A later search that meets a pair of
        /// two remembered triangles therefore knows its answer (none)
        /// without testing it, however the edits in between renumbered the
        /// triangles or their vertices. The corners are held once each,
        /// the triangles as triples of corner indices.
        class ConflictSearchMemory
        {
        public:
            using PointBits = std::array< std::uint64_t, 3 >;
            using Triangle = std::array< index_t, 3 >;

            /// The index of the point among the remembered corners, NO_ID
            /// if it is none of them.
            index_t corner_index( const PointBits& point ) const;

            /// Whether the triangle of these corner indices, in this
            /// order, is remembered.
            bool remembers( const Triangle& corners ) const;

            /// Keeps the given triangles instead of those held: `corners`
            /// sorted and unique, `triangles` of indices into them, in any
            /// order.
            void replace( std::vector< PointBits > corners, std::vector< Triangle > triangles );

        private:
            std::vector< PointBits > corners_;
            std::vector< Triangle > triangles_;
        };

        /// find_conflicts( meshes ), skipping the polygon tests that the
        /// memory answers, and then, when it finds conflicts, remembering
        /// this search's triangles in it for the search after their
        /// resolution (a search that finds nothing leaves the memory
        /// empty). The result is the one find_conflicts( meshes ) gives.
        std::optional< std::unique_ptr< ConflictGraph > > find_conflicts(
            const ModelerMeshes& meshes, ConflictSearchMemory& memory );

        /// find_conflicts( meshes, memory ), which, when it finds nothing,
        /// also hands over in `merge` its merge of the surfaces (at 1e-6,
        /// the merged surface only read): a model build of these meshes can
        /// start from it while they stay as they are. `merge` is emptied
        /// when the search finds anything.
        std::optional< std::unique_ptr< ConflictGraph > > find_conflicts(
            const ModelerMeshes& meshes,
            ConflictSearchMemory& memory,
            std::optional< detail::SurfaceMerge >& merge );
    } // namespace internal
} // namespace orvane
