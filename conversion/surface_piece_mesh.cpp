/*
 * Builds the mesh of one surface piece from polygons of the merged surface and records where the
 * piece came from. build_surface_piece_mesh numbers the piece's unique vertices in order of first
 * use and creates them, then creates the polygons. It then walks the piece's input meshes, listed
 * by piece_inputs, to import their vertex and polygon attributes through old2new tables and to
 * fill the caller's polygon entries. The scratch tables polygon_map and vertex_map are filled
 * during the call and reset to NO_ID before it returns. The attribute imports need vertex_map to
 * already hold piece vertex ids. nb_polygon_origins gives the size that the entries span must
 * have.
 */
#include <conversion/surface_piece_mesh.hpp>

#include <algorithm>

#include <absl/container/inlined_vector.h>

#include <openorvane/basic/attribute_manager.hpp>

namespace orvane
{
    namespace detail
    {
        namespace
        {
            /// The input meshes behind the piece, by index: those of its
            /// first polygon, then the others in order of first mention.
            std::vector< index_t > piece_inputs(
                const MergedSurfaces& merged, absl::Span< const index_t > polygons )
            {
                std::vector< index_t > inputs;
                const auto add = [&inputs]( index_t input ) {
                    // A linear search drops repeated inputs and keeps each one at its first
                    // mention.
                    if( std::find( inputs.begin(), inputs.end(), input ) == inputs.end() )
                    {
                        inputs.push_back( input );
                    }
                };
                // The piece must not be empty, since front() on an empty span is undefined. The
                // first polygon's inputs go first so that build_surface_piece_mesh can take the
                // leading entries as the naming inputs.
                for( const auto& origin : merged.merger.polygon_origins( polygons.front() ) )
                {
                    add( origin.mesh_index );
                }
                // The first polygon comes up again here, and add ignores the inputs already
                // listed. Example: polygons whose origins are in inputs {2}, {0,2} and {1} give
                // inputs 2, 0, 1.
                for( const auto polygon : polygons )
                {
                    for( const auto& origin : merged.merger.polygon_origins( polygon ) )
                    {
                        add( origin.mesh_index );
                    }
                }
                return inputs;
            }

            void import_vertex_attributes( const MergedSurfaces& merged,
                index_t input,
                absl::Span< const index_t > polygons,
                absl::Span< const index_t > vertex_map,
                const SurfaceMesh< 3 >& mesh )
            {
                const auto& source = *merged.inputs[input];
                // Holds one slot per vertex of the input mesh; vertices of that input that this
                // piece does not use stay NO_ID.
                std::vector< index_t > old2new( source.nb_vertices(), NO_ID );
                for( const auto polygon : polygons )
                {
                    for( const auto& origin : merged.merger.polygon_origins( polygon ) )
                    {
                        // A merged polygon may stem from several inputs; only its origins in this
                        // input map vertices of this input.
                        if( origin.mesh_index != input )
                        {
                            continue;
                        }
                        for( const auto vertex : source.polygon_vertices( origin.element ) )
                        {
                            // Maps an input vertex to its merged vertex, then to its unique
                            // vertex, then to its piece vertex. vertex_map already holds ids
                            // offset by first_vertex, so this must run after the vertices are
                            // created.
                            old2new[vertex] = vertex_map[merged.unique_of[merged.merger
                                    .vertex_in_merged( input, vertex )]];
                        }
                    }
                }
                mesh.vertex_attribute_manager().import( source.vertex_attribute_manager(), old2new );
            }

            void import_polygon_attributes( const MergedSurfaces& merged,
                index_t input,
                absl::Span< const index_t > polygons,
                absl::Span< const index_t > polygon_map,
                const uuid& surface_id,
                const SurfaceMesh< 3 >& mesh,
                absl::Span< std::pair< MeshElement, MeshElement > > polygon_entries,
                std::size_t& nb_entries )
            {
                const auto& source = *merged.inputs[input];
                // Holds one slot per polygon of the input mesh; polygons outside this piece stay
                // NO_ID.
                std::vector< index_t > old2new( source.nb_polygons(), NO_ID );
                for( const auto polygon : polygons )
                {
                    for( const auto& origin : merged.merger.polygon_origins( polygon ) )
                    {
                        if( origin.mesh_index != input )
                        {
                            continue;
                        }
                        old2new[origin.element] = polygon_map[polygon];
                        // An empty span means no element mapping is made. Otherwise nb_entries is
                        // a cursor shared across inputs, so entries come out grouped input by
                        // input, and the span must hold nb_polygon_origins of the piece's
                        // polygons.
                        if( !polygon_entries.empty() )
                        {
                            polygon_entries[nb_entries++] = { { source.id(), origin.element },
                                { surface_id, polygon_map[polygon] } };
                        }
                    }
                }
                mesh.polygon_attribute_manager().import( source.polygon_attribute_manager(), old2new );
            }
        } // namespace

        // Gives the size of the polygon_entries span. Example: two merged polygons with two and
        // one origins give 3.
        std::size_t nb_polygon_origins(
            const SurfaceMeshMerger< 3 >& merger, absl::Span< const index_t > polygons )
        {
            std::size_t count{ 0 };
            for( const auto polygon : polygons )
            {
                count += merger.polygon_origins( polygon ).size();
            }
            return count;
        }

