#include <simplex/surface/surface_remeshing_driver.hpp>

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/identifier.hpp>
#include <openorvane/basic/progress_logger.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/brep_builder.hpp>

#include <core_support/free_memory.hpp>
#include <core_support/located_failure.hpp>

#include <simplex/remeshing_data.hpp>
#include <simplex/surface/surface_remesher_3d.hpp>

namespace orvane
{
    namespace internal
    {
        namespace
        {
            /// Empties the input surface and frees its storage. Its remeshing
            /// cuts it along every output triangle and leaves the replaced
            /// polygons in it: by the end it holds several times the polygons
            /// it had. It is emptied in place, by copying an empty mesh of the
            /// same identity into it, so that the objects that refer to the
            /// mesh or to its attribute managers (the input modifier's) stay
            /// valid.
            void release_input_surface(
                RemeshingData< BRep >& data, const Surface< 3 >& surface )
            {
                auto& mesh = dynamic_cast< TriangulatedSurface< 3 >& >(
                    data.input_builder.modifiable_surface( surface.id() ).get_modifiable_mesh() );
                const auto emptied = TriangulatedSurface< 3 >::create( mesh.impl_name() );
                IdentifierBuilder identifier{ *emptied };
                identifier.set_id( mesh.id() );
                identifier.set_name( mesh.name() );
                TriangulatedSurfaceBuilder< 3 >::create( mesh )->copy( *emptied );
            }

            /// Input polygons from which a surface's remeshing, once ended,
            /// hands its freed memory back to the system.
            constexpr index_t LARGE_SURFACE_POLYGONS = 5000;

            /// Hands the free heap pages back to the system after the
            /// remeshing of a large surface, when surfaces are remeshed side
            /// by side: what a task frees stays in the heap of its thread's
            /// arena, where the tasks still running on other threads cannot
            /// reuse it.
            void release_task_memory( index_t nb_input_polygons )
            {
                if( nb_input_polygons >= LARGE_SURFACE_POLYGONS )
                {
                    release_free_memory_of_pool();
                }
            }
        } // namespace

        std::vector< index_t > largest_surfaces_first(
            const RemeshingData< BRep >& data, absl::Span< const uuid > surfaces )
        {
            std::vector< index_t > polygons( surfaces.size() );
            std::vector< index_t > order( surfaces.size() );
            for( index_t k = 0; k < surfaces.size(); k++ )
            {
                polygons[k] = data.input.surface( surfaces[k] ).mesh().nb_polygons();
                order[k] = k;
            }
            std::stable_sort( order.begin(), order.end(), [&polygons]( index_t a, index_t b ) {
                return polygons[a] > polygons[b];
            } );
            return order;
        }

        void remesh_surfaces( RemeshingData< BRep >& data )
        {
            absl::InlinedVector< uuid, 16 > surfaces;
            surfaces.reserve( data.input.nb_surfaces() );
            for( const auto& surface : data.input.surfaces() )
            {
                surfaces.push_back( surface.id() );
            }
            remesh_listed_surfaces( data, surfaces );
        }

        void remesh_listed_surfaces(
            RemeshingData< BRep >& data, absl::Span< const uuid > surfaces )
        {
            remesh_listed_surfaces( data, surfaces,
                []( RemeshingData< BRep >& remeshing_data, const Surface< 3 >& surface ) {
                    return std::unique_ptr< SurfaceRemesher< RemeshingData< BRep > > >{
                        std::make_unique< SurfaceRemesher3D >( remeshing_data, surface )
                    };
                } );
        }

        void remesh_listed_surfaces( RemeshingData< BRep >& data,
            absl::Span< const uuid > surfaces,
            const SurfaceRemesherMaker& make_remesher )
        {
            ProgressLogger logger{ "Remeshing Surfaces",
                static_cast< index_t >( surfaces.size() ) };
            // Task k stays surface k of the list, whatever order the tasks
            // start in: the results are registered in list order.
            std::vector< async::Task< RemeshedComponent > > tasks( surfaces.size() );
            // The order only matters to tasks that run side by side. On one
            // thread they keep the list order, which also keeps the peak
            // memory of a serial run as it was: that order decides which
            // remeshed surfaces are alive while the largest one is remeshed.
            std::vector< index_t > order( surfaces.size() );
            std::iota( order.begin(), order.end(), index_t{ 0 } );
            if( tbb::this_task_arena::max_concurrency() > 1 )
            {
                order = largest_surfaces_first( data, surfaces );
            }
            for( const auto k : order )
            {
                const auto& surface = data.input.surface( surfaces[k] );
                tasks[k] = async::spawn( [&data, &surface, &logger, &make_remesher] {
                    return remesh_surface_task( data, surface, logger, make_remesher );
                } );
            }
            async::when_all( std::move( tasks ) )
                .then( [&data]( std::vector< async::Task< RemeshedComponent > >&& ended ) {
                    collect_remeshed_surfaces( data, ended );
                } )
                .get();
        }

        RemeshedComponent remesh_surface_task( RemeshingData< BRep >& data,
            const Surface< 3 >& surface,
            ProgressLogger& logger,
            const SurfaceRemesherMaker& make_remesher )
        {
            const auto nb_input_polygons = surface.mesh().nb_polygons();
            auto result = [&] {
                try
                {
                    auto remesher = make_remesher( data, surface );
                    return remesher->remesh();
                }
                catch( ... )
                {
                    // Located on the surface, at its first polygon: the
                    // caller can name the input the surface came from.
                    const auto& mesh = surface.mesh();
                    std::optional< Point< 3 > > point;
                    if( mesh.nb_polygons() > 0 )
                    {
                        point = mesh.polygon_barycenter( 0 );
                    }
                    rethrow_located( surface.id(), std::move( point ) );
                }
            }();
            if( data.release_remeshed_surfaces )
            {
                release_input_surface( data, surface );
            }
            release_task_memory( nb_input_polygons );
            logger.increment();
            return result;
        }

        void collect_remeshed_surfaces(
            RemeshingData< BRep >& data, std::vector< async::Task< RemeshedComponent > >& tasks )
        {
            for( auto& task : tasks )
            {
                // The first failure in surface order leaves here: the
                // surfaces before it stay registered, the later ones are
                // dropped.
                const auto result = task.get();
                register_unique_vertices( data.output_builder, result );
            }
        }
    } // namespace internal
} // namespace orvane
