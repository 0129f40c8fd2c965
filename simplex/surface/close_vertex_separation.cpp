#include <simplex/surface/close_vertex_separation.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/point.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/model_component_mesh_edges.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/surface.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>
#include <common/modifier/triangle_preview.hpp>
#include <common/modifier/triangulated_surface_modifier.hpp>

#include <simplex/surface/surface_crossing_guard.hpp>
#include <simplex/surface/surface_stages.hpp>

namespace
{
    using namespace orvane;

    /// Halvings of the way to the ring's centre tried before a vertex is
    /// left where it is: the last step is below a thousandth of the way.
    constexpr index_t MAX_HALVINGS = 10;

    struct SurfacePoint
    {
        Point< 3 > point;
        index_t unique;
        index_t surface;
        index_t vertex;
    };

    /// Sorts the points along the first axis, ties by unique vertex.
    void sort_along_first_axis( std::vector< SurfacePoint >& points )
    {
        std::sort( points.begin(), points.end(),
            []( const SurfacePoint& lhs, const SurfacePoint& rhs ) {
                return std::make_pair( lhs.point.value( 0 ), lhs.unique )
                       < std::make_pair( rhs.point.value( 0 ), rhs.unique );
            } );
    }

    /// Every vertex of every surface, sorted along the first axis.
    std::vector< SurfacePoint > surface_points( const BRep& model )
    {
        std::vector< SurfacePoint > points;
        index_t s{ 0 };
        for( const auto& surface : model.surfaces() )
        {
            const auto& mesh = surface.mesh();
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                if( mesh.polygons_around_vertex( v ).empty() )
                {
                    continue;
                }
                points.push_back( { mesh.point( v ),
                    model.unique_vertex( { surface.component_id(), v } ), s, v } );
            }
            s++;
        }
        sort_along_first_axis( points );
        return points;
    }

    /// Side of the cells that close_pairs sorts the points into: a pair
    /// within 1e-6 lies in one cell or in two neighbouring ones.
    constexpr double CELL_SIDE = 4 * GLOBAL_EPSILON;
    /// Beyond this coordinate the cell numbers would overflow: the points
    /// are then only swept along the first axis.
    constexpr double MAX_CELL_COORDINATE = 1e12;

    using Cell = std::array< std::int64_t, 3 >;

    std::optional< Cell > cell_of( const Point< 3 >& point )
    {
        Cell cell{};
        for( const local_index_t c : { 0, 1, 2 } )
        {
            const auto value = point.value( c );
            if( !( std::abs( value ) < MAX_CELL_COORDINATE ) )
            {
                return std::nullopt;
            }
            cell[c] = static_cast< std::int64_t >( std::floor( value / CELL_SIDE ) );
        }
        return cell;
    }

    /// Whether the points at positions i < j of the sorted list are a
    /// close pair: distinct unique vertices within 1e-6, the second at most
    /// 1e-6 further along the first axis.
    bool is_close_pair(
        const std::vector< SurfacePoint >& points, std::size_t i, std::size_t j )
    {
        return points[j].point.value( 0 ) - points[i].point.value( 0 ) <= GLOBAL_EPSILON
               && points[i].unique != points[j].unique
               && point_point_distance( points[i].point, points[j].point ) <= GLOBAL_EPSILON;
    }

    void add_pair( std::vector< std::pair< index_t, index_t > >& pairs,
        const SurfacePoint& first,
        const SurfacePoint& second )
    {
        pairs.emplace_back(
            std::min( first.unique, second.unique ), std::max( first.unique, second.unique ) );
    }

    /// The pairs (smaller, larger) of distinct unique vertices closer than
    /// 1e-6, sorted. Stacked surfaces put many points at one first
    /// coordinate: the points are looked up by cells of the space rather
    /// than along the first axis alone (which stays the way when a
    /// coordinate is too large for the cells).
    std::vector< std::pair< index_t, index_t > > close_pairs(
        const std::vector< SurfacePoint >& points )
    {
        std::vector< std::pair< index_t, index_t > > pairs;
        std::vector< Cell > cells;
        cells.reserve( points.size() );
        for( const auto& entry : points )
        {
            const auto cell = cell_of( entry.point );
            if( !cell )
            {
                cells.clear();
                break;
            }
            cells.push_back( *cell );
        }
        if( cells.size() != points.size() )
        {
            for( std::size_t i = 0; i < points.size(); i++ )
            {
                for( auto j = i + 1; j < points.size()
                                     && points[j].point.value( 0 ) - points[i].point.value( 0 )
                                            <= GLOBAL_EPSILON;
                     j++ )
                {
                    if( is_close_pair( points, i, j ) )
                    {
                        add_pair( pairs, points[i], points[j] );
                    }
                }
            }
        }
        else
        {
            // Positions in the sorted list, increasing, per cell.
            absl::flat_hash_map< Cell, absl::InlinedVector< std::size_t, 2 > > members;
            for( std::size_t i = 0; i < points.size(); i++ )
            {
                members[cells[i]].push_back( i );
            }
            for( std::size_t i = 0; i < points.size(); i++ )
            {
                for( const std::int64_t dx : { -1, 0, 1 } )
                {
                    for( const std::int64_t dy : { -1, 0, 1 } )
                    {
                        for( const std::int64_t dz : { -1, 0, 1 } )
                        {
                            const auto found = members.find( Cell{ cells[i][0] + dx,
                                cells[i][1] + dy, cells[i][2] + dz } );
                            if( found == members.end() )
                            {
                                continue;
                            }
                            for( const auto j : found->second )
                            {
                                if( j > i && is_close_pair( points, i, j ) )
                                {
                                    add_pair( pairs, points[i], points[j] );
                                }
                            }
                        }
                    }
                }
            }
        }
        std::sort( pairs.begin(), pairs.end() );
        pairs.erase( std::unique( pairs.begin(), pairs.end() ), pairs.end() );
        return pairs;
    }

    /// Whether a point other than those of the unique vertex lies within
    /// 1e-6 of `point`.
    bool near_other_vertex( const std::vector< SurfacePoint >& points,
        index_t unique,
        const Point< 3 >& point )
    {
        const auto first = std::lower_bound( points.begin(), points.end(),
            point.value( 0 ) - GLOBAL_EPSILON,
            []( const SurfacePoint& entry, double x ) { return entry.point.value( 0 ) < x; } );
        for( auto it = first;
             it != points.end() && it->point.value( 0 ) <= point.value( 0 ) + GLOBAL_EPSILON;
             ++it )
        {
            if( it->unique != unique && point_point_distance( it->point, point ) <= GLOBAL_EPSILON )
            {
                return true;
            }
        }
        return false;
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        index_t split_twice_held_triangles( BRep& model, BRepGeometricModifier& modifier )
        {
            // Every live triangle with its sorted unique vertices, sorted by
            // them, then by surface and polygon.
            struct Held
            {
                std::array< index_t, 3 > key;
                index_t surface;
                index_t polygon;
                auto operator<=>( const Held& ) const = default;
            };
            std::vector< const Surface< 3 >* > surfaces;
            std::vector< Held > triangles;
            for( const auto& surface : model.surfaces() )
            {
                const auto& mesh = surface.mesh();
                auto& surface_modifier = modifier.surface_modifier( surface );
                for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    if( !surface_modifier.is_polygon_active( p ) )
                    {
                        continue;
                    }
                    Held held{ {}, static_cast< index_t >( surfaces.size() ), p };
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        held.key[v] = model.unique_vertex(
                            { surface.component_id(), mesh.polygon_vertex( { p, v } ) } );
                    }
                    std::sort( held.key.begin(), held.key.end() );
                    triangles.push_back( held );
                }
                surfaces.push_back( &surface );
            }
            std::sort( triangles.begin(), triangles.end() );
            std::optional< SurfaceCrossingGuard > guard;
            index_t nb_flipped{ 0 };
            for( std::size_t first = 0; first < triangles.size(); )
            {
                auto end = first + 1;
                while( end < triangles.size() && triangles[end].key == triangles[first].key )
                {
                    end++;
                }
                // Holders flip, last first, until one holds the triangle.
                auto nb_holding = end - first;
                for( auto h = end; h-- > first && nb_holding > 1; )
                {
                    const auto& surface = *surfaces[triangles[h].surface];
                    const auto polygon = triangles[h].polygon;
                    if( !guard )
                    {
                        guard.emplace( model, modifier );
                    }
                    if( !modifier.surface_modifier( surface ).is_polygon_active( polygon ) )
                    {
                        continue;
                    }
                    const auto& mesh =
                        dynamic_cast< const TriangulatedSurface< 3 >& >( surface.mesh() );
                    for( const local_index_t e : { 0, 1, 2 } )
                    {
                        const PolygonEdge edge{ polygon, e };
                        // The flip is this surface's own: the other
                        // holders keep their triangle.
                        if( mesh.is_edge_on_border( edge )
                            || !component_mesh_edges( model, surface, edge ).lines.empty()
                            || !is_swap_edge_topologically_valid( mesh, edge )
                            || guard->flip_makes_crossing( surface, edge ) )
                        {
                            continue;
                        }
                        modifier.swap_edge( surface, edge );
                        guard->polygons_added();
                        nb_flipped++;
                        nb_holding--;
                        break;
                    }
                }
                first = end;
            }
            return nb_flipped;
        }

        index_t separate_close_vertices( BRep& model,
            BRepGeometricModifier& modifier,
            const SurfaceProjection* projection )
        {
            auto points = surface_points( model );
            const auto pairs = close_pairs( points );
            if( pairs.empty() )
            {
                return 0;
            }
            const auto& surface_type = Surface< 3 >::component_type_static();
            // The vertex of a pair that only one surface holds (no line nor
            // corner) is free to move within that surface.
            const auto movable = [&]( index_t unique ) {
                const auto& copies = model.component_mesh_vertices( unique );
                return copies.size() == 1 && copies.front().component_id.type() == surface_type;
            };
            SurfaceCrossingGuard guard{ model, modifier };
            index_t nb_moved{ 0 };
            for( const auto& [first, second] : pairs )
            {
                const auto unique = movable( second ) ? second : first;
                if( !movable( unique ) )
                {
                    continue;
                }
                const auto& copy = model.component_mesh_vertices( unique ).front();
                const auto& surface = model.surface( copy.component_id.id() );
                const auto& mesh = surface.mesh();
                const auto origin = mesh.point( copy.vertex );
                if( !near_other_vertex( points, unique, origin ) )
                {
                    // An earlier move already settled this pair.
                    continue;
                }
                Point< 3 > centre;
                std::vector< Point< 3 > > ring;
                double ring_length{ 0 };
                for( const auto& corner : mesh.polygons_around_vertex( copy.vertex ) )
                {
                    const auto& neighbour =
                        mesh.point( mesh.polygon_vertex( mesh.next_polygon_vertex( corner ) ) );
                    centre = centre + neighbour;
                    ring_length += point_point_distance( origin, neighbour );
                    ring.push_back( neighbour );
                }
                if( ring.empty() )
                {
                    continue;
                }
                centre = centre / static_cast< double >( ring.size() );
                ring_length /= static_cast< double >( ring.size() );
                // The first of the steps 1, 1/2, 1/4, ... of the way to the
                // target that leaves the vertex apart from every other one
                // without a crossing; moves the vertex there.
                const auto move_towards = [&]( const Point< 3 >& target ) {
                    const Vector< 3 > way{ origin, target };
                    auto fraction = 1.;
                    for( index_t step = 0; step <= MAX_HALVINGS; step++, fraction /= 2 )
                    {
                        auto position = origin + way * fraction;
                        if( projection != nullptr )
                        {
                            if( const auto projected = projection->closest_point(
                                    surface.id(), position, ring_length ) )
                            {
                                position = *projected;
                            }
                        }
                        if( near_other_vertex( points, unique, position )
                            || guard.move_makes_crossing( unique, position ) )
                        {
                            continue;
                        }
                        modifier.move_unique_vertex( unique, position );
                        guard.vertex_moved( unique );
                        for( auto& entry : points )
                        {
                            if( entry.unique == unique )
                            {
                                entry.point = position;
                            }
                        }
                        sort_along_first_axis( points );
                        return true;
                    }
                    return false;
                };
                // The centre of the ring first; when the other vertex of the
                // pair sits there too (two surfaces with the same ring, both
                // smoothed to its centre), towards each neighbour in fan
                // order, at most half way, so the vertex stays inside its
                // ring.
                if( move_towards( centre ) )
                {
                    nb_moved++;
                    continue;
                }
                for( const auto& neighbour : ring )
                {
                    if( move_towards( ( origin + neighbour ) / 2. ) )
                    {
                        nb_moved++;
                        break;
                    }
                }
            }
            return nb_moved;
        }
    } // namespace internal
} // namespace orvane
