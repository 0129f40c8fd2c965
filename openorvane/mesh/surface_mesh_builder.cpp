/*
 * Carries out every edit of a triangle surface by writing straight into the surface's private
 * storage: the polygon rows (three vertices and three adjacency entries each), the stored
 * PolygonVertex of each vertex, the polygon attributes and, when enabled, the edge table. Polygons
 * are created with no neighbours, so a caller creates its triangles and then sets adjacency one
 * edge at a time or through compute_polygon_adjacencies, either over the whole surface or over a
 * list of new polygons. The two deletion paths share remove_flagged_polygons, which compacts rows
 * in place and renumbers adjacencies and vertex associations through either a full old-to-new
 * vector or the compact DeletionRanks table. Argument checks run before any write, so a refused
 * call leaves the surface unchanged.
 */
#include <openorvane/mesh/surface_mesh_builder.hpp>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <openorvane/basic/algorithm.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/large_array_allocator.hpp>
#include <openorvane/mesh/surface_mesh_impl.hpp>

namespace orvane
{
    namespace
    {
        /// One use of an unordered vertex pair by a polygon edge, filed
        /// under the smaller vertex.
        struct EdgeUse
        {
            // The larger vertex of the pair; the smaller one is the bucket the use is filed under.
            index_t other_vertex;
            index_t polygon_edge; // 3 * polygon + local edge
            bool from_smaller;    // the edge runs from the smaller vertex
        };

        /// The new index of each element after a deletion that keeps the
        /// order of the others (NO_ID for a deleted one), read from one
        /// count and one mask per 64 elements: a sixteenth of the memory of
        /// an old-to-new vector. The table is mapped on its own and released
        /// at once (see map_large_block), so that a caller deleting from a
        /// large surface many times leaves no block behind in the heap.
        class DeletionRanks
        {
        public:
            // Rounds the flag count up to whole blocks, so 130 flags take 3 blocks; at least one
            // block is mapped, so even an empty flag vector has a valid table.
            explicit DeletionRanks( const std::vector< bool >& to_delete )
                : nb_blocks_( ( to_delete.size() + BITS - 1 ) / BITS ),
                  bytes_( detail::whole_huge_pages(
                      std::max< std::size_t >( nb_blocks_, 1 ) * sizeof( Block ) ) ),
                  blocks_( static_cast< Block* >( detail::map_large_block( bytes_ ) ) )
            {
                // Running count of deleted elements; each block stores the count reached before
                // its own flags.
                index_t deleted{ 0 };
                for( std::size_t b = 0; b < nb_blocks_; b++ )
                {
                    // deleted_before is taken before this block's flags are counted, so it covers
                    // only the earlier blocks.
                    Block block{ deleted, 0 };
                    const auto last = std::min( to_delete.size(), ( b + 1 ) * BITS );
                    for( auto i = b * BITS; i < last; i++ )
                    {
                        if( to_delete[i] )
                        {
                            // Element i sits in block i / 64 at bit i % 64.
                            block.deleted_mask |= std::uint64_t{ 1 } << ( i % BITS );
                            deleted++;
                        }
                    }
                    blocks_[b] = block;
                }
            }
            DeletionRanks( const DeletionRanks& ) = delete;
            DeletionRanks& operator=( const DeletionRanks& ) = delete;
            // Releases with the same byte count that was mapped, which is why bytes_ is kept.
            ~DeletionRanks()
            {
                detail::release_large_block( blocks_, bytes_ );
            }

            /// The element's index after the deletion; the element must be
            /// below the number of flags.
            [[nodiscard]] index_t new_index( index_t element ) const
            {
                // Example: element 70 is block 1, bit 6; with deleted_before 5 and bits 2 and 9
                // set in the mask, bit 6 is clear, one bit lies below it, and the new index is 70
                // - 5 - 1 = 64.
                const auto& block = blocks_[element / BITS];
                const auto bit = std::uint64_t{ 1 } << ( element % BITS );
                if( ( block.deleted_mask & bit ) != 0 )
                {
                    return NO_ID;
                }
                // bit - 1 keeps only the bits below the element, that is the deleted elements
                // before it in the same block.
                const auto before = count_bits( block.deleted_mask & ( bit - 1 ) );
                return element - block.deleted_before - before;
            }

        private:
            /// The set bits of the word, counted in registers: the build
            /// targets processors without a population-count instruction,
            /// where std::popcount calls a library routine, and a compaction
            /// asks this for every adjacency of every kept polygon.
            [[nodiscard]] static index_t count_bits( std::uint64_t word )
            {
                // Counts bits in pairs, then in groups of four, then in bytes; the multiplication
                // adds all byte counts into the top byte, which the shift by 56 brings down.
                word -= ( word >> 1 ) & 0x5555555555555555ull;
                word = ( word & 0x3333333333333333ull )
                       + ( ( word >> 2 ) & 0x3333333333333333ull );
                word = ( word + ( word >> 4 ) ) & 0x0F0F0F0F0F0F0F0Full;
                return static_cast< index_t >( ( word * 0x0101010101010101ull ) >> 56 );
            }

