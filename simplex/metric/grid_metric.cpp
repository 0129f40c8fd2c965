/*
 * Stores a target size for each cell of a 3D regular grid in a cell attribute of that grid, and
 * answers size queries from it. Every public method forwards to Impl, which holds the borrowed
 * grid, the shared attribute and the default value. Writers go through Impl::lower, which only
 * ever decreases a cell by an atomic minimum, so several parallel loops can lower cells at the
 * same time. Element queries return the smallest value over the cells the element rasterizes to.
 * optimize() must follow the lowering: it gives unset cells the default, then limits how fast
 * sizes may grow between neighbouring cells, one axis at a time.
 */
#include <simplex/metric/grid_metric.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <vector>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/progress_logger.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/mesh/surface_mesh.hpp>

namespace orvane
{
    // Holds the grid by reference, so the grid must outlive this object; the values live in the
    // grid's attribute, not here.
    class GridMetric< 3 >::Impl
    {
    public:
        // find_or_create reuses an attribute of the same name with its values; cells of a new
        // attribute start at NO_SIZE_REQUESTED, the unset marker every reader below compares
        // against.
        Impl( const LightRegularGrid< 3 >& grid, double default_value )
            : grid_( grid ),
              values_( grid.cell_attribute_manager()
                           .find_or_create_attribute< VariableAttribute, double >(
                               ATTRIBUTE_NAME, NO_SIZE_REQUESTED ) ),
              default_value_( default_value )
        {
        }

        double value( const LightRegularGrid< 3 >::CellIndices& cell ) const
        {
            // Converts (i, j, k) to the flat index the attribute is keyed by.
            return values_->value( grid_.cell_index( cell ) );
        }

        double minimum( const RasterizedCells& cells ) const
        {
            // Starting from NO_SIZE_REQUESTED makes an empty rasterization return it, and no
            // result can exceed it.
            double result{ NO_SIZE_REQUESTED };
            for( const auto& cell : cells )
            {
                result = std::min( result, value( cell ) );
            }
            return result;
        }

        /// min(cell, value) as a compare-and-swap loop, so that tasks
        /// lowering the same cell never lose an update.
        void lower( index_t cell, double value )
        {
            // On failure compare_exchange_weak reloads current with what another task stored, so
            // the loop retries against it, and it stops once the stored value is already at most
            // value. Example: a cell at 5 lowered to 3 and to 4 by two tasks ends at 3 in either
            // order. A NaN value fails the comparison and leaves the cell unchanged.
            values_->modify_value( cell, [value]( double& stored ) {
                std::atomic_ref< double > shared{ stored };
                auto current = shared.load( std::memory_order_relaxed );
                while( value < current
                       && !shared.compare_exchange_weak(
                           current, value, std::memory_order_relaxed ) )
                {
                }
            } );
        }

        void lower( const RasterizedCells& cells, double value )
        {
            for( const auto& cell : cells )
            {
                // Each cell is lowered atomically on its own; the list as a whole is not one
                // atomic step.
                lower( grid_.cell_index( cell ), value );
            }
        }

        void lower( const Point< 3 >& point, double value )
        {
            // A point on a face, edge or corner shared by cells lies in each of their closed
            // boxes, and all of them are lowered; outside the grid the list is empty and nothing
            // changes.
            for( const auto& cell : grid_.cells( point ) )
            {
                lower( grid_.cell_index( cell ), value );
            }
        }

        std::vector< double > set_values() const
        {
            std::vector< double > values;
            // Unset cells are skipped, so the list holds only written values, in cell index order.
            for( index_t c = 0; c < grid_.nb_cells(); c++ )
            {
                const auto value = values_->value( c );
                if( value != NO_SIZE_REQUESTED )
                {
                    values.push_back( value );
                }
            }
            return values;
        }

