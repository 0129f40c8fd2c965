#include <background/background_solid_inserter_impl.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <queue>
#include <tuple>

#include <absl/container/flat_hash_set.h>

#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/intersection.hpp>
#include <openorvane/geometry/predicates.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/surface_mesh.hpp>

#include <common/cutter/solid_path_finder.hpp>
#include <common/modifier/tetrahedron_preview.hpp>

#include <background/internal_distance_problem.hpp>

namespace
{
    using namespace orvane;

    constexpr index_t MAX_TRACKING_STEPS = 1000;

    /// Whether one of the provenance records belongs to another mesh than
    /// the given one.
    template < typename Record >
    bool holds_other_mesh(
        const orvane::CompactList< Record >& records, const orvane::uuid& mesh_id )
    {
        return std::any_of( records.begin(), records.end(),
            [&mesh_id]( const Record& record ) { return record.mesh_id != mesh_id; } );
    }

    /// Near crossings made along one stretch of an input edge at most; the
    /// rest of the stretch is then cut straight.
    constexpr orvane::index_t MAX_NEAR_CROSSINGS = 64;
    /// How far from an end of a stretch a true crossing with another mesh
    /// makes the near crossings between them part of that crossing.
    constexpr double NEAR_END_CROSSING_DISTANCE = 5 * orvane::GLOBAL_EPSILON;
    constexpr double CROSSING_VERTEX_SNAP =
        orvane::internal::BackgroundSolidInserter::Impl::CROSSING_VERTEX_SNAP;

    /// How far from the vertex that crossing must be: 5e-4, where sheets
    /// cross at half a degree from a vertex 5e-6 off.
    constexpr double CROSSING_NEAR_VERTEX = 100 * CROSSING_VERTEX_SNAP;

    /// How far off an inserted surface an input vertex being inserted may
    /// stand for an edge of it crossing that surface at any distance to
    /// count as crossing near it (see input_point). Along such an edge,
    /// from the crossing to the vertex, the edge stays within 1e-6 of the
    /// surface over at least half the way and rises no higher than 2e-6
    /// over the rest, however far the crossing: the wedge between the
    /// vertex, the crossings of its edges and the crossing line is thin
    /// all along, and holds points that the repairs can neither merge
    /// (each has its own provenance) nor keep 1e-6 apart. Where two sheets
    /// cross at a few hundredths of a degree, the crossing lies
    /// millimetres from such a vertex, far beyond CROSSING_NEAR_VERTEX.
    constexpr double CROSSING_ANYWHERE_HEIGHT = 2 * orvane::GLOBAL_EPSILON;

    /// Whether an edge of the vertex in its surface crosses the triangle's
    /// plane near it: its other end lies strictly on the other side of the
    /// plane (exact), and the crossing lies within CROSSING_NEAR_VERTEX of
    /// the vertex, or anywhere when the vertex stands no more than
    /// `anywhere_height` off the plane.
    bool crosses_near_vertex( const orvane::SurfaceMesh< 3 >& surface,
        orvane::index_t vertex,
        const orvane::Triangle< 3 >& triangle,
        double anywhere_height )
    {
        const auto& corners = triangle.vertices();
        const auto side = [&corners]( const orvane::Point< 3 >& point ) {
            return orvane::tetrahedron_volume_sign(
                orvane::Tetrahedron{ corners[0], corners[1], corners[2], point } );
        };
        const auto& point = surface.point( vertex );
        const auto own = side( point );
        if( own == orvane::SIDE::zero )
        {
            return false;
        }
        const auto other = orvane::opposite_side( own );
        const auto normal = triangle.normal();
        if( !normal )
        {
            return false;
        }
        const auto height = [&]( const orvane::Point< 3 >& point ) {
            return std::fabs(
                orvane::Vector< 3 >{ corners[0], point }.dot( normal.value() ) );
        };
        const auto own_height = height( point );
        const auto anywhere = own_height <= anywhere_height;
        for( const auto neighbour : surface.vertices_around_vertex( vertex ) )
        {
            const auto& end = surface.point( neighbour );
            if( side( end ) != other )
            {
                continue;
            }
            const auto along = orvane::point_point_distance( point, end ) * own_height
                               / ( own_height + height( end ) );
            if( anywhere || along <= CROSSING_NEAR_VERTEX )
            {
                return true;
            }
        }
        return false;
    }

    /// An edge of a surface's vertex seen from the plane of a triangle of
    /// another surface that the surface crosses near the vertex.
    struct EdgeBesidePlane
    {
        orvane::index_t end;
        double length;
        /// The sine of the largest angle between the plane and a polygon of
        /// the edge, the vertex put on the plane.
        double sine;
        /// The height of the edge's other end over the plane.
        double height;
        /// Whether that end lies on the plane (exact).
        bool on_plane;
    };

    /// The edges of the vertex, seen from the triangle's plane with the
    /// vertex moved to `projection` on it; nothing when a polygon of the
    /// vertex is flat there.
    std::optional< std::vector< EdgeBesidePlane > > edges_beside_plane(
        const orvane::SurfaceMesh< 3 >& surface,
        orvane::index_t vertex,
        const orvane::Point< 3 >& projection,
        const orvane::Triangle< 3 >& triangle )
    {
        const auto& corners = triangle.vertices();
        const auto normal = triangle.normal();
        if( !normal )
        {
            return std::nullopt;
        }
        std::vector< EdgeBesidePlane > result;
        for( const auto& around : surface.polygons_around_vertex( vertex ) )
        {
            const std::array< orvane::index_t, 2 > ends{
                surface.polygon_vertex( surface.previous_polygon_vertex( around ) ),
                surface.polygon_vertex( surface.next_polygon_vertex( around ) )
            };
            const auto polygon_normal = orvane::Triangle< 3 >{ projection,
                surface.point( ends[0] ), surface.point( ends[1] ) }
                                            .normal();
            if( !polygon_normal )
            {
                return std::nullopt;
            }
            const auto sine = polygon_normal->cross( normal.value() ).length();
            for( const auto end : ends )
            {
                const auto known = std::find_if( result.begin(), result.end(),
                    [end]( const EdgeBesidePlane& edge ) { return edge.end == end; } );
                if( known != result.end() )
                {
                    known->sine = std::max( known->sine, sine );
                    continue;
                }
                const auto& point = surface.point( end );
                result.push_back( { end, orvane::point_point_distance( projection, point ),
                    sine,
                    std::fabs(
                        orvane::Vector< 3 >{ corners[0], point }.dot( normal.value() ) ),
                    orvane::tetrahedron_volume_sign( orvane::Tetrahedron{
                        corners[0], corners[1], corners[2], point } )
                        == orvane::SIDE::zero } );
            }
        }
        return result;
    }

