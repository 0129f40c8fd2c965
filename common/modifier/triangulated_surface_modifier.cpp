/*
 * Edits a triangulated surface in place through its builder: splitting a triangle or an edge at a
 * point, swapping an edge, moving a vertex and passing collapse requests on, with each replaced
 * triangle only flagged inactive until clean removes it. Each public method checks its input
 * (existing live polygon, local edge index, finite point) and then forwards to Impl, which holds
 * the mesh, the builder, the per-polygon flags and the per-edge flags, the latter built lazily
 * when the edge table was enabled after construction. Each edit reads the neighbours it needs
 * first, creates the new triangles, links adjacency both ways, deactivates the old triangles and
 * copies or interpolates attributes. The returned info structures pair new elements with the ones
 * they replace. clean must come last: it deletes inactive polygons, then isolated vertices, then
 * isolated edges.
 */
#include <common/modifier/triangulated_surface_modifier.hpp>

#include <cmath>
#include <limits>
#include <tuple>

#include <openorvane/basic/attribute_interpolation.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/barycentric_coordinates.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/predicates.hpp>

#include <common/modifier/triangulated_surface_modifier_impl.hpp>

namespace
{
    using namespace orvane;

    // Returns null when the surface has no edge table, so that edge_flags can build the flags from
    // the live triangles on first use; with edges enabled the flags are created over the edge
    // attribute manager here and edge_flags then returns them as they are.
    template < index_t dimension >
    std::unique_ptr< internal::ActiveFlags > edge_flags_if_enabled(
        const SurfaceMesh< dimension >& mesh )
    {
        if( !mesh.are_edges_enabled() )
        {
            return nullptr;
        }
        return std::make_unique< internal::ActiveFlags >(
            mesh.edges().edge_attribute_manager() );
    }

    /// The checks of the edits' input, made before any change: the edited
    /// polygon exists and is live, the local index is valid, the point is
    /// finite.
    template < index_t dimension >
    void check_live_polygon( const TriangulatedSurfaceModifier< dimension >& modifier,
        const TriangulatedSurface< dimension >& mesh,
        index_t polygon,
        const char* function )
    {
        // The range check comes first so that is_polygon_active is never asked about an index the
        // flags do not cover.
        const auto nb_polygons = mesh.nb_polygons();
        ORVANE_EXCEPTION( polygon < nb_polygons, "[TriangulatedSurfaceModifier::",
            function, "] Polygon ", polygon, " does not exist (the surface has ",
            nb_polygons, " polygons)" );
        ORVANE_EXCEPTION( modifier.is_polygon_active( polygon ),
            "[TriangulatedSurfaceModifier::", function, "] Polygon ", polygon,
            " is inactive" );
    }

    // Same checks as check_live_polygon plus the local edge index, which must be below 3 because
    // every polygon of the surface is a triangle.
    template < index_t dimension >
    void check_live_polygon_edge(
        const TriangulatedSurfaceModifier< dimension >& modifier,
        const TriangulatedSurface< dimension >& mesh,
        const PolygonEdge& edge,
        const char* function )
    {
        check_live_polygon( modifier, mesh, edge.polygon_id, function );
        ORVANE_EXCEPTION( edge.edge_id < 3, "[TriangulatedSurfaceModifier::",
            function, "] Polygon ", edge.polygon_id, " has no edge ", edge.edge_id );
    }

    // Run before any builder call, so that a non-finite point never reaches create_point or
    // set_point.
    template < index_t dimension >
    void check_finite_point( const Point< dimension >& point, const char* function )
    {
        ORVANE_EXCEPTION( point.is_finite(), "[TriangulatedSurfaceModifier::",
            function, "] Cannot use the non-finite point ", point.string() );
    }

    /// Throws when a vertex joins several fans of live polygons (a bowtie):
    /// the edits and their validity tests walk one fan per vertex and would
    /// miss the others. Linear in the size of the surface.
    template < index_t dimension >
    void check_one_fan_per_vertex( const SurfaceMesh< dimension >& mesh,
        const internal::ActiveFlags& polygon_active )
    {
        // Counts the corners each vertex has among live polygons, then compares with the size of
        // the fan that polygons_around_vertex walks. Example: two separate fans of 3 and 2
        // triangles sharing one vertex give 5 corners but a fan of 3 (or 2), and the constructor
        // throws.
        std::vector< index_t > nb_corners( mesh.nb_vertices(), 0 );
        for( index_t polygon = 0; polygon < mesh.nb_polygons(); polygon++ )
        {
            if( !polygon_active.is_active( polygon ) )
            {
                continue;
            }
            for( const auto vertex : mesh.polygon_vertices( polygon ) )
            {
                nb_corners[vertex]++;
            }
        }
        for( index_t vertex = 0; vertex < mesh.nb_vertices(); vertex++ )
        {
            // A vertex with zero or one corner belongs to at most one triangle, which is always a
            // single fan.
            if( nb_corners[vertex] < 2 )
            {
                continue;
            }
            const auto fan = mesh.polygons_around_vertex( vertex ).size();
            ORVANE_EXCEPTION( fan == nb_corners[vertex],
                "[TriangulatedSurfaceModifier] Vertex ", vertex, " joins ",
                nb_corners[vertex], " polygons but its fan holds ", fan,
                ": split vertices where separate fans meet (one vertex per "
                "fan) before editing" );
        }
    }
} // namespace

