/*
 * Inserts one input edge as a chain of solid vertices. cut_edge finds a walk between two vertices
 * and turns it into cuts. cut_along_cuts applies them with CutAlongPath3D, writes provenance and
 * collapses the short edges the cut made. When the cutter throws, recover_cut_edge keeps the
 * partial result, applies the leftover splits, rebuilds the chain from the cut vertices and cuts
 * each pair of consecutive vertices that is not joined by an edge, nesting through RecoveryDepth.
 * Chain vertices are tracked in the context before each repair, and chains are read through
 * modifier_.updated_vertex after merges and then simplified.
 */
#include <background/background_solid_inserter_impl.hpp>

#include <algorithm>

#include <absl/container/flat_hash_map.h>

#include <openorvane/mesh/edges.hpp>

#include <common/cutter/solid_determine_cuts.hpp>
#include <common/cutter/solid_path_finder.hpp>

#include <background/background_solid_edit_context.hpp>

namespace
{
    using namespace orvane;

    /// Copies the provenance of every element the cut made from the
    /// elements it comes from: vertices, other edges, chain edges, facets.
    void replay_cut( internal::BackgroundSolidBuilder& builder,
        const CutAlongPathResult& result )
    {
        builder.update_vertices( result.cut_vertices );
        builder.update_edges( result.modified_edges );
        // Path edges are turned into edge-and-origins entries so they go through the same
        // update_edges as the edges the cut modified.
        std::vector< ElementEntry > path_edges;
        path_edges.reserve( result.path_edges.size() );
        for( const auto& path_edge : result.path_edges )
        {
            path_edges.push_back( { path_edge.edge, path_edge.origins } );
        }
        builder.update_edges( path_edges );
        builder.update_facets( result.modified_facets );
    }

    /// Counts the nesting of the gap cuts of one edge cut; a recovery that
    /// makes no progress would otherwise recurse without end.
    class RecoveryDepth
    {
    public:
        // The check runs before the increment, so a throw leaves the counter unchanged and no
        // destructor runs. With max_depth 3 and depth starting at 0, three nested levels pass
        // (0→1→2→3) and the fourth throws.
        RecoveryDepth( index_t& depth, index_t max_depth ) : depth_( depth )
        {
            if( depth_ >= max_depth )
            {
                throw OpenOrvaneException{ "[BackgroundSolidInserter::cut_edge] "
                                           "Too many nested recoveries of "
                                           "missing chain edges (",
                    max_depth, ")" };
            }
            depth_++;
        }
        RecoveryDepth( const RecoveryDepth& ) = delete;
        RecoveryDepth& operator=( const RecoveryDepth& ) = delete;
        // Runs on every exit from the guarded scope, exceptions from the nested cuts included, so
        // the counter stays balanced.
        ~RecoveryDepth()
        {
            depth_--;
        }

    private:
        // Refers to the counter the caller owns (cut_recovery_depth_ in insert_missing_edges),
        // shared by all nested recoveries.
        index_t& depth_;
    };
} // namespace

namespace orvane
{
    namespace internal
    {
        VertexChain BackgroundSolidInserter::Impl::cut_edge(
            std::array< index_t, 2 > vertices,
            index_t input_edge,
            InsertionEditContext& context )
        {
            // A segment the walk cannot follow fails the element being
            // inserted, not the whole run: the element is tried again after
            // the others have changed the solid.
            const auto path =
                SolidPathFinder{ solid_, vertices[0], vertices[1] }.find_path();
            if( !path )
            {
                throw OpenOrvaneException{ "[BackgroundSolidInserter::cut_edge] "
                                           "No path through the solid from "
                                           "vertex ",
                    vertices[0], " to vertex ", vertices[1] };
            }
            const auto cuts = determine_segment_cuts( solid_, path.value() );
            // The cuts are consumed by cut_along_cuts, which also handles a cut that fails part
            // way.
            return cut_along_cuts( cuts, input_edge, context );
        }

