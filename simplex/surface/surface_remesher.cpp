/*
 * Remeshes one model surface into its output surface. The constructor binds the input triangulated
 * mesh and its builder, and the output surface mesh and its builder. remesh then runs four steps
 * in order: boundary set-up, the subclass's do_remesh, duplicate-triangle removal and closed-piece
 * removal. Output vertices for fixed input vertices are created on first request and recorded in
 * fixed_macro_vertices, while result.unique_vertices holds, per output vertex, the unique vertex
 * it must join. Every polygon deletion goes through delete_output_polygons, so that list is
 * renumbered along with the vertices. write_polygons and fill_hole_piece are the helpers that
 * do_remesh uses to write into the output.
 */
#include <simplex/surface/surface_remesher.hpp>

#include <algorithm>
#include <array>
#include <tuple>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/mesh/surface_identifier.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/surface_mesh_builder.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/brep_builder.hpp>

#include <simplex/line/line_remesher.hpp>
#include <simplex/remeshing_data.hpp>
#include <simplex/surface/hole_piece_simplification.hpp>

namespace orvane
{
    namespace detail
    {
        std::unique_ptr< TriangulatedSurfaceBuilder< 3 > > create_surface_builder(
            SurfacesBuilder< 3 >& builder, const uuid& surface )
        {
            // The reference dynamic_cast throws std::bad_cast before any builder is created when
            // the surface mesh is of another type.
            auto& mesh = dynamic_cast< TriangulatedSurface< 3 >& >(
                builder.modifiable_surface( surface ).get_modifiable_mesh() );
            return TriangulatedSurfaceBuilder< 3 >::create( mesh );
        }
    } // namespace detail
} // namespace orvane

namespace orvane::internal
{
    SurfaceRemesher< RemeshingData< BRep > >::SurfaceRemesher(
        RemeshingData< BRep >& data, const Surface< 3 >& surface )
        : impl_( std::make_unique< Impl >( data, surface ) )
    {
    }

    SurfaceRemesher< RemeshingData< BRep > >::~SurfaceRemesher() = default;

    // The order matters. do_remesh hands fixed_macro_vertices, filled by add_boundary_vertices, to
    // the frontal remesher. Both removal steps renumber output vertices, so release_result must
    // come last to pad the unique-vertex list to the final vertex count.
    RemeshedComponent SurfaceRemesher< RemeshingData< BRep > >::remesh()
    {
        impl_->add_boundary_vertices();
        do_remesh();
        impl_->remove_duplicated_triangles();
        impl_->remove_closed_pieces();
        // The check comes after both removals, so a surface whose triangles all cancel out as
        // duplicates also throws.
        if( impl_->output_mesh.nb_polygons() == 0 )
        {
            throw OpenOrvaneException{ "[SurfaceRemesher::remesh] Remeshed surface empty" };
        }
        return impl_->release_result();
    }

    // output_mesh and output_builder are built from output_id.id(). This works because output_id
    // is declared, and therefore initialized, before them in the class.
    SurfaceRemesher< RemeshingData< BRep > >::Impl::Impl(
        RemeshingData< BRep >& remeshing_data, const Surface< 3 >& input_surface )
        : data( remeshing_data ),
          output_id( Surface< 3 >::component_type_static(),
              output_component_id( remeshing_data, input_surface.component_id() ) ),
          surface( input_surface ),
          mesh( dynamic_cast< const TriangulatedSurface< 3 >& >( input_surface.mesh() ) ),
          builder( detail::create_surface_builder(
              remeshing_data.input_builder, input_surface.id() ) ),
          output_mesh( remeshing_data.output->surface( output_id.id() ).mesh() ),
          output_builder(
              remeshing_data.output_builder.surface_mesh_builder( output_id.id() ) ),
          result( output_id )
    {
    }

    SurfaceRemesher< RemeshingData< BRep > >::Impl::~Impl() = default;

    index_t SurfaceRemesher< RemeshingData< BRep > >::Impl::fixed_output_vertex(
        index_t input_vertex )
    {
        // The tentative value is the output vertex count taken before any point is created. For
        // example, with 10 output vertices, the first request for input vertex 42 stores 10 and
        // creates one point. A later request for 42 returns 10 and creates nothing.
        const auto [found, inserted] =
            fixed_vertex_outputs.try_emplace( input_vertex, output_mesh.nb_vertices() );
        if( inserted )
        {
            output_builder->create_point( mesh.point( input_vertex ) );
            fixed_macro_vertices.push_back( input_vertex );
        }
        return found->second;
    }