namespace orvane
{
    // The polygon flags cover every polygon from the start; the fan check runs last, so a surface
    // with a bowtie vertex throws here before any edit is possible.
    template < index_t dimension >
    TriangulatedSurfaceModifier< dimension >::Impl::Impl(
        const TriangulatedSurface< dimension >& mesh,
        TriangulatedSurfaceBuilder< dimension >& builder )
        : mesh_( mesh ),
          builder_( builder ),
          polygon_active_( mesh.polygon_attribute_manager() ),
          edge_active_( edge_flags_if_enabled( mesh ) )
    {
        check_one_fan_per_vertex( mesh, polygon_active_ );
    }

    template < index_t dimension >
    TriangulatedSurfaceModifier< dimension >::Impl::~Impl() = default;

    template < index_t dimension >
    bool TriangulatedSurfaceModifier< dimension >::Impl::is_polygon_active(
        index_t polygon ) const
    {
        return polygon_active_.is_active( polygon );
    }

    // Not const because edge_flags may build and cache the edge flags on this first call.
    template < index_t dimension >
    bool TriangulatedSurfaceModifier< dimension >::Impl::is_edge_active(
        index_t edge )
    {
        return edge_flags().is_active( edge );
    }

    // Returns the cached flags when present. Otherwise, if the surface now has an edge table,
    // builds them: every entry is cleared, then each of the three edges of every live triangle is
    // looked up in the table and set active, and table_edge throws if one is missing. The result
    // is stored so later calls skip the rebuild; without an edge table this throws instead.
    template < index_t dimension >
    internal::ActiveFlags&
        TriangulatedSurfaceModifier< dimension >::Impl::edge_flags()
    {
        if( edge_active_ )
        {
            return *edge_active_;
        }
        if( !mesh_.are_edges_enabled() )
        {
            throw OpenOrvaneException{
                "[TriangulatedSurfaceModifier::is_edge_active] Edges should be "
                "enabled to use edge indexing"
            };
        }
        const auto& edges = mesh_.edges();
        auto flags = std::make_unique< internal::ActiveFlags >(
            edges.edge_attribute_manager() );
        // Clearing first leaves inactive every table entry that no live triangle uses.
        for( index_t edge = 0; edge < edges.nb_edges(); edge++ )
        {
            flags->set_active( edge, false );
        }
        for( index_t polygon = 0; polygon < mesh_.nb_polygons(); polygon++ )
        {
            if( !is_polygon_active( polygon ) )
            {
                continue;
            }
            for( local_index_t local = 0; local < 3; local++ )
            {
                const auto vertices = mesh_.polygon_edge_vertices(
                    { polygon, static_cast< local_index_t >( local ) } );
                flags->set_active(
                    table_edge( vertices[0], vertices[1],
                        "[TriangulatedSurfaceModifier::is_edge_active]" ),
                    true );
            }
        }
        edge_active_ = std::move( flags );
        return *edge_active_;
    }

    // Looks up the edge joining the two vertices in the edge table and throws, with the caller's
    // context as prefix, when the table holds none, instead of returning an empty value.
    template < index_t dimension >
    index_t TriangulatedSurfaceModifier< dimension >::Impl::table_edge(
        index_t vertex0, index_t vertex1, const char* context ) const
    {
        const auto edge = mesh_.edges().edge_from_vertices( { vertex0, vertex1 } );
        if( !edge )
        {
            throw OpenOrvaneException{ context,
                " The edge table holds no edge between vertices ", vertex0,
                " and ", vertex1 };
        }
        return edge.value();
    }

    template < index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::deactivate_polygon(
        index_t polygon )
    {
        // Surfaces keep no around-vertex cache to reset: the flag is all.
        polygon_active_.set_active( polygon, false );
    }

    // Unlike table_edge this never throws: without an edge table, or when the table lacks the
    // edge's vertex pair, it does nothing. It reads the edge's vertices from its polygon, so it
    // must run while that polygon still holds them.
    template < index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::deactivate_edge(
        const PolygonEdge& edge )
    {
        if( !mesh_.are_edges_enabled() )
        {
            return;
        }
        const auto edge_id =
            mesh_.edges().edge_from_vertices( mesh_.polygon_edge_vertices( edge ) );
        if( !edge_id )
        {
            return;
        }
        edge_flags().set_active( edge_id.value(), false );
    }

    template < index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::set_edge_active(
        index_t edge, bool active )
    {
        edge_flags().set_active( edge, active );
    }

    // Needs the new vertex's point to be set already, since the weights come from its position on
    // the segment; for a point halfway between the ends both weights are 0.5. Does nothing when no
    // vertex attribute is interpolable.
    template < index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::interpolate_on_segment(
        index_t new_vertex, index_t vertex0, index_t vertex1 )
    {
        auto& manager = mesh_.vertex_attribute_manager();
        if( !manager.has_interpolable_attributes() )
        {
            return;
        }
        const auto weights = safe_segment_barycentric_coordinates(
            mesh_.point( new_vertex ),
            Segment< dimension >{ mesh_.point( vertex0 ), mesh_.point( vertex1 ) } );
        const std::array< index_t, 2 > indices{ vertex0, vertex1 };
        manager.interpolate_attribute_value(
            AttributeLinearInterpolation{ indices, weights }, new_vertex );
    }

