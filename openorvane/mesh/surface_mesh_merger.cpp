/*
 * Merges triangulated input surfaces into one triangulated surface and keeps maps between the
 * input and merged elements. The Impl constructor runs the whole pipeline in a fixed order:
 * per-input offsets, vertex merging, mapping each input triangle to merged vertices, folding
 * triangles on equal vertex sets, and optionally voting adjacencies across edges. Each step reads
 * the tables built by the steps before it. After that the Impl only changes through take_merged
 * and release_vertex_origins_and_polygon_map, which free tables and set flags that later queries
 * check. The public SurfaceMeshMerger forwards each call to its Impl.
 */
#include <openorvane/mesh/surface_mesh_merger.hpp>

#include <algorithm>
#include <array>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/large_array_allocator.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

namespace
{
    // Prefix put in the exception messages of the table builders.
    constexpr std::string_view CALLER{ "SurfaceMeshMerger" };

    using Triple = std::array< orvane::index_t, 3 >;

    /// The merger's per-element tables: first touching them costs few page
    /// faults.
    template < typename T >
    using Table = std::vector< T, orvane::LargeArrayAllocator< T > >;

    /// The local edge of the triangle that joins the two vertices, in either
    /// direction; NO_LID when it has none.
    orvane::local_index_t edge_joining(
        const Triple& triangle, orvane::index_t a, orvane::index_t b )
    {
        // Edge e runs from triangle[e] to triangle[(e + 1) % 3]; for triangle {4, 9, 2} with a = 2
        // and b = 4, edge 2 (from 2 to 4) matches.
        for( orvane::local_index_t e = 0; e < 3; e++ )
        {
            const auto from = triangle[e];
            const auto to = triangle[( e + 1 ) % 3];
            if( ( from == a && to == b ) || ( from == b && to == a ) )
            {
                return e;
            }
        }
        return orvane::NO_LID;
    }

    // Takes the triple by value and returns it in ascending order, an order-independent key: {9,
    // 2, 4} and {4, 9, 2} both become {2, 4, 9}.
    Triple sorted( Triple triple )
    {
        std::sort( triple.begin(), triple.end() );
        return triple;
    }
} // namespace

namespace orvane
{
    namespace detail
    {
        template < index_t dimension >
        class SurfaceMeshMerger< dimension >::Impl
        {
        public:
            // Each null input is rejected before any of its counts are read.
            Impl( absl::Span< const SurfaceMesh< dimension >* const > surfaces,
                double tolerance,
                MergedAdjacency adjacency )
            {
                std::vector< index_t > nb_vertices;
                std::vector< index_t > nb_polygons;
                for( index_t m = 0; m < surfaces.size(); m++ )
                {
                    ORVANE_EXCEPTION( surfaces[m] != nullptr, "[", CALLER,
                        "] Input mesh ", m, " is null" );
                    nb_vertices.push_back( surfaces[m]->nb_vertices() );
                    nb_polygons.push_back( surfaces[m]->nb_polygons() );
                }
                // Each input's start in the flat tables that cover all inputs;
                // polygon_offsets_.back() is later used as the total polygon count.
                vertex_offsets_ = merge_offsets( nb_vertices, "vertices" );
                polygon_offsets_ = merge_offsets( nb_polygons, "polygons" );
                // The order matters: merged_triples reads vertex_in_merged_, merge_polygons reads
                // the triples, and transfer_adjacencies reads the merged polygons and their
                // origins. The triples are a temporary freed when the constructor ends.
                merge_vertices( surfaces, tolerance );
                const auto triples = merged_triples( surfaces );
                merge_polygons( triples );
                if( adjacency == MergedAdjacency::transferred )
                {
                    transfer_adjacencies( surfaces );
                }
            }