        VertexChain BackgroundSolidInserter::Impl::cut_along_cuts(
            absl::Span< const SolidCut > cuts,
            index_t input_edge,
            InsertionEditContext& context )
        {
            CutAlongPathResult result;
            try
            {
                // The cutter edits solid_ through modifier_; on failure the exception carries the
                // partial result and the leftover cuts.
                CutAlongPath3D cutter{ solid_, modifier_, cuts };
                result = cutter.cut_along_path();
            }
            catch( const CutPathException& exception )
            {
                // The partial result is replayed inside recover_cut_edge, not here.
                return recover_cut_edge( exception, input_edge, context );
            }
            // Provenance is written before any collapse, so the collapses can hand it on to the
            // elements that replace the collapsed ones.
            replay_cut( builder_, result );
            VertexChain chain;
            chain.reserve( result.cut_vertices.size() );
            for( const auto& vertex : result.cut_vertices )
            {
                chain.push_back( vertex.element );
            }
            if( result.short_edges.empty() )
            {
                // With no short edges nothing has been merged, so the chain is returned as cut.
                return chain;
            }
            // The chain's vertices carry no record of the input edge yet:
            // tracked, they stay where the cut put them through the
            // epsilon repair of the collapses. Otherwise the repair may
            // merge one into a vertex off the segment, and the chain,
            // translated after it, would run off the input edge.
            auto& tracked = context.tracked_vertices();
            for( const auto vertex : chain )
            {
                if( vertex != NO_ID )
                {
                    tracked.push_back( vertex );
                }
            }
            // Collapses may merge chain vertices; the chain is therefore re-read through
            // updated_vertex afterwards.
            collapse_cut_edges( result.short_edges, context );
            VertexChain updated;
            updated.reserve( chain.size() );
            // Consecutive entries that now map to the same vertex are kept once. Example: chain
            // {4, 7, 9} with 7 merged into 4 gives {4, 9}.
            for( const auto vertex : chain )
            {
                const auto current = modifier_.updated_vertex( vertex );
                if( updated.empty() || updated.back() != current )
                {
                    updated.push_back( current );
                }
            }
            return updated;
        }

        VertexChain BackgroundSolidInserter::Impl::recover_cut_edge(
            const CutPathException& exception,
            index_t input_edge,
            InsertionEditContext& context )
        {
            const auto& partial = exception.result;
            auto& tracked = context.tracked_vertices();
            // Keeps the partial cut vertices in cut order, NO_ID slots included, so that index k
            // matches slot k of replay.vertices in chain_from_cut_vertices.
            std::vector< index_t > made;
            made.reserve( partial.cut_vertices.size() );
            for( const auto& vertex : partial.cut_vertices )
            {
                made.push_back( vertex.element );
                if( vertex.element != NO_ID )
                {
                    tracked.push_back( vertex.element );
                }
            }
            // The partial cut is written to the provenance before the leftover splits edit the
            // solid further.
            replay_cut( builder_, partial );
            const auto replay = replay_pending_cuts( exception );
            // The vertices, edges and facets made by the leftover splits are tracked, so the
            // epsilon repair on the new tetrahedra keeps them.
            context.track( replay );
            context.repair_epsilon( replay.tetrahedra );
            auto chain = chain_from_cut_vertices( made, replay.vertices );
            // An empty chain has no pairs to check and is returned as is.
            if( chain.empty() )
            {
                return chain;
            }
            // A gap is a pair of consecutive chain vertices that the recovery left without an edge
            // between them.
            const auto gaps = missing_chain_edges( chain );
            if( !gaps.empty() )
            {
                // Each gap is cut as its own segment; that cut may fail and recover in turn, which
                // the depth guard bounds.
                const auto subchains =
                    insert_missing_edges( gaps, input_edge, context );
                chain = splice_chains( chain, subchains );
            }
            // The gap cuts may have merged vertices of the spliced chain, so it is read again and
            // simplified.
            update_vertex_chain( chain );
            return chain;
        }

        void BackgroundSolidInserter::Impl::collapse_cut_edges(
            absl::Span< const index_t > edges, InsertionEditContext& context )
        {
            std::vector< index_t > modified;
            for( const auto edge : edges )
            {
                // Ends are read through updated_vertex because earlier collapses in this loop may
                // already have merged them; an edge whose ends now coincide is gone and is
                // skipped.
                const auto ends = solid_.edges().edge_vertices( edge );
                const auto first = modifier_.updated_vertex( ends[0] );
                const auto second = modifier_.updated_vertex( ends[1] );
                if( first == second )
                {
                    continue;
                }
                // The value() call requires that the current ends still form an edge of the solid.
                const auto current =
                    solid_.edges().edge_from_vertices( { first, second } ).value();
                // A collapse that would glue tetrahedra without adjacency is
                // left out: the short edge stays for the epsilon repair.
                if( collapse_glues_without_adjacency( solid_, { first, second } ) )
                {
                    continue;
                }
                // The merged vertex takes the point of the first end.
                const auto point = solid_.point( first );
                const auto collapse = modifier_.collapse_edge( current, point );
                modified.insert( modified.end(),
                    collapse.modified_tetrahedra.begin(),
                    collapse.modified_tetrahedra.end() );
            }
            // One repair pass runs over every tetrahedron modified by all the collapses in the
            // loop.
            context.repair_epsilon( modified );
        }