        void fill()
        {
            // Each iteration touches only its own cell, so the parallel writes never overlap;
            // afterwards no cell is unset.
            async::parallel_for( 0, grid_.nb_cells(), [this]( index_t c ) {
                if( values_->value( c ) == NO_SIZE_REQUESTED )
                {
                    values_->set_value( c, default_value_ );
                }
            } );
        }

        /// Sweeps every line of cells parallel to the axis, each line in
        /// its own loop iteration (lines share no cell).
        void sweep( index_t axis, double gradation )
        {
            // A single cell along this axis has no neighbour to grade against.
            const auto n = grid_.nb_cells_in_direction( axis );
            if( n < 2 )
            {
                return;
            }
            const auto nx = grid_.nb_cells_in_direction( 0 );
            const auto ny = grid_.nb_cells_in_direction( 1 );
            // The index arithmetic assumes x varies fastest: index = i + nx * (j + ny * k).
            // Example: nx = 4, ny = 3 gives strides 1, 4 and 12.
            const index_t stride = axis == 0 ? 1 : axis == 1 ? nx : nx * ny;
            // Every line holds n cells, so nb_cells / n lines cover each cell exactly once.
            const auto nb_lines = grid_.nb_cells() / n;
            // The largest rise allowed from one cell to the next along this axis; e.g. gradation
            // 1.2 with cell length 0.5 gives 0.1.
            const auto step = ( gradation - 1. ) * grid_.cell_length_in_direction( axis );
            async::parallel_for( 0, nb_lines, [&]( index_t line ) {
                index_t first;
                if( axis == 0 )
                {
                    first = line * nx;
                }
                else if( axis == 1 )
                {
                    first = line % nx + ( line / nx ) * nx * ny;
                }
                else
                {
                    first = line;
                }
                auto previous = values_->value( first );
                // Forward pass: each cell is capped by its predecessor plus step, carrying small
                // values toward higher indices.
                for( index_t k = 1; k < n; k++ )
                {
                    const auto cell = first + k * stride;
                    previous = std::min( values_->value( cell ), previous + step );
                    values_->set_value( cell, previous );
                }
                // Backward pass over cells n - 2 down to 0, starting from the last cell's new
                // value. Example with step 1: values 9, 9, 2, 9 become 9, 9, 2, 3 forward, then 4,
                // 3, 2, 3, so no cell ends more than step above a neighbour on the line.
                for( auto k = n - 1; k-- > 0; )
                {
                    const auto cell = first + k * stride;
                    previous = std::min( values_->value( cell ), previous + step );
                    values_->set_value( cell, previous );
                }
            } );
        }

        /// False when no cell of the cell range of the tetrahedron's box
        /// holds a value that passes the threshold test, so that no cell
        /// the tetrahedron meets (all lie in that range) passes it either:
        /// the common answer for a tetrahedron already fine enough, found
        /// from the values alone, without the geometric tests. Only values
        /// below the smallest one seen so far are tested: one that fails
        /// the test makes every larger value fail it. True otherwise,
        /// and for a box with a non-finite bound, left to the full test.
        bool range_has_accepted_value( const Tetrahedron& tetrahedron,
            absl::FunctionRef< bool( double ) > accepts ) const
        {
            const auto box = tetrahedron.bounding_box();
            std::array< std::array< index_t, 2 >, 3 > range;
            for( const local_index_t d : { 0, 1, 2 } )
            {
                const auto low = box.min().value( d );
                const auto high = box.max().value( d );
                if( !std::isfinite( low ) || !std::isfinite( high ) )
                {
                    return true;
                }
                // Used as the inclusive first and last cell index along d that the box spans; no
                // answer means the box misses the grid along d, and the decision goes to the full
                // test.
                const auto axis = grid_.cell_range( d, low, high );
                if( !axis )
                {
                    return true;
                }
                range[d] = *axis;
            }
            const auto nx = grid_.nb_cells_in_direction( 0 );
            const auto ny = grid_.nb_cells_in_direction( 1 );
            auto smallest = NO_SIZE_REQUESTED;
            for( auto k = range[2][0]; k <= range[2][1]; k++ )
            {
                for( auto j = range[1][0]; j <= range[1][1]; j++ )
                {
                    // Flat index of cell (0, j, k); adding i gives cell (i, j, k) in the same
                    // x-fastest numbering that sweep uses.
                    const auto row = ( k * ny + j ) * nx;
                    for( auto i = range[0][0]; i <= range[0][1]; i++ )
                    {
                        const auto value = values_->value( row + i );
                        // Not a number is tested too.
                        if( !( value >= smallest ) )
                        {
                            if( accepts( value ) )
                            {
                                return true;
                            }
                            // Set only after a failed test, so smallest is the lowest value known
                            // to fail. Example with a test value < 4: 7 fails, then 5 fails, then
                            // 6 is skipped.
                            smallest = value;
                        }
                    }
                }
            }
            return false;
        }

