#pragma once

#include <memory>
#include <utility>

#include <openorvane/basic/types.hpp>
#include <openorvane/geometry/point.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>

namespace orvane
{
    namespace internal
    {
        template < typename Mesh >
        class ElementSearchBuilder;

        /// Search of the element of a mesh closest to a point.
        ///
        /// The search works on a snapshot: the points of the mesh and the
        /// corners of its tetrahedra taken when the search was last built
        /// (ElementSearchBuilder::update_element_search) and a box tree over
        /// the tetrahedra. Edits made to the mesh afterwards, moves of its
        /// points included, are not seen, and the element indices it
        /// answers are those of the snapshot. Empty until the first build. The tree is
        /// built at the first search of each snapshot, so a search is used
        /// by one thread at a time, const calls included.
        template < typename Mesh >
        class ElementSearch
        {
            friend class ElementSearchBuilder< Mesh >;

        public:
            ElementSearch();
            ElementSearch( const ElementSearch& ) = delete;
            ElementSearch& operator=( const ElementSearch& ) = delete;
            ~ElementSearch();

            /// The element of the snapshot closest to the point and its
            /// distance (0 inside the element); (NO_ID, 0) when the snapshot
            /// has no element or was never built. Between equally close
            /// elements the one met first stays; at each tree node the child
            /// whose box is nearer is searched first, the second child on a
            /// tie.
            [[nodiscard]] std::pair< index_t, double > closest_element(
                const Point< Mesh::dim >& point ) const;

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };

        /// Rebuilds the search of a mesh.
        template < typename Mesh >
        class ElementSearchBuilder
        {
        public:
            explicit ElementSearchBuilder( ElementSearch< Mesh >& search );

            /// Replaces the snapshot by the tetrahedra of `mesh` as they are
            /// now and builds a new tree over them; the previous snapshot is
            /// released first.
            void update_element_search( const Mesh& mesh );

            /// Releases the snapshot, for a mesh that is searched no more:
            /// the search answers (NO_ID, 0) until the next build.
            void release_element_search();

        private:
            ElementSearch< Mesh >& search_;
        };
    } // namespace internal
} // namespace orvane
