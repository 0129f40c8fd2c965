#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <absl/functional/function_ref.h>

#include <openorvane/basic/assert.hpp>
#include <openorvane/basic/large_array_allocator.hpp>
#include <openorvane/basic/types.hpp>
#include <openorvane/geometry/aabb.hpp>
#include <openorvane/geometry/bounding_box.hpp>

namespace orvane
{
    namespace detail
    {
        /// The largest float not above `value`. Values beyond the float
        /// range go to the largest float or to minus infinity.
        inline float float_at_or_below( double value )
        {
            constexpr double largest = std::numeric_limits< float >::max();
            constexpr float infinity = std::numeric_limits< float >::infinity();
            if( value >= largest )
            {
                return std::numeric_limits< float >::max();
            }
            if( value < -largest )
            {
                return -infinity;
            }
            auto rounded = static_cast< float >( value );
            if( static_cast< double >( rounded ) > value )
            {
                rounded = std::nextafter( rounded, -infinity );
            }
            return rounded;
        }

        /// The smallest float not below `value`. Values beyond the float
        /// range go to plus infinity or to the lowest float.
        inline float float_at_or_above( double value )
        {
            return -float_at_or_below( -value );
        }
    } // namespace detail

    /// An axis-aligned box in single precision, half the size of a
    /// BoundingBox: the node box of box trees that only prune. Made from a
    /// BoundingBox, every lower bound is rounded down and every upper bound
    /// up, so the float box contains the box it was made from (the largest
    /// coordinates may round to infinity). A test against it may let a few
    /// more candidates through than the box itself would, never fewer.
    /// Boxes are closed, as BoundingBox is; an empty box meets nothing.
    template < index_t dimension >
    class FloatBoundingBox
    {
    public:
        /// An empty box.
        FloatBoundingBox()
        {
            min_.fill( std::numeric_limits< float >::infinity() );
            max_.fill( -std::numeric_limits< float >::infinity() );
        }

        /// The smallest float box containing `box`; empty for an empty box.
        explicit FloatBoundingBox( const BoundingBox< dimension >& box )
            : FloatBoundingBox()
        {
            if( box.empty() )
            {
                return;
            }
            for( local_index_t i = 0; i < dimension; i++ )
            {
                min_[i] = detail::float_at_or_below( box.min().value( i ) );
                max_[i] = detail::float_at_or_above( box.max().value( i ) );
            }
        }

        bool empty() const
        {
            return min_[0] > max_[0];
        }

        /// Grows the box so that it contains the other (exactly: the union
        /// of two float boxes is a float box).
        void add_box( const FloatBoundingBox& other )
        {
            for( local_index_t i = 0; i < dimension; i++ )
            {
                min_[i] = std::min( min_[i], other.min_[i] );
                max_[i] = std::max( max_[i], other.max_[i] );
            }
        }

        float min( local_index_t axis ) const
        {
            return min_[axis];
        }

        float max( local_index_t axis ) const
        {
            return max_[axis];
        }

        /// The same box in double precision (every float is a double);
        /// empty for an empty box.
        BoundingBox< dimension > bounding_box() const
        {
            BoundingBox< dimension > box;
            if( empty() )
            {
                return box;
            }
            Point< dimension > low;
            Point< dimension > high;
            for( local_index_t i = 0; i < dimension; i++ )
            {
                low.set_value( i, min_[i] );
                high.set_value( i, max_[i] );
            }
            box.add_point( low );
            box.add_point( high );
            return box;
        }

        /// True when the closed box contains the whole of `box` (an empty
        /// box is contained in every box).
        bool contains( const BoundingBox< dimension >& box ) const
        {
            if( box.empty() )
            {
                return true;
            }
            for( local_index_t i = 0; i < dimension; i++ )
            {
                if( box.min().value( i ) < min_[i] || box.max().value( i ) > max_[i] )
                {
                    return false;
                }
            }
            return true;
        }

        /// True when the closed boxes share a point (touching counts).
        bool intersects( const FloatBoundingBox& other ) const
        {
            for( local_index_t i = 0; i < dimension; i++ )
            {
                if( max_[i] < other.min_[i] || other.max_[i] < min_[i] )
                {
                    return false;
                }
            }
            return true;
        }