        const LightRegularGrid< 3 >& grid_;
        std::shared_ptr< VariableAttribute< double > > values_;
        double default_value_;
    };

    GridMetric< 3 >::GridMetric(
        const LightRegularGrid< 3 >& grid, double default_value )
        : impl_( std::make_unique< Impl >( grid, default_value ) )
    {
    }

    GridMetric< 3 >::~GridMetric() = default;

    double GridMetric< 3 >::point_metric( const Point< 3 >& point ) const
    {
        // Of several cells sharing the point, the first in the list is used; outside the grid the
        // answer is the default, not NO_SIZE_REQUESTED.
        const auto cells = impl_->grid_.cells( point );
        if( cells.empty() )
        {
            return impl_->default_value_;
        }
        return impl_->value( cells.front() );
    }

    double GridMetric< 3 >::triangle_metric( const Triangle< 3 >& triangle ) const
    {
        // Conservative rasterization keeps every cell the triangle touches, so a small size in any
        // of them lowers the result.
        return impl_->minimum(
            conservative_rasterize_triangle( impl_->grid_, triangle ) );
    }

    double GridMetric< 3 >::segment_metric( const Segment< 3 >& segment ) const
    {
        return impl_->minimum( rasterize_segment( impl_->grid_, segment ) );
    }

    double GridMetric< 3 >::tetrahedron_metric( const Tetrahedron& tetrahedron ) const
    {
        // The callback reads one cell's stored value; NO_SIZE_REQUESTED is the answer when the
        // tetrahedron meets no cell.
        return minimum_over_tetrahedron_cells(
            impl_->grid_, tetrahedron,
            [this]( const LightRegularGrid< 3 >::CellIndices& cell ) {
                return impl_->value( cell );
            },
            NO_SIZE_REQUESTED );
    }

    bool GridMetric< 3 >::tetrahedron_metric_satisfies(
        const Tetrahedron& tetrahedron, absl::FunctionRef< bool( double ) > accepts ) const
    {
        // The value is the smallest of NO_SIZE_REQUESTED and the met cells'
        // values: a threshold test holds for it if and only if it holds for
        // one of them.
        if( accepts( NO_SIZE_REQUESTED ) )
        {
            return true;
        }
        // Scans only stored values across the box's cell range, ruling out most tetrahedra that
        // are already fine enough before any geometric test runs.
        if( !impl_->range_has_accepted_value( tetrahedron, accepts ) )
        {
            return false;
        }
        // The test is passed down so the search can stop at the first met cell that passes,
        // instead of computing the minimum.
        return tetrahedron_meets_cell( impl_->grid_, tetrahedron,
            [this, &accepts]( const LightRegularGrid< 3 >::CellIndices& cell ) {
                return accepts( impl_->value( cell ) );
            } );
    }