    // Copies the old polygon's attribute values onto the new one only when the manager has
    // assignable attributes.
    template < index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::copy_polygon_attributes(
        index_t from, index_t to )
    {
        auto& manager = mesh_.polygon_attribute_manager();
        if( manager.has_assignable_attributes() )
        {
            manager.assign_attribute_value( from, to );
        }
    }

    template < index_t dimension >
    bool TriangulatedSurfaceModifier<
        dimension >::Impl::has_assignable_edge_attributes() const
    {
        return mesh_.are_edges_enabled()
               && mesh_.edges()
                      .edge_attribute_manager()
                      .has_assignable_attributes();
    }

    // Replaces the triangle by three triangles fanned from a new vertex at the point. Triangle i
    // is (c[i], c[i+1], v): its edge 0 lies on old edge i, its edge 1 (c[i+1], v) is shared with
    // triangle i+1 and its edge 2 (v, c[i]) with triangle i+2 mod 3. Example: triangle 0 = (c0,
    // c1, v) meets triangle 1 = (c1, c2, v) along c1-v.
    template < index_t dimension >
    SurfaceSplitTriangleInfo
        TriangulatedSurfaceModifier< dimension >::Impl::split_triangle(
            index_t polygon, const Point< dimension >& point )
    {
        const auto vertex = builder_.create_point( point );
        std::array< index_t, 3 > corners;
        std::array< std::optional< PolygonEdge >, 3 > adjacents;
        // Corners and outer neighbours are read before any triangle is created, while the original
        // triangle is still intact.
        for( local_index_t local = 0; local < 3; local++ )
        {
            corners[local] = mesh_.polygon_vertex(
                { polygon, static_cast< local_index_t >( local ) } );
            adjacents[local] = mesh_.polygon_adjacent_edge(
                { polygon, static_cast< local_index_t >( local ) } );
        }
        auto& vertex_attributes = mesh_.vertex_attribute_manager();
        // Attribute weights are the barycentric coordinates of the point in the original triangle.
        if( vertex_attributes.has_interpolable_attributes() )
        {
            const auto weights = safe_triangle_barycentric_coordinates( point,
                Triangle< dimension >{ mesh_.point( corners[0] ),
                    mesh_.point( corners[1] ), mesh_.point( corners[2] ) } );
            vertex_attributes.interpolate_attribute_value(
                AttributeLinearInterpolation{ corners, weights }, vertex );
        }

        SurfaceSplitTriangleInfo info;
        info.new_vertex = vertex;
        std::array< index_t, 3 > triangles;
        for( local_index_t i = 0; i < 3; i++ )
        {
            triangles[i] = builder_.create_triangle(
                { corners[i], corners[( i + 1 ) % 3], vertex } );
            info.polygons.push_back( { triangles[i], polygon } );
            info.border_edges.push_back(
                { { triangles[i], 0 }, { polygon, static_cast< local_index_t >( i ) } } );
            info.new_edges.push_back( { triangles[i], 1 } );
            info.new_edges.push_back( { triangles[i], 2 } );
        }
        for( local_index_t i = 0; i < 3; i++ )
        {
            builder_.set_polygon_adjacent(
                { triangles[i], 1 }, triangles[( i + 1 ) % 3] );
            builder_.set_polygon_adjacent(
                { triangles[i], 2 }, triangles[( i + 2 ) % 3] );
            // The outer neighbour's edge is pointed at the new triangle and the new edge 0 back at
            // the neighbour; a border edge gets its adjacency unset.
            if( adjacents[i] )
            {
                builder_.set_polygon_adjacent( adjacents[i].value(), triangles[i] );
                builder_.set_polygon_adjacent(
                    { triangles[i], 0 }, adjacents[i]->polygon_id );
            }
            else
            {
                builder_.unset_polygon_adjacent( { triangles[i], 0 } );
            }
        }
        // The old triangle is deactivated only once all links to the new ones are in place, and
        // each new triangle then inherits its attributes.
        deactivate_polygon( polygon );
        for( const auto& origin : info.polygons )
        {
            copy_polygon_attributes( origin.old_element, origin.new_element );
        }
        return info;
    }

