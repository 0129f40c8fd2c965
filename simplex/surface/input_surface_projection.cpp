#include <simplex/surface/input_surface_projection.hpp>

#include <tuple>

#include <oneapi/tbb/task_arena.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/model/brep.hpp>

#include <simplex/remeshing_data.hpp>

namespace
{
    using namespace orvane;

    Triangle< 3 > input_triangle( const std::vector< Point< 3 > >& points,
        const std::vector< std::array< index_t, 3 > >& triangles,
        index_t t )
    {
        const auto& corners = triangles[t];
        return Triangle< 3 >{ points[corners[0]], points[corners[1]], points[corners[2]] };
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        InputSurfaceProjection::InputSurfaceProjection( const RemeshingData< BRep >& data )
        {
            for( const auto& surface : data.input.surfaces() )
            {
                const auto& mesh = surface.mesh();
                const auto component = surface.component_id();
                const auto& type = component.type();
                if( mesh.nb_polygons() == 0 || !data.mappings.has_mapping_type( type )
                    || !data.mappings.at( type ).has_mapping_input( surface.id() ) )
                {
                    continue;
                }
                auto input = std::make_unique< Input >();
                input->points.reserve( mesh.nb_vertices() );
                for( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    input->points.push_back( mesh.point( v ) );
                }
                input->triangles.reserve( mesh.nb_polygons() );
                for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    // Polygons of more than three vertices as fans.
                    const auto first = mesh.polygon_vertex( { p, 0 } );
                    for( local_index_t v = 2; v < mesh.nb_polygon_vertices( p ); v++ )
                    {
                        input->triangles.push_back( { first,
                            mesh.polygon_vertex( { p, static_cast< local_index_t >( v - 1 ) } ),
                            mesh.polygon_vertex( { p, v } ) } );
                    }
                }
                inputs_.emplace( output_component_id( data, component ),
                    std::move( input ) );
            }
        }

        InputSurfaceProjection::~InputSurfaceProjection() = default;

        const AABBTree< 3 >& InputSurfaceProjection::locked_tree_of( const Input& input )
        {
            if( !input.tree )
            {
                // Isolated: while it waits for the pool, the thread building
                // the tree takes no task that could query this surface
                // again. The boxes are computed as the build asks for them
                // rather than listed first: the list, as large as the tree's
                // leaves, would stay beside the trees and the relaxation
                // while it is built.
                tbb::this_task_arena::isolate( [&input] {
                    input.tree.emplace( static_cast< index_t >( input.triangles.size() ),
                        [&input]( index_t t ) {
                            return input_triangle( input.points, input.triangles, t )
                                .bounding_box();
                        } );
                } );
            }
            return *input.tree;
        }

        const AABBTree< 3 >& InputSurfaceProjection::tree_of( const Input& input )
        {
            // The reference outlives the lock: only the thread relaxing the
            // surface queries or releases its tree, and a build ahead
            // never replaces a tree once made.
            const std::lock_guard< std::mutex > lock{ input.mutex };
            return locked_tree_of( input );
        }

        void InputSurfaceProjection::surface_relaxed( const uuid& surface ) const
        {
            const auto found = inputs_.find( surface );
            if( found == inputs_.end() )
            {
                return;
            }
            const auto& input = *found->second;
            const std::lock_guard< std::mutex > lock{ input.mutex };
            input.relaxed = true;
            input.tree.reset();
        }

        void InputSurfaceProjection::build_trees() const
        {
            std::vector< const Input* > inputs;
            inputs.reserve( inputs_.size() );
            for( const auto& entry : inputs_ )
            {
                inputs.push_back( entry.second.get() );
            }
            // Isolated: the thread waiting for the trees takes up no task of
            // the work running beside it.
            tbb::this_task_arena::isolate( [&inputs] {
                async::parallel_for(
                    0, static_cast< index_t >( inputs.size() ), [&inputs]( index_t i ) {
                        const auto& input = *inputs[i];
                        const std::lock_guard< std::mutex > lock{ input.mutex };
                        if( !input.relaxed )
                        {
                            static_cast< void >( locked_tree_of( input ) );
                        }
                    } );
            } );
        }

        std::optional< Point< 3 > > InputSurfaceProjection::closest_point(
            const uuid& surface, const Point< 3 >& point, double max_distance ) const
        {
            const auto found = inputs_.find( surface );
            if( found == inputs_.end() )
            {
                return std::nullopt;
            }
            const auto& input = *found->second;
            const auto triangle = [&input]( index_t t ) {
                return input_triangle( input.points, input.triangles, t );
            };
            const auto& tree = tree_of( input );
            const auto distance = [&triangle]( const Point< 3 >& query, index_t t ) {
                return std::get< 0 >( point_triangle_distance( query, triangle( t ) ) );
            };
            // Started at the limit, the search visits only the boxes within
            // it, and finds nothing when the input lies farther.
            const auto closest =
                detail::closest_element( tree, point, distance, NO_ID, max_distance );
            if( closest.first == NO_ID )
            {
                return std::nullopt;
            }
            return std::get< 1 >( point_triangle_distance( point, triangle( closest.first ) ) );
        }
    } // namespace internal
} // namespace orvane
