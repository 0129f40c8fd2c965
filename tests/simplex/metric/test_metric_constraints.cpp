/*
 * Tests BRepMetricConstraints::Impl, which turns a BRep's default size and its per-component
 * constraints into a metric. The default must be set first and must be finite and above epsilon.
 * With no constraint and no line shorter than the default, the result is a ConstantMetric and no
 * grid. Otherwise a grid is built over the model's box, constraints and short lines are written
 * into its cells, and values not above the cell size are clamped with a logged message.
 * setup_metric's result is graded, while create_metric's leaves untouched cells at
 * NO_SIZE_REQUESTED. Results are checked through captured log messages, the grid and point
 * queries.
 */
#include <simplex/metric/brep_metric_constraints.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/brep_builder.hpp>
#include <openorvane/model/model_library.hpp>

#include <simplex/metric/brep_grid_metric.hpp>
#include <simplex/metric/constant_metric.hpp>

#include <tests/support/brep_fixtures.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace
{
    using namespace orvane;
    using Constraints = BRepMetricConstraints::Impl;

    // These are the exact texts the warnings are counted by, including the trailing space at the
    // end of the second one.
    constexpr const char* SHORT_LINE_WARNING =
        "The length of one Line is less than the default metric, so the "
        "constraint will take the value of this length.";
    constexpr const char* CELL_SIZE_WARNING =
        "If the value of the metric is less than the size of a cell, it is "
        "currently replaced locally by the cell size. ";

    /// Lets info messages through for the progress lines.
    class InfoLevel
    {
    public:
        // Saves the current level before raising it to info, so the destructor restores it and
        // later tests keep their own level.
        InfoLevel() : previous_( Logger::level() )
        {
            Logger::set_level( Logger::Level::info );
        }
        ~InfoLevel()
        {
            Logger::set_level( previous_ );
        }

    private:
        Logger::Level previous_;
    };

    std::size_t nb_messages_starting_with(
        const LoggerCapture& capture, const std::string& prefix )
    {
        std::size_t count{ 0 };
        for( const auto& message : capture.messages() )
        {
            // rfind starting at position 0 can only match at the start, so this tests for the
            // prefix; the bool adds 0 or 1.
            count += message.text.rfind( prefix, 0 ) == 0;
        }
        return count;
    }

    TEST( MetricConstraints, DefaultMetricMustBeAFiniteNumberAboveEpsilon )
    {
        const auto fixture = test::two_surfaces_sharing_a_line();
        Constraints constraints{ fixture.model };
        // Each refused value is paired with the text the error must show for it. Zero, negatives,
        // NaN and infinity are refused as well as 1e-6, while 1.1e-6 below is accepted.
        const std::vector< std::pair< double, std::string > > refused{
            { 1e-6, "1e-06" }, { 0., "0" }, { -2., "-2" },
            { std::numeric_limits< double >::quiet_NaN(), "nan" },
            { std::numeric_limits< double >::infinity(), "inf" } };
        for( const auto& [value, text] : refused )
        {
            try
            {
                constraints.set_default_metric( value );
                // Reaching this line means the value was accepted.
                ADD_FAILURE() << "accepted " << text;
            }
            catch( const OpenOrvaneException& error )
            {
                EXPECT_EQ( std::string{ error.what() },
                    "[MetricConstraints] Metric should be larger than epsilon, "
                    "provided "
                        + text );
            }
        }
        // The failed sets leave the default at its initial 0.
        EXPECT_EQ( constraints.default_metric(), 0. );
        EXPECT_NO_THROW( constraints.set_default_metric( 1.1e-6 ) );
        EXPECT_EQ( constraints.default_metric(), 1.1e-6 );
        // The gradation is 1.2 without any call to set it.
        EXPECT_EQ( constraints.gradation(), 1.2 );
    }

    TEST( MetricConstraints, ConstantWhenNoLineIsShorterThanTheDefault )
    {
        // The fixture's line is 1 long.
        const auto fixture = test::two_surfaces_sharing_a_line();
        // A default equal to the line's length of 1 still gives a constant metric: only a line
        // strictly shorter than the default calls for a grid.
        for( const double default_metric : { 0.5, 1. } )
        {
            Constraints constraints{ fixture.model };
            constraints.set_default_metric( default_metric );
            EXPECT_EQ( constraints.constant_metric(), default_metric );
            // setup_metric returns a ConstantMetric holding the default and builds no grid.
            const auto* constant =
                dynamic_cast< const ConstantMetric< 3 >* >( &constraints.setup_metric() );
            ASSERT_NE( constant, nullptr );
            EXPECT_EQ( constant->value(), default_metric );
            EXPECT_EQ( constraints.grid(), nullptr );
        }
        // Any constraint calls for a grid.
        Constraints constrained{ fixture.model };
        constrained.set_default_metric( 0.5 );
        constrained.set_surface_constraint( fixture.surface0, 2. );
        EXPECT_FALSE( constrained.constant_metric().has_value() );
        // So does an empty model's absence of lines not: it is constant.
        const BRep empty;
        Constraints nothing{ empty };
        nothing.set_default_metric( 3. );
        EXPECT_EQ( nothing.constant_metric(), 3. );
    }

    TEST( MetricConstraints, ShortLineGivesAGradedGridMetricWithOneWarning )
    {
        const auto fixture = test::two_surfaces_sharing_a_line();
        Constraints constraints{ fixture.model };
        // A default of 4 is longer than the line of 1, so the line counts as short and a grid is
        // needed.
        constraints.set_default_metric( 4. );
        EXPECT_FALSE( constraints.constant_metric().has_value() );
        LoggerCapture capture;
        // setup_metric warns once about the short line and sets the line's constraint to its
        // length. It warns once more because that constraint, 1, does not exceed the single cell's
        // size.
        const auto& metric = constraints.setup_metric();
        EXPECT_EQ( capture.count( Logger::Level::warn, SHORT_LINE_WARNING ), 1u );
        EXPECT_EQ( capture.count( Logger::Level::warn, CELL_SIZE_WARNING ), 1u );
        EXPECT_EQ( constraints.line_constraint( fixture.line ), 1. );
        ASSERT_NE( dynamic_cast< const BRepGridMetric* >( &metric ), nullptr );
        ASSERT_NE( constraints.grid(), nullptr );
        // The box is the unit cube and the target is 1: one cell, whose size
        // equals the line's constraint (warned about, written unchanged).
        EXPECT_EQ( constraints.grid()->nb_cells(), 1u );
        // Each clamped line logs one message with this prefix, followed by the line's id.
        EXPECT_EQ( nb_messages_starting_with( capture, "The value of the metric for line: " ), 1u );
        EXPECT_EQ( metric.point_metric( Point< 3 >{ { 0.5, 0., 0. } } ), 1. );
        // Outside the grid, the default.
        EXPECT_EQ( metric.point_metric( Point< 3 >{ { 3., 0., 0. } } ), 4. );
    }

    TEST( MetricConstraints, ShortLinesTightenExistingConstraints )
    {
        const auto fixture = test::two_surfaces_sharing_a_line();
        const std::vector< std::pair< double, double > > cases{
            { 1.5, 1. }, { 0.3, 0.3 }, { 1., 1. } };
        for( const auto& [given, expected] : cases )
        {
            Constraints constraints{ fixture.model };
            constraints.set_default_metric( 2. );
            constraints.set_line_constraint( fixture.line, given );
            LoggerCapture capture;
            constraints.constrain_short_lines();
            EXPECT_EQ( constraints.line_constraint( fixture.line ), expected );
            // A line that already has a constraint is tightened without the short-line warning,
            // even when its value drops.
            EXPECT_EQ( capture.count( Logger::Level::warn, SHORT_LINE_WARNING ), 0u );
        }
    }

    TEST( MetricConstraints, ConstraintsBelowTheCellSizeAreClampedWithAWarning )
    {
        // A large box and a tiny constraint: the cap on the cell count makes
        // the cells larger than the constraint.
        OpenOrvaneModelLibrary::initialize();
        // The 0.5-long line carries the 0.01 constraint. The other line reaches (500, 500, 500)
        // only to make the box large.
        BRep model;
        BRepBuilder builder{ model };
        builder.create_unique_vertices( 4 );
        const auto line = test::add_linked_line( model,
            { Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 0.5, 0., 0. } } }, { 0, 1 } );
        test::add_linked_line( model,
            { Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 500., 500., 500. } } }, { 2, 3 } );
        test::initialize_surface_meshes();
        auto points = PointSet< 3 >::create();
        PointSetBuilder< 3 >::create( *points )->create_point( Point< 3 >{ { 400., 400., 400. } } );
        Constraints constraints{ model };
        constraints.set_default_metric( 100. );
        constraints.set_line_constraint( line, 0.01 );
        constraints.add_point_set_constraint( *points, 0.02 );
        LoggerCapture capture;
        const auto metric = constraints.create_metric();
        const auto& grid = *constraints.grid();
        // The cell count stays within 10 000 000 however small the constraints are, and that cap
        // is what forces the cells above 0.02.
        EXPECT_LE( grid.nb_cells(), 10'000'000u );
        // The smallest of the three cell lengths is the clamped value that both constraints must
        // read.
        double cell_size = grid.cell_length_in_direction( 0 );
        for( const index_t d : { 1u, 2u } )
        {
            cell_size = std::min( cell_size, grid.cell_length_in_direction( d ) );
        }
        // Guards the premise: with cells finer than 0.02, nothing would be clamped.
        ASSERT_GT( cell_size, 0.02 );
        // Both the line's 0.01 and the point set's 0.02 are replaced by the cell size at their
        // locations.
        EXPECT_EQ( metric->point_metric( Point< 3 >{ { 0.25, 0., 0. } } ), cell_size );
        EXPECT_EQ( metric->point_metric( Point< 3 >{ { 400., 400., 400. } } ), cell_size );
        // Each clamp logs one message: the line's names its id string, and the point set's names
        // no id.
        EXPECT_EQ( nb_messages_starting_with( capture,
                       "The value of the metric for line: " + line.string() + " is: 0.01 "
                       "so less than the size of a cell: " ),
            1u );
        EXPECT_EQ( nb_messages_starting_with( capture,
                       "The value of the metric for one point_set is: 0.02 so less "
                       "than the size of a cell: " ),
            1u );
        // Untouched cells stay unset until optimised.
        EXPECT_EQ( metric->point_metric( Point< 3 >{ { 250., 10., 480. } } ), NO_SIZE_REQUESTED );
    }

    TEST( MetricConstraints, ClampWarningsFollowModelOrderAndUnknownComponentsFail )
    {
        // New models, hence new uuids, every time: the warnings of the
        // clamped lines come in the order the lines were added.
        OpenOrvaneModelLibrary::initialize();
        // Eight fresh models give eight sets of ids, so the order check cannot pass by an accident
        // of how one set of ids sorts.
        for( index_t attempt = 0; attempt < 8; attempt++ )
        {
            BRep model;
            BRepBuilder builder{ model };
            builder.create_unique_vertices( 8 );
            std::vector< uuid > lines;
            // Diagonals of the unit cube's slices: cells of exactly 0.5,
            // the value of every constraint, which then warns.
            for( index_t l = 0; l < 4; l++ )
            {
                // y takes the values 0, 1/3, 2/3 and 1, so the lines span the unit cube. The
                // cube's two cells of 0.5 per axis equal every constraint, so each constraint
                // warns.
                const auto y = static_cast< double >( l ) / 3.;
                lines.push_back( test::add_linked_line( model,
                    { Point< 3 >{ { 0., y, 0. } }, Point< 3 >{ { 1., y, 1. } } },
                    { 2 * l, 2 * l + 1 } ) );
            }
            Constraints constraints{ model };
            constraints.set_default_metric( 2. );
            // Constraints are set in reverse, so the warning order has to come from the model and
            // not from the order of the calls.
            for( auto l = lines.size(); l-- > 0; )
            {
                constraints.set_line_constraint( lines[l], 0.5 );
            }
            LoggerCapture capture;
            constraints.create_metric();
            std::vector< std::string > warned;
            for( const auto& message : capture.messages() )
            {
                if( message.text.rfind( "The value of the metric for line: ", 0 ) == 0 )
                {
                    // The prefix is 34 characters long, so the next 36 characters are the line's
                    // id string.
                    warned.push_back( message.text.substr( 34, 36 ) );
                }
            }
            std::vector< std::string > expected;
            for( const auto& line : lines )
            {
                expected.push_back( line.string() );
            }
            ASSERT_EQ( warned, expected ) << "attempt " << attempt;
            // A constraint naming no component of the model is a failed
            // lookup, as before.
            constraints.set_corner_constraint( uuid{}, 0.5 );
            // set_corner_constraint accepted the unknown id; the failure appears only when
            // create_metric looks it up.
            EXPECT_THROW( constraints.create_metric(), std::out_of_range );
        }
    }

    TEST( MetricConstraints, FreeMeshAtTheCellSizeIsWrittenWithoutWarning )
    {
        // Unit cube box, target 0.5 from the surface constraint: cells of
        // exactly 0.5.
        const auto fixture = test::two_surfaces_sharing_a_line();
        test::initialize_surface_meshes();
        auto points = PointSet< 3 >::create();
        PointSetBuilder< 3 >::create( *points )->create_point( Point< 3 >{ { 0.9, 0.9, 0.9 } } );
        Constraints constraints{ fixture.model };
        constraints.set_default_metric( 2. );
        // surface1's 0.5 sets the target, so the unit box gets cells of exactly 0.5.
        constraints.set_surface_constraint( fixture.surface1, 0.5 );
        constraints.add_point_set_constraint( *points, 0.5 );
        // Info level is needed for the progress messages checked at the end.
        InfoLevel info;
        LoggerCapture capture;
        const auto metric = constraints.create_metric();
        EXPECT_EQ( constraints.grid()->cell_length_in_direction( 0 ), 0.5 );
        // At equal size the surface constraint still logs its message, while the point set, also
        // 0.5, logs none.
        EXPECT_EQ( nb_messages_starting_with( capture, "The value of the metric for surface: " ), 1u );
        EXPECT_EQ( nb_messages_starting_with( capture, "The value of the metric for one point_set" ), 0u );
        EXPECT_EQ( metric->point_metric( Point< 3 >{ { 0.9, 0.9, 0.9 } } ), 0.5 );
        // surface1 lies in y = 0; the cells above y = 0.5 it does not touch.
        EXPECT_EQ( metric->point_metric( Point< 3 >{ { 0.2, 0.1, 0.2 } } ), 0.5 );
        EXPECT_EQ( metric->point_metric( Point< 3 >{ { 0.2, 0.9, 0.2 } } ), NO_SIZE_REQUESTED );
        // Two constraints plus the metric's creation.
        EXPECT_EQ( nb_messages_starting_with( capture, "Creating GridMetric started" ), 1u );
        // The loop keeps the result of the last completion message, which must report all three
        // steps.
        bool completed{ false };
        for( const auto& message : capture.messages() )
        {
            if( message.text.rfind( "Creating GridMetric completed", 0 ) == 0 )
            {
                completed = message.text.find( "(3/3 steps)" ) != std::string::npos;
            }
        }
        EXPECT_TRUE( completed );
    }

    TEST( MetricConstraints, BlockConstraintCoversTheBlockVolume )
    {
        const auto fixture = test::tetrahedron_model();
        Constraints constraints{ fixture.model };
        constraints.set_default_metric( 1. );
        // A block constraint of 0.05 sets the target, so the unit box gets 1 / 0.05 = 20 cells per
        // axis.
        constraints.set_block_constraint( fixture.block, 0.05 );
        const auto metric = constraints.create_metric();
        const auto& grid = *constraints.grid();
        // Target 0.05 over the unit box: cells of 0.05, none clamped.
        EXPECT_EQ( grid.nb_cells_in_direction( 0 ), 20u );
        // Points within the block, including one near the box's origin corner, read 0.05. (0.9,
        // 0.9, 0.9) lies in a cell the block does not reach, so it stays unset.
        EXPECT_EQ( metric->point_metric( Point< 3 >{ { 0.2, 0.2, 0.2 } } ), 0.05 );
        EXPECT_EQ( metric->point_metric( Point< 3 >{ { 0.01, 0.01, 0.01 } } ), 0.05 );
        EXPECT_EQ( metric->point_metric( Point< 3 >{ { 0.9, 0.9, 0.9 } } ), NO_SIZE_REQUESTED );
    }
    TEST( MetricConstraints, SizeAroundAShortLineGrowsByTheGradationPerUnitLength )
    {
        // A line 0.1 long in a box 10 wide, L = 1: the size is 0.1 at the
        // line and grows by (1.2 - 1) per unit of L1 distance (the grading
        // sweeps the three axes in turn), so it reaches L at 4.5 along an
        // axis and at 4.5 / sqrt 3 along a diagonal, and is L beyond.
        OpenOrvaneModelLibrary::initialize();
        BRep model;
        BRepBuilder builder{ model };
        builder.create_unique_vertices( 4 );
        test::add_linked_line( model,
            { Point< 3 >{ { 5., 5., 5. } }, Point< 3 >{ { 5.1, 5., 5. } } }, { 0, 1 } );
        // This line only stretches the box to [0, 10]^3. Its length, about 17.3, is not shorter
        // than the default of 1.
        test::add_linked_line( model,
            { Point< 3 >{ { 0., 0., 0. } }, Point< 3 >{ { 10., 10., 10. } } }, { 2, 3 } );
        test::initialize_surface_meshes();
        Constraints constraints{ model };
        constraints.set_default_metric( 1. );
        // setup_metric constrains the short line and grades the grid by itself, with no explicit
        // constraint set.
        const auto& metric = constraints.setup_metric();
        const auto cell = constraints.grid()->cell_length_in_direction( 0 );
        // Cells no larger than the line keep the sampling error within the slack below.
        ASSERT_LE( cell, 0.1 );
        // One cell of slack per axis between the cells and the points.
        const auto slack = 0.2 * 3 * cell + 1e-9;
        // For example, (0, 4.4, 0) gives 0.1 + 0.88 = 0.98, (0, 4.8, 0) gives 1.06 capped to 1,
        // and (1.5, 1.5, 1.5) reaches 1 exactly.
        const auto expected = []( double dx, double dy, double dz ) {
            return std::min( 1., 0.1 + 0.2 * ( dx + dy + dz ) );
        };
        struct Probe
        {
            double dx, dy, dz;
        };
        for( const auto& probe : std::vector< Probe >{ { 0, 0, 0 }, { 0, 0.5, 0 }, { 0, 2, 0 },
                 { 0, 0, 4 }, { 3, 0, 0 }, { 0, 4.4, 0 }, { 0, 4.8, 0 }, { 1, 1, 1 },
                 { 1.5, 1.5, 1.5 }, { 2.7, 2.7, 2.7 }, { 0, 3, 3 } } )
        {
            // Measured from the line's high end along +x, from its middle
            // along the other axes.
            const Point< 3 > point{ { 5.1 + probe.dx, 5.0 + probe.dy, 5.0 + probe.dz } };
            EXPECT_NEAR( metric.point_metric( point ), expected( probe.dx, probe.dy, probe.dz ),
                slack )
                << probe.dx << " " << probe.dy << " " << probe.dz;
        }
    }
} // namespace
