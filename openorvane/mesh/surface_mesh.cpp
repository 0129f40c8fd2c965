/*
 * Implements a surface mesh whose polygons each hold three vertices, kept in implementation rows
 * that store the vertex ids and, for each local edge, the adjacent polygon or NO_ID on a border.
 * Local edge e runs from local vertex e to next(e). Each vertex stores one corner in
 * polygon_around_vertex, and every neighbourhood query starts from that corner and turns around
 * the vertex across shared edges, using walk_fan or the single step `cross`. Shared edges are
 * matched by their two vertex ids in either direction, so polygons of opposite orientation still
 * connect. The edge table is built only on demand by enable_edges, and vertex additions and
 * deletions are carried into points, corner links, rows and any enabled edges.
 */
#include <openorvane/mesh/surface_mesh.hpp>

#include <algorithm>
#include <string>
#include <utility>

#include <absl/strings/str_cat.h>

#include <openorvane/basic/assert.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/surface_mesh_builder.hpp>
#include <openorvane/mesh/surface_mesh_impl.hpp>

namespace orvane
{
    namespace
    {
        /// Appends the value unless the list already holds it: the lists
        /// around a vertex are short, so a linear search is enough.
        template < typename List, typename Value >
        void push_back_unique( List& list, const Value& value )
        {
            // Keeps first-occurrence order: a duplicate is dropped and the earlier entry stays
            // where it was.
            if( std::find( list.begin(), list.end(), value ) == list.end() )
            {
                list.push_back( value );
            }
        }

        /// The first local index of a triangle's vertices holding the vertex,
        /// as local_vertex finds it; 3 when none does.
        template < typename Vertices >
        local_index_t first_local_of( const Vertices& vertices, index_t vertex_id )
        {
            // Checks in local order, so a degenerate row that lists the vertex twice yields the
            // lower local index.
            if( vertices[0] == vertex_id )
            {
                return 0;
            }
            if( vertices[1] == vertex_id )
            {
                return 1;
            }
            if( vertices[2] == vertex_id )
            {
                return 2;
            }
            // 3 is one past the last local index; every caller tests for it as "vertex not in this
            // polygon".
            return 3;
        }

        /// One step of a walk around a vertex: the polygon reached, the
        /// vertex's local index in it and the local edge through the vertex
        /// that the walk crosses next.
        struct FanStep
        {
            // Polygon the walk has reached.
            index_t polygon;
            // Local index of the walked vertex in that polygon.
            local_index_t vertex;
            // Equal to `vertex` for the edge leaving the vertex, previous(vertex) for the edge
            // arriving at it.
            local_index_t edge;
        };

        /// Crosses `step.edge` and moves `step` to the next step; returns
        /// false, leaving `step` as it was, when the edge has no neighbour or
        /// the neighbour does not share the edge around `vertex_id`
        /// (inconsistent adjacency). The edge crossed next is the
        /// neighbour's other edge through the vertex, which keeps the turning
        /// direction even across polygons of opposite orientation.
        template < typename Impl >
        bool cross( const Impl& impl, index_t vertex_id, FanStep& step )
        {
            // The adjacency is range-checked before the neighbour's row is read, so NO_ID and bad
            // indices both stop here.
            const auto& row = impl.polygons[step.polygon];
            const auto adjacent = row.adjacents[step.edge];
            if( adjacent == NO_ID || adjacent >= impl.nb_polygons() )
            {
                return false;
            }
            // `other` is the far end of the crossed edge: edge `vertex` runs vertex to
            // next(vertex), and edge previous(vertex) runs from previous(vertex). Example: vertex
            // at local 1 crossing edge 1 gives vertices[next(1)]; crossing edge previous(1) gives
            // vertices[previous(1)].
            const auto other = row.vertices[step.edge == step.vertex
                                                ? Impl::next( step.vertex )
                                                : Impl::previous( step.vertex )];
            const auto& vertices = impl.polygons[adjacent].vertices;
            // A neighbour that does not contain the walked vertex means the adjacency is
            // inconsistent.
            const auto v = first_local_of( vertices, vertex_id );
            if( v == 3 )
            {
                return false;
            }
            // `other` follows v in the neighbour, so the crossed edge is the neighbour's edge v;
            // the walk continues over its other edge through v, previous(v).
            if( vertices[Impl::next( v )] == other )
            {
                step = { adjacent, v, Impl::previous( v ) };
                return true;
            }
            // `other` precedes v, so the crossed edge was previous(v) and the walk continues over
            // edge v.
            if( vertices[Impl::previous( v )] == other )
            {
                step = { adjacent, v, v };
                return true;
            }
            // Neither neighbour of v in that row is `other`: the neighbour does not hold the
            // crossed edge.
            return false;
        }

