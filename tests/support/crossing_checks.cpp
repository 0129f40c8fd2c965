/*
 * Measures what is wrong with a BRep meshed from crossing input surfaces. Near-duplicate vertices
 * are found by a radius search over one point per unique vertex. Crossings are found by merging
 * every output surface mesh at 1e-6 and searching the merged mesh for intersecting triangles, and
 * conformity is checked through brep_problems. crossing_output_faults runs these checks and
 * compares each input's area with the summed area of the output surfaces the mapping gives it. It
 * gathers everything in a CrossingOutputFaults, which summary turns into one text line.
 */
#include <tests/support/crossing_checks.hpp>

#include <algorithm>
#include <cmath>

#include <absl/strings/str_cat.h>

#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/geometry/nn_search.hpp>
#include <openorvane/inspector/triangulated_surface_intersections.hpp>
#include <openorvane/mesh/surface_mesh_merger.hpp>

#include <tests/support/brep_checks.hpp>

namespace orvane
{
    namespace test
    {
        index_t count_near_duplicate_vertices( const orvane::BRep& model )
        {
            std::vector< Point< 3 > > points;
            // Takes one point per unique vertex, read from its first component vertex. Uniques
            // with no component vertices, or whose first vertex is not on a surface, line or
            // corner, add no point.
            for( index_t unique = 0; unique < model.nb_unique_vertices(); unique++ )
            {
                const auto& vertices = model.component_mesh_vertices( unique );
                if( vertices.empty() )
                {
                    continue;
                }
                const auto& vertex = vertices.front();
                const auto& type = vertex.component_id.type().get();
                const auto& id = vertex.component_id.id();
                if( type == "Surface" )
                {
                    points.push_back( model.surface( id ).mesh().point( vertex.vertex ) );
                }
                else if( type == "Line" )
                {
                    points.push_back( model.line( id ).mesh().point( vertex.vertex ) );
                }
                else if( type == "Corner" )
                {
                    points.push_back( model.corner( id ).mesh().point( vertex.vertex ) );
                }
            }
            if( points.empty() )
            {
                return 0;
            }
            const orvane::NNSearch< 3 > search{ points };
            index_t count{ 0 };
            for( index_t p = 0; p < points.size(); p++ )
            {
                for( const auto neighbor : search.radius_neighbors( points[p], 1e-6 ) )
                {
                    // Counting only neighbours of higher index takes each close pair once and
                    // skips the point itself. Three points all within 1e-6 of each other give 3
                    // pairs.
                    count += neighbor > p ? 1 : 0;
                }
            }
            return count;
        }

        index_t count_crossing_triangle_pairs( const orvane::BRep& model )
        {
            std::vector< const orvane::SurfaceMesh< 3 >* > meshes;
            for( const auto& surface : model.surfaces() )
            {
                meshes.push_back( &surface.mesh() );
            }
            if( meshes.empty() )
            {
                return 0;
            }
            // Merging at 1e-6 welds coinciding vertices of different surfaces, so shared borders
            // are not reported as intersections.
            const orvane::detail::SurfaceMeshMerger< 3 > merger{ meshes, 1e-6 };
            index_t nb_dropped{ 0 };
            for( index_t m = 0; m < meshes.size(); m++ )
            {
                for( index_t p = 0; p < meshes[m]->nb_polygons(); p++ )
                {
                    // A polygon with no merged counterpart was collapsed by the merge. It is
                    // counted as a fault because the intersection search on the merged mesh cannot
                    // see it.
                    nb_dropped += merger.polygon_in_merged( m, p ) == orvane::NO_ID ? 1 : 0;
                }
            }
            const auto merged = merger.merge();
            const orvane::TriangulatedSurfaceIntersections< 3 > finder{ *merged };
            return static_cast< index_t >( finder.intersecting_elements().size() ) + nb_dropped;
        }

        std::string CrossingOutputFaults::summary() const
        {
            std::string result;
            // Each kind of fault that is present appends text ending in "; ", so a fault set with
            // nothing in it gives an empty string.
            if( nb_crossings > 0 )
            {
                absl::StrAppend( &result, nb_crossings, " crossing triangle pairs; " );
            }
            if( nb_near_duplicates > 0 )
            {
                absl::StrAppend( &result, nb_near_duplicates, " near-duplicate vertex pairs; " );
            }
            if( !conformity.empty() )
            {
                absl::StrAppend( &result, conformity.size(), " conformity faults:" );
                // Only the first three conformity faults are quoted, after the total count.
                for( std::size_t i = 0; i < std::min< std::size_t >( conformity.size(), 3 ); i++ )
                {
                    absl::StrAppend( &result, " [", conformity[i], "]" );
                }
                absl::StrAppend( &result, "; " );
            }
            for( const auto& area : areas )
            {
                absl::StrAppend( &result, area, "; " );
            }
            return result;
        }

        double surface_area( const SurfaceMesh< 3 >& mesh )
        {
            double area{ 0 };
            // Reads the first three vertices of each polygon, so the area is exact only for
            // triangle meshes.
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                const auto vertices = mesh.polygon_vertices( p );
                area += triangle_area( Triangle< 3 >{ mesh.point( vertices[0] ),
                    mesh.point( vertices[1] ), mesh.point( vertices[2] ) } );
            }
            return area;
        }

        CrossingOutputFaults crossing_output_faults( const BRep& model,
            const SurfaceOutputMapping& mapping,
            const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& inputs )
        {
            CrossingOutputFaults faults;
            // Blocks are found between the surfaces but not meshed here:
            // their boundaries are not checked.
            BRepCheckOptions options;
            options.check_block_boundaries = false;
            faults.conformity = brep_problems( model, options );
            faults.nb_crossings = count_crossing_triangle_pairs( model );
            faults.nb_near_duplicates = count_near_duplicate_vertices( model );
            const auto& surface_type = Surface< 3 >::component_type_static();
            // surfaces is null when the mapping has no surface entry. Every input then gets an
            // output area of 0 and is reported unless its own area is also 0.
            const auto* surfaces =
                mapping.has_mapping_type( surface_type ) ? &mapping.at( surface_type ) : nullptr;
            for( const auto& input : inputs )
            {
                const auto expected = surface_area( *input );
                double area{ 0 };
                if( surfaces != nullptr && surfaces->has_mapping_input( input->id() ) )
                {
                    for( const auto& output : surfaces->in2out( input->id() ) )
                    {
                        area += surface_area( model.surface( output ).mesh() );
                    }
                }
                // Writing the test as a negation also reports NaN areas. The tolerance is
                // relative: an input of area 2 accepts outputs summing to anything from 1.998 to
                // 2.002.
                if( !( std::abs( area - expected ) <= 1e-3 * expected ) )
                {
                    faults.areas.push_back( absl::StrCat( "input ", input->id().string(),
                        " has area ", expected, " but its outputs ", area ) );
                }
            }
            return faults;
        }
    } // namespace test
} // namespace orvane