    // Replaces the edge's triangle (v0, v1, apex) by first = (v0, new, apex) and second = (new,
    // v1, apex). Their shared inner edge is first's edge 1 and second's edge 2; second's edge 1
    // takes over the old next edge and first's edge 2 the old previous edge. Edge 0 of both lies
    // on the split edge and is left for the caller to link. The neighbours are read before the
    // triangles are created.
    template < index_t dimension >
    std::array< index_t, 2 >
        TriangulatedSurfaceModifier< dimension >::Impl::split_polygon(
            const PolygonEdge& edge, index_t new_vertex )
    {
        const auto vertices = mesh_.polygon_edge_vertices( edge );
        const auto next = mesh_.next_polygon_edge( edge );
        const auto previous = mesh_.previous_polygon_edge( edge );
        const auto apex = mesh_.polygon_edge_vertex( next, 1 );
        const auto next_adjacent = mesh_.polygon_adjacent_edge( next );
        const auto previous_adjacent = mesh_.polygon_adjacent_edge( previous );

        const auto first =
            builder_.create_triangle( { vertices[0], new_vertex, apex } );
        const auto second =
            builder_.create_triangle( { new_vertex, vertices[1], apex } );
        builder_.set_polygon_adjacent( { first, 1 }, second );
        builder_.set_polygon_adjacent( { second, 2 }, first );
        if( next_adjacent )
        {
            builder_.set_polygon_adjacent( next_adjacent.value(), second );
            builder_.set_polygon_adjacent( { second, 1 }, next_adjacent->polygon_id );
        }
        if( previous_adjacent )
        {
            builder_.set_polygon_adjacent( previous_adjacent.value(), first );
            builder_.set_polygon_adjacent(
                { first, 2 }, previous_adjacent->polygon_id );
        }
        deactivate_polygon( edge.polygon_id );
        return { first, second };
    }

    // Memory hints only: nothing here changes what later reads return.
    template < index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::prefetch_edge_surroundings(
        const PolygonEdge& edge ) const
    {
        // Only the edge's own polygon is read here: the hints let the rows
        // of its neighbours and the entries of its corners load while the
        // caller goes on.
        const auto around = mesh_.polygon_adjacents( edge.polygon_id );
        mesh_.prefetch_polygons( around );
        polygon_active_.prefetch( around[edge.edge_id] );
        const std::array< index_t, 3 > vertices{
            mesh_.polygon_vertex( { edge.polygon_id, 0 } ),
            mesh_.polygon_vertex( { edge.polygon_id, 1 } ),
            mesh_.polygon_vertex( { edge.polygon_id, 2 } ) };
        mesh_.prefetch_vertices( vertices );
    }

    template < index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::prefetch_adjacent_surroundings(
        const PolygonEdge& edge ) const
    {
        // A border edge gives NO_ID, which is at least nb_polygons, so there is nothing to
        // prefetch.
        const auto adjacent =
            mesh_.polygon_adjacent( edge ).value_or( NO_ID );
        if( adjacent >= mesh_.nb_polygons() )
        {
            return;
        }
        // Reading the adjacent row waits for it (it was hinted at by
        // prefetch_edge_surroundings); its own neighbours then load while
        // the edge's polygon is split.
        const auto [from, to] = mesh_.polygon_edge_vertices( edge );
        std::array< index_t, 3 > around;
        std::array< index_t, 1 > opposite{ NO_ID };
        // The adjacent triangle's vertex that is neither end of the edge is its apex, the one
        // vertex its split will touch.
        for( local_index_t local = 0; local < 3; local++ )
        {
            around[local] =
                mesh_.polygon_adjacent( { adjacent, local } ).value_or( NO_ID );
            const auto vertex = mesh_.polygon_vertex( { adjacent, local } );
            if( vertex != from && vertex != to )
            {
                opposite[0] = vertex;
            }
        }
        mesh_.prefetch_polygons( around );
        mesh_.prefetch_vertices( opposite );
    }