        /// True when the closed boxes share a point, compared in double
        /// precision (touching counts).
        bool intersects( const BoundingBox< dimension >& box ) const
        {
            if( box.empty() )
            {
                return false;
            }
            for( local_index_t i = 0; i < dimension; i++ )
            {
                if( max_[i] < box.min().value( i ) || box.max().value( i ) < min_[i] )
                {
                    return false;
                }
            }
            return true;
        }

    private:
        std::array< float, dimension > min_;
        std::array< float, dimension > max_;
    };

    /// A box tree whose node boxes are FloatBoundingBoxes: half the memory
    /// of an AABBTree, for searches that only prune and decide every
    /// candidate on the elements' own coordinates. Its layout is the
    /// AABBTree's of the same boxes (same positions, elements and node
    /// numbers, ordered by the boxes' double centres), each node box being
    /// the float box containing that node's AABBTree box. A search thus
    /// visits, in the same order, every element the AABBTree's search
    /// visits, and perhaps a few more whose boxes come within a float's
    /// rounding of the query. Closest-element searches, whose visiting
    /// order follows box distances, belong on the AABBTree.
    template < index_t dimension >
    class FloatAABBTree
    {
    public:
        using Layout = AABBTree< dimension >;
        static constexpr index_t ROOT = Layout::ROOT;

        FloatAABBTree() = default;

        /// The tree of `nb_bboxes` boxes, box_of( i ) giving box i, with the
        /// contract of the AABBTree constructor of the same arguments (non-
        /// finite boxes are refused the same way).
        FloatAABBTree( index_t nb_bboxes,
            absl::FunctionRef< BoundingBox< dimension >( index_t ) > box_of );

        index_t nb_bboxes() const
        {
            return static_cast< index_t >( mapping_.size() );
        }

        const FloatBoundingBox< dimension >& node_box( index_t node ) const
        {
            ORVANE_ASSERT( node >= ROOT && node < tree_.size(),
                "[FloatAABBTree::node_box] Node ", node, " out of range (",
                tree_.size(), " node slots)" );
            return tree_[node];
        }

        index_t element_at( index_t position ) const
        {
            ORVANE_ASSERT( position < mapping_.size(),
                "[FloatAABBTree::element_at] Position ", position,
                " out of range (", mapping_.size(), " boxes)" );
            return mapping_[position];
        }

        /// Visits the elements whose float boxes intersect the query box,
        /// left child first, calling visitor(element); true from the
        /// visitor ends the search, which then returns true.
        template < typename Visitor >
        bool visit_boxes_intersecting_box(
            const BoundingBox< dimension >& box, Visitor&& visitor ) const
        {
            if( nb_bboxes() == 0 )
            {
                return false;
            }
            return descend_node( ROOT, 0, nb_bboxes(), box, visitor );
        }

    private:
        template < typename Visitor >
        bool descend_node( index_t node,
            index_t begin,
            index_t end,
            const BoundingBox< dimension >& box,
            Visitor& visitor ) const
        {
            while( true )
            {
                if( !tree_[node].intersects( box ) )
                {
                    return false;
                }
                if( Layout::is_leaf( begin, end ) )
                {
                    return visitor( mapping_[begin] );
                }
                const auto m = Layout::middle( begin, end );
                if( descend_node( Layout::first_child( node ), begin, m, box, visitor ) )
                {
                    return true;
                }
                node = Layout::second_child( node, begin, m );
                begin = m;
            }
        }

    private:
        /// Node boxes indexed by node number; slot 0, which is no node,
        /// holds the empty box.
        std::vector< FloatBoundingBox< dimension >,
            UninitializedArrayAllocator< FloatBoundingBox< dimension > > >
            tree_;
        /// Element index of each leaf position.
        std::vector< index_t, UninitializedArrayAllocator< index_t > > mapping_;
    };

    using FloatAABBTree3D = FloatAABBTree< 3 >;
} // namespace orvane
