/*
 * Splits the still-open part of a frontal remesh into hole pieces, each a small triangulated
 * surface copied from the macro mesh. finish takes the remesher's output and asks
 * macro_edges_cycles to chain the open elements into closed loops. It then passes each loop to
 * make_hole_piece. That method walks the macro edges under each element and flood-fills the
 * uncovered macro polygons inside the loop into a PieceBuilder. It marks them with hole coverage,
 * adds a collar of polygons around the covered boundary, and records how piece vertices map back
 * to macro and output vertices.
 */
#include <absl/container/flat_hash_map.h>

#include <openorvane/basic/exception.hpp>

#include <simplex/surface/frontal/frontal_remesher_impl.hpp>

namespace
{
    /// The longest walk through open elements before the cycle search gives
    /// up.
    constexpr orvane::index_t MAX_CYCLE_WALK = 1000;

    /// The piece being built from one cycle: its mesh and builder, and the
    /// macro vertices and polygons copied into it.
    template < orvane::index_t dimension >
    struct PieceBuilder
    {
        PieceBuilder()
            : mesh( orvane::TriangulatedSurface< dimension >::create() ),
              builder( orvane::TriangulatedSurfaceBuilder< dimension >::create( *mesh ) )
        {
        }

        /// The piece vertex of the macro vertex, made on first use: piece
        /// vertices are numbered in order of first use.
        orvane::index_t vertex( const orvane::SurfaceMesh< dimension >& macro,
            orvane::index_t macro_vertex )
        {
            // The size is read before the insert, so a new macro vertex gets the next free number:
            // macro vertices 7, 3, 7 become piece vertices 0, 1, 0, and only two points are
            // created.
            const auto [entry, inserted] = vertices.try_emplace(
                macro_vertex, static_cast< orvane::index_t >( vertices.size() ) );
            if( inserted )
            {
                builder->create_point( macro.point( macro_vertex ) );
                macro_vertices.push_back( macro_vertex );
            }
            return entry->second;
        }

        /// The piece triangle copying the macro polygon, made on first use.
        orvane::index_t triangle( const orvane::SurfaceMesh< dimension >& macro,
            orvane::index_t polygon )
        {
            const auto found = polygons.find( polygon );
            if( found != polygons.end() )
            {
                return found->second;
            }
            // Triangles are numbered by order of copying, the same order create_triangle is called
            // in, so the index names the triangle just built below.
            const auto index = static_cast< orvane::index_t >( polygons.size() );
            polygons.emplace( polygon, index );
            const auto corners = macro.polygon_vertices( polygon );
            std::array< orvane::index_t, 3 > copied;
            for( orvane::local_index_t v = 0; v < 3; v++ )
            {
                copied[v] = vertex( macro, corners[v] );
            }
            builder->create_triangle( copied );
            return index;
        }

        std::unique_ptr< orvane::TriangulatedSurface< dimension > > mesh;
        std::unique_ptr< orvane::TriangulatedSurfaceBuilder< dimension > > builder;
        // Maps a macro vertex to its piece vertex.
        absl::flat_hash_map< orvane::index_t, orvane::index_t > vertices;
        /// Piece vertex i copies macro_vertices[i].
        std::vector< orvane::index_t > macro_vertices;
        // Maps a macro polygon to its piece triangle, and also tells whether a polygon is already
        // in the piece.
        absl::flat_hash_map< orvane::index_t, orvane::index_t > polygons;
    };
} // namespace

namespace orvane::internal
{
    template < index_t dimension >
    FrontalResult< dimension > FrontalRemesher< dimension >::Impl::finish()
    {
        auto result = owner->release_output();
        // A cycle whose flood fill finds no uncovered polygon gives no piece and is dropped.
        for( const auto& cycle : macro_edges_cycles() )
        {
            if( auto piece = make_hole_piece( cycle ) )
            {
                result.holes.push_back( std::move( *piece ) );
            }
        }
        return result;
    }

