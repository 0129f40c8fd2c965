/*
 * Builds a one-surface model from a seeded bumpy height field, splits it at a feature angle and
 * remeshes it under a metric whose default is the surface's own edge length. A second function
 * gathers the faults of a model: its model problems first, then its crossing triangle pairs. Tests
 * remesh with the first function and check the result with the second.
 */
#include <tests/simplex/surface/bumpy_remeshing.hpp>

#include <conversion/conversion_model_library.hpp>
#include <conversion/feature_angle_split.hpp>
#include <conversion/model_builder_from_meshes.hpp>

#include <simplex/brep_remesher.hpp>
#include <simplex/metric/brep_metric_constraints.hpp>
#include <simplex/metric/metric.hpp>

#include <tests/support/brep_checks.hpp>
#include <tests/support/bumpy_surfaces.hpp>
#include <tests/support/triangle_crossings.hpp>

namespace orvane
{
    namespace test
    {
        BRep remesh_bumpy_surface( std::uint64_t seed, double angle, index_t n )
        {
            ConversionModelLibrary::initialize();
            const auto surface = bumpy_height_field( seed, n );
            const std::vector< const SurfaceMesh< 3 >* > meshes{ surface.mesh.get() };
            // Only the model, the first member of each returned tuple, is kept.
            auto built = std::get< 0 >( detail::build_brep_from_meshes( {}, {}, meshes ) );
            auto split = std::get< 0 >( detail::split_brep_by_feature_angle( built, angle ) );
            // The constraints read the split model, so it is moved into remesh_brep only after
            // setup_metric has run.
            BRepMetricConstraints::Impl constraints{ split };
            constraints.set_default_metric( surface.edge_length );
            const auto& metric = constraints.setup_metric();
            // The metric is a reference into constraints, which lives until this call returns.
            return remesh_brep( std::move( split ), metric, BRepRemeshOptions{} ).first;
        }

        std::vector< std::string > bumpy_surface_problems( const BRep& model )
        {
            auto problems = brep_problems( model );
            const auto crossings = crossing_triangle_pairs( model );
            problems.insert( problems.end(), crossings.begin(), crossings.end() );
            return problems;
        }
    } // namespace test
} // namespace orvane
