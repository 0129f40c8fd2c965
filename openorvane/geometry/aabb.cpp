#include <openorvane/geometry/aabb.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/float_aabb.hpp>
#include <openorvane/geometry/inner_box_tree.hpp>
#include <openorvane/geometry/median_split.hpp>

namespace
{
    /// Ranges at least this long split their two halves over the pool.
    constexpr orvane::index_t PARALLEL_RANGE = 4096;

    template < orvane::index_t dimension >
    bool is_finite( const orvane::Point< dimension >& point )
    {
        for( orvane::local_index_t i = 0; i < dimension; i++ )
        {
            if( !std::isfinite( point.value( i ) ) )
            {
                return false;
            }
        }
        return true;
    }

    /// Builds the layout by a recursive median split. The order is a strict
    /// total order on (centre coordinate, element index), so each half of a
    /// split holds a fixed set of elements whatever the selection algorithm
    /// and the thread that runs it: the serial and the parallel builds give
    /// the same tree.
    ///
    /// The build runs in two passes so that its working array and the
    /// tree never coexist: the split orders the elements (the mapping) on
    /// one array of centres, sorted in place, which is then freed; the node
    /// boxes are filled afterwards from the leaves up, asking each
    /// element's box again. The boxes may thus come from a function that
    /// computes them, without a list of every box beside the tree.
    ///
    /// NodeBox is the type the tree keeps its node boxes in, made from
    /// each element's box and grown by add_box: BoundingBox, or
    /// FloatBoundingBox, whose boxes contain the double boxes. The layout
    /// depends on the element boxes alone, whatever the NodeBox.
    ///
    /// With INNER_ONLY the tree keeps no leaf boxes: 2n - 1 node boxes are
    /// computed as usual, but the inner node splitting at m is stored at
    /// slot m - 1 and the root's box at slot n - 1 (InnerBoxTree).
    template < orvane::index_t dimension, typename NodeBox, bool INNER_ONLY = false >
    class TreeBuilder
    {
    public:
        using Box = orvane::BoundingBox< dimension >;
        using Boxes = std::vector< NodeBox, orvane::UninitializedArrayAllocator< NodeBox > >;
        using Mapping = std::vector< orvane::index_t,
            orvane::UninitializedArrayAllocator< orvane::index_t > >;
        using BoxOf = absl::FunctionRef< Box( orvane::index_t ) >;

        TreeBuilder( orvane::index_t nb, BoxOf box_of, Boxes& tree, Mapping& mapping )
            : box_of_( box_of ), tree_( tree ), mapping_( mapping )
        {
            order( nb );
            if constexpr( INNER_ONLY )
            {
                tree_.resize( nb );
                tree_[nb - 1] = fill( orvane::AABBTree< dimension >::ROOT, 0, nb );
            }
            else
            {
                // The build writes each node's slot once; slot 0 is no node.
                tree_.resize( 2 * static_cast< std::size_t >( nb ) );
                tree_[0] = NodeBox{};
                fill( orvane::AABBTree< dimension >::ROOT, 0, nb );
            }
        }

    private:
        struct Item
        {
            orvane::Point< dimension > point;
            orvane::index_t index;
        };
        using Items = std::vector< Item, orvane::UninitializedArrayAllocator< Item > >;

        /// Sets the mapping: the element of every leaf position.
        void order( orvane::index_t nb )
        {
            Items items( nb );
            // Refuse non-finite boxes before anything else: the median split
            // needs a strict order on the centres. The first bad box is named
            // whatever the thread count.
            std::atomic< bool > non_finite{ false };
            const auto centre = [this, &items, &non_finite]( orvane::index_t element ) {
                const auto box = box_of_( element );
                if( box.empty() )
                {
                    items[element] = { orvane::Point< dimension >{}, element };
                    return;
                }
                if( !is_finite( box.min() ) || !is_finite( box.max() ) )
                {
                    non_finite.store( true, std::memory_order_relaxed );
                }
                items[element] = { box.center(), element };
            };
            if( nb >= PARALLEL_RANGE )
            {
                orvane::async::parallel_for( 0, nb, centre );
            }
            else
            {
                for( orvane::index_t element = 0; element < nb; element++ )
                {
                    centre( element );
                }
            }
            if( non_finite.load() )
            {
                for( orvane::index_t element = 0; element < nb; element++ )
                {
                    const auto box = box_of_( element );
                    if( !box.empty()
                        && ( !is_finite( box.min() ) || !is_finite( box.max() ) ) )
                    {
                        throw orvane::OpenOrvaneException{ "[AABBTree] Box ",
                            element, " has a non-finite coordinate" };
                    }
                }
            }
            mapping_.resize( nb );
            orvane::detail::PointExtent< dimension > extent;
            for( const auto& item : items )
            {
                extent.add( item.point );
            }
            split( 0, nb, extent, items.data() );
        }

