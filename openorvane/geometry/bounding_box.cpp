/*
 * Implements the axis-aligned box for two and three dimensions. A new box starts inverted, with
 * min at the largest double and max at the lowest, so the first add_point sets both bounds and
 * empty() is one comparison. add_point and add_box widen min and max axis by axis, and extends
 * pads a box that is not empty. The ray and segment tests share one slab-clipping routine, which
 * narrows a parameter interval axis by axis and then accepts it within a relative slack.
 */
#include <openorvane/geometry/bounding_box.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include <openorvane/geometry/basic_objects.hpp>

namespace
{
    // Each parameter along a line is computed with one subtraction and one
    // division, whose signs are exact and whose relative error is at most
    // two units of roundoff; a direction from two points adds one more.
    // Accepting parameters within this relative slack makes the line tests
    // conservative: they never reject a line that meets the box.
    constexpr double LINE_SLACK = 16. * std::numeric_limits< double >::epsilon();

    // Clips the parameter t of origin + t * direction to [0, t_end], one axis slab at a time; the
    // line meets the box when the interval is still non-empty after every axis. For example,
    // origin x = 0, direction x = 2 and box x in [1, 3] give t1 = 0.5 and t2 = 1.5, so the
    // interval narrows to [0.5, 1.5].
    template < orvane::index_t dimension >
    bool line_meets_box( const orvane::Point< dimension >& origin,
        const orvane::Point< dimension >& direction,
        double t_end,
        const orvane::Point< dimension >& min,
        const orvane::Point< dimension >& max )
    {
        double t_min = 0.;
        double t_max = t_end;
        for( orvane::local_index_t i = 0; i < dimension; i++ )
        {
            const double o = origin.value( i );
            const double d = direction.value( i );
            // A direction parallel to this axis never crosses its slab, so the line is kept only
            // if the origin already lies between the bounds; dividing by zero here would give
            // infinities, or NaN when o equals a bound.
            if( d == 0. )
            {
                if( o < min.value( i ) || o > max.value( i ) )
                {
                    return false;
                }
                continue;
            }
            const double t1 = ( min.value( i ) - o ) / d;
            const double t2 = ( max.value( i ) - o ) / d;
            // For a negative d, t1 is the larger value, so taking the min and max of the pair
            // orders the slab entry and exit whatever the sign.
            t_min = std::max( t_min, std::min( t1, t2 ) );
            t_max = std::min( t_max, std::max( t1, t2 ) );
            // The slab lies wholly behind the origin; the final test would reject this too,
            // because t_min never drops below 0, so this only skips the remaining axes.
            if( t_max < 0. )
            {
                return false;
            }
        }
        // The slack scales t_max, so t_min = 1 + 1e-16 against t_max = 1 is still accepted; with
        // t_max = 0 there is no slack and t_min must be exactly 0.
        return t_min <= t_max * ( 1. + LINE_SLACK );
    }
} // namespace

namespace orvane
{
    template < index_t dimension >
    BoundingBox< dimension >::BoundingBox()
    {
        // Inverted bounds make the first added point replace both min and max on every axis.
        for( local_index_t i = 0; i < dimension; i++ )
        {
            min_.set_value( i, std::numeric_limits< double >::max() );
            max_.set_value( i, std::numeric_limits< double >::lowest() );
        }
    }

    template < index_t dimension >
    void BoundingBox< dimension >::add_point( const Point< dimension >& point )
    {
        constexpr double infinity = std::numeric_limits< double >::infinity();
        for( local_index_t i = 0; i < dimension; i++ )
        {
            // std::min and std::max would drop a NaN: it widens the axis to
            // the whole line instead (without a branch, this is hot).
            const double value = point.value( i );
            // Only NaN compares unequal to itself.
            const bool is_number = value == value;
            const double low = is_number ? value : -infinity;
            const double high = is_number ? value : infinity;
            min_.set_value( i, std::min( min_.value( i ), low ) );
            max_.set_value( i, std::max( max_.value( i ), high ) );
        }
    }

    template < index_t dimension >
    void BoundingBox< dimension >::add_box( const BoundingBox< dimension >& box )
    {
        // Merging an inverted box's bounds would leave min_ and max_ unchanged anyway, so this
        // only skips the loop.
        if( box.empty() )
        {
            return;
        }
        // The corners of a box hold no NaN grown by add_point.
        for( local_index_t i = 0; i < dimension; i++ )
        {
            min_.set_value( i, std::min( min_.value( i ), box.min_.value( i ) ) );
            max_.set_value( i, std::max( max_.value( i ), box.max_.value( i ) ) );
        }
    }

    template < index_t dimension >
    void BoundingBox< dimension >::extends( double distance )
    {
        // Padding the inverted bounds of an empty box would move them toward each other, so an
        // empty box is left as it is.
        if( empty() )
        {
            return;
        }
        for( local_index_t i = 0; i < dimension; i++ )
        {
            min_.set_value( i, min_.value( i ) - distance );
            max_.set_value( i, max_.value( i ) + distance );
        }
    }

    template < index_t dimension >
    bool BoundingBox< dimension >::empty() const
    {
        // Only axis 0 is checked: add_point and add_box write every axis in the same call, so all
        // axes are inverted together or none are.
        return min_.value( 0 ) > max_.value( 0 );
    }

    template < index_t dimension >
    Point< dimension > BoundingBox< dimension >::center() const
    {
        return ( min_ + max_ ) * 0.5;
    }

    template < index_t dimension >
    Vector< dimension > BoundingBox< dimension >::diagonal() const
    {
        return Vector< dimension >{ min_, max_ };
    }

    template < index_t dimension >
    bool BoundingBox< dimension >::intersects(
        const BoundingBox< dimension >& box ) const
    {
        for( local_index_t i = 0; i < dimension; i++ )
        {
            // The comparisons are strict, so boxes that only share a face or a corner still
            // intersect.
            if( max_.value( i ) < box.min_.value( i )
                || box.max_.value( i ) < min_.value( i ) )
            {
                return false;
            }
        }
        return true;
    }

    template < index_t dimension >
    bool BoundingBox< dimension >::intersects(
        const Ray< dimension >& ray ) const
    {
        if( empty() )
        {
            return false;
        }
        // A ray has no end, so the parameter runs over [0, infinity).
        return line_meets_box( ray.origin(), ray.direction(),
            std::numeric_limits< double >::infinity(), min_, max_ );
    }

    template < index_t dimension >
    bool BoundingBox< dimension >::intersects(
        const Segment< dimension >& segment ) const
    {
        if( empty() )
        {
            return false;
        }
        const auto& vertices = segment.vertices();
        // With direction = end minus start, t in [0, 1] covers exactly the segment; the segment
        // (0,0)-(4,0) against the x slab [1, 2] gives t in [0.25, 0.5].
        return line_meets_box(
            vertices[0], vertices[1] - vertices[0], 1., min_, max_ );
    }

    // Explicit instantiation: the member definitions in this file exist only for dimensions 2 and
    // 3.
    template class BoundingBox< 2 >;
    template class BoundingBox< 3 >;
} // namespace orvane
