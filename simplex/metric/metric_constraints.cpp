/*
 * Collects target sizes set for model components (corners, lines, surfaces, blocks) and for free
 * meshes (point sets, curves, triangulated surfaces), then turns them into one metric.
 * setup_metric() chooses a ConstantMetric when nothing is constrained and no line is shorter than
 * the default. Otherwise it caps line constraints at line lengths, builds a grid sized on the
 * smallest constraint, lowers the cells under each constrained mesh and grades the result. The
 * impl owns both the grid and the metric that reads it, and drops or replaces the metric before
 * the grid each time. Free meshes are kept as pointers.
 */
#include <simplex/metric/metric_constraints.hpp>

#include <algorithm>
#include <cmath>
#include <string_view>

#include <openorvane/basic/algorithm.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/basic/progress_logger.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/corner.hpp>
#include <openorvane/model/line.hpp>
#include <openorvane/model/surface.hpp>

#include <simplex/metric/constant_metric.hpp>

namespace
{
    using namespace orvane;

    // Sum of the edge lengths; a curve with no edges gives 0.
    double total_length( const EdgedCurve< 3 >& curve )
    {
        double length{ 0 };
        for( index_t edge = 0; edge < curve.nb_edges(); edge++ )
        {
            length += curve.edge_length( edge );
        }
        return length;
    }

    // Warning for a model component, named by its uuid, whose constraint is at or below the cell
    // size.
    void warn_component_clamp(
        std::string_view type, const uuid& id, double value, double cell_size )
    {
        Logger::log_warn( "The value of the metric for ", type, ": ", id.string(),
            " is: ", value, " so less than the size of a cell: ", cell_size,
            ". This metric value will therefore be replaced locally by the "
            "cell size." );
    }