        /// Walks the fan of `vertex_id` in the order of
        /// polygons_around_vertex, calling `visit( polygon, local vertex )`
        /// for each corner until it returns true. Returns true when `visit`
        /// stopped the walk.
        ///
        /// Each step crosses the adjacency kept from the previous row and
        /// reads one row: the crossed edge's far vertex (`other`) and the
        /// neighbour to cross next come from the row just read, so that the
        /// loop keeps its state in registers. It makes the same decisions as
        /// `cross` (same stops on inconsistent adjacency, same order).
        template < typename Impl, typename Visit >
        bool walk_fan( const Impl& impl, index_t vertex_id, Visit&& visit )
        {
            // An out-of-range vertex or one without a valid stored corner visits nothing and
            // reports false.
            if( vertex_id >= impl.polygon_around_vertex.size()
                || !impl.has_valid_association( vertex_id ) )
            {
                return false;
            }
            // The stored corner is visited first, so it heads every fan list built from this walk.
            const PolygonVertex start = impl.polygon_around_vertex[vertex_id];
            if( visit( start.polygon_id, start.vertex_id ) )
            {
                return true;
            }
            const auto* const rows = impl.polygons.data();
            // NO_ID is above every polygon index: one compare rejects both a
            // border edge and an adjacency out of range.
            const auto nb_polygons = impl.nb_polygons();
            const auto& start_row = rows[start.polygon_id];
            // Computed once so both directions can start from the start row without reading it
            // again.
            const auto start_next = Impl::next( start.vertex_id );
            const auto start_previous = Impl::previous( start.vertex_id );
            // Crosses to `polygon` from an edge whose far vertex is `other`;
            // on success sets `local`, and `polygon` and `other` for the
            // next step (the adjacent to cross and its edge's far vertex).
            const auto cross_to = [rows, nb_polygons, vertex_id](
                                      index_t& polygon, index_t& other,
                                      local_index_t& local ) {
                // `polygon` is the adjacency read from the previous row; NO_ID is rejected here as
                // a border.
                if( polygon >= nb_polygons )
                {
                    return false;
                }
                const auto& row = rows[polygon];
                const auto& vertices = row.vertices;
                // The walked vertex missing from the reached row ends this direction.
                const auto v = first_local_of( vertices, vertex_id );
                if( v == 3 )
                {
                    return false;
                }
                const auto v_next = Impl::next( v );
                const auto v_previous = Impl::previous( v );
                // Set before the orientation test; on failure callers stop and never read it.
                local = v;
                if( vertices[v_next] == other )
                {
                    // Crossed edge v: go on across the edge ending at v.
                    other = vertices[v_previous];
                    // Taking the next adjacency from this row lets the following iteration cross
                    // without reading this row again.
                    polygon = row.adjacents[v_previous];
                    return true;
                }
                if( vertices[v_previous] == other )
                {
                    // Crossed the edge ending at v: go on across edge v.
                    other = vertices[v_next];
                    polygon = row.adjacents[v];
                    return true;
                }
                return false;
            };
            // Each direction is bounded by the polygon count, so an adjacency cycle that never
            // returns to the start polygon cannot loop forever.
            const auto max_steps = nb_polygons;
            // Forward: across the edge that starts at the vertex.
            auto polygon = start_row.adjacents[start.vertex_id];
            // The far vertex of edge start.vertex_id is its next local vertex.
            auto other = start_row.vertices[start_next];
            for( index_t s = 0; s < max_steps; s++ )
            {
                // Kept because cross_to overwrites `polygon` with the adjacency to cross after it.
                const auto reached = polygon;
                local_index_t local;
                // A failed crossing (border, bad index or inconsistent neighbour) ends the forward
                // direction and falls through to the backward one.
                if( !cross_to( polygon, other, local ) )
                {
                    break;
                }
                // Getting back to the start polygon means the fan is closed and every corner has
                // been visited, so the backward walk is skipped.
                if( reached == start.polygon_id )
                {
                    return false;
                }
                // Only a successful crossing is visited, with `local` set by cross_to.
                if( visit( reached, local ) )
                {
                    return true;
                }
            }
            // Border reached: from the start, across the edge that ends at
            // the vertex.
            polygon = start_row.adjacents[start_previous];
            // The far vertex of edge previous(start) is vertices[previous(start)]; this direction
            // turns the other way round the vertex.
            other = start_row.vertices[start_previous];
            // Backward corners come after all forward ones. Example: start S, forward neighbour A
            // then a border, backward neighbours B then C, gives the order S, A, B, C.
            for( index_t s = 0; s < max_steps; s++ )
            {
                const auto reached = polygon;
                local_index_t local;
                // Stopping on the start polygon guards against a backward cycle that the forward
                // walk did not detect.
                if( !cross_to( polygon, other, local )
                    || reached == start.polygon_id )
                {
                    break;
                }
                if( visit( reached, local ) )
                {
                    return true;
                }
            }
            // Reached when `visit` never stopped the walk, including after both ends of an open
            // fan.
            return false;
        }