            // Matches the width of deleted_mask.
            static constexpr std::size_t BITS = 64;

            struct Block
            {
                /// The deleted elements of the earlier blocks.
                index_t deleted_before;
                // Bit k is set when element 64 * block + k is deleted.
                std::uint64_t deleted_mask;
            };

            std::size_t nb_blocks_;
            std::size_t bytes_;
            // Points into the separately mapped table; owned by this object and released in the
            // destructor.
            Block* blocks_;
        };

        // Throws with the calling function's name when the vertex index is not below nb_vertices.
        void check_vertex( index_t vertex, index_t nb_vertices, const char* function )
        {
            ORVANE_EXCEPTION( vertex < nb_vertices, "[SurfaceMeshBuilder::",
                function, "] Vertex ", vertex, " does not exist (the surface has ",
                nb_vertices, " vertices)" );
        }

        /// Checks a polygon and a local index (of a vertex or an edge).
        template < typename Impl >
        void check_polygon_local( const Impl& impl,
            index_t polygon,
            local_index_t local,
            const char* function )
        {
            // The local index is checked against the triangle's vertex count, so the same check
            // serves local vertices and local edges.
            ORVANE_EXCEPTION(
                polygon < impl.nb_polygons() && local < Impl::NB_POLYGON_VERTICES,
                "[SurfaceMeshBuilder::", function, "] Polygon ", polygon,
                " local index ", local, " does not exist (the surface has ",
                impl.nb_polygons(), " polygons)" );
        }

        /// Throws the error of set_polygon_adjacent's first failed check.
        /// Kept out of line, so that the caller's valid path saves no
        /// registers.
        template < typename Impl >
        [[noreturn, gnu::noinline, gnu::cold]] void throw_bad_adjacent(
            const Impl& impl, const PolygonEdge& polygon_edge, index_t adjacent_id )
        {
            // Repeats the polygon and local edge check, which throws when they are at fault; only
            // when it passes is the adjacent polygon the bad argument.
            check_polygon_local( impl, polygon_edge.polygon_id,
                polygon_edge.edge_id, "set_polygon_adjacent" );
            throw OpenOrvaneException{
                "[SurfaceMeshBuilder::set_polygon_adjacent] Adjacent polygon ",
                adjacent_id, " does not exist (the surface has ",
                impl.nb_polygons(), " polygons)"
            };
        }
    } // namespace

    // Keeps a reference to the surface; every edit goes through surface_.impl_, so the builder
    // must not outlive the surface.
    template < index_t dimension >
    SurfaceMeshBuilder< dimension >::SurfaceMeshBuilder( SurfaceMesh< dimension >& mesh )
        : VertexSetBuilder{ mesh }, surface_( mesh )
    {
    }

    template < index_t dimension >
    SurfaceMeshBuilder< dimension >::~SurfaceMeshBuilder() = default;

    template < index_t dimension >
    std::unique_ptr< SurfaceMeshBuilder< dimension > >
        SurfaceMeshBuilder< dimension >::create( SurfaceMesh< dimension >& mesh )
    {
        return detail::create_mesh_builder< SurfaceMeshBuilder< dimension > >( mesh );
    }

