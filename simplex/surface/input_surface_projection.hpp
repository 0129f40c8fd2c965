#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <openorvane/geometry/aabb.hpp>

#include <simplex/surface/surface_stages.hpp>

namespace orvane
{
    namespace internal
    {
        /// The input surfaces of a remeshing run, as the shape its output
        /// surfaces keep: the closest point of the input surface that an
        /// output surface was remeshed from. Made before the surface stage,
        /// which cuts the input surfaces into many more pieces: it keeps its
        /// own copy of their points and triangles, and builds the search
        /// tree of a surface at its first query.
        class InputSurfaceProjection final : public SurfaceProjection
        {
        public:
            explicit InputSurfaceProjection( const RemeshingData< BRep >& data );
            ~InputSurfaceProjection() override;

            [[nodiscard]] std::optional< Point< 3 > > closest_point( const uuid& surface,
                const Point< 3 >& point,
                double max_distance ) const override;

            /// Frees the search tree of the surface: the trees of every
            /// surface together are about as large as the input surfaces'
            /// meshes, and a relaxed surface rarely queries again. A later
            /// query builds the same tree again.
            void surface_relaxed( const uuid& surface ) const override;

            /// Builds the search trees of every surface not built yet, side by
            /// side on the pool, instead of at their first queries; surfaces
            /// already relaxed are left out. The trees, hence the answers,
            /// are the same either way: a caller with threads to spare may
            /// build them ahead, beside the work that queries later. Queries
            /// may run meanwhile: a query of a surface whose tree is being
            /// built waits for it.
            void build_trees() const;

        private:
            struct Input
            {
                std::vector< Point< 3 > > points;
                std::vector< std::array< index_t, 3 > > triangles;
                /// Guards the tree and `relaxed`.
                mutable std::mutex mutex;
                mutable std::optional< AABBTree< 3 > > tree;
                mutable bool relaxed{ false };
            };

            /// The input's tree, built at the first call after its
            /// construction or its release. The caller holds input.mutex.
            static const AABBTree< 3 >& locked_tree_of( const Input& input );
            /// The input's tree, built when missing.
            static const AABBTree< 3 >& tree_of( const Input& input );
            /// By output surface uuid; filled by the constructor only.
            absl::flat_hash_map< uuid, std::unique_ptr< Input > > inputs_;
        };
    } // namespace internal
} // namespace orvane