        SurfacePieceMesh build_surface_piece_mesh( const MergedSurfaces& merged,
            absl::Span< const index_t > polygons,
            const uuid& surface_id,
            const SurfaceMesh< 3 >& mesh,
            SurfaceMeshBuilder< 3 >& builder,
            absl::Span< index_t > polygon_map,
            absl::Span< index_t > vertex_map,
            absl::Span< std::pair< MeshElement, MeshElement > > polygon_entries )
        {
            SurfacePieceMesh piece;
            // The vertices are numbered in order of first use, then made at
            // once and the polygons after them, each table taking exactly
            // the room of the piece: grown one element at a time, they would
            // keep up to as much again in spare room for as long as the
            // model lives.
            for( const auto polygon : polygons )
            {
                for( const auto merged_vertex : merged.merged.polygon_vertices( polygon ) )
                {
                    const auto unique = merged.unique_of[merged_vertex];
                    if( vertex_map[unique] == NO_ID )
                    {
                        vertex_map[unique] = static_cast< index_t >( piece.unique_vertices.size() );
                        piece.unique_vertices.push_back( unique );
                    }
                }
            }
            // Up to here vertex_map holds 0-based local numbers. Adding the first new id makes
            // them mesh ids. Example: unique vertices met as 7, 4, 9 get 0, 1, 2, which become 5,
            // 6, 7 when first_vertex is 5.
            const auto first_vertex =
                builder.create_vertices( static_cast< index_t >( piece.unique_vertices.size() ) );
            for( index_t v = 0; v < piece.unique_vertices.size(); v++ )
            {
                vertex_map[piece.unique_vertices[v]] += first_vertex;
                builder.set_point( first_vertex + v, merged.merged.point( piece.unique_vertices[v] ) );
            }
            // Reserves exactly this piece's polygons on top of those already in the mesh.
            builder.reserve_polygons( mesh.nb_polygons() + static_cast< index_t >( polygons.size() ) );
            for( const auto polygon : polygons )
            {
                absl::InlinedVector< index_t, 3 > vertices;
                for( const auto merged_vertex : merged.merged.polygon_vertices( polygon ) )
                {
                    vertices.push_back( vertex_map[merged.unique_of[merged_vertex]] );
                }
                // The piece polygon keeps the merged polygon's vertex order, so its local edge e
                // is the merged polygon's edge e. The border loop below relies on this.
                polygon_map[polygon] = builder.create_polygon( vertices );
            }
            // Provenance: the input meshes of the piece's polygons, those of
            // its first polygon first. Only the first polygon's inputs name
            // the surface; every input contributes its attribute values and
            // its element entries, so that no input polygon of the piece is
            // left without a place in the mappings.
            const auto inputs = piece_inputs( merged, polygons );
            // Counts the distinct inputs of the first polygon. piece_inputs lists exactly these
            // first, so the leading entries of inputs are the naming ones.
            const auto nb_naming_inputs = [&] {
                std::vector< index_t > naming;
                for( const auto& origin : merged.merger.polygon_origins( polygons.front() ) )
                {
                    if( std::find( naming.begin(), naming.end(), origin.mesh_index ) == naming.end() )
                    {
                        naming.push_back( origin.mesh_index );
                    }
                }
                return naming.size();
            }();
            for( std::size_t i = 0; i < nb_naming_inputs; i++ )
            {
                // The names are joined with no separator.
                piece.name += merged.inputs[inputs[i]]->name();
            }
            std::size_t nb_entries{ 0 };
            for( const auto input : inputs )
            {
                import_vertex_attributes( merged, input, polygons, vertex_map, mesh );
                import_polygon_attributes(
                    merged, input, polygons, polygon_map, surface_id, mesh, polygon_entries, nb_entries );
                // Each uuid is kept once, in the order of inputs.
                const auto& id = merged.inputs[input]->id();
                if( std::find( piece.input_ids.begin(), piece.input_ids.end(), id )
                    == piece.input_ids.end() )
                {
                    piece.input_ids.push_back( id );
                }
            }
            builder.compute_polygon_adjacencies();
            // Piece polygon j stands for polygons[j] only because the mesh started with no
            // polygons. Adjacencies come from shared unique vertices, which can glue edges that
            // the merged surface has on its border; unsetting those edges keeps such borders as
            // borders in the piece.
            for( index_t j = 0; j < polygons.size(); j++ )
            {
                for( local_index_t e = 0; e < merged.merged.nb_polygon_vertices( polygons[j] ); e++ )
                {
                    if( merged.merged.is_edge_on_border( { polygons[j], e } ) )
                    {
                        builder.unset_polygon_adjacent( { j, e } );
                    }
                }
            }
            // Resets only the entries this call wrote, so the tables are all NO_ID again and other
            // pieces' entries of polygon_map are never touched.
            for( const auto polygon : polygons )
            {
                polygon_map[polygon] = NO_ID;
            }
            for( const auto unique : piece.unique_vertices )
            {
                vertex_map[unique] = NO_ID;
            }
            return piece;
        }
    } // namespace detail
} // namespace orvane
