/*
 * Finds where a 3D infinite line meets the boundary surfaces of one block of a BRep. Each polygon
 * of each boundary surface mesh is read as a triangle from its first three vertices and passed to
 * triangle_hit, which returns either a point with its signed position along the line or nothing.
 * Hits at nearly equal points are merged. The list comes back sorted by that position, so points
 * behind the line origin come first.
 */
#include <openorvane/model/boundary_intersections.hpp>

#include <algorithm>

#include <openorvane/geometry/intersection.hpp>
#include <openorvane/geometry/intersection_detection.hpp>
#include <openorvane/geometry/position.hpp>
#include <openorvane/geometry/predicates.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/model/brep.hpp>

namespace
{
    // Signed position of the point along the line: the dot product of the origin-to-point vector
    // with the direction, negative for points behind the origin.
    double along( const orvane::InfiniteLine< 3 >& line, const orvane::Point3D& point )
    {
        return orvane::Vector3D{ line.origin(), point }.dot( line.direction() );
    }

    std::optional< orvane::LineBoundaryIntersection > triangle_hit(
        const orvane::InfiniteLine< 3 >& line, const orvane::Triangle< 3 >& triangle )
    {
        using orvane::POSITION;
        const auto position =
            orvane::line_triangle_intersection_detection( line, triangle );
        if( position == POSITION::outside )
        {
            return std::nullopt;
        }
        const auto& vertices = triangle.vertices();
        orvane::LineBoundaryIntersection hit;
        // A triangle lying along the line has no single crossing, so the hit keeps the vertex
        // farthest along the line and is flagged parallel.
        if( position == POSITION::parallel )
        {
            hit.parallel = true;
            hit.point = vertices[0];
            hit.distance = along( line, vertices[0] );
            for( const auto& vertex : vertices )
            {
                const auto distance = along( line, vertex );
                if( distance > hit.distance )
                {
                    hit.distance = distance;
                    hit.point = vertex;
                }
            }
            return hit;
        }
        // This check runs before any crossing is computed, so an origin in the triangle's plane
        // gives the exact origin at distance 0.
        if( orvane::detail::orient3d_sign(
                vertices[0], vertices[1], vertices[2], line.origin() )
            == orvane::SIDE::zero )
        {
            // The origin itself lies on the triangle.
            hit.point = line.origin();
            hit.distance = 0.;
            return hit;
        }
        // At a vertex the stored vertex is used as it is, so neighbouring triangles that share it
        // give the same point and are merged later.
        if( position == POSITION::vertex0 || position == POSITION::vertex1
            || position == POSITION::vertex2 )
        {
            hit.point = vertices[orvane::detail::position_to_index( position )];
        }
        else
        {
            const auto crossing = orvane::line_triangle_intersection( line, triangle );
            if( crossing.type != orvane::INTERSECTION_TYPE::intersect )
            {
                // The exact test found a crossing that the rounded
                // computation misses: take the plane crossing instead.
                const auto plane = triangle.plane();
                if( !plane )
                {
                    return std::nullopt;
                }
                const auto crossing_plane =
                    orvane::line_plane_intersection( line, plane.value() );
                if( crossing_plane.type != orvane::INTERSECTION_TYPE::intersect )
                {
                    return std::nullopt;
                }
                hit.point = crossing_plane.result.value();
            }
            else
            {
                hit.point = crossing.result.value();
            }
        }
        // The distance is computed once from whichever point was chosen, so the point and the
        // distance always agree.
        hit.distance = along( line, hit.point );
        return hit;
    }
} // namespace

namespace orvane
{
    std::vector< LineBoundaryIntersection > find_intersections_with_boundaries(
        const InfiniteLine< 3 >& line, const BRep& model, const Block< 3 >& block )
    {
        std::vector< LineBoundaryIntersection > hits;
        for( const auto& surface : model.boundaries( block ) )
        {
            const auto& mesh = surface.mesh();
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                // Only the first three vertices are read, so each polygon is treated as a
                // triangle.
                const auto vertices = mesh.polygon_vertices( p );
                const Triangle< 3 > triangle{ mesh.point( vertices[0] ),
                    mesh.point( vertices[1] ), mesh.point( vertices[2] ) };
                const auto hit = triangle_hit( line, triangle );
                if( !hit )
                {
                    continue;
                }
                // Hits shared by neighbouring triangles, for example at a common edge or vertex,
                // collapse into the first one found, which keeps its own point and distance.
                const auto same = std::find_if( hits.begin(), hits.end(),
                    [&hit]( const LineBoundaryIntersection& other ) {
                        return other.point.inexact_equal( hit->point );
                    } );
                if( same == hits.end() )
                {
                    hits.push_back( hit.value() );
                }
                else
                {
                    // A merged hit counts as parallel if any of its triangles was parallel.
                    same->parallel = same->parallel || hit->parallel;
                }
            }
        }
        // A stable sort keeps hits with equal distance in the order they were found.
        std::stable_sort( hits.begin(), hits.end(),
            []( const LineBoundaryIntersection& lhs,
                const LineBoundaryIntersection& rhs ) {
                return lhs.distance < rhs.distance;
            } );
        return hits;
    }
} // namespace orvane