    // Splits the edge at the point: the edge's triangle and, when there is one, the triangle
    // across it are each split in two by split_polygon around one new vertex. The info holds two
    // halves, the first with the pieces touching vertices[0] and the second with those touching
    // vertices[1].
    template < index_t dimension >
    SurfaceSplitEdgeInfo TriangulatedSurfaceModifier< dimension >::Impl::split_edge(
        const PolygonEdge& edge, const Point< dimension >& point )
    {
        prefetch_edge_surroundings( edge );
        const auto vertices = mesh_.polygon_edge_vertices( edge );
        const auto copy_edge_attributes = has_assignable_edge_attributes();
        // Check the old edge before anything changes, so that a surface whose
        // edge table misses it is left untouched.
        const auto old_edge = copy_edge_attributes
                                  ? table_edge( vertices[0], vertices[1],
                                        "[TriangulatedSurfaceModifier::split_edge]" )
                                  : NO_ID;

        // The vertex must exist before interpolate_on_segment, which reads its point.
        const auto vertex = builder_.create_point( point );
        interpolate_on_segment( vertex, vertices[0], vertices[1] );
        // The old edge is deactivated while its polygon still holds it, since deactivate_edge
        // reads the vertices from that polygon.
        deactivate_edge( edge );
        prefetch_adjacent_surroundings( edge );
        // Read before split_polygon deactivates the edge's triangle.
        const auto adjacent = mesh_.polygon_adjacent_edge( edge );

        SurfaceSplitEdgeInfo info;
        info.new_vertex = vertex;
        const auto [t1, t2] = split_polygon( edge, vertex );
        // Local vertex 1 of t1 = (v0, new, apex) is the new vertex, giving the vertex a corner in
        // a live triangle.
        builder_.associate_polygon_vertex_to_vertex( { t1, 1 }, vertex );
        auto& first_half = info.halves[0];
        auto& second_half = info.halves[1];
        first_half.new_edges.push_back( { t1, 1 } );
        first_half.split_edges.push_back( { { t1, 0 }, edge } );
        first_half.outer_edges.push_back(
            { { t1, 2 }, mesh_.previous_polygon_edge( edge ) } );
        first_half.polygons.push_back( { t1, edge.polygon_id } );
        second_half.new_edges.push_back( { t2, 2 } );
        second_half.split_edges.push_back( { { t2, 0 }, edge } );
        second_half.outer_edges.push_back(
            { { t2, 1 }, mesh_.next_polygon_edge( edge ) } );
        second_half.polygons.push_back( { t2, edge.polygon_id } );

        if( adjacent )
        {
            const auto& other = adjacent.value();
            // The adjacent triangle holds the edge reversed as (v1, v0), so u1 = (v1, new, apex')
            // touches v1 and u2 = (new, v0, apex') touches v0. Hence t1 meets u2 and t2 meets u1
            // along edge 0.
            const auto [u1, u2] = split_polygon( other, vertex );
            builder_.set_polygon_adjacent( { t1, 0 }, u2 );
            builder_.set_polygon_adjacent( { u2, 0 }, t1 );
            builder_.set_polygon_adjacent( { t2, 0 }, u1 );
            builder_.set_polygon_adjacent( { u1, 0 }, t2 );
            // Two triangles sharing more than the split edge: the halves
            // still point to the replaced triangle across that other edge.
            if( mesh_.polygon_adjacent( { t1, 2 } ) == other.polygon_id )
            {
                builder_.set_polygon_adjacent( { t1, 2 }, u2 );
                builder_.set_polygon_adjacent( { u2, 1 }, t1 );
            }
            if( mesh_.polygon_adjacent( { t2, 1 } ) == other.polygon_id )
            {
                builder_.set_polygon_adjacent( { t2, 1 }, u1 );
                builder_.set_polygon_adjacent( { u1, 2 }, t2 );
            }
            first_half.new_edges.push_back( { u2, 2 } );
            first_half.split_edges.push_back( { { u2, 0 }, other } );
            first_half.outer_edges.push_back(
                { { u2, 1 }, mesh_.next_polygon_edge( other ) } );
            first_half.polygons.push_back( { u2, other.polygon_id } );
            second_half.new_edges.push_back( { u1, 1 } );
            second_half.split_edges.push_back( { { u1, 0 }, other } );
            second_half.outer_edges.push_back(
                { { u1, 2 }, mesh_.previous_polygon_edge( other ) } );
            second_half.polygons.push_back( { u1, other.polygon_id } );
        }

        // Both half edges (vertices[0], new) and (vertices[1], new) must now be in the edge table,
        // else table_edge throws; each receives the attributes of the old edge.
        if( copy_edge_attributes )
        {
            auto& manager = mesh_.edges().edge_attribute_manager();
            constexpr auto context = "[TriangulatedSurfaceModifier::split_edge]";
            manager.assign_attribute_value(
                old_edge, table_edge( vertices[0], vertex, context ) );
            manager.assign_attribute_value(
                old_edge, table_edge( vertices[1], vertex, context ) );
        }
        for( const auto& half : info.halves )
        {
            for( const auto& origin : half.polygons )
            {
                copy_polygon_attributes( origin.old_element, origin.new_element );
            }
        }
        return info;
    }

    // Replaces the edge's triangle (v0, v1, apex) and the adjacent (v1, v0, other_apex) by first =
    // (v0, other_apex, apex) and second = (apex, other_apex, v1), whose shared edge
    // apex-other_apex is the new diagonal. Throws before any change when the edge is on the
    // border.
    template < index_t dimension >
    SurfaceSwapEdgeInfo TriangulatedSurfaceModifier< dimension >::Impl::swap_edge(
        const PolygonEdge& edge )
    {
        const auto adjacent = mesh_.polygon_adjacent_edge( edge );
        if( !adjacent )
        {
            throw OpenOrvaneException{
                "[TriangulatedSurfaceModifier::swap_edge] Swap edge can only be "
                "done on an edge with an adjacent polygon, not on polygon edge ",
                edge.string()
            };
        }
        const auto& other = adjacent.value();
        const auto vertices = mesh_.polygon_edge_vertices( edge );
        const auto next = mesh_.next_polygon_edge( edge );
        const auto previous = mesh_.previous_polygon_edge( edge );
        const auto apex = mesh_.polygon_edge_vertex( next, 1 );
        const auto other_next = mesh_.next_polygon_edge( other );
        const auto other_previous = mesh_.previous_polygon_edge( other );
        const auto other_apex = mesh_.polygon_edge_vertex( other_next, 1 );
        const std::array< PolygonEdge, 4 > old_edges{ next, previous, other_next,
            other_previous };
        std::array< std::optional< PolygonEdge >, 4 > old_adjacents;
        // The four outer neighbours are read before any triangle is created.
        for( local_index_t i = 0; i < 4; i++ )
        {
            old_adjacents[i] = mesh_.polygon_adjacent_edge( old_edges[i] );
        }

        SurfaceSwapEdgeInfo info;
        const auto first =
            builder_.create_triangle( { vertices[0], other_apex, apex } );
        const auto second =
            builder_.create_triangle( { apex, other_apex, vertices[1] } );
        info.new_polygons = { first, second };
        builder_.set_polygon_adjacent( { first, 1 }, second );
        builder_.set_polygon_adjacent( { second, 0 }, first );
        info.new_diagonal = { PolygonEdge{ first, 1 }, PolygonEdge{ second, 0 } };

        // Entry i is the new edge that replaces old_edges[i]: next (v1, apex) becomes second's
        // edge 2, previous (apex, v0) first's edge 2, other_next (v0, other_apex) first's edge 0
        // and other_previous (other_apex, v1) second's edge 1.
        const std::array< PolygonEdge, 4 > new_edges{ PolygonEdge{ second, 2 },
            PolygonEdge{ first, 2 }, PolygonEdge{ first, 0 },
            PolygonEdge{ second, 1 } };
        for( local_index_t i = 0; i < 4; i++ )
        {
            info.outer_edges[i].new_edge = new_edges[i];
            // A border outer edge keeps an empty old_edge in the info and no adjacency is set.
            if( !old_adjacents[i] )
            {
                continue;
            }
            builder_.set_polygon_adjacent(
                new_edges[i], old_adjacents[i]->polygon_id );
            builder_.set_polygon_adjacent(
                old_adjacents[i].value(), new_edges[i].polygon_id );
            info.outer_edges[i].old_edge = old_edges[i];
        }
        deactivate_polygon( edge.polygon_id );
        deactivate_polygon( other.polygon_id );
        info.old_polygons = { edge.polygon_id, other.polygon_id };
        info.old_diagonal = { edge, other };

        // The new diagonal may reuse an entry of the edge table that an
        // earlier edit flagged inactive: it is live again.
        if( existing_edge_flags() != nullptr )
        {
            if( const auto diagonal =
                    mesh_.edges().edge_from_vertices( { apex, other_apex } ) )
            {
                existing_edge_flags()->set_active( diagonal.value(), true );
            }
        }
        return info;
    }