    template < index_t dimension >
    absl::InlinedVector< std::vector< index_t >, 1 >
        FrontalRemesher< dimension >::Impl::macro_edges_cycles()
    {
        std::vector< index_t > open;
        // Keyed by the start vertex of each open element, so a walk can step from an element's end
        // vertex to the elements that start there.
        absl::flat_hash_map< index_t, absl::InlinedVector< index_t, 4 > > outgoing;
        const auto nb_elements = static_cast< index_t >( element_triangles.size() );
        for( index_t e = 0; e < nb_elements; e++ )
        {
            // An element with no second triangle is still on the open front.
            if( element_triangles[e].second == NO_ID )
            {
                open.push_back( e );
                outgoing[element_vertices( e ).first].push_back( e );
            }
        }
        std::vector< bool > visited( nb_elements, false );
        absl::InlinedVector< std::vector< index_t >, 1 > cycles;
        for( const auto start : open )
        {
            if( visited[start] )
            {
                continue;
            }
            std::vector< index_t > walk;
            auto current = start;
            index_t counter{ 0 };
            while( true )
            {
                counter++;
                visited[current] = true;
                walk.push_back( current );
                // at requires that some open element starts at every end vertex.
                const auto& next_candidates =
                    outgoing.at( element_vertices( current ).second );
                // The first unvisited element starting at the end vertex is taken; when none is
                // left, the walk ends, since the loop is closed or exhausted.
                index_t next{ NO_ID };
                for( const auto candidate : next_candidates )
                {
                    if( !visited[candidate] )
                    {
                        next = candidate;
                        break;
                    }
                }
                // The limit is checked before the stop test, so a walk that reaches 1000 elements
                // throws even if it would end at that step.
                if( counter >= MAX_CYCLE_WALK )
                {
                    throw OpenOrvaneException{
                        "[Frontal::macro_edges_cycles] Safety count exceeded"
                    };
                }
                if( next == NO_ID )
                {
                    break;
                }
                current = next;
            }

            // A walk through a vertex twice closes a loop there: cut it out
            // as a cycle of its own.
            std::vector< bool > taken( walk.size(), false );
            absl::flat_hash_map< index_t, std::size_t > position;
            for( std::size_t k = 0; k < walk.size(); k++ )
            {
                const auto v0 = element_vertices( walk[k] ).first;
                const auto [entry, inserted] = position.try_emplace( v0, k );
                if( inserted )
                {
                    continue;
                }
                std::vector< index_t > cycle;
                // Elements already cut into an inner cycle are skipped, and the start vertices of
                // the cut elements leave position so later repeats start afresh. Example: start
                // vertices A, B, C, B, D give the cycle of elements 1 and 2 at k = 3, then B is
                // mapped to 3.
                for( auto j = entry->second; j < k; j++ )
                {
                    if( taken[j] )
                    {
                        continue;
                    }
                    taken[j] = true;
                    cycle.push_back( walk[j] );
                    position.erase( element_vertices( walk[j] ).first );
                }
                cycles.push_back( std::move( cycle ) );
                // Puts the repeated vertex back, now at k, since the erase above removed it.
                position[v0] = k;
            }
            // Whatever was not cut out forms the outer cycle; in the example above, elements 0, 3
            // and 4.
            std::vector< index_t > last;
            for( std::size_t k = 0; k < walk.size(); k++ )
            {
                if( !taken[k] )
                {
                    last.push_back( walk[k] );
                }
            }
            if( !last.empty() )
            {
                cycles.push_back( std::move( last ) );
            }
        }
        return cycles;
    }