        PendingCutsReplay BackgroundSolidInserter::Impl::replay_pending_cuts(
            const CutPathException& exception )
        {
            PendingCutsReplay replay;
            // One slot per cut vertex of the partial result, NO_ID until a leftover split at that
            // cut fills it.
            replay.vertices.assign( exception.result.cut_vertices.size(), NO_ID );
            const auto record = [&replay]( index_t cut, PendingSplit& split ) {
                // Split vertices whose cut index lies past the partial vertices are not placed in
                // the slots, but their tetrahedra are still collected.
                if( cut < replay.vertices.size() )
                {
                    replay.vertices[cut] = split.vertex;
                }
                replay.tetrahedra.insert( replay.tetrahedra.end(),
                    split.tetrahedra.begin(), split.tetrahedra.end() );
            };
            for( const auto& cut : exception.leftover_facet_cuts )
            {
                // A leftover cut whose tetrahedron has since been replaced is skipped, and its
                // slot stays NO_ID.
                if( !modifier_.is_polyhedron_active( cut.facet.polyhedron_id ) )
                {
                    continue;
                }
                auto split = split_pending_facet( cut );
                record( cut.cut, split );
                // The tracked cycle is made of the facet's corners before the split; duplicates
                // are not added.
                detail::add_unique_cycle( replay.facets,
                    VertexCycle( split.vertices.begin(), split.vertices.end() ) );
            }
            for( const auto& cut : exception.leftover_edge_cuts )
            {
                if( !modifier_.is_polyhedron_active( cut.edge.polyhedron_facet.polyhedron_id ) )
                {
                    continue;
                }
                auto split = split_pending_edge( cut );
                record( cut.cut, split );
                // The tracked edge is the pair of ends of the edge before it was split.
                detail::add_unique_edge(
                    replay.edges, { split.vertices[0], split.vertices[1] } );
            }
            return replay;
        }

        PendingSplit BackgroundSolidInserter::Impl::split_pending_facet(
            const LeftoverFacetCut& cut )
        {
            PendingSplit split;
            // The corners are read before split_facet changes the facet they belong to.
            const auto vertices = solid_.polyhedron_facet_vertices( cut.facet );
            split.vertices.assign( vertices.begin(), vertices.end() );
            const auto info = modifier_.split_facet( cut.facet, cut.point );
            split.vertex = info.new_vertex;
            for( const auto& tetrahedron : info.tetrahedra )
            {
                split.tetrahedra.push_back( tetrahedron.new_element );
            }
            return split;
        }

        PendingSplit BackgroundSolidInserter::Impl::split_pending_edge(
            const LeftoverEdgeCut& cut )
        {
            PendingSplit split;
            const auto vertices = solid_.polyhedron_facet_edge_vertices( cut.edge );
            split.vertices.assign( vertices.begin(), vertices.end() );
            const auto info = modifier_.split_edge( cut.edge, cut.point );
            split.vertex = info.new_vertex;
            // The tetrahedra on both sides of the split edge are collected for the epsilon repair.
            for( const auto& tetrahedron : info.first_tetrahedra )
            {
                split.tetrahedra.push_back( tetrahedron.new_element );
            }
            for( const auto& tetrahedron : info.second_tetrahedra )
            {
                split.tetrahedra.push_back( tetrahedron.new_element );
            }
            return split;
        }

        VertexChain BackgroundSolidInserter::Impl::chain_from_cut_vertices(
            absl::Span< const index_t > first, absl::Span< const index_t > second )
        {
            VertexChain chain;
            // A vertex counts only if it is not NO_ID and, once read through the merges, is not
            // isolated.
            const auto live = [this]( index_t vertex ) -> std::optional< index_t > {
                if( vertex == NO_ID )
                {
                    return std::nullopt;
                }
                const auto current = modifier_.updated_vertex( vertex );
                if( solid_.is_vertex_isolated( current ) )
                {
                    return std::nullopt;
                }
                return current;
            };
            // For each cut index, the partial cut's vertex is preferred and the leftover split's
            // vertex is the fallback. Example: first {3, NO_ID, 8} and second {NO_ID, 12, NO_ID}
            // give {3, 12, 8} before simplification.
            for( std::size_t cut = 0; cut < first.size(); cut++ )
            {
                if( const auto vertex = live( first[cut] ) )
                {
                    chain.push_back( vertex.value() );
                }
                else if( cut < second.size() )
                {
                    if( const auto other = live( second[cut] ) )
                    {
                        chain.push_back( other.value() );
                    }
                }
            }
            simplify_vertex_chain( chain );
            return chain;
        }