        /// Orders the positions [begin, end), whose items `items` holds over
        /// [begin, end) and `extent` bounds.
        void split( orvane::index_t begin,
            orvane::index_t end,
            const orvane::detail::PointExtent< dimension >& extent,
            Item* items )
        {
            if( end - begin == 1 )
            {
                mapping_[begin] = items[begin].index;
                return;
            }
            const auto axis = extent.widest_axis();
            const auto m = orvane::AABBTree< dimension >::middle( begin, end );
            // The item of the middle rank opens the second half.
            auto halves = orvane::detail::split_at_rank_in_place(
                items + begin, end - begin, m - begin, axis, extent );
            halves.after.add( items[m].point );
            if( end - begin >= PARALLEL_RANGE )
            {
                orvane::async::parallel_invoke(
                    [this, begin, m, &halves, items] {
                        split( begin, m, halves.before, items );
                    },
                    [this, m, end, &halves, items] {
                        split( m, end, halves.after, items );
                    } );
            }
            else
            {
                split( begin, m, halves.before, items );
                split( m, end, halves.after, items );
            }
        }

        /// Sets the boxes of the subtree of `node` over the positions
        /// [begin, end) and returns its box: a leaf's is its element's box,
        /// an inner node's the union of its children's.
        NodeBox fill( orvane::index_t node, orvane::index_t begin, orvane::index_t end )
        {
            if( end - begin == 1 )
            {
                const NodeBox leaf{ box_of_( mapping_[begin] ) };
                if constexpr( !INNER_ONLY )
                {
                    tree_[node] = leaf;
                }
                return leaf;
            }
            const auto m = orvane::AABBTree< dimension >::middle( begin, end );
            using Tree = orvane::AABBTree< dimension >;
            const auto first = Tree::first_child( node );
            const auto second = Tree::second_child( node, begin, m );
            NodeBox box;
            NodeBox second_box;
            if( end - begin >= PARALLEL_RANGE )
            {
                orvane::async::parallel_invoke(
                    [this, first, begin, m, &box] { box = fill( first, begin, m ); },
                    [this, second, m, end, &second_box] {
                        second_box = fill( second, m, end );
                    } );
            }
            else
            {
                box = fill( first, begin, m );
                second_box = fill( second, m, end );
            }
            box.add_box( second_box );
            tree_[INNER_ONLY ? m - 1 : node] = box;
            return box;
        }

    private:
        BoxOf box_of_;
        Boxes& tree_;
        Mapping& mapping_;
    };
} // namespace

namespace orvane
{
    template < index_t dimension >
    AABBTree< dimension >::AABBTree(
        absl::Span< const BoundingBox< dimension > > bboxes )
    {
        if( bboxes.empty() )
        {
            return;
        }
        TreeBuilder< dimension, BoundingBox< dimension > >{ static_cast< index_t >( bboxes.size() ),
            [bboxes]( index_t element ) { return bboxes[element]; }, tree_, mapping_ };
    }

    template < index_t dimension >
    AABBTree< dimension >::AABBTree( index_t nb_bboxes,
        absl::FunctionRef< BoundingBox< dimension >( index_t ) > box_of )
    {
        if( nb_bboxes == 0 )
        {
            return;
        }
        TreeBuilder< dimension, BoundingBox< dimension > >{ nb_bboxes, box_of, tree_, mapping_ };
    }

    template < index_t dimension >
    const BoundingBox< dimension >& AABBTree< dimension >::bounding_box() const
    {
        static const BoundingBox< dimension > empty_box;
        if( mapping_.empty() )
        {
            return empty_box;
        }
        return tree_[ROOT];
    }

    template < index_t dimension >
    FloatAABBTree< dimension >::FloatAABBTree( index_t nb_bboxes,
        absl::FunctionRef< BoundingBox< dimension >( index_t ) > box_of )
    {
        if( nb_bboxes == 0 )
        {
            return;
        }
        TreeBuilder< dimension, FloatBoundingBox< dimension > >{ nb_bboxes, box_of,
            tree_, mapping_ };
    }

    template < index_t dimension >
    InnerBoxTree< dimension >::InnerBoxTree( index_t nb_bboxes,
        absl::FunctionRef< BoundingBox< dimension >( index_t ) > box_of )
    {
        if( nb_bboxes == 0 )
        {
            return;
        }
        TreeBuilder< dimension, BoundingBox< dimension >, true >{ nb_bboxes, box_of,
            boxes_, mapping_ };
    }

    template < index_t dimension >
    const BoundingBox< dimension >& InnerBoxTree< dimension >::bounding_box() const
    {
        static const BoundingBox< dimension > empty_box;
        if( mapping_.empty() )
        {
            return empty_box;
        }
        return boxes_.back();
    }

    template class AABBTree< 2 >;
    template class AABBTree< 3 >;
    template class FloatAABBTree< 2 >;
    template class FloatAABBTree< 3 >;
    template class InnerBoxTree< 2 >;
    template class InnerBoxTree< 3 >;
} // namespace orvane