            std::unique_ptr< TriangulatedSurface< dimension > > merge() const
            {
                check_not_taken( "merge" );
                auto surface = TriangulatedSurface< dimension >::create();
                auto builder = TriangulatedSurfaceBuilder< dimension >::create(
                    *surface );
                // Vertices are created in merged order, so vertex v of the surface is merged
                // vertex v, which the triangles' indices rely on.
                if( !merged_points_.empty() )
                {
                    // One resize for all vertices rather than one per vertex.
                    builder->create_vertices( nb_merged_vertices() );
                    for( index_t v = 0; v < nb_merged_vertices(); v++ )
                    {
                        builder->set_point( v, merged_points_[v] );
                    }
                }
                // Triangles are created in polygons_ order, so triangle p of the surface is merged
                // polygon p, the index used by adjacents_ and set_polygon_adjacent.
                for( const auto& triangle : polygons_ )
                {
                    builder->create_triangle( triangle );
                }
                // No adjacency at all when the merger skipped them.
                for( index_t p = 0; p < adjacents_.size() / 3; p++ )
                {
                    for( local_index_t e = 0; e < 3; e++ )
                    {
                        const auto adjacent = adjacents_[3 * p + e];
                        // NO_ID entries are left unset, so those edges stay borders.
                        if( adjacent != NO_ID )
                        {
                            builder->set_polygon_adjacent( { p, e }, adjacent );
                        }
                    }
                }
                return surface;
            }

            std::unique_ptr< TriangulatedSurface< dimension > > take_merged()
            {
                auto surface = merge();
                // The surface now holds the merged points, triangles and
                // adjacencies: the merger's copies would only double them
                // for as long as the caller keeps the merger for its origin
                // queries.
                decltype( merged_points_ ){}.swap( merged_points_ );
                decltype( polygons_ ){}.swap( polygons_ );
                decltype( adjacents_ ){}.swap( adjacents_ );
                // Set only after merge has run, so a second take_merged throws from merge's own
                // check.
                taken_ = true;
                return surface;
            }

            absl::Span< const Point< dimension > > merged_points() const
            {
                check_not_taken( "merged_points" );
                return merged_points_;
            }

            absl::Span< const Triple > merged_triangles() const
            {
                check_not_taken( "merged_triangles" );
                return polygons_;
            }

            void release_vertex_origins_and_polygon_map()
            {
                // Reassigning an empty list frees the origin storage.
                vertex_origins_ = MergeOriginLists{};
                decltype( polygon_in_merged_ ){}.swap( polygon_in_merged_ );
                released_ = true;
            }

            index_t nb_merged_vertices() const
            {
                return nb_merged_vertices_;
            }

            index_t nb_merged_polygons() const
            {
                return nb_merged_polygons_;
            }

            index_t vertex_in_merged( index_t mesh_index, index_t vertex_id ) const
            {
                // merge_input_number turns the input index and local id into a position in the
                // flat table through vertex_offsets_. This table is never released, so no release
                // check is needed.
                return vertex_in_merged_[merge_input_number(
                    vertex_offsets_, mesh_index, vertex_id, CALLER, "Vertex" )];
            }

            index_t polygon_in_merged(
                index_t mesh_index, index_t polygon_id ) const
            {
                check_not_released( "polygon_in_merged" );
                return polygon_in_merged_[merge_input_number(
                    polygon_offsets_, mesh_index, polygon_id, CALLER, "Polygon" )];
            }

            absl::Span< const MergeOrigin > vertex_origins( index_t vertex_id ) const
            {
                check_not_released( "vertex_origins" );
                check_merge_index( vertex_id, nb_merged_vertices(), CALLER,
                    "Merged vertex" );
                // Lists built in merge_vertices, grouping the input vertices by merged vertex.
                return vertex_origins_.list( vertex_id );
            }

            absl::Span< const MergeOrigin > polygon_origins(
                index_t polygon_id ) const
            {
                // The polygon origins are never released, so this query keeps answering after both
                // take_merged and release.
                check_merge_index( polygon_id, nb_merged_polygons(), CALLER,
                    "Merged polygon" );
                return polygon_origins_.list( polygon_id );
            }

        private:
            void check_not_taken( std::string_view query ) const
            {
                ORVANE_EXCEPTION( !taken_, "[SurfaceMeshMerger::", query,
                    "] The merged surface was already taken" );
            }