        // Collects every corner in walk order; the visitor never stops the walk, and an isolated
        // vertex yields an empty list.
        template < typename Impl >
        PolygonsAroundVertex fan( const Impl& impl, index_t vertex_id )
        {
            PolygonsAroundVertex result;
            walk_fan( impl, vertex_id,
                [&result]( index_t polygon, local_index_t local ) {
                    result.emplace_back( polygon, local );
                    return false;
                } );
            return result;
        }
    } // namespace

    // Creates the implementation at once, so the member functions can dereference impl_ without a
    // null check.
    template < index_t dimension >
    SurfaceMesh< dimension >::SurfaceMesh() : impl_{ std::make_unique< Impl >() }
    {
    }

    // The moved-from mesh gets a fresh empty implementation rather than a null pointer, so it can
    // still be used as an empty mesh.
    template < index_t dimension >
    SurfaceMesh< dimension >::SurfaceMesh( SurfaceMesh&& other ) noexcept
        : VertexSet{ std::move( other ) },
          impl_{ std::exchange( other.impl_, std::make_unique< Impl >() ) }
    {
    }

    template < index_t dimension >
    SurfaceMesh< dimension >& SurfaceMesh< dimension >::operator=(
        SurfaceMesh&& other ) noexcept
    {
        // Self-move leaves the mesh as it is.
        if( this != &other )
        {
            VertexSet::operator=( std::move( other ) );
            impl_ = std::exchange( other.impl_, std::make_unique< Impl >() );
        }
        return *this;
    }

    // Defined here, where Impl is a complete type, as std::unique_ptr's deleter needs.
    template < index_t dimension >
    SurfaceMesh< dimension >::~SurfaceMesh() = default;

    template < index_t dimension >
    std::unique_ptr< SurfaceMesh< dimension > > SurfaceMesh< dimension >::create()
    {
        // Uses the implementation registered as default for this type's name.
        return create( MeshFactory::default_impl( type_name_static() ) );
    }

    template < index_t dimension >
    std::unique_ptr< SurfaceMesh< dimension > > SurfaceMesh< dimension >::create(
        const MeshImpl& impl )
    {
        return detail::create_mesh< SurfaceMesh< dimension > >( impl );
    }

    template < index_t dimension >
    MeshType SurfaceMesh< dimension >::type_name_static()
    {
        // Example: dimension 3 gives the name "SurfaceMesh3D".
        return MeshType{ absl::StrCat( "SurfaceMesh", dimension, "D" ) };
    }

    template < index_t dimension >
    std::unique_ptr< SurfaceMesh< dimension > > SurfaceMesh< dimension >::clone() const
    {
        // The copy keeps this mesh's implementation name and is filled through a builder.
        auto copy = create( this->impl_name() );
        auto builder = SurfaceMeshBuilder< dimension >::create( *copy );
        builder->copy( *this );
        return copy;
    }

    template < index_t dimension >
    index_t SurfaceMesh< dimension >::nb_polygons() const
    {
        return impl_->nb_polygons();
    }

    template < index_t dimension >
    local_index_t SurfaceMesh< dimension >::nb_polygon_vertices(
        index_t /*polygon_id*/ ) const
    {
        // Every polygon has the same vertex count, so the id is not used.
        return Impl::NB_POLYGON_VERTICES;
    }

