/*
 * Finds where the surfaces of a model meet where they must not, puts such findings into words, and
 * reruns a remeshing when its first result has them. find_surface_crossings merges the non-empty
 * surface meshes within GLOBAL_EPSILON. From the merged points and triangles it reports four
 * defects: polygons lost in the merge, merged vertices that are not one unique vertex of the
 * model, triangles held by several surfaces, and intersecting triangle pairs.
 * describe_surface_crossings details the first crossing of a list and names surfaces through the
 * mapping when it can. remesh_crossing_surfaces drops the first model, calls the repaired run and
 * checks its result again, throwing unless that result has no crossing.
 */
#include <simplex/surface_crossings.hpp>

#include <algorithm>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/basic/types.hpp>

#include <openorvane/inspector/triangulated_surface_intersections.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/surface_mesh_merger.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/surface.hpp>

namespace orvane
{
    namespace internal
    {
        std::vector< SurfaceCrossing > find_surface_crossings( const BRep& model )
        {
            std::vector< const SurfaceMesh< 3 >* > meshes;
            std::vector< uuid > ids;
            for( const auto& surface : model.surfaces() )
            {
                // Skipping empty surfaces keeps meshes and ids aligned: position m in both is one
                // surface, the index the merger reports as mesh_index.
                if( surface.mesh().nb_polygons() == 0 )
                {
                    continue;
                }
                meshes.push_back( &surface.mesh() );
                ids.push_back( surface.id() );
            }
            std::vector< SurfaceCrossing > crossings;
            // With no polygon in any surface there is nothing to merge, so the list is empty.
            if( meshes.empty() )
            {
                return crossings;
            }
            // Copies of a shared vertex merge into one: far below any edge the
            // remeshing makes. The check reads the merged points, triangles
            // and origins only: no adjacency, no mesh.
            const detail::SurfaceMeshMerger< 3 > merger{ meshes, GLOBAL_EPSILON,
                detail::MergedAdjacency::skipped };
            for( index_t m = 0; m < meshes.size(); m++ )
            {
                for( index_t p = 0; p < meshes[m]->nb_polygons(); p++ )
                {
                    // A polygon with no merged counterpart had its vertices merged together. It is
                    // reported against its own surface, at its own barycenter.
                    if( merger.polygon_in_merged( m, p ) == NO_ID )
                    {
                        crossings.push_back( { ids[m], ids[m], meshes[m]->polygon_barycenter( p ) } );
                    }
                }
            }
            const auto points = merger.merged_points();
            const auto triangles = merger.merged_triangles();
            // As SurfaceMesh::polygon_barycenter computes it.
            const auto barycenter = [points, triangles]( index_t triangle ) {
                Point< 3 > sum;
                for( const auto vertex : triangles[triangle] )
                {
                    sum += points[vertex];
                }
                return sum / 3.;
            };
            // Vertices the merge joins are one point for the model's
            // tolerance: they must be one vertex of the model, else two
            // surfaces touch there without sharing it.
            std::vector< const Surface< 3 >* > surfaces;
            for( const auto& id : ids )
            {
                surfaces.push_back( &model.surface( id ) );
            }
            // Each merged vertex compares the unique vertex of every origin with that of its first
            // origin. The first mismatch reports that pair and stops, so a vertex yields at most
            // one crossing.
            for( index_t v = 0; v < merger.nb_merged_vertices(); v++ )
            {
                const auto origins = merger.vertex_origins( v );
                const auto unique_of = [&]( const detail::MergeOrigin& origin ) {
                    // An origin is a vertex index in one surface mesh, so the unique vertex is
                    // looked up through that surface's component id.
                    return model.unique_vertex( { surfaces[origin.mesh_index]->component_id(),
                        origin.element } );
                };
                const auto first = unique_of( origins[0] );
                for( index_t o = 1; o < origins.size(); o++ )
                {
                    if( unique_of( origins[o] ) != first )
                    {
                        crossings.push_back(
                            { ids[origins[0].mesh_index], ids[origins[o].mesh_index], points[v] } );
                        break;
                    }
                }
            }
            for( index_t p = 0; p < merger.nb_merged_polygons(); p++ )
            {
                const auto origins = merger.polygon_origins( p );
                // A merged triangle with n origins is held n times, and each origin after the
                // first is reported against the first. For example, origins from meshes 0, 2 and 3
                // give the pairs (0, 2) and (0, 3); a single origin gives nothing.
                for( index_t o = 1; o < origins.size(); o++ )
                {
                    crossings.push_back(
                        { ids[origins[0].mesh_index], ids[origins[o].mesh_index], barycenter( p ) } );
                }
            }
            // The pairs index merged triangles. Each side's surface is taken from its first
            // origin, and the point is the barycenter of a.
            for( const auto& [a, b] : detail::intersecting_triangles( points, triangles ) )
            {
                const auto first = merger.polygon_origins( a ).front();
                const auto second = merger.polygon_origins( b ).front();
                crossings.push_back(
                    { ids[first.mesh_index], ids[second.mesh_index], barycenter( a ) } );
            }
            return crossings;
        }

