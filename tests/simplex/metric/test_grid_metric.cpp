/*
 * Tests GridMetric<3>, a size field kept per cell of a regular 3D grid, and the block boundary
 * built by BRepGridMetric. Cells are only ever lowered, whether by point, segment, triangle,
 * surface or explicit cell indices. A point query reads a single cell, while segment, triangle and
 * tetrahedron queries take the smallest value among the cells they meet. optimize grades the field
 * along cell-centre L1 distance. A point outside the grid gets the constructor's default. An
 * untouched cell reads NO_SIZE_REQUESTED. Mean and median count only cells that hold a value.
 */
#include <simplex/metric/grid_metric.hpp>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/block.hpp>
#include <openorvane/model/brep.hpp>

#include <simplex/metric/brep_grid_metric.hpp>

#include <tests/support/brep_fixtures.hpp>
#include <tests/support/surface_checks.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace
{
    using namespace orvane;
    using Grid = LightRegularGrid< 3 >;

    // Builds an n x n x n grid of cubic cells of side length with its corner at the origin, so
    // unit_grid( 4, 0.5 ) spans [0, 2] on each axis.
    Grid unit_grid( index_t n, double length )
    {
        return Grid{ Point< 3 >{ { 0., 0., 0. } }, { n, n, n }, { length, length, length } };
    }

    // Reads the value stored in one cell by querying at that cell's barycenter, which lies
    // strictly inside the cell and so never sits on a face shared with a neighbour.
    double cell_value( const GridMetric< 3 >& metric, const Grid::CellIndices& cell )
    {
        return metric.point_metric( metric.grid().cell_barycenter( cell ) );
    }

    TEST( GridMetric, FreshMetricAnswersDefaultOutsideAndNoSizeInside )
    {
        // Default 3 over [0, 2]^3: the point at x = -1 lies outside the grid, and a, b, c and d
        // lie inside untouched cells.
        const auto grid = unit_grid( 4, 0.5 );
        const GridMetric< 3 > metric{ grid, 3. };
        const Point< 3 > a{ { 0.1, 0.2, 0.3 } };
        const Point< 3 > b{ { 1.1, 0.2, 0.3 } };
        const Point< 3 > c{ { 0.5, 1.7, 0.3 } };
        const Point< 3 > d{ { 0.5, 0.6, 1.9 } };
        // Outside the grid a point query falls back to the default, but inside an untouched cell
        // it reports NO_SIZE_REQUESTED, as do the element queries and both statistics.
        EXPECT_EQ( metric.point_metric( Point< 3 >{ { -1., 0.5, 0.5 } } ), 3. );
        EXPECT_EQ( metric.point_metric( a ), NO_SIZE_REQUESTED );
        EXPECT_EQ( metric.triangle_metric( Triangle< 3 >{ a, b, c } ), NO_SIZE_REQUESTED );
        EXPECT_EQ( metric.segment_metric( Segment< 3 >{ a, b } ), NO_SIZE_REQUESTED );
        EXPECT_EQ( metric.tetrahedron_metric( Tetrahedron{ a, b, c, d } ), NO_SIZE_REQUESTED );
        EXPECT_EQ( metric.mean_metric(), NO_SIZE_REQUESTED );
        EXPECT_EQ( metric.median_metric(), NO_SIZE_REQUESTED );
        // An element wholly outside the grid meets no cell.
        EXPECT_EQ( metric.segment_metric( Segment< 3 >{ Point< 3 >{ { 5., 5., 5. } },
                       Point< 3 >{ { 6., 5., 5. } } } ),
            NO_SIZE_REQUESTED );
    }

    TEST( GridMetric, LoweringKeepsTheMinimumAndQueriesTakeTheSmallestCell )
    {
        const auto grid = unit_grid( 4, 0.5 );
        GridMetric< 3 > metric{ grid, 3. };
        // A point on the face x = 0.5 lowers the cells on both sides.
        metric.lower_point_value( Point< 3 >{ { 0.5, 0.1, 0.1 } }, 2. );
        EXPECT_EQ( cell_value( metric, { 0, 0, 0 } ), 2. );
        EXPECT_EQ( cell_value( metric, { 1, 0, 0 } ), 2. );
        EXPECT_EQ( cell_value( metric, { 2, 0, 0 } ), NO_SIZE_REQUESTED );
        // Nothing ever raises a cell.
        metric.lower_point_value( Point< 3 >{ { 0.1, 0.1, 0.1 } }, 2.5 );
        EXPECT_EQ( cell_value( metric, { 0, 0, 0 } ), 2. );
        // The segment from 1.6 to 1.9 on every axis lies inside [1.5, 2], the corner cell (3, 3,
        // 3).
        metric.lower_segment_value(
            Segment< 3 >{ Point< 3 >{ { 1.6, 1.6, 1.6 } }, Point< 3 >{ { 1.9, 1.9, 1.9 } } }, 0.5 );
        EXPECT_EQ( cell_value( metric, { 3, 3, 3 } ), 0.5 );
        // The first listed cell of a point on a face is the lower index.
        EXPECT_EQ( metric.point_metric( Point< 3 >{ { 1.5, 1.6, 1.6 } } ), NO_SIZE_REQUESTED );
        // The point just above sits on x = 1.5, between cells 2 and 3, so it reads the unset (2,
        // 3, 3) and not the 0.5 of (3, 3, 3). This diagonal segment crosses every cell from (0, 0,
        // 0) to (3, 3, 3) and takes their minimum, 0.5.
        EXPECT_EQ( metric.segment_metric( Segment< 3 >{ Point< 3 >{ { 0.1, 0.1, 0.1 } },
                       Point< 3 >{ { 1.9, 1.9, 1.9 } } } ),
            0.5 );
        // All three vertices have x in [0.5, 1] and y, z in [0, 0.5], so the triangle meets only
        // cell (1, 0, 0), lowered to 2 above.
        EXPECT_EQ( metric.triangle_metric( Triangle< 3 >{ Point< 3 >{ { 0.9, 0.1, 0.1 } },
                       Point< 3 >{ { 0.6, 0.4, 0.1 } }, Point< 3 >{ { 0.7, 0.1, 0.4 } } } ),
            2. );
        // Only the three set cells count here: the mean is (2 + 2 + 0.5) / 3 = 1.5, and the sorted
        // values 0.5, 2, 2 give a median of 2.
        EXPECT_EQ( metric.mean_metric(), ( 2. + 2. + 0.5 ) / 3. );
        EXPECT_EQ( metric.median_metric(), 2. );
        // The attribute stays on the grid for a metric built later.
        const GridMetric< 3 > again{ grid, 1. };
        // The new default of 1 plays no part, because the cell was already set through the same
        // grid.
        EXPECT_EQ( cell_value( again, { 3, 3, 3 } ), 0.5 );
    }

    TEST( GridMetric, ThresholdTestOnATetrahedronAgreesWithItsValue )
    {
        const auto grid = unit_grid( 8, 0.25 );
        GridMetric< 3 > metric{ grid, 3. };
        metric.lower_point_value( Point< 3 >{ { 0.1, 0.1, 0.1 } }, 0.05 );
        // Gradation 2 on cells of 0.25 adds 0.25 per cell step from the origin cell, giving 0.05,
        // 0.3, 0.55, 0.8 and so on. The thresholds below sit on those values, so the strict and
        // non-strict tests disagree there.
        metric.optimize( 2. );
        const auto p = []( double x, double y, double z ) { return Point< 3 >{ { x, y, z } }; };
        // Across the graded field, in one cell, touching the lowered cell's
        // corner only, and wholly outside the grid (NO_SIZE_REQUESTED).
        const std::vector< Tetrahedron > tetrahedra{
            { p( 0.1, 0.1, 0.1 ), p( 1.9, 0.2, 0.3 ), p( 0.3, 1.8, 0.2 ), p( 0.2, 0.3, 1.7 ) },
            { p( 1.3, 1.3, 1.3 ), p( 1.45, 1.3, 1.3 ), p( 1.3, 1.45, 1.3 ), p( 1.3, 1.3, 1.45 ) },
            { p( 0.25, 0.25, 0.25 ), p( 1., 0.5, 0.5 ), p( 0.5, 1., 0.5 ), p( 0.5, 0.5, 1. ) },
            { p( 5., 5., 5. ), p( 6., 5., 5. ), p( 5., 6., 5. ), p( 5., 5., 6. ) } };
        for( std::size_t t = 0; t < tetrahedra.size(); t++ )
        {
            SCOPED_TRACE( t );
            const auto value = metric.tetrahedron_metric( tetrahedra[t] );
            // NO_SIZE_REQUESTED as a threshold covers the tetrahedron outside the grid: its value
            // passes size <= threshold and fails size < threshold.
            for( const double threshold : { 0.05, 0.3, 0.55, 0.8, 1.5, 3., NO_SIZE_REQUESTED } )
            {
                for( const bool strict : { true, false } )
                {
                    // Whatever route tetrahedron_metric_satisfies takes, its answer must equal the
                    // same predicate applied to the tetrahedron's full value.
                    const auto accepts = [threshold, strict]( double size ) {
                        return strict ? size < threshold : size <= threshold;
                    };
                    EXPECT_EQ( metric.tetrahedron_metric_satisfies( tetrahedra[t], accepts ),
                        accepts( value ) )
                        << "threshold " << threshold << ( strict ? " strict" : "" );
                }
            }
        }
    }

    TEST( GridMetric, ThresholdTestIgnoresCellsOfTheBoxTheTetrahedronMisses )
    {
        // Two lowered cells only: the corner cell at the origin, finest, and
        // the opposite corner cell. The tetrahedra's boxes all hold the
        // origin cell; the first two miss it (they lie beyond the plane
        // x + y + z = 2.1), the third touches it at a corner.
        const auto grid = unit_grid( 8, 0.25 );
        GridMetric< 3 > metric{ grid, 3. };
        // lower_cells_value sets cells by their indices. No optimize follows, so every other cell
        // keeps NO_SIZE_REQUESTED.
        metric.lower_cells_value( { { 0, 0, 0 } }, 0.05 );
        metric.lower_cells_value( { { 7, 7, 7 } }, 1. );
        const auto p = []( double x, double y, double z ) { return Point< 3 >{ { x, y, z } }; };
        const std::vector< Tetrahedron > tetrahedra{
            { p( 1.9, 0.1, 0.1 ), p( 0.1, 1.9, 0.1 ), p( 0.1, 0.1, 1.9 ), p( 1.9, 1.9, 1.9 ) },
            { p( 1.9, 0.1, 0.1 ), p( 0.1, 1.9, 0.1 ), p( 0.1, 0.1, 1.9 ), p( 1.2, 1.2, 1.2 ) },
            { p( 0.25, 0.25, 0.25 ), p( 1.9, 1.9, 1.9 ), p( 1.9, 0.3, 1.9 ), p( 1.9, 1.9, 0.3 ) } };
        // The first tetrahedron reaches the far corner cell through (1.9, 1.9, 1.9). The second
        // stays below 1.2 and meets only unset cells. The third touches the origin cell at (0.25,
        // 0.25, 0.25) and also reaches the far corner, so 0.05 wins.
        const std::vector< double > values{ 1., NO_SIZE_REQUESTED, 0.05 };
        for( std::size_t t = 0; t < tetrahedra.size(); t++ )
        {
            SCOPED_TRACE( t );
            EXPECT_EQ( metric.tetrahedron_metric( tetrahedra[t] ), values[t] );
            for( const double threshold : { 0.05, 0.5, 1., 2., NO_SIZE_REQUESTED } )
            {
                // A test that answered from the bounding box would see the origin cell's 0.05 for
                // all three tetrahedra and wrongly accept the first two at threshold 0.5.
                const auto accepts = [threshold]( double size ) { return size < threshold; };
                EXPECT_EQ( metric.tetrahedron_metric_satisfies( tetrahedra[t], accepts ),
                    values[t] < threshold )
                    << "threshold " << threshold;
            }
        }
    }

    TEST( GridMetric, MedianTakesTheUpperMiddle )
    {
        // Each case lowers its values into the first cells of a 2 x 2 x 2 grid with default 10 and
        // expects the upper middle of the sorted set values. For example, 1, 2, 3, 4 gives 3 and
        // 1, 3, 4 gives 3; untouched cells are ignored.
        const std::vector< std::pair< std::vector< double >, double > > cases{
            { { 1., 2., 3., 4. }, 3. }, { { 5. }, 5. }, { { 4., 1., 3. }, 3. } };
        for( const auto& [values, median] : cases )
        {
            const auto grid = unit_grid( 2, 1. );
            GridMetric< 3 > metric{ grid, 10. };
            // Each value goes to a different cell through its linear index, so no cell is lowered
            // twice.
            for( index_t v = 0; v < values.size(); v++ )
            {
                metric.lower_point_value(
                    grid.cell_barycenter( grid.cell_indices( v ) ), values[v] );
            }
            EXPECT_EQ( metric.median_metric(), median );
        }
    }

    TEST( GridMetric, OptimizeGradesFromOneLoweredCell )
    {
        // Seven cells of 0.5 per axis, with (3, 3, 3) at the centre. Gradation 1.2 adds 0.2 * 0.5
        // = 0.1 per cell step of L1 distance, so (5, 3, 3) and (4, 4, 3), both two steps away, get
        // 1.2, and (0, 0, 0), nine steps away, gets 1.9.
        const auto grid = unit_grid( 7, 0.5 );
        GridMetric< 3 > metric{ grid, 10. };
        metric.lower_point_value( grid.cell_barycenter( { 3, 3, 3 } ), 1. );
        metric.optimize( 1.2 );
        EXPECT_EQ( cell_value( metric, { 3, 3, 3 } ), 1. );
        EXPECT_DOUBLE_EQ( cell_value( metric, { 4, 3, 3 } ), 1.1 );
        EXPECT_DOUBLE_EQ( cell_value( metric, { 3, 2, 3 } ), 1.1 );
        EXPECT_DOUBLE_EQ( cell_value( metric, { 3, 3, 4 } ), 1.1 );
        EXPECT_DOUBLE_EQ( cell_value( metric, { 5, 3, 3 } ), 1.2 );
        EXPECT_DOUBLE_EQ( cell_value( metric, { 4, 4, 3 } ), 1.2 );
        EXPECT_DOUBLE_EQ( cell_value( metric, { 0, 0, 0 } ), 1. + 9 * 0.1 );
        // Every cell now holds a value: the mean counts them all.
        EXPECT_LT( metric.mean_metric(), 10. );
    }

    TEST( GridMetric, OptimizeMatchesTheClosedFormOnAnIrregularGrid )
    {
        // Different lengths per axis and an axis of one cell.
        const Grid grid{ Point< 3 >{ { 0., 0., 0. } }, { 6, 5, 1 }, { 0.5, 0.25, 2. } };
        GridMetric< 3 > metric{ grid, 4. };
        // The fixed seed makes the five random lowerings repeatable. Two of them may hit the same
        // cell, which is why start keeps the minimum.
        std::mt19937 random{ 3 };
        std::uniform_int_distribution< index_t > cell{ 0, grid.nb_cells() - 1 };
        std::uniform_real_distribution< double > value{ 0.5, 5. };
        // start mirrors each cell before grading: the default 4, or the smallest value lowered
        // into it. A draw above 4 therefore leaves that cell's expectation at 4.
        std::vector< double > start( grid.nb_cells(), 4. );
        for( int i = 0; i < 5; i++ )
        {
            const auto c = cell( random );
            const auto v = value( random );
            metric.lower_point_value( grid.cell_barycenter( grid.cell_indices( c ) ), v );
            start[c] = std::min( start[c], v );
        }
        const double gradation = 1.5;
        metric.optimize( gradation );
        for( index_t c = 0; c < grid.nb_cells(); c++ )
        {
            const auto ci = grid.cell_indices( c );
            double expected{ MAX_DOUBLE };
            // Brute force over all 30 cells. The graded value is the smallest, over every cell, of
            // that cell's start plus (gradation - 1) times the L1 distance between centres, with
            // each axis step weighted by that axis's cell length.
            for( index_t o = 0; o < grid.nb_cells(); o++ )
            {
                const auto oi = grid.cell_indices( o );
                double distance{ 0 };
                for( const index_t d : { 0u, 1u, 2u } )
                {
                    // The cast makes the index difference floating point before std::abs.
                    distance += std::abs( static_cast< double >( ci[d] ) - oi[d] )
                                * grid.cell_length_in_direction( d );
                }
                expected = std::min( expected, start[o] + ( gradation - 1 ) * distance );
            }
            // 1e-12 absorbs rounding in the summed steps.
            EXPECT_NEAR( cell_value( metric, ci ), expected, 1e-12 ) << c;
        }
    }

    TEST( GridMetric, ParallelLoweringEqualsSerialLowering )
    {
        test::initialize_surface_meshes();
        // Many small triangles over few cells: tasks lower the same cells.
        const auto surface = test::grid_surface< 3 >( 60, 60 );
        // Five cells of 12.25 per axis cover [-0.5, 60.75] in x and y, with a single layer in z.
        const Grid grid{ Point< 3 >{ { -0.5, -0.5, -0.5 } }, { 5, 5, 1 },
            { 12.25, 12.25, 1. } };
        GridMetric< 3 > parallel{ grid, 1. };
        parallel.lower_surface_value( *surface, 0.7 );
        // The serial metric needs its own grid. Values live on the grid, so sharing one grid would
        // make both metrics read the same cells and the comparison would pass trivially.
        const Grid serial_grid{ grid.origin(), { 5, 5, 1 }, { 12.25, 12.25, 1. } };
        GridMetric< 3 > serial{ serial_grid, 1. };
        // Lowering triangle by triangle gives the reference that lower_surface_value must match,
        // however it splits its work.
        for( index_t t = 0; t < surface->nb_polygons(); t++ )
        {
            serial.lower_triangle_value( surface->triangle( t ), 0.7 );
        }
        // Concurrent calls with different values keep the smallest.
        std::vector< double > values( 64 );
        for( index_t i = 0; i < values.size(); i++ )
        {
            // 37 and 64 are coprime, so (i * 37) % 64 visits 0 to 63 once each in shuffled order.
            // That gives 64 distinct values from 0.5 down to 0.437, with the smallest at i = 19
            // rather than last.
            values[i] = 0.5 - 0.001 * ( ( i * 37 ) % 64 );
        }
        const Segment< 3 > diagonal{ Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 55., 55., 0. } } };
        // All 64 calls lower the same cells along the diagonal at the same time; a lost update
        // would leave some cell differing from the serial 0.437.
        async::parallel_for( 0, static_cast< index_t >( values.size() ),
            [&]( index_t i ) { parallel.lower_segment_value( diagonal, values[i] ); } );
        serial.lower_segment_value( diagonal, *std::min_element( values.begin(), values.end() ) );
        for( index_t c = 0; c < grid.nb_cells(); c++ )
        {
            EXPECT_EQ( cell_value( parallel, grid.cell_indices( c ) ),
                cell_value( serial, grid.cell_indices( c ) ) )
                << c;
        }
    }

    TEST( BRepGridMetric, BlockBoundaryHasOneVertexPerUniqueVertex )
    {
        const auto fixture = test::tetrahedron_model();
        const Grid grid = unit_grid( 2, 0.5 );
        // A tetrahedral block must give 4 shared vertices, one per unique vertex of the model,
        // rather than a separate copy for each triangle corner.
        const BRepGridMetric metric{ grid, 1., fixture.model };
        const auto boundary =
            metric.block_boundary_surface( fixture.model.block( fixture.block ) );
        EXPECT_EQ( boundary->nb_vertices(), 4u );
        ASSERT_EQ( boundary->nb_polygons(), 4u );
        // Closed and consistently oriented: every edge has a neighbour
        // running it the other way.
        for( index_t t = 0; t < 4; t++ )
        {
            for( const local_index_t e : { 0, 1, 2 } )
            {
                EXPECT_TRUE( boundary->polygon_adjacent( PolygonEdge{ t, e } ).has_value() );
            }
        }
        EXPECT_TRUE( test::is_valid_triangulated_surface( *boundary ) );
    }
} // namespace