    /// How many vertices of a row along a crossing line may go onto the
    /// crossed surface together (see input_point); a longer row lies along
    /// that surface rather than crossing it, and stays.
    constexpr orvane::index_t MAX_CROSSING_ROW = 64;

    /// Whether an edge, its vertex put on the plane, bounds with the line
    /// along which its surface crosses the plane a sliver narrower than
    /// 1e-6 over more than CROSSING_NEAR_VERTEX. Moved there, the vertex
    /// starts that line, and an edge leaving it at an angle a bounds with
    /// the line a sliver narrower than 1e-6 over 1e-6 / sin a. The move is
    /// to take away a wedge no longer than CROSSING_NEAR_VERTEX, so the
    /// sliver may be no longer than that. An edge along the crossing line,
    /// as where a row of vertices runs a few 1e-6 off a steep surface,
    /// would make the sliver as long as the edge: its points, and the line
    /// beside them, are then no more than 1e-6 apart over much of the edge,
    /// and that strip of the surface is too thin to keep. In the plane of
    /// the edge's polygon, at an angle t to the plane, the other end at a
    /// height h over the plane stands h / sin t off the crossing line, so
    /// sin a = h / ( length * sin t ). An edge whose other end lies on the
    /// plane (exact) is part of the crossing line, and is not asked about.
    bool bounds_sliver( const EdgeBesidePlane& edge )
    {
        return edge.height * CROSSING_NEAR_VERTEX
               < orvane::GLOBAL_EPSILON * edge.length * edge.sine;
    }

    constexpr const char* TOO_MANY_TRACKING_STEPS =
        "[BackgroundSolidInserter::track_inserted_edge] Too many steps while "
        "tracking inserted edges.";