    template < index_t dimension >
    index_t SurfaceMesh< dimension >::polygon_vertex(
        const PolygonVertex& polygon_vertex ) const
    {
        ORVANE_ASSERT( polygon_vertex.polygon_id < impl_->nb_polygons()
                           && polygon_vertex.vertex_id < Impl::NB_POLYGON_VERTICES,
            "[SurfaceMesh::polygon_vertex] Polygon vertex (",
            polygon_vertex.polygon_id, ", ", polygon_vertex.vertex_id,
            ") out of range (", impl_->nb_polygons(), " polygons)" );
        return impl_->vertex( polygon_vertex.polygon_id, polygon_vertex.vertex_id );
    }

    template < index_t dimension >
    PolygonVertices SurfaceMesh< dimension >::polygon_vertices(
        index_t polygon_id ) const
    {
        ORVANE_ASSERT( polygon_id < impl_->nb_polygons(),
            "[SurfaceMesh::polygon_vertices] Polygon ", polygon_id,
            " out of range (", impl_->nb_polygons(), " polygons)" );
        return { impl_->vertex( polygon_id, 0 ), impl_->vertex( polygon_id, 1 ),
            impl_->vertex( polygon_id, 2 ) };
    }

    template < index_t dimension >
    index_t SurfaceMesh< dimension >::polygon_edge_vertex(
        const PolygonEdge& polygon_edge, local_index_t vertex_id ) const
    {
        // Vertex 0 of an edge is local edge_id and any other value selects next(edge_id); example:
        // edge 1 gives locals 1 and next(1).
        const auto local =
            vertex_id == 0 ? polygon_edge.edge_id : Impl::next( polygon_edge.edge_id );
        return impl_->vertex( polygon_edge.polygon_id, local );
    }

    template < index_t dimension >
    EdgeVertices SurfaceMesh< dimension >::polygon_edge_vertices(
        const PolygonEdge& polygon_edge ) const
    {
        return { polygon_edge_vertex( polygon_edge, 0 ),
            polygon_edge_vertex( polygon_edge, 1 ) };
    }

    template < index_t dimension >
    PolygonVertex SurfaceMesh< dimension >::next_polygon_vertex(
        const PolygonVertex& polygon_vertex ) const
    {
        return { polygon_vertex.polygon_id, Impl::next( polygon_vertex.vertex_id ) };
    }

    template < index_t dimension >
    PolygonVertex SurfaceMesh< dimension >::previous_polygon_vertex(
        const PolygonVertex& polygon_vertex ) const
    {
        return { polygon_vertex.polygon_id,
            Impl::previous( polygon_vertex.vertex_id ) };
    }

    template < index_t dimension >
    PolygonEdge SurfaceMesh< dimension >::next_polygon_edge(
        const PolygonEdge& polygon_edge ) const
    {
        return { polygon_edge.polygon_id, Impl::next( polygon_edge.edge_id ) };
    }

    template < index_t dimension >
    PolygonEdge SurfaceMesh< dimension >::previous_polygon_edge(
        const PolygonEdge& polygon_edge ) const
    {
        return { polygon_edge.polygon_id, Impl::previous( polygon_edge.edge_id ) };
    }

    template < index_t dimension >
    std::optional< local_index_t > SurfaceMesh< dimension >::vertex_in_polygon(
        index_t polygon_id, index_t vertex_id ) const
    {
        return impl_->local_vertex( polygon_id, vertex_id );
    }

    template < index_t dimension >
    std::optional< index_t > SurfaceMesh< dimension >::polygon_adjacent(
        const PolygonEdge& polygon_edge ) const
    {
        // NO_ID becomes an empty optional; any other stored value is returned as is.
        const auto adjacent =
            impl_->adjacent( polygon_edge.polygon_id, polygon_edge.edge_id );
        if( adjacent == NO_ID )
        {
            return std::nullopt;
        }
        return adjacent;
    }

    template < index_t dimension >
    std::array< index_t, 3 > SurfaceMesh< dimension >::polygon_adjacents(
        index_t polygon_id ) const
    {
        ORVANE_ASSERT( polygon_id < impl_->nb_polygons(),
            "[SurfaceMesh::polygon_adjacents] Polygon ", polygon_id,
            " out of range (", impl_->nb_polygons(), " polygons)" );
        // Unlike polygon_adjacent, NO_ID entries are returned as they are.
        const auto& row = impl_->polygons[polygon_id];
        return { row.adjacents[0], row.adjacents[1], row.adjacents[2] };
    }