    template < index_t dimension >
    std::optional< FrontalHolePiece< dimension > >
        FrontalRemesher< dimension >::Impl::make_hole_piece(
            absl::Span< const index_t > cycle )
    {
        PieceBuilder< dimension > piece;
        FrontalHolePiece< dimension > result;
        result.element_chains.reserve( cycle.size() );
        // The vertices of the hole's boundary next to covered polygons, in
        // the order they were met.
        std::vector< index_t > boundary;
        absl::flat_hash_map< index_t, index_t > boundary_map;
        std::vector< index_t > stack;
        // Records each boundary vertex once, in the order first met, and makes sure it has a piece
        // vertex.
        const auto add_boundary = [&]( index_t a, index_t b ) {
            for( const auto vertex : { a, b } )
            {
                if( boundary_map.try_emplace( vertex, piece.vertex( macro, vertex ) )
                        .second )
                {
                    boundary.push_back( vertex );
                }
            }
        };
        for( const auto element : cycle )
        {
            const auto ends = element_vertices( element );
            auto& chain = result.element_chains.emplace_back();
            // A chain lists the piece vertices met along the element's macro path, starting at the
            // element's second vertex and adding each step's destination.
            chain.push_back( piece.vertex( macro, ends.second ) );
            for( const auto& step : macro_edge_path( ends.second, ends.first, element ) )
            {
                const auto a = macro.polygon_edge_vertex( step.edge, 0 );
                const auto b = macro.polygon_edge_vertex( step.edge, 1 );
                // Both edge ends become piece vertices even when the step's destination is only
                // one of them.
                piece.vertex( macro, a );
                piece.vertex( macro, b );
                chain.push_back(
                    piece.vertex( macro, step_destination( macro, step ) ) );
                const auto across = macro.polygon_adjacent( step.edge );
                // On a macro border edge there is no polygon across, so the edge's own polygon is
                // used instead.
                const auto polygon = across ? *across : step.edge.polygon_id;
                // Uncovered polygons seed the flood fill. Covered ones mark the edge as hole
                // boundary, and its ends later get a collar.
                if( !is_covered( polygon ) )
                {
                    stack.push_back( polygon );
                }
                else
                {
                    add_boundary( a, b );
                }
            }
        }

        while( !stack.empty() )
        {
            const auto polygon = stack.back();
            stack.pop_back();
            // A polygon can be pushed more than once before it is filled, so it is checked again
            // here.
            if( is_covered( polygon ) )
            {
                continue;
            }
            edge_info->set_coverage( polygon, FrontalCoverage::hole );
            // The triangle is copied before its edges are scanned, so a neighbour filled later can
            // find it in piece.polygons.
            const auto triangle = piece.triangle( macro, polygon );
            for( local_index_t e = 0; e < 3; e++ )
            {
                const PolygonEdge edge{ polygon, e };
                // Edges that carry an element are part of the front and stop the fill.
                if( element_on_polygon_edge( edge ) != NO_ID )
                {
                    continue;
                }
                const auto twin = macro.polygon_adjacent_edge( edge );
                if( !twin )
                {
                    continue;
                }
                const auto state = edge_info->coverage( twin->polygon_id );
                // A hole neighbour is already in the piece, so the two triangles are linked both
                // ways now.
                if( state == FrontalCoverage::hole )
                {
                    const auto neighbour = piece.polygons.at( twin->polygon_id );
                    piece.builder->set_polygon_adjacent( { triangle, e }, neighbour );
                    piece.builder->set_polygon_adjacent(
                        { neighbour, twin->edge_id }, triangle );
                }
                else if( state == FrontalCoverage::none )
                {
                    stack.push_back( twin->polygon_id );
                }
            }
        }
        // With no triangle filled there is no hole to return. Boundary vertices may still have
        // piece vertices.
        if( piece.mesh->nb_polygons() == 0 )
        {
            return std::nullopt;
        }

        for( const auto vertex : boundary )
        {
            // Each polygon around a boundary vertex that is not yet in the piece is copied once as
            // a collar triangle. The contains check and triangle's lookup prevent duplicates
            // across vertices, and collar polygons keep their coverage.
            for( const auto& corner : macro.polygons_around_vertex( vertex ) )
            {
                if( piece.polygons.contains( corner.polygon_id ) )
                {
                    continue;
                }
                result.collar_triangles.push_back(
                    piece.triangle( macro, corner.polygon_id ) );
            }
        }

        const auto nb_vertices = piece.macro_vertices.size();
        result.output_vertices.assign( nb_vertices, NO_ID );
        for( std::size_t v = 0; v < nb_vertices; v++ )
        {
            // Piece vertex v maps to the output vertex that vertex_info gives for macro vertex
            // macro_vertices[v].
            result.output_vertices[v] = vertex_info->value( piece.macro_vertices[v] );
        }
        result.macro_vertices = std::move( piece.macro_vertices );
        // Adjacencies are computed after all collar triangles exist, so the links between fill and
        // collar triangles are filled in too.
        piece.builder->compute_polygon_adjacencies();
        // The builder is released before its mesh leaves the piece.
        piece.builder.reset();
        result.mesh = std::move( piece.mesh );
        return result;
    }

    // The method bodies live in this source, so both dimensions are instantiated here.
    template class FrontalRemesher< 2 >::Impl;
    template class FrontalRemesher< 3 >::Impl;
} // namespace orvane::internal
