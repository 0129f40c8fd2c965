#include <simplex/surface/close_vertex_separation.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <absl/types/span.h>
#include <oneapi/tbb/parallel_sort.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/types.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/nn_search.hpp>
#include <openorvane/geometry/point.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/model_component_mesh_edges.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/brep_builder.hpp>
#include <openorvane/model/line.hpp>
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

    /// Sorts the points along the first axis, ties by unique vertex, then
    /// surface and vertex: no two points compare equal, so the order does
    /// not depend on the sort's schedule.
    void sort_along_first_axis( std::vector< SurfacePoint >& points )
    {
        tbb::parallel_sort( points.begin(), points.end(),
            []( const SurfacePoint& lhs, const SurfacePoint& rhs ) {
                return std::make_tuple( lhs.point.value( 0 ), lhs.unique, lhs.surface, lhs.vertex )
                       < std::make_tuple(
                           rhs.point.value( 0 ), rhs.unique, rhs.surface, rhs.vertex );
            } );
    }

    /// One range of the elements of one surface.
    struct SurfaceChunk
    {
        index_t surface;
        index_t begin;
        index_t end;
    };

    /// The elements [0, counts[s]) of every surface s cut into ranges of the
    /// pool's grain over all of them, in surface then element order. Lists
    /// filled range by range on the pool and joined in range order come out
    /// as one loop over the surfaces and their elements makes them, however
    /// many threads run: a few large surfaces are then read by every thread,
    /// not one thread per surface.
    std::vector< SurfaceChunk > surface_chunks( absl::Span< const index_t > counts )
    {
        index_t total{ 0 };
        for( const auto count : counts )
        {
            total += count;
        }
        const auto size = async::grain( total );
        std::vector< SurfaceChunk > chunks;
        for( index_t s = 0; s < counts.size(); s++ )
        {
            for( index_t begin = 0; begin < counts[s]; begin += size )
            {
                chunks.push_back( { s, begin, std::min( counts[s], begin + size ) } );
            }
        }
        return chunks;
    }

    /// Calls fill( chunk, list ) for every chunk of the counts on the pool,
    /// each chunk into its own list, and joins the lists in chunk order.
    template < typename T, typename Fill >
    std::vector< T > gather_by_chunks( absl::Span< const index_t > counts, const Fill& fill )
    {
        const auto chunks = surface_chunks( counts );
        std::vector< std::vector< T > > per_chunk( chunks.size() );
        async::parallel_for( 0, static_cast< index_t >( chunks.size() ),
            [&]( index_t c ) { fill( chunks[c], per_chunk[c] ); } );
        std::size_t nb_items{ 0 };
        for( const auto& listed : per_chunk )
        {
            nb_items += listed.size();
        }
        std::vector< T > result;
        result.reserve( nb_items );
        for( auto& listed : per_chunk )
        {
            result.insert( result.end(), listed.begin(), listed.end() );
            listed = {};
        }
        return result;
    }

    /// Every vertex of every surface, sorted along the first axis. The
    /// vertices are read side by side, range by range.
    std::vector< SurfacePoint > surface_points( const BRep& model )
    {
        std::vector< const Surface< 3 >* > surfaces;
        std::vector< index_t > counts;
        for( const auto& surface : model.surfaces() )
        {
            surfaces.push_back( &surface );
            counts.push_back( surface.mesh().nb_vertices() );
        }
        auto points = gather_by_chunks< SurfacePoint >(
            counts, [&]( const SurfaceChunk& chunk, std::vector< SurfacePoint >& listed ) {
                const auto& surface = *surfaces[chunk.surface];
                const auto& mesh = surface.mesh();
                for( auto v = chunk.begin; v < chunk.end; v++ )
                {
                    if( mesh.polygons_around_vertex( v ).empty() )
                    {
                        continue;
                    }
                    listed.push_back( { mesh.point( v ),
                        model.unique_vertex( { surface.component_id(), v } ), chunk.surface,
                        v } );
                }
            } );
        sort_along_first_axis( points );
        return points;
    }

    /// The pairs (smaller, larger) of distinct unique vertices closer than
    /// 1e-6, sorted. The points are looked up in a nearest-neighbour search:
    /// stacked surfaces put many points at one first coordinate, which a
    /// sweep along that axis alone makes quadratic. Chunks of points are
    /// looked up side by side; the sorted pairs do not depend on the order
    /// they were found in.
    std::vector< std::pair< index_t, index_t > > close_pairs(
        const std::vector< SurfacePoint >& points )
    {
        std::vector< Point< 3 > > coordinates;
        coordinates.reserve( points.size() );
        for( const auto& entry : points )
        {
            coordinates.push_back( entry.point );
        }
        const NNSearch3D search{ std::move( coordinates ) };
        const auto nb_points = static_cast< index_t >( points.size() );
        const auto chunk = async::grain( nb_points );
        std::vector< std::vector< std::pair< index_t, index_t > > > found(
            nb_points / chunk + 1 );
        async::parallel_for( 0, static_cast< index_t >( found.size() ), [&]( index_t c ) {
            const auto end = std::min( nb_points, ( c + 1 ) * chunk );
            for( auto i = c * chunk; i < end; i++ )
            {
                for( const auto j : search.radius_neighbors( points[i].point, GLOBAL_EPSILON ) )
                {
                    if( j > i && points[i].unique != points[j].unique
                        && point_point_distance( points[i].point, points[j].point )
                               <= GLOBAL_EPSILON )
                    {
                        found[c].emplace_back( std::min( points[i].unique, points[j].unique ),
                            std::max( points[i].unique, points[j].unique ) );
                    }
                }
            }
        } );
        std::vector< std::pair< index_t, index_t > > pairs;
        for( const auto& listed : found )
        {
            pairs.insert( pairs.end(), listed.begin(), listed.end() );
        }
        std::sort( pairs.begin(), pairs.end() );
        pairs.erase( std::unique( pairs.begin(), pairs.end() ), pairs.end() );
        return pairs;
    }

    /// The first element of [begin, end) for which is_stop is true, or end.
    /// The elements are looked at side by side, in windows that double from
    /// the grain of the pool on, so that a stop near `begin` is found
    /// without looking at every element after it. is_stop must only read.
    template < typename IsStop >
    index_t next_stop( index_t begin, index_t end, const IsStop& is_stop )
    {
        auto window = std::max< index_t >( async::grain( end - begin ), 1024 );
        while( begin < end )
        {
            const auto window_end = end - begin <= window ? end : begin + window;
            const auto size = async::grain( window_end - begin );
            const auto nb_chunks = ( window_end - begin + size - 1 ) / size;
            // Per chunk, its first stop; the smallest is the window's.
            std::vector< index_t > first( nb_chunks, window_end );
            async::parallel_for( 0, nb_chunks, [&]( index_t c ) {
                const auto chunk_end = std::min( window_end, begin + ( c + 1 ) * size );
                for( auto i = begin + c * size; i < chunk_end; i++ )
                {
                    if( is_stop( i ) )
                    {
                        first[c] = i;
                        return;
                    }
                }
            } );
            const auto found = *std::min_element( first.begin(), first.end() );
            if( found < window_end )
            {
                return found;
            }
            begin = window_end;
            window = window < end / 2 ? 2 * window : end;
        }
        return end;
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

    /// The first vertex (unique vertex and point), in line vertex order, of
    /// a line holding both unique vertices, that is neither of them and
    /// lies within 1e-6 of the segment between them.
    std::optional< std::pair< index_t, Point< 3 > > > line_vertex_by( const BRep& model,
        const std::array< index_t, 2 >& ends,
        const Segment< 3 >& segment )
    {
        const auto& line_type = Line< 3 >::component_type_static();
        const auto second = model.component_mesh_vertices( ends[1] );
        for( const auto& copy : model.component_mesh_vertices( ends[0] ) )
        {
            if( copy.component_id.type() != line_type
                || std::none_of( second.begin(), second.end(),
                    [&copy]( const ComponentMeshVertex& other ) {
                        return other.component_id == copy.component_id;
                    } ) )
            {
                continue;
            }
            const auto& line = model.line( copy.component_id.id() );
            const auto& mesh = line.mesh();
            for( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto unique = model.unique_vertex( { line.component_id(), v } );
                // Vertices that edits left without unique vertex wait for
                // the clean-up.
                if( unique != NO_ID && unique != ends[0] && unique != ends[1]
                    && std::get< 0 >( point_segment_distance( mesh.point( v ), segment ) )
                           <= GLOBAL_EPSILON )
                {
                    return std::pair{ unique, mesh.point( v ) };
                }
            }
        }
        return std::nullopt;
    }

    /// Whether swapping the inner edge makes a triangle that faces against
    /// the two it replaces (exact sign against the sum of their normals):
    /// the swap of a quadrilateral that is not convex folds one new
    /// triangle over the other, which then covers part of the surface a
    /// second time without crossing it.
    bool swap_turns_triangle_over(
        const TriangulatedSurface< 3 >& mesh, const PolygonEdge& edge )
    {
        const auto preview = triangles_after_swap_edge( mesh, edge );
        return std::any_of( preview.triangles.begin(), preview.triangles.end(),
            [&]( const Triangle< 3 >& triangle ) {
                return detail::is_triangle_inverted_around_edge( mesh, triangle, edge );
            } );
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

                bool operator<( const Held& other ) const
                {
                    return std::tie( key, surface, polygon )
                           < std::tie( other.key, other.surface, other.polygon );
                }
            };
            // The polygons are read side by side, range by range.
            std::vector< const Surface< 3 >* > surfaces;
            std::vector< const TriangulatedSurfaceModifier< 3 >* > surface_modifiers;
            std::vector< index_t > counts;
            for( const auto& surface : model.surfaces() )
            {
                surfaces.push_back( &surface );
                surface_modifiers.push_back( &modifier.surface_modifier( surface ) );
                counts.push_back( surface.mesh().nb_polygons() );
            }
            auto triangles = gather_by_chunks< Held >(
                counts, [&]( const SurfaceChunk& chunk, std::vector< Held >& listed ) {
                    const auto& surface = *surfaces[chunk.surface];
                    const auto& mesh = surface.mesh();
                    for( auto p = chunk.begin; p < chunk.end; p++ )
                    {
                        if( !surface_modifiers[chunk.surface]->is_polygon_active( p ) )
                        {
                            continue;
                        }
                        Held held{ {}, chunk.surface, p };
                        for( const local_index_t v : { 0, 1, 2 } )
                        {
                            held.key[v] = model.unique_vertex(
                                { surface.component_id(), mesh.polygon_vertex( { p, v } ) } );
                        }
                        std::sort( held.key.begin(), held.key.end() );
                        listed.push_back( held );
                    }
                } );
            // No two entries compare equal (one per surface and polygon): the
            // sorted order does not depend on the sort's schedule.
            async::parallel_sort( triangles.begin(), triangles.end() );
            std::optional< SurfaceCrossingGuard > guard;
            index_t nb_flipped{ 0 };
            for( std::size_t first = 0; first < triangles.size(); )
            {
                auto end = first + 1;
                while( end < triangles.size() && triangles[end].key == triangles[first].key )
                {
                    end++;
                }
                // Holders flip, last first, until one holds the triangle. A
                // flip that turns a triangle over folds its surface onto
                // itself, an overlap no crossing test sees when the points
                // are not exactly coplanar: it is taken only when no holder
                // has another flip, in a second round.
                auto nb_holding = end - first;
                for( const bool fold_allowed : { false, true } )
                {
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
                                || ( !fold_allowed && swap_turns_triangle_over( mesh, edge ) )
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
                }
                first = end;
            }
            return nb_flipped;
        }

        index_t join_edges_to_line_vertices( BRep& model, BRepGeometricModifier& modifier )
        {
            auto& builder = modifier.impl().builder();
            index_t nb_joined{ 0 };
            for( const auto& surface : model.surfaces() )
            {
                const auto& mesh =
                    dynamic_cast< const TriangulatedSurface< 3 >& >( surface.mesh() );
                auto& surface_modifier = modifier.surface_modifier( surface );
                // The line vertex the edge is split at, if any: a read of
                // the model alone.
                const auto joined_vertex = [&]( const PolygonEdge& edge )
                    -> std::optional< std::pair< index_t, Point< 3 > > > {
                    const auto adjacent = mesh.polygon_adjacent( edge );
                    if( !adjacent || adjacent.value() < edge.polygon_id )
                    {
                        return std::nullopt;
                    }
                    const auto ends = edge_unique_vertices( model, surface, edge );
                    if( ends[0] == NO_ID || ends[1] == NO_ID )
                    {
                        return std::nullopt;
                    }
                    auto passed = line_vertex_by( model, ends, mesh.segment( edge ) );
                    if( !passed || !component_mesh_edges( model, surface, edge ).lines.empty() )
                    {
                        return std::nullopt;
                    }
                    // A surface holding the line vertex already folds onto
                    // itself there: a split would give it two vertices of
                    // one unique vertex.
                    const auto holders = model.component_mesh_vertices( passed->first );
                    if( std::any_of( holders.begin(), holders.end(),
                            [&surface]( const ComponentMeshVertex& holder ) {
                                return holder.component_id == surface.component_id();
                            } ) )
                    {
                        return std::nullopt;
                    }
                    return passed;
                };
                // Most polygons have no edge to split, and telling so only
                // reads the model: the polygons up to the next one that has
                // (or whose look fails, to fail at its turn) are passed over.
                const auto is_stop = [&]( index_t p ) {
                    if( !surface_modifier.is_polygon_active( p ) )
                    {
                        return false;
                    }
                    try
                    {
                        for( const local_index_t e : { 0, 1, 2 } )
                        {
                            if( joined_vertex( { p, e } ) )
                            {
                                return true;
                            }
                        }
                        return false;
                    }
                    catch( ... )
                    {
                        return true;
                    }
                };
                for( auto p = next_stop( 0, mesh.nb_polygons(), is_stop ); p < mesh.nb_polygons();
                     p = next_stop( p + 1, mesh.nb_polygons(), is_stop ) )
                {
                    for( const local_index_t e : { 0, 1, 2 } )
                    {
                        if( !surface_modifier.is_polygon_active( p ) )
                        {
                            break;
                        }
                        const PolygonEdge edge{ p, e };
                        const auto passed = joined_vertex( edge );
                        if( !passed )
                        {
                            continue;
                        }
                        const auto& [unique, point] = passed.value();
                        const auto info = modifier.split_edge( surface, edge, point );
                        for( const auto& [surface_id, splits] : info.surfaces )
                        {
                            const auto& holder = model.surface( surface_id );
                            for( const auto& split : splits )
                            {
                                builder.set_unique_vertex(
                                    { holder.component_id(), split.new_vertex }, unique );
                            }
                        }
                        nb_joined++;
                    }
                }
            }
            return nb_joined;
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