        void BackgroundSolidInserter::Impl::simplify_vertex_chain(
            VertexChain& chain ) const
        {
            // Maps each vertex to the index of its latest kept occurrence.
            absl::flat_hash_map< index_t, std::size_t > kept;
            std::vector< bool > removed( chain.size(), false );
            for( std::size_t i = 0; i < chain.size(); i++ )
            {
                const auto found = kept.find( chain[i] );
                if( found == kept.end() )
                {
                    kept.emplace( chain[i], i );
                    // An isolated vertex is dropped on its first occurrence but stays in the map,
                    // so a later return to it still cuts out the loop.
                    if( solid_.is_vertex_isolated( chain[i] ) )
                    {
                        removed[i] = true;
                    }
                    continue;
                }
                // The chain comes back to a vertex: the loop from its kept
                // occurrence on is dropped.
                for( auto j = found->second; j < i; j++ )
                {
                    removed[j] = true;
                    kept.erase( chain[j] );
                }
                kept[chain[i]] = i;
            }
            // Compacts in place, keeping the order of the entries that remain.
            std::size_t next{ 0 };
            for( std::size_t i = 0; i < chain.size(); i++ )
            {
                if( !removed[i] )
                {
                    chain[next++] = chain[i];
                }
            }
            chain.resize( next );
        }

        void BackgroundSolidInserter::Impl::update_vertex_chain( VertexChain& chain )
        {
            for( auto& vertex : chain )
            {
                vertex = modifier_.updated_vertex( vertex );
            }
            simplify_vertex_chain( chain );
        }

        std::vector< std::array< index_t, 2 > >
            BackgroundSolidInserter::Impl::missing_chain_edges(
                absl::Span< const index_t > chain ) const
        {
            std::vector< std::array< index_t, 2 > > gaps;
            for( std::size_t i = 1; i < chain.size(); i++ )
            {
                const std::array< index_t, 2 > pair{ chain[i - 1], chain[i] };
                // Equal neighbours are not gaps; a pair with no tetrahedron around it is not an
                // edge of the solid.
                if( pair[0] != pair[1]
                    && solid_.polyhedra_around_edge( pair ).empty() )
                {
                    gaps.push_back( pair );
                }
            }
            return gaps;
        }

        SubChains BackgroundSolidInserter::Impl::insert_missing_edges(
            absl::Span< const std::array< index_t, 2 > > gaps,
            index_t input_edge,
            InsertionEditContext& context )
        {
            // The guard lives for the whole loop, so each gap cut that recurses back here counts
            // as one more level.
            const RecoveryDepth depth{ cut_recovery_depth_,
                max_cut_recovery_depth_ };
            SubChains subchains( gaps.size() );
            for( std::size_t g = 0; g < gaps.size(); g++ )
            {
                const auto& gap = gaps[g];
                // Gap ends are read through the merges, since earlier gap cuts in this loop may
                // have changed them.
                auto chain = cut_edge( { modifier_.updated_vertex( gap[0] ),
                                           modifier_.updated_vertex( gap[1] ) },
                    input_edge, context );
                auto& tracked = context.tracked_vertices();
                // Each subchain is tracked, so the repairs of the following gap cuts keep its
                // vertices.
                tracked.insert( tracked.end(), chain.begin(), chain.end() );
                subchains[g] = { gap, std::move( chain ) };
            }
            return subchains;
        }

        VertexChain BackgroundSolidInserter::Impl::splice_chains(
            absl::Span< const index_t > chain, const SubChains& subchains )
        {
            VertexChain spliced;
            spliced.reserve( chain.size() );
            // The index of the next subchain. Subchains are matched in gap order, which is the
            // order of the pairs along the chain.
            std::size_t k{ 0 };
            for( std::size_t j = 0; j < chain.size(); j++ )
            {
                spliced.push_back( chain[j] );
                // A vertex starts a gap only when it equals the first end of the next unused
                // subchain's gap.
                if( k >= subchains.size() || subchains[k].gap[0] != chain[j] )
                {
                    continue;
                }
                const auto& inner = subchains[k].chain;
                if( inner.size() > 2 )
                {
                    // Only the inner vertices are inserted, since the two ends are already in the
                    // chain. Example: chain {1, 5, 9} with gap {5, 9} and subchain {5, 6, 7, 9}
                    // gives {1, 5, 6, 7, 9}.
                    spliced.insert( spliced.end(), inner.begin() + 1, inner.end() - 1 );
                }
                k++;
                if( k == subchains.size() )
                {
                    // Once every subchain is used, the rest of the chain is copied unchanged.
                    spliced.insert( spliced.end(), chain.begin() + j + 1, chain.end() );
                    break;
                }
            }
            update_vertex_chain( spliced );
            return spliced;
        }
    } // namespace internal
} // namespace orvane