    void SurfaceRemesher< RemeshingData< BRep > >::Impl::set_unique_vertex(
        index_t output_vertex, index_t unique_vertex )
    {
        auto& list = result.unique_vertices;
        // The list grows at least geometrically, so setting increasing indices one by one does not
        // reallocate each time. For example, with size 3 and capacity 4, setting entry 7 reserves
        // max(8, 8) = 8, resizes to 8 and leaves entries 3 to 6 as NO_ID.
        if( list.size() <= output_vertex )
        {
            if( list.capacity() <= output_vertex )
            {
                list.reserve(
                    std::max< std::size_t >( 2 * list.capacity(), output_vertex + 1 ) );
            }
            list.resize( output_vertex + 1, NO_ID );
        }
        list[output_vertex] = unique_vertex;
    }

    // An input vertex reached twice, such as one shared by two lines or by a line end and a
    // corner, keeps the same output vertex through fixed_output_vertex. Its unique vertex is the
    // one written by the last call.
    void SurfaceRemesher< RemeshingData< BRep > >::Impl::add_boundary_vertices()
    {
        const auto& input = data.input;
        for( const auto& line : input.boundaries( surface ) )
        {
            add_line_vertices( line );
        }
        for( const auto& line : input.internal_lines( surface ) )
        {
            add_line_vertices( line );
        }
        for( const auto& corner : input.internal_corners( surface ) )
        {
            add_corner_vertices( corner );
        }
    }

    void SurfaceRemesher< RemeshingData< BRep > >::Impl::add_line_vertices(
        const Line< 3 >& line )
    {
        // The value per line vertex is the output unique vertex the line remeshing kept for it, or
        // NO_ID for a vertex it dropped. Such vertices are skipped below.
        const auto remeshed =
            line.mesh().vertex_attribute_manager().find_attribute< index_t >(
                REMESHED_LINE_ATTRIBUTE );
        const auto line_id = line.component_id();
        for( index_t v = 0; v < line.mesh().nb_vertices(); v++ )
        {
            const auto output_unique = remeshed->value( v );
            if( output_unique == NO_ID )
            {
                continue;
            }
            // The input unique vertex links this line vertex to every component vertex at the same
            // place. From those, only the vertices of this surface are picked.
            const auto unique = data.input.unique_vertex( { line_id, v } );
            if( unique == NO_ID )
            {
                continue;
            }
            for( const auto& cmv : data.input.component_mesh_vertices( unique ) )
            {
                // A surface can hold several vertices at one unique vertex. Each match gets its
                // own output vertex, and all of them are tied to the same output unique vertex.
                if( cmv.component_id.id() == surface.id() )
                {
                    set_unique_vertex( fixed_output_vertex( cmv.vertex ), output_unique );
                }
            }
        }
    }

    void SurfaceRemesher< RemeshingData< BRep > >::Impl::add_corner_vertices(
        const Corner< 3 >& corner )
    {
        // A corner mesh has a single vertex, index 0. The output corner is found through the same
        // input-to-output component mapping the constructor uses.
        const auto unique = data.input.unique_vertex( { corner.component_id(), 0 } );
        const ComponentID output_corner{ Corner< 3 >::component_type_static(),
            output_component_id( data, corner.component_id() ) };
        const auto output_unique = data.output->unique_vertex( { output_corner, 0 } );
        if( unique == NO_ID )
        {
            return;
        }
        for( const auto& cmv : data.input.component_mesh_vertices( unique ) )
        {
            if( cmv.component_id.id() == surface.id() )
            {
                set_unique_vertex( fixed_output_vertex( cmv.vertex ), output_unique );
            }
        }
    }