    template < index_t dimension >
    std::optional< PolygonEdge > SurfaceMesh< dimension >::polygon_adjacent_edge(
        const PolygonEdge& polygon_edge ) const
    {
        // Read from the rows directly: this runs on every edit.
        const auto& impl = *impl_;
        // Only the adjacency is range-checked; polygon_edge itself must already be valid.
        const auto& row = impl.polygons[polygon_edge.polygon_id];
        const auto adjacent = row.adjacents[polygon_edge.edge_id];
        if( adjacent == NO_ID || adjacent >= impl.nb_polygons() )
        {
            return std::nullopt;
        }
        // from to `to` is the edge as this polygon orients it.
        const auto from = row.vertices[polygon_edge.edge_id];
        const auto to = row.vertices[Impl::next( polygon_edge.edge_id )];
        const auto& vertices = impl.polygons[adjacent].vertices;
        const auto v0 = vertices[0];
        const auto v1 = vertices[1];
        const auto v2 = vertices[2];
        // The first reversed edge in local order, else the first edge of the
        // same direction.
        local_index_t e;
        // Example: edge from 4 to 7 against neighbour vertices (7, 4, 9) matches v0 == to and v1
        // == from, giving edge 0.
        if( v0 == to && v1 == from )
        {
            e = 0;
        }
        else if( v1 == to && v2 == from )
        {
            e = 1;
        }
        else if( v2 == to && v0 == from )
        {
            e = 2;
        }
        else if( v0 == from && v1 == to )
        {
            // A same-direction match means the neighbour is oriented opposite to this polygon.
            e = 0;
        }
        else if( v1 == from && v2 == to )
        {
            e = 1;
        }
        else if( v2 == from && v0 == to )
        {
            e = 2;
        }
        else
        {
            // The neighbour holds the edge in neither direction, so the adjacency is inconsistent
            // and no edge is returned.
            return std::nullopt;
        }
        return PolygonEdge{ adjacent, e };
    }

    template < index_t dimension >
    bool SurfaceMesh< dimension >::is_edge_on_border(
        const PolygonEdge& polygon_edge ) const
    {
        // Only NO_ID counts as a border; an out-of-range adjacency does not.
        return impl_->adjacent( polygon_edge.polygon_id, polygon_edge.edge_id )
               == NO_ID;
    }

    template < index_t dimension >
    std::optional< PolygonVertex > SurfaceMesh< dimension >::polygon_around_vertex(
        index_t vertex_id ) const
    {
        // vertex_id is not range-checked and must be below the vertex count.
        const auto& stored = impl_->polygon_around_vertex[vertex_id];
        if( !stored.is_set() )
        {
            return std::nullopt;
        }
        return PolygonVertex{ stored };
    }

    template < index_t dimension >
    bool SurfaceMesh< dimension >::is_vertex_isolated( index_t vertex_id ) const
    {
        return !impl_->polygon_around_vertex[vertex_id].is_set();
    }

    template < index_t dimension >
    PolygonsAroundVertex SurfaceMesh< dimension >::polygons_around_vertex(
        index_t vertex_id ) const
    {
        // Order starts at the stored corner, then turns forward, then backward from the start if a
        // border is met.
        return fan( *impl_, vertex_id );
    }

    template < index_t dimension >
    PolygonsAroundVertex SurfaceMesh< dimension >::polygons_around_vertex(
        index_t vertex_id, CornersSides& sides ) const
    {
        const auto& impl = *impl_;
        const auto* const rows = impl.polygons.data();
        PolygonsAroundVertex corners;
        // Cleared first, so corners and sides stay the same length: sides[i] holds the vertices
        // after and before the centre in corners[i]'s polygon.
        sides.clear();
        // Each row is read as the walk reaches it.
        walk_fan( impl, vertex_id,
            [rows, &corners, &sides]( index_t polygon, local_index_t local ) {
                const auto& vertices = rows[polygon].vertices;
                corners.emplace_back( polygon, local );
                sides.push_back( { vertices[Impl::next( local )],
                    vertices[Impl::previous( local )] } );
                return false;
            } );
        return corners;
    }

    template < index_t dimension >
    std::vector< index_t > SurfaceMesh< dimension >::vertices_around_vertex(
        index_t vertex_id ) const
    {
        std::vector< index_t > result;
        // Neighbours come out in fan order, each once. Example: in a closed fan of n triangles
        // each neighbour is seen twice, and the result has n entries.
        for( const auto& corner : polygons_around_vertex( vertex_id ) )
        {
            push_back_unique( result, polygon_vertex( next_polygon_vertex( corner ) ) );
            push_back_unique(
                result, polygon_vertex( previous_polygon_vertex( corner ) ) );
        }
        return result;
    }

