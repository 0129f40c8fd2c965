/*
 * Builds a 3D grid metric for a BRep model from per-block size constraints, behind a pimpl whose
 * Impl reuses the generic MetricConstraintsImpl for BRep. create_grid_metric starts every cell of
 * the current grid at the default value. It then checks that each constrained block exists, and
 * hands each constrained block's rasterized boundary to lower_cells_value with that block's value.
 */
#include <simplex/metric/brep_metric_constraints.hpp>

#include <openorvane/basic/algorithm.hpp>
#include <openorvane/mesh/grid_rasterization.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/block.hpp>
#include <openorvane/model/brep.hpp>

#include <simplex/metric/brep_grid_metric.hpp>

namespace orvane
{
    BRepMetricConstraints::BRepMetricConstraints( const BRep& model )
        : impl_( std::make_unique< Impl >( model ) )
    {
    }

    // Defaulted here, where Impl is a complete type, so the unique_ptr member can destroy it.
    BRepMetricConstraints::~BRepMetricConstraints() = default;

    BRepMetricConstraints::Impl& BRepMetricConstraints::impl()
    {
        return *impl_;
    }

    const BRepMetricConstraints::Impl& BRepMetricConstraints::impl() const
    {
        return *impl_;
    }

    BRepMetricConstraints::Impl::Impl( const BRep& model )
        : internal::MetricConstraintsImpl< BRep >( model )
    {
    }

    BRepMetricConstraints::Impl::~Impl() = default;

    std::unique_ptr< GridMetric< 3 > > BRepMetricConstraints::Impl::create_grid_metric(
        double default_value )
    {
        auto metric =
            std::make_unique< BRepGridMetric >( current_grid(), default_value, model() );
        // A constraint on a block the model does not hold fails as a lookup
        // (std::out_of_range); the others are written in model order.
        for( const auto& entry : block_constraints() )
        {
            // Only the throwing lookup matters; the returned block is discarded.
            static_cast< void >( model().block( entry.first ) );
        }
        for( const auto& block : model().blocks() )
        {
            const auto found = block_constraints().find( block.id() );
            // Blocks without a constraint leave their cells unchanged.
            if( found == block_constraints().end() )
            {
                continue;
            }
            const auto boundary = metric->block_boundary_surface( block );
            // The closed boundary surface is rasterized into grid cells, and only those cells get
            // the block's constraint.
            metric->lower_cells_value(
                rasterize_closed_surface( current_grid(), *boundary ), found->second );
        }
        return metric;
    }
} // namespace orvane