    void SurfaceRemesher< RemeshingData< BRep > >::Impl::remove_duplicated_triangles()
    {
        // Triangles are grouped by their sorted vertices; the parity of the
        // sorting permutation tells the orientation of each copy. The
        // copies are sorted by key then polygon, so that every group is a
        // run with its smallest polygon first: no two entries compare
        // equal, and the order, hence the result, does not depend on the
        // sort's schedule.
        struct Copy
        {
            std::array< index_t, 3 > key;
            index_t polygon;
            bool odd;

            bool operator<( const Copy& other ) const
            {
                return std::tie( key, polygon ) < std::tie( other.key, other.polygon );
            }
        };
        const auto nb_polygons = output_mesh.nb_polygons();
        std::vector< Copy > copies( nb_polygons );
        // Each iteration writes only its own slot copies[p], so the polygons can be keyed in
        // parallel.
        async::parallel_for( 0, nb_polygons, [this, &copies]( index_t p ) {
            std::array< index_t, 3 > key{ output_mesh.polygon_vertex( { p, 0 } ),
                output_mesh.polygon_vertex( { p, 1 } ),
                output_mesh.polygon_vertex( { p, 2 } ) };
            // The rotation that brings the smallest vertex first keeps the
            // orientation; the last two then tell it.
            const auto first = static_cast< std::size_t >(
                std::min_element( key.begin(), key.end() ) - key.begin() );
            // For example, (5, 2, 8) has its smallest vertex at 1 and rotates to (2, 8, 5). Since
            // 8 > 5 it is odd, with key (2, 5, 8). The reversed triangle (2, 5, 8) is already
            // rotated and is even, so the two copies share a key but differ in parity.
            std::rotate( key.begin(), key.begin() + first, key.end() );
            const auto odd = key[1] > key[2];
            if( odd )
            {
                std::swap( key[1], key[2] );
            }
            copies[p] = { key, p, odd };
        } );
        async::parallel_sort( copies.begin(), copies.end() );
        std::vector< bool > to_delete( nb_polygons, false );
        bool any{ false };
        for( std::size_t begin = 0; begin < copies.size(); )
        {
            auto end = begin + 1;
            while( end < copies.size() && copies[end].key == copies[begin].key )
            {
                end++;
            }
            // A key met once is a lone triangle and is kept. For example, copies of polygons 4 and
            // 9, both even, delete only 9. Polygon 4 even with 9 odd deletes both.
            if( end - begin > 1 )
            {
                const auto mixed = std::any_of( copies.begin() + begin,
                    copies.begin() + end,
                    [&copies, begin]( const Copy& copy ) {
                        return copy.odd != copies[begin].odd;
                    } );
                // The first copy in polygon order is kept unless the copies
                // face both ways.
                for( auto c = mixed ? begin : begin + 1; c < end; c++ )
                {
                    to_delete[copies[c].polygon] = true;
                    any = true;
                }
            }
            begin = end;
        }
        // Releases the sort buffer before the mesh is rebuilt.
        copies = {};
        // When nothing is flagged, the mesh and its vertex numbering are left untouched, with no
        // adjacency recomputation.
        if( !any )
        {
            return;
        }
        delete_output_polygons( to_delete );
    }

    void SurfaceRemesher< RemeshingData< BRep > >::Impl::remove_closed_pieces()
    {
        const auto nb_polygons = output_mesh.nb_polygons();
        // The pieces, numbered in the order of their smallest polygon.
        detail::SurfaceIdentifier< 3 > identifier{ output_mesh };
        identifier.identify_polygons();
        const auto nb_pieces =
            static_cast< index_t >( identifier.identified_connected_polygons().size() );
        std::vector< index_t > piece( nb_polygons );
        for( index_t polygon = 0; polygon < nb_polygons; polygon++ )
        {
            piece[polygon] = identifier.polygon_identifier( polygon );
        }
        // With a single piece nothing is removed, even when that piece is closed, so this step
        // never empties the output.
        if( nb_pieces < 2 )
        {
            return;
        }
        // Each unlinked edge under its piece and its sorted vertex pair, +1
        // when it runs from the smaller vertex, -1 otherwise: a piece is
        // closed when every pair of its unlinked edges sums to zero.
        struct UnlinkedEdge
        {
            std::array< index_t, 3 > key;
            int direction;

            bool operator<( const UnlinkedEdge& other ) const
            {
                return std::tie( key, direction ) < std::tie( other.key, other.direction );
            }
        };
        std::vector< UnlinkedEdge > unlinked;
        for( index_t polygon = 0; polygon < nb_polygons; polygon++ )
        {
            for( const local_index_t e : { 0, 1, 2 } )
            {
                if( output_mesh.polygon_adjacent( { polygon, e } ) )
                {
                    continue;
                }
                const auto from = output_mesh.polygon_vertex( { polygon, e } );
                const auto to = output_mesh.polygon_vertex(
                    { polygon, static_cast< local_index_t >( ( e + 1 ) % 3 ) } );
                // The piece index leads the key, so edges of different pieces never cancel each
                // other. For example, edge 3→7 gives +1 under key (piece, 3, 7) and edge 7→3 of
                // the same piece gives -1, summing to 0. A third edge 3→7 would make the sum 1 and
                // mark the piece open.
                unlinked.push_back( { { piece[polygon], std::min( from, to ),
                                          std::max( from, to ) },
                    from < to ? 1 : -1 } );
            }
        }
        // Sorting brings every edge with the same piece and vertex pair into one run, which the
        // loop below sums.
        std::sort( unlinked.begin(), unlinked.end() );
        std::vector< bool > closed( nb_pieces, true );
        for( std::size_t begin = 0; begin < unlinked.size(); )
        {
            auto end = begin;
            int sum{ 0 };
            while( end < unlinked.size() && unlinked[end].key == unlinked[begin].key )
            {
                sum += unlinked[end].direction;
                end++;
            }
            if( sum != 0 )
            {
                closed[unlinked[begin].key[0]] = false;
            }
            begin = end;
        }
        // All closed means removing them would empty the output. None closed means there is
        // nothing to remove. Either way, nothing is deleted.
        if( std::all_of( closed.begin(), closed.end(), []( bool c ) { return c; } )
            || std::none_of( closed.begin(), closed.end(), []( bool c ) { return c; } ) )
        {
            return;
        }
        std::vector< bool > to_delete( nb_polygons );
        for( index_t polygon = 0; polygon < nb_polygons; polygon++ )
        {
            to_delete[polygon] = closed[piece[polygon]];
        }
        delete_output_polygons( to_delete );
    }