    // Before moving the vertex, sets its interpolable attributes from the triangle around it
    // closest to the target point, at the point's barycentric weights in that triangle; the
    // triangles still have the vertex's old position. The point is set in every case, and an
    // isolated vertex only moves.
    template < index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::Impl::move_vertex(
        index_t vertex, const Point< dimension >& point )
    {
        auto& vertex_attributes = mesh_.vertex_attribute_manager();
        if( !mesh_.is_vertex_isolated( vertex )
            && vertex_attributes.has_interpolable_attributes() )
        {
            index_t best_polygon{ NO_ID };
            auto best_distance = std::numeric_limits< double >::max();
            const auto& origin = mesh_.point( 0 );
            // Placeholder only: it is replaced by the first triangle around the vertex, whose
            // distance is below the initial maximum.
            Triangle< dimension > best_triangle{ origin, origin, origin };
            for( const auto& polygon_vertex : mesh_.polygons_around_vertex( vertex ) )
            {
                const auto triangle = mesh_.triangle( polygon_vertex.polygon_id );
                const auto distance =
                    std::get< 0 >( point_triangle_distance( point, triangle ) );
                if( distance < best_distance )
                {
                    best_distance = distance;
                    best_polygon = polygon_vertex.polygon_id;
                    best_triangle = triangle;
                    // A point within GLOBAL_EPSILON of a triangle cannot be beaten by a meaningful
                    // margin, so the search stops there.
                    if( distance <= GLOBAL_EPSILON )
                    {
                        break;
                    }
                }
            }
            if( best_polygon != NO_ID )
            {
                const auto weights =
                    safe_triangle_barycentric_coordinates( point, best_triangle );
                const auto corners = mesh_.polygon_vertices( best_polygon );
                vertex_attributes.interpolate_attribute_value(
                    AttributeLinearInterpolation{ corners, weights }, vertex );
            }
        }
        builder_.set_point( vertex, point );
    }

    // Deletes every inactive polygon and returns the builder's old-to-new polygon map. A vertex
    // whose stored corner was deleted reports itself isolated although a surviving triangle uses
    // it, so it is associated with that triangle's corner and is kept by a following
    // delete_isolated_vertices.
    template < index_t dimension >
    std::vector< index_t >
        TriangulatedSurfaceModifier< dimension >::Impl::delete_inactive_polygons()
    {
        std::vector< bool > to_delete( mesh_.nb_polygons(), false );
        for( index_t polygon = 0; polygon < mesh_.nb_polygons(); polygon++ )
        {
            to_delete[polygon] = !is_polygon_active( polygon );
        }
        auto old2new = builder_.delete_polygons( to_delete );
        for( index_t polygon = 0; polygon < mesh_.nb_polygons(); polygon++ )
        {
            for( local_index_t local = 0; local < 3; local++ )
            {
                const PolygonVertex corner{ polygon,
                    static_cast< local_index_t >( local ) };
                const auto vertex = mesh_.polygon_vertex( corner );
                if( mesh_.is_vertex_isolated( vertex ) )
                {
                    builder_.associate_polygon_vertex_to_vertex( corner, vertex );
                }
            }
        }
        return old2new;
    }