    double GridMetric< 3 >::mean_metric() const
    {
        // A sequential sum in cell order, skipping unset cells, gives the same rounding on every
        // run.
        double sum{ 0 };
        index_t count{ 0 };
        for( index_t c = 0; c < impl_->grid_.nb_cells(); c++ )
        {
            const auto value = impl_->values_->value( c );
            if( value != NO_SIZE_REQUESTED )
            {
                sum += value;
                count++;
            }
        }
        // Example: cells holding 2 and 4 and one unset cell give 3.
        return count == 0 ? NO_SIZE_REQUESTED : sum / static_cast< double >( count );
    }

    double GridMetric< 3 >::median_metric() const
    {
        auto values = impl_->set_values();
        if( values.empty() )
        {
            return NO_SIZE_REQUESTED;
        }
        // nth_element only partly orders the copy; the element at middle is the one a full sort
        // would place there. Example: 5, 1, 4, 2 gives index 2, so 4.
        const auto middle = values.begin() + static_cast< std::ptrdiff_t >( values.size() / 2 );
        std::nth_element( values.begin(), middle, values.end() );
        return *middle;
    }

    void GridMetric< 3 >::lower_point_value( const Point< 3 >& point, double value )
    {
        impl_->lower( point, value );
    }

    void GridMetric< 3 >::lower_triangle_value(
        const Triangle< 3 >& triangle, double value )
    {
        impl_->lower( conservative_rasterize_triangle( impl_->grid_, triangle ), value );
    }

    void GridMetric< 3 >::lower_segment_value( const Segment< 3 >& segment, double value )
    {
        impl_->lower( rasterize_segment( impl_->grid_, segment ), value );
    }

    void GridMetric< 3 >::lower_surface_value(
        const SurfaceMesh< 3 >& surface, double value )
    {
        // A polygon of k vertices yields the k - 2 fan triangles from its first vertex; one with
        // fewer than three vertices yields none. Polygons run in parallel and may touch the same
        // cells, which the atomic minimum allows.
        async::parallel_for( 0, surface.nb_polygons(), [&]( index_t polygon ) {
            const auto vertices = surface.polygon_vertices( polygon );
            const auto& apex = surface.point( vertices[0] );
            for( std::size_t v = 1; v + 1 < vertices.size(); v++ )
            {
                lower_triangle_value( Triangle< 3 >{ apex, surface.point( vertices[v] ),
                                          surface.point( vertices[v + 1] ) },
                    value );
            }
        } );
    }

    void GridMetric< 3 >::lower_curve_value( const EdgedCurve< 3 >& curve, double value )
    {
        async::parallel_for( 0, curve.nb_edges(), [&]( index_t edge ) {
            // Edges run in parallel; neighbouring edges lower shared cells through the same atomic
            // minimum.
            lower_segment_value( curve.segment( edge ), value );
        } );
    }

    void GridMetric< 3 >::lower_vertices_value( const PointSet< 3 >& points, double value )
    {
        async::parallel_for( 0, points.nb_vertices(), [&]( index_t vertex ) {
            // Each vertex lowers every cell whose closed box holds it.
            lower_point_value( points.point( vertex ), value );
        } );
    }

    void GridMetric< 3 >::lower_cells_value( const RasterizedCells& cells, double value )
    {
        impl_->lower( cells, value );
    }

    void GridMetric< 3 >::optimize( double gradation )
    {
        // Three logged steps, one per axis sweep; fill runs before them and is not counted.
        ProgressLogger logger{ "Optimizing GridMetric", 3 };
        // Must come first: every cell then holds a real size that the sweeps can compare.
        impl_->fill();
        for( const index_t axis : { 0u, 1u, 2u } )
        {
            impl_->sweep( axis, gradation );
            logger.increment();
        }
    }

    const LightRegularGrid< 3 >& GridMetric< 3 >::grid() const
    {
        return impl_->grid_;
    }

    double GridMetric< 3 >::default_value() const
    {
        return impl_->default_value_;
    }
} // namespace orvane
