/*
 * Keeps the added points in a hash map of cubic cells CELL_SIZE wide, keyed by their floored
 * coordinates. A proximity query reads only the cells that the box of half-width GLOBAL_EPSILON
 * around the query point overlaps, then measures exact distances to the points stored there.
 */
#include <simplex/point_grid.hpp>

#include <cmath>

#include <openorvane/geometry/distance.hpp>

namespace
{
    /// Wide enough that a query box spans at most two cells per axis.
    constexpr double CELL_SIZE{ 4 * orvane::GLOBAL_EPSILON };
} // namespace

namespace orvane
{
    namespace internal
    {
        void PointGrid::add( const Point< 3 >& point )
        {
            cells_[cell( point, 0 )].push_back( point );
        }

        bool PointGrid::has_point_near( const Point< 3 >& point ) const
        {
            if( cells_.empty() )
            {
                return false;
            }
            // Shifting the point by -GLOBAL_EPSILON and +GLOBAL_EPSILON gives the cells of the
            // query box's two corners. The box is 2ε wide and a cell is 4ε, so each axis spans one
            // or two cells: x = 3.5ε gives cells 0 and 1.
            const auto low = cell( point, -GLOBAL_EPSILON );
            const auto high = cell( point, GLOBAL_EPSILON );
            Cell key;
            for( key[0] = low[0]; key[0] <= high[0]; key[0]++ )
            {
                for( key[1] = low[1]; key[1] <= high[1]; key[1]++ )
                {
                    for( key[2] = low[2]; key[2] <= high[2]; key[2]++ )
                    {
                        const auto found = cells_.find( key );
                        if( found == cells_.end() )
                        {
                            continue;
                        }
                        for( const auto& other : found->second )
                        {
                            // The cell scan only narrows the search. This exact test decides, and
                            // a point at exactly GLOBAL_EPSILON counts as near.
                            if( point_point_distance( other, point ) <= GLOBAL_EPSILON )
                            {
                                return true;
                            }
                        }
                    }
                }
            }
            return false;
        }

        PointGrid::Cell PointGrid::cell( const Point< 3 >& point, double shift )
        {
            Cell result;
            for( const local_index_t axis : { 0, 1, 2 } )
            {
                // std::floor, unlike truncation toward zero, puts -0.5ε in cell -1, so it does not
                // share cell 0 with +0.5ε.
                result[axis] = static_cast< std::int64_t >(
                    std::floor( ( point.value( axis ) + shift ) / CELL_SIZE ) );
            }
            return result;
        }
    } // namespace internal
} // namespace orvane