    // Polygons go first so that vertices used only by deleted triangles become isolated and are
    // removed next; the vertex map is cleared after vertices are renumbered, and isolated edges
    // are deleted only when the surface has an edge table.
    template < index_t dimension >
    SurfaceCleanInfo TriangulatedSurfaceModifier< dimension >::Impl::clean(
        VerticesModifier& modifier )
    {
        SurfaceCleanInfo info;
        info.polygons = delete_inactive_polygons();
        info.vertices = builder_.delete_isolated_vertices();
        modifier.clear_vertex_map();
        if( mesh_.are_edges_enabled() )
        {
            info.edges = builder_.edges_builder().delete_isolated_edges();
        }
        return info;
    }

    template < index_t dimension >
    TriangulatedSurfaceModifier< dimension >::TriangulatedSurfaceModifier(
        const TriangulatedSurface< dimension >& mesh,
        TriangulatedSurfaceBuilder< dimension >& builder )
        : impl_( std::make_unique< Impl >( mesh, builder ) )
    {
    }

    template < index_t dimension >
    TriangulatedSurfaceModifier< dimension >::~TriangulatedSurfaceModifier() =
        default;

    // Checks that the polygon exists and is live and that the point is finite, then forwards.
    template < index_t dimension >
    SurfaceSplitTriangleInfo TriangulatedSurfaceModifier< dimension >::split_triangle(
        index_t polygon, Point< dimension > point )
    {
        check_live_polygon( *this, impl_->mesh(), polygon, "split_triangle" );
        check_finite_point( point, "split_triangle" );
        return impl_->split_triangle( polygon, point );
    }

    template < index_t dimension >
    SurfaceSplitEdgeInfo TriangulatedSurfaceModifier< dimension >::split_edge(
        const PolygonEdge& edge, Point< dimension > point )
    {
        check_live_polygon_edge( *this, impl_->mesh(), edge, "split_edge" );
        check_finite_point( point, "split_edge" );
        return impl_->split_edge( edge, point );
    }

    // Range and activity checks on the edge index are possible only with an edge table; without
    // one only the point is checked.
    template < index_t dimension >
    SurfaceCollapseEdgeInfo TriangulatedSurfaceModifier< dimension >::collapse_edge(
        index_t edge, Point< dimension > point )
    {
        check_finite_point( point, "collapse_edge" );
        const auto& mesh = impl_->mesh();
        if( mesh.are_edges_enabled() )
        {
            const auto nb_edges = mesh.edges().nb_edges();
            ORVANE_EXCEPTION( edge < nb_edges,
                "[TriangulatedSurfaceModifier::collapse_edge] Edge ", edge,
                " does not exist (the table has ", nb_edges, " edges)" );
            ORVANE_EXCEPTION( impl_->is_edge_active( edge ),
                "[TriangulatedSurfaceModifier::collapse_edge] Edge ", edge,
                " is inactive" );
        }
        return impl_->collapse_edge( *this, edge, point );
    }

    template < index_t dimension >
    SurfaceCollapsePolygonEdgeInfo
        TriangulatedSurfaceModifier< dimension >::collapse_edge(
            const PolygonEdge& edge, Point< dimension > point )
    {
        check_live_polygon_edge( *this, impl_->mesh(), edge, "collapse_edge" );
        check_finite_point( point, "collapse_edge" );
        return impl_->collapse_edge( *this, edge, point );
    }

    // Only the polygon edge is checked; Impl::swap_edge throws on a border edge.
    template < index_t dimension >
    SurfaceSwapEdgeInfo TriangulatedSurfaceModifier< dimension >::swap_edge(
        const PolygonEdge& edge )
    {
        check_live_polygon_edge( *this, impl_->mesh(), edge, "swap_edge" );
        return impl_->swap_edge( edge );
    }

    // The vertex index is checked against the vertex count; inactive polygons around it play no
    // part here.
    template < index_t dimension >
    void TriangulatedSurfaceModifier< dimension >::move_vertex(
        index_t vertex, const Point< dimension >& point )
    {
        const auto nb_vertices = impl_->mesh().nb_vertices();
        ORVANE_EXCEPTION( vertex < nb_vertices,
            "[TriangulatedSurfaceModifier::move_vertex] Vertex ", vertex,
            " does not exist (the surface has ", nb_vertices, " vertices)" );
        check_finite_point( point, "move_vertex" );
        impl_->move_vertex( vertex, point );
    }

    template < index_t dimension >
    SurfaceCleanInfo TriangulatedSurfaceModifier< dimension >::clean()
    {
        return impl_->clean( *this );
    }

    template < index_t dimension >
    bool TriangulatedSurfaceModifier< dimension >::is_polygon_active(
        index_t polygon ) const
    {
        return impl_->is_polygon_active( polygon );
    }

    // Not const because the first call may build the edge flags.
    template < index_t dimension >
    bool TriangulatedSurfaceModifier< dimension >::is_edge_active( index_t edge )
    {
        return impl_->is_edge_active( edge );
    }

    template < index_t dimension >
    std::vector< index_t >
        TriangulatedSurfaceModifier< dimension >::delete_inactive_polygons()
    {
        return impl_->delete_inactive_polygons();
    }

    template < index_t dimension >
    const TriangulatedSurface< dimension >&
        TriangulatedSurfaceModifier< dimension >::mesh() const
    {
        return impl_->mesh();
    }