    template < index_t dimension >
    bool SurfaceMesh< dimension >::is_vertex_on_border( index_t vertex_id ) const
    {
        const auto& impl = *impl_;
        const auto* const rows = impl.polygons.data();
        return walk_fan(
            impl, vertex_id, [rows]( index_t polygon, local_index_t local ) {
                // A corner touches the border when edge `local` (leaving the vertex) or edge
                // previous(local) (arriving at it) has no neighbour; the first such corner stops
                // the walk, and an isolated vertex gives false.
                const auto& adjacents = rows[polygon].adjacents;
                return adjacents[local] == NO_ID
                       || adjacents[Impl::previous( local )] == NO_ID;
            } );
    }

    template < index_t dimension >
    std::optional< PolygonEdge > SurfaceMesh< dimension >::next_on_border(
        const PolygonEdge& polygon_edge ) const
    {
        const auto& impl = *impl_;
        // The next border edge must leave the end vertex of the given edge.
        const auto local_end = Impl::next( polygon_edge.edge_id );
        const auto vertex_id = impl.vertex( polygon_edge.polygon_id, local_end );
        // Starts by looking at the edge of the same polygon that leaves that vertex.
        FanStep step{ polygon_edge.polygon_id, local_end, local_end };
        // At most nb_polygons + 1 checks: each crossing enters a polygon, and returning to the
        // starting polygon ends the search.
        for( index_t s = 0; s <= impl.nb_polygons(); s++ )
        {
            // The first side without a neighbour met while turning round the vertex is the
            // candidate.
            if( impl.adjacent( step.polygon, step.edge ) == NO_ID )
            {
                if( step.edge != step.vertex )
                {
                    // The border edge found ends at the vertex: the
                    // surrounding polygons are not consistently oriented.
                    return std::nullopt;
                }
                return PolygonEdge{ step.polygon, step.edge };
            }
            // A failed crossing or a full turn back to the start polygon means no border edge
            // leaves the vertex here.
            if( !cross( impl, vertex_id, step )
                || step.polygon == polygon_edge.polygon_id )
            {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    template < index_t dimension >
    std::optional< PolygonEdge > SurfaceMesh< dimension >::polygon_edge_from_vertices(
        index_t from_vertex_id, index_t to_vertex_id ) const
    {
        // Each walk stops at the first corner found, in fan order.
        const auto& impl = *impl_;
        const auto* const rows = impl.polygons.data();
        std::optional< PolygonEdge > result;
        // First looks round `from` for a corner whose next vertex is `to`; its edge `local` runs
        // from `from` to `to`.
        if( walk_fan( impl, from_vertex_id,
                [rows, to_vertex_id, &result](
                    index_t polygon, local_index_t local ) {
                    if( rows[polygon].vertices[Impl::next( local )]
                        != to_vertex_id )
                    {
                        return false;
                    }
                    result = PolygonEdge{ polygon, local };
                    return true;
                } ) )
        {
            return result;
        }
        // Otherwise looks round `to` for a corner whose previous vertex is `from`, which covers
        // polygons the first walk did not reach.
        walk_fan( impl, to_vertex_id,
            [rows, from_vertex_id, &result](
                index_t polygon, local_index_t local ) {
                const auto previous = Impl::previous( local );
                if( rows[polygon].vertices[previous] != from_vertex_id )
                {
                    return false;
                }
                result = PolygonEdge{ polygon, previous };
                return true;
            } );
        // Empty when neither walk found the directed edge; a polygon holding only to-then-from is
        // not matched.
        return result;
    }

    template < index_t dimension >
    PolygonEdges SurfaceMesh< dimension >::polygons_from_edge_vertices(
        const EdgeVertices& edge_vertices ) const
    {
        PolygonEdges result;
        // Both ends and both directions are searched, so polygons of either orientation are found.
        // Example: edge (a, b) in a polygon running a to b is found as corner a with next b and
        // again as corner b with previous a, giving one entry.
        for( const auto side : { 0, 1 } )
        {
            const auto vertex = edge_vertices[side];
            const auto other = edge_vertices[1 - side];
            for( const auto& corner : polygons_around_vertex( vertex ) )
            {
                if( polygon_vertex( next_polygon_vertex( corner ) ) == other )
                {
                    push_back_unique( result, PolygonEdge{ corner } );
                }
                const auto previous = previous_polygon_vertex( corner );
                if( polygon_vertex( previous ) == other )
                {
                    push_back_unique( result, PolygonEdge{ previous } );
                }
            }
        }
        return result;
    }

    template < index_t dimension >
    void SurfaceMesh< dimension >::prefetch_polygons(
        absl::Span< const index_t > polygon_ids ) const
    {
        const auto& impl = *impl_;
        const auto nb_polygons = impl.nb_polygons();
        for( const auto polygon : polygon_ids )
        {
            // Out-of-range ids are skipped, so no hint points past the rows.
            if( polygon >= nb_polygons )
            {
                continue;
            }
            // A row may straddle two cache lines: hint at its first and last
            // bytes.
            const auto* row = reinterpret_cast< const char* >( &impl.polygons[polygon] );
            // __builtin_prefetch is only a hint and does not change any result.
            __builtin_prefetch( row );
            __builtin_prefetch( row + sizeof( typename Impl::PolygonRow ) - 1 );
        }
    }

    template < index_t dimension >
    void SurfaceMesh< dimension >::prefetch_vertices(
        absl::Span< const index_t > vertex_ids ) const
    {
        const auto& impl = *impl_;
        const auto& points = impl.points.points();
        // Bounded by the shorter array, since both are indexed below.
        const auto nb_vertices =
            std::min( points.size(), impl.polygon_around_vertex.size() );
        for( const auto vertex : vertex_ids )
        {
            if( vertex >= nb_vertices )
            {
                continue;
            }
            // The corner link is hinted because fan walks read it first.
            __builtin_prefetch( &impl.polygon_around_vertex[vertex] );
            const auto* point = reinterpret_cast< const char* >( &points[vertex] );
            __builtin_prefetch( point );
            __builtin_prefetch( point + sizeof( Point< dimension > ) - 1 );
        }
    }

    template < index_t dimension >
    const Point< dimension >& SurfaceMesh< dimension >::point( index_t vertex_id ) const
    {
        return impl_->points.point( vertex_id );
    }

    template < index_t dimension >
    BoundingBox< dimension > SurfaceMesh< dimension >::bounding_box() const
    {
        return impl_->points.bounding_box();
    }

    template < index_t dimension >
    Point< dimension > SurfaceMesh< dimension >::polygon_barycenter(
        index_t polygon_id ) const
    {
        Point< dimension > sum;
        for( local_index_t v = 0; v < Impl::NB_POLYGON_VERTICES; v++ )
        {
            sum += point( impl_->vertex( polygon_id, v ) );
        }
        // Average of the corner points.
        return sum / static_cast< double >( Impl::NB_POLYGON_VERTICES );
    }

    template < index_t dimension >
    double SurfaceMesh< dimension >::edge_length( const PolygonEdge& polygon_edge ) const
    {
        return segment( polygon_edge ).length();
    }

    template < index_t dimension >
    Point< dimension > SurfaceMesh< dimension >::edge_barycenter(
        const PolygonEdge& polygon_edge ) const
    {
        return segment( polygon_edge ).barycenter();
    }

    template < index_t dimension >
    Segment< dimension > SurfaceMesh< dimension >::segment(
        const PolygonEdge& polygon_edge ) const
    {
        const auto [from, to] = polygon_edge_vertices( polygon_edge );
        return { point( from ), point( to ) };
    }

    template < index_t dimension >
    std::optional< Vector< 3 > > SurfaceMesh< dimension >::polygon_normal(
        index_t polygon_id ) const
        requires( dimension == 3 )
    {
        // Empty when Triangle::normal returns none.
        return Triangle< 3 >{ point( impl_->vertex( polygon_id, 0 ) ),
            point( impl_->vertex( polygon_id, 1 ) ),
            point( impl_->vertex( polygon_id, 2 ) ) }
            .normal();
    }

    template < index_t dimension >
    std::optional< Vector< 3 > > SurfaceMesh< dimension >::polygon_vertex_normal(
        index_t vertex_id ) const
        requires( dimension == 3 )
    {
        const auto& impl = *impl_;
        const auto* const rows = impl.polygons.data();
        Vector< 3 > sum;
        // The normals are added in fan order, as the walk meets them.
        walk_fan( impl, vertex_id,
            [&points = impl.points, rows, &sum](
                index_t polygon, local_index_t /*local*/ ) {
                const auto& vertices = rows[polygon].vertices;
                // Uses each polygon's own vertex order, so neighbours of opposite orientation add
                // opposite normals and can cancel.
                if( const auto normal = Triangle< 3 >{ points.point( vertices[0] ),
                        points.point( vertices[1] ), points.point( vertices[2] ) }
                                            .normal() )
                {
                    sum += normal.value();
                }
                return false;
            } );
        // A sum this short (no polygons, no usable normals, or cancelling ones) gives no normal
        // instead of normalizing a near-null vector.
        if( sum.length() <= DIVISION_EPSILON )
        {
            return std::nullopt;
        }
        return sum.normalize();
    }

    template < index_t dimension >
    void SurfaceMesh< dimension >::enable_edges() const
    {
        // Already built: calling again does nothing.
        if( impl_->edges )
        {
            return;
        }
        auto edges = std::make_unique< Edges >();
        EdgesBuilder builder{ *edges };
        // An edge is one per pair of adjacent polygons and one per border
        // side: with adjacencies set, the count is exact, and the table is
        // sized to it (a mesh's whole edge table would otherwise land
        // anywhere between three eighths and three quarters full).
        index_t nb_edges{ 0 };
        // Counts each interior edge once, from the polygon whose neighbour has a larger index, and
        // each border side once. Example: two triangles sharing one edge give 3 for polygon 0 and
        // 2 for polygon 1, so 5.
        for( index_t p = 0; p < nb_polygons(); p++ )
        {
            for( local_index_t e = 0; e < Impl::NB_POLYGON_VERTICES; e++ )
            {
                const auto adjacent = impl_->adjacent( p, e );
                if( adjacent == NO_ID || adjacent > p )
                {
                    nb_edges++;
                }
            }
        }
        builder.reserve( nb_edges );
        // Every side of every polygon is passed by its vertex pair, so a shared side is passed
        // twice.
        for( index_t p = 0; p < nb_polygons(); p++ )
        {
            for( local_index_t e = 0; e < Impl::NB_POLYGON_VERTICES; e++ )
            {
                builder.find_or_create_edge( polygon_edge_vertices( { p, e } ) );
            }
        }
        // Installed only when complete, so are_edges_enabled never sees a half-built table.
        impl_->edges = std::move( edges );
    }

    template < index_t dimension >
    bool SurfaceMesh< dimension >::are_edges_enabled() const
    {
        return static_cast< bool >( impl_->edges );
    }

    template < index_t dimension >
    const SurfaceEdges< dimension >& SurfaceMesh< dimension >::edges() const
    {
        // Throws unless enable_edges has run.
        ORVANE_EXCEPTION( impl_->edges != nullptr,
            "[SurfaceMesh::edges] Edges should be enabled before accessing them" );
        return *impl_->edges;
    }

    template < index_t dimension >
    AttributeManager& SurfaceMesh< dimension >::polygon_attribute_manager() const
    {
        return impl_->polygon_attributes;
    }

    template < index_t dimension >
    void SurfaceMesh< dimension >::vertices_added( index_t nb_vertices_total )
    {
        VertexSet::vertices_added( nb_vertices_total );
        // Keeps points and corner links sized to the vertex total, the bounds walk_fan and
        // prefetch_vertices check against.
        impl_->points.resize( nb_vertices_total );
        impl_->polygon_around_vertex.resize( nb_vertices_total );
    }

    template < index_t dimension >
    void SurfaceMesh< dimension >::vertices_deleted(
        const std::vector< bool >& to_delete, const OldToNew& old2new )
    {
        VertexSet::vertices_deleted( to_delete, old2new );
        auto& impl = *impl_;
        // Points and corner links are compacted with the same mask so they stay aligned to the new
        // ids.
        impl.points.delete_points( to_delete );
        delete_vector_elements( to_delete, impl.polygon_around_vertex );
        for( auto& row : impl.polygons )
        {
            for( auto& vertex : row.vertices )
            {
                // NO_ID entries are kept; every other row vertex is renumbered through old2new.
                if( vertex != NO_ID )
                {
                    vertex = old2new[vertex];
                }
            }
        }
        // When edges are enabled, their vertex ids are renumbered with the same map.
        if( impl.edges )
        {
            EdgesBuilder{ *impl.edges }.update_edge_vertices( old2new );
        }
    }

    // Only the 2D and 3D meshes exist; the normal functions are present only in the 3D one through
    // their requires clause.
    template class SurfaceMesh< 2 >;
    template class SurfaceMesh< 3 >;
} // namespace orvane