            void check_not_released( std::string_view query ) const
            {
                ORVANE_EXCEPTION( !released_, "[SurfaceMeshMerger::", query,
                    "] The vertex origins and the polygon map were released" );
            }

            void merge_vertices(
                absl::Span< const SurfaceMesh< dimension >* const > surfaces,
                double tolerance )
            {
                auto merged = merge_mesh_vertices(
                    surfaces, vertex_offsets_, tolerance, CALLER );
                vertex_in_merged_ = std::move( merged.merged_of );
                merged_points_ = std::move( merged.merged_points );
                // One merged vertex per merged point, so the count is the size of the point table.
                nb_merged_vertices_ = static_cast< index_t >( merged_points_.size() );
                vertex_origins_.build(
                    vertex_in_merged_, vertex_offsets_, nb_merged_vertices() );
            }

            /// The merged vertices of every input polygon, in its local
            /// order; a polygon with a repeated merged vertex starts with
            /// NO_ID.
            Table< Triple > merged_triples(
                absl::Span< const SurfaceMesh< dimension >* const > surfaces ) const
            {
                // One slot per input polygon across all inputs, at polygon_offsets_[m] + p.
                Table< Triple > triples( polygon_offsets_.back() );
                for( index_t m = 0; m < surfaces.size(); m++ )
                {
                    const auto& surface = *surfaces[m];
                    const auto polygon_offset = polygon_offsets_[m];
                    const auto vertex_offset = vertex_offsets_[m];
                    const auto nb_vertices = surface.nb_vertices();
                    // Each iteration writes only its own slot triples[polygon_offset + p], so the
                    // parallel iterations share no writes.
                    async::parallel_for(
                        0, surface.nb_polygons(), [&]( index_t p ) {
                            ORVANE_EXCEPTION(
                                surface.nb_polygon_vertices( p ) == 3, "[",
                                CALLER, "] Polygon ", p, " of input mesh ", m,
                                " is not a triangle" );
                            auto& triple = triples[polygon_offset + p];
                            for( local_index_t v = 0; v < 3; v++ )
                            {
                                const auto vertex = surface.polygon_vertex( { p, v } );
                                // Checked before the id is used as an index into
                                // vertex_in_merged_.
                                ORVANE_EXCEPTION( vertex < nb_vertices, "[",
                                    CALLER, "] Polygon ", p, " of input mesh ",
                                    m, " names vertex ", vertex,
                                    " past the end (", nb_vertices, " vertices)" );
                                triple[v] = vertex_in_merged_[vertex_offset + vertex];
                            }
                            // Example: input vertices 1 and 2 both merge into merged vertex 5, so
                            // the triple {3, 5, 5} becomes {NO_ID, 5, 5}. Later steps test
                            // triple[0] only.
                            if( triple[0] == triple[1] || triple[1] == triple[2]
                                || triple[2] == triple[0] )
                            {
                                triple[0] = NO_ID;
                            }
                        } );
                }
                return triples;
            }