    template < index_t dimension >
    TriangulatedSurfaceEpsilonModifier< dimension >::
        TriangulatedSurfaceEpsilonModifier(
            const TriangulatedSurface< dimension >& mesh,
            TriangulatedSurfaceBuilder< dimension >& builder )
        : TriangulatedSurfaceModifier< dimension >( mesh, builder )
    {
    }

    // Snaps the split onto an edge end when the point equals it within tolerance: the end is
    // returned as new_vertex with kind first_vertex or second_vertex and the surface is left
    // unchanged. The first end is tested first, so it wins when both match. Otherwise the base
    // split_edge repeats the input checks, also refuses a non-finite point, and splits.
    template < index_t dimension >
    SurfaceEpsilonSplitEdgeInfo
        TriangulatedSurfaceEpsilonModifier< dimension >::split_edge(
            PolygonEdge edge, Point< dimension > point )
    {
        auto& base = static_cast< TriangulatedSurfaceModifier< dimension >& >( *this );
        const auto& mesh = this->mesh();
        check_live_polygon_edge( base, mesh, edge, "split_edge" );
        // One result object for every path, so that it is built in place.
        SurfaceEpsilonSplitEdgeInfo result;
        const auto first = mesh.polygon_edge_vertex( edge, 0 );
        if( mesh.point( first ).inexact_equal( point ) )
        {
            result.info.new_vertex = first;
            result.kind = SurfaceEpsilonSplitEdgeKind::first_vertex;
            return result;
        }
        const auto second = mesh.polygon_edge_vertex( edge, 1 );
        if( point.inexact_equal( mesh.point( second ) ) )
        {
            result.info.new_vertex = second;
            result.kind = SurfaceEpsilonSplitEdgeKind::second_vertex;
            return result;
        }
        result.info = base.split_edge( edge, point );
        result.kind = SurfaceEpsilonSplitEdgeKind::split;
        return result;
    }

    namespace detail
    {
        // Says whether the triangle faces against the reference direction. A reference shorter
        // than GLOBAL_EPSILON gives no verdict and returns false. A triangle with a normal uses
        // the exact tetrahedron volume sign; a degenerate one falls back to the exact area sign
        // for the reference's dominant axis.
        bool is_triangle_inverted(
            const Triangle< 3 >& triangle, const Vector< 3 >& reference )
        {
            if( reference.length() < GLOBAL_EPSILON )
            {
                return false;
            }
            const auto& vertices = triangle.vertices();
            if( triangle.normal() )
            {
                // The sign of reference . ((b - a) x (c - a)) is the sign of
                // the volume of (a, b, c, a + reference).
                const Tetrahedron tetrahedron{ vertices[0], vertices[1],
                    vertices[2], vertices[0] + reference };
                return tetrahedron_volume_sign( tetrahedron ) != SIDE::positive;
            }
            // Picks the axis of the reference's largest absolute component; ties keep the lower
            // index, so (1, -1, 0) picks axis 0.
            local_index_t axis{ 0 };
            for( const local_index_t candidate : { 1, 2 } )
            {
                if( std::fabs( reference.value( candidate ) )
                    > std::fabs( reference.value( axis ) ) )
                {
                    axis = candidate;
                }
            }
            const auto positive_reference = reference.value( axis ) >= 0.;
            const auto area = triangle_area_sign( triangle, axis );
            // A triangle with zero area for that axis is not reported as inverted.
            if( area == SIDE::zero )
            {
                return false;
            }
            // Inverted when the area sign opposes the reference component's sign. Example:
            // reference (0, 0, -2) picks axis 2 with a negative component, so a positive area
            // gives true and a negative one false.
            return ( area == SIDE::negative ) == positive_reference;
        }

        // The reference is the sum of the normals of the edge's polygon and of its adjacent
        // polygon, a missing normal counting as zero. Two opposite normals cancel, and
        // is_triangle_inverted then returns false.
        bool is_triangle_inverted_around_edge( const TriangulatedSurface< 3 >& mesh,
            const Triangle< 3 >& triangle,
            const PolygonEdge& edge )
        {
            auto reference = mesh.polygon_normal( edge.polygon_id )
                                 .value_or( Vector< 3 >{} );
            if( const auto adjacent = mesh.polygon_adjacent( edge ) )
            {
                reference +=
                    mesh.polygon_normal( adjacent.value() ).value_or( Vector< 3 >{} );
            }
            return is_triangle_inverted( triangle, reference );
        }

        // The reference is the polygon's own normal, or the zero vector (hence false) when it has
        // none.
        bool is_triangle_inverted_in_polygon( const TriangulatedSurface< 3 >& mesh,
            const Triangle< 3 >& triangle,
            index_t polygon )
        {
            return is_triangle_inverted(
                triangle, mesh.polygon_normal( polygon ).value_or( Vector< 3 >{} ) );
        }
    } // namespace detail

    // Both modifiers are instantiated for 2D and 3D surfaces; the detail inversion tests exist for
    // 3D only.
    template class TriangulatedSurfaceModifier< 2 >;
    template class TriangulatedSurfaceModifier< 3 >;
    template class TriangulatedSurfaceEpsilonModifier< 2 >;
    template class TriangulatedSurfaceEpsilonModifier< 3 >;
} // namespace orvane
