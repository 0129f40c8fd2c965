#pragma once

#include <vector>

#include <absl/functional/function_ref.h>

#include <openorvane/basic/assert.hpp>
#include <openorvane/basic/large_array_allocator.hpp>
#include <openorvane/basic/types.hpp>
#include <openorvane/geometry/aabb.hpp>
#include <openorvane/geometry/bounding_box.hpp>

namespace orvane
{
    /// A box tree that keeps the boxes of its inner nodes only, half the
    /// memory of an AABBTree: for elements whose box the caller can make
    /// again when a search reaches a leaf (from coordinates it keeps
    /// anyway), so that the tree need not hold a second copy of every
    /// element box.
    ///
    /// Its layout is the AABBTree's of the same boxes: same leaf positions
    /// and elements (element_at), same split of a node over [b, e) at
    /// m = middle(b, e), and each inner node's box, in double precision,
    /// equal to the AABBTree's box of that node. A search written on the
    /// node ranges thus visits the nodes in the order, and with the box
    /// distances, of the same search on the AABBTree. Nodes are named by
    /// their position range: the inner node over [b, e) is the only one
    /// that splits between positions m - 1 and m, so its box is stored at
    /// m - 1, and the slot n - 1, which no inner node takes, holds the box
    /// of the whole tree.
    template < index_t dimension >
    class InnerBoxTree
    {
    public:
        using Layout = AABBTree< dimension >;

        InnerBoxTree() = default;

        /// The tree of `nb_bboxes` boxes, box_of( i ) giving box i, with the
        /// contract of the AABBTree constructor of the same arguments
        /// (non-finite boxes are refused the same way).
        InnerBoxTree( index_t nb_bboxes,
            absl::FunctionRef< BoundingBox< dimension >( index_t ) > box_of );

        index_t nb_bboxes() const
        {
            return static_cast< index_t >( mapping_.size() );
        }

        /// The box of every element; empty for an empty tree.
        const BoundingBox< dimension >& bounding_box() const;

        /// The box of the inner node over the positions [begin, end), which
        /// must hold more than one position. Checked in Debug and sanitizer
        /// builds only, as AABBTree::node_box.
        const BoundingBox< dimension >& inner_box( index_t begin, index_t end ) const
        {
            ORVANE_ASSERT( end - begin > 1 && end <= mapping_.size(),
                "[InnerBoxTree::inner_box] Range [", begin, ", ", end,
                ") is no inner node of a tree of ", mapping_.size(), " boxes" );
            return boxes_[Layout::middle( begin, end ) - 1];
        }

        /// The element index of the leaf position.
        index_t element_at( index_t position ) const
        {
            ORVANE_ASSERT( position < mapping_.size(),
                "[InnerBoxTree::element_at] Position ", position,
                " out of range (", mapping_.size(), " boxes)" );
            return mapping_[position];
        }

    private:
        /// Inner node boxes by split position (see above), then the box of
        /// the whole tree.
        std::vector< BoundingBox< dimension >,
            UninitializedArrayAllocator< BoundingBox< dimension > > >
            boxes_;
        /// Element index of each leaf position.
        std::vector< index_t, UninitializedArrayAllocator< index_t > > mapping_;
    };

    using InnerBoxTree3D = InnerBoxTree< 3 >;
} // namespace orvane