    /// The value written for a free-mesh constraint: the cell size when it
    /// is larger than the constraint, with a warning.
    double free_mesh_value( std::string_view type, double value, double cell_size )
    {
        // Unlike the component clamp in create_metric, a value equal to the cell size passes
        // without a warning.
        if( cell_size > value )
        {
            Logger::log_warn( "The value of the metric for one ", type, " is: ", value,
                " so less than the size of a cell: ", cell_size,
                ". This metric value will therefore be replaced locally by the "
                "cell size." );
            return cell_size;
        }
        return value;
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        // Keeps the model by reference and reads its bounding box once; every grid is later built
        // over this box.
        template < typename Model >
        MetricConstraintsImpl< Model >::MetricConstraintsImpl( const Model& model )
            : model_( model ), box_( model.bounding_box() )
        {
        }

        template < typename Model >
        MetricConstraintsImpl< Model >::~MetricConstraintsImpl()
        {
            // The metric reads the grid: release it first.
            metric_.reset();
            grid_.reset();
        }

        template < typename Model >
        void MetricConstraintsImpl< Model >::set_default_metric( double value )
        {
            // The negated comparison also rejects NaN, and the bound is strict, so
            // MIN_DEFAULT_METRIC itself is refused; infinities fail isfinite.
            if( !std::isfinite( value ) || !( value > MIN_DEFAULT_METRIC ) )
            {
                throw OpenOrvaneException{
                    "[MetricConstraints] Metric should be larger than epsilon, "
                    "provided ",
                    value };
            }
            default_metric_ = value;
        }

        template < typename Model >
        double MetricConstraintsImpl< Model >::default_metric() const
        {
            return default_metric_;
        }

        template < typename Model >
        double MetricConstraintsImpl< Model >::gradation() const
        {
            return gradation_;
        }

        template < typename Model >
        void MetricConstraintsImpl< Model >::set_corner_constraint(
            const uuid& corner, double value )
        {
            // Setting the same component again replaces its earlier value; the same holds for
            // lines, surfaces and blocks.
            corner_constraints_[corner] = value;
        }

        template < typename Model >
        void MetricConstraintsImpl< Model >::set_line_constraint(
            const uuid& line, double value )
        {
            line_constraints_[line] = value;
        }

        template < typename Model >
        void MetricConstraintsImpl< Model >::set_surface_constraint(
            const uuid& surface, double value )
        {
            surface_constraints_[surface] = value;
        }

        template < typename Model >
        void MetricConstraintsImpl< Model >::set_block_constraint(
            const uuid& block, double value )
        {
            block_constraints_[block] = value;
        }

        template < typename Model >
        std::optional< double > MetricConstraintsImpl< Model >::line_constraint(
            const uuid& line ) const
        {
            // Empty for a line with no constraint; after constrain_short_lines it also reports the
            // lengths added for short lines.
            const auto found = line_constraints_.find( line );
            if( found == line_constraints_.end() )
            {
                return std::nullopt;
            }
            return found->second;
        }

        template < typename Model >
        void MetricConstraintsImpl< Model >::add_point_set_constraint(
            const PointSet< 3 >& points, double value )
        {
            // Stores the address, so the point set must stay alive for every later create_metric
            // call; adding the same mesh twice keeps both entries.
            point_set_constraints_.emplace_back( &points, value );
        }

        template < typename Model >
        void MetricConstraintsImpl< Model >::add_edged_curve_constraint(
            const EdgedCurve< 3 >& curve, double value )
        {
            edge_curve_constraints_.emplace_back( &curve, value );
        }

        template < typename Model >
        void MetricConstraintsImpl< Model >::add_triangulated_surface_constraint(
            const TriangulatedSurface< 3 >& surface, double value )
        {
            triangulated_surface_constraints_.emplace_back( &surface, value );
        }

        template < typename Model >
        std::optional< double > MetricConstraintsImpl< Model >::constant_metric() const
        {
            // Any constraint, even one equal to the default, rules out the constant metric.
            if( !corner_constraints_.empty() || !line_constraints_.empty()
                || !surface_constraints_.empty() || !block_constraints_.empty()
                || !point_set_constraints_.empty() || !edge_curve_constraints_.empty()
                || !triangulated_surface_constraints_.empty() )
            {
                return std::nullopt;
            }
            for( const auto& line : model_.lines() )
            {
                // A line shorter than the default would need the length constraint that
                // constrain_short_lines adds, which a constant value cannot carry.
                if( total_length( line.mesh() ) < default_metric_ )
                {
                    return std::nullopt;
                }
            }
            return default_metric_;
        }

        template < typename Model >
        void MetricConstraintsImpl< Model >::constrain_short_lines()
        {
            for( const auto& line : model_.lines() )
            {
                const auto length = total_length( line.mesh() );
                const auto found = line_constraints_.find( line.id() );
                if( found != line_constraints_.end() )
                {
                    // An explicit constraint is capped at the line length; e.g. length 2 with
                    // constraint 5 becomes 2, and constraint 1 stays 1.
                    found->second = std::min( length, found->second );
                }
                else if( length < default_metric_ )
                {
                    // Only lines strictly shorter than the default get an entry; a line at least
                    // as long as the default stays unconstrained.
                    Logger::log_warn( "The length of one Line is less than the "
                                      "default metric, so the constraint will "
                                      "take the value of this length." );
                    line_constraints_.emplace( line.id(), length );
                }
            }
        }

        template < typename Model >
        double MetricConstraintsImpl< Model >::smallest_constraint( double start ) const
        {
            // The caller's start is the bound, so with no constraints at all it comes back
            // unchanged; an explicit 0 constraint yields 0.
            for( const auto* map : { &corner_constraints_, &line_constraints_,
                     &surface_constraints_, &block_constraints_ } )
            {
                for( const auto& entry : *map )
                {
                    start = std::min( start, entry.second );
                }
            }
            for( const auto& entry : point_set_constraints_ )
            {
                start = std::min( start, entry.second );
            }
            for( const auto& entry : edge_curve_constraints_ )
            {
                start = std::min( start, entry.second );
            }
            for( const auto& entry : triangulated_surface_constraints_ )
            {
                start = std::min( start, entry.second );
            }
            return start;
        }

        template < typename Model >
        double MetricConstraintsImpl< Model >::largest_constraint( double start ) const
        {
            // Same scan as smallest_constraint with max; create_metric starts it from 0, so with
            // no constraints the result is 0.
            for( const auto* map : { &corner_constraints_, &line_constraints_,
                     &surface_constraints_, &block_constraints_ } )
            {
                for( const auto& entry : *map )
                {
                    start = std::max( start, entry.second );
                }
            }
            for( const auto& entry : point_set_constraints_ )
            {
                start = std::max( start, entry.second );
            }
            for( const auto& entry : edge_curve_constraints_ )
            {
                start = std::max( start, entry.second );
            }
            for( const auto& entry : triangulated_surface_constraints_ )
            {
                start = std::max( start, entry.second );
            }
            return start;
        }

        template < typename Model >
        index_t MetricConstraintsImpl< Model >::nb_written_constraints() const
        {
            // One progress step per entry that create_metric writes to the grid, matching the
            // increments in its loops.
            return static_cast< index_t >( corner_constraints_.size()
                                           + line_constraints_.size()
                                           + surface_constraints_.size()
                                           + point_set_constraints_.size()
                                           + edge_curve_constraints_.size()
                                           + triangulated_surface_constraints_.size() );
        }

        template < typename Model >
        std::unique_ptr< GridMetric< 3 > > MetricConstraintsImpl< Model >::create_metric()
        {
            // The extra step counts building the grid and the metric.
            ProgressLogger logger{ "Creating GridMetric", nb_written_constraints() + 1 };
            // A default of 0 leaves only the constraints to bound the target. Example: default 0
            // with constraints 3 and 5 gives 3; default 4 with constraint 5 gives 4.
            const auto target = smallest_constraint(
                default_metric_ == 0 ? MAX_DOUBLE : default_metric_ );
            // Built before the old metric is dropped, so an exception here leaves the previous
            // grid and metric as they were.
            auto grid = build_grid_from_bbox_target_length_and_maximum_cell_number(
                box_, target, MAX_NB_CELLS );
            // A metric made earlier reads the old grid: it goes first.
            metric_.reset();
            // The old grid is freed here, after the metric that read it.
            grid_ = std::move( grid );
            const auto default_value =
                default_metric_ == 0 ? largest_constraint( 0. ) : default_metric_;
            auto metric = create_grid_metric( default_value );
            logger.increment();

            double cell_size{ MAX_DOUBLE };
            // The smallest cell length over the three axes is the floor for every value written
            // below.
            for( const index_t d : { 0u, 1u, 2u } )
            {
                cell_size = std::min( cell_size, grid_->cell_length_in_direction( d ) );
            }
            Logger::log_warn( "If the value of the metric is less than the size "
                              "of a cell, it is currently replaced locally by "
                              "the cell size. " );
            // A constraint on a component the model does not hold fails as
            // a lookup (std::out_of_range) before anything is written.
            for( const auto& entry : corner_constraints_ )
            {
                static_cast< void >( model_.corner( entry.first ) );
            }
            for( const auto& entry : line_constraints_ )
            {
                static_cast< void >( model_.line( entry.first ) );
            }
            for( const auto& entry : surface_constraints_ )
            {
                static_cast< void >( model_.surface( entry.first ) );
            }
            // Model order keeps the warnings in the same order on every run,
            // whatever uuids the components were given.
            const auto clamp = [cell_size]( std::string_view type, const uuid& id,
                                   double value ) {
                // A value equal to the cell size also warns; the written value is never below the
                // cell size. Example: cell size 0.5 with constraint 0.2 writes 0.5.
                if( cell_size >= value )
                {
                    warn_component_clamp( type, id, value, cell_size );
                }
                return std::max( cell_size, value );
            };
            for( const auto& corner : model_.corners() )
            {
                const auto found = corner_constraints_.find( corner.id() );
                if( found == corner_constraints_.end() )
                {
                    continue;
                }
                const auto value = clamp( "corner", corner.id(), found->second );
                // Lowering only decreases cells, so where constraints overlap, the smallest
                // written value wins whatever the loop order.
                metric->lower_vertices_value( corner.mesh(), value );
                logger.increment();
            }
            for( const auto& line : model_.lines() )
            {
                const auto found = line_constraints_.find( line.id() );
                if( found == line_constraints_.end() )
                {
                    continue;
                }
                const auto value = clamp( "line", line.id(), found->second );
                metric->lower_curve_value( line.mesh(), value );
                logger.increment();
            }
            for( const auto& surface : model_.surfaces() )
            {
                const auto found = surface_constraints_.find( surface.id() );
                if( found == surface_constraints_.end() )
                {
                    continue;
                }
                const auto value = clamp( "surface", surface.id(), found->second );
                metric->lower_surface_value( surface.mesh(), value );
                logger.increment();
            }
            // Free meshes are written in the order they were added, after all model components.
            for( const auto& [points, value] : point_set_constraints_ )
            {
                metric->lower_vertices_value(
                    *points, free_mesh_value( "point_set", value, cell_size ) );
                logger.increment();
            }
            for( const auto& [curve, value] : edge_curve_constraints_ )
            {
                metric->lower_curve_value(
                    *curve, free_mesh_value( "edge_curve", value, cell_size ) );
                logger.increment();
            }
            for( const auto& [surface, value] : triangulated_surface_constraints_ )
            {
                metric->lower_surface_value(
                    *surface, free_mesh_value( "triangulated_surface", value, cell_size ) );
                logger.increment();
            }
            // Returned ungraded; setup_metric grades it with optimize before storing it.
            return metric;
        }

        template < typename Model >
        const Metric< 3 >& MetricConstraintsImpl< Model >::setup_metric()
        {
            if( const auto constant = constant_metric() )
            {
                // This path builds no grid, and grid_ is left as it was.
                metric_ = std::make_unique< ConstantMetric< 3 > >( *constant );
                return *metric_;
            }
            // Must run before create_metric: the capped line lengths take part in the smallest
            // constraint that sizes the grid.
            constrain_short_lines();
            auto grid_metric = create_metric();
            // Grading runs once every constraint is written, so it spreads out from the final
            // minima.
            grid_metric->optimize( gradation_ );
            // The new metric reads grid_, which create_metric has already replaced.
            metric_ = std::move( grid_metric );
            return *metric_;
        }

        template < typename Model >
        const Metric< 3 >& MetricConstraintsImpl< Model >::metric() const
        {
            // metric() only reads; setup_metric must run before it.
            if( !metric_ )
            {
                throw OpenOrvaneException{
                    "[MetricConstraints::metric] No metric has been set up" };
            }
            return *metric_;
        }

        template < typename Model >
        const LightRegularGrid< 3 >* MetricConstraintsImpl< Model >::grid() const
        {
            // Null until create_metric has run; it stays set after a later setup picks a constant
            // metric.
            return grid_.get();
        }

        template < typename Model >
        std::unique_ptr< GridMetric< 3 > > MetricConstraintsImpl< Model >::create_grid_metric(
            double default_value )
        {
            return std::make_unique< GridMetric< 3 > >( *grid_, default_value );
        }

        template < typename Model >
        const Model& MetricConstraintsImpl< Model >::model() const
        {
            return model_;
        }

        template < typename Model >
        const absl::flat_hash_map< uuid, double >&
            MetricConstraintsImpl< Model >::block_constraints() const
        {
            return block_constraints_;
        }

        template < typename Model >
        const LightRegularGrid< 3 >& MetricConstraintsImpl< Model >::current_grid() const
        {
            // Dereferences grid_ with no check, so it is only valid once create_metric has run.
            return *grid_;
        }

        // Compiles the template for BRep models only; other model types get no definitions from
        // this file.
        template class MetricConstraintsImpl< BRep >;
    } // namespace internal
} // namespace orvane