            /// Folds the polygons on equal vertex sets. Candidates are
            /// bucketed under their smallest vertex and sorted within the
            /// bucket, which keeps the work linear and independent of hash
            /// order.
            void merge_polygons( const Table< Triple >& triples )
            {
                const auto nb_inputs = static_cast< index_t >( triples.size() );
                const auto nb_vertices = nb_merged_vertices();
                // Counting sort by smallest vertex: each kept triple counts at its minimum plus
                // one, so the prefix sums leave bucket_offsets[v] at the start of bucket v.
                Table< index_t > bucket_offsets(
                    static_cast< std::size_t >( nb_vertices ) + 1, 0 );
                for( const auto& triple : triples )
                {
                    if( triple[0] != NO_ID )
                    {
                        bucket_offsets[*std::min_element(
                                           triple.begin(), triple.end() )
                                       + 1]++;
                    }
                }
                // Example with 3 merged vertices and kept minima 0, 0 and 2: the counts [0, 2, 0,
                // 1] become [0, 2, 2, 3], giving bucket 0 the slots 0–1, bucket 1 none and bucket
                // 2 slot 2.
                for( index_t v = 0; v < nb_vertices; v++ )
                {
                    bucket_offsets[v + 1] += bucket_offsets[v];
                }
                Table< index_t > buckets( bucket_offsets.back() );
                {
                    // Write cursors start at each bucket's first slot. Filling in ascending k
                    // lists each bucket in input order.
                    Table< index_t > fill(
                        bucket_offsets.begin(), bucket_offsets.end() - 1 );
                    for( index_t k = 0; k < nb_inputs; k++ )
                    {
                        const auto& triple = triples[k];
                        if( triple[0] != NO_ID )
                        {
                            buckets[fill[*std::min_element(
                                triple.begin(), triple.end() )]++] = k;
                        }
                    }
                }
                // first_copy[k]: the first input polygon on the same vertex
                // set as input polygon k.
                Table< index_t > first_copy( nb_inputs, NO_ID );
                // Each kept input lies in exactly one bucket, so the parallel buckets write
                // disjoint first_copy entries. Dropped inputs keep NO_ID. An empty bucket's loop
                // does nothing.
                async::parallel_for( 0, nb_vertices, [&]( index_t v ) {
                    const auto begin = buckets.begin() + bucket_offsets[v];
                    const auto end = buckets.begin() + bucket_offsets[v + 1];
                    if( end - begin == 1 )
                    {
                        first_copy[*begin] = *begin;
                        return;
                    }
                    // The tie on k puts the smallest input index first in each group of equal
                    // vertex sets, so the group leader is the first occurrence.
                    std::sort( begin, end, [&triples]( index_t lhs, index_t rhs ) {
                        const auto left = sorted( triples[lhs] );
                        const auto right = sorted( triples[rhs] );
                        if( left != right )
                        {
                            return left < right;
                        }
                        return lhs < rhs;
                    } );
                    // A new group starts whenever the sorted set differs from the leader's. Each
                    // member records its leader.
                    auto group = begin;
                    for( auto it = begin; it != end; ++it )
                    {
                        if( sorted( triples[*it] ) != sorted( triples[*group] ) )
                        {
                            group = it;
                        }
                        first_copy[*it] = *group;
                    }
                } );
                polygon_in_merged_.assign( nb_inputs, NO_ID );
                // At most one merged polygon per input: no regrowth. The
                // pages of a large block that stay unused are never touched.
                polygons_.reserve( nb_inputs );
                // Inputs are walked in ascending order, so merged polygons are numbered by first
                // occurrence.
                for( index_t k = 0; k < nb_inputs; k++ )
                {
                    const auto first = first_copy[k];
                    if( first == NO_ID )
                    {
                        continue;
                    }
                    if( first == k )
                    {
                        polygon_in_merged_[k] =
                            static_cast< index_t >( polygons_.size() );
                        // The leader's triple keeps its own vertex order. Copies with the reverse
                        // orientation still fold into it, since the grouping compared sorted sets.
                        polygons_.push_back( triples[k] );
                    }
                    else
                    {
                        // The leader has a smaller index than k, so its merged polygon is already
                        // assigned.
                        polygon_in_merged_[k] = polygon_in_merged_[first];
                    }
                }
                nb_merged_polygons_ = static_cast< index_t >( polygons_.size() );
                // Groups the input polygons by merged polygon for polygon_origins and
                // transfer_adjacencies.
                polygon_origins_.build(
                    polygon_in_merged_, polygon_offsets_, nb_merged_polygons() );
            }