        std::string describe_surface_crossings( const std::vector< SurfaceCrossing >& crossings,
            const ModelMapping< GenericMapping< uuid, uuid > >& mapping )
        {
            if( crossings.empty() )
            {
                return "no crossing";
            }
            const auto& surface_type = Surface< 3 >::component_type_static();
            const auto name = [&]( const uuid& surface ) {
                auto text = absl::StrCat( "Surface ", surface.string() );
                // Without a Surface entry in the mapping, or when the entry has no output for this
                // surface, the name is the id alone.
                if( !mapping.has_mapping_type( surface_type ) )
                {
                    return text;
                }
                const auto& surfaces = mapping.at( surface_type );
                if( !surfaces.has_mapping_output( surface ) )
                {
                    return text;
                }
                std::vector< std::string > inputs;
                for( const auto& input : surfaces.out2in( surface ) )
                {
                    inputs.push_back( input.string() );
                }
                // Sorting makes the list of input ids independent of the order the mapping yields
                // them in.
                std::sort( inputs.begin(), inputs.end() );
                absl::StrAppend( &text, " (from input surface ", absl::StrJoin( inputs, ", " ), ")" );
                return text;
            };
            const auto& first = crossings.front();
            // Only the first crossing is detailed, while the count covers the whole list.
            return absl::StrCat( crossings.size(),
                " pair(s) of triangles meet beyond their shared vertices; the first between ",
                name( first.first ), " and ", name( first.second ), " near (",
                first.point.value( 0 ), ", ", first.point.value( 1 ), ", ",
                first.point.value( 2 ), ")" );
        }

        MappedModel remesh_crossing_surfaces( MappedModel&& usual,
            const std::vector< SurfaceCrossing >& crossings,
            const std::function< MappedModel() >& run )
        {
            // Computed before usual is released, since it reads usual's mapping.
            const auto described = describe_surface_crossings( crossings, std::get< 1 >( usual ) );
            // Not kept beside the second run's model.
            {
                // The moved-to local dies at the end of this block, so the first model is gone
                // before run builds the second one.
                const auto released = std::move( usual );
            }
            Logger::log_warn( "[Mesher::build_and_mesh] The remeshed surfaces cross (", described,
                "): remeshing again with the line and surface repairs" );
            // Declared outside the try so that the handler can tell the crossing failure thrown
            // inside it from a failure of run or of the check.
            std::vector< SurfaceCrossing > remaining;
            try
            {
                auto result = run();
                remaining = find_surface_crossings( std::get< 0 >( result ) );
                if( remaining.empty() )
                {
                    return result;
                }
                throw OpenOrvaneException{ "[Mesher::build_and_mesh] The remeshed surfaces "
                                           "cross: ",
                    describe_surface_crossings( remaining, std::get< 1 >( result ) ),
                    ", even after the line and surface repairs" };
            }
            catch( const OpenOrvaneException& error )
            {
                // A non-empty remaining means the caught error is the one thrown just above, and
                // it goes out unchanged. Otherwise run or find_surface_crossings failed, and that
                // error is wrapped with the first run's crossings. Exceptions of other types pass
                // through uncaught.
                if( !remaining.empty() )
                {
                    throw;
                }
                throw OpenOrvaneException{ "[Mesher::build_and_mesh] The remeshed surfaces "
                                           "cross: ",
                    described, "; the line and surface repairs failed: ", error.what() };
            }
        }
    } // namespace internal
} // namespace orvane