    /// Orders the crossings of an input edge from its first end: by their
    /// parameter along the segment, an end before a skin crossing at the
    /// same parameter; then drops each crossing at the point of the one
    /// before it, so that an end lying on the skin keeps its input vertex.
    /// The two ends are the first two crossings of the list.
    void order_crossings( std::vector< internal::EdgeCrossing >& crossings )
    {
        const auto& first = crossings[0].point;
        const Vector< 3 > direction{ first, crossings[1].point };
        const auto length2 = direction.length2();
        std::vector< std::pair< double, std::size_t > > keys;
        keys.reserve( crossings.size() );
        keys.emplace_back( 0., 0 );
        keys.emplace_back( 1., 1 );
        for( std::size_t i = 2; i < crossings.size(); i++ )
        {
            const auto parameter =
                length2 == 0.
                    ? 0.
                    : Vector< 3 >{ first, crossings[i].point }.dot( direction )
                          / length2;
            keys.emplace_back( parameter, i );
        }
        // A stable sort keeps the ends ahead of the skin crossings at their
        // parameter.
        std::stable_sort( keys.begin(), keys.end(),
            []( const auto& lhs, const auto& rhs ) {
                return lhs.first < rhs.first;
            } );
        std::vector< internal::EdgeCrossing > ordered;
        ordered.reserve( crossings.size() );
        for( const auto& key : keys )
        {
            auto& crossing = crossings[key.second];
            if( !ordered.empty() && ordered.back().point == crossing.point )
            {
                continue;
            }
            ordered.push_back( std::move( crossing ) );
        }
        crossings = std::move( ordered );
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        std::optional< index_t > BackgroundSolidInserter::Impl::locate_point(
            const Point< 3 >& point )
        {
            const auto [closest, distance] = solid_.closest_element( point );
            if( closest == NO_ID || distance > GLOBAL_EPSILON )
            {
                return std::nullopt;
            }
            using Candidate = std::pair< double, index_t >;
            std::priority_queue< Candidate, std::vector< Candidate >,
                std::greater<> >
                candidates;
            for( const auto vertex : solid_.polyhedron_vertices( closest ) )
            {
                const auto current = modifier_.updated_vertex( vertex );
                // A vertex left isolated by a repair has no tetrahedron to
                // start from.
                const auto around = solid_.polyhedron_around_vertex( current );
                if( !around )
                {
                    continue;
                }
                candidates.emplace(
                    point_point_distance( point, solid_.point( current ) ),
                    around->polyhedron_id );
            }
            absl::flat_hash_set< index_t > visited;
            visited.reserve( 63 );
            while( !candidates.empty() )
            {
                const auto tetrahedron = candidates.top().second;
                candidates.pop();
                if( visited.contains( tetrahedron ) )
                {
                    continue;
                }
                if( std::get< 0 >( point_tetrahedron_distance(
                        point, solid_.tetrahedron( tetrahedron ) ) )
                    < GLOBAL_EPSILON )
                {
                    return tetrahedron;
                }
                visited.insert( tetrahedron );
                for( local_index_t f = 0; f < 4; f++ )
                {
                    const PolyhedronFacet facet{ tetrahedron, f };
                    const auto adjacent = solid_.polyhedron_adjacent( facet );
                    if( !adjacent || visited.contains( adjacent.value() ) )
                    {
                        continue;
                    }
                    candidates.emplace( std::get< 0 >( point_triangle_distance(
                                            point, solid_.triangle( facet ) ) ),
                        adjacent.value() );
                }
            }
            return std::nullopt;
        }

        template < typename SplitInfo >
        index_t BackgroundSolidInserter::Impl::repair_split(
            const SplitInfo& split, index_t first_new )
        {
            std::vector< index_t > created;
            for( const auto& origin : split.tetrahedra )
            {
                created.push_back( origin.new_element );
            }
            auto context = make_edit_context( { split.new_vertex } );
            context->repair_epsilon( created );
            context->repair_quality( first_new );
            return modifier_.updated_vertex( split.new_vertex );
        }

        index_t BackgroundSolidInserter::Impl::split_edge_and_repair(
            index_t edge, const Point< 3 >& point )
        {
            const auto first_new = solid_.nb_polyhedra();
            const auto split = modifier_.split_edge( edge, point );
            std::vector< index_t > created;
            for( const auto* part : { &split.first_tetrahedra, &split.second_tetrahedra } )
            {
                for( const auto& origin : *part )
                {
                    created.push_back( origin.new_element );
                }
            }
            auto context = make_edit_context( { split.new_vertex } );
            context->repair_epsilon( created );
            context->repair_quality( first_new );
            return modifier_.updated_vertex( split.new_vertex );
        }

        index_t BackgroundSolidInserter::Impl::insert_point_in_tetrahedron(
            index_t tetrahedron, const Point< 3 >& point )
        {
            if( const auto local =
                    detail::polyhedron_vertex_at_point( solid_, tetrahedron, point ) )
            {
                return solid_.polyhedron_vertex( { tetrahedron, local.value() } );
            }
            // A point on an inserted surface (see input_point) goes in on
            // the facet, not in a tetrahedron that it would leave flat.
            if( const auto facet = surface_facet_near_point( tetrahedron, point ) )
            {
                const auto projection = std::get< 1 >(
                    point_triangle_distance( point, solid_.triangle( facet.value() ) ) );
                if( const auto corner = detail::polyhedron_facet_vertex_at_point(
                        solid_, facet.value(), projection ) )
                {
                    return solid_.polyhedron_facet_vertex(
                        { facet.value(), corner.value() } );
                }
                const auto first_new = solid_.nb_polyhedra();
                const auto split = modifier_.split_facet( facet.value(), projection );
                return repair_split( split, first_new );
            }
            const auto first_new = solid_.nb_polyhedra();
            const auto split = modifier_.split_tetrahedron( tetrahedron, point );
            return repair_split( split, first_new );
        }

        absl::Span< const MeshPolygon > BackgroundSolidInserter::Impl::facet_records(
            const PolyhedronFacet& facet ) const
        {
            const auto facet_id =
                solid_.facets().facet_from_vertices( solid_.polyhedron_facet_vertices( facet ) );
            if( !facet_id )
            {
                return {};
            }
            return solid_.init_facet_ids( facet_id.value() );
        }

        std::optional< PolyhedronFacet >
            BackgroundSolidInserter::Impl::surface_facet_near_point(
                index_t tetrahedron, const Point< 3 >& point, double distance ) const
        {
            std::optional< PolyhedronFacet > nearest;
            double nearest_distance{ distance };
            for( const local_index_t f : { 0, 1, 2, 3 } )
            {
                const PolyhedronFacet facet{ tetrahedron, f };
                const auto records = facet_records( facet );
                if( records.empty()
                    || std::any_of( records.begin(), records.end(),
                        [this]( const MeshPolygon& record ) {
                            return record.mesh_id == skin_id_;
                        } ) )
                {
                    continue;
                }
                const auto distance = std::get< 0 >(
                    point_triangle_distance( point, solid_.triangle( facet ) ) );
                if( distance <= nearest_distance )
                {
                    nearest = facet;
                    nearest_distance = distance;
                }
            }
            return nearest;
        }

        index_t BackgroundSolidInserter::Impl::skin_vertex(
            index_t skin_triangle, local_index_t corner )
        {
            return modifier_.updated_vertex(
                skin_facet_vertices_[skin_triangle][corner] );
        }

        std::vector< PolyhedronFacet >
            BackgroundSolidInserter::Impl::skin_border_facets(
                index_t skin_triangle )
        {
            const MeshPolygon record{ skin_id_, skin_triangle };
            std::vector< PolyhedronFacet > result;
            std::vector< index_t > visited;
            std::deque< index_t > queue;
            for( local_index_t corner = 0; corner < 3; corner++ )
            {
                const auto vertex = skin_vertex( skin_triangle, corner );
                if( std::find( visited.begin(), visited.end(), vertex )
                    == visited.end() )
                {
                    visited.push_back( vertex );
                    queue.push_back( vertex );
                }
            }
            while( !queue.empty() )
            {
                const auto vertex = queue.front();
                queue.pop_front();
                std::vector< PolyhedronFacet > noted;
                for( const auto& around : solid_.polyhedra_around_vertex( vertex ) )
                {
                    for( local_index_t f = 0; f < 4; f++ )
                    {
                        const PolyhedronFacet facet{ around.polyhedron_id, f };
                        if( !solid_.is_polyhedron_facet_on_border( facet ) )
                        {
                            continue;
                        }
                        const auto records = facet_records( facet );
                        if( std::find( records.begin(), records.end(), record )
                            != records.end() )
                        {
                            noted.push_back( facet );
                        }
                    }
                }
                for( const auto& facet : noted )
                {
                    if( std::find( result.begin(), result.end(), facet )
                        != result.end() )
                    {
                        continue;
                    }
                    result.push_back( facet );
                    for( const auto next : solid_.polyhedron_facet_vertices( facet ) )
                    {
                        if( std::find( visited.begin(), visited.end(), next )
                            == visited.end() )
                        {
                            visited.push_back( next );
                            queue.push_back( next );
                        }
                    }
                }
            }
            return result;
        }

        index_t BackgroundSolidInserter::Impl::insert_point_on_skin(
            const EdgeCrossing& crossing )
        {
            const auto& point = crossing.point;
            const auto split_border_facet = [&]( const PolyhedronFacet& facet ) {
                // A crossing at a corner of the facet is that corner: a
                // split there would only make flat tetrahedra.
                if( const auto corner =
                        detail::polyhedron_facet_vertex_at_point( solid_, facet, point ) )
                {
                    return solid_.polyhedron_facet_vertex( { facet, corner.value() } );
                }
                const auto first_new = solid_.nb_polyhedra();
                const auto split = modifier_.split_facet( facet, point );
                return repair_split( split, first_new );
            };
            const auto is_near = [&]( const PolyhedronFacet& facet ) {
                return std::get< 0 >(
                           point_triangle_distance( point, solid_.triangle( facet ) ) )
                       <= GLOBAL_EPSILON;
            };
            for( const auto& facet :
                skin_border_facets( crossing.skin_triangle.value() ) )
            {
                if( is_near( facet ) )
                {
                    return split_border_facet( facet );
                }
            }
            // The repairs may have remade the border facets there without
            // the skin's record: the border facet is then looked for around
            // the point itself.
            if( const auto tetrahedron = locate_point( point ) )
            {
                for( local_index_t f = 0; f < 4; f++ )
                {
                    const PolyhedronFacet facet{ tetrahedron.value(), f };
                    if( solid_.is_polyhedron_facet_on_border( facet ) && is_near( facet ) )
                    {
                        return split_border_facet( facet );
                    }
                }
            }
            return NO_ID;
        }

        EdgeInsertion BackgroundSolidInserter::Impl::insert_curve_edge(
            const EdgedCurve< 3 >& curve,
            index_t edge,
            std::array< index_t, 2 > vertices )
        {
            return insert_input_edge( curve.id(), edge, vertices,
                { input_point( curve.id(), vertices[0], curve.point( vertices[0] ),
                      nullptr ),
                    input_point( curve.id(), vertices[1], curve.point( vertices[1] ),
                        nullptr ) } );
        }

        EdgeInsertion BackgroundSolidInserter::Impl::insert_surface_edge(
            const SurfaceMesh< 3 >& surface,
            index_t edge,
            std::array< index_t, 2 > vertices )
        {
            return insert_input_edge( surface.id(), edge, vertices,
                { input_point( surface.id(), vertices[0], surface.point( vertices[0] ),
                      &surface ),
                    input_point( surface.id(), vertices[1], surface.point( vertices[1] ),
                        &surface ) } );
        }

        bool BackgroundSolidInserter::Impl::snaps_onto_crossed_triangle(
            const SurfaceMesh< 3 >& surface,
            index_t vertex,
            const Point< 3 >& projection,
            const Triangle< 3 >& triangle )
        {
            // A vertex already in the solid goes onto a triangle inserted
            // later only where the crossing lies near it, even within
            // CROSSING_ANYWHERE_HEIGHT: moved there at a grazing crossing
            // far from it, a row of such vertices left the two sheets
            // meeting over a strip narrower than 1e-6 beside it.
            if( !crosses_near_vertex( surface, vertex, triangle, 0. ) )
            {
                return false;
            }
            const auto edges = edges_beside_plane( surface, vertex, projection, triangle );
            return edges
                   && std::none_of( edges->begin(), edges->end(),
                       []( const EdgeBesidePlane& edge ) {
                           return !edge.on_plane && bounds_sliver( edge );
                       } );
        }

        Point< 3 > BackgroundSolidInserter::Impl::input_point( const uuid& mesh_id,
            index_t vertex,
            const Point< 3 >& point,
            const SurfaceMesh< 3 >* surface )
        {
            const MeshVertex key{ mesh_id, vertex };
            if( const auto found = input_points_.find( key );
                found != input_points_.end() )
            {
                return found->second;
            }
            // A vertex within 1e-6 of another surface lies on it at the
            // length tolerance. Left off it, the vertex, its edges and its
            // triangles stand a fraction of 1e-6 away from that surface's
            // elements, and the repairs of the insertion then join them
            // piece by piece at points that lie, in turn, near 1e-6 from
            // others: two sheets 2e-7 to 1e-6 apart fill with such points
            // until no edit is left. On the surface, the vertex and what
            // joins it meet the surface as coplanar sheets do.
            //
            // The same holds a few 1e-6 away where the vertex's surface
            // crosses the other at a grazing angle: its edges cross the
            // other surface within 1e-4 of it, and the wedge between the
            // vertex, those crossings and the crossing line is thinner than
            // 1e-6. Every point there carries its own provenance (the
            // input vertex, a crossing on each of its edges), so no repair
            // may merge two of them, and the insertion fails. A surface's
            // vertex is therefore put on a facet up to CROSSING_VERTEX_SNAP
            // away when one of its edges crosses the facet's plane within
            // CROSSING_NEAR_VERTEX of it, unless one of its edges would
            // then bound a thin sliver along the crossing line: where a row
            // of vertices runs a few 1e-6 off the surface beside that line,
            // the row goes onto it as a whole or not at all (crossing_row).
            // Within CROSSING_ANYWHERE_HEIGHT of the facet, the crossing
            // may lie at any distance: the wedge is then thin all along.
            // Elsewhere it stays: sheets running a few 1e-6 apart without
            // crossing are not joined, and where they cross at a fraction
            // of a degree, far from the vertex, moving it would lay its
            // edges within 1e-6 of the other sheet over millimetres. A
            // curve's vertex stays too: a curve ending a few 1e-6 off a
            // surface it crosses near its end is cut straight there, its
            // end kept.
            auto result = point;
            if( const auto near = surface_facet_near_input_point(
                    point, surface ? CROSSING_VERTEX_SNAP : GLOBAL_EPSILON ) )
            {
                if( near->distance <= GLOBAL_EPSILON )
                {
                    result = near->projection;
                }
                else if( crosses_near_vertex(
                             *surface, vertex, near->triangle, CROSSING_ANYWHERE_HEIGHT ) )
                {
                    if( const auto row =
                            crossing_row( *surface, mesh_id, vertex, near.value() ) )
                    {
                        for( const auto& [member, projection] : row.value() )
                        {
                            input_points_.emplace( MeshVertex{ mesh_id, member }, projection );
                        }
                        return input_points_.at( key );
                    }
                }
            }
            input_points_.emplace( key, result );
            return result;
        }

        std::optional< BackgroundSolidInserter::Impl::NearSurfaceFacet >
            BackgroundSolidInserter::Impl::surface_facet_near_input_point(
                const Point< 3 >& point, double distance )
        {
            const auto tetrahedron = locate_point( point );
            if( !tetrahedron )
            {
                return std::nullopt;
            }
            const auto facet =
                surface_facet_near_point( tetrahedron.value(), point, distance );
            if( !facet )
            {
                return std::nullopt;
            }
            NearSurfaceFacet near{ facet.value(), solid_.triangle( facet.value() ) };
            std::tie( near.distance, near.projection ) =
                point_triangle_distance( point, near.triangle );
            return near;
        }

        bool BackgroundSolidInserter::Impl::is_farther_than(
            const Point< 3 >& point, double distance )
        {
            const auto tetrahedron = locate_point( point );
            if( !tetrahedron )
            {
                return false;
            }
            for( const local_index_t f : { 0, 1, 2, 3 } )
            {
                if( std::get< 0 >( point_triangle_distance(
                        point, solid_.triangle( { tetrahedron.value(), f } ) ) )
                    < distance )
                {
                    return false;
                }
            }
            return true;
        }

        std::optional< std::vector< std::pair< index_t, Point< 3 > > > >
            BackgroundSolidInserter::Impl::crossing_row( const SurfaceMesh< 3 >& surface,
                const uuid& mesh_id,
                index_t vertex,
                const NearSurfaceFacet& near )
        {
            const auto crossed = facet_records( near.facet );
            // Whether the facet carries a surface that the vertex's facet
            // carries, other than the vertex's own.
            const auto on_crossed = [&]( const PolyhedronFacet& facet ) {
                for( const auto& record : facet_records( facet ) )
                {
                    if( record.mesh_id != mesh_id
                        && std::any_of( crossed.begin(), crossed.end(),
                            [&record]( const MeshPolygon& other ) {
                                return other.mesh_id == record.mesh_id;
                            } ) )
                    {
                        return true;
                    }
                }
                return false;
            };
            std::vector< std::pair< index_t, Point< 3 > > > row{ { vertex, near.projection } };
            std::vector< Triangle< 3 > > triangles{ near.triangle };
            const auto in_row = [&row]( index_t end ) {
                return std::any_of( row.begin(), row.end(),
                    [end]( const auto& member ) { return member.first == end; } );
            };
            // Whether the row has an edge along the crossing line (its
            // vertices then go on only with the ends of those edges), and
            // whether one of its vertices has an edge shorter than its move
            // may be long.
            bool along{ false };
            bool short_edge{ false };
            for( std::size_t next = 0; next < row.size(); next++ )
            {
                const auto edges = edges_beside_plane(
                    surface, row[next].first, row[next].second, triangles[next] );
                if( !edges )
                {
                    return std::nullopt;
                }
                for( const auto& edge : edges.value() )
                {
                    short_edge = short_edge || edge.length < CROSSING_VERTEX_SNAP;
                    if( edge.on_plane || in_row( edge.end ) || !bounds_sliver( edge ) )
                    {
                        continue;
                    }
                    along = true;
                    const auto& end = surface.point( edge.end );
                    // A vertex already in keeps its point: moved onto a
                    // surface, the edge lies along it; left where it is,
                    // the edge would bound the sliver.
                    if( const auto found = input_points_.find( MeshVertex{ mesh_id, edge.end } );
                        found != input_points_.end() )
                    {
                        if( found->second == end )
                        {
                            return std::nullopt;
                        }
                        continue;
                    }
                    const auto other = surface_facet_near_input_point( end, CROSSING_VERTEX_SNAP );
                    if( !other )
                    {
                        // Where the end stands off every inserted surface
                        // by as much as would make its edge leave the
                        // crossing line within CROSSING_NEAR_VERTEX over a
                        // flat surface, the surface bends or ends away from
                        // the edge between them: the row leaves it there.
                        // Nearer, the row runs on along the surface beyond
                        // the reach of the move, and moving part of it
                        // would only move its strip along.
                        if( !is_farther_than( end,
                                GLOBAL_EPSILON * edge.length * edge.sine / CROSSING_NEAR_VERTEX ) )
                        {
                            return std::nullopt;
                        }
                        continue;
                    }
                    if( !on_crossed( other->facet ) )
                    {
                        return std::nullopt;
                    }
                    // Within 1e-6, the end goes onto the surface whatever
                    // its edges do.
                    if( other->distance <= GLOBAL_EPSILON )
                    {
                        continue;
                    }
                    if( row.size() >= MAX_CROSSING_ROW
                        || !crosses_near_vertex( surface, edge.end, other->triangle,
                            CROSSING_ANYWHERE_HEIGHT ) )
                    {
                        return std::nullopt;
                    }
                    row.emplace_back( edge.end, other->projection );
                    triangles.push_back( other->triangle );
                }
            }
            // Moved by up to CROSSING_VERTEX_SNAP, a vertex with a shorter
            // edge may turn one of its polygons over: a row holding one,
            // as pieces cut a few 1e-6 apart by an earlier pass make, stays.
            if( along && short_edge )
            {
                return std::nullopt;
            }
            return row;
        }

        EdgeInsertion BackgroundSolidInserter::Impl::insert_input_edge(
            const uuid& mesh_id,
            index_t edge,
            std::array< index_t, 2 > vertices,
            std::array< Point< 3 >, 2 > points )
        {
            EdgeInsertion insertion;
            auto& crossings = insertion.crossings;
            crossings.push_back( { points[0], std::nullopt, vertices[0], std::nullopt } );
            crossings.push_back( { points[1], std::nullopt, vertices[1], std::nullopt } );
            const Segment< 3 > segment{ points[0], points[1] };
            skin_tree_.visit_boxes_along_segment(
                segment, [&]( index_t skin_triangle ) {
                    const auto intersection = segment_triangle_intersection(
                        segment, skin_->triangle( skin_triangle ) );
                    if( intersection.has_intersection() )
                    {
                        crossings.push_back( { intersection.result.value(),
                            std::nullopt, std::nullopt, skin_triangle } );
                    }
                    return false;
                } );
            order_crossings( crossings );
            for( auto& crossing : crossings )
            {
                if( crossing.skin_triangle )
                {
                    const auto vertex = insert_point_on_skin( crossing );
                    if( vertex != NO_ID )
                    {
                        crossing.vertex = vertex;
                        builder_.add_vertices_init_edge_id( mesh_id, edge, { vertex } );
                    }
                    continue;
                }
                const auto tetrahedron = locate_point( crossing.point );
                if( !tetrahedron )
                {
                    continue;
                }
                const auto vertex =
                    insert_point_in_tetrahedron( tetrahedron.value(), crossing.point );
                builder_.add_init_vertex_id(
                    mesh_id, crossing.input_vertex.value(), vertex );
                crossing.vertex = vertex;
                builder_.add_vertices_init_edge_id( mesh_id, edge, { vertex } );
            }
            for( std::size_t i = 1; i < crossings.size(); i++ )
            {
                const auto& from = crossings[i - 1].vertex;
                const auto& to = crossings[i].vertex;
                if( !from || !to )
                {
                    insertion.outside.push_back( 1 );
                    continue;
                }
                const std::array< index_t, 2 > stretch{ modifier_.updated_vertex(
                                                            from.value() ),
                    modifier_.updated_vertex( to.value() ) };
                if( !locate_point( solid_.edge_barycenter( stretch ) ) )
                {
                    insertion.outside.push_back( 1 );
                    continue;
                }
                insertion.outside.push_back( 0 );
                insert_sub_edge( mesh_id, edge, stretch );
            }
            for( auto& crossing : crossings )
            {
                if( crossing.vertex )
                {
                    crossing.vertex = modifier_.updated_vertex( crossing.vertex.value() );
                }
            }
            return insertion;
        }

        void BackgroundSolidInserter::Impl::insert_sub_edge( const uuid& mesh_id,
            index_t edge,
            std::array< index_t, 2 > vertices )
        {
            if( const auto record = common_init_edge_id( vertices ) )
            {
                auto ends = vertices;
                if( const auto path = track_inserted_edge( ends, record.value() ) )
                {
                    std::vector< index_t > edges;
                    edges.reserve( path->size() );
                    for( const auto& step : path.value() )
                    {
                        edges.push_back( step.edge );
                    }
                    builder_.add_edges_init_edge_id( mesh_id, edge, edges );
                    return;
                }
            }
            // The stretch is cut piece by piece, from one near crossing to
            // the next: each piece bends the edge by up to 1e-6, so what the
            // rest passes near is looked for again from the new vertex.
            auto from = vertices[0];
            for( index_t piece = 0;; piece++ )
            {
                const std::array< index_t, 2 > rest{ modifier_.updated_vertex( from ),
                    modifier_.updated_vertex( vertices[1] ) };
                if( rest[0] == rest[1] )
                {
                    return;
                }
                const auto through = piece < MAX_NEAR_CROSSINGS
                                         ? insert_near_crossing( mesh_id, rest )
                                         : std::nullopt;
                if( !through )
                {
                    cut_input_edge( mesh_id, edge, rest );
                    return;
                }
                const std::array< index_t, 2 > part{ modifier_.updated_vertex( rest[0] ),
                    through.value() };
                if( part[0] != part[1] )
                {
                    cut_input_edge( mesh_id, edge, part );
                }
                from = through.value();
            }
        }

        std::optional< index_t > BackgroundSolidInserter::Impl::insert_near_crossing(
            const uuid& mesh_id, std::array< index_t, 2 > vertices )
        {
            const auto path =
                SolidPathFinder{ solid_, vertices[0], vertices[1] }.find_path();
            if( !path )
            {
                return std::nullopt;
            }
            const Segment< 3 > stretch{ solid_.point( vertices[0] ),
                solid_.point( vertices[1] ) };
            const auto& edges = solid_.edges();
            const auto& facets = solid_.facets();
            const auto is_foreign = [&mesh_id]( const auto& records ) {
                return holds_other_mesh( records, mesh_id );
            };
            // An edge of an input edge that one end of the stretch lies on
            // meets the stretch there: the stretch runs from it, not past it.
            const auto starts_on = [&]( const CompactList< MeshEdge >& records ) {
                for( const auto end : vertices )
                {
                    const auto& held = solid_.vertex_init_edge_ids( end );
                    for( const auto& record : records )
                    {
                        if( std::find( held.begin(), held.end(), record ) != held.end() )
                        {
                            return true;
                        }
                    }
                }
                return false;
            };
            // An end on another mesh's facet or edge, or within 1e-6 of one
            // of its facets, that is not one of its input vertices: the two
            // meshes run together there less than 1e-6 apart (parallel
            // sheets), and are left to the repairs as a whole; bending the
            // stretch onto the other mesh's edges would join them at
            // scattered points only. Ends the two meshes share as input
            // vertices (a quad split along different diagonals) do not
            // count.
            const auto is_end_alongside = [&]( index_t end ) {
                if( is_foreign( solid_.init_vertex_ids( end ) ) )
                {
                    return false;
                }
                if( is_foreign( solid_.vertex_init_facet_ids( end ) )
                    || is_foreign( solid_.vertex_init_edge_ids( end ) ) )
                {
                    return true;
                }
                const auto& point = solid_.point( end );
                for( const auto& around : solid_.polyhedra_around_vertex( end ) )
                {
                    for( local_index_t f = 0; f < 4; f++ )
                    {
                        const PolyhedronFacet facet{ around.polyhedron_id, f };
                        const auto facet_id = facets.facet_from_vertices(
                            solid_.polyhedron_facet_vertices( facet ) );
                        if( facet_id
                            && is_foreign( solid_.init_facet_ids( facet_id.value() ) )
                            && std::get< 0 >( point_triangle_distance(
                                   point, solid_.triangle( facet ) ) )
                                   <= GLOBAL_EPSILON )
                        {
                            return true;
                        }
                    }
                }
                return false;
            };
            if( is_end_alongside( vertices[0] ) || is_end_alongside( vertices[1] ) )
            {
                return std::nullopt;
            }
            // The tetrahedra the stretch goes through and those beside each
            // facet it crosses: every edge that passes within 1e-6 of the
            // stretch without meeting it bounds one of them.
            std::vector< index_t > tetrahedra;
            for( const auto& step : path.value() )
            {
                if( step.vertex != NO_ID && step.position == POSITION::outside )
                {
                    for( const auto& around : solid_.polyhedra_around_vertex( step.vertex ) )
                    {
                        tetrahedra.push_back( around.polyhedron_id );
                    }
                    continue;
                }
                tetrahedra.push_back( step.facet.polyhedron_id );
                if( const auto adjacent = solid_.polyhedron_adjacent( step.facet ) )
                {
                    tetrahedra.push_back( adjacent.value() );
                }
            }
            std::sort( tetrahedra.begin(), tetrahedra.end() );
            tetrahedra.erase(
                std::unique( tetrahedra.begin(), tetrahedra.end() ), tetrahedra.end() );

            struct NearCrossing
            {
                double parameter;
                Point< 3 > point;
                /// The vertex to pass through, or NO_ID for a split.
                index_t vertex;
                std::array< index_t, 2 > edge;
            };
            std::vector< NearCrossing > crossings;
            const auto direction = Vector< 3 >{ stretch.vertices()[0], stretch.vertices()[1] };
            const auto length2 = direction.length2();
            if( length2 <= GLOBAL_EPSILON * GLOBAL_EPSILON )
            {
                return std::nullopt;
            }
            const auto parameter = [&]( const Point< 3 >& point ) {
                return Vector< 3 >{ stretch.vertices()[0], point }.dot( direction )
                       / length2;
            };
            // Whether the point of the stretch lies strictly between its ends,
            // more than 1e-6 from each.
            const auto is_inner = [&]( const Point< 3 >& point ) {
                return point_point_distance( point, stretch.vertices()[0] ) > GLOBAL_EPSILON
                       && point_point_distance( point, stretch.vertices()[1] )
                              > GLOBAL_EPSILON;
            };
            // Where the stretch truly crosses another mesh a few tolerances
            // from one of its ends, that mesh's vertices and edges around
            // the crossing lie within 1e-6 of the stretch because it goes
            // through the mesh there, not because it passes beside it: the
            // crossing point, which the straight cut makes, is the vertex
            // the two share. Bent onto them instead, the short end piece
            // runs along the other mesh less than 1e-6 from its facets. An
            // input vertex of the other mesh there is still passed through:
            // that mesh keeps it, and a crossing point cut about 1e-6
            // beside it would leave the end piece in a cluster the repairs
            // cannot separate.
            const auto length = std::sqrt( length2 );
            const auto drop_crossings_near_end_crossing = [&]( auto& near ) {
                if( near.empty() )
                {
                    return;
                }
                // How far from each end the true crossings near it reach;
                // negative when none is near.
                std::array< double, 2 > reach{ -1, -1 };
                absl::flat_hash_set< index_t > seen_facets;
                for( const auto tetrahedron : tetrahedra )
                {
                    for( local_index_t f = 0; f < 4; f++ )
                    {
                        const PolyhedronFacet facet{ tetrahedron, f };
                        const auto facet_id = facets.facet_from_vertices(
                            solid_.polyhedron_facet_vertices( facet ) );
                        if( !facet_id || !seen_facets.insert( facet_id.value() ).second
                            || !is_foreign( solid_.init_facet_ids( facet_id.value() ) ) )
                        {
                            continue;
                        }
                        const auto hit =
                            segment_triangle_intersection( stretch, solid_.triangle( facet ) );
                        if( !hit.has_intersection() )
                        {
                            continue;
                        }
                        const auto along = parameter( hit.result.value() ) * length;
                        const std::array< double, 2 > from_end{ along, length - along };
                        for( const local_index_t end : { 0, 1 } )
                        {
                            if( from_end[end] <= NEAR_END_CROSSING_DISTANCE )
                            {
                                reach[end] = std::max( reach[end], from_end[end] );
                            }
                        }
                    }
                }
                near.erase( std::remove_if( near.begin(), near.end(),
                                [&]( const auto& crossing ) {
                                    if( crossing.vertex != NO_ID
                                        && is_foreign(
                                            solid_.init_vertex_ids( crossing.vertex ) ) )
                                    {
                                        return false;
                                    }
                                    const auto along = crossing.parameter * length;
                                    return ( reach[0] >= 0
                                               && along <= reach[0] + GLOBAL_EPSILON )
                                           || ( reach[1] >= 0
                                                && length - along
                                                       <= reach[1] + GLOBAL_EPSILON );
                                } ),
                    near.end() );
            };
            absl::flat_hash_set< index_t > seen_vertices;
            absl::flat_hash_set< index_t > seen_edges;
            for( const auto tetrahedron : tetrahedra )
            {
                const auto corners = solid_.polyhedron_vertices( tetrahedron );
                for( const auto vertex : corners )
                {
                    if( vertex == vertices[0] || vertex == vertices[1]
                        || !seen_vertices.insert( vertex ).second )
                    {
                        continue;
                    }
                    if( !is_foreign( solid_.init_vertex_ids( vertex ) )
                        && !is_foreign( solid_.vertex_init_edge_ids( vertex ) )
                        && !is_foreign( solid_.vertex_init_facet_ids( vertex ) ) )
                    {
                        continue;
                    }
                    const auto& point = solid_.point( vertex );
                    const auto [distance, nearest] = point_segment_distance( point, stretch );
                    if( distance <= GLOBAL_EPSILON && is_inner( nearest ) )
                    {
                        crossings.push_back(
                            { parameter( nearest ), point, vertex, { NO_ID, NO_ID } } );
                    }
                }
                for( const auto& local : TETRAHEDRON_EDGES )
                {
                    std::array< index_t, 2 > ends{ corners[local[0]], corners[local[1]] };
                    if( ends[0] == vertices[0] || ends[0] == vertices[1]
                        || ends[1] == vertices[0] || ends[1] == vertices[1] )
                    {
                        continue;
                    }
                    const auto edge = edges.edge_from_vertices( ends );
                    if( !edge || !seen_edges.insert( edge.value() ).second )
                    {
                        continue;
                    }
                    const auto& records = solid_.init_edge_ids( edge.value() );
                    if( !is_foreign( records ) || starts_on( records ) )
                    {
                        continue;
                    }
                    const Segment< 3 > segment{ solid_.point( ends[0] ),
                        solid_.point( ends[1] ) };
                    const auto [distance, on_edge, on_stretch] =
                        segment_segment_distance( segment, stretch );
                    if( distance > GLOBAL_EPSILON || !is_inner( on_stretch )
                        || point_point_distance( on_edge, segment.vertices()[0] )
                               <= GLOBAL_EPSILON
                        || point_point_distance( on_edge, segment.vertices()[1] )
                               <= GLOBAL_EPSILON )
                    {
                        continue;
                    }
                    crossings.push_back( { parameter( on_stretch ), on_edge, NO_ID, ends } );
                }
            }
            drop_crossings_near_end_crossing( crossings );
            if( crossings.empty() )
            {
                return std::nullopt;
            }
            // The first along the stretch; a vertex before a split at the
            // same place.
            std::sort( crossings.begin(), crossings.end(),
                []( const NearCrossing& lhs, const NearCrossing& rhs ) {
                    if( lhs.parameter != rhs.parameter )
                    {
                        return lhs.parameter < rhs.parameter;
                    }
                    return ( lhs.vertex != NO_ID ) > ( rhs.vertex != NO_ID );
                } );
            const auto& first = crossings.front();
            if( first.vertex != NO_ID )
            {
                return first.vertex;
            }
            const std::array< index_t, 2 > ends{ modifier_.updated_vertex( first.edge[0] ),
                modifier_.updated_vertex( first.edge[1] ) };
            const auto edge = edges.edge_from_vertices( ends );
            if( !edge || solid_.polyhedra_around_edge( ends ).empty() )
            {
                return std::nullopt;
            }
            return split_edge_and_repair( edge.value(), first.point );
        }

        void BackgroundSolidInserter::Impl::cut_input_edge( const uuid& mesh_id,
            index_t edge,
            std::array< index_t, 2 > vertices )
        {
            const auto first_new = solid_.nb_polyhedra();
            auto context = make_edit_context();
            const auto chain = cut_edge( vertices, edge, *context );
            builder_.add_edges_init_edge_id( mesh_id, edge, chain_edges( chain ) );
            context->repair_epsilon_from( first_new );
            context->repair_quality( first_new );
        }

        std::vector< index_t > BackgroundSolidInserter::Impl::chain_edges(
            absl::Span< const index_t > chain ) const
        {
            std::vector< index_t > edges;
            for( std::size_t i = 1; i < chain.size(); i++ )
            {
                if( chain[i - 1] == chain[i] )
                {
                    continue;
                }
                const auto edge =
                    solid_.edges().edge_from_vertices( { chain[i - 1], chain[i] } );
                // A gap the recovery left open fails the element instead of
                // ending the whole run.
                if( !edge || solid_.polyhedra_around_edge(
                                 { chain[i - 1], chain[i] } )
                                 .empty() )
                {
                    throw OpenOrvaneException{ "[BackgroundSolidInserter::"
                                               "chain_edges] No edge between "
                                               "chain vertices ",
                        chain[i - 1], " and ", chain[i] };
                }
                edges.push_back( edge.value() );
            }
            return edges;
        }

        std::optional< MeshEdge > BackgroundSolidInserter::Impl::common_init_edge_id(
            std::array< index_t, 2 > vertices ) const
        {
            const auto& second = solid_.vertex_init_edge_ids( vertices[1] );
            for( const auto& record : solid_.vertex_init_edge_ids( vertices[0] ) )
            {
                if( std::find( second.begin(), second.end(), record ) != second.end() )
                {
                    return record;
                }
            }
            return std::nullopt;
        }

        std::vector< std::pair< index_t, index_t > >
            BackgroundSolidInserter::Impl::edges_with_init_edge(
                index_t vertex, const MeshEdge& record ) const
        {
            std::vector< std::pair< index_t, index_t > > result;
            absl::flat_hash_set< index_t > seen;
            const auto& edges = solid_.edges();
            for( const auto& around : solid_.polyhedra_around_vertex( vertex ) )
            {
                for( const auto other :
                    solid_.polyhedron_vertices( around.polyhedron_id ) )
                {
                    if( other == vertex || !seen.insert( other ).second )
                    {
                        continue;
                    }
                    const auto edge =
                        edges.edge_from_vertices( { vertex, other } ).value();
                    const auto& records = solid_.init_edge_ids( edge );
                    if( std::find( records.begin(), records.end(), record )
                        != records.end() )
                    {
                        result.emplace_back( edge, other );
                    }
                }
            }
            return result;
        }

        std::optional< std::vector< EdgeStep > >
            BackgroundSolidInserter::Impl::track_inserted_edge(
                std::array< index_t, 2 >& vertices, const MeshEdge& record )
        {
            vertices[0] = modifier_.updated_vertex( vertices[0] );
            vertices[1] = modifier_.updated_vertex( vertices[1] );
            const auto [begin, end] = vertices;
            if( begin == end )
            {
                return std::nullopt;
            }
            for( const auto& [first_edge, first_vertex] :
                edges_with_init_edge( begin, record ) )
            {
                std::vector< EdgeStep > path{ { first_edge, begin < first_vertex } };
                if( first_vertex == end )
                {
                    return path;
                }
                auto current = first_vertex;
                auto previous = first_edge;
                bool failed{ false };
                for( index_t steps = 0;; )
                {
                    if( steps >= MAX_TRACKING_STEPS )
                    {
                        throw OpenOrvaneException{ TOO_MANY_TRACKING_STEPS };
                    }
                    steps++;
                    const auto next = edges_with_init_edge( current, record );
                    if( next.size() != 2 )
                    {
                        failed = true;
                        break;
                    }
                    const auto& step =
                        next[0].first == previous ? next[1] : next[0];
                    path.push_back( { step.first, current < step.second } );
                    previous = step.first;
                    current = step.second;
                    if( current == end )
                    {
                        if( steps >= MAX_TRACKING_STEPS )
                        {
                            throw OpenOrvaneException{ TOO_MANY_TRACKING_STEPS };
                        }
                        break;
                    }
                }
                if( !failed )
                {
                    return path;
                }
            }
            return std::nullopt;
        }
    } // namespace internal
} // namespace orvane