    void SurfaceRemesher< RemeshingData< BRep > >::Impl::delete_output_polygons(
        const std::vector< bool >& to_delete )
    {
        // Polygons go first, so that the isolated-vertex pass sees the vertices they leave behind.
        // Its old-to-new table drives the list renumbering below, and adjacencies are recomputed
        // on the compacted mesh.
        output_builder->delete_polygons( to_delete );
        const auto old2new = output_builder->delete_isolated_vertices();
        output_builder->compute_polygon_adjacencies();
        auto& list = result.unique_vertices;
        std::vector< index_t > renumbered( output_mesh.nb_vertices(), NO_ID );
        // The list can be shorter than the vertex table, since it is only grown up to the highest
        // vertex given a unique vertex. Missing entries stay NO_ID. For example, list [u0, u1,
        // NO_ID] with old2new [0, NO_ID, 1, 2] gives [u0, NO_ID, NO_ID].
        for( index_t v = 0; v < std::min< std::size_t >( list.size(), old2new.size() ); v++ )
        {
            if( old2new[v] != NO_ID )
            {
                renumbered[old2new[v]] = list[v];
            }
        }
        list = std::move( renumbered );
    }

    void SurfaceRemesher< RemeshingData< BRep > >::Impl::write_polygons(
        const SurfaceMesh< 3 >& source, absl::Span< const index_t > map )
    {
        const auto nb_polygons = source.nb_polygons();
        std::vector< index_t > written( nb_polygons );
        absl::InlinedVector< index_t, 3 > vertices;
        // The first pass creates every polygon, so the second pass can link adjacencies that point
        // to polygons written later. Vertex order is kept, so local edge e of the source is local
        // edge e of the copy.
        for( index_t p = 0; p < nb_polygons; p++ )
        {
            vertices.clear();
            for( const auto vertex : source.polygon_vertices( p ) )
            {
                vertices.push_back( map.at( vertex ) );
            }
            written[p] = output_builder->create_polygon( vertices );
        }
        for( index_t p = 0; p < nb_polygons; p++ )
        {
            for( local_index_t e = 0; e < source.nb_polygon_vertices( p ); e++ )
            {
                if( const auto adjacent = source.polygon_adjacent( { p, e } ) )
                {
                    output_builder->set_polygon_adjacent( { written[p], e }, written[*adjacent] );
                }
            }
        }
    }

    std::vector< index_t > SurfaceRemesher< RemeshingData< BRep > >::Impl::fill_hole_piece(
        FrontalHolePiece< 3 >& piece, absl::Span< const index_t > map )
    {
        HolePieceEditor< 3 > editor{ piece };
        // Inner unlocked edges are collapsed before border ones. Afterwards, the editor's locks
        // give, per remaining vertex, the piece vertex it stands for, or NO_ID.
        collapse_unlocked_edges( editor );
        collapse_unlocked_border_edges( editor );
        const auto& reduced = editor.mesh();
        std::vector< index_t > answer( reduced.nb_vertices() );
        for( index_t v = 0; v < reduced.nb_vertices(); v++ )
        {
            const auto stands_for = editor.locks().value( v );
            // A new output point is made both for a vertex that stands for nothing and for one
            // whose piece vertex has no output vertex. Otherwise the vertex is routed through the
            // caller's map, and map.at throws std::out_of_range for an index outside it.
            if( stands_for == NO_ID || piece.output_vertices.at( stands_for ) == NO_ID )
            {
                answer[v] = output_builder->create_point( reduced.point( v ) );
            }
            else
            {
                answer[v] = map.at( piece.output_vertices[stands_for] );
            }
        }
        return answer;
    }

    RemeshedComponent SurfaceRemesher< RemeshingData< BRep > >::Impl::release_result()
    {
        // Output vertices created after the last set_unique_vertex get NO_ID, so the answer has
        // exactly one entry per output vertex.
        result.unique_vertices.resize( output_mesh.nb_vertices(), NO_ID );
        RemeshedComponent answer{ output_id };
        answer.unique_vertices = std::move( result.unique_vertices );
        // The moved-from vector is cleared to leave result in a known, empty state.
        result.unique_vertices.clear();
        return answer;
    }
} // namespace orvane::internal
