/*
 * Checks that the triangles extracted for an input polygon tile exactly that polygon, and turns
 * each departure into a sentence. piece_coverage_faults rebuilds the input polygon as a reference
 * triangle. It then tests each non-isolated piece vertex against that triangle, each piece
 * triangle for a repeated vertex set, and the summed piece area against the reference area.
 * extracted_coverage_faults walks the given surfaces and finds each one's pieces in the extracted
 * meshes. It leaves out the polygons listed as skipped and prefixes every piece message with the
 * surface uuid and the polygon index.
 */
#include <tests/explicit/piece_checks.hpp>

#include <algorithm>
#include <array>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_cat.h>

#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/mensuration.hpp>

namespace orvane
{
    namespace test
    {
        namespace
        {
            // Bounds the distance of a piece vertex from the polygon; multiplied by the polygon's
            // perimeter, it also bounds the allowed area gap.
            constexpr double LENGTH_TOLERANCE = 1e-6;

            // Reads only the first three vertices, so each polygon, of the input surface and of
            // the piece alike, is taken as a triangle.
            Triangle< 3 > polygon_triangle( const SurfaceMesh< 3 >& mesh, index_t polygon )
            {
                const auto vertices = mesh.polygon_vertices( polygon );
                return { mesh.point( vertices[0] ), mesh.point( vertices[1] ),
                    mesh.point( vertices[2] ) };
            }
        } // namespace

        std::vector< std::string > piece_coverage_faults(
            const SurfaceMesh< 3 >& piece, const SurfaceMesh< 3 >& input, index_t polygon )
        {
            std::vector< std::string > faults;
            const auto reference = polygon_triangle( input, polygon );
            for( index_t v = 0; v < piece.nb_vertices(); v++ )
            {
                // An isolated vertex belongs to no triangle, so wherever it stands it changes no
                // coverage.
                if( piece.is_vertex_isolated( v ) )
                {
                    continue;
                }
                // Element 0 of the returned tuple is the distance to the closed triangle, so a
                // point inside it or on its border gives zero.
                const auto distance =
                    std::get< 0 >( point_triangle_distance( piece.point( v ), reference ) );
                if( distance > LENGTH_TOLERANCE )
                {
                    faults.push_back( absl::StrCat( "vertex ", v, " at ",
                        piece.point( v ).string(), " lies ", distance, " off the polygon" ) );
                }
            }
            absl::flat_hash_set< std::array< index_t, 3 > > vertex_sets;
            double area{ 0 };
            for( index_t p = 0; p < piece.nb_polygons(); p++ )
            {
                const auto vertices = piece.polygon_vertices( p );
                std::array< index_t, 3 > sorted{ vertices[0], vertices[1], vertices[2] };
                // Sorting makes the key ignore vertex order and orientation: triangles (4, 1, 7)
                // and (7, 4, 1) both give (1, 4, 7).
                std::sort( sorted.begin(), sorted.end() );
                // insert reports false when the set already held the key; the repeated triangle is
                // still added to the area below, so it also shows as an area excess.
                if( !vertex_sets.insert( sorted ).second )
                {
                    faults.push_back( absl::StrCat( "triangle ", p, " (", sorted[0], " ",
                        sorted[1], " ", sorted[2], ") is there twice" ) );
                }
                area += triangle_area( polygon_triangle( piece, p ) );
            }
            const auto& corners = reference.vertices();
            double perimeter{ 0 };
            for( local_index_t k = 0; k < 3; k++ )
            {
                perimeter += point_point_distance(
                    corners[k], corners[( k + 1 ) % 3] );
            }
            const auto expected = triangle_area( reference );
            // The tolerance is the area of a band 1e-6 wide along the border. For the reference
            // (0,0), (4,0), (4,4) the perimeter is 8 + 4√2 ≈ 13.66, so areas within about 1.37e-5
            // of 8 pass.
            if( std::abs( area - expected ) > perimeter * LENGTH_TOLERANCE )
            {
                faults.push_back( absl::StrCat(
                    "the piece's area ", area, " is not the polygon's ", expected ) );
            }
            return faults;
        }

        std::vector< std::string > extracted_coverage_faults(
            const internal::ExtractedMeshes& extracted,
            absl::Span< const std::unique_ptr< TriangulatedSurface< 3 > > > surfaces,
            const absl::flat_hash_map< uuid, std::vector< index_t > >& skipped )
        {
            std::vector< std::string > faults;
            for( const auto& surface : surfaces )
            {
                const auto pieces = extracted.surfaces.find( surface->id() );
                if( pieces == extracted.surfaces.end() )
                {
                    continue;
                }
                const auto not_inserted = skipped.find( surface->id() );
                std::vector< index_t > polygons;
                for( const auto& [polygon, piece] : pieces->second )
                {
                    // A polygon is kept when its surface has no skip list, or when that list,
                    // searched linearly, does not hold it.
                    if( not_inserted == skipped.end()
                        || std::find( not_inserted->second.begin(), not_inserted->second.end(),
                               polygon )
                               == not_inserted->second.end() )
                    {
                        polygons.push_back( polygon );
                    }
                }
                // Sorting gives messages in ascending polygon order, whatever order the piece map
                // yields.
                std::sort( polygons.begin(), polygons.end() );
                for( const auto polygon : polygons )
                {
                    // at cannot throw here, since each polygon was read from this same map.
                    for( const auto& fault : piece_coverage_faults(
                             *pieces->second.at( polygon ).mesh, *surface, polygon ) )
                    {
                        faults.push_back( absl::StrCat( "surface ", surface->id().string(),
                            " polygon ", polygon, ": ", fault ) );
                    }
                }
            }
            return faults;
        }
    } // namespace test
} // namespace orvane