    template < index_t dimension >
    index_t SurfaceMeshBuilder< dimension >::create_point(
        const Point< dimension >& point )
    {
        // Copied first: the point may be one of this mesh's, and creating the
        // vertex can move them all. Checked first, so that a refused point
        // creates no vertex.
        const auto copy = point;
        CoordinateArray< dimension >::check_finite( copy );
        const auto vertex = create_vertex();
        set_point( vertex, copy );
        return vertex;
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::set_point(
        index_t vertex_id, const Point< dimension >& point )
    {
        surface_.impl_->points.set_point( vertex_id, point );
    }

    template < index_t dimension >
    index_t SurfaceMeshBuilder< dimension >::create_polygon(
        absl::Span< const index_t > vertices )
    {
        using Impl = typename SurfaceMesh< dimension >::Impl;
        auto& impl = *surface_.impl_;
        // All checks run before the first write, so a refused polygon adds no row and no
        // attribute.
        ORVANE_EXCEPTION( vertices.size() == Impl::NB_POLYGON_VERTICES,
            "[SurfaceMeshBuilder::create_polygon] Only triangles are supported, "
            "got a polygon of ",
            vertices.size(), " vertices" );
        const auto nb_vertices = surface_.nb_vertices();
        for( const auto vertex : vertices )
        {
            check_vertex( vertex, nb_vertices, "create_polygon" );
        }
        // Repeated vertices are refused, so a created polygon never has an edge from a vertex to
        // itself.
        ORVANE_EXCEPTION( vertices[0] != vertices[1] && vertices[1] != vertices[2]
                              && vertices[2] != vertices[0],
            "[SurfaceMeshBuilder::create_polygon] The vertices ", vertices[0], ", ",
            vertices[1], ", ", vertices[2], " of a polygon must differ" );
        // The new polygon takes the next index, the current count.
        const auto polygon = impl.nb_polygons();
        ORVANE_EXCEPTION( polygon < Impl::MAX_POLYGONS,
            "[SurfaceMeshBuilder::create_polygon] A surface holds at most ",
            Impl::MAX_POLYGONS, " polygons" );
        // The polygon starts with no neighbours: nothing links it until set_polygon_adjacent or
        // compute_polygon_adjacencies is called.
        impl.polygons.push_back( { { vertices[0], vertices[1], vertices[2] },
            { NO_ID, NO_ID, NO_ID } } );
        // Polygon attributes grow in step, so every polygon has an attribute row.
        impl.polygon_attributes.resize( polygon + 1 );
        for( local_index_t v = 0; v < Impl::NB_POLYGON_VERTICES; v++ )
        {
            // Each of the three vertices now starts its around-vertex walk from this new polygon,
            // replacing any earlier association; until adjacency is set, their fans reach only
            // this polygon.
            impl.polygon_around_vertex[vertices[v]] = PolygonVertex{ polygon, v };
        }
        impl.register_polygon_edges( polygon );
        return polygon;
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::reserve_polygons( index_t nb_polygons )
    {
        auto& impl = *surface_.impl_;
        impl.polygons.reserve( nb_polygons );
        impl.polygon_attributes.reserve( nb_polygons );
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::set_polygon_vertex(
        const PolygonVertex& polygon_vertex, index_t vertex_id )
    {
        using Impl = typename SurfaceMesh< dimension >::Impl;
        auto& impl = *surface_.impl_;
        // Both checks run before the write, so a bad index changes nothing.
        check_vertex( vertex_id, surface_.nb_vertices(), "set_polygon_vertex" );
        check_polygon_local( impl, polygon_vertex.polygon_id,
            polygon_vertex.vertex_id, "set_polygon_vertex" );
        // Only the vertex of the corner changes; the polygon's adjacency entries are left as they
        // were.
        impl.vertex( polygon_vertex.polygon_id, polygon_vertex.vertex_id ) = vertex_id;
        impl.polygon_around_vertex[vertex_id] = polygon_vertex;
        // With an edge table, the two edges through the corner, previous to vertex and vertex to
        // next, are looked up or added so the table holds the polygon's new edges.
        if( impl.edges )
        {
            EdgesBuilder builder{ *impl.edges };
            const auto polygon = polygon_vertex.polygon_id;
            const auto local = polygon_vertex.vertex_id;
            builder.find_or_create_edge(
                { impl.vertex( polygon, Impl::previous( local ) ), vertex_id } );
            builder.find_or_create_edge(
                { vertex_id, impl.vertex( polygon, Impl::next( local ) ) } );
        }
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::set_polygon_vertices(
        absl::Span< const PolygonVertex > corners, index_t vertex_id )
    {
        using Impl = typename SurfaceMesh< dimension >::Impl;
        auto& impl = *surface_.impl_;
        // Every corner is checked before the first write, so one bad corner leaves all of them
        // unchanged.
        check_vertex( vertex_id, surface_.nb_vertices(), "set_polygon_vertices" );
        for( const auto& corner : corners )
        {
            check_polygon_local( impl, corner.polygon_id, corner.vertex_id,
                "set_polygon_vertices" );
        }
        // Without an edge table only the corners are written; the vertex's association ends on the
        // last corner of the list.
        if( !impl.edges )
        {
            for( const auto& corner : corners )
            {
                impl.vertex( corner.polygon_id, corner.vertex_id ) = vertex_id;
                impl.polygon_around_vertex[vertex_id] = corner;
            }
            return;
        }
        // The edges of the fan around a vertex come twice (once from each
        // polygon on either side): keep the first use of each pair, so that
        // the table creates its entries in the order single calls would.
        // Every pair holds `vertex_id`, so two pairs are the same edge
        // exactly when their other vertices are equal: `others` lists the
        // other vertex of each kept pair.
        absl::InlinedVector< EdgeVertices, 32 > pairs( 2 * corners.size() );
        absl::InlinedVector< index_t, 32 > others( 2 * corners.size() );
        auto* const first_other = others.data();
        auto* last_other = first_other;
        auto* next_pair = pairs.data();
        // Bit `other % 64` is set for every kept other vertex: a vertex
        // whose bit is clear is new without a search.
        std::uint64_t kept_bits{ 0 };
        // The bit test is only a filter: a clear bit proves the vertex is new, while a set bit may
        // belong to another vertex with the same remainder (3 and 67 both use bit 3), so the kept
        // list is then searched.
        const auto add_pair = [first_other, &last_other, &next_pair, &kept_bits](
                                  const EdgeVertices& pair, index_t other ) {
            const auto bit = std::uint64_t{ 1 } << ( other % 64 );
            if( ( kept_bits & bit ) != 0
                && std::find( first_other, last_other, other ) != last_other )
            {
                return;
            }
            kept_bits |= bit;
            *last_other++ = other;
            *next_pair++ = pair;
        };
        // Each corner offers its previous-to-vertex edge, then its vertex-to-next edge, so kept
        // pairs follow corner order.
        for( const auto& corner : corners )
        {
            const auto polygon = corner.polygon_id;
            const auto local = corner.vertex_id;
            impl.vertex( polygon, local ) = vertex_id;
            impl.polygon_around_vertex[vertex_id] = corner;
            const auto previous = impl.vertex( polygon, Impl::previous( local ) );
            add_pair( { previous, vertex_id }, previous );
            const auto next = impl.vertex( polygon, Impl::next( local ) );
            add_pair( { vertex_id, next }, next );
        }
        // Number of distinct edges kept; at most two per corner.
        const auto nb_pairs = static_cast< std::size_t >( last_other - first_other );
        // An empty corner list yields no pairs and skips the edge table.
        if( nb_pairs == 0 )
        {
            return;
        }
        // Trims the pre-sized pair buffer to the kept pairs before handing it to the table.
        pairs.resize( nb_pairs );
        absl::InlinedVector< index_t, 32 > found( nb_pairs );
        // The table returns each pair's edge index in found, which nothing here reads further.
        EdgesBuilder{ *impl.edges }.find_or_create_edges( pairs, absl::MakeSpan( found ) );
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::set_polygon_adjacent(
        const PolygonEdge& polygon_edge, index_t adjacent_id )
    {
        using Impl = typename SurfaceMesh< dimension >::Impl;
        auto& impl = *surface_.impl_;
        const auto nb_polygons = impl.nb_polygons();
        // One test for the usual valid call; the checks below name what is
        // wrong otherwise.
        if( polygon_edge.polygon_id >= nb_polygons
            || polygon_edge.edge_id >= Impl::NB_POLYGON_VERTICES
            || ( adjacent_id >= nb_polygons && adjacent_id != NO_ID ) )
        {
            throw_bad_adjacent( impl, polygon_edge, adjacent_id );
        }
        // Writes only this side; the adjacent polygon's entry for the same edge is not touched.
        impl.polygons.data()[polygon_edge.polygon_id].adjacents[polygon_edge.edge_id] =
            adjacent_id;
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::unset_polygon_adjacent(
        const PolygonEdge& polygon_edge )
    {
        // NO_ID is accepted by set_polygon_adjacent as the border value.
        set_polygon_adjacent( polygon_edge, NO_ID );
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::compute_polygon_adjacencies()
    {
        using Impl = typename SurfaceMesh< dimension >::Impl;
        auto& impl = *surface_.impl_;
        // All entries are cleared first, so a link left by an earlier edit does not survive when
        // its edge finds no partner now.
        for( auto& row : impl.polygons )
        {
            row.adjacents.fill( NO_ID );
        }
        // Bucket every polygon edge under its smaller vertex (counting sort),
        // then group each bucket by the larger vertex.
        const auto nb_vertices = surface_.nb_vertices();
        // Counts are placed at index smaller vertex + 1, so after the prefix sum offsets[v] is
        // where bucket v starts.
        std::vector< index_t > offsets( nb_vertices + 1, 0 );
        const auto nb_polygon_edges = Impl::NB_POLYGON_VERTICES * impl.nb_polygons();
        // A polygon edge number is 3 * polygon + local edge; number 7 is polygon 2, local edge 1,
        // from vertex(2, 1) to vertex(2, 2).
        const auto edge_ends = [&impl]( index_t polygon_edge ) {
            const auto polygon = polygon_edge / Impl::NB_POLYGON_VERTICES;
            const auto local =
                static_cast< local_index_t >( polygon_edge % Impl::NB_POLYGON_VERTICES );
            return EdgeVertices{ impl.vertex( polygon, local ),
                impl.vertex( polygon, Impl::next( local ) ) };
        };
        for( index_t pe = 0; pe < nb_polygon_edges; pe++ )
        {
            const auto [from, to] = edge_ends( pe );
            // An edge whose two ends are equal is not bucketed and keeps NO_ID.
            if( from != to )
            {
                offsets[std::min( from, to ) + 1]++;
            }
        }
        // offsets.back() is now the number of bucketed edges and sizes the use array.
        std::partial_sum( offsets.begin(), offsets.end(), offsets.begin() );
        std::vector< EdgeUse > uses( offsets.back() );
        // A copy advances as uses are written, leaving offsets as the bucket starts for the
        // grouping loop.
        auto cursor = offsets;
        for( index_t pe = 0; pe < nb_polygon_edges; pe++ )
        {
            const auto [from, to] = edge_ends( pe );
            if( from != to )
            {
                uses[cursor[std::min( from, to )]++] = { std::max( from, to ), pe,
                    from < to };
            }
        }
        for( index_t v = 0; v < nb_vertices; v++ )
        {
            const auto begin = uses.begin() + offsets[v];
            const auto end = uses.begin() + offsets[v + 1];
            // Sorting by the other vertex makes each vertex pair contiguous; the polygon edge
            // tie-break makes the order, and so the result, independent of the sort's instability.
            std::sort( begin, end, []( const EdgeUse& lhs, const EdgeUse& rhs ) {
                return lhs.other_vertex < rhs.other_vertex
                       || ( lhs.other_vertex == rhs.other_vertex
                            && lhs.polygon_edge < rhs.polygon_edge );
            } );
            for( auto group = begin; group != end; )
            {
                auto group_end = group + 1;
                while( group_end != end && group_end->other_vertex == group->other_vertex )
                {
                    ++group_end;
                }
                // A polygon that runs the pair both ways (a repeated vertex)
                // is never its own neighbour.
                const auto first = group->polygon_edge;
                // Links are made only for exactly two uses running in opposite directions in
                // different polygons. Example: triangles 0 (1, 2, 5) and 1 (2, 1, 7) put polygon
                // edges 0 (1 to 2) and 3 (2 to 1) in bucket 1 under vertex 2, so adjacent(0, 0) =
                // 1 and adjacent(1, 0) = 0. Three or more uses, or two in the same direction, stay
                // NO_ID.
                if( group_end - group == 2 && group->from_smaller != ( group + 1 )->from_smaller
                    && first / Impl::NB_POLYGON_VERTICES
                           != ( group + 1 )->polygon_edge / Impl::NB_POLYGON_VERTICES )
                {
                    const auto second = ( group + 1 )->polygon_edge;
                    // Returns a reference into the polygon row so both sides can be written
                    // through it.
                    const auto adjacent_entry = [&impl]( index_t polygon_edge ) -> index_t& {
                        return impl.adjacent( polygon_edge / Impl::NB_POLYGON_VERTICES,
                            static_cast< local_index_t >(
                                polygon_edge % Impl::NB_POLYGON_VERTICES ) );
                    };
                    adjacent_entry( first ) = second / Impl::NB_POLYGON_VERTICES;
                    adjacent_entry( second ) = first / Impl::NB_POLYGON_VERTICES;
                }
                group = group_end;
            }
        }
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::compute_polygon_adjacencies(
        absl::Span< const index_t > polygons )
    {
        using Impl = typename SurfaceMesh< dimension >::Impl;
        auto& impl = *surface_.impl_;
        // from is the start vertex of the candidate's edge, which tells whether it runs the pair
        // the same way or the other way.
        struct Use
        {
            index_t polygon;
            local_index_t edge;
            index_t from;
        };
        // The listed polygons around each of their vertices: their
        // adjacencies are not set yet, so the fans do not reach them.
        absl::flat_hash_map< index_t, absl::InlinedVector< index_t, 8 > > listed_at;
        // Every listed polygon is filed under each of its three vertices, so listed_at.at( from )
        // below always finds an entry.
        for( const auto polygon : polygons )
        {
            for( local_index_t v = 0; v < Impl::NB_POLYGON_VERTICES; v++ )
            {
                listed_at[impl.vertex( polygon, v )].push_back( polygon );
            }
        }
        // Edges for which no candidate uses the vertex pair: new polygons
        // reach only themselves through their vertices' fans.
        absl::flat_hash_map< EdgeVertices, PolygonEdge > pending;
        for( const auto polygon : polygons )
        {
            for( local_index_t e = 0; e < Impl::NB_POLYGON_VERTICES; e++ )
            {
                const auto from = impl.vertex( polygon, e );
                const auto to = impl.vertex( polygon, Impl::next( e ) );
                // An edge from a vertex to itself gets no neighbour.
                if( from == to )
                {
                    impl.adjacent( polygon, e ) = NO_ID;
                    continue;
                }
                // Only a polygon holding `from` can use the pair.
                const auto& listed = listed_at.at( from );
                // Candidates are the listed polygons at from plus the fans of both ends; the fans
                // reach older polygons through their stored adjacency.
                absl::InlinedVector< index_t, 32 > candidates(
                    listed.begin(), listed.end() );
                for( const auto vertex : { from, to } )
                {
                    // Each edge walks two fans, so the cost grows with the fan sizes as well as
                    // with the list.
                    for( const auto& corner : surface_.polygons_around_vertex( vertex ) )
                    {
                        candidates.push_back( corner.polygon_id );
                    }
                }
                // A polygon can be both listed and in a fan, or in both fans; duplicates are
                // removed so its edges are not counted twice.
                std::sort( candidates.begin(), candidates.end() );
                candidates.erase( std::unique( candidates.begin(), candidates.end() ),
                    candidates.end() );
                absl::InlinedVector< Use, 4 > uses;
                for( const auto candidate : candidates )
                {
                    for( local_index_t ce = 0; ce < Impl::NB_POLYGON_VERTICES; ce++ )
                    {
                        // The edge being matched is skipped, but the polygon's other edges are
                        // still compared.
                        if( candidate == polygon && ce == e )
                        {
                            continue;
                        }
                        const auto a = impl.vertex( candidate, ce );
                        const auto b = impl.vertex( candidate, Impl::next( ce ) );
                        // Uses in both directions are collected; the direction is judged below
                        // from the recorded start vertex.
                        if( ( a == from && b == to ) || ( a == to && b == from ) )
                        {
                            uses.push_back( { candidate, ce, a } );
                        }
                    }
                }
                // No polygon reached here uses the pair: the edge waits in pending under the
                // reversed pair, the key a neighbour running to then from would have.
                if( uses.empty() )
                {
                    impl.adjacent( polygon, e ) = NO_ID;
                    pending.insert_or_assign( EdgeVertices{ to, from }, PolygonEdge{ polygon, e } );
                }
                else if( uses.size() == 1 && uses[0].from == to
                         && uses[0].polygon != polygon )
                {
                    impl.adjacent( polygon, e ) = uses[0].polygon;
                    impl.adjacent( uses[0].polygon, uses[0].edge ) = polygon;
                }
                else
                {
                    impl.adjacent( polygon, e ) = NO_ID;
                }
            }
        }
        // Every edge found its answer among the candidates, so the full scan is skipped.
        if( pending.empty() )
        {
            return;
        }
        // Last resort: the newest polygon that runs the edge the other way.
        // Cells replaced by an edit but not deleted yet usually keep the
        // direction of their replacements, so they are not taken.
        absl::flat_hash_map< EdgeVertices, PolygonEdge > partners;
        // Scans every polygon of the surface in index order; a later match overwrites an earlier
        // one under the same key, so the highest index wins.
        for( index_t q = 0; q < impl.nb_polygons(); q++ )
        {
            for( local_index_t e = 0; e < Impl::NB_POLYGON_VERTICES; e++ )
            {
                const EdgeVertices key{ impl.vertex( q, e ), impl.vertex( q, Impl::next( e ) ) };
                const auto found = pending.find( key );
                // The pending polygon itself is not taken as its own partner.
                if( found != pending.end() && found->second.polygon_id != q )
                {
                    partners.insert_or_assign( key, PolygonEdge{ q, e } );
                }
            }
        }
        // Applied in the order of the vertex pairs, so that the outcome does
        // not depend on the hash map's order when pairs share an edge.
        std::vector< std::pair< EdgeVertices, PolygonEdge > > ordered(
            partners.begin(), partners.end() );
        // Sorting by vertex pair fixes the order of the writes, so when two entries touch the same
        // polygon edge the same one always wins.
        std::sort( ordered.begin(), ordered.end(),
            []( const auto& a, const auto& b ) { return a.first < b.first; } );
        for( const auto& [key, edge] : ordered )
        {
            // Both sides are written: the pending edge and the chosen partner point at each other.
            const auto& polygon_edge = pending.at( key );
            impl.adjacent( polygon_edge.polygon_id, polygon_edge.edge_id ) = edge.polygon_id;
            impl.adjacent( edge.polygon_id, edge.edge_id ) = polygon_edge.polygon_id;
        }
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::associate_polygon_vertex_to_vertex(
        const PolygonVertex& polygon_vertex, index_t vertex_id )
    {
        check_vertex( vertex_id, surface_.nb_vertices(),
            "associate_polygon_vertex_to_vertex" );
        // Only the indices are checked; the corner is stored as given, and the walk starts from it
        // afterwards.
        check_polygon_local( *surface_.impl_, polygon_vertex.polygon_id,
            polygon_vertex.vertex_id, "associate_polygon_vertex_to_vertex" );
        surface_.impl_->polygon_around_vertex[vertex_id] = polygon_vertex;
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::disassociate_polygon_vertex_to_vertex(
        index_t vertex_id )
    {
        check_vertex( vertex_id, surface_.nb_vertices(),
            "disassociate_polygon_vertex_to_vertex" );
        // The default PolygonVertex has polygon_id NO_ID, which the rest of this builder reads as
        // no association.
        surface_.impl_->polygon_around_vertex[vertex_id] = PolygonVertex{};
    }

    // The surface keeps no fan cache, since every walk starts again from the stored association,
    // so there is nothing to reset.
    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::reset_polygons_around_vertex(
        index_t /*vertex_id*/ )
    {
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::replace_vertex(
        index_t old_vertex_id, index_t new_vertex_id )
    {
        // Without this return, the last line would clear the association of the vertex just given
        // the corners.
        if( old_vertex_id == new_vertex_id )
        {
            return;
        }
        auto& impl = *surface_.impl_;
        // The fan is collected before any write, because the walk reads the very vertices being
        // replaced; only corners reached from the stored association move to the new vertex.
        const auto corners = surface_.polygons_around_vertex( old_vertex_id );
        // set_polygon_vertices leaves the association on the last corner, so the original start is
        // saved and restored, keeping the new vertex's walk starting where the old one did.
        const auto start = impl.polygon_around_vertex[old_vertex_id];
        set_polygon_vertices( corners, new_vertex_id );
        impl.polygon_around_vertex[new_vertex_id] = start;
        // The old vertex ends with no association and so reads as isolated.
        impl.polygon_around_vertex[old_vertex_id] = PolygonVertex{};
    }

    template < index_t dimension >
    OldToNew SurfaceMeshBuilder< dimension >::delete_polygons(
        const std::vector< bool >& to_delete )
    {
        // A flag count that differs from the polygon count throws before anything is built.
        check_deletion_flags( to_delete, "delete_polygons" );
        // The mapping is built even when nothing is flagged, so the caller always gets one entry
        // per polygon.
        auto old2new = detail::mapping_after_deletion( to_delete );
        // Nothing flagged: storage and attributes stay untouched.
        if( std::find( to_delete.begin(), to_delete.end(), true ) == to_delete.end() )
        {
            return old2new;
        }
        // false selects delete_elements for the polygon attributes.
        remove_flagged_polygons(
            to_delete,
            [&old2new]( index_t polygon ) {
                return old2new[polygon];
            },
            false );
        return old2new;
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::delete_polygons_in_order(
        const std::vector< bool >& to_delete )
    {
        check_deletion_flags( to_delete, "delete_polygons_in_order" );
        if( std::find( to_delete.begin(), to_delete.end(), true ) == to_delete.end() )
        {
            return;
        }
        // Answers the same renumbering from one count and one mask per 64 polygons; no mapping is
        // returned to the caller.
        const DeletionRanks ranks{ to_delete };
        remove_flagged_polygons(
            to_delete,
            [&ranks]( index_t polygon ) {
                return ranks.new_index( polygon );
            },
            true );
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::check_deletion_flags(
        const std::vector< bool >& to_delete, const char* function ) const
    {
        const auto nb_polygons = surface_.impl_->nb_polygons();
        ORVANE_EXCEPTION( to_delete.size() == nb_polygons, "[SurfaceMeshBuilder::",
            function, "] Expected one flag per polygon, got ", to_delete.size(),
            " flags for ", nb_polygons, " polygons" );
    }

    template < index_t dimension >
    template < typename NewIndex >
    void SurfaceMeshBuilder< dimension >::remove_flagged_polygons(
        const std::vector< bool >& to_delete,
        const NewIndex& new_index,
        bool keep_room )
    {
        using Impl = typename SurfaceMesh< dimension >::Impl;
        auto& impl = *surface_.impl_;
        const auto nb_polygons = impl.nb_polygons();
        index_t kept{ 0 };
        // Compaction in place: kept never exceeds p, so row kept is written only after row p has
        // been read, and no unread row is overwritten.
        for( index_t p = 0; p < nb_polygons; p++ )
        {
            if( to_delete[p] )
            {
                continue;
            }
            for( local_index_t v = 0; v < Impl::NB_POLYGON_VERTICES; v++ )
            {
                // Read before the row is written, since row kept can be row p itself.
                const auto adjacent = impl.adjacent( p, v );
                impl.vertex( kept, v ) = impl.vertex( p, v );
                // A neighbour that was deleted maps to NO_ID through new_index; NO_ID and other
                // out-of-range entries stay NO_ID.
                impl.adjacent( kept, v ) =
                    adjacent < nb_polygons ? new_index( adjacent ) : NO_ID;
            }
            kept++;
        }
        // Drops the rows past the kept count.
        impl.polygons.resize( kept );
        if( keep_room )
        {
            impl.polygon_attributes.delete_elements_keeping_room( to_delete );
        }
        else
        {
            impl.polygon_attributes.delete_elements( to_delete );
        }

        // Renumber the associations; a vertex that lost its polygon goes to
        // the first remaining polygon that uses it. The flags of such
        // vertices are only made when one is met: a vector of one flag per
        // vertex freed at every call would be a large block for the heap.
        std::vector< bool > lost;
        // Runs once per vertex, after the rows are compacted, so renumbering uses the final
        // polygon indices.
        for( index_t v = 0; v < surface_.nb_vertices(); v++ )
        {
            PolygonVertex stored = impl.polygon_around_vertex[v];
            if( stored.polygon_id == NO_ID )
            {
                continue;
            }
            // An association pointing at a deleted or out-of-range polygon becomes NO_ID here.
            const auto renumbered = stored.polygon_id < nb_polygons
                                        ? new_index( stored.polygon_id )
                                        : NO_ID;
            if( renumbered == NO_ID )
            {
                stored = PolygonVertex{};
                if( lost.empty() )
                {
                    // Sized to the vertex count only when the first lost vertex is met.
                    lost.resize( surface_.nb_vertices(), false );
                }
                lost[v] = true;
            }
            else
            {
                stored.polygon_id = renumbered;
            }
            impl.polygon_around_vertex[v] = stored;
        }
        if( !lost.empty() )
        {
            // A lost vertex goes to its first use in polygon then local order; clearing its flag
            // keeps later uses from replacing it. A vertex used by no kept polygon stays
            // unassociated.
            for( index_t p = 0; p < kept; p++ )
            {
                for( local_index_t v = 0; v < Impl::NB_POLYGON_VERTICES; v++ )
                {
                    const auto vertex = impl.vertex( p, v );
                    // Guards against vertex indices past the flag vector.
                    if( vertex < lost.size() && lost[vertex] )
                    {
                        impl.polygon_around_vertex[vertex] = PolygonVertex{ p, v };
                        lost[vertex] = false;
                    }
                }
            }
        }
    }

    template < index_t dimension >
    OldToNew SurfaceMeshBuilder< dimension >::delete_isolated_vertices()
    {
        using Impl = typename SurfaceMesh< dimension >::Impl;
        auto& impl = *surface_.impl_;
        const auto nb_vertices = surface_.nb_vertices();
        // First use of each vertex, in polygon then local order.
        std::vector< PolygonVertex > first_use( nb_vertices );
        for( index_t p = 0; p < impl.nb_polygons(); p++ )
        {
            for( local_index_t v = 0; v < Impl::NB_POLYGON_VERTICES; v++ )
            {
                const auto vertex = impl.vertex( p, v );
                // Indices past the vertex count are ignored.
                if( vertex < nb_vertices && first_use[vertex].polygon_id == NO_ID )
                {
                    first_use[vertex] = { p, v };
                }
            }
        }
        std::vector< bool > to_delete( nb_vertices, false );
        for( index_t v = 0; v < nb_vertices; v++ )
        {
            // A vertex whose association passes has_valid_association is kept as it is.
            if( impl.has_valid_association( v ) )
            {
                continue;
            }
            // Used by no polygon: deleted. Used but badly associated: given its first use, so it
            // is repaired rather than deleted.
            if( first_use[v].polygon_id == NO_ID )
            {
                to_delete[v] = true;
            }
            else
            {
                impl.polygon_around_vertex[v] = first_use[v];
            }
        }
        // The returned mapping comes from the vertex deletion and gives NO_ID for each removed
        // vertex.
        return delete_vertices( to_delete );
    }

    template < index_t dimension >
    SurfaceEdgesBuilder< dimension > SurfaceMeshBuilder< dimension >::edges_builder()
    {
        auto& impl = *surface_.impl_;
        // Editing edges requires enable_edges on the surface first; otherwise this throws.
        ORVANE_EXCEPTION( impl.edges != nullptr,
            "[SurfaceMeshBuilder::edges_builder] Edges should be enabled before "
            "editing them" );
        // The lambda holds a reference to the storage, so the returned builder must not outlive
        // the surface.
        return EdgesBuilder{ *impl.edges,
            [&impl]( const Edges& table ) { return impl.used_edges( table ); } };
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::disable_edges()
    {
        // Drops the table; a later enable_edges rebuilds it from the current polygons.
        surface_.impl_->edges.reset();
    }

    template < index_t dimension >
    void SurfaceMeshBuilder< dimension >::copy( const SurfaceMesh< dimension >& surface )
    {
        // Copying a surface into itself would read storage while overwriting it, so it returns at
        // once.
        if( &surface == &surface_ )
        {
            return;
        }
        // Vertices are copied first, then the polygon storage of the source's implementation.
        copy_vertex_set( surface );
        surface_.impl_->copy( *surface.impl_ );
    }

    // Explicit instantiations for the two supported dimensions.
    template class SurfaceMeshBuilder< 2 >;
    template class SurfaceMeshBuilder< 3 >;
} // namespace orvane