            /// Links merged polygons across an edge only when all their
            /// origins agree, both ways.
            void transfer_adjacencies(
                absl::Span< const SurfaceMesh< dimension >* const > surfaces )
            {
                const auto nb_polygons = nb_merged_polygons();
                // One vote per merged polygon edge, at 3 * polygon + local edge.
                Table< index_t > votes(
                    static_cast< std::size_t >( nb_polygons ) * 3, NO_ID );
                // Each merged polygon writes only its own three votes, so the parallel iterations
                // share no writes.
                async::parallel_for( 0, nb_polygons, [&]( index_t merged ) {
                    const auto& triangle = polygons_[merged];
                    const auto origins = polygon_origins_.list( merged );
                    for( index_t o = 0; o < origins.size(); o++ )
                    {
                        const auto [mesh, polygon] = origins[o];
                        const auto& surface = *surfaces[mesh];
                        const auto vertex_offset = vertex_offsets_[mesh];
                        for( local_index_t k = 0; k < 3; k++ )
                        {
                            // a and b are the merged endpoints of edge k of this origin.
                            const auto a = vertex_in_merged_[vertex_offset
                                                             + surface.polygon_vertex(
                                                                 { polygon, k } )];
                            const auto b = vertex_in_merged_
                                [vertex_offset
                                    + surface.polygon_vertex(
                                        { polygon, static_cast< local_index_t >(
                                                       ( k + 1 ) % 3 ) } )];
                            // Each origin lies on the merged triangle's vertex set, and those
                            // vertices are distinct since degenerate triples were dropped, so the
                            // edge is always found. Each merged edge is visited once per origin.
                            const auto e = edge_joining( triangle, a, b );
                            auto neighbour = NO_ID;
                            // An input border gives no neighbour, and its NO_ID vote keeps the
                            // merged edge a border.
                            if( const auto adjacent =
                                    surface.polygon_adjacent( { polygon, k } ) )
                            {
                                ORVANE_EXCEPTION(
                                    adjacent.value() < surface.nb_polygons(), "[",
                                    CALLER, "] Polygon ", polygon,
                                    " of input mesh ", mesh,
                                    " is adjacent to polygon ", adjacent.value(),
                                    " past the end (", surface.nb_polygons(),
                                    " polygons)" );
                                // NO_ID when the adjacent input polygon was dropped.
                                neighbour = polygon_in_merged_
                                    [polygon_offsets_[mesh] + adjacent.value()];
                                // The neighbour is discarded when the adjacent input polygon
                                // folded into this same merged polygon, or when its merged
                                // triangle lacks the edge a–b.
                                if( neighbour == merged
                                    || ( neighbour != NO_ID
                                         && edge_joining( polygons_[neighbour], a,
                                                b )
                                                == NO_LID ) )
                                {
                                    neighbour = NO_ID;
                                }
                            }
                            auto& vote = votes[3 * merged + e];
                            // The first origin sets the vote, and any later origin that disagrees
                            // clears it. Example: if origin 0 sees merged polygon 7 and origin 1
                            // sees a border, the edge ends as NO_ID.
                            if( o == 0 )
                            {
                                vote = neighbour;
                            }
                            else if( vote != neighbour )
                            {
                                vote = NO_ID;
                            }
                        }
                    }
                } );
                // Stays all NO_ID where no mutual vote exists. Sized like votes, so merge reads
                // three entries per merged polygon.
                adjacents_.assign( votes.size(), NO_ID );
                async::parallel_for( 0, nb_polygons, [&]( index_t merged ) {
                    const auto& triangle = polygons_[merged];
                    for( local_index_t e = 0; e < 3; e++ )
                    {
                        const auto neighbour = votes[3 * merged + e];
                        if( neighbour == NO_ID )
                        {
                            continue;
                        }
                        // A vote survives only for a neighbour that holds the edge, so back is
                        // always found.
                        const auto back = edge_joining( polygons_[neighbour],
                            triangle[e], triangle[( e + 1 ) % 3] );
                        // The link is kept only when both sides voted for each other across the
                        // shared edge.
                        if( votes[3 * neighbour + back] == merged )
                        {
                            adjacents_[3 * merged + e] = neighbour;
                        }
                    }
                } );
            }

        private:
            // Start of each input in the flat vertex and polygon tables.
            std::vector< index_t > vertex_offsets_;
            std::vector< index_t > polygon_offsets_;
            // Merged vertex of each input vertex, in flat order.
            std::vector< index_t > vertex_in_merged_;
            std::vector< Point< 3 > > merged_points_;
            MergeOriginLists vertex_origins_;
            // Merged polygon of each input polygon in flat order, with NO_ID for dropped ones.
            Table< index_t > polygon_in_merged_;
            Table< Triple > polygons_;
            MergeOriginLists polygon_origins_;
            // Three neighbours per merged polygon; empty when adjacency was skipped.
            Table< index_t > adjacents_;
            index_t nb_merged_vertices_{ 0 };
            index_t nb_merged_polygons_{ 0 };
            /// Whether take_merged freed the merged points, polygons and
            /// adjacencies.
            bool taken_{ false };
            /// Whether release_vertex_origins_and_polygon_map was called.
            bool released_{ false };
        };

        // All the merging runs inside the Impl constructor, so its exceptions leave no merger
        // behind.
        template < index_t dimension >
        SurfaceMeshMerger< dimension >::SurfaceMeshMerger(
            absl::Span< const SurfaceMesh< dimension >* const > surfaces,
            double tolerance,
            MergedAdjacency adjacency )
            : impl_( std::make_unique< Impl >( surfaces, tolerance, adjacency ) )
        {
        }

        // Defaulted here, where Impl is a complete type, as std::unique_ptr needs for destruction.
        template < index_t dimension >
        SurfaceMeshMerger< dimension >::SurfaceMeshMerger(
            SurfaceMeshMerger&& ) noexcept = default;

        template < index_t dimension >
        SurfaceMeshMerger< dimension >& SurfaceMeshMerger< dimension >::operator=(
            SurfaceMeshMerger&& ) noexcept = default;

        template < index_t dimension >
        SurfaceMeshMerger< dimension >::~SurfaceMeshMerger() = default;

        template < index_t dimension >
        std::unique_ptr< TriangulatedSurface< dimension > >
            SurfaceMeshMerger< dimension >::merge() const
        {
            return impl_->merge();
        }

        template < index_t dimension >
        std::unique_ptr< TriangulatedSurface< dimension > >
            SurfaceMeshMerger< dimension >::take_merged()
        {
            return impl_->take_merged();
        }

        template < index_t dimension >
        absl::Span< const Point< dimension > >
            SurfaceMeshMerger< dimension >::merged_points() const
        {
            return impl_->merged_points();
        }

        template < index_t dimension >
        absl::Span< const std::array< index_t, 3 > >
            SurfaceMeshMerger< dimension >::merged_triangles() const
        {
            return impl_->merged_triangles();
        }

        template < index_t dimension >
        void SurfaceMeshMerger< dimension >::release_vertex_origins_and_polygon_map()
        {
            impl_->release_vertex_origins_and_polygon_map();
        }

        template < index_t dimension >
        index_t SurfaceMeshMerger< dimension >::nb_merged_vertices() const
        {
            return impl_->nb_merged_vertices();
        }

        template < index_t dimension >
        index_t SurfaceMeshMerger< dimension >::nb_merged_polygons() const
        {
            return impl_->nb_merged_polygons();
        }

        template < index_t dimension >
        index_t SurfaceMeshMerger< dimension >::vertex_in_merged(
            index_t mesh_index, index_t vertex_id ) const
        {
            return impl_->vertex_in_merged( mesh_index, vertex_id );
        }

        template < index_t dimension >
        index_t SurfaceMeshMerger< dimension >::polygon_in_merged(
            index_t mesh_index, index_t polygon_id ) const
        {
            return impl_->polygon_in_merged( mesh_index, polygon_id );
        }

        template < index_t dimension >
        absl::Span< const MergeOrigin > SurfaceMeshMerger< dimension >::vertex_origins(
            index_t vertex_id ) const
        {
            return impl_->vertex_origins( vertex_id );
        }

        template < index_t dimension >
        absl::Span< const MergeOrigin > SurfaceMeshMerger< dimension >::polygon_origins(
            index_t polygon_id ) const
        {
            return impl_->polygon_origins( polygon_id );
        }

        // Only dimension 3 is instantiated, so other dimensions have no definitions to link
        // against.
        template class SurfaceMeshMerger< 3 >;
    } // namespace detail
} // namespace orvane
